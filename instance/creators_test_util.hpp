#pragma once

// Shared fixtures of the tests that build graph models the way the solver
// does: classification, graph construction and the creators, plus small
// random VRPTW models with a brute-force pricing oracle.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "core/exec.hpp"
#include "core/logger.hpp"
#include "core/settings.hpp"
#include "instance/graph_instance.hpp"
#include "instance/graph_model.hpp"
#include "instance/graph_model_creators.hpp"
#include "instance/instance_type.hpp"
#include "instance/test_util.hpp"
#include "model/model.hpp"

namespace ravlen::instance::testing {

inline Logger& quietLogger() {
  static Logger log(Logger::Level::Off, Logger::Level::Off, "");
  return log;
}

// Everything one created graph model refers to, destroyed graph model first.
struct Built {
  Settings settings;
  std::unique_ptr<Exec> exec;
  std::unique_ptr<GraphInstance> graphInstance;
  std::unique_ptr<GraphInterface> graph;
  std::unique_ptr<SubproblemInstance> instance;
  std::optional<model::GraphModel> graphModel;

  model::GraphModel& gm() { return *graphModel; }
  RcsppInterface* slot(std::size_t i) { return gm().engines[i].engine.get(); }
};

// Classifies and builds the graph of subproblem `index` as the solver does,
// then creates its graph model.
inline std::unique_ptr<Built> create(const IModel& m, std::size_t index, const Settings& s = Settings{}) {
  auto b = std::make_unique<Built>();
  b->settings = s;
  b->exec = std::make_unique<Exec>(quietLogger(), &b->settings);
  const ISubproblem& sp = m.subproblems()[index];
  const IGraph& ig = *sp.graph;
  const InstanceType type = Factory::getInstanceType(ig, m.subproblems(), m.constraints());
  b->graphInstance = std::make_unique<GraphInstance>(&quietLogger(), &b->settings, type);
  b->graph = b->graphInstance->createGraph(ig, m.subproblems());
  const auto users = std::count_if(m.subproblems().begin(), m.subproblems().end(),
                                   [&](const ISubproblem& x) { return x.graph == &ig; });
  b->instance = std::make_unique<SubproblemInstance>(quietLogger(), &b->settings, b->exec.get(),
                                                     *b->graphInstance, users > 1);
  b->graphModel.emplace(b->instance->createGraphModel(sp, *b->graph));
  return b;
}


struct Vrp {
  unsigned customers = 0;
  std::vector<int> x, y, demand, service, lb, ub;
  int capacity = 0;
  std::vector<double> duals;  // per vertex; depots 0
  std::vector<std::vector<unsigned>> ngSets;
  std::vector<std::array<unsigned, 2>> arcs;

