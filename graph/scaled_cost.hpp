#pragma once

// Integer costs of pricing (units of 1e-6): scaling with rounding of halves
// away from zero, and refusal of values that do not fit in 64 bits instead
// of wrapping.

#include <cstdint>
#include <optional>
#include <string_view>

namespace ravlen::graph {

// x rounded to the nearest integer, halves away from zero (2.5 -> 3,
// -2.5 -> -3; a magnitude of 2^52 or more is already whole), as a signed
// 64-bit value; empty when x is NaN or the result is outside the 64-bit
// range.
inline std::optional<int64_t> roundToInt64(double x) {
  // Inline instead of std::round, which is a library call in the hot loop
  // of setDuals. Below 2^52 in magnitude the truncation i and the fraction
  // x - i are exact, so the halves test is exact too.
  if (x > -4503599627370496.0 && x < 4503599627370496.0) {
    int64_t i = static_cast<int64_t>(x);
    const double frac = x - static_cast<double>(i);
    if (frac >= 0.5)
      ++i;
    else if (frac <= -0.5)
      --i;
    return i;
  }
  // Whole already; [-2^63, 2^63) is exactly the range of int64, and NaN
  // fails both tests.
  if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return std::nullopt;
  return static_cast<int64_t>(x);
}

// scale x value, rounded as roundToInt64. Throws std::domain_error naming
// `what` when the scaled value does not fit in 64 bits (or is NaN).
int64_t scaleChecked(double value, int32_t scale, std::string_view what);

// a + b, or std::domain_error "Path cost overflows 64 bits in graph <g>"
// naming the graph (and `where`) when the sum does not fit.
int64_t addChecked(int64_t a, int64_t b, uint32_t graphId, std::string_view where);
int64_t subChecked(int64_t a, int64_t b, uint32_t graphId, std::string_view where);

}  // namespace ravlen::graph
