// Solomon instances of 25 customers solved to their known optima by
// branch-and-price from the initial master.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model/solomon_data.hpp"
#include "solver/tree_test_util.hpp"

namespace ravlen {
namespace {

struct Case {
  const char* name;
  double optimum;
};

TEST(TreeSolomon, TwentyFiveCustomersReachTheirOptimum) {
  for (const Case& c : {Case{"C101", 191.3}, Case{"R101", 617.1}, Case{"RC101", 461.1}}) {
    SCOPED_TRACE(c.name);
    const solomon::Instance inst =
        solomon::readInstance(std::string(RAVLEN_DATA_DIR) + "/" + c.name + "_25.txt");
    IModel m;
    solomon::addVrptw(inst, m);
    Settings s;
    s.NumThreads = 2;
    auto run = testing::makeTree(m, s, testing::quietLogger(), 0.1);
    run->tree->solve();
    EXPECT_NEAR(std::round(run->best() * 10.0) / 10.0, c.optimum, 1e-9);
    EXPECT_LE(numeric::relativeGap(run->best(), run->lower.getValue()), s.MIPGap + 1e-6);
    ASSERT_FALSE(run->solutions.empty());
  }
}

}  // namespace
}  // namespace ravlen
