#pragma once

// graph::GraphFilter: one bit per vertex and per edge
// of one graph, true while the vertex or edge takes part in pricing.
//
// Threading: only the bulk writers (update_is_existing_vertices/edges,
// resize_vertices, reset) take `mutex`, for writing; it serialises them
// among themselves and does not protect readers. Readers and the unlocked
// writers are kept apart by the system's order of work.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <vector>

namespace ravlen::graph {

class GraphFilter {
 public:
  GraphFilter() = default;
  GraphFilter(const GraphFilter&) = delete;
  GraphFilter& operator=(const GraphFilter&) = delete;

  uint64_t num_existing_vertices() const;
  uint64_t num_existing_edges() const;

  // The whole masks, to read or write (no lock).
  std::vector<bool>& is_existing_vertices() { return existing_vertices; }
  std::vector<bool>& is_existing_edges() { return existing_edges; }
  const std::vector<bool>& is_existing_vertices() const { return existing_vertices; }
  const std::vector<bool>& is_existing_edges() const { return existing_edges; }

  bool is_existing_vertex(uint64_t v) const { return existing_vertices[v]; }
  bool is_existing_edge(uint64_t e) const { return existing_edges[e]; }

  // Bit i becomes (bit i AND mask bit i) for i below the mask's length.
  void update_is_existing_vertices(const std::vector<bool>& mask);
  void update_is_existing_edges(const std::vector<bool>& mask);

  // Exactly n bits, every one of them true (undoes earlier switch-offs).
  void resize_vertices(uint64_t n);
  void resize_edges(uint64_t n);

  // Appends one true bit: the bit of an edge just added to the graph.
  void add_edge() { existing_edges.push_back(true); }

  // Every bit of both masks true; lengths unchanged.
  void reset();

  std::vector<bool> existing_vertices;
  std::vector<bool> existing_edges;
  std::shared_mutex mutex;
};

// Switches off every edge whose byte in the mask (by edge id) is set.
inline void removeMaskedEdges(GraphFilter& filter, const std::vector<uint8_t>& mask) {
  auto& edges = filter.is_existing_edges();
  const std::size_t n = std::min(edges.size(), mask.size());
  for (std::size_t e = 0; e < n; ++e)
    if (mask[e] != 0) edges[e] = false;
}

}  // namespace ravlen::graph
