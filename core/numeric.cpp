/*
 * Formats doubles, compares two bounds and counts cost grid steps, settling tiny, infinite and NaN
 * inputs before the plain arithmetic.
 */
#include "core/numeric.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace ravlen::numeric {

std::string formatDoubleStr(double x) {
  constexpr double maxFinite = std::numeric_limits<double>::max();
  if (x < -maxFinite) return "-inf";
  if (x > maxFinite) return "inf";
  if (x != 0.0 && !std::isnan(x) && std::abs(x) <= 1e-6) x = 0.0;
  return fmt::format("{:g}", x);
}

double relativeGap(double upper, double lower) {
  constexpr double maxFinite = std::numeric_limits<double>::max();
  if (upper > maxFinite || lower < -maxFinite || std::isnan(upper) || std::isnan(lower))
    return std::numeric_limits<double>::infinity();
  if (std::abs(std::abs(upper) - std::abs(lower)) <= 1e-4 && std::abs(upper) <= 1e-4) return 0.0;
  if (upper * lower <= -1e-4) return 1.0;
  // Bounds 110 and 100 give 10 / 110, about 0.091. Two zero bounds have already returned, so the
  // divisor is not 0.
  return std::abs(upper - lower) / std::max(std::abs(upper), std::abs(lower));
}

std::optional<int64_t> costGridSteps(double value, double largest) {
  const double exact = std::abs(value) * 10000.0;
  if (!std::isfinite(exact)) return std::nullopt;
  // Subtracting first keeps 1234.0000001 at 1234 steps; 1234.5 goes up to 1235 and is refused
  // below for its distance.
  const double steps = std::ceil(exact - 1e-6);
  // Negated so that a NaN limit refuses too. The limit itself must fit int64_t for the cast below.
  if (!(steps <= largest)) return std::nullopt;
  // The product rounds in the last bits, so the tolerance grows with the value.
  if (steps - exact > 1e-6 + 8.0 * std::numeric_limits<double>::epsilon() * exact) return std::nullopt;
  return static_cast<int64_t>(std::max(steps, 0.0));
}

}  // namespace ravlen::numeric
