#pragma once

// Shared fixtures of the tests that build graph models the way the solver
// does: classification, graph construction and the creators, also of the
// random VRPTW models.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/exec.hpp"
#include "core/logger.hpp"
#include "core/settings.hpp"
#include "instance/graph_instance.hpp"
#include "instance/graph_model.hpp"
#include "instance/graph_model_creators.hpp"
#include "instance/instance_type.hpp"
#include "instance/test_util.hpp"
#include "instance/vrp_test_util.hpp"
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

// The VRPTW as graph 0 with one subproblem (edge ids are positions in
// v.arcs), and its graph model as the solver creates it.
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
