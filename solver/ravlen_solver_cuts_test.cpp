// Rank-1 cuts through the top-level solver: on the shipped 25-customer
// Solomon files the search proves the same optimum with and without cuts
// (the root bounds themselves are compared at the master level).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cuts/master_cuts_util.hpp"
#include "master/master_test_util.hpp"
#include "solver/ravlen_solver.hpp"

namespace ravlen {
namespace {

struct Proof {
  double cost = 0.0;
  double lower = 0.0;
};

Proof solve(const std::string& file, bool cuts) {
  IModel m;
  cuts::testing::solomonModel(std::string(RAVLEN_DATA_DIR) + "/" + file, m);
  m.setParam("NumThreads", 4u);
  m.setParam("MIPGap", 0.0);
  m.setParam("Master_Cut_UseSubsetRow", cuts);
  ravlen::testing::CapturedLog log;
  RavlenSolver solver(m, *log.logger);
  Proof p;
  if (!solver.solve(Timer::now())) return p;
  const std::vector<ISolution> solutions = solver.getISolutions();
  p.cost = solutions.empty() ? 0.0 : solutions.front().cost;
  p.lower = solver.networkSolver().getLowerBound().getValue();
  return p;
}

TEST(RavlenSolverCuts, OptimumIsProvedWithAndWithoutCuts) {
  // Optimal distances, truncated to one decimal.
  const std::pair<const char*, double> cases[] = {{"C101_25.txt", 191.3}, {"R101_25.txt", 617.1},
                                                  {"RC101_25.txt", 461.1}};
  for (const auto& [file, optimum] : cases) {
    for (const bool cuts : {false, true}) {
      SCOPED_TRACE(std::string(file) + (cuts ? " with cuts" : " without cuts"));
      const Proof p = solve(file, cuts);
      EXPECT_NEAR(p.cost, optimum, 1e-6);
      EXPECT_NEAR(p.lower, optimum, 1e-6);
    }
  }
}

// Random VRPTW models with cuts on, each customer left once or customer 1
// left twice: the search ends at the optimum of the exact route oracle.
// Cuts with customer 1 as a member ended above it (seeds 27, 89 and 90).
TEST(RavlenSolverCuts, RandomVrpsReachTheOracleOptimum) {
  for (const double first : {1.0, 2.0}) {
    SCOPED_TRACE(::testing::Message() << "customer 1 left " << first << " times");
    unsigned solved = 0;
    for (uint32_t seed = 1; seed <= 100; ++seed) {
      const instance::testing::Vrp v = instance::testing::randomVrp(seed);
      std::vector<unsigned> times(v.customers, 1);
      times[0] = static_cast<unsigned>(first);
      double optimum = 0.0;
      if (instance::testing::optimalRoutes(v, instance::testing::enumerateRoutes(v), times, optimum).empty())
        continue;
      SCOPED_TRACE(::testing::Message() << "seed " << seed);
      IModel m;
      instance::testing::vrpModel(v, IGraph::PathSense::Simple, 2, 1, m);
      instance::testing::addPartitioning(v.customers, m, first);
      m.setParam("NumThreads", 1u);
      m.setParam("MIPGap", 0.0);
      m.setParam("Master_Cut_UseSubsetRow", true);
      ravlen::testing::CapturedLog log;
      RavlenSolver solver(m, *log.logger);
      ASSERT_TRUE(solver.solve(Timer::now()));
      EXPECT_NEAR(solver.getISolutions().front().cost, optimum, 1e-6);
      ++solved;
    }
    EXPECT_GE(solved, 60u);
  }
}

}  // namespace
}  // namespace ravlen
