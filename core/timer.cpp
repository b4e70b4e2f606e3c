/*
 * Compares elapsed wall-clock time with a limit and turns the accumulated seconds into text. The
 * reads go through find, so they work on a const Timer.
 */
#include "core/timer.hpp"

#include <sstream>
#include <stdexcept>

namespace ravlen {

bool Timer::limitReached(TimePoint start, uint32_t limitSeconds) {
  if (limitSeconds == 0) return false;
  // A start in the future gives a negative count, which stays below every nonzero limit.
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now() - start).count();
  return static_cast<double>(ns) * 1e-9 >= static_cast<double>(limitSeconds);
}

double Timer::getDuration(Type type) const {
  const auto it = durations.find(type);
  return it == durations.end() ? 0.0 : it->second;
}

std::string Timer::to_string(Type type) {
  switch (type) {
    case Type::LP: return "LP";
    case Type::LP1: return "LP1";
    case Type::LP2: return "LP2";
    case Type::PR: return "PR";
    case Type::SEP: return "SEP";
  }
  // Reached only by a value outside the enumerators, such as a cast 5.
  throw std::logic_error("Unknown enum Timer::Type");
}

std::string Timer::getDurationStr(Type type) const {
  return getDurationStr(std::chrono::duration<double>(getDuration(type)));
}

std::string Timer::getDurationStr(std::chrono::duration<double> seconds) {
  std::ostringstream out;
  out.setf(std::ios::fixed, std::ios::floatfield);
  out.precision(3);
  out << seconds.count() << 's';
  return out.str();
}

std::string Timer::getTotalStr() const {
  std::ostringstream out;
  bool first = true;
  for (const auto& [type, seconds] : durations) {
    if (!first) out << ", ";
    first = false;
    // Default stream format with six significant digits, unlike getDurationStr: 1234567 prints as
    // 1.23457e+06.
    out << to_string(type) << '=' << seconds << 's';
  }
  return out.str();
}

}  // namespace ravlen
