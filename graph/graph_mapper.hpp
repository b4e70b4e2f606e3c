#pragma once

// GraphMapper<G>: the id translation of one graph model and the reduction
// that compacts its graph in place after preprocessing. Until a reduction
// removes something every query answers with the identity.
//
// Threading: reduceGraph runs once, on the task that preprocesses the
// graph model, before any query; afterwards the mapper is only read.

#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "graph/graph_filter.hpp"
#include "graph/graph_mapper_interface.hpp"
#include "graph/graph_support_interface.hpp"
#include "graph/types.hpp"

namespace ravlen {

template <class G>
class GraphMapper final : public GraphMapperInterface {
 public:
  // A run of pass-through vertices replaced by one bypass edge.
  struct Chain {
    int32_t newEdgeId = -1;      // the bypass edge; -1 while not contracted
    std::deque<unsigned> edges;  // the chain's edges in path order
  };

  GraphMapper(GraphSupportInterface* sup, G* g) : support(sup), graph(g) {}

  std::optional<model::VertexId> vertexOuterToInnerId(model::VertexId v) const override {
    if (!isReduced) return v;
    const auto it = vertexOuterToInner.find(v);
    if (it == vertexOuterToInner.end()) return std::nullopt;
    return it->second;
  }
  model::VertexId vertexInnerToOuterId(model::VertexId v) const override {
    return isReduced ? vertexInnerToOuter[model::value(v)] : v;
  }
  std::optional<model::EdgeId> edgeOuterToInnerId(model::EdgeId e) const override {
    if (!isReduced) return e;
    const auto it = edgeOuterToInner.find(e);
    if (it == edgeOuterToInner.end()) return std::nullopt;
    return it->second;
  }
  std::vector<model::EdgeId> edgeInnerToOuterId(model::EdgeId e) const override {
    if (!isReduced) return {e};
    return edgeInnerToOuter[model::value(e)];
  }
  std::optional<model::EdgeId> vertexOuterToEdgeInnerId(model::VertexId v) const override {
    if (!isReduced) return std::nullopt;
    const auto it = vertexOuterToEdgeInner.find(v);
    if (it == vertexOuterToEdgeInner.end()) return std::nullopt;
    return it->second;
  }
  std::vector<model::VertexId> edgeInnerToVertexOuter(model::EdgeId e) const override {
    if (!isReduced) return {};
    const auto it = edgeInnerToVerticesOuter.find(e);
    if (it == edgeInnerToVerticesOuter.end()) return {};
    return it->second;
  }
  bool isConnected(const graph::GraphFilter& filter) const override {
    const auto& st = support->sourceTargets;
    if (st.targets.empty()) return false;
    return isHeld(filter, model::value(st.source)) && isHeld(filter, model::value(st.targets.front()));
  }

  // Makes the filter's verdict permanent: renumbers the surviving vertices
  // and edges densely from 0, records the translation, compacts the graph
  // in place, resizes the filter to it with everything present and rewrites
  // the source and first target. Returns without change when the source or
  // the first target is gone (the graph model is then disconnected) or when
  // nothing was removed. Only graph models with one target are reduced: the
  // further targets of a merged graph model have no place in the rewrite.
  void reduceGraph(graph::GraphFilter& filter, std::vector<Chain>& chains) {
    auto& st = support->sourceTargets;
    if (st.targets.size() != 1)
      throw std::logic_error("Graph reduction needs a graph model with exactly one target");
    const uint32_t s = model::value(st.source);
    const uint32_t t = model::value(st.targets.front());
    if (!isHeld(filter, s) || !isHeld(filter, t)) return;
    const uint64_t vertexCount = graph->num_vertices();
    const uint64_t edgeCount = graph->num_edges();
    if (filter.num_existing_vertices() != vertexCount) {
      support->updateWeights(filter);
    } else if (filter.num_existing_edges() == edgeCount) {
      return;
    }
    updateVertexMaps(filter);
    updateEdgeMaps(filter);
    if (!chains.empty()) updateMapsForChains(chains);
    // The new ids of the source and first target, read before the dense
    // tables are released.
    const model::VertexId newSource{newVertex[s]};
    const model::VertexId newTarget{newVertex[t]};
    moveGraphComponents(filter);
    for (const auto& chain : chains) {
      const model::EdgeId bypass{static_cast<uint32_t>(chain.newEdgeId)};
      const auto k = model::value(edgeOuterToInner.at(bypass));
      edgeInnerToOuter[k].pop_back();
      edgeOuterToInner.erase(bypass);
    }
    st.source = newSource;
    st.targets.front() = newTarget;
  }

  GraphSupportInterface* support;
  G* graph;
  std::unordered_map<model::VertexId, model::VertexId> vertexOuterToInner;
  std::vector<model::VertexId> vertexInnerToOuter;
  std::unordered_map<model::EdgeId, model::EdgeId> edgeOuterToInner;
  std::vector<std::vector<model::EdgeId>> edgeInnerToOuter;
  std::unordered_map<model::VertexId, model::EdgeId> vertexOuterToEdgeInner;
  std::unordered_map<model::EdgeId, std::vector<model::VertexId>> edgeInnerToVerticesOuter;
  bool isReduced = false;

