#pragma once

// Fixtures of the search-tree tests: a network model built from an IModel,
// its initial master and a TreeManager over it, as the network solver holds
// them; and an exact oracle for tiny VRPTW models.

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "core/numeric.hpp"
#include "core/timer.hpp"
#include "instance/creators_test_util.hpp"
#include "master/master_test_util.hpp"
#include "model/solomon_data.hpp"
#include "solver/tree_manager.hpp"

namespace ravlen::testing {

struct TreeRun {
  std::unique_ptr<Network> net;
  SolutionContainer solutions;
  UpperBound upper{std::numeric_limits<double>::infinity()};
  LowerBound lower{-std::numeric_limits<double>::infinity()};
  std::unique_ptr<TreeManager> tree;

  double best() const { return upper.getValue(); }
};

// lp: the programme to use (CLP when null); separators: the rank-1 cut
// separator of the nodes' masters (none when empty).
inline std::unique_ptr<TreeRun> makeTree(const IModel& m, const Settings& s, Logger& log = quietLogger(),
                                         double granularity = 1e-6, Timer::TimePoint start = Timer::now(),
                                         std::unique_ptr<lp::LpInterface> lp = nullptr,
                                         const SeparatorFactory& separators = {}) {
  auto run = std::make_unique<TreeRun>();
  run->net = buildNetwork(m, s);
  run->net->lp = std::move(lp);
  run->net->initialize();
  Network& n = *run->net;
  n.exec->stop.setTimeLimit(start, n.settings.TimeLimit);
  run->tree = std::make_unique<TreeManager>(log, n.settings, start, *n.exec, *n.lp, run->solutions, run->upper,
                                            run->lower, n.domains, n.graphModels, n.graphData, n.mapper,
                                            granularity, separators);
  return run;
}

// Every customer of a random VRPTW left at least once.
inline void addCovering(const instance::testing::Vrp& v, IModel& m) {
  for (unsigned i = 1; i <= v.customers; ++i)
    m.addConstraint({}, {}, {{makeId<GraphId>(0), {{{1.0, IVertex{makeId<VertexId>(i), makeId<GraphId>(0)}}}, {}}}},
                    IConstraint::Sense::GreaterEqual, 1.0, false);
}

// The least cost of elementary routes that leave every customer at least
// once, at most maxRoutes of them: the cheapest route per customer set,
// then a covering recursion over customer subsets. +inf when none.
inline double vrpOptimum(const instance::testing::Vrp& v, unsigned maxRoutes) {
  std::vector<std::vector<unsigned>> out(v.n());
  for (const auto& [i, j] : v.arcs) out[i].push_back(j);
  const unsigned full = (1u << v.customers) - 1;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  std::vector<double> route(full + 1, kInf);
  struct State {
    unsigned at;
    int time, load;
    unsigned set;
    double cost;
  };
  std::vector<State> stack{{0, v.lb[0], 0, 0u, 0.0}};
  while (!stack.empty()) {
    const State s = stack.back();
    stack.pop_back();
    if (s.at == v.target()) {
      if (s.set != 0) route[s.set] = std::min(route[s.set], s.cost);
      continue;
    }
    for (unsigned w : out[s.at]) {
      if (w == 0) continue;
      const unsigned bit = w >= 1 && w <= v.customers ? 1u << (w - 1) : 0u;
      if (bit & s.set) continue;
      const int arrive = s.time + v.travel(s.at, w);
      const int load = s.load + v.demand[s.at];
      if (arrive > v.ub[w] || load > v.capacity) continue;
      stack.push_back({w, std::max(arrive, v.lb[w]), load, s.set | bit, s.cost + v.distance(s.at, w)});
    }
  }
  // best[k][S]: S covered by at most k routes.
  std::vector<double> best(full + 1, kInf);
  best[0] = 0.0;
  for (unsigned k = 0; k < maxRoutes; ++k) {
    std::vector<double> next = best;
    for (unsigned covered = 0; covered <= full; ++covered) {
      if (best[covered] == kInf) continue;
      for (unsigned r = 1; r <= full; ++r)
        if (route[r] < kInf) next[covered | r] = std::min(next[covered | r], best[covered] + route[r]);
    }
    best = std::move(next);
  }
  return best[full];
}

// The VRPTW of a Solomon instance: one routing graph (distances truncated
// to tenths, time windows, capacity), any number of vehicles, every
// customer left at least once (or exactly once, which rank-1 cuts need).
inline void addSolomonVrptw(const solomon::Instance& inst, IModel& m,
                            IConstraint::Sense sense = IConstraint::Sense::GreaterEqual) {
  const solomon::PricingProblem p = solomon::makePricingProblem(inst, 0.0, 0);
  solomon::addToModel(m, p, IGraph::PathSense::Simple);
  for (uint32_t i = 1; i + 1 < p.numVertices; ++i)
    m.addConstraint({}, {}, {{makeId<GraphId>(0), {{{1.0, IVertex{makeId<VertexId>(i), makeId<GraphId>(0)}}}, {}}}},
                    sense, 1.0, false);
}

}  // namespace ravlen::testing
