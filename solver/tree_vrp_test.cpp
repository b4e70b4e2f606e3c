// Branch-and-price on small VRPTW models against exact optima.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "solver/tree_test_util.hpp"

namespace ravlen {
namespace {

using instance::testing::Vrp;

TEST(TreeVrp, RandomInstancesReachTheirOptimum) {
  uint64_t branched = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed)
    for (uint32_t threads : {1u, 4u}) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " threads " << threads);
      const Vrp v = instance::testing::randomVrp(seed);
      IModel m;
      instance::testing::vrpModel(v, IGraph::PathSense::Simple, 0, threads, m);
      instance::testing::addCovering(v, m);
      Settings s;
      s.NumThreads = threads;
      s.Branch_NumStrongBranchCandidates = 8;
      s.PrimalHeu_DiveFrequency = 3;
      s.MIPGap = 0.0;
      auto run = testing::makeTree(m, s);
      run->tree->solve();
      const double want = instance::testing::vrpOptimum(v, 10);
      if (std::isinf(want)) {
        EXPECT_TRUE(std::isinf(run->best()));
        continue;
      }
      EXPECT_NEAR(run->best(), want, 1e-6);
      EXPECT_NEAR(run->lower.getValue(), want, 1e-6);
      EXPECT_TRUE(run->tree->getOpenNodes().empty());
      if (run->tree->getNumNodes() > 1) ++branched;
    }
  // The roots alone do not decide every instance.
  EXPECT_GT(branched, 0u);
}

// An upper bound just above the optimum from the start: every node that
// prices out eliminates edges against a gap of about its own, with the
// customers covered or partitioned (with rank-1 cuts), and the optimum
// must still be found.
TEST(TreeVrp, EdgeEliminationAgainstATightBoundKeepsTheOptimum) {
  uint64_t eliminated = 0;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    const Vrp v = instance::testing::randomVrp(seed);
    const double want = instance::testing::vrpOptimum(v, 10);
    if (std::isinf(want)) continue;
    const bool partition = seed % 2 == 0;
    IModel m;
    instance::testing::vrpModel(v, IGraph::PathSense::Simple, 0, 2, m);
    if (partition) instance::testing::addPartitioning(v.customers, m);
    else instance::testing::addCovering(v, m);
    Settings s;
    s.NumThreads = seed % 3 == 0 ? 1 : 4;
    s.MIPGap = 0.0;
    s.Master_Cut_UseSubsetRow = partition;
    s.PrimalHeu_DiveFrequency = seed % 4 == 0 ? 0 : 3;
    // Distances are whole numbers: with the granularity 1 the optimum lies
    // one step below the bound, the closest a better solution can be;
    // otherwise only solutions of the optimal cost lie below it.
    const bool steps = seed % 4 < 2;
    auto run = testing::makeTree(m, s, testing::quietLogger(), steps ? 1.0 : 1e-6);
    const auto stats = run->tree->getOpenNodes().front()->getMaster().getRunStats();
    run->upper.update(want + (steps ? 1.0 : 0.5));
    run->tree->solve();
    EXPECT_NEAR(run->best(), want, 1e-6);
    EXPECT_NEAR(run->lower.getValue(), want, 1e-6);
    EXPECT_TRUE(run->tree->getOpenNodes().empty());
    eliminated += stats->eliminatedEdges;
  }
  EXPECT_GT(eliminated, 20u);
}

// Settings variants that must reach the same optima: no trials at all
// (the most fractional candidate), the push engine, no dives.
TEST(TreeVrp, SettingVariantsReachTheSameOptimum) {
  struct Variant {
    uint32_t candidates, algorithm, diveFrequency;
  };
  for (const Variant& variant : {Variant{0, 0, 1}, Variant{1, 2, 0}, Variant{128, 2, 2}})
    for (uint32_t seed = 13; seed <= 20; ++seed) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " candidates " << variant.candidates);
      const Vrp v = instance::testing::randomVrp(seed);
      IModel m;
      instance::testing::vrpModel(v, IGraph::PathSense::Simple, variant.algorithm, 2, m);
      instance::testing::addCovering(v, m);
      Settings s;
      s.NumThreads = 2;
      s.Pricer_Algorithm = variant.algorithm;
      s.Branch_NumStrongBranchCandidates = variant.candidates;
      s.PrimalHeu_DiveFrequency = variant.diveFrequency;
      s.MIPGap = 0.0;
      auto run = testing::makeTree(m, s);
      run->tree->solve();
      const double want = instance::testing::vrpOptimum(v, 10);
      if (std::isinf(want)) EXPECT_TRUE(std::isinf(run->best()));
      else EXPECT_NEAR(run->best(), want, 1e-6);
    }
}

// The limit is switched on once the first solution is stored, with the
// start long past: the search stops at its next test and keeps that
// solution.
TEST(TreeVrp, TimeLimitStopsTheSearchAndKeepsTheBestSolution) {
  int stopped = 0;
  // With dives at every node the limit also stops dives, whose nodes then
  // branch without trials. Most roots close before their first solution
  // is stored (or stop inside the root, leaving no open node), so the
  // search is stopped in the tree on a few seeds only: enough of them
  // that a change of the pricing's path keeps some.
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    const uint32_t diveFrequency = seed % 2;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    const Vrp v = instance::testing::randomVrp(seed);
    const double want = instance::testing::vrpOptimum(v, 10);
    if (std::isinf(want)) continue;
    IModel m;
    instance::testing::vrpModel(v, IGraph::PathSense::Simple, 0, 1, m);
    instance::testing::addCovering(v, m);
    Settings s;
    s.NumThreads = 1;
    s.PrimalHeu_DiveFrequency = diveFrequency;
    s.Master_PrintFrequency = 0;
    s.MIPGap = 0.0;
    testing::CapturedLog log;
    bool proven = false;
    {
      const Timer::TimePoint start = Timer::now() - std::chrono::seconds(5);
      auto run = testing::makeTree(m, s, *log.logger, 1e-6, start);
      StopRequest& stop = run->net->exec->stop;
      run->upper.addListener([&stop, start](double) { stop.setTimeLimit(start, 1); });
      run->tree->solve();
      proven = run->tree->getOpenNodes().empty();
      ASSERT_FALSE(run->solutions.empty());
      EXPECT_GE(run->best(), want - 1e-6);
      EXPECT_LE(run->lower.getValue(), want + 1e-6);
    }
    const std::string text = log.text();
    if (proven) continue;
    EXPECT_NE(text.find("TreeManager: TimeLimit reached"), std::string::npos);
    ++stopped;
  }
  EXPECT_GT(stopped, 0);
}

}  // namespace
}  // namespace ravlen
