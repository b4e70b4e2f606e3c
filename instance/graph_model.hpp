#pragma once

// GraphModel: the pricing unit of the solver -- one subproblem, or after
// presolve several resource-free subproblems that share a graph and a
// source, one target each. It owns the graph support, the id mapper, the
// preprocessor, the five pricing-engine slots and the source and targets,
// and refers to the graph (owned by the network model) and to the ng-set and
// rank-1 data (owned by the subproblem's instance data).
//
// The parts keep references to one another and to the source and targets.
// Each lives in its own heap allocation, so moving a graph model (the
// network model's vector may reallocate) leaves every such reference valid;
// nothing here refers into a vector that can still grow.
//
// Threading: no locks. One graph model is driven by one task at a time;
// different graph models may be initialised or set up concurrently.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "graph/graph_interface.hpp"
#include "graph/graph_mapper_interface.hpp"
#include "graph/graph_preprocessor_interface.hpp"
#include "graph/graph_support_interface.hpp"
#include "graph/rcspp_interface.hpp"
#include "graph/types.hpp"
#include "instance/linear_model.hpp"
#include "labeling/graph_setup_data.hpp"

namespace ravlen::model {

// The pricing engines of one graph model, one slot per pricing level.
class ShortestPaths {
 public:
  // Slot indices, one per pricing level.
  enum Level : std::size_t { OnlyOnce = 0, Low = 1, Medium = 2, High = 3, Exact = 4 };
  static constexpr std::size_t kNumSlots = 5;
  // The filter value of a level that runs its engine on the whole graph.
  static constexpr uint32_t kNoFilter = 0xFFFFFFFFu;

  struct Slot {
    std::unique_ptr<RcsppInterface> engine;
    // Cheapest arcs kept per vertex side at this level; kNoFilter for no
    // filter; 0 on a slot without engine: the level is not used.
    uint32_t filter = 0;
  };

  ShortestPaths() = default;
  ShortestPaths(ShortestPaths&&) noexcept = default;
  ShortestPaths& operator=(ShortestPaths&&) noexcept = default;
  ShortestPaths(const ShortestPaths&) = delete;
  ShortestPaths& operator=(const ShortestPaths&) = delete;
  // The array destroys its slots from the last to the first: slot 4 first.
  ~ShortestPaths() = default;

  Slot& operator[](std::size_t i) { return slots[i]; }
  const Slot& operator[](std::size_t i) const { return slots[i]; }
  RcsppInterface* exact() const noexcept { return slots[Exact].engine.get(); }
  // The engine that prices exactly while edge-use rows carry duals: the
  // exact engine when it charges them, else the push solver beside it;
  // null where neither does.
  RcsppInterface* edgeUseEngine() const noexcept {
    if (RcsppInterface* e = exact(); e != nullptr && e->pricesEdgeUse()) return e;
    return edgeUse.get();
  }

  // A push solver on the exact engine's support, built where the exact
  // engine cannot charge edge-use rows; it runs only while they carry
  // duals, so its storages are made on its first search.
  std::unique_ptr<RcsppInterface> edgeUse;
  std::array<Slot, kNumSlots> slots;
};

class GraphModel {
 public:
  // Takes over the owning parts and the engines, copies the three
  // per-target vectors, then runs setupData() once (its answer ignored).
  GraphModel(GraphModelId id, GraphInterface& graph, std::unique_ptr<GraphSupportInterface>&& support,
             std::unique_ptr<GraphMapperInterface>&& mapper,
             std::unique_ptr<GraphPreprocessorInterface>&& preprocessor, ShortestPaths&& engines,
             std::unique_ptr<GraphSourceTargets>&& sourceTargets, GraphSetupData* setupData,
             Variable::Domain domain, PathSense pathSense, std::vector<double>&& objective,
             std::vector<double>&& lowerBounds, std::vector<double>&& upperBounds);

  GraphModel(GraphModel&&) noexcept = default;
  GraphModel& operator=(GraphModel&&) noexcept = default;
  GraphModel(const GraphModel&) = delete;
  GraphModel& operator=(const GraphModel&) = delete;
  // Declaration order gives the release order: per-target vectors, source
  // and targets, engines 4 to 0, preprocessor, mapper, support. Never
  // touches the graph or the setup data.
  ~GraphModel() = default;

  // The preprocessor's cost granularity; 1e-6 once disabled.
  double calcGCD() const;

  // Drops the graph reference, the mapper, the preprocessor, the engines
  // (slot 0 first; filter values stay) and the source and targets. The
  // support, the setup-data pointer, domain, path sense and per-target
  // vectors stay. A second call releases nothing more.
  void disableGraph();
  bool isDisabled() const noexcept { return mapper == nullptr; }

  // Brings the setup data to the graph's vertex count and has the exact
  // engine rebuild its ng-set and rank-1 tables. True when some vertex
  // lacks state slots for the active cuts (an overflow count exists);
  // false, doing nothing, without setup data.
  bool setupData();

  // initialize() of every engine present, slot 0 to 4.
  void initializeRcspp();

  GraphModelId id;
  GraphInterface* graph;
  std::unique_ptr<GraphSupportInterface> graphSupport;
  std::unique_ptr<GraphMapperInterface> mapper;
  std::unique_ptr<GraphPreprocessorInterface> preprocessor;
  ShortestPaths engines;
  std::unique_ptr<GraphSourceTargets> sourceTargets;
  GraphSetupData* setup;
  Variable::Domain domain;
  PathSense pathSense;
  std::vector<double> objective;
  std::vector<double> lowerBounds;
  std::vector<double> upperBounds;
};

}  // namespace ravlen::model
