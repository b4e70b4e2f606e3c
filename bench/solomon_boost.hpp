#pragma once

// The reference side of the Solomon pricing benchmark: Boost.Graph's
// r_c_shortest_paths on the pricing problem with cycles allowed, time
// windows and capacity, with the same integer reduced costs as the
// engines. Only the benchmark uses Boost.

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/r_c_shortest_paths.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "model/solomon_data.hpp"

namespace solomon {

struct BoostVertex {
  int lb = 0;
  int ub = 0;
  int demand = 0;
};
struct BoostArc {
  std::size_t id = 0;
  int64_t reducedCost = 0;
  int time = 0;
};
using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, BoostVertex, BoostArc>;

// Cost first in the order of treatment would make the search wander along
// cheap cycles; time first treats labels roughly by their arrival time.
struct BoostResources {
  int64_t cost = 0;
  int time = 0;
  int load = 0;
};
inline bool operator==(const BoostResources& a, const BoostResources& b) {
  return a.cost == b.cost && a.time == b.time && a.load == b.load;
}
inline bool operator<(const BoostResources& a, const BoostResources& b) {
  if (a.time != b.time) return a.time < b.time;
  if (a.cost != b.cost) return a.cost < b.cost;
  return a.load < b.load;
}

struct BoostExtension {
  int capacity = 0;
  bool operator()(const BoostGraph& g, BoostResources& next, const BoostResources& old,
                  boost::graph_traits<BoostGraph>::edge_descriptor e) const {
    const BoostArc& a = g[e];
    const BoostVertex& w = g[boost::target(e, g)];
    next.cost = old.cost + a.reducedCost;
    next.time = std::max(old.time + a.time, w.lb);
    next.load = old.load + w.demand;
    return next.time <= w.ub && next.load <= capacity;
  }
};

struct BoostDominance {
  bool operator()(const BoostResources& a, const BoostResources& b) const {
    return a.cost <= b.cost && a.time <= b.time && a.load <= b.load;
  }
};

// Stops the search once the deadline has passed. Boost copies the visitor,
// so the verdict lives outside it.
struct BoostDeadline {
  std::chrono::steady_clock::time_point deadline;
  bool* expired = nullptr;
  template <class Label, class Graph>
  void on_label_popped(const Label&, const Graph&) {}
  template <class Label, class Graph>
  void on_label_feasible(const Label&, const Graph&) {}
  template <class Label, class Graph>
  void on_label_not_feasible(const Label&, const Graph&) {}
  template <class Label, class Graph>
  void on_label_dominated(const Label&, const Graph&) {}
  template <class Label, class Graph>
  void on_label_not_dominated(const Label&, const Graph&) {}
  template <class Queue, class Graph>
  bool on_enter_loop(const Queue&, const Graph&) {
    // The clock is read every 4096 labels only.
    if ((++count & 4095u) == 0 && std::chrono::steady_clock::now() > deadline) *expired = true;
    return !*expired;
  }
  unsigned count = 0;
};

struct BoostResult {
  std::optional<int64_t> best;  // empty: no feasible path
  std::size_t bestEdges = 0;
  std::size_t paretoPaths = 0;
  double seconds = 0;
  bool timedOut = false;
};

inline BoostGraph makeBoostGraph(const PricingProblem& p) {
  BoostGraph g(p.numVertices);
  for (uint32_t v = 0; v < p.numVertices; ++v) g[v] = BoostVertex{p.lb[v], p.ub[v], p.demand[v]};
  for (std::size_t e = 0; e < p.arcs.size(); ++e) {
    const Arc& a = p.arcs[e];
    boost::add_edge(a.from, a.to, BoostArc{e, edgeReducedCost(p, a), a.time}, g);
  }
  return g;
}

// All Pareto-optimal source-target paths (cost, time, load); the best
// reduced cost is the least cost among them.
inline BoostResult solveBoost(const PricingProblem& p, double timeLimitSeconds) {
  const BoostGraph g = makeBoostGraph(p);
  std::vector<std::vector<boost::graph_traits<BoostGraph>::edge_descriptor>> paths;
  std::vector<BoostResources> resources;
  bool expired = false;
  BoostDeadline visitor;
  visitor.expired = &expired;
  const auto start = std::chrono::steady_clock::now();
  visitor.deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(timeLimitSeconds));
  boost::r_c_shortest_paths(g, boost::get(boost::vertex_index, g), boost::get(&BoostArc::id, g), p.source,
                            p.target, paths, resources, BoostResources{0, p.lb[p.source], 0},
                            BoostExtension{p.capacity}, BoostDominance{}, std::allocator<int>(), visitor);
  BoostResult r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.timedOut = expired;
  r.paretoPaths = paths.size();
  for (std::size_t k = 0; k < resources.size(); ++k) {
    if (!r.best || resources[k].cost < *r.best) {
      r.best = resources[k].cost;
      r.bestEdges = paths[k].size();
    }
  }
  return r;
}

}  // namespace solomon
