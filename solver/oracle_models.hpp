/*
 * Draws a small model from a seed, works out its optimum independently and compares that with what
 * the solver reports. One Spec feeds both sides: optimum reads it directly, while buildModel turns
 * it into an IModel for the solver, so the two describe the same problem. Items are known by their
 * position in the Spec's lists, and buildModel adds them in that order so that positions and ids
 * agree. runSeed drives the whole sequence, and checkSolution tests the reported solutions against
 * the Spec before the costs are compared.
 */
#pragma once

// Random tiny models of every class the modelling API accepts (closed tours,
// walks through the source or target, resource-free cyclic graphs, several
// graphs, mixed domains, covering rows, fractional bounds) with an exact
// oracle that enumerates every path and solves the rest by dynamic
// programming over constraint activities, plus an LP for the continuous part.
// Shared by the oracle test and the oracle benchmark.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/exec.hpp"
#include "core/logger.hpp"
#include "core/settings.hpp"
#include "master/lp_highs.hpp"
#include "core/timer.hpp"
#include "model/model.hpp"
#include "solver/ravlen_solver.hpp"

namespace ravlen::oracle {

// Marks an infeasible result in the oracle and an absent bound in its LP.
constexpr double kInf = std::numeric_limits<double>::infinity();
using Domain = IVariable::Domain;

// cost and time run parallel to edges; lb, ub and demand have one entry per vertex. An empty
// vertexCost means that vertices cost nothing. Windows, demands and capacity are filled in even
// when resources is false and are then ignored.
struct GraphSpec {
  unsigned n = 0;
  std::vector<std::array<unsigned, 2>> edges;
  std::vector<int> cost, vertexCost, time, lb, ub, demand;
  int capacity = 0;
  bool resources = false;
  IGraph::PathSense sense = IGraph::PathSense::Simple;
};

// graph is a position in Spec::graphs. lb and ub limit the total number of paths taken, which may
// be fractional for a Continuous subproblem.
struct SubproblemSpec {
  unsigned graph = 0, source = 0, target = 0;
  double obj = 0.0, lb = 0.0, ub = 1.0;
  Domain domain = Domain::Integer;
};

struct VariableSpec {
  double obj = 0.0, lb = 0.0, ub = 1.0;
  Domain domain = Domain::Integer;
};

// item is a position in the list its kind refers to, and graph matters for Vertex and Edge terms
// alone. describe relies on the order of the kinds: it indexes a table with them and treats those
// from 2 on as belonging to a graph.
struct Term {
  enum Kind { Variable, Subproblem, Vertex, Edge } kind;
  unsigned graph = 0, item = 0;
  double coef = 1.0;
};

struct ConstraintSpec {
  std::vector<Term> terms;
  IConstraint::Sense sense = IConstraint::Sense::GreaterEqual;
  double rhs = 0.0;
  // Passed on to the model, while the oracle enforces a lazy row like the others: laziness must
  // not change the optimum.
  bool lazy = false;
};

struct Spec {
  std::vector<GraphSpec> graphs;
  std::vector<SubproblemSpec> subproblems;
  std::vector<VariableSpec> variables;
  std::vector<ConstraintSpec> constraints;
  bool cuts = false;  // the model is meant to be solved with rank-1 cuts
  std::string classes;  // the model classes drawn, for messages
};

// Seeds pick the model classes; each class shows up in a fair share of them.
inline Spec randomSpec(uint32_t seed) {
  // The model depends on the exact sequence of draws, so adding, dropping or moving one changes
  // what a seed stands for. Draws behind || or && are skipped when the left side decides. The
  // standard leaves the algorithm of uniform_int_distribution open, so another standard library
  // may give other models for the same seed.
  std::mt19937 rng(seed);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto chance = [&](int percent) { return uni(0, 99) < percent; };
  Spec s;
  // Two graphs come up in two thirds of the seeds: 1/3 from the first draw, plus half of the
  // remaining 2/3.
  const unsigned numGraphs = static_cast<unsigned>(uni(1, 3) == 3 ? 2 : uni(1, 2));
  // A graph ahead of the others whose paths all break their windows.
  const bool released = numGraphs == 2 && chance(20);
  for (unsigned g = 0; g < numGraphs; ++g) {
    GraphSpec gs;
    gs.n = static_cast<unsigned>(uni(4, 6));
    const bool closed = chance(20);           // tours from vertex 0 back to it
    const bool cyclic = closed || chance(50);  // arcs back between customers
    const bool walksAtEnds = !closed && chance(30);  // arcs into the source, out of the target
    // Arcs through the ends force resources, and so does being the released graph, whose windows
    // must take effect. Other cyclic graphs can stay without resources, which later forces them to
    // be Simple.
    gs.resources = (cyclic && !chance(35)) || walksAtEnds || chance(50) || (released && g == 0);
    if (closed) gs.resources = gs.resources || chance(50);
    // Resource-free walks on cyclic graphs are unbounded.
    const bool walk = gs.resources && chance(50);
    gs.sense = walk ? IGraph::PathSense::NoneType : IGraph::PathSense::Simple;
    const unsigned last = gs.n - 1;
    if (closed) {
      // Vertex 0 is source and target; customers 1..n-1.
      for (unsigned i = 1; i < gs.n; ++i) {
        // Vertex 1 can be reached from 0 and the last customer can return to it, but nothing ties
        // those two together. A closed graph may therefore have no tour at all, and infeasible
        // models are part of the test.
        if (i == 1 || chance(70)) gs.edges.push_back({0, i});
        if (i == last || chance(70)) gs.edges.push_back({i, 0});
      }
      for (unsigned i = 1; i < gs.n; ++i)
        for (unsigned j = 1; j < gs.n; ++j)
          if (i != j && chance(35)) gs.edges.push_back({i, j});
    } else {
      // The edges i to i + 1 are put in without a draw, so the chain 0, 1, ..., last joins source
      // to target in a graph that is not closed. Its windows or capacity can still rule that chain
      // out.
      for (unsigned i = 0; i + 1 < gs.n; ++i)
        for (unsigned j = i + 1; j < gs.n; ++j)
          if (j == i + 1 || chance(50)) gs.edges.push_back({i, j});
      if (cyclic)
        for (unsigned i = 1; i + 1 < gs.n; ++i)
          for (unsigned j = i + 1; j + 1 < gs.n; ++j)
            if (chance(50)) gs.edges.push_back({j, i});
      if (walksAtEnds) {
        // Loops at the ends, an arc back into the source and an arc out of the target. Walks can
        // use them. In a Simple graph they lie on no legal path, so there they check that the
        // solver leaves them alone.
        if (chance(50)) gs.edges.push_back({0, 0});
        if (chance(50)) gs.edges.push_back({last, last});
        if (chance(50)) gs.edges.push_back({static_cast<unsigned>(uni(1, int(last) - 1)), 0});
        if (chance(50)) gs.edges.push_back({last, static_cast<unsigned>(uni(1, int(last) - 1))});
      }
    }
    if (gs.resources && chance(20)) {
      const unsigned v = static_cast<unsigned>(uni(1, int(last) - 1));
      gs.edges.push_back({v, v});
    }
    const bool walkGraph = gs.sense == IGraph::PathSense::NoneType;
    for (std::size_t e = 0; e < gs.edges.size(); ++e) {
      // Negative edge costs are drawn for walks, whose length the resources limit, and for closed
      // tours, which may not repeat a customer. Other graphs get costs from 1 to 9.
      gs.cost.push_back(uni(walkGraph || closed ? -4 : 1, 9));
      gs.time.push_back(uni(2, 4));
    }
    if (chance(30))
      for (unsigned v = 0; v < gs.n; ++v) gs.vertexCost.push_back(uni(-1, 3));
    // Keeps the enumeration of walks finite and small. An edge takes at least 2 and no window
    // closes after 12, so a walk starting at time 0 has at most 6 edges, loops included.
    const int horizon = walkGraph ? 12 : 30;
    for (unsigned v = 0; v < gs.n; ++v) {
      const bool end = v == 0 || v == last;
      gs.lb.push_back(end ? 0 : uni(0, 3));
      gs.ub.push_back(end ? horizon : uni(5, 10));
      gs.demand.push_back(end ? 0 : uni(1, 3));
    }
    // In a closed graph the last vertex is a customer, not an end, so the values the loop gave it
    // are replaced by customer values.
    if (closed) gs.demand[last] = uni(1, 3), gs.ub[last] = uni(5, 10), gs.lb[last] = uni(0, 3);
    if (released && g == 0)
      for (unsigned v = 1; v < gs.n; ++v) gs.ub[v] = 1;  // every edge takes at least 2
    gs.capacity = uni(3, 7);
    s.graphs.push_back(std::move(gs));
    s.classes += closed ? "closed " : "";
    s.classes += walkGraph ? "walk " : "";
    s.classes += walksAtEnds ? "ends " : "";
    // gs has been moved into the list by now, so its resources flag is read from there.
    s.classes += cyclic && !s.graphs.back().resources ? "free-cyclic " : "";
    // With two users the graph is shared between subproblems that may differ in cost, bounds and
    // domain.
    const int users = uni(1, 2);
    for (int k = 0; k < users; ++k) {
      SubproblemSpec sp;
      sp.graph = g;
      sp.source = 0;
      sp.target = closed ? 0 : last;
      sp.obj = uni(0, 4);
      const int domain = uni(0, 9);
      sp.domain = domain < 6 ? Domain::Integer : domain < 8 ? Domain::Binary : Domain::Continuous;
      // The released graph has no feasible path, so a lower bound of 1 would make the whole model
      // infeasible. With 0 the rest of the model still matters.
      sp.lb = released && g == 0 ? 0 : uni(0, 1);
      sp.ub = uni(std::max(1, int(sp.lb)), 2);
      if (sp.domain == Domain::Binary) sp.ub = 1;
      // For integral domains the allowed counts stay the same: bounds 1 and 2 become 0.5 and 2.5,
      // which round inwards to 1 and 2 again. For continuous ones the range really widens.
      if (chance(10)) sp.lb = sp.lb > 0 ? 0.5 : 0.0, sp.ub += 0.5;  // fractional bounds
      s.subproblems.push_back(sp);
    }
  }
  if (released) s.classes += "released ";
  const int numVars = uni(0, 2);
  for (int j = 0; j < numVars; ++j) {
    VariableSpec v;
    v.obj = uni(-3, 4);
    const int domain = uni(0, 9);
    v.domain = domain < 6 ? Domain::Integer : domain < 8 ? Domain::Binary : Domain::Continuous;
    v.ub = v.domain == Domain::Binary ? 1 : uni(1, 3);
    if (v.domain != Domain::Continuous && chance(15)) {
      // The range may hold no integer at all, for example 0.2 to 0.8, which makes the model
      // infeasible.
      v.lb = 0.2 * uni(0, 4);
      v.ub = v.lb + 0.2 * uni(0, 7);
      s.classes += "fractional-var ";
    }
    s.variables.push_back(v);
  }
  // Covering rows on every customer of graph 0, some served twice.
  const GraphSpec& g0 = s.graphs[0];
  if (!released && chance(25)) {
    s.cuts = true;
    s.classes += "covering ";
    // Subproblem 0 stands on graph 0, so its target tells whether that graph is closed. With n =
    // 5, tours have customers 1 to 4 and open paths 1 to 3, because vertex 4 is then the target.
    const unsigned firstCustomer = 1, lastCustomer = g0.n - (s.subproblems[0].target == 0 ? 1 : 2);
    for (unsigned v = firstCustomer; v <= lastCustomer; ++v) {
      ConstraintSpec cs;
      cs.terms.push_back({Term::Vertex, 0, v, 1.0});
      cs.sense = chance(50) ? IConstraint::Sense::GreaterEqual : IConstraint::Sense::Equal;
      cs.rhs = chance(20) ? 2 : 1;
      s.constraints.push_back(std::move(cs));
    }
  }
  // A model without covering rows gets at least one row here.
  const int numCons = uni(s.cuts ? 0 : 1, 3);
  for (int c = 0; c < numCons; ++c) {
    ConstraintSpec cs;
    for (int j = 0; j < numVars; ++j)
      if (uni(0, 1)) cs.terms.push_back({Term::Variable, 0, static_cast<unsigned>(j), double(uni(1, 2))});
    if (uni(0, 2) == 0)
      cs.terms.push_back({Term::Subproblem, 0, static_cast<unsigned>(uni(0, int(s.subproblems.size()) - 1)),
                          double(uni(1, 2))});
    const unsigned g = static_cast<unsigned>(uni(0, int(numGraphs) - 1));
    const GraphSpec& gs = s.graphs[g];
    if (uni(0, 1))
      cs.terms.push_back({Term::Vertex, g, static_cast<unsigned>(uni(0, int(gs.n) - 1)), double(uni(1, 2))});
    if (uni(0, 1))
      cs.terms.push_back({Term::Edge, g, static_cast<unsigned>(uni(0, int(gs.edges.size()) - 1)), 1.0});
    // Avoids a row without terms. Vertex 1 is a customer in open and closed graphs alike.
    if (cs.terms.empty()) cs.terms.push_back({Term::Vertex, g, 1, 1.0});
    // Relies on the senses having the values 0 to 2, as the table in describe does.
    cs.sense = static_cast<IConstraint::Sense>(uni(0, 2));
    cs.rhs = uni(0, 2);
    cs.lazy = uni(0, 3) == 0;
    s.constraints.push_back(std::move(cs));
  }
  return s;
}

inline void buildModel(const Spec& s, IModel& m) {
  // These pointers are used after further graphs have been added, so addGraph must leave earlier
  // graphs where they are.
  std::vector<const IGraph*> graphs;
  for (unsigned g = 0; g < s.graphs.size(); ++g) {
    const GraphSpec& gs = s.graphs[g];
    std::vector<IEdge> edges;
    std::vector<double> costs, vertexCosts(gs.vertexCost.begin(), gs.vertexCost.end());
    for (std::size_t e = 0; e < gs.edges.size(); ++e) {
      edges.push_back(IEdge{makeId<EdgeId>(static_cast<uint32_t>(e)), makeId<VertexId>(gs.edges[e][0]),
                            makeId<VertexId>(gs.edges[e][1]), makeId<GraphId>(g)});
      costs.push_back(gs.cost[e]);
    }
    std::vector<IResource> rs;
    // Edge times against windows per vertex, and vertex demands against one capacity for the path.
    // The names must match those in the rules given to the subproblems below.
    if (gs.resources) {
      rs.emplace_back(IResource::ConsumptionType::Edge, gs.time, IResource::BoundsType::Vertex, gs.lb, gs.ub, "time");
      rs.emplace_back(IResource::ConsumptionType::Vertex, gs.demand, IResource::BoundsType::Global, gs.capacity,
                      "load");
    }
    graphs.push_back(&m.addGraph(edges, costs, vertexCosts, rs, gs.sense));
  }
  for (const SubproblemSpec& sp : s.subproblems) {
    const GraphSpec& gs = s.graphs[sp.graph];
    std::vector<IRule> updates;
    if (gs.resources) {
      updates.emplace_back(IRule::Type::Window, std::vector<std::string>{"time"}, "time window");
      updates.emplace_back(IRule::Type::Capacity, std::vector<std::string>{"load"}, "capacity");
    }
    m.addSubproblem(*graphs[sp.graph], makeId<VertexId>(sp.source), makeId<VertexId>(sp.target), sp.obj, sp.lb,
                    sp.ub, sp.domain, {}, std::move(updates));
  }
  for (const VariableSpec& v : s.variables) m.addVariable(v.obj, v.lb, v.ub, v.domain);
  for (const ConstraintSpec& cs : s.constraints) {
    std::vector<ITerm<VariableId>> master;
    std::vector<ITerm<SubproblemId>> sub;
    GraphExprs graphExprs;
    for (const Term& t : cs.terms) {
      const GraphId g = makeId<GraphId>(t.graph);
      switch (t.kind) {
        case Term::Variable: master.push_back({t.coef, makeId<VariableId>(t.item)}); break;
        case Term::Subproblem: sub.push_back({t.coef, makeId<SubproblemId>(t.item)}); break;
        // operator[] creates the expression of a graph at its first term, so graphs without terms
        // in this row get no entry.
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

// A path's cost (with its subproblem's objective) and its coefficient in
// every constraint: vertex terms count departures, edge terms uses.
struct PathValue {
  double cost = 0.0;
  // One entry per constraint, in the order of Spec::constraints. The vector also serves as a map
  // key when paths are compared.
  std::vector<double> coefs;
};

inline PathValue evaluatePath(const Spec& s, unsigned k, const std::vector<unsigned>& path) {
  const SubproblemSpec& sp = s.subproblems[k];
  const GraphSpec& gs = s.graphs[sp.graph];
  PathValue p;
  p.cost = sp.obj;
  auto vertexCost = [&](unsigned v) { return gs.vertexCost.empty() ? 0.0 : double(gs.vertexCost[v]); };
  // An edge pays for itself and for the vertex it leaves, so the final vertex has to be added
  // afterwards. Edges of cost 3 and 4 with vertex costs of 1 and an objective of 2 give 2 + 4 + 5
  // + 1 = 12. A closed tour thus pays for vertex 0 at its start and again at its end.
  for (unsigned e : path) p.cost += gs.cost[e] + vertexCost(gs.edges[e][0]);
  p.cost += vertexCost(sp.target);
  for (const ConstraintSpec& cs : s.constraints) {
    double c = 0.0;
    for (const Term& t : cs.terms) {
      // Counts once per path however long it is, since a subproblem term measures the number of
      // paths taken.
      if (t.kind == Term::Subproblem && t.item == k) c += t.coef;
      if ((t.kind != Term::Vertex && t.kind != Term::Edge) || t.graph != sp.graph) continue;
      for (unsigned e : path) {
        // The vertex a path ends at is not departed from, so a term on the target stays 0 for a
        // Simple open path, and a closed tour counts vertex 0 once.
        if (t.kind == Term::Vertex && gs.edges[e][0] == t.item) c += t.coef;
        if (t.kind == Term::Edge && e == t.item) c += t.coef;
      }
    }
    p.coefs.push_back(c);
  }
  return p;
}

// Replays the resources along a path: "" when feasible, else the reason.
inline std::string checkResources(const GraphSpec& gs, unsigned source, const std::vector<unsigned>& path) {
  if (!gs.resources) return "";
  int time = gs.lb[source], load = 0;
  for (unsigned e : path) {
    const unsigned from = gs.edges[e][0], to = gs.edges[e][1];
    // Arriving early means waiting: leaving at 0 over an edge of time 2 into a window that opens
    // at 3 gives 3. enumeratePaths applies the same step, and the two must stay alike, or
    // solutions would be judged by other rules than the optimum.
    time = std::max(time + gs.time[e], gs.lb[to]);
    // Load is taken when a vertex is left, so the demand of the vertex where the path ends is not
    // charged.
    load += gs.demand[from];
    if (time > gs.ub[to]) return "window of vertex " + std::to_string(to);
    if (load > gs.capacity) return "capacity";
  }
  return "";
}

// Every legal path of subproblem k: from its source to its target; Simple
// paths visit no vertex twice (a closed tour's return ends it); walks may
// pass through both ends. Among paths with equal coefficients only the
// cheapest is kept: the rest can never be better.
inline std::vector<PathValue> enumeratePaths(const Spec& s, unsigned k) {
  const SubproblemSpec& sp = s.subproblems[k];
  const GraphSpec& gs = s.graphs[sp.graph];
  const bool simple = gs.sense == IGraph::PathSense::Simple;
  // Comparing doubles exactly is fine here, because the generated coefficients are sums of small
  // whole numbers.
  std::map<std::vector<double>, double> best;
  std::vector<unsigned> path;
  std::vector<int> visits(gs.n, 0);
  std::function<void(unsigned, int, int)> walk = [&](unsigned at, int time, int load) {
    // A closed tour starts on its target, and without the test for an empty path the tour that
    // goes nowhere would be recorded.
    if (at == sp.target && !path.empty()) {
      const PathValue p = evaluatePath(s, k, path);
      auto [it, fresh] = best.emplace(p.coefs, p.cost);
      if (!fresh) it->second = std::min(it->second, p.cost);
      // A Simple path is finished at its target. A walk goes on from there and may be recorded
      // again on a later visit.
      if (simple) return;
    }
    if (!gs.resources && path.size() > 2 * gs.edges.size() + 2) return;  // acyclic or elementary anyway
    for (unsigned e = 0; e < gs.edges.size(); ++e) {
      if (gs.edges[e][0] != at) continue;
      const unsigned w = gs.edges[e][1];
      int t = time, l = load;
      if (gs.resources) {
        t = std::max(time + gs.time[e], gs.lb[w]);
        l = load + gs.demand[at];
        if (t > gs.ub[w] || l > gs.capacity) continue;
      }
      // A visited vertex may be entered again in a single case: the return to the common source
      // and target of a closed tour.
      if (simple && visits[w] > 0 && !(w == sp.target && w == sp.source)) continue;
      ++visits[w];
      path.push_back(e);
      walk(w, t, l);
      // Undoes the step so that the next edge starts from the same path and visit counts. Time and
      // load need no undoing, as they are passed by value.
      path.pop_back();
      --visits[w];
    }
  };
  // The source counts as visited from the start, which keeps Simple open paths from coming back to
  // it.
  visits[sp.source] = 1;
  walk(sp.source, gs.resources ? gs.lb[sp.source] : 0, 0);
  std::vector<PathValue> out;
  for (const auto& [coefs, cost] : best) out.push_back({cost, coefs});
  return out;
}

// Binary counts as integral, and its range is taken from the bounds like that of Integer.
inline bool integral(Domain d) { return d != Domain::Continuous; }

// The small default tolerance suits the oracle's own sums. checkSolution passes a wider one for
// values that come from the solver.
inline bool satisfied(const ConstraintSpec& cs, double activity, double tol = 1e-9) {
  switch (cs.sense) {
    case IConstraint::Sense::GreaterEqual: return activity >= cs.rhs - tol;
    case IConstraint::Sense::LessEqual: return activity <= cs.rhs + tol;
    case IConstraint::Sense::Equal: return std::abs(activity - cs.rhs) <= tol;
  }
  return false;
}

// The optimum over the continuous subproblems and variables once the
// integral part contributes `activity` to the rows: an LP over the kept
// paths. +inf when infeasible.
class ContinuousPart {
 public:
  // Keeps a reference to the Spec, which must outlive this object, and copies the paths of the
  // continuous subproblems. subs_[i] and paths_[i] belong together. The thread count is set before
  // Exec is created from the settings.
  ContinuousPart(const Spec& s, const std::vector<std::vector<PathValue>>& paths)
      : spec_(s), log_(Logger::Level::Off, Logger::Level::Off, "") {
    settings_.NumThreads = 1;
    exec_ = std::make_unique<Exec>(log_, &settings_);
    for (unsigned k = 0; k < s.subproblems.size(); ++k)
      if (!integral(s.subproblems[k].domain)) subs_.push_back(k), paths_.push_back(paths[k]);
    for (unsigned j = 0; j < s.variables.size(); ++j)
      if (!integral(s.variables[j].domain)) vars_.push_back(j);
  }

  // When true, the rows can be tested directly on the integral activity and no LP is needed.
  bool empty() const { return subs_.empty() && vars_.empty(); }

  // Builds a new LP per call, since the right-hand sides shift with the activity. Rows 0 to
  // numCons - 1 are the model's constraints, followed by one row per continuous subproblem that
  // bounds its total path weight.
  double solve(const std::vector<double>& activity) {
    const std::size_t numCons = spec_.constraints.size();
    lp::LpHighs lp(log_, settings_, *exec_);
    std::vector<double> cost, lower, upper;
    // Columns: the paths of each continuous subproblem, then the variables.
    std::vector<std::vector<int>> rowCols(numCons + subs_.size());
    std::vector<std::vector<double>> rowVals(numCons + subs_.size());
    int col = 0;
    for (std::size_t i = 0; i < subs_.size(); ++i)
      for (const PathValue& p : paths_[i]) {
        cost.push_back(p.cost);
        lower.push_back(0.0);
        upper.push_back(kInf);
        for (std::size_t r = 0; r < numCons; ++r)
          if (p.coefs[r] != 0.0) rowCols[r].push_back(col), rowVals[r].push_back(p.coefs[r]);
        // A column weighs 1 in the row of its own subproblem, so that row sums the path weights
        // and is held between the subproblem's bounds.
        rowCols[numCons + i].push_back(col);
        rowVals[numCons + i].push_back(1.0);
        ++col;
      }
    for (unsigned j : vars_) {
      const VariableSpec& v = spec_.variables[j];
      cost.push_back(v.obj);
      lower.push_back(v.lb);
      upper.push_back(v.ub);
      // The generator gives a variable at most one term per row, so the same column is not entered
      // twice in a row.
      for (std::size_t r = 0; r < numCons; ++r)
        for (const Term& t : spec_.constraints[r].terms)
          if (t.kind == Term::Variable && t.item == j) rowCols[r].push_back(col), rowVals[r].push_back(t.coef);
      ++col;
    }
    // The columns go in without coefficients, and the rows bring them afterwards.
    if (col > 0) lp.addCols(col, cost.data(), lower.data(), upper.data(), 0, nullptr, nullptr, nullptr);
    for (std::size_t r = 0; r < numCons + subs_.size(); ++r) {
      double lo = -kInf, up = kInf;
      if (r < numCons) {
        const ConstraintSpec& cs = spec_.constraints[r];
        // What the integral part leaves to be covered: with a right-hand side of 2 and an activity
        // of 1, the continuous part has to supply 1 more.
        const double rhs = cs.rhs - activity[r];
        if (cs.sense != IConstraint::Sense::LessEqual) lo = rhs;
        if (cs.sense != IConstraint::Sense::GreaterEqual) up = rhs;
        // With no columns the row's value is 0, so it holds exactly when 0 lies between lo and up.
        // If 1 is still required the activity is infeasible; otherwise the row can be left out.
        if (rowCols[r].empty()) {
          if (lo > 1e-9 || up < -1e-9) return kInf;
          continue;
        }
      } else {
        lo = spec_.subproblems[subs_[r - numCons]].lb;
        up = spec_.subproblems[subs_[r - numCons]].ub;
        // A subproblem without a feasible path can supply nothing, which is acceptable unless its
        // lower bound is positive.
        if (rowCols[r].empty()) {
          if (lo > 1e-9) return kInf;
          continue;
        }
      }
      lp.addRow(lo, up, static_cast<int>(rowCols[r].size()), rowCols[r].data(), rowVals[r].data());
    }
    // Reached when the rows were all left out, for instance with a variable that no constraint
    // mentions. The columns are then independent: cost -2 with bounds 0 and 3 contributes -6.
    if (lp.getNumRows() == 0) {
      double sum = 0.0;  // no rows: every column at its cheapest bound
      for (int c = 0; c < col; ++c) {
        if (cost[c] < 0 && std::isinf(upper[c])) return -kInf;
        sum += cost[c] * (cost[c] < 0 ? upper[c] : lower[c]);
      }
      return sum;
    }
    // Any other outcome than an optimal or unbounded LP is treated as infeasible.
    if (lp.solve() != lp::LpInterface::LpStatus::Optimal) return lp.isUnbounded() ? -kInf : kInf;
    return lp.getObjectiveValue();
  }

 private:
  const Spec& spec_;
  Logger log_;
  Settings settings_;
  // Declared after the logger and settings it was given, so it is destroyed before them.
  std::unique_ptr<Exec> exec_;
  std::vector<unsigned> subs_, vars_;
  std::vector<std::vector<PathValue>> paths_;
};

// The exact optimum (+inf when infeasible). The integral part is a dynamic
// programme over the rows' activities, keeping the least cost of each
// activity vector; the continuous part is an LP for each of them.
inline double optimum(const Spec& s) {
  const std::size_t numCons = s.constraints.size();
  using States = std::map<std::vector<double>, double>;
  std::vector<std::vector<PathValue>> paths;
  for (unsigned k = 0; k < s.subproblems.size(); ++k) paths.push_back(enumeratePaths(s, k));
  // Starts from nothing chosen: zero activity in each row at cost 0.
  States states{{std::vector<double>(numCons, 0.0), 0.0}};
  auto add = [](States& to, const std::vector<double>& a, double c) {
    // emplace leaves an existing entry alone, so the cheaper of the two costs has to be written
    // back by hand.
    auto [it, fresh] = to.emplace(a, c);
    if (!fresh) it->second = std::min(it->second, c);
  };
  for (unsigned k = 0; k < s.subproblems.size(); ++k) {
    const SubproblemSpec& sp = s.subproblems[k];
    if (!integral(sp.domain)) continue;
    // Rounds the bounds inwards to whole path counts, so 0.5 to 2.5 becomes 1 to 2. The 1e-9 keeps
    // a bound that is a hair off a whole number from losing it.
    const int lo = static_cast<int>(std::ceil(sp.lb - 1e-9)), hi = static_cast<int>(std::floor(sp.ub + 1e-9));
    // count paths taken so far -> states; one more path at a time.
    States layer = states, next;
    States done;
    if (lo <= 0) done = states;
    // layer holds the states after exactly count paths of this subproblem, and a path may be taken
    // more than once. With a single path of cost 3 and coefficient 1, bounds 0 to 2 give
    // activities 0, 1 and 2 at costs 0, 3 and 6.
    for (int count = 1; count <= hi; ++count) {
      next.clear();
      for (const auto& [a, c] : layer)
        for (const PathValue& p : paths[k]) {
          std::vector<double> b = a;
          for (std::size_t r = 0; r < numCons; ++r) b[r] += p.coefs[r];
          add(next, b, c + p.cost);
        }
      layer.swap(next);
      // Smaller counts are needed to build up the later ones but are not allowed results
      // themselves.
      if (count >= lo)
        for (const auto& [a, c] : layer) add(done, a, c);
    }
    // If the lower bound asks for paths and none exist, done is empty. No state survives from here
    // on, and the result stays +inf.
    states.swap(done);
  }
  for (unsigned j = 0; j < s.variables.size(); ++j) {
    const VariableSpec& v = s.variables[j];
    if (!integral(v.domain)) continue;
    States next;
    // A range without a whole number, such as 0.2 to 0.8, runs from 1 to 0: the loop adds nothing
    // and the model becomes infeasible in the same way.
    for (int x = static_cast<int>(std::ceil(v.lb - 1e-9)); x <= static_cast<int>(std::floor(v.ub + 1e-9)); ++x)
      for (const auto& [a, c] : states) {
        std::vector<double> b = a;
        for (std::size_t r = 0; r < numCons; ++r)
          for (const Term& t : s.constraints[r].terms)
            if (t.kind == Term::Variable && t.item == j) b[r] += t.coef * x;
        add(next, b, c + v.obj * x);
      }
    states.swap(next);
  }
  ContinuousPart continuous(s, paths);
  double best = kInf;
  for (const auto& [a, c] : states) {
    if (continuous.empty()) {
      bool ok = true;
      for (std::size_t r = 0; r < numCons && ok; ++r) ok = satisfied(s.constraints[r], a[r]);
      if (ok) best = std::min(best, c);
    } else {
      // An activity the continuous part cannot complete adds +inf and so cannot become the best.
      best = std::min(best, c + continuous.solve(a));
    }
  }
  return best;
}

// Checks a reported solution against the model: each path a legal path of
// its subproblem on the user's edges, the values within their domains and
// bounds, every row satisfied and the cost the sum of the user's costs.
// Returns "" when sound, else what is wrong.
inline std::string checkSolution(const Spec& s, const IModel& m, const ISolution& sol, double tol = 1e-6) {
  std::ostringstream err;
  const std::size_t numCons = s.constraints.size();
  // count sums the path values per subproblem, to be held against its bounds once the paths have
  // been read.
  std::vector<double> activity(numCons, 0.0), count(s.subproblems.size(), 0.0);
  double cost = 0.0;
  for (const IPath& p : sol.paths) {
    const unsigned k = idValue(p.subproblem->id);
    // The range is tested before k is used as an index. Comparing addresses then requires the
    // solution to refer to the caller's own subproblem and not to a copy or a merged one.
    if (k >= s.subproblems.size() || p.subproblem != &m.subproblems()[k]) return "path of an unknown subproblem";
    const SubproblemSpec& sp = s.subproblems[k];
    const GraphSpec& gs = s.graphs[sp.graph];
    std::vector<unsigned> path;
    unsigned at = sp.source;
    std::vector<int> visits(gs.n, 0);
    visits[at] = 1;
    for (std::size_t i = 0; i < p.edges.size(); ++i) {
      const IEdge* e = p.edges[i];
      if (idValue(e->graphId) != sp.graph) return "subproblem " + std::to_string(k) + " path uses another graph's edge";
      const unsigned id = idValue(e->id);
      if (id >= gs.edges.size() || gs.edges[id][0] != idValue(e->source) || gs.edges[id][1] != idValue(e->target))
        return "path edge is not the user's edge";
      if (gs.edges[id][0] != at) return "subproblem " + std::to_string(k) + " path is not connected";
      at = gs.edges[id][1];
      // The increment is part of the condition and takes place for Simple graphs alone. A repeated
      // vertex is accepted just when it is the common source and target, reached by the last edge.
      if (gs.sense == IGraph::PathSense::Simple && visits[at]++ > 0 &&
          !(at == sp.source && at == sp.target && i + 1 == p.edges.size()))
        return "subproblem " + std::to_string(k) + " path of a Simple graph is not elementary";
      path.push_back(id);
    }
    if (path.empty() || at != sp.target) return "subproblem " + std::to_string(k) + " path does not end at its target";
    const std::string res = checkResources(gs, sp.source, path);
    if (!res.empty()) return "subproblem " + std::to_string(k) + " path breaks " + res;
    // Compared without a tolerance: a value of 0.9999999 is rejected, so integral values must be
    // reported as exact whole numbers.
    if (integral(sp.domain) && p.x != std::round(p.x)) {
      err << "subproblem " << k << " path value " << p.x << " is not integral";
      return err.str();
    }
    if (p.x < -tol) return "negative path value";
    const PathValue v = evaluatePath(s, k, path);
    cost += p.x * v.cost;
    count[k] += p.x;
    for (std::size_t r = 0; r < numCons; ++r) activity[r] += p.x * v.coefs[r];
  }
  for (unsigned k = 0; k < s.subproblems.size(); ++k)
    if (count[k] < s.subproblems[k].lb - tol || count[k] > s.subproblems[k].ub + tol) {
      err << "subproblem " << k << " has " << count[k] << " paths, bounds [" << s.subproblems[k].lb << ", "
          << s.subproblems[k].ub << "]";
      return err.str();
    }
  // Variables that the solution does not list count as 0, which fails below if 0 is outside their
  // bounds.
  std::vector<double> x(s.variables.size(), 0.0);
  for (const IVariableX& vx : sol.variables) {
    const unsigned j = idValue(vx.variable->id);
    if (j >= s.variables.size()) return "value of an unknown variable";
    x[j] += vx.x;
  }
  for (unsigned j = 0; j < s.variables.size(); ++j) {
    const VariableSpec& v = s.variables[j];
    if (x[j] < v.lb - tol || x[j] > v.ub + tol || (integral(v.domain) && x[j] != std::round(x[j]))) {
      err << "variable " << j << " value " << x[j] << " outside its domain or bounds";
      return err.str();
    }
    cost += v.obj * x[j];
    for (std::size_t r = 0; r < numCons; ++r)
      for (const Term& t : s.constraints[r].terms)
        if (t.kind == Term::Variable && t.item == j) activity[r] += t.coef * x[j];
  }
  for (std::size_t r = 0; r < numCons; ++r)
    if (!satisfied(s.constraints[r], activity[r], tol)) {
      err << "row " << r << " activity " << activity[r] << " breaks its right-hand side " << s.constraints[r].rhs;
      return err.str();
    }
  // The tolerance grows with the cost: 1e-6 up to a magnitude of 1, and 5e-5 at a cost of 50.
  if (std::abs(cost - sol.cost) > tol * std::max(1.0, std::abs(cost))) {
    err << "reported cost " << sol.cost << " but the paths and values cost " << cost;
    return err.str();
  }
  return "";
}

// The model in words, for reports of a mismatch.
inline std::string describe(const Spec& s) {
  std::ostringstream o;
  // Indexed with the enum values, so the letters and signs must keep the order of the enums.
  const char* domains[] = {"B", "I", "C"};
  const char* senses[] = {">=", "<=", "=="};
  for (unsigned g = 0; g < s.graphs.size(); ++g) {
    const GraphSpec& gs = s.graphs[g];
    o << "graph " << g << (gs.sense == IGraph::PathSense::Simple ? " S" : " N") << " n=" << gs.n
      << (gs.resources ? " cap=" + std::to_string(gs.capacity) : std::string(" no resources")) << "\n  edges:";
    for (std::size_t e = 0; e < gs.edges.size(); ++e) {
      // Edge 3 from vertex 1 to vertex 2 with cost 5 and time 2 reads "3:1-2 c5 t2". Windows below
      // follow the pattern vertex, [lb,ub], d and the demand.
      o << " " << e << ":" << gs.edges[e][0] << "-" << gs.edges[e][1] << " c" << gs.cost[e];
      if (gs.resources) o << " t" << gs.time[e];
    }
    if (!gs.vertexCost.empty()) {
      o << "\n  vertex costs:";
      for (int c : gs.vertexCost) o << " " << c;
    }
    if (gs.resources) {
      o << "\n  windows/demand:";
      for (unsigned v = 0; v < gs.n; ++v) o << " " << v << "[" << gs.lb[v] << "," << gs.ub[v] << "]d" << gs.demand[v];
    }
    o << "\n";
  }
  for (unsigned k = 0; k < s.subproblems.size(); ++k) {
    const SubproblemSpec& sp = s.subproblems[k];
    o << "subproblem " << k << ": graph " << sp.graph << " " << sp.source << "->" << sp.target << " obj " << sp.obj
      << " [" << sp.lb << "," << sp.ub << "] " << domains[int(sp.domain)] << "\n";
  }
  for (unsigned j = 0; j < s.variables.size(); ++j)
    o << "variable " << j << ": obj " << s.variables[j].obj << " [" << s.variables[j].lb << "," << s.variables[j].ub
      << "] " << domains[int(s.variables[j].domain)] << "\n";
  const char* kinds[] = {"x", "s", "v", "e"};
  for (const ConstraintSpec& cs : s.constraints) {
    o << (cs.lazy ? "lazy row:" : "row:");
    // The graph is appended for vertex and edge terms, whose item number means nothing without it.
    for (const Term& t : cs.terms) o << " " << t.coef << "*" << kinds[t.kind] << t.item << (t.kind >= 2 ? "@g" + std::to_string(t.graph) : "");
    o << " " << senses[int(cs.sense)] << " " << cs.rhs << "\n";
  }
  return o.str();
}

// Solver settings drawn from the seed: threads, strong branching, diving,
// pricing engine, cuts and ng-set caps.
inline void randomSettings(uint32_t seed, const Spec& spec, IModel& m) {
  // Seeds a separate generator, so changing a draw here leaves the models as they are. The
  // unsigned product may wrap, which is well defined.
  std::mt19937 rng(seed * 7919u + 13u);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  m.setParam("NumThreads", static_cast<uint32_t>(uni(0, 1) ? 1 : 3));
  // The result is compared with the exact optimum, so the search may not stop at a solution that
  // is merely close.
  m.setParam("MIPGap", 0.0);
  m.setParam("Branch_NumStrongBranchCandidates", static_cast<uint32_t>(uni(0, 2) == 0 ? 0 : 16));
  m.setParam("PrimalHeu_DiveFrequency", static_cast<uint32_t>(uni(0, 3) == 0 ? 0 : 2));
  m.setParam("Pricer_Algorithm", static_cast<uint32_t>(uni(0, 2) == 0 ? 2 : 0));
  // Covering models are solved with these cuts without a draw, other models in one case out of
  // four.
  m.setParam("Master_Cut_UseSubsetRow", spec.cuts || uni(0, 3) == 0);
  if (uni(0, 4) == 0) m.setParam("Master_NgSet_MaxNeighbours", 0u);
  if (uni(0, 4) == 0) m.setParam("Pricer_MaxNumVars", static_cast<uint32_t>(uni(1, 2)));
}

// Solves the model of one seed through the top-level solver and compares it
// with the oracle: "" when it agrees, else the mismatch. A solve that takes
// the whole time limit counts as a hang.
struct SeedResult {
  std::string mismatch;
  double want = kInf;
  bool branched = false;
};

// The oracle runs before the solver and outside the try block, so an exception from it reaches the
// caller instead of being reported as a solver error.
inline SeedResult runSeed(uint32_t seed, double timeLimit = 30.0, Logger::Level console = Logger::Level::Off) {
  SeedResult r;
  const Spec spec = randomSpec(seed);
  r.want = optimum(spec);
  IModel m;
  buildModel(spec, m);
  randomSettings(seed, spec, m);
  m.setParam("TimeLimit", static_cast<uint32_t>(timeLimit));
  Logger log(console, Logger::Level::Off, "");
  std::ostringstream out;
  out << "seed " << seed << " [" << spec.classes << "]: ";
  try {
    RavlenSolver solver(m, log);
    const Timer::TimePoint start = Timer::now();
    const bool solved = solver.solve(start);
    const double seconds = std::chrono::duration<double>(Timer::now() - start).count();
    const std::vector<ISolution> sols = solver.getISolutions();
    // Tested first, so a correct answer that arrives this late still counts as a hang. With the
    // default limit of 30 the mark is 29.5 seconds.
    if (seconds >= timeLimit - 0.5) {
      out << "hit the time limit of " << timeLimit << " s";
    } else if (std::isinf(r.want) && r.want > 0) {
      // For an infeasible model, finding nothing is agreement, and r goes back with an empty
      // mismatch.
      if (solved) out << "infeasible model solved at " << (sols.empty() ? kInf : sols.front().cost);
      else return r;
    } else if (!solved || sols.empty()) {
      out << "no solution, optimum " << r.want;
    } else {
      // The whole list is checked for legality, while the optimum is compared with the first
      // entry, which therefore has to be the best one.
      for (std::size_t i = 0; i < sols.size(); ++i) {
        const std::string bad = checkSolution(spec, m, sols[i]);
        if (!bad.empty()) {
          out << "solution " << i << ": " << bad;
          r.mismatch = out.str();
          return r;
        }
      }
      // Relative to the optimum but no tighter than 1e-6: an optimum of 20 allows a difference of
      // 2e-5.
      if (std::abs(sols.front().cost - r.want) <= 1e-6 * std::max(1.0, std::abs(r.want))) return r;
      out << "best cost " << sols.front().cost << ", optimum " << r.want;
    }
  } catch (const std::exception& e) {
    out << "error: " << e.what() << " (optimum " << r.want << ")";
  }
  // Agreement has returned earlier, so reaching this point means that out holds a description of
  // what went wrong.
  r.mismatch = out.str();
  return r;
}

}  // namespace ravlen::oracle
