#pragma once

// GraphSupportNoResource<G>: the graph
// support of every graph variant without the resource parts -- setDuals
// (with the split of vertex duals) and the heuristic arc filter setFilter.
// GraphSupport derives from it.
//
// Threading: no lock. setDuals writes the edge records of the graph that
// every graph model on it shares; the pricer makes sure that writes of one
// graph never overlap each other or a search on it (GraphInterface::mutex,
// shared, costs_updated).

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "graph/graph_support_interface.hpp"
#include "graph/scaled_cost.hpp"

namespace ravlen {

template <class G>
class GraphSupportNoResource : public GraphSupportInterface {
 public:
  using Graph = G;

  struct FilterData {
    // The edges the filter for one k may remove: fixed by the first call
    // with that k, re-sorted by the current reduced costs at every call.
    std::vector<uint32_t> candidates;
  };

  GraphSupportNoResource(Logger& log, G& g, model::GraphSourceTargets& st, bool isGraphShared,
                         model::PathSense sense)
      : GraphSupportInterface(log, g, st, sense), graph(g), graphShared(isGraphShared) {}

  // Reduced cost of every edge record, both copies equal:
  //   r = (c - p - a - b) x 1000000, rounded half away from zero,
  // c the edge cost (0 with ignoreCosts), p the edge dual, a the share of
  // the tail's dual charged on its out-edges, b the share of the head's
  // dual charged on its in-edges.
  //
  // A vertex dual is charged as the master counts the vertex: by the
  // departures of a path from it. Without split (several targets, or a
  // shared graph) a = the tail's full dual and b = 0. With split (one
  // target, graph not shared) the source and the target are charged in full
  // on their out-edges and not at all on their in-edges, every other vertex
  // half on each side; a path from the source to the target then pays each
  // vertex dual once per departure, exactly as without split.
  void setDuals(const std::unordered_map<model::VertexId, double>& vertexDuals,
                const std::unordered_map<model::EdgeId, double>& edgeDuals, bool ignoreCosts) override {
    const std::size_t n = graph.num_vertices();
    const std::size_t m = graph.edge_table.size();
    const bool split = sourceTargets.targets.size() == 1 && !graphShared;
    const uint32_t source = model::value(sourceTargets.source);
    const uint32_t target = split ? model::value(sourceTargets.targets.front()) : source;

    // One pass over each map: the tail share, the head share and the edge
    // dual of every vertex and edge id.
    outShare.assign(n, 0.0);
    inShare.assign(n, 0.0);
    for (const auto& [v, d] : vertexDuals) {
      const auto u = model::value(v);
      if (u >= n) continue;  // not a vertex of this graph
      if (!split || u == source || u == target) {
        outShare[u] = d;
      } else {
        outShare[u] = d / 2;
        inShare[u] = d / 2;
      }
    }
    // Edge duals are usually few: then every edge is first written without
    // one and the edges that have one are rewritten afterwards, instead of
    // reading a dense per-id table at random positions for every record.
    const bool denseEdgeDuals = edgeDuals.size() * 8 >= m && !edgeDuals.empty();
    if (denseEdgeDuals) {
      edgeDual.assign(m, 0.0);
      for (const auto& [e, p] : edgeDuals)
        if (model::value(e) < m) edgeDual[model::value(e)] = p;
    }

    // Both copies of an edge are computed by the same formula from equal
    // inputs (the cost is copied into both), so they get equal values; the
    // in-lists are walked in place rather than through edge_table, which
    // would jump around memory once per edge.
    const double scale = static_cast<double>(graph.getScaleFactor());
    auto reducedCost = [&](uint32_t t, uint32_t h, const auto& value, double p, bool mayDefer) {
      const double c = ignoreCosts ? 0.0 : value.cost;
      const double x = c - p - outShare[t] - inShare[h];
      if (const auto r = graph::roundToInt64(x * scale)) return *r;
      // Without its dual an edge that has one may be out of range only for
      // the moment: it is rewritten below.
      if (mayDefer && edgeDuals.count(model::EdgeId{value.id})) return int64_t{0};
      return graph::scaleChecked(x, graph.getScaleFactor(),
                                 fmt::format("Reduced cost of edge {} ({} -> {}) in graph {}", value.id, t, h,
                                             model::value(graph.user_graph_id)));
    };
    for (std::size_t u = 0; u < n; ++u) {
      const auto uu = static_cast<uint32_t>(u);
      for (auto& e : graph.out_graph[u].edges)
        e.value.reducedCost = reducedCost(uu, e.target_id, e.value,
                                          denseEdgeDuals ? edgeDual[e.value.id] : 0.0, !denseEdgeDuals);
      for (auto& e : graph.in_graph[u].edges)
        e.value.reducedCost = reducedCost(e.target_id, uu, e.value,
                                          denseEdgeDuals ? edgeDual[e.value.id] : 0.0, !denseEdgeDuals);
    }
    if (denseEdgeDuals) return;
    for (const auto& [id, p] : edgeDuals) {
      if (model::value(id) >= m) continue;  // not an edge of this graph
      auto& out = *graph.edge_table[model::value(id)];
      const int64_t r = reducedCost(out.source_id, out.target_id, out.value, p, false);
      out.value.reducedCost = r;
      for (auto& in : graph.in_graph[out.target_id].edges)
        if (in.value.id == out.value.id) in.value.reducedCost = r;
    }
  }

