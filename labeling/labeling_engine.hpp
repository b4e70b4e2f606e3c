#pragma once

// LabelingEngine: what the exact labeling engines (the bucket solver and
// the push solver) share of RcsppInterface: the path store and filter of
// their graph support, the set-up of the ng-set and rank-1 tables, the
// replayed path costs, and the per-vertex label storages of both
// directions. Threading: as the engines; nothing here locks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graph/graph_filter.hpp"
#include "graph/graph_support.hpp"
#include "graph/rcspp_interface.hpp"
#include "labeling/rcspp_common.hpp"

namespace ravlen::labeling {

template <class G, class L, class UpdateRules, class SetupDataRules>
class LabelingEngine : public RcsppInterface {
 public:
  using VertexData = typename G::vertex_value_type;
  using EdgeData = typename G::edge_value_type;
  // The labeling engines serve the first target of their graph model.
  static constexpr std::size_t targetIdIndex_ = 0;

  void clearGraphSupport() override { graphSupport_.clear(); }
  const std::vector<FoundPath>& getPaths() const override { return graphSupport_.paths; }
  std::vector<FoundPath>& getPaths() override { return graphSupport_.paths; }

  // The ng-set positions, then the three rank-1 families; nothing in the
  // layouts without these rules.
  void setupData() override { setupAll(setupDataRules_); }

  double calculateOriginalCost(const std::vector<unsigned>& edges) const override {
    return originalPathCost(graph_, edges);
  }

  // Subtracts the target dual the support holds now, not the one of the
  // last solve, and adds the charges of its edge-use rows.
  int64_t calculateReducedCost(const std::vector<unsigned>& edges, std::size_t /*targetIndex*/) const override {
    return calculateCost(edges, [](const EdgeData& e) { return e.reducedCost; }) - currentTargetDual() +
           graphSupport_.edgeUseCharge(edges);
  }

  bool hasResources() const override { return true; }
  void clearFilter() override { filter_.reset(); }
  bool setFilter(unsigned k) override { return graphSupport_.setFilter(k, filter_); }
  void removeEdges(const std::vector<uint8_t>& mask) override { graph::removeMaskedEdges(filter_, mask); }
  bool boundPathsByEdge(int64_t, std::vector<int64_t>&) override { return false; }
  bool pricesEdgeUse() const override { return false; }

  // The path's cost replayed from the source with cost(edge value) per edge
  // plus the rank-1 cut duals of the layout's update rules.
  template <class CostFn>
  int64_t calculateCost(const std::vector<unsigned>& edges, CostFn cost) const {
    return replayPathCost<L>(graph_, model::value(source_), updateRules_, numResources_, edges, cost);
  }

  const graph::GraphFilter& filter() const noexcept { return filter_; }
  graph::GraphFilter& filter() noexcept { return filter_; }

 protected:
  LabelingEngine(GraphSupport<G>& support, const UpdateRules& updateRules, const SetupDataRules& setupDataRules,
                 std::size_t numResources)
      : graphSupport_(support),
        graph_(support.graph),
        source_(support.sourceTargets.source),
        sourceTargets_(support.sourceTargets),
        updateRules_(updateRules),
        setupDataRules_(setupDataRules),
        numResources_(numResources) {}

  model::VertexId target() const { return sourceTargets_.targets.front(); }
  PathEnds pathEnds() const {
    const bool simple = graphSupport_.pathSense == model::PathSense::Simple;
    return {model::value(source_), model::value(target()), simple};
  }
  // acceptsPath of an engine whose hard rules these are.
  template <class HardRules>
  bool acceptsWith(const std::vector<unsigned>& edges, std::size_t targetIndex,
                   const HardRules& hardRules) const {
    return targetIndex == targetIdIndex_ &&
           replayPathAccepted<L>(graph_, model::value(source_), model::value(target()), hardRules,
                                 updateRules_, numResources_, edges);
  }
  const VertexData& vertexData(uint32_t v) const { return graph_.out_graph[v].value; }
  // The dual of target 0 as the support holds it now; 0 before any duals
  // were written.
  int64_t currentTargetDual() const { return graphSupport_.getTargetDual(targetIdIndex_); }

  // One storage per vertex and direction over the vertex's window and step;
  // a vertex that exists(v) refuses gets an empty one.
  template <class Storage, class DT, class HardRules, class Exists>
  void buildStorages(std::array<std::vector<Storage>, 2>& storages, const std::array<const DT*, 2>& dominanceTypes,
                     const HardRules& hardRules, Exists&& exists) const {
    const std::size_t n = graph_.num_vertices();
    for (std::size_t d = 0; d < 2; ++d) {
      auto& row = storages[d];
      row.clear();
      row.reserve(n);
      for (std::size_t v = 0; v < n; ++v) {
        if (!exists(v)) {
          row.emplace_back();
          continue;
        }
        row.push_back(makeStorage<Storage>(d, static_cast<uint32_t>(v), *dominanceTypes[d], hardRules));
      }
    }
  }

  // The storage of direction d (0 forward) at v over the vertex's window
  // and step.
  template <class Storage, class DT, class HardRules>
  Storage makeStorage(std::size_t d, uint32_t v, const DT& dominanceTypes, const HardRules& hardRules) const {
    const VertexData& data = vertexData(v);
    return Storage(data[0], std::max(data[0], data[1]), graphSupport_.stepSizes[v],
                   d == 0 ? Direction::Forward : Direction::Backward, dominanceTypes, hardRules);
  }

  GraphSupport<G>& graphSupport_;
  const G& graph_;
  graph::GraphFilter filter_;
  const model::VertexId& source_;
  // The target is read through the record each time: its list may still
  // grow, so no reference into it is kept.
  const model::GraphSourceTargets& sourceTargets_;
  const UpdateRules& updateRules_;
  const SetupDataRules& setupDataRules_;
  std::size_t numResources_;
};

}  // namespace ravlen::labeling
