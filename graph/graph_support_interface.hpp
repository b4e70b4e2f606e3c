#pragma once

// GraphSupportInterface: per graph model, the duals
// turned into integer reduced costs on the graph's edges, the target duals,
// the engines' cost bound and the store of found paths.
//
// Threading: the support takes no lock; one graph model is priced by one
// task at a time. The labeling engines lower costBound and append to paths
// under their own locks.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/logger.hpp"
#include "graph/graph_filter.hpp"
#include "graph/graph_interface.hpp"
#include "graph/rcspp_interface.hpp"
#include "graph/types.hpp"

namespace ravlen {

// Whether the path (edge ids) uses each listed edge at least as often as
// listed.
bool usesEdgesAtLeast(const std::vector<unsigned>& edges, const std::vector<std::pair<unsigned, uint32_t>>& atLeast);

class GraphSupportInterface {
 public:
  // A branching row over the paths that use each listed edge at least as
  // often as listed: such a path is charged `charge` (1e-6 units, minus
  // the row's dual) once.
  struct EdgeUseRow {
    std::vector<std::pair<unsigned, uint32_t>> atLeast;
    int64_t charge = 0;
  };

  // 2^62 - 1: the initial cost bound and max path cost (not the largest
  // 64-bit value, so that sums of two bounds stay in range).
  static constexpr int64_t maxCost = 4611686018427387903;
  static constexpr int64_t minCost = -4611686018427387904;

  GraphSupportInterface(Logger& log, GraphInterface& graphIf, model::GraphSourceTargets& st,
                        model::PathSense sense)
      : logger(log), graphInterface(graphIf), sourceTargets(st), pathSense(sense) {}
  GraphSupportInterface(const GraphSupportInterface&) = delete;
  GraphSupportInterface& operator=(const GraphSupportInterface&) = delete;

  virtual ~GraphSupportInterface() = default;
  // Writes the reduced cost of every edge record of the graph from the
  // duals (missing entries count as 0); with ignoreCosts the edge costs
  // count as 0. Throws std::domain_error for a reduced cost whose scaled
  // value does not fit in 64 bits (the edges written before keep their new
  // values).
  virtual void setDuals(const std::unordered_map<model::VertexId, double>& vertexDuals,
                        const std::unordered_map<model::EdgeId, double>& edgeDuals, bool ignoreCosts) = 0;
  virtual const GraphInterface& getGraph() const = 0;
  virtual GraphInterface& getGraph() = 0;
  virtual void updateWeights(const graph::GraphFilter& filter) = 0;
  // The heuristic arc filter.
  virtual bool setFilter(uint32_t k, graph::GraphFilter& filter) = 0;

  // The dual of target i times 1000000, rounded half away from zero; 0 for a
  // target without a dual. std::domain_error when it does not fit in 64 bits.
  int64_t getTargetDual(std::size_t i) const;

  // costBound = maxPathCost; paths and quotaCosts emptied (the paths' edge
  // vectors released).
  void clear();

  // maxPathCost = the scaled value; costBound unchanged.
  void setMaxCost(double maxCostValue);

  // Takes the duals over (pass with std::move). When not empty, first
  // checks that every scaled dual fits (std::domain_error naming the target,
  // nothing changed) and sets the max cost to the largest; then replaces
  // targetDuals. An empty vector keeps maxPathCost and empties targetDuals.
  void setTargetDuals(std::vector<double> duals);

  // The charges of the edge-use rows the path belongs to.
  int64_t edgeUseCharge(const std::vector<unsigned>& edges) const;

  Logger& logger;
  GraphInterface& graphInterface;
  model::GraphSourceTargets& sourceTargets;
  int64_t costBound = maxCost;
  int64_t maxPathCost = maxCost;
  // The labeling engines lower costBound to the pathQuota-th least cost
  // of the paths kept in a search (labeling::keepPath); quotaCosts holds
  // those costs as a max-heap, under the engine's path mutex. Set by the
  // pricer; 1 lowers the bound to every kept path's cost.
  std::size_t pathQuota = 1;
  std::vector<int64_t> quotaCosts;
  std::vector<FoundPath> paths;
  std::vector<double> targetDuals;
  // Written by the pricer with the duals; empty outside edge-use branches.
  std::vector<EdgeUseRow> edgeUse;
  model::PathSense pathSense;
};

}  // namespace ravlen
