/*
 * Pins the limits and text forms of Timer, and the rounding and edge cases of the numeric helpers
 * formatDoubleStr and relativeGap. Most checks are exact, on strings or doubles, so a change of
 * precision or tolerance shows up here.
 */
#include "core/timer.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/numeric.hpp"

namespace ravlen {
namespace {

using namespace std::chrono_literals;

TEST(Timer, LimitReached) {
  const auto now = Timer::now();
  EXPECT_FALSE(Timer::limitReached(now - 1000h, 0));
  EXPECT_TRUE(Timer::limitReached(now - 5s, 5));  // equality counts
  EXPECT_FALSE(Timer::limitReached(now - 3s, 5));
  EXPECT_FALSE(Timer::limitReached(now + 10s, 1));  // start in the future
}

TEST(Timer, Durations) {
  Timer t;
  EXPECT_EQ(t.getDuration(Timer::Type::PR), 0.0);
  EXPECT_EQ(t.getDurationStr(Timer::Type::PR), "0.000s");
  EXPECT_TRUE(t.durations.empty());  // reads insert nothing
  EXPECT_EQ(t.getTotalStr(), "");

  t.durations[Timer::Type::LP] += 12.3456;
  EXPECT_EQ(t.getDurationStr(Timer::Type::LP), "12.346s");
  EXPECT_EQ(t.getTotalStr(), "LP=12.3456s");
  t.durations[Timer::Type::SEP] = 1234567;
  const auto total = t.getTotalStr();
  // The map is unordered, so either order of the two entries is right.
  EXPECT_TRUE(total == "LP=12.3456s, SEP=1.23457e+06s" || total == "SEP=1.23457e+06s, LP=12.3456s") << total;

  // The double nearest to 0.0005 lies slightly above it, so three decimals round up to 0.001;
  // 59.9999 carries over into 60.000.
  const std::pair<double, const char*> cases[] = {
      {1.5, "1.500s"}, {0.0005, "0.001s"}, {59.9999, "60.000s"}, {0.0, "0.000s"}};
  for (const auto& [secs, text] : cases)
    EXPECT_EQ(Timer::getDurationStr(std::chrono::duration<double>(secs)), text);
}

TEST(Timer, TypeNames) {
  EXPECT_EQ(Timer::to_string(Timer::Type::LP1), "LP1");
  EXPECT_EQ(Timer::to_string(Timer::Type::SEP), "SEP");
  // Caught by hand rather than with EXPECT_THROW so that the message can be compared too;
  // ADD_FAILURE covers the case of no exception.
  try {
    (void)Timer::to_string(static_cast<Timer::Type>(5));
    ADD_FAILURE();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Unknown enum Timer::Type");
  }
}

TEST(Numeric, FormatDoubleStr) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Magnitudes up to and including 1e-6 are expected as a plain 0 without a sign, yet a true
  // negative zero keeps its sign. Larger values show six significant digits.
  const std::pair<double, const char*> cases[] = {
      {-inf, "-inf"},       {inf, "inf"},        {1e-7, "0"},           {-1e-7, "0"},
      {1e-6, "0"},          {1.5e-6, "1.5e-06"}, {0.1, "0.1"},          {-0.0, "-0"},
      {0.25, "0.25"},       {100, "100"},        {1234567, "1.23457e+06"}, {1.5e-5, "1.5e-05"},
      {std::numeric_limits<double>::max(), "1.79769e+308"}, {std::nan(""), "nan"},
      {-42.5, "-42.5"},
  };
  for (const auto& [x, text] : cases) EXPECT_EQ(numeric::formatDoubleStr(x), text) << x;
}

TEST(Numeric, RelativeGap) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(numeric::relativeGap(inf, 1.0), inf);
  EXPECT_EQ(numeric::relativeGap(1.0, -inf), inf);
  EXPECT_EQ(numeric::relativeGap(std::nan(""), 1.0), inf);
  EXPECT_EQ(numeric::relativeGap(0.0, 0.0), 0.0);
  // A difference of 1e-4 still counts as no gap.
  EXPECT_EQ(numeric::relativeGap(5e-5, -5e-5), 0.0);
  // Opposite signs: the difference 2 over the magnitude 1 would give 2, but 1 is expected.
  EXPECT_EQ(numeric::relativeGap(1.0, -1.0), 1.0);
  EXPECT_DOUBLE_EQ(numeric::relativeGap(110.0, 100.0), 10.0 / 110.0);
  // The divisor is the larger magnitude of the two, whichever argument holds it: 110 here and in
  // the check before.
  EXPECT_DOUBLE_EQ(numeric::relativeGap(-100.0, -110.0), 10.0 / 110.0);
}

}  // namespace
}  // namespace ravlen
