// Solves through the top-level solver that must end at the exact answer on
// model classes beyond the routing shape: resource-free cyclic graphs of
// simple paths whose branching rows price negative cycles, node bounds next
// to a grid point, master variables bounded only by lazy rows, and integer
// variables without an integer within their bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "master/master_test_util.hpp"
#include "model/seams.hpp"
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

// --- resource-free models and their brute-force optimum --------------------------

struct Term {
  enum Kind { Variable, Subproblem, Vertex, Edge } kind;
  unsigned item = 0;
  double coef = 1.0;
};

struct Row {
  std::vector<Term> terms;
  Sense sense = Sense::GreaterEqual;
  double rhs = 0.0;
};

// One graph from 0 to n - 1 without resources, its subproblems (all from 0
// to n - 1), integer master variables from 0 to their upper bound, rows.
struct PlainModel {
  unsigned n = 0;
  std::vector<std::pair<uint32_t, uint32_t>> arcs;
  std::vector<double> costs;
  IGraph::PathSense sense = IGraph::PathSense::Simple;
  struct Sub {
    double obj;
    int lb, ub;
  };
  std::vector<Sub> subproblems;
  struct Var {
    double obj;
    int ub;
  };
  std::vector<Var> variables;
  std::vector<Row> rows;
};

void buildModel(const PlainModel& p, IModel& m) {
  std::vector<IEdge> edges;
  for (uint32_t k = 0; k < p.arcs.size(); ++k) edges.push_back(edge(k, p.arcs[k].first, p.arcs[k].second));
  const IGraph& g = m.addGraph(edges, p.costs, {}, {}, p.sense);
  for (const PlainModel::Sub& s : p.subproblems)
    m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(p.n - 1), s.obj, s.lb, s.ub,
                    IVariable::Domain::Integer, {}, {});
  for (const PlainModel::Var& v : p.variables) m.addVariable(v.obj, 0.0, v.ub, IVariable::Domain::Integer);
  for (const Row& r : p.rows) {
    std::vector<ITerm<VariableId>> master;
    std::vector<ITerm<SubproblemId>> sub;
    GraphExprs graph;
    for (const Term& t : r.terms) {
      switch (t.kind) {
        case Term::Variable: master.push_back({t.coef, makeId<VariableId>(t.item)}); break;
        case Term::Subproblem: sub.push_back({t.coef, makeId<SubproblemId>(t.item)}); break;
        case Term::Vertex: graph[g.id].vertexTerms.push_back({t.coef, g.vertices[t.item]}); break;
        case Term::Edge: graph[g.id].edgeTerms.push_back({t.coef, g.edges[t.item]}); break;
      }
    }
    m.addConstraint(std::move(master), std::move(sub), std::move(graph), r.sense, r.rhs, false);
  }
}

bool holds(const Row& r, double activity) {
  switch (r.sense) {
    case Sense::GreaterEqual: return activity >= r.rhs - 1e-9;
    case Sense::LessEqual: return activity <= r.rhs + 1e-9;
    case Sense::Equal: return std::abs(activity - r.rhs) <= 1e-9;
  }
  return false;
}

// The least cost over every multiset of simple paths per subproblem within
// its bounds and every value of the master variables; +inf when none.
double bruteForce(const PlainModel& p) {
  struct Choice {
    double cost;
    std::vector<double> activity;
  };
  const std::size_t rows = p.rows.size();
  // The simple paths of subproblem k with their cost and row coefficients.
  auto paths = [&](unsigned k) {
    std::vector<Choice> out;
    std::vector<unsigned> path;
    std::vector<bool> visited(p.n, false);
    std::function<void(uint32_t)> walk = [&](uint32_t at) {
      if (at + 1 == p.n) {
        Choice c{p.subproblems[k].obj, std::vector<double>(rows, 0.0)};
        for (unsigned e : path) c.cost += p.costs[e];
        for (std::size_t r = 0; r < rows; ++r)
          for (const Term& t : p.rows[r].terms) {
            if (t.kind == Term::Subproblem && t.item == k) c.activity[r] += t.coef;
            for (unsigned e : path) {
              if (t.kind == Term::Vertex && p.arcs[e].first == t.item) c.activity[r] += t.coef;
              if (t.kind == Term::Edge && e == t.item) c.activity[r] += t.coef;
            }
          }
        out.push_back(std::move(c));
        return;
      }
      for (unsigned e = 0; e < p.arcs.size(); ++e) {
        if (p.arcs[e].first != at || visited[p.arcs[e].second]) continue;
        visited[p.arcs[e].second] = true;
        path.push_back(e);
        walk(p.arcs[e].second);
        path.pop_back();
        visited[p.arcs[e].second] = false;
      }
    };
    visited[0] = true;
    walk(0);
    return out;
  };
  std::vector<std::vector<Choice>> options;
  for (unsigned k = 0; k < p.subproblems.size(); ++k) {
    const std::vector<Choice> single = paths(k);
    std::vector<Choice> list;
    std::function<void(std::size_t, int, const Choice&)> pick = [&](std::size_t from, int count,
                                                                     const Choice& c) {
      if (count >= p.subproblems[k].lb) list.push_back(c);
      if (count == p.subproblems[k].ub) return;
      for (std::size_t i = from; i < single.size(); ++i) {
        Choice next = c;
        next.cost += single[i].cost;
        for (std::size_t r = 0; r < rows; ++r) next.activity[r] += single[i].activity[r];
        pick(i, count + 1, next);
      }
    };
    pick(0, 0, Choice{0.0, std::vector<double>(rows, 0.0)});
    options.push_back(std::move(list));
  }
  for (unsigned j = 0; j < p.variables.size(); ++j) {
    std::vector<Choice> list;
    for (int x = 0; x <= p.variables[j].ub; ++x) {
      Choice c{p.variables[j].obj * x, std::vector<double>(rows, 0.0)};
      for (std::size_t r = 0; r < rows; ++r)
        for (const Term& t : p.rows[r].terms)
          if (t.kind == Term::Variable && t.item == j) c.activity[r] += t.coef * x;
      list.push_back(std::move(c));
    }
    options.push_back(std::move(list));
  }
  double best = kInf;
  std::vector<double> activity(rows, 0.0);
  std::function<void(std::size_t, double)> combine = [&](std::size_t i, double cost) {
    if (i == options.size()) {
      for (std::size_t r = 0; r < rows; ++r)
        if (!holds(p.rows[r], activity[r])) return;
      best = std::min(best, cost);
      return;
    }
    for (const Choice& c : options[i]) {
      for (std::size_t r = 0; r < rows; ++r) activity[r] += c.activity[r];
      combine(i + 1, cost + c.cost);
      for (std::size_t r = 0; r < rows; ++r) activity[r] -= c.activity[r];
    }
  };
  combine(0, 0.0);
  return best;
}

