// Solomon instances of 25 customers solved to their known optima by
// branch-and-price from the initial master.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "model/solomon_data.hpp"
#include "solver/tree_test_util.hpp"

namespace ravlen {
namespace {

struct Case {
  const char* name;
  double optimum;
};

// Solves the 25-customer instance c with the tree on two threads and
// checks the known optimum and the closed gap; before the search, prepare
// may change the root's master.
template <class Prepare>
void expectOptimum(const Case& c, Prepare prepare) {
  SCOPED_TRACE(c.name);
  const solomon::Instance inst = solomon::readInstance(std::string(RAVLEN_DATA_DIR) + "/" + c.name + "_25.txt");
  IModel m;
  solomon::addVrptw(inst, m);
  Settings s;
  s.NumThreads = 2;
  auto run = testing::makeTree(m, s, testing::quietLogger(), 0.1);
  prepare(run->tree->getOpenNodes().front()->getMaster());
  run->tree->solve();
  EXPECT_NEAR(std::round(run->best() * 10.0) / 10.0, c.optimum, 1e-9);
  EXPECT_LE(numeric::relativeGap(run->best(), run->lower.getValue()), s.MIPGap + 1e-6);
  ASSERT_FALSE(run->solutions.empty());
}

TEST(TreeSolomon, TwentyFiveCustomersReachTheirOptimum) {
  for (const Case& c : {Case{"C101", 191.3}, Case{"R101", 617.1}, Case{"RC101", 461.1}})
    expectOptimum(c, [](Master&) {});
}

// Phase-two retirement at every iteration of every node's master, over a
// tree with dives (R201: 3 nodes; RC101: about 180): strong branching and
// dives see LPs without the retired columns, node switches find them gone,
// and the optima stay the known ones.
TEST(TreeSolomon, RetiringColumnsKeepsTheOptimum) {
  for (const Case& c : {Case{"R201", 463.3}, Case{"RC101", 461.1}}) {
    // The root node is gone once the search ends; its statistics stay.
    std::shared_ptr<const Master::RunStats> stats;
    expectOptimum(c, [&stats](Master& root) {
      root.retirement = Master::Retirement{0, 0, 0, 0.0};
      stats = root.getRunStats();
    });
    EXPECT_GT(stats->retiredColumns, 0u);
  }
}

// The optimum known from the start, as when a dive finds it early: the
// root eliminates every edge that no better solution uses, so the
// children's bounds rise past the upper bound (R201 at 1 thread, with
// retirement at every iteration: 466.5 against 463.3). The lower bound
// the search reports is the optimum all the same, never above it.
TEST(TreeSolomon, BoundsPastAnOptimalIncumbentReportTheIncumbent) {
  const solomon::Instance inst = solomon::readInstance(std::string(RAVLEN_DATA_DIR) + "/R201_25.txt");
  IModel m;
  solomon::addVrptw(inst, m);
  Settings s;
  s.NumThreads = 1;
  auto run = testing::makeTree(m, s, testing::quietLogger(), 0.1);
  Master& root = run->tree->getOpenNodes().front()->getMaster();
  root.retirement = Master::Retirement{0, 0, 0, 0.0};
  const auto stats = root.getRunStats();
  run->upper.update(463.3);
  run->tree->solve();
  EXPECT_GT(stats->eliminatedEdges, 0u);
  EXPECT_GT(run->tree->getNumNodes(), 1u);
  EXPECT_DOUBLE_EQ(run->lower.getValue(), 463.3);
  EXPECT_TRUE(run->tree->getOpenNodes().empty());
}

}  // namespace
}  // namespace ravlen
