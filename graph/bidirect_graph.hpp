#pragma once

// graph::bidirect_dynamic_graph: a directed
// graph with vertices and edges numbered densely from 0, every edge stored
// twice -- in the out-list of its tail (out_graph) and reversed in the
// in-list of its head (in_graph) -- plus edge_table, which finds an edge's
// out-list entry by id in constant time.
//
// The adjacency lists are a vector of per-vertex vectors, so that a vertex's
// edges lie together for the searches and keep the order in which they were
// added: entries are {target id, source id, value}, a vertex entry holds its
// edge vector and then its vertex value.
//
// Threading: no operation takes a lock. Construction, add_edge and the
// rearrangements of preprocessing run on one task before any pricing;
// during pricing several threads read the lists at once, and the reduced
// costs are rewritten only between searches (graph support, setDuals).

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <queue>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "graph/graph_interface.hpp"
#include "graph/types.hpp"

namespace ravlen::graph {

// Input record of the constructors: one edge {tail, head, value}, so that a
// brace list reads in the direction of the edge.
template <class VId, bool Sourced, class EV>
struct edge_descriptor {
  static_assert(Sourced, "edge records always carry their tail");
  VId source_id;
  VId target_id;
  EV value;
};

// Input record of the resource variants' constructors: one vertex value.
template <class VId, class VV>
struct vertex_descriptor {
  VId id;
  VV value;
};

// One entry of an adjacency list. In out_graph target_id is the head and
// source_id the tail; in in_graph the edge is stored reversed (target_id is
// the tail, source_id the head). Either way target_id is the vertex reached
// through the entry.
template <class EV, class VId>
struct edge_entry {
  VId target_id;
  VId source_id;
  EV value;
};

// One vertex: its edge list, then its value (if the variant has one).
template <class EV, class VV, class VId>
struct vertex_entry {
  std::vector<edge_entry<EV, VId>> edges;
  VV value{};
};

template <class EV, class VId>
struct vertex_entry<EV, void, VId> {
  std::vector<edge_entry<EV, VId>> edges;
};

// The container. Template parameters: edge value, vertex value (void for
// G0), graph value, vertex and edge id types and the tail flag. Only the two
// values differ between the graph variants; the asserts below pin the rest,
// so a variant that needs another choice fails to compile here rather than
// meet code that assumes unsigned ids and stored tails.
template <class EV, class VV = void, class GV = void, class VId = unsigned, class EId = unsigned,
          bool Sourced = true>
class bidirect_dynamic_graph final : public GraphInterface {
  static_assert(std::is_void_v<GV>, "graph values are not supported");
  static_assert(Sourced, "edge entries always carry their tail");
  static_assert(std::is_same_v<VId, unsigned> && std::is_same_v<EId, unsigned>);

 public:
  using edge_value_type = EV;
  using vertex_value_type = VV;
  using vertex_id_type = VId;
  using edge_id_type = EId;
  using edge_type = edge_entry<EV, VId>;
  using vertex_type = vertex_entry<EV, VV, VId>;
  using edge_list = std::vector<edge_type>;
  using adjacency_type = std::vector<vertex_type>;
  using edge_record = edge_descriptor<VId, true, EV>;
  static constexpr bool has_vertex_values = !std::is_void_v<VV>;

  // G0: vertices 0 to the largest endpoint (1 vertex without edges).
  template <class EdgeRange = std::vector<edge_record>>
    requires(!has_vertex_values)
  bidirect_dynamic_graph(const EdgeRange& edges, model::GraphId graphId, bool isShared)
      : GraphInterface(graphId, isShared) {
    VId largest = 0;
    for (const auto& e : edges) largest = std::max({largest, e.source_id, e.target_id});
    const std::size_t n = std::empty(edges) ? 1 : std::size_t{largest} + 1;
    out_graph.resize(n);
    in_graph.resize(n);
    load_edges(edges);
    build_edge_table(std::size(edges));
    check_sanity();
  }

  // Ga2, Ga4, Gv: as many vertices as the vertex list has records.
  template <
      class EdgeRange = std::vector<edge_record>,
      class VertexRange = std::vector<vertex_descriptor<VId, std::conditional_t<has_vertex_values, VV, int>>>>
    requires has_vertex_values
  bidirect_dynamic_graph(const EdgeRange& edges, const VertexRange& vertices, model::GraphId graphId,
                         bool isShared)
      : GraphInterface(graphId, isShared) {
    out_graph.resize(std::size(vertices));
    for (const auto& w : vertices) out_graph.at(w.id).value = w.value;
    in_graph.resize(out_graph.size());
    for (std::size_t v = 0; v < out_graph.size(); ++v) in_graph[v].value = out_graph[v].value;
    load_edges(edges);
    build_edge_table(std::size(edges));
    check_sanity();
  }

