/*
 * Turns double costs into scaled integers and adds or subtracts them, with each result that does
 * not fit ending in a std::domain_error that names where it arose.
 */
#include "graph/scaled_cost.hpp"

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace ravlen::graph {

int64_t scaleChecked(double value, int32_t scale, std::string_view what) {
  // With scale 1000000, 2.5e-6 becomes 2.5 and rounds to 3, while 1e13 becomes 1e19, beyond 2^63,
  // and throws.
  const double x = static_cast<double>(scale) * value;
  if (const auto r = roundToInt64(x)) return *r;
  throw std::domain_error(
      fmt::format("{}: {} x {} does not fit in a signed 64-bit integer (units of 1e-6)", what, value, scale));
}

namespace {
[[noreturn]] void overflow(uint32_t graphId, std::string_view where) {
  throw std::domain_error(
      fmt::format("Path cost overflows 64 bits (units of 1e-6) in {} of graph {}", where, graphId));
}
}  // namespace

int64_t addChecked(int64_t a, int64_t b, uint32_t graphId, std::string_view where) {
  int64_t r;
  // Signed overflow is undefined in C++, so a plain a + b could not be tested afterwards.
  if (__builtin_add_overflow(a, b, &r)) overflow(graphId, where);
  return r;
}

int64_t subChecked(int64_t a, int64_t b, uint32_t graphId, std::string_view where) {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) overflow(graphId, where);
  return r;
}

}  // namespace ravlen::graph
