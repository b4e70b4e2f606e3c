#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ravlen::numeric {

// Number format of status lines and objective values: "-inf", "inf",
// magnitudes up to 1e-6 as 0, otherwise "{:g}" (six significant digits).
std::string formatDoubleStr(double x);

// Relative gap between an upper and a lower bound, as a fraction:
// +inf for an infinite upper or lower bound (or NaN), 0 when both are
// (nearly) zero, 1 for bounds of opposite sign.
double relativeGap(double upper, double lower);

// A cost's magnitude in steps of the 1e-4 cost grid: values up to 1e-6
// (in steps) above a grid point count as the point. Empty when the value
// is not finite, lies off the grid, or has more than `largest` steps: a
// bound rounded up to a grid the costs do not lie on could pass the
// optimum.
std::optional<int64_t> costGridSteps(double value, double largest);

}  // namespace ravlen::numeric