  // --- GraphInterface -------------------------------------------------------

  uint64_t num_vertices() const override { return out_graph.size(); }

  // The sum of the out-list lengths (edges added by add_edge count).
  uint64_t num_edges() const override {
    uint64_t m = 0;
    for (const auto& v : out_graph) m += v.edges.size();
    return m;
  }

  uint32_t getFromVertex(model::EdgeId e) const override { return edge_table[model::value(e)]->source_id; }
  uint32_t getToVertex(model::EdgeId e) const override { return edge_table[model::value(e)]->target_id; }
  int32_t getScaleFactor() const override { return kScaleFactor; }

  void print(std::ostream& os) const override {
    os << "Graph: " << '\n';
    os.flush();
    for (std::size_t v = 0; v < out_graph.size(); ++v) {
      os << static_cast<unsigned>(v) << " -> {";
      for (const auto& e : out_graph[v].edges) os << static_cast<unsigned>(e.target_id) << ", ";
      os << "}\n";
    }
    os.flush();
  }

  // --- structure ------------------------------------------------------------

  // The multigraph test: throws std::logic_error "Multigraph not supported.
  // Edge u -> v added twice." for the first tail (in id order) with two
  // out-edges to one head (in list order). Self-loops are allowed.
  void check_sanity() const {
    std::unordered_set<VId> heads;
    for (std::size_t u = 0; u < out_graph.size(); ++u) {
      heads.clear();
      for (const auto& e : out_graph[u].edges)
        if (!heads.insert(e.target_id).second)
          throw std::logic_error("Multigraph not supported. Edge " + std::to_string(u) + " -> " +
                                 std::to_string(e.target_id) + " added twice.");
    }
  }

  // Appends the edge from -> to; value.id must be the next free id
  // (std::domain_error "Must be next id" otherwise, nothing changed). Both
  // endpoints must exist and the caller keeps the graph free of parallel
  // edges (no test is made). Amortised constant time: only when the tail's
  // out-list reallocates are that vertex's table entries re-pointed.
  void add_edge(VId from, VId to, EV value) {
    if (value.id != edge_table.size()) throw std::domain_error("Must be next id");
    const auto id = value.id;
    auto& out = out_graph[from].edges;
    const auto capacity = out.capacity();
    in_graph[to].edges.push_back(edge_type{from, to, value});
    out.push_back(edge_type{to, from, std::move(value)});
    edge_table.resize(std::size_t{id} + 1, nullptr);
    if (out.capacity() == capacity)
      edge_table[id] = &out.back();
    else
      repoint_edges(from);
  }

  // Re-points the table entries of every out-edge of u at its current
  // address (after u's out-list moved).
  void repoint_edges(VId u) {
    for (auto& e : out_graph[u].edges) edge_table[e.value.id] = &e;
  }

  // Rebuilds edge_table from the out-lists: for rearrangements that move
  // entries between or within lists (graph reduction and compaction). The
  // table gets one entry per out-list entry; ids must be dense.
  void rebuild_edge_table() { build_edge_table(num_edges()); }

  // --- access ---------------------------------------------------------------

  const edge_list& out_edges(VId v) const { return out_graph[v].edges; }
  const edge_list& in_edges(VId v) const { return in_graph[v].edges; }
  // The out-list entry of the edge with that id (not range-checked).
  const edge_type& edge(EId e) const { return *edge_table[e]; }
  edge_type& edge(EId e) { return *edge_table[e]; }

  // The vertex value in out_graph (the copy that preprocessing rewrites).
  decltype(auto) vertex_value(VId v) const
    requires has_vertex_values
  {
    return (out_graph[v].value);
  }

  // --- traversals (used on G0 graphs) ----------------------------

  // Kahn's algorithm with a LIFO stack: appends the vertices in a
  // topological order to `order` (not cleared). Vertices on a cycle, or
  // reachable only through one, are not appended.
  void topological_sort(std::vector<VId>& order) const {
    const std::size_t n = out_graph.size();
    std::vector<uint64_t> remaining(n);
    std::vector<VId> stack;
    for (std::size_t v = 0; v < n; ++v) {
      remaining[v] = in_graph[v].edges.size();
      if (remaining[v] == 0) stack.push_back(static_cast<VId>(v));
    }
    while (!stack.empty()) {
      const VId u = stack.back();
      stack.pop_back();
      order.push_back(u);
      for (const auto& e : out_graph[u].edges)
        if (--remaining[e.target_id] == 0) stack.push_back(e.target_id);
    }
  }