  const G& getGraph() const override { return graph; }
  G& getGraph() override { return graph; }

  void updateWeights(const graph::GraphFilter&) override {}

  // Removes from `filter` (which must be reset and sized to the graph) the
  // costliest arcs by current reduced cost while the tail keeps more than k
  // out-arcs and the head more than k in-arcs (degrees of the whole graph);
  // arcs leaving the source and arcs entering a target are never
  // candidates. False (nothing written, nothing cached) for k = 0,
  // k = 0xFFFFFFFF, a graph without vertices or k >= the number of edges;
  // false also when k has no candidates; true otherwise.
  bool setFilter(uint32_t k, graph::GraphFilter& filter) override {
    if (k == 0 || k == 0xFFFFFFFFu) return false;
    const std::size_t n = graph.num_vertices();
    if (n == 0) return false;
    const uint64_t m = graph.num_edges();
    if (k >= m) return false;
    if (!degreesComputed) {
      degreesComputed = true;
      outDegrees.assign(n, 0);
      inDegrees.assign(n, 0);
      for (std::size_t v = 0; v < n; ++v) {
        outDegrees[v] = graph.out_graph[v].edges.size();
        inDegrees[v] = graph.in_graph[v].edges.size();
      }
    }
    auto [it, inserted] = filterCache.try_emplace(k);
    auto& candidates = it->second.candidates;
    if (inserted) {
      std::vector<bool> isTarget(n, false);
      for (const auto t : sourceTargets.targets)
        if (model::value(t) < n) isTarget[model::value(t)] = true;
      const uint32_t source = model::value(sourceTargets.source);
      for (uint64_t e = 0; e < m; ++e) {
        const auto& entry = *graph.edge_table[e];
        const uint32_t tail = entry.source_id;
        const uint32_t head = entry.target_id;
        if (tail != source && !isTarget[head] && outDegrees[tail] > k && inDegrees[head] > k)
          candidates.push_back(static_cast<uint32_t>(e));
      }
    }
    if (candidates.empty()) return false;

    std::sort(candidates.begin(), candidates.end(), [this](uint32_t a, uint32_t b) {
      return graph.edge_table[a]->value.reducedCost > graph.edge_table[b]->value.reducedCost;
    });
    std::vector<uint64_t> outLeft = outDegrees;
    std::vector<uint64_t> inLeft = inDegrees;
    auto& edges = filter.is_existing_edges();
    for (const uint32_t e : candidates) {
      const auto& entry = *graph.edge_table[e];
      const uint32_t t = entry.source_id;
      const uint32_t h = entry.target_id;
      if (outLeft[t] > k && inLeft[h] > k) {
        --outLeft[t];
        --inLeft[h];
        edges[e] = false;
      }
    }
    return true;
  }

  G& graph;
  std::vector<uint64_t> outDegrees;
  std::vector<uint64_t> inDegrees;
  std::unordered_map<uint32_t, FilterData> filterCache;
  bool degreesComputed = false;
  bool stepSizesSetUp = false;  // used by GraphSupport
  bool graphShared;

 private:
  // Working storage of setDuals, kept to avoid allocating at every call.
  std::vector<double> outShare;
  std::vector<double> inShare;
  std::vector<double> edgeDual;
};

}  // namespace ravlen
