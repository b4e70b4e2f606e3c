// Branch-and-price on random tiny models against an oracle that enumerates
// every path and solves the small integer programme exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "solver/oracle_models.hpp"
#include "solver/tree_test_util.hpp"

namespace ravlen {
namespace {


using oracle::GraphSpec;
using oracle::Spec;
using oracle::SubproblemSpec;
using oracle::Term;
using oracle::ConstraintSpec;

Spec randomSpec(uint32_t seed) {
  std::mt19937 rng(seed);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Spec s;
  const unsigned numGraphs = static_cast<unsigned>(uni(1, 2));
  for (unsigned g = 0; g < numGraphs; ++g) {
    GraphSpec gs;
    gs.n = static_cast<unsigned>(uni(4, 6));
    const bool cyclic = uni(0, 1) == 1;
    // A resource-free cyclic graph may price a negative cycle under a >=
    // row; that case has its own test.
    gs.resources = cyclic || uni(0, 1) == 1;
    gs.sense = gs.resources && uni(0, 1) == 1 ? IGraph::PathSense::NoneType : IGraph::PathSense::Simple;
    for (unsigned i = 0; i + 1 < gs.n; ++i)
      for (unsigned j = i + 1; j < gs.n; ++j)
        if (j == i + 1 || uni(0, 9) < 5) gs.edges.push_back({i, j});
    if (cyclic)
      for (unsigned i = 1; i + 1 < gs.n; ++i)
        for (unsigned j = i + 1; j + 1 < gs.n; ++j)
          if (uni(0, 9) < 5) gs.edges.push_back({j, i});
    for (std::size_t e = 0; e < gs.edges.size(); ++e) {
      gs.cost.push_back(uni(1, 9));
      gs.time.push_back(uni(2, 4));
    }
    for (unsigned v = 0; v < gs.n; ++v) {
      const bool end = v == 0 || v + 1 == gs.n;
      gs.lb.push_back(end ? 0 : uni(0, 3));
      gs.ub.push_back(end ? 30 : uni(5, 10));
      gs.demand.push_back(end ? 0 : uni(1, 3));
    }
    gs.capacity = uni(3, 7);
    s.graphs.push_back(std::move(gs));
    const int users = uni(1, 2);
    for (int k = 0; k < users; ++k) {
      SubproblemSpec sp;
      sp.graph = g;
      sp.target = s.graphs[g].n - 1;
      sp.obj = uni(0, 4);
      sp.lb = uni(0, 1);
      sp.ub = uni(std::max(1, int(sp.lb)), 2);
      s.subproblems.push_back(sp);
    }
  }
  const int numVars = uni(0, 2);
  for (int j = 0; j < numVars; ++j) {
    oracle::VariableSpec v;
    v.obj = uni(-3, 4);
    v.ub = uni(1, 3);
    s.variables.push_back(v);
  }
  const int numCons = uni(1, 3);
  for (int c = 0; c < numCons; ++c) {
    ConstraintSpec cs;
    for (int j = 0; j < numVars; ++j)
      if (uni(0, 1)) cs.terms.push_back({Term::Variable, 0, static_cast<unsigned>(j), double(uni(1, 2))});
    if (uni(0, 2) == 0)
      cs.terms.push_back({Term::Subproblem, 0, static_cast<unsigned>(uni(0, int(s.subproblems.size()) - 1)), 1.0});
    const unsigned g = static_cast<unsigned>(uni(0, int(numGraphs) - 1));
    const GraphSpec& gs = s.graphs[g];
    if (uni(0, 1)) cs.terms.push_back({Term::Vertex, g, static_cast<unsigned>(uni(1, int(gs.n) - 2)), 1.0});
    if (uni(0, 1)) cs.terms.push_back({Term::Edge, g, static_cast<unsigned>(uni(0, int(gs.edges.size()) - 1)), 1.0});
    if (cs.terms.empty()) cs.terms.push_back({Term::Vertex, g, 1, 1.0});
    cs.sense = static_cast<IConstraint::Sense>(uni(0, 2));
    cs.rhs = uni(0, 2);
    cs.lazy = uni(0, 3) == 0;
    s.constraints.push_back(std::move(cs));
  }
  return s;
}

// The models of randomSpec with their paths' ends in use: on each graph,
// closed tours (every subproblem from 0 back to 0, over added edges into
// 0), or walks (NoneType) over added edges into the source and out of the
// target. The ends' windows close earlier, which keeps walks short.
Spec randomEndsSpec(uint32_t seed) {
  Spec s = randomSpec(seed);
  std::mt19937 rng(seed + 7919);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<bool> closed;
  for (GraphSpec& gs : s.graphs) {
    const unsigned last = gs.n - 1;
    closed.push_back(uni(0, 1) == 1);
    gs.resources = true;
    gs.sense = closed.back() && uni(0, 1) == 0 ? IGraph::PathSense::Simple : IGraph::PathSense::NoneType;
    auto add = [&](unsigned i, unsigned j) {
      gs.edges.push_back({i, j});
      gs.cost.push_back(uni(closed.back() ? 1 : -2, 9));
      gs.time.push_back(uni(2, 4));
    };
    for (unsigned j = 1; j <= last; ++j)
      if (uni(0, 2) != 0 || (closed.back() && j == last)) add(j, 0);
    if (!closed.back())
      for (unsigned j = 1; j < last; ++j)
        if (uni(0, 2) == 0) add(last, j);
    gs.ub[0] = gs.ub[last] = 14;
  }
  for (SubproblemSpec& sp : s.subproblems)
    if (closed[sp.graph]) sp.target = 0;
  return s;
}

struct TreeTally {
  int feasible = 0, branched = 0, edgeUse = 0;
};

// Solves one model with the tree alone and checks it against the oracle:
// the same optimum, a lower bound at or below it, no open node left. With
// edgeUseFirst the search branches on edge use wherever it can.
void checkTree(const Spec& spec, const Settings& s, TreeTally& tally, bool edgeUseFirst = false) {
  const double want = oracle::optimum(spec);
  IModel m;
  oracle::buildModel(spec, m);
  auto run = testing::makeTree(m, s);
  if (edgeUseFirst) {
    std::unique_ptr<BranchNode> root = run->tree->popNode();
    root->getBrancher().setEdgeUseFirst(true);
    run->tree->pushNode(std::move(root));
  }
  run->tree->solve();
  if (!run->net->mapper.getEdgeUseRows().empty()) ++tally.edgeUse;
  EXPECT_TRUE(run->tree->getOpenNodes().empty());
  if (std::isinf(want)) {
    EXPECT_TRUE(std::isinf(run->best())) << run->best();
    return;
  }
  ++tally.feasible;
  if (run->tree->getNumNodes() > 1) ++tally.branched;
  EXPECT_NEAR(run->best(), want, 1e-6);
  EXPECT_GE(run->lower.getValue(), want - 1e-6);
}

TEST(TreeOracle, RandomTinyModelsReachTheExactOptimum) {
  TreeTally tally;
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    Settings s;
    s.NumThreads = seed % 2 == 0 ? 1 : 3;
    s.MIPGap = 0.0;
    s.Branch_NumStrongBranchCandidates = seed % 3 == 0 ? 0 : 16;
    s.PrimalHeu_DiveFrequency = seed % 4 == 0 ? 0 : 2;
    checkTree(randomSpec(seed), s, tally);
  }
  EXPECT_GT(tally.feasible, 40);
  EXPECT_GT(tally.branched, 5);
}

TEST(TreeOracle, ClosedToursAndWalksThroughTheEndsReachTheExactOptimum) {
  TreeTally tally;
  for (uint32_t seed = 1; seed <= 80; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    Settings s;
    s.NumThreads = seed % 2 == 0 ? 1 : 3;
    s.MIPGap = 0.0;
    s.Pricer_Algorithm = seed % 3 == 0 ? 2 : 0;
    checkTree(randomEndsSpec(seed), s, tally);
  }
  EXPECT_GT(tally.feasible, 30);
  EXPECT_GT(tally.branched, 3);
}

// Walks that repeat edges, mixed in a node's LP so that every flow and
// count is integral while the LP's bound lies below the optimum: branching
// on the paths that use an edge at least so often, priced with their duals,
// must close the node, with any search settings.
TEST(TreeOracle, WalksMixedBelowIntegralFlowsBranchOnEdgeUse) {
  const Spec spec = oracle::randomSpec(10105208);
  TreeTally tally;
  for (uint32_t variant = 0; variant < 8; ++variant) {
    SCOPED_TRACE(::testing::Message() << "variant " << variant);
    Settings s;
    s.MIPGap = 0.0;
    s.NumThreads = variant % 2 == 0 ? 1 : 3;
    s.Branch_NumStrongBranchCandidates = variant / 2 % 2 == 0 ? 0 : 16;
    s.PrimalHeu_DiveFrequency = variant / 4 == 0 ? 0 : 2;
    checkTree(spec, s, tally);
  }
  EXPECT_EQ(tally.branched, 8);
}

// Branching on edge use before anything else, over the models of every
// class: its rows' charges in both engines, their coefficients in columns
// that come later, and dives and cuts beneath them must keep every optimum.
// Left to themselves, random models need such a branch once in millions.
TEST(TreeOracle, EdgeUseBranchingFirstKeepsTheOptimum) {
  TreeTally tally;
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    const Spec spec = seed % 2 == 0 ? oracle::randomSpec(seed) : randomEndsSpec(seed);
    Settings s;
    s.MIPGap = 0.0;
    s.NumThreads = seed % 2 == 0 ? 1 : 3;
    s.Pricer_Algorithm = seed % 3 == 0 ? 2 : 0;
    s.PrimalHeu_DiveFrequency = seed % 4 == 0 ? 0 : 2;
    s.Master_Cut_UseSubsetRow = spec.cuts || seed % 5 == 0;
    checkTree(spec, s, tally, true);
  }
  EXPECT_GT(tally.feasible, 1000);
  EXPECT_GT(tally.edgeUse, 100);
}

