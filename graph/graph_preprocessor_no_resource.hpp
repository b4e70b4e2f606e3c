#pragma once

// GraphPreprocessorNoResource<G>: cuts the graph of one graph model down to
// what can carry a path from the source to the target -- dead ends are
// switched off in the preprocessor's own filter, chains of pass-through
// vertices become bypass edges -- and has the mapper compact the graph.
// Also reports the cost granularity of the graph. For the resource
// variants it is the base of GraphPreprocessor<G>.
//
// Threading: no lock. One task preprocesses one graph model, whose graph
// no other graph model uses; nothing else reads its filter meanwhile.

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/exec.hpp"
#include "core/numeric.hpp"
#include "graph/graph_filter.hpp"
#include "graph/graph_mapper.hpp"
#include "graph/graph_preprocessor_interface.hpp"
#include "graph/graph_support_no_resource.hpp"
#include "graph/types.hpp"

namespace ravlen {

template <class G>
class GraphPreprocessorNoResource : public GraphPreprocessorInterface {
 public:
  using Chain = typename GraphMapper<G>::Chain;

  GraphPreprocessorNoResource(Exec& ex, GraphSupportNoResource<G>* sup, GraphMapper<G>* map, G& g,
                              model::GraphSourceTargets& st, int32_t negCostPropType,
                              std::vector<int32_t> rules, bool multiThread)
      : exec(ex),
        support(sup),
        mapper(map),
        graph(g),
        sourceTargets(st),
        negativeCostPropType(negCostPropType),
        ruleProps(std::move(rules)),
        multiThreading(multiThread) {
    if (st.targets.empty()) throw std::logic_error("Graph model has no target");
    filter.resize_vertices(graph.num_vertices());
    filter.resize_edges(graph.num_edges());
  }

  // Dead ends, chains, compaction. A graph model with more than one target
  // (merged resource-free graph models) is left as it is: the sweep and the
  // compaction know only one target and would lose the others.
  void preprocess() override {
    if (sourceTargets.targets.size() != 1) return;
    removeDeadends(true);
    std::vector<Chain> chains = findChains();
    removeChains(chains, [](auto&, const auto&) {});
    mapper->reduceGraph(filter, chains);
  }

  // The largest multiple of 1e-4 that divides every edge cost's magnitude
  // (values within 1e-6 steps above a grid point counting as the point).
  // 1e-6 when the graph has no edge, when the first edge visited costs 0,
  // or when a cost lies off the grid or beyond its 32-bit range.
  double calcGCD() const override {
    constexpr double fallback = 1e-6;
    std::optional<int32_t> g;
    for (const auto& v : graph.out_graph)
      for (const auto& e : v.edges) {
        const std::optional<int64_t> steps = numeric::costGridSteps(e.value.cost, 2147483647.0);
        if (!steps) return fallback;
        const auto c = static_cast<int32_t>(*steps);
        if (!g) {
          g = c;
          continue;
        }
        if (*g == 0) continue;
        const uint32_t a = static_cast<uint32_t>(*g);
        const uint32_t d = c == 0 ? a : std::gcd(a, static_cast<uint32_t>(c));
        *g = std::min<int32_t>(*g, static_cast<int32_t>(d));
      }
    if (!g || *g == 0) return fallback;
    return *g * 1e-4;
  }

  graph::GraphFilter& getGraphFilter() override { return filter; }

  // Repeated passes until nothing changes: a vertex without an active
  // in-edge or out-edge goes. Where cycles never help (simple paths, or
  // removeDetours set) edges into the source and out of the first target
  // go, and a vertex whose only way in and only way out join it to one
  // neighbour goes; simple paths lose their self-loops too. A closed tour
  // (source = first target) keeps the edges at its source and the detours
  // through it: there they are the start and the end of the tour, and a
  // self-loop at the source is a whole tour. Walks (NoneType paths without
  // removeDetours) keep them all.
  void removeDeadends(bool removeDetours) {
    const std::size_t n = graph.num_vertices();
    const uint32_t s = sourceId();
    const uint32_t t = targetId();
    const bool closed = s == t;
    auto& vertices = filter.is_existing_vertices();
    auto& edges = filter.is_existing_edges();
    const bool simple = support->pathSense == model::PathSense::Simple;
    const bool noCycles = removeDetours || simple;
    if (simple)
      for (const auto& list : graph.out_graph)
        for (const auto& e : list.edges)
          if (e.target_id == e.source_id && !(closed && e.source_id == s)) edges[e.value.id] = false;
    while (true) {
      const uint64_t vertexCount = filter.num_existing_vertices();
      const uint64_t edgeCount = filter.num_existing_edges();
      if (noCycles && !closed) {
        if (s < n)
          for (const auto& e : graph.in_graph[s].edges) edges[e.value.id] = false;
        if (t < n)
          for (const auto& e : graph.out_graph[t].edges) edges[e.value.id] = false;
      }
      for (std::size_t i = 0; i < n; ++i) {
        if (!vertices[i] || i == s || i == t) continue;
        const auto in = singleActive(graph.in_graph[i].edges);
        if (in.count >= 2) continue;
        if (in.count == 0) {
          vertices[i] = false;
          continue;
        }
        const auto out = singleActive(graph.out_graph[i].edges);
        if (out.count >= 2) continue;
        const bool detour = out.other == in.other && noCycles && !(closed && in.other == s);
        if (out.count == 0 || detour) vertices[i] = false;
      }
      if (filter.num_existing_vertices() == vertexCount && filter.num_existing_edges() == edgeCount) break;
    }
  }

