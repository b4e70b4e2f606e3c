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

}  // namespace
}  // namespace ravlen
