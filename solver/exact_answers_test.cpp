// Solves through the top-level solver that must end at the exact answer on
// model classes beyond the routing shape: resource-free cyclic graphs of
// simple paths whose branching rows price negative cycles, node bounds next
// to a grid point, master variables bounded only by lazy rows, and integer
// variables without an integer within their bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "master/master_test_util.hpp"
#include "model/seams.hpp"
#include "solver/oracle_models.hpp"
#include "solver/presolve.hpp"
#include "solver/ravlen_solver.hpp"
#include "solver/solver_test_util.hpp"

namespace ravlen {
namespace {

using namespace solver_testing;
using Sense = IConstraint::Sense;
constexpr double kInf = std::numeric_limits<double>::infinity();

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// --- resource-free cyclic models, against the oracle --------------------------------

// A random cyclic graph of 4 to 6 vertices with non-negative costs, one or
// two subproblems and rows the classification accepts for such a graph:
// vertex and edge terms only where their duals cannot lower a reduced cost
// (<= rows, and edge terms of == rows), subproblem and variable terms
// anywhere. The vertex rows make fractional LPs, so the search branches on
// vertices with >= rows, which then price negative cycles.
oracle::Spec randomCyclicModel(uint32_t seed) {
  using oracle::Term;
  std::mt19937 rng(seed);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  oracle::Spec spec;
  oracle::GraphSpec& g = spec.graphs.emplace_back();
  g.n = static_cast<unsigned>(uni(4, 6));
  for (unsigned i = 0; i + 1 < g.n; ++i)
    for (unsigned j = i + 1; j < g.n; ++j)
      if (j == i + 1 || uni(0, 9) < 4) g.edges.push_back({i, j});
  for (unsigned i = 1; i + 1 < g.n; ++i)
    for (unsigned j = i + 1; j + 1 < g.n; ++j)
      if (uni(0, 9) < 6) g.edges.push_back({j, i});
  for (std::size_t e = 0; e < g.edges.size(); ++e) g.cost.push_back(uni(0, 9));
  const int subs = uni(1, 2);
  for (int k = 0; k < subs; ++k) {
    oracle::SubproblemSpec& sp = spec.subproblems.emplace_back();
    sp.target = g.n - 1;
    sp.obj = uni(0, 3);
    sp.lb = uni(0, 1);
    sp.ub = uni(1, 3);
  }
  const int vars = uni(0, 1);
  for (int j = 0; j < vars; ++j) {
    oracle::VariableSpec& v = spec.variables.emplace_back();
    v.obj = uni(2, 12);
    v.ub = uni(1, 2);
  }
  const unsigned numSubs = static_cast<unsigned>(spec.subproblems.size());
  const int numRows = uni(2, 4);
  for (int r = 0; r < numRows; ++r) {
    oracle::ConstraintSpec& row = spec.constraints.emplace_back();
    const int kind = uni(0, 3);
    if (kind == 0) {
      // Paths of all subproblems (and the variable) cover a demand.
      for (unsigned k = 0; k < numSubs; ++k) row.terms.push_back({Term::Subproblem, 0, k, 1.0});
      if (vars > 0 && uni(0, 1)) row.terms.push_back({Term::Variable, 0, 0, 1.0});
      row.sense = Sense::GreaterEqual;
      row.rhs = uni(1, 3);
    } else if (kind == 1) {
      // A vertex visited at most once, or twice by half of the paths.
      row.terms.push_back({Term::Vertex, 0, static_cast<unsigned>(uni(1, int(g.n) - 2)), double(uni(1, 2))});
      row.sense = Sense::LessEqual;
      row.rhs = uni(1, 2);
    } else if (kind == 2) {
      row.terms.push_back({Term::Edge, 0, static_cast<unsigned>(uni(0, int(g.edges.size()) - 1)), 1.0});
      if (uni(0, 1))
        row.terms.push_back({Term::Edge, 0, static_cast<unsigned>(uni(0, int(g.edges.size()) - 1)), 1.0});
      row.sense = uni(0, 1) ? Sense::Equal : Sense::LessEqual;
      row.rhs = uni(0, 1);
    } else {
      // Fewer paths than the subproblems allow together.
      for (unsigned k = 0; k < numSubs; ++k) row.terms.push_back({Term::Subproblem, 0, k, 1.0});
      row.sense = Sense::LessEqual;
      row.rhs = uni(1, 3);
    }
  }
  return spec;
}

struct SolveRun {
  bool solved = false;
  double cost = kInf;
  std::string log;
  std::string error;
};

// The top-level solver as IModel::solve runs it, with its debug log.
SolveRun solveWithLog(const IModel& m) {
  ravlen::testing::CapturedLog log;
  log.logger->asyncLogger->set_level(spdlog::level::debug);
  SolveRun r;
  try {
    RavlenSolver solver(m, *log.logger);
    r.solved = solver.solve(Timer::now());
    const std::vector<ISolution> solutions = solver.getISolutions();
    if (!solutions.empty()) r.cost = solutions.front().cost;
  } catch (const std::exception& e) {
    r.error = e.what();
  }
  r.log = log.text();
  return r;
}

TEST(ExactAnswers, ResourceFreeCyclicGraphsUnderBranchingReachTheOptimum) {
  int feasible = 0, elementary = 0, unbounded = 0;
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    const oracle::Spec p = randomCyclicModel(seed);
    const double want = oracle::optimum(p);
    IModel m;
    oracle::buildModel(p, m);
    m.setParam("MIPGap", 0.0);
    m.setParam("NumThreads", seed % 2 == 0 ? 1u : 3u);
    const SolveRun r = solveWithLog(m);
    ASSERT_EQ(r.error, "");
    const bool cycle = contains(r.log, "pricing elementary paths");
    if (std::isinf(want)) {
      EXPECT_FALSE(r.solved);
    } else {
      ++feasible;
      ASSERT_TRUE(r.solved) << want;
      EXPECT_NEAR(r.cost, want, 1e-6);
    }
    if (!cycle) continue;
    ++elementary;
    // The same model over walks: the cycle makes them unbounded, which the
    // solve reports by name; or the search never meets it.
    oracle::Spec walks = p;
    walks.graphs[0].sense = IGraph::PathSense::NoneType;
    IModel w;
    oracle::buildModel(walks, w);
    w.setParam("MIPGap", 0.0);
    const SolveRun rw = solveWithLog(w);
    if (rw.error.empty()) {
      EXPECT_LE(rw.cost, want + 1e-6);
      continue;
    }
    ++unbounded;
    EXPECT_TRUE(contains(rw.error, "graph 0 has a cycle of negative reduced cost")) << rw.error;
    EXPECT_TRUE(contains(rw.error, "unbounded")) << rw.error;
  }
  EXPECT_GT(feasible, 200);
  EXPECT_GT(elementary, 20);
  EXPECT_GT(unbounded, 10);
}

// --- the node bound next to a grid point -----------------------------------------

// The path 0-1-3-5 costs 10 (three edges; the others cost 9 each, so every
// other path costs more); y costs 11, and (11 / (10 + d)) y + path >= 1. The
// LP over y alone is worth 10 + d and prices the path at -d: for d of 2e-6
// or 2.5e-6 the pricing leaves it out (at most its edge count in units of
// 1e-6), and the LP value rounded up to the granularity 1 would be 11 --
// the cost of the dive's solution y = 1, which then closes the gap at the
// wrong optimum. The true bound is 10.
void addGridModel(IModel& m, double d) {
  const std::vector<std::pair<uint32_t, uint32_t>> arcs{{0, 1}, {0, 2}, {1, 3}, {1, 4},
                                                        {2, 3}, {2, 4}, {3, 5}, {4, 5}};
  const IGraph& g = addPlainGraph(m, arcs, {4, 9, 3, 9, 9, 9, 3, 9});
  const ISubproblem& sp =
      m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(5), 0.0, 0.0, 1.0, IVariable::Domain::Integer,
                      {}, {});
  const IVariable& y = m.addVariable(11.0, 0.0, 1.0, IVariable::Domain::Integer);
  m.addConstraint({{11.0 / (10.0 + d), y.id}}, {{1.0, sp.id}}, {}, Sense::GreaterEqual, 1.0, false);
}