  // The maximal runs of vertices with exactly one active in-edge and one
  // active out-edge, each with its edges in path order; changes nothing.
  // The source and the first target end runs: a walk may pass through them,
  // but they are never contracted away.
  std::vector<Chain> findChains() const {
    std::vector<Chain> chains;
    const std::size_t n = graph.num_vertices();
    std::vector<bool> visited(n, false);
    if (sourceId() < n) visited[sourceId()] = true;
    if (targetId() < n) visited[targetId()] = true;
    for (std::size_t i = 0; i < n; ++i) {
      if (!filter.is_existing_vertex(i) || visited[i]) continue;
      visited[i] = true;
      auto out = singleActive(graph.out_graph[i].edges);
      if (out.count != 1) continue;
      auto in = singleActive(graph.in_graph[i].edges);
      if (in.count != 1) continue;
      Chain& chain = chains.emplace_back();
      while (true) {
        chain.edges.push_back(out.edge);
        const uint32_t l = out.other;
        if (visited[l]) break;
        visited[l] = true;
        const auto next = singleActive(graph.out_graph[l].edges);
        if (next.count != 1 || singleActive(graph.in_graph[l].edges).count != 1) break;
        out = next;
      }
      while (true) {
        chain.edges.push_front(in.edge);
        const uint32_t k = in.other;
        if (visited[k]) break;
        visited[k] = true;
        const auto prev = singleActive(graph.in_graph[k].edges);
        if (prev.count != 1 || singleActive(graph.out_graph[k].edges).count != 1) break;
        in = prev;
      }
    }
    return chains;
  }

  // Replaces every chain whose first vertex has no edge to its last vertex
  // yet by a bypass edge carrying the summed cost and reduced cost (merge may
  // change the value before it is added), switches the chain's edges and
  // inner vertices off, and keeps only the chains it contracted.
  template <class Merge>
  void removeChains(std::vector<Chain>& chains, Merge&& merge) {
    if (chains.empty()) return;
    uint32_t nextId = static_cast<uint32_t>(graph.num_edges());
    for (auto& chain : chains) {
      if (chain.edges.size() < 2)
        throw std::logic_error("Chain too short. size=" + std::to_string(chain.edges.size()));
      const uint32_t first = chain.edges.front();
      const uint32_t tail = graph.edge_table[first]->source_id;
      const uint32_t head = graph.edge_table[chain.edges.back()]->target_id;
      bool linked = false;
      for (const auto& e : graph.out_graph[tail].edges) linked = linked || e.target_id == head;
      if (linked) continue;
      auto value = graph.edge_table[first]->value;
      for (const uint32_t e : chain.edges) {
        filter.is_existing_edges()[e] = false;
        if (e == first) continue;
        const auto& entry = *graph.edge_table[e];
        filter.is_existing_vertices()[entry.source_id] = false;
        value.reducedCost += entry.value.reducedCost;
        value.cost += entry.value.cost;
      }
      value.id = nextId++;
      merge(value, chain.edges);
      const auto id = value.id;
      graph.add_edge(tail, head, std::move(value));
      filter.add_edge();
      chain.newEdgeId = static_cast<int32_t>(id);
    }
    std::erase_if(chains, [](const Chain& c) { return c.newEdgeId == -1; });
  }

  Exec& exec;
  GraphSupportNoResource<G>* support;
  GraphMapper<G>* mapper;
  G& graph;
  graph::GraphFilter filter;
  // The source and first target are read through the record at each use:
  // the reduction rewrites them, and merging may grow the target list.
  model::GraphSourceTargets& sourceTargets;
  int32_t negativeCostPropType;
  std::vector<int32_t> ruleProps;
  bool multiThreading;
  bool boundsSized = false;

 protected:
  uint32_t sourceId() const { return model::value(sourceTargets.source); }
  uint32_t targetId() const { return model::value(sourceTargets.targets.front()); }

  // Active edges of one list (edge bit set, other end present), counted up
  // to two; edge and other end of the last one seen.
  struct Active {
    int count = 0;
    uint32_t edge = 0;
    uint32_t other = 0;
  };
  template <class List>
  Active singleActive(const List& list) const {
    Active a;
    for (const auto& e : list) {
      if (!filter.is_existing_edge(e.value.id) || !filter.is_existing_vertex(e.target_id)) continue;
      a.edge = e.value.id;
      a.other = e.target_id;
      if (++a.count == 2) break;
    }
    return a;
  }
};

}  // namespace ravlen
