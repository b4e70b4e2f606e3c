#pragma once

#include <string>

namespace ravlen::numeric {

// Number format of status lines and objective values: "-inf", "inf",
// magnitudes up to 1e-6 as 0, otherwise "{:g}" (six significant digits).
std::string formatDoubleStr(double x);

// Relative gap between an upper and a lower bound, as a fraction:
// +inf for an infinite upper or lower bound (or NaN), 0 when both are
// (nearly) zero, 1 for bounds of opposite sign.
double relativeGap(double upper, double lower);

}  // namespace ravlen::numeric
