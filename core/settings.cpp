#include "core/settings.hpp"

#include <cctype>
#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace ravlen {

namespace {

std::string_view expectedValue(std::string_view type) {
  if (type == "bool") return "a bool";
  if (type == "unsigned") return "an integer from 0 to 4294967295";
  if (type == "double") return "a number";
  return "a text";
}

}  // namespace

std::string_view Settings::keyType(std::string_view name) {
#define RAVLEN_TYPE_OF(field, key, def, doc) \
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
  const std::string_view type = keyType(name);
  if (type.empty()) throw std::domain_error("Unknown parameter name, " + std::string(name));
  throw std::domain_error(fmt::format("Invalid value for parameter {}: expected {}, got {}", name,
                                      expectedValue(type), given));
}

bool Settings::isSame(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

#define RAVLEN_MATCH(field, key, def, doc) \
  if (isSame(name, name_##field)) {        \
    field = value;                         \
    return;                                \
  }

void Settings::setParam(std::string_view name, bool value) {
  RAVLEN_SETTINGS_BOOL(RAVLEN_MATCH)
  refuseValue(name, "a bool");
}

void Settings::setParam(std::string_view name, double value) {
  RAVLEN_SETTINGS_DOUBLE(RAVLEN_MATCH)
  refuseValue(name, "a float");
}

void Settings::setParam(std::string_view name, uint32_t value) {
  // Billions of threads cannot be started; such a value is a wrapped
  // negative int, so refuse it instead of failing later in the pools.
  if (isSame(name, name_NumThreads) && value > static_cast<uint32_t>(INT_MAX)) {
    throw std::domain_error(fmt::format(
        "Invalid value for NumThreads: {} (a negative number of threads)", static_cast<int32_t>(value)));
  }
  RAVLEN_SETTINGS_UNSIGNED(RAVLEN_MATCH)
  if (keyType(name) != "double") refuseValue(name, "an integer");
  setParam(name, static_cast<double>(value));
}

void Settings::setParam(std::string_view name, int value) {
  // The wrap is the only way to reach 4294967295 ("no filter") from Python.
  const auto wrapped = static_cast<uint32_t>(value);
#define RAVLEN_MATCH_WRAPPED(field, key, def, doc) \
  if (isSame(name, name_##field)) {                \
    setParam(name, wrapped);                       \
    return;                                        \
  }
  RAVLEN_SETTINGS_UNSIGNED(RAVLEN_MATCH_WRAPPED)
#undef RAVLEN_MATCH_WRAPPED
  // A double key keeps the int's sign.
  if (keyType(name) != "double") refuseValue(name, "an integer");
  setParam(name, static_cast<double>(value));
}

void Settings::setParam(std::string_view name, std::string_view value) {
  if (isSame(name, name_LogFilepath)) {
    LogFilepath = std::string(value);
    return;
  }
  refuseValue(name, "a text");
}

#undef RAVLEN_MATCH

std::span<const SettingInfo> settingsTable() {
  static const std::vector<SettingInfo> table = [] {
    const Settings defaults;
    std::vector<SettingInfo> rows;
#define RAVLEN_ROW(type, field, key, doc) \
  rows.push_back({key, type, fmt::format("{}", defaults.field), doc});
#define RAVLEN_ROW_BOOL(field, key, def, doc) RAVLEN_ROW("bool", field, key, doc)
#define RAVLEN_ROW_UNSIGNED(field, key, def, doc) RAVLEN_ROW("unsigned", field, key, doc)
#define RAVLEN_ROW_DOUBLE(field, key, def, doc) RAVLEN_ROW("double", field, key, doc)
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
