/*
 * Finds a setting by its case-insensitive name, checks type and range, and stores the value. The
 * header's key tables are expanded here into chains of name comparisons, so a key added there
 * reaches the setters, the messages and the listing without an edit in this code. Integers step
 * from int to unsigned to double keys. A call that finds no fitting key ends in refuseValue, which
 * throws before a field is written.
 */
#include "core/settings.hpp"

#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace ravlen {

namespace {

std::string unsignedRange(uint32_t lo, uint32_t hi) {
  return fmt::format("an integer from {} to {}", lo, hi);
}

std::string doubleRange(double lo, double hi) {
  if (lo == -kInfinity && hi == kInfinity) return "a number";
  if (hi == kInfinity) return fmt::format("a number of at least {}", lo);
  if (lo == -kInfinity) return fmt::format("a number of at most {}", hi);
  return fmt::format("a number from {} to {}", lo, hi);
}

// What the key with this name takes, as the messages say it; empty for no key.
std::string accepted(std::string_view name) {
// The variadic tail swallows columns a group does not need; the numeric groups name lo and hi to
// print them.
#define RAVLEN_ACCEPTED_BOOL(field, key, ...) \
  if (Settings::isSame(name, Settings::name_##field)) return "a bool";
#define RAVLEN_ACCEPTED_UNSIGNED(field, key, def, lo, hi, doc) \
  if (Settings::isSame(name, Settings::name_##field)) return unsignedRange(lo, hi);
#define RAVLEN_ACCEPTED_DOUBLE(field, key, def, lo, hi, doc) \
  if (Settings::isSame(name, Settings::name_##field)) return doubleRange(lo, hi);
#define RAVLEN_ACCEPTED_STRING(field, key, ...) \
  if (Settings::isSame(name, Settings::name_##field)) return "a text";
  RAVLEN_SETTINGS_BOOL(RAVLEN_ACCEPTED_BOOL)
  RAVLEN_SETTINGS_UNSIGNED(RAVLEN_ACCEPTED_UNSIGNED)
  RAVLEN_SETTINGS_DOUBLE(RAVLEN_ACCEPTED_DOUBLE)
  RAVLEN_SETTINGS_STRING(RAVLEN_ACCEPTED_STRING)
#undef RAVLEN_ACCEPTED_BOOL
#undef RAVLEN_ACCEPTED_UNSIGNED
#undef RAVLEN_ACCEPTED_DOUBLE
#undef RAVLEN_ACCEPTED_STRING
  return {};
}

// A template, so that a bound of 0 raises no warning on unsigned values.
template <class T>
bool inRange(T value, T lo, T hi) {
  return lo <= value && value <= hi;  // false for NaN
}

}  // namespace

std::string_view Settings::keyType(std::string_view name) {
// The macro reads the constant `type` of the block it is expanded in, so one definition serves all
// four groups.
#define RAVLEN_TYPE_OF(field, key, ...) \
  if (isSame(name, name_##field)) return type;
  {
    constexpr std::string_view type = "bool";
    RAVLEN_SETTINGS_BOOL(RAVLEN_TYPE_OF)
  }
  {
    constexpr std::string_view type = "unsigned";
    RAVLEN_SETTINGS_UNSIGNED(RAVLEN_TYPE_OF)
  }
  {
    constexpr std::string_view type = "double";
    RAVLEN_SETTINGS_DOUBLE(RAVLEN_TYPE_OF)
  }
  {
    constexpr std::string_view type = "string";
    RAVLEN_SETTINGS_STRING(RAVLEN_TYPE_OF)
  }
#undef RAVLEN_TYPE_OF
  return {};
}

void Settings::refuseValue(std::string_view name, std::string_view given) {
  const std::string expected = accepted(name);
  // accepted has a phrase for each key in the tables, so an empty one means the name is unknown.
  if (expected.empty()) throw std::domain_error("Unknown parameter name, " + std::string(name));
  throw std::domain_error(
      fmt::format("Invalid value for parameter {}: expected {}, got {}", name, expected, given));
}

bool Settings::isSame(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values other than EOF, so a plain char must go through
    // unsigned char first.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The return leaves the enclosing setParam, so code after an expanded table runs only when no key
// of that group matched.
#define RAVLEN_MATCH(field, key, ...) \
  if (isSame(name, name_##field)) {   \
    field = value;                    \
    return;                           \
  }
// refuseValue does not return, which keeps an out-of-range value from reaching the assignment.
#define RAVLEN_MATCH_IN_RANGE(field, key, def, lo, hi, doc)                                    \
  if (isSame(name, name_##field)) {                                                            \
    if (!inRange<decltype(value)>(value, lo, hi)) refuseValue(name, fmt::format("{}", value)); \
    field = value;                                                                             \
    return;                                                                                    \
  }

void Settings::setParam(std::string_view name, bool value) {
  RAVLEN_SETTINGS_BOOL(RAVLEN_MATCH)
  refuseValue(name, "a bool");
}

void Settings::setParam(std::string_view name, double value) {
  RAVLEN_SETTINGS_DOUBLE(RAVLEN_MATCH_IN_RANGE)
  refuseValue(name, "a float");
}

// Asking keyType before the fallback keeps the message right: the double overload would report a
// refused integer as "a float".
void Settings::setParam(std::string_view name, uint32_t value) {
  RAVLEN_SETTINGS_UNSIGNED(RAVLEN_MATCH_IN_RANGE)
  if (keyType(name) != "double") refuseValue(name, "an integer");
  // The cast picks the double overload, which checks the range; a double holds every uint32_t
  // exactly.
  setParam(name, static_cast<double>(value));
}

// The sign is tested before converting, since -1 as uint32_t is 4294967295, which TimeLimit would
// accept.
void Settings::setParam(std::string_view name, int value) {
  if (value >= 0) {
    setParam(name, static_cast<uint32_t>(value));
    return;
  }
  // A negative int is out of range for every unsigned key; a double key
  // keeps the sign.
  const std::string_view type = keyType(name);
  if (type == "unsigned") refuseValue(name, fmt::format("{}", value));
  if (type != "double") refuseValue(name, "an integer");
  setParam(name, static_cast<double>(value));
}

// Literals arrive through the const char* overload; without it the pointer would convert to bool
// and pick that setter.
void Settings::setParam(std::string_view name, std::string_view value) {
  RAVLEN_SETTINGS_STRING(RAVLEN_MATCH)
  refuseValue(name, "a text");
}

#undef RAVLEN_MATCH
#undef RAVLEN_MATCH_IN_RANGE

std::span<const SettingInfo> settingsTable() {
  // Built once, on the first call, with thread-safe initialisation. The vector is not changed
  // afterwards, so returned spans stay valid.
  static const std::vector<SettingInfo> table = [] {
    const Settings defaults;
    std::vector<SettingInfo> rows;
// Defaults are read from a fresh record, so the NumThreads row shows the hardware concurrency of
// the running machine.
#define RAVLEN_ROW(type, field, key, doc) \
  rows.push_back({key, type, fmt::format("{}", defaults.field), accepted(key), doc});
#define RAVLEN_ROW_BOOL(field, key, def, doc) RAVLEN_ROW("bool", field, key, doc)
#define RAVLEN_ROW_UNSIGNED(field, key, def, lo, hi, doc) RAVLEN_ROW("unsigned", field, key, doc)
#define RAVLEN_ROW_DOUBLE(field, key, def, lo, hi, doc) RAVLEN_ROW("double", field, key, doc)
#define RAVLEN_ROW_STRING(field, key, def, doc) RAVLEN_ROW("string", field, key, doc)
    RAVLEN_SETTINGS_BOOL(RAVLEN_ROW_BOOL)
    RAVLEN_SETTINGS_UNSIGNED(RAVLEN_ROW_UNSIGNED)
    RAVLEN_SETTINGS_DOUBLE(RAVLEN_ROW_DOUBLE)
    RAVLEN_SETTINGS_STRING(RAVLEN_ROW_STRING)
#undef RAVLEN_ROW
#undef RAVLEN_ROW_BOOL
#undef RAVLEN_ROW_UNSIGNED
#undef RAVLEN_ROW_DOUBLE
#undef RAVLEN_ROW_STRING
    return rows;
  }();
  return table;
}

}  // namespace ravlen