// A random cyclic graph of 4 to 6 vertices with non-negative costs, one or
// two subproblems and rows the classification accepts for such a graph:
// vertex and edge terms only where their duals cannot lower a reduced cost
// (<= rows, and edge terms of == rows), subproblem and variable terms
// anywhere. The vertex rows make fractional LPs, so the search branches on
// vertices with >= rows, which then price negative cycles.
PlainModel randomCyclicModel(uint32_t seed) {
  std::mt19937 rng(seed);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  PlainModel p;
  p.n = static_cast<unsigned>(uni(4, 6));
  for (uint32_t i = 0; i + 1 < p.n; ++i)
    for (uint32_t j = i + 1; j < p.n; ++j)
      if (j == i + 1 || uni(0, 9) < 4) p.arcs.emplace_back(i, j);
  for (uint32_t i = 1; i + 1 < p.n; ++i)
    for (uint32_t j = i + 1; j + 1 < p.n; ++j)
      if (uni(0, 9) < 6) p.arcs.emplace_back(j, i);
  for (std::size_t e = 0; e < p.arcs.size(); ++e) p.costs.push_back(uni(0, 9));
  const int subs = uni(1, 2);
  for (int k = 0; k < subs; ++k) p.subproblems.push_back({double(uni(0, 3)), uni(0, 1), uni(1, 3)});
  const int vars = uni(0, 1);
  for (int j = 0; j < vars; ++j) p.variables.push_back({double(uni(2, 12)), uni(1, 2)});
  const int numRows = uni(2, 4);
  for (int r = 0; r < numRows; ++r) {
    Row row;
    const int kind = uni(0, 3);
    if (kind == 0) {
      // Paths of all subproblems (and the variable) cover a demand.
      for (unsigned k = 0; k < p.subproblems.size(); ++k) row.terms.push_back({Term::Subproblem, k, 1.0});
      if (vars > 0 && uni(0, 1)) row.terms.push_back({Term::Variable, 0, 1.0});
      row.sense = Sense::GreaterEqual;
      row.rhs = uni(1, 3);
    } else if (kind == 1) {
      // A vertex visited at most once, or twice by half of the paths.
      row.terms.push_back({Term::Vertex, static_cast<unsigned>(uni(1, int(p.n) - 2)), double(uni(1, 2))});
      row.sense = Sense::LessEqual;
      row.rhs = uni(1, 2);
    } else if (kind == 2) {
      row.terms.push_back({Term::Edge, static_cast<unsigned>(uni(0, int(p.arcs.size()) - 1)), 1.0});
      if (uni(0, 1))
        row.terms.push_back({Term::Edge, static_cast<unsigned>(uni(0, int(p.arcs.size()) - 1)), 1.0});
      row.sense = uni(0, 1) ? Sense::Equal : Sense::LessEqual;
      row.rhs = uni(0, 1);
    } else {
      // Fewer paths than the subproblems allow together.
      for (unsigned k = 0; k < p.subproblems.size(); ++k) row.terms.push_back({Term::Subproblem, k, 1.0});
      row.sense = Sense::LessEqual;
      row.rhs = uni(1, 3);
    }
    p.rows.push_back(std::move(row));
  }
  return p;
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
    const PlainModel p = randomCyclicModel(seed);
    const double want = bruteForce(p);
    IModel m;
    buildModel(p, m);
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
    PlainModel walks = p;
    walks.sense = IGraph::PathSense::NoneType;
    IModel w;
    buildModel(walks, w);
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
