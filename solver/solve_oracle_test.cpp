// The whole solve (presolve, tree, cuts, the reported solutions) on random
// models of every class the modelling API accepts, against an exact oracle.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>

#include "solver/oracle_models.hpp"

namespace ravlen {
namespace {

// The cost must be the oracle's, an infeasible model must be found so, and
// every reported solution must be sound.
TEST(SolveOracle, RandomModelsOfEveryClassReachTheExactOptimum) {
  const uint32_t first = 1, count = 600;
  int feasible = 0;
  std::map<std::string, int> classes;
  for (uint32_t seed = first; seed < first + count; ++seed) {
    const oracle::SeedResult r = oracle::runSeed(seed);
    EXPECT_EQ(r.mismatch, "");
    if (!std::isinf(r.want)) ++feasible;
    std::istringstream words(oracle::randomSpec(seed).classes);
    for (std::string w; words >> w;) ++classes[w];
  }
  EXPECT_GT(feasible, int(count) / 3);
  for (const char* c : {"closed", "walk", "ends", "free-cyclic", "released", "covering", "fractional-var"})
    EXPECT_GT(classes[c], 5) << c;
}

// Models that once ended without an answer. Seed 6818: two closed tours
// share one graph, and the LP at the optimum splits walks between them so
// that each tour's own flows are fractional while the graph's flows and
// each tour's walk count are integral; the branching then offers no
// candidate, and only cutting both tours' flows into walks together yields
// the solution. Seeds 151998, 171475, 176633 and 192890: walks with loops
// at their source or target, whose LP at the optimum mixes walks that split
// the loops differently; the graph's flows are integral, but the Euler tour
// gives every pass through a loop to one walk, past its resources, and only
// a search over the splits finds walks within them. Seed 621865: rank-1
// cuts over graph 0 were charged in the pricing of a graph-1 model too,
// whose smaller graph has no vertex of that number: the solve ended with
// an error. Seed 17436, a model without a solution: lazy rows entered the
// LP in a round that added no cut, and the search for idle cut rows, run
// on every round that added rows, read the cut lists of a model that has
// none: the solve crashed. Seed 4464529: three closed tours of one graph
// model, whose LP at a node has integral flows that the Euler tour cut into
// a tour through one vertex twice, while another cut gives three simple
// tours at the LP's cost; the node was closed unproven. Seed 10105208:
// walks through the source and the target in a binary and an integer
// subproblem of one graph; a node's LP holds walks that repeat their edges
// at values whose every flow and count is integral, with no integral
// solution at that bound, and the node was closed unproven until branching
// on how often paths use an edge.
TEST(SolveOracle, ModelsThatOnceEndedWithoutAnAnswer) {
  for (const uint32_t seed : {6818u, 151998u, 171475u, 176633u, 192890u, 621865u, 4464529u, 10105208u}) {
    const oracle::SeedResult r = oracle::runSeed(seed);
    EXPECT_EQ(r.mismatch, "") << seed;
    EXPECT_FALSE(std::isinf(r.want)) << seed;
  }
  EXPECT_EQ(oracle::runSeed(17436u).mismatch, "");
}

}  // namespace

}  // namespace ravlen
