#pragma once

// Shared fixtures of the solver tests: a user model turned into a network
// model as the top-level solver does it, with the objects that must
// outlive it.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/exec.hpp"
#include "core/settings.hpp"
#include "instance/creators_test_util.hpp"
#include "instance/network_model.hpp"
#include "instance/test_util.hpp"
#include "model/model.hpp"
#include "solver/graph_model_mapper.hpp"
#include "solver/network_model_builder.hpp"

namespace ravlen::solver_testing {

using instance::testing::edge;
using instance::testing::quietLogger;

// Destroyed mapper, network model, builder, pools, settings: the graph
// models go before the instances they point into.
struct Built {
  Settings settings;
  std::unique_ptr<Exec> exec;
  std::unique_ptr<NetworkModelBuilder> builder;
  model::NetworkModel network;
  GraphModelMapper mapper;
};

inline std::unique_ptr<Built> build(const IModel& m, uint32_t threads = 1) {
  auto b = std::make_unique<Built>();
  b->settings.NumThreads = threads;
  b->exec = std::make_unique<Exec>(quietLogger(), &b->settings);
  b->builder = std::make_unique<NetworkModelBuilder>(*b->exec);
  b->builder->initializeModel(m, b->network);
  return b;
}

// A resource-free graph from (source, target) pairs, edge k the k-th pair.
inline IGraph& addPlainGraph(IModel& m, const std::vector<std::pair<uint32_t, uint32_t>>& arcs,
                             std::vector<double> costs = {}, std::vector<double> vertexCosts = {}) {
  std::vector<IEdge> edges;
  for (uint32_t k = 0; k < arcs.size(); ++k) edges.push_back(edge(k, arcs[k].first, arcs[k].second));
  if (costs.empty()) costs.assign(arcs.size(), 1.0);
  return m.addGraph(std::move(edges), std::move(costs), std::move(vertexCosts), {},
                    IGraph::PathSense::Simple);
}

inline ISubproblem& addPlainSubproblem(IModel& m, const IGraph& g, uint32_t s, uint32_t t,
                                       double lb = 0.0,
                                       IVariable::Domain domain = IVariable::Domain::Integer,
                                       double obj = 0.0) {
  return m.addSubproblem(g, makeId<VertexId>(s), makeId<VertexId>(t), obj, lb, 10.0, domain, {}, {});
}

inline model::GraphModelId gmId(uint32_t v) { return model::GraphModelId{v}; }
inline model::VertexId vid(uint32_t v) { return model::VertexId{v}; }
inline model::EdgeId eid(uint32_t v) { return model::EdgeId{v}; }

}  // namespace ravlen::solver_testing
