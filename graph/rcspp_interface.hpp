#pragma once

// The interface of every pricing engine and the
// record of one found path. Defined here, in the lowest folder that
// implements it (the resource-free engines of graph/), so that labeling/
// and instance/ include it from below.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ravlen {

// One path that a pricing engine found, fields in this order. Engines
// append these to the graph support's path store; the pricer reads and
// empties it.
struct FoundPath {
  // The sum of the reduced costs of the path's edges (plus any rank-1 cut
  // terms of the engine) minus the scaled dual of its target; 1e-6 units.
  int64_t reducedCost = 0;
  // Index of the path's target among the graph model's targets (and into
  // the support's target duals). The labeling engines always store 0.
  std::size_t targetIndex = 0;
  // Edge ids from the source to the target, in path order.
  std::vector<unsigned> edges;
};

// Abstract pricing engine: no base class, no data, every operation pure.
// One engine is driven by one thread at a time; the interface takes no lock.
// The order of the virtual operations is fixed (vtable slot order).
class RcsppInterface {
 public:
  // Owners (model::ShortestPaths) delete engines through the interface.
  virtual ~RcsppInterface() = default;

  // One pricing with the duals the graph support holds now: appends every
  // path that passes the keep rule (reduced cost minus target dual below
  // minus the number of edges) to the support's path store. Never empties
  // the store, never resets the cost bound.
  virtual void solve() = 0;

  // The support's clear: cost bound back to the max cost, store emptied.
  virtual void clearGraphSupport() = 0;

  // The support's path store, not a copy.
  virtual const std::vector<FoundPath>& getPaths() const = 0;
  virtual std::vector<FoundPath>& getPaths() = 0;

  // Brings the engine's ng-set and rank-1 rule data up to date; engines
  // without such rules do nothing.
  virtual void setupData() = 0;

  // Cost of the path with these edge ids before any dual, in model units.
  virtual double calculateOriginalCost(const std::vector<unsigned>& edges) const = 0;

  // Reduced cost of the path (1e-6 units) minus the scaled dual of the
  // target with that index.
  virtual int64_t calculateReducedCost(const std::vector<unsigned>& edges, std::size_t targetIndex) const = 0;

  // One-time set-up after preprocessing; a second call does nothing.
  virtual void initialize() = 0;

  // True for the labeling engines, false for the resource-free ones.
  virtual bool hasResources() const = 0;

  // Switches soft dominance on for good (nothing in engines without label
  // storage).
  virtual void enableSoftDominance() = 0;

  // Resets the engine's own graph filter: every vertex and edge exists.
  virtual void clearFilter() = 0;

  // The support's arc filter with parameter k applied to the engine's own
  // filter; true when it was applied, false (filter unchanged) when k is 0,
  // 0xFFFFFFFF or not below the number of edges.
  virtual bool setFilter(unsigned k) = 0;

  // Whether the edges lead from the source to the target with that index
  // along the graph and the engine's rules accept the path: one it may
  // price. Elementarity is not tested.
  virtual bool acceptsPath(const std::vector<unsigned>& edges, std::size_t targetIndex) const = 0;

  // From the next solve on, at most this many of the cheapest undominated
  // labels that one bucket takes in per solve are kept; 0 (the default)
  // keeps all, the exact search. A limit may miss paths, so only heuristic
  // pricing sets one. Only the bucket solver has buckets; the other
  // engines ignore it.
  virtual void setLabelLimit(uint32_t labelsPerBucket) = 0;

  // Switches off in the engine's own filter every edge whose byte in the
  // mask (by edge id) is set, until the next clearFilter.
  virtual void removeEdges(const std::vector<uint8_t>& mask) = 0;

  // Per edge id, a lower bound on the cost (1e-6 units, before the target
  // dual, as the cost bound) of every path through the edge that costs
  // less than `limit`, and `limit` where no path may; with the duals the
  // support holds now, over the edges the filter keeps. False, bounds
  // untouched, where the engine gives no such bounds.
  virtual bool boundPathsByEdge(int64_t limit, std::vector<int64_t>& bounds) = 0;

  // Whether solve() charges the support's edge-use rows exactly
  // (GraphSupportInterface::edgeUse); an engine that does not may miss
  // paths while such rows carry duals.
  virtual bool pricesEdgeUse() const = 0;
};

}  // namespace ravlen