  unsigned target() const { return customers + 1; }
  unsigned n() const { return customers + 2; }
  int distance(unsigned i, unsigned j) const { return std::abs(x[i] - x[j]) + std::abs(y[i] - y[j]); }
  int travel(unsigned i, unsigned j) const { return distance(i, j) + service[i]; }
};

// Beyond the routing shape: edges from customers back into the depot and
// out of its copy; customers 1 and 2 at one place, 1 served in no time (a
// zero-time edge 1 -> 2 on cycles of positive total), or both (a cycle of
// zero time).
struct VrpShape {
  bool walks = false;
  bool zeroTimeEdge = false;
  bool zeroTimeCycle = false;
};

inline Vrp randomVrp(uint32_t seed, VrpShape shape = {}) {
  std::mt19937 rng(seed);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Vrp v;
  v.customers = static_cast<unsigned>(uni(5, 7));
  const unsigned n = v.n();
  v.capacity = uni(6, 10);
  for (unsigned i = 0; i < n; ++i) {
    const bool depot = i == 0 || i == v.target();
    v.x.push_back(depot ? 5 : uni(0, 10));
    v.y.push_back(depot ? 5 : uni(0, 10));
    v.demand.push_back(depot ? 0 : uni(1, 4));
    v.service.push_back(depot ? 0 : 1);
    const int start = uni(0, 20);
    v.lb.push_back(depot ? 0 : start);
    v.ub.push_back(depot ? 60 : start + uni(4, 15));
    v.duals.push_back(depot ? 0.0 : 2.0 * uni(2, 9));
  }
  if (shape.zeroTimeEdge || shape.zeroTimeCycle) {
    v.x[2] = v.x[1];
    v.y[2] = v.y[1];
    v.service[1] = 0;
    if (shape.zeroTimeCycle) v.service[2] = 0;
  }
  for (unsigned i = 0; i < n; ++i)
    for (unsigned j = 0; j < n; ++j) {
      if (i == j || (i == 0 && j == v.target()) || (i == v.target() && j == 0)) continue;
      const bool depotEdge = i == v.target() || j == 0;
      if (depotEdge && (!shape.walks || uni(0, 1) == 0)) continue;
      v.arcs.push_back({i, j});
    }
  v.ngSets.resize(n);
  for (unsigned i = 1; i <= v.customers; ++i)
    for (unsigned j = 1; j <= v.customers; ++j)
      if (j != i && uni(0, 2) != 0) v.ngSets[i].push_back(j);
  return v;
}

// The least reduced cost (1e-6 units) over every walk from the depot to its
// copy under the windows, the capacity and the ng memory (empty ng-sets
// allow every cycle the windows allow). Without ng memory (NoneType) walks
// may pass through both depots; with it (Simple) a path meets the depots
// only at its ends. Every customer has a demand, so the capacity ends
// every walk.
inline int64_t bruteForce(const Vrp& v, bool ng) {
  std::vector<std::vector<std::pair<unsigned, double>>> out(v.n());
  for (const auto& [i, j] : v.arcs) out[i].push_back({j, double(v.distance(i, j))});
  int64_t best = INT64_MAX;
  struct State {
    unsigned at;
    int time, load;
    std::set<unsigned> memory;
    double cost;
  };
  std::vector<State> stack{{0, v.lb[0], 0, {}, 0.0}};
  while (!stack.empty()) {
    State s = std::move(stack.back());
    stack.pop_back();
    if (s.at == v.target()) {
      best = std::min<int64_t>(best, std::llround(s.cost * 1e6));
      if (ng) continue;
    }
    for (const auto& [w, c] : out[s.at]) {
      if (s.memory.count(w) || (ng && w == 0)) continue;
      const int arrive = s.time + v.travel(s.at, w);
      const int load = s.load + v.demand[s.at];
      if (arrive > v.ub[w] || load > v.capacity) continue;
      State t{w, std::max(arrive, v.lb[w]), load, {}, s.cost + c - v.duals[s.at]};
      if (ng) {
        const auto& list = v.ngSets[w];
        for (unsigned m : list)
          if (m == s.at || s.memory.count(m)) t.memory.insert(m);
      }
      stack.push_back(std::move(t));
    }
  }
  return best;
}

inline std::unique_ptr<Built> vrpModel(const Vrp& v, IGraph::PathSense sense, uint32_t algorithm, uint32_t threads, IModel& m) {
  std::vector<IEdge> edges;
  std::vector<double> costs;
  std::vector<int> time;
  for (unsigned k = 0; k < v.arcs.size(); ++k) {
    const auto [i, j] = v.arcs[k];
    edges.push_back(edge(k, i, j));
    costs.push_back(v.distance(i, j));
    time.push_back(v.travel(i, j));
  }
  std::vector<IResource> rs{IResource(CT::Edge, time, BT::Vertex, v.lb, v.ub, "time"),
                            IResource(CT::Vertex, v.demand, BT::Global, v.capacity, "load")};
  IGraph& g = m.addGraph(edges, costs, {}, rs, sense);
  m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(v.target()), 0.0, 0.0, 10.0,
                  IVariable::Domain::Integer, {}, {});
  Settings s;
  s.NumThreads = threads;
  s.Pricer_Algorithm = algorithm;
  return create(m, 0, s);
}

}  // namespace ravlen::instance::testing