// An upper bound above the optimum from the start, over the models of
// every class: a node that prices out eliminates edges against the gap to
// it, and the optimum must still be found.
TEST(TreeOracle, EdgeEliminationAgainstASeededBoundKeepsTheOptimum) {
  int feasible = 0;
  for (uint32_t seed = 1; seed <= 240; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    const Spec spec = seed % 3 == 0 ? randomSpec(seed) : oracle::randomSpec(seed);
    const double want = oracle::optimum(spec);
    if (!std::isfinite(want)) continue;
    ++feasible;
    Settings s;
    s.NumThreads = seed % 2 == 0 ? 1 : 3;
    s.MIPGap = 0.0;
    s.PrimalHeu_DiveFrequency = seed % 4 == 0 ? 0 : 2;
    s.Master_Cut_UseSubsetRow = spec.cuts || seed % 5 == 0;
    IModel m;
    oracle::buildModel(spec, m);
    auto run = testing::makeTree(m, s);
    run->upper.update(want + 0.5 * (seed % 4));
    run->tree->solve();
    EXPECT_TRUE(run->tree->getOpenNodes().empty());
    EXPECT_NEAR(run->best(), want, 1e-6);
    EXPECT_GE(run->lower.getValue(), want - 1e-6);
  }
  EXPECT_GT(feasible, 80);
}

}  // namespace
}  // namespace ravlen
