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

#include "solver/tree_test_util.hpp"

namespace ravlen {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct GraphSpec {
  unsigned n = 0;
  std::vector<std::array<unsigned, 2>> edges;
  std::vector<int> cost, time, lb, ub, demand;
  int capacity = 0;
  bool resources = false;
  IGraph::PathSense sense = IGraph::PathSense::Simple;
};

struct SubproblemSpec {
  unsigned graph = 0;
  unsigned target = 0;  // the source is vertex 0
  double obj = 0.0;
  int lb = 0, ub = 1;
};

struct Term {
  enum Kind { Variable, Subproblem, Vertex, Edge } kind;
  unsigned graph = 0, item = 0;
  double coef = 1.0;
};

struct ConstraintSpec {
  std::vector<Term> terms;
  IConstraint::Sense sense = IConstraint::Sense::GreaterEqual;
  double rhs = 0.0;
  bool lazy = false;
};

struct Spec {
  std::vector<GraphSpec> graphs;
  std::vector<SubproblemSpec> subproblems;
  std::vector<double> varObj;
  std::vector<int> varUb;
  std::vector<ConstraintSpec> constraints;
};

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
      sp.ub = uni(std::max(1, sp.lb), 2);
      s.subproblems.push_back(sp);
    }
  }
  const int numVars = uni(0, 2);
  for (int j = 0; j < numVars; ++j) {
    s.varObj.push_back(uni(-3, 4));
    s.varUb.push_back(uni(1, 3));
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

void buildModel(const Spec& s, IModel& m) {
  std::vector<const IGraph*> graphs;
  for (unsigned g = 0; g < s.graphs.size(); ++g) {
    const GraphSpec& gs = s.graphs[g];
    std::vector<IEdge> edges;
    std::vector<double> costs;
    for (std::size_t e = 0; e < gs.edges.size(); ++e) {
      edges.push_back(IEdge{makeId<EdgeId>(static_cast<uint32_t>(e)), makeId<VertexId>(gs.edges[e][0]),
                            makeId<VertexId>(gs.edges[e][1]), makeId<GraphId>(g)});
      costs.push_back(gs.cost[e]);
    }
    std::vector<IResource> rs;
    if (gs.resources) {
      rs.emplace_back(IResource::ConsumptionType::Edge, gs.time, IResource::BoundsType::Vertex, gs.lb, gs.ub, "time");
      rs.emplace_back(IResource::ConsumptionType::Vertex, gs.demand, IResource::BoundsType::Global, gs.capacity,
                      "load");
    }
    graphs.push_back(&m.addGraph(edges, costs, {}, rs, gs.sense));
  }
  for (const SubproblemSpec& sp : s.subproblems) {
    const GraphSpec& gs = s.graphs[sp.graph];
    std::vector<IRule> updates;
    if (gs.resources) {
      updates.emplace_back(IRule::Type::Window, std::vector<std::string>{"time"}, "time window");
      updates.emplace_back(IRule::Type::Capacity, std::vector<std::string>{"load"}, "capacity");
    }
    m.addSubproblem(*graphs[sp.graph], makeId<VertexId>(0), makeId<VertexId>(sp.target), sp.obj, sp.lb, sp.ub,
                    IVariable::Domain::Integer, {}, std::move(updates));
  }
  for (std::size_t j = 0; j < s.varObj.size(); ++j)
    m.addVariable(s.varObj[j], 0.0, s.varUb[j], IVariable::Domain::Integer);
  for (const ConstraintSpec& cs : s.constraints) {
    std::vector<ITerm<VariableId>> master;
    std::vector<ITerm<SubproblemId>> sub;
    GraphExprs graphExprs;
    for (const Term& t : cs.terms) {
      const GraphId g = makeId<GraphId>(t.graph);
      switch (t.kind) {
        case Term::Variable: master.push_back({t.coef, makeId<VariableId>(t.item)}); break;
        case Term::Subproblem: sub.push_back({t.coef, makeId<SubproblemId>(t.item)}); break;
        case Term::Vertex: graphExprs[g].vertexTerms.push_back({t.coef, IVertex{makeId<VertexId>(t.item), g}}); break;
        case Term::Edge: {
          const auto& e = s.graphs[t.graph].edges[t.item];
          graphExprs[g].edgeTerms.push_back(
              {t.coef, IEdge{makeId<EdgeId>(t.item), makeId<VertexId>(e[0]), makeId<VertexId>(e[1]), g}});
          break;
        }
      }
    }
    m.addConstraint(std::move(master), std::move(sub), std::move(graphExprs), cs.sense, cs.rhs, cs.lazy);
  }
}

// A path's cost and its coefficient in every constraint.
struct PathValue {
  double cost = 0.0;
  std::vector<double> coefs;
};

std::vector<PathValue> enumeratePaths(const Spec& s, unsigned k) {
  const SubproblemSpec& sp = s.subproblems[k];
  const GraphSpec& gs = s.graphs[sp.graph];
  std::vector<PathValue> out;
  std::vector<unsigned> path;
  std::vector<int> visits(gs.n, 0);
  const bool simple = gs.sense == IGraph::PathSense::Simple;
  // A simple path ends at its target; a walk (its resources keep it
  // finite) may go on from there. A closed tour's target is its source.
  std::function<void(unsigned, int, int)> walk = [&](unsigned at, int time, int load) {
    if (at == sp.target && !path.empty()) {
      PathValue p;
      p.cost = sp.obj;
      for (unsigned e : path) p.cost += gs.cost[e];
      for (const ConstraintSpec& cs : s.constraints) {
        double c = 0.0;
        for (const Term& t : cs.terms) {
          if (t.kind == Term::Subproblem && t.item == k) c += t.coef;
          if (t.graph != sp.graph) continue;
          for (unsigned e : path) {
            if (t.kind == Term::Vertex && gs.edges[e][0] == t.item) c += t.coef;
            if (t.kind == Term::Edge && e == t.item) c += t.coef;
          }
        }
        p.coefs.push_back(c);
      }
      out.push_back(std::move(p));
      if (simple) return;
    }
    for (unsigned e = 0; e < gs.edges.size(); ++e) {
      if (gs.edges[e][0] != at) continue;
      const unsigned w = gs.edges[e][1];
      int t = time, l = load;
      if (gs.resources) {
        t = std::max(time + gs.time[e], gs.lb[w]);
        l = load + gs.demand[at];
        if (t > gs.ub[w] || l > gs.capacity) continue;
      }
      if (simple && visits[w] > 0 && w != sp.target) continue;
      ++visits[w];
      path.push_back(e);
      walk(w, t, l);
      path.pop_back();
      --visits[w];
    }
  };
  visits[0] = 1;
  walk(0, 0, 0);
  return out;
}

bool satisfied(const ConstraintSpec& cs, double activity) {
  switch (cs.sense) {
    case IConstraint::Sense::GreaterEqual: return activity >= cs.rhs - 1e-9;
    case IConstraint::Sense::LessEqual: return activity <= cs.rhs + 1e-9;
    case IConstraint::Sense::Equal: return std::abs(activity - cs.rhs) <= 1e-9;
  }
  return false;
}

// The exact optimum: every multiset of paths per subproblem within its
// bounds, every integer value of the master variables.
double oracle(const Spec& s) {
  const std::size_t numCons = s.constraints.size();
  struct Choice {
    double cost;
    std::vector<double> activity;
  };
  std::vector<std::vector<Choice>> choices;
  for (unsigned k = 0; k < s.subproblems.size(); ++k) {
    const std::vector<PathValue> paths = enumeratePaths(s, k);
    std::vector<Choice> list;
    const SubproblemSpec& sp = s.subproblems[k];
    std::function<void(std::size_t, int, Choice)> pick = [&](std::size_t from, int count, Choice c) {
      if (count >= sp.lb) list.push_back(c);
      if (count == sp.ub) return;
      for (std::size_t p = from; p < paths.size(); ++p) {
        Choice next = c;
        next.cost += paths[p].cost;
        for (std::size_t r = 0; r < numCons; ++r) next.activity[r] += paths[p].coefs[r];
        pick(p, count + 1, next);
      }
    };
    pick(0, 0, Choice{0.0, std::vector<double>(numCons, 0.0)});
    choices.push_back(std::move(list));
  }
  for (std::size_t j = 0; j < s.varObj.size(); ++j) {
    std::vector<Choice> list;
    for (int x = 0; x <= s.varUb[j]; ++x) {
      Choice c{s.varObj[j] * x, std::vector<double>(numCons, 0.0)};
      for (std::size_t r = 0; r < numCons; ++r)
        for (const Term& t : s.constraints[r].terms)
          if (t.kind == Term::Variable && t.item == j) c.activity[r] += t.coef * x;
      list.push_back(std::move(c));
    }
    choices.push_back(std::move(list));
  }
  double best = kInf;
  std::function<void(std::size_t, double, std::vector<double>&)> combine = [&](std::size_t i, double cost,
                                                                               std::vector<double>& activity) {
    if (i == choices.size()) {
      for (std::size_t r = 0; r < numCons; ++r)
        if (!satisfied(s.constraints[r], activity[r])) return;
      best = std::min(best, cost);
      return;
    }
    for (const Choice& c : choices[i]) {
      for (std::size_t r = 0; r < numCons; ++r) activity[r] += c.activity[r];
      combine(i + 1, cost + c.cost, activity);
      for (std::size_t r = 0; r < numCons; ++r) activity[r] -= c.activity[r];
    }
  };
  std::vector<double> activity(numCons, 0.0);
  combine(0, 0.0, activity);
  return best;
}

TEST(TreeOracle, RandomTinyModelsReachTheExactOptimum) {
  int feasible = 0, branched = 0;
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    const Spec spec = randomSpec(seed);
    const double want = oracle(spec);
    IModel m;
    buildModel(spec, m);
    Settings s;
    s.NumThreads = seed % 2 == 0 ? 1 : 3;
    s.MIPGap = 0.0;
    s.Branch_NumStrongBranchCandidates = seed % 3 == 0 ? 0 : 16;
    s.PrimalHeu_DiveFrequency = seed % 4 == 0 ? 0 : 2;
    auto run = testing::makeTree(m, s);
    run->tree->solve();
    EXPECT_TRUE(run->tree->getOpenNodes().empty());
    if (std::isinf(want)) {
      EXPECT_TRUE(std::isinf(run->best())) << run->best();
      continue;
    }
    ++feasible;
    if (run->tree->getNumNodes() > 1) ++branched;
    EXPECT_NEAR(run->best(), want, 1e-6);
    EXPECT_GE(run->lower.getValue(), want - 1e-6);
  }
  EXPECT_GT(feasible, 40);
  EXPECT_GT(branched, 5);
}

TEST(TreeOracle, ClosedToursAndWalksThroughTheEndsReachTheExactOptimum) {
  int feasible = 0, branched = 0;
  for (uint32_t seed = 1; seed <= 80; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    const Spec spec = randomEndsSpec(seed);
    const double want = oracle(spec);
    IModel m;
    buildModel(spec, m);
    Settings s;
    s.NumThreads = seed % 2 == 0 ? 1 : 3;
    s.MIPGap = 0.0;
    s.Pricer_Algorithm = seed % 3 == 0 ? 2 : 0;
    auto run = testing::makeTree(m, s);
    run->tree->solve();
    EXPECT_TRUE(run->tree->getOpenNodes().empty());
    if (std::isinf(want)) {
      EXPECT_TRUE(std::isinf(run->best())) << run->best();
      continue;
    }
    ++feasible;
    if (run->tree->getNumNodes() > 1) ++branched;
    EXPECT_NEAR(run->best(), want, 1e-6);
    EXPECT_GE(run->lower.getValue(), want - 1e-6);
  }
  EXPECT_GT(feasible, 30);
  EXPECT_GT(branched, 3);
}

}  // namespace
}  // namespace ravlen
