// Branch-and-price on small VRPTW models against exact optima.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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
      testing::addCovering(v, m);
      Settings s;
      s.NumThreads = threads;
      s.Branch_NumStrongBranchCandidates = 8;
      s.PrimalHeu_DiveFrequency = 3;
      s.MIPGap = 0.0;
      auto run = testing::makeTree(m, s);
      run->tree->solve();
      const double want = testing::vrpOptimum(v, 10);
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

}  // namespace
}  // namespace ravlen