 private:
  static bool isHeld(const graph::GraphFilter& filter, uint32_t v) {
    return v < filter.is_existing_vertices().size() && filter.is_existing_vertex(v);
  }

  static constexpr uint32_t unset = 0xFFFFFFFFu;

  void updateVertexMaps(const graph::GraphFilter& filter) {
    vertexOuterToInner.clear();
    vertexOuterToInner.reserve(filter.num_existing_vertices());
    const std::size_t n = graph->num_vertices();
    newVertex.assign(n, unset);
    uint32_t i = 0;
    for (std::size_t j = 0; j < n; ++j) {
      if (!filter.is_existing_vertex(j)) continue;
      newVertex[j] = i;
      if (!isReduced) {
        vertexOuterToInner.emplace(model::VertexId{static_cast<uint32_t>(j)}, model::VertexId{i});
        vertexInnerToOuter.push_back(model::VertexId{static_cast<uint32_t>(j)});
      } else {
        const model::VertexId o = vertexInnerToOuter[j];
        vertexOuterToInner.emplace(o, model::VertexId{i});
        vertexInnerToOuter[i] = o;
      }
      ++i;
    }
    vertexInnerToOuter.resize(i);
  }

  void updateEdgeMaps(const graph::GraphFilter& filter) {
    edgeOuterToInner.clear();
    edgeOuterToInner.reserve(filter.num_existing_edges());
    const std::size_t n = graph->num_vertices();
    newEdge.assign(graph->edge_table.size(), unset);
    uint32_t k = 0;
    for (std::size_t u = 0; u < n; ++u) {
      if (!filter.is_existing_vertex(u)) continue;
      for (const auto& e : graph->out_graph[u].edges) {
        if (!filter.is_existing_vertex(e.target_id) || !filter.is_existing_edge(e.value.id)) continue;
        const model::EdgeId inner{k};
        newEdge[e.value.id] = k;
        if (!isReduced) {
          edgeOuterToInner.emplace(model::EdgeId{e.value.id}, inner);
          edgeInnerToOuter.push_back({model::EdgeId{e.value.id}});
        } else {
          std::vector<model::EdgeId> outer = edgeInnerToOuter[e.value.id];
          for (const auto o : outer) edgeOuterToInner.emplace(o, inner);
          edgeInnerToOuter[k] = std::move(outer);
        }
        ++k;
      }
    }
    edgeInnerToOuter.resize(k);
  }

  void updateMapsForChains(const std::vector<Chain>& chains) {
    for (const auto& chain : chains) {
      if (isReduced) throw std::logic_error("graph cannot be modified");
      const model::EdgeId bypass{static_cast<uint32_t>(chain.newEdgeId)};
      const model::EdgeId k = edgeOuterToInner.at(bypass);
      auto& outer = edgeInnerToOuter[model::value(k)];
      outer.clear();
      for (std::size_t pos = 0; pos < chain.edges.size(); ++pos) {
        const model::EdgeId e{chain.edges[pos]};
        edgeOuterToInner.emplace(e, k);
        outer.push_back(e);
        if (pos == 0) continue;
        const model::VertexId v{graph->edge_table[chain.edges[pos]]->source_id};
        vertexOuterToEdgeInner.emplace(v, k);
        edgeInnerToVerticesOuter[k].push_back(v);
      }
      outer.push_back(bypass);
    }
  }

  // The list step reads the new ids of the current vertices and edges from
  // the dense tables that the two map updates filled (the same numbers as
  // the maps hold, without a hash lookup per entry).
  void moveGraphComponents(graph::GraphFilter& filter) {
    const std::size_t n = graph->num_vertices();
    auto rewriteList = [&](auto& edges, uint32_t j) {
      std::size_t kept = 0;
      for (std::size_t pos = 0; pos < edges.size(); ++pos) {
        auto& entry = edges[pos];
        const uint32_t w = newVertex[entry.target_id];
        if (w == unset || !filter.is_existing_edge(entry.value.id)) continue;
        entry.target_id = w;
        entry.source_id = j;
        entry.value.id = newEdge[entry.value.id];
        if (kept != pos) edges[kept] = std::move(entry);
        ++kept;
      }
      edges.resize(kept);
    };
    uint32_t j = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!filter.is_existing_vertex(i)) continue;
      if (i != j) {
        graph->out_graph[j] = std::move(graph->out_graph[i]);
        graph->in_graph[j] = std::move(graph->in_graph[i]);
      }
      rewriteList(graph->out_graph[j].edges, j);
      rewriteList(graph->in_graph[j].edges, j);
      ++j;
    }
    graph->out_graph.resize(j);
    graph->in_graph.resize(j);
    filter.resize_vertices(j);
    isReduced = true;
    graph->rebuild_edge_table();
    filter.resize_edges(graph->num_edges());
    newVertex = {};
    newEdge = {};
  }

  // Current id to new id during a reduction; unset for what is dropped.
  std::vector<uint32_t> newVertex;
  std::vector<uint32_t> newEdge;
};

}  // namespace ravlen