  // Single-source search on a binary heap (std::priority_queue of (vertex,
  // distance) pairs ordered by distance with greater-than), along out-edges
  // when forward is true, else along in-edges (distances to source). Only a
  // strict improvement replaces a distance and a predecessor; stale heap
  // pairs are not skipped (their vertex's list is walked again with its
  // current distance). Unreached vertices keep the largest Dist value; the
  // predecessors of vertices not reached keep their old entries (new ones
  // are 0). Intended for non-negative weights; an integral path length that
  // would overflow throws std::domain_error instead of wrapping.
  template <class Dist, class Weight>
  void dijkstra(VId source, bool forward, Weight weight, std::vector<Dist>& distances,
                std::vector<VId>& predecessors) const {
    const auto& lists = forward ? out_graph : in_graph;
    constexpr Dist inf = std::numeric_limits<Dist>::max();
    const std::size_t n = lists.size();
    distances.assign(n, inf);
    predecessors.resize(n, VId{0});
    using Pair = std::pair<VId, Dist>;
    struct Greater {
      bool operator()(const Pair& a, const Pair& b) const { return a.second > b.second; }
    };
    std::priority_queue<Pair, std::vector<Pair>, Greater> heap;
    distances[source] = 0;
    heap.push({source, Dist{0}});
    while (!heap.empty()) {
      const VId u = heap.top().first;
      heap.pop();
      const Dist du = distances[u];
      for (const auto& e : lists[u].edges) {
        Dist d;
        if constexpr (std::is_integral_v<Dist>) {
          if (__builtin_add_overflow(du, static_cast<Dist>(weight(e)), &d) || d == inf)
            throw std::domain_error("Path length overflows 64 bits in the shortest-path search of graph " +
                                    std::to_string(model::value(user_graph_id)));
        } else {
          d = du + weight(e);
        }
        if (d < distances[e.target_id]) {
          distances[e.target_id] = d;
          predecessors[e.target_id] = u;
          heap.push({e.target_id, d});
        }
      }
    }
  }

  // --- data --------------------------------------------------------------------

  adjacency_type out_graph;            // vertex v: out-edges of v in insertion order, v's value
  adjacency_type in_graph;             // vertex v: in-edges of v (reversed), a copy of v's value
  std::vector<edge_type*> edge_table;  // entry i: the out-list entry with id i

 private:
  // Appends every record to its tail's out-list and, reversed, to its
  // head's in-list. The records are tested in list order, each tail before
  // its head; the first failing test decides the message.
  template <class EdgeRange>
  void load_edges(const EdgeRange& edges) {
    const std::size_t n = out_graph.size();
    for (const auto& e : edges) {
      if (std::size_t{e.source_id} >= n)
        throw std::runtime_error("source id exceeds the number of vertices in load_edges");
      if (std::size_t{e.target_id} >= n)
        throw std::runtime_error("target id exceeds the number of vertices in load_edges");
    }
    for (const auto& e : edges)
      out_graph[e.source_id].edges.push_back(edge_type{e.target_id, e.source_id, e.value});
    for (const auto& e : edges)
      in_graph[e.target_id].edges.push_back(edge_type{e.source_id, e.target_id, e.value});
  }

  // Sizes the table to `size` entries (null), points entry id at the
  // out-list entry with that id, then sizes it to the number of entries.
  void build_edge_table(std::size_t size) {
    edge_table.assign(size, nullptr);
    std::size_t walked = 0;
    for (auto& v : out_graph)
      for (auto& e : v.edges) {
        if (e.value.id >= edge_table.size()) edge_table.resize(std::size_t{e.value.id} + 1, nullptr);
        edge_table[e.value.id] = &e;
        ++walked;
      }
    edge_table.resize(walked);
  }
};

// The four graph variants.
using G0 = bidirect_dynamic_graph<instance::EdgeData0>;                           // types 0, 1
using Ga2 = bidirect_dynamic_graph<instance::EdgeDataA1, instance::VertexData2>;  // types 2-6
using Ga4 = bidirect_dynamic_graph<instance::EdgeDataA1, instance::VertexData4>;  // type 7
using Gv = bidirect_dynamic_graph<instance::EdgeDataV, instance::VertexDataV>;    // type 8

}  // namespace ravlen::graph
