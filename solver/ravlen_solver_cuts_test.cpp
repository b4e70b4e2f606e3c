// Rank-1 cuts through the top-level solver: on the shipped 25-customer
// Solomon files the bound with cuts lies between the bound without them
// and the optimum, and rises strictly where the plain bound leaves a gap.
#include <gtest/gtest.h>

#include <string>

#include "cuts/master_cuts_util.hpp"
#include "master/master_test_util.hpp"
#include "solver/ravlen_solver.hpp"

namespace ravlen {
namespace {

struct SolomonCase {
  const char* file;
  double optimum;  // distances truncated to one decimal
  bool gap;        // the bound without cuts is below the optimum
};

double rootBound(const std::string& file, bool cuts) {
  IModel m;
  cuts::testing::solomonModel(std::string(RAVLEN_DATA_DIR) + "/" + file, m);
  m.setParam("NumThreads", 4u);
  m.setParam("Master_Cut_UseSubsetRow", cuts);
  ravlen::testing::CapturedLog log;
  RavlenSolver solver(m, *log.logger);
  solver.solve(Timer::now());
  return solver.networkSolver().getLowerBound().getValue();
}

TEST(RavlenSolverCuts, RootBoundsWithCutsLieBetweenThePlainBoundAndTheOptimum) {
  const SolomonCase cases[] = {{"C101_25.txt", 191.3, false}, {"R101_25.txt", 617.1, false},
                               {"RC101_25.txt", 461.1, true}};
  for (const SolomonCase& c : cases) {
    SCOPED_TRACE(c.file);
    const double plain = rootBound(c.file, false);
    const double withCuts = rootBound(c.file, true);
    EXPECT_LE(plain, c.optimum + 1e-6);
    EXPECT_GE(withCuts, plain - 1e-6);
    EXPECT_LE(withCuts, c.optimum + 1e-6);
    if (c.gap) {
      EXPECT_GT(withCuts, plain + 1e-3);
    }
  }
}

}  // namespace
}  // namespace ravlen