TEST(ExactAnswers, NodeBoundNextToAGridPointKeepsTheOptimum) {
  for (const double d : {2e-6, 2.5e-6, 1e-3}) {
    SCOPED_TRACE(::testing::Message() << "d " << d);
    IModel m;
    addGridModel(m, d);
    m.setParam("MIPGap", 0.0);
    const SolveRun r = solveWithLog(m);
    ASSERT_EQ(r.error, "");
    ASSERT_TRUE(r.solved);
    EXPECT_DOUBLE_EQ(r.cost, 10.0);
  }
  // The root master alone, on the cost grid 1: its bound stays at the LP
  // value instead of the next grid point.
  IModel m;
  addGridModel(m, 2e-6);
  Settings s;
  auto run = testing::makeMaster(m, s, quietLogger(), 1.0);
  run->solve();
  EXPECT_NEAR(run->objective(), 10.0 + 2e-6, 1e-9);
  EXPECT_LE(run->node.getLocalLowerBound(), 10.0 + 2e-6 + 1e-9);
  EXPECT_GE(run->node.getLocalLowerBound(), 10.0);
}

// --- master variables bounded by lazy rows only ---------------------------------

TEST(ExactAnswers, LazyRowsBoundAnUnboundedMaster) {
  struct Case {
    std::string name;
    double want;  // NaN: the master is unbounded
    bool lazy = true;
  };
  const std::vector<Case> cases{
      {"x <= 3 lazy", -1.0},
      {"x <= 3 ordinary", -1.0, false},
      {"x + y <= 4 and x <= 3 lazy", -2.0},
      {"x >= -2 lazy, x free", 0.0},
      {"paths <= 3 lazy, no path bound", -6.0},
      {"departures from 0 <= 3 lazy, no path bound", -6.0},
      {"a lazy row elsewhere", std::nan("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IModel m;
    const bool free = c.name.find("no path bound") != std::string::npos;
    const IGraph& g = addPlainGraph(m, {{0, 1}}, {free ? -2.0 : 2.0});
    const ISubproblem& sp = m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(1), 0.0,
                                            free ? 0.0 : 1.0, free ? kInf : 1.0, IVariable::Domain::Integer,
                                            {}, {});
    if (free) {
      if (c.name.find("paths") == 0) {
        m.addConstraint({}, {{1.0, sp.id}}, {}, Sense::LessEqual, 3.0, true);
      } else {
        GraphExprs expr;
        expr[g.id].vertexTerms = {{1.0, g.vertices[0]}};
        m.addConstraint({}, {}, std::move(expr), Sense::LessEqual, 3.0, true);
      }
    } else if (c.name == "x >= -2 lazy, x free") {
      const IVariable& x = m.addVariable(1.0, -kInf, kInf, IVariable::Domain::Continuous);
      m.addConstraint({{1.0, x.id}}, {}, {}, Sense::GreaterEqual, -2.0, true);
    } else {
      const IVariable& x = m.addVariable(-1.0, 0.0, kInf, IVariable::Domain::Continuous);
      if (c.name == "x + y <= 4 and x <= 3 lazy") {
        const IVariable& y = m.addVariable(-1.0, 0.0, kInf, IVariable::Domain::Continuous);
        m.addConstraint({{1.0, x.id}, {1.0, y.id}}, {}, {}, Sense::LessEqual, 4.0, true);
      }
      if (c.name == "a lazy row elsewhere") {
        const IVariable& y = m.addVariable(1.0, 0.0, kInf, IVariable::Domain::Continuous);
        m.addConstraint({{1.0, y.id}}, {}, {}, Sense::LessEqual, 3.0, true);
      } else {
        m.addConstraint({{1.0, x.id}}, {}, {}, Sense::LessEqual, 3.0, c.lazy);
      }
    }
    const SolveRun r = solveWithLog(m);
    if (std::isnan(c.want)) {
      EXPECT_EQ(r.error, "Master LP is unbounded");
      continue;
    }
    EXPECT_EQ(r.error, "");
    EXPECT_TRUE(r.solved) << r.log;
    EXPECT_NEAR(r.cost, c.want, 1e-9);
  }
}

// --- integer variables without an integer within their bounds ---------------------

TEST(ExactAnswers, IntegerVariableWithoutAnIntegerInItsBounds) {
  struct Case {
    std::string name;
    IVariable::Domain domain;
    double lb, ub, obj;
    bool graph;
    double want;  // +inf: infeasible, with the reason below
    std::string reason;
  };
  using D = IVariable::Domain;
  const std::vector<Case> cases{
      {"integer, graph", D::Integer, 0.2, 0.8, 1.0, true, kInf,
       "variable 1 is integer, but no integer lies within its bounds [0.2, 0.8]"},
      {"integer, no graph", D::Integer, 0.2, 0.8, 1.0, false, kInf,
       "variable 1 is integer, but no integer lies within its bounds [0.2, 0.8]"},
      {"binary, graph", D::Binary, 0.2, 0.8, 1.0, true, kInf,
       "variable 1 is binary, but no integer lies within its bounds [0.2, 0.8]"},
      {"integer below 0", D::Integer, -0.5, -0.2, 1.0, true, kInf,
       "variable 1 is integer, but no integer lies within its bounds [-0.5, -0.2]"},
      {"integer, 1 within the bounds", D::Integer, 0.2, 1.0, 1.0, true, 3.0, ""},
      {"integer, 1 within 1e-7", D::Integer, 0.2, 0.9999999, 1.0, true, 3.0, ""},
      {"continuous", D::Continuous, 0.2, 0.8, 1.0, true, 2.2, ""},
      // The LP sets x = 1.8; the branch x >= 2 leaves an empty interval.
      {"integer, branch past the upper bound", D::Integer, 0.2, 1.8, -1.0, true, 1.0, ""},
      {"integer, branch past the lower bound", D::Integer, 0.2, 1.8, 1.0, true, 3.0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IModel m;
    // A guard against a search that never ends; no case comes near it.
    m.setParam("TimeLimit", 60u);
    if (c.graph) {
      const IGraph& g = addPlainGraph(m, {{0, 1}}, {2.0});
      addPlainSubproblem(m, g, 0, 1, 1.0);
      m.addVariable(0.0, 0.0, 1.0, IVariable::Domain::Integer);
    } else {
      const IVariable& w = m.addVariable(2.0, 1.0, 1.0, IVariable::Domain::Integer);
      m.addConstraint({{1.0, w.id}}, {}, {}, Sense::GreaterEqual, 1.0, false);
    }
    m.addVariable(c.obj, c.lb, c.ub, c.domain);
    {
      const auto built = build(m);
      EXPECT_EQ(checkIntegerBounds(built->network), c.reason);
    }
    const SolveRun r = solveWithLog(m);
    EXPECT_EQ(r.error, "");
    EXPECT_FALSE(contains(r.log, "TimeLimit reached")) << r.log;
    if (std::isinf(c.want)) {
      EXPECT_FALSE(r.solved);
      EXPECT_TRUE(contains(r.log, "Model is infeasible: " + c.reason + "\n")) << r.log;
      continue;
    }
    EXPECT_TRUE(r.solved) << r.log;
    EXPECT_NEAR(r.cost, c.want, 1e-9);
  }
}

}  // namespace
}  // namespace ravlen
