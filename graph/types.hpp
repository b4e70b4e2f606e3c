#pragma once

// Shared types of the graph layer, the labeling and the instance building
//: the solver's internal
// ids, the path sense, the source and targets of a graph model, the edge
// records and vertex values of the four graph variants, and the search
// direction. Everything here is plain data; it depends on nothing but the
// standard library, so every folder above graph/ may include it.

#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace ravlen::model {

// The solver's internal ids: distinct enumeration types over unsigned 32-bit
// integers, so that mixing them up is a compile error. Vertex and edge ids
// index the vertices and edges of one graph (graph/bidirect_graph.hpp); a
// graph id names the model graph from which a graph was built.
enum class GraphId : uint32_t {};
enum class VertexId : uint32_t {};
enum class EdgeId : uint32_t {};

// All bits set: an id that has not been assigned yet.
inline constexpr uint32_t kUnassignedId = 0xFFFFFFFFu;

// The number inside an id (any of the enumeration ids above).
template <class Id>
  requires std::is_enum_v<Id>
constexpr std::underlying_type_t<Id> value(Id id) noexcept {
  return static_cast<std::underlying_type_t<Id>>(id);
}

// The internal path sense of a graph model: 1 for the model's
// IGraph::PathSense NoneType, 0 for Simple. Graph models without resources
// are always built with Simple.
enum class PathSense : uint8_t { Simple = 0, NoneType = 1 };

// The source and the targets of one graph model, fields in this order. The
// graph model owns it (through a unique pointer); supports, mappers,
// preprocessors and engines keep references and see every change made in
// place (graph reduction rewrites the source and the first target).
struct GraphSourceTargets {
  // Target vertices in target-index order: one when the graph model is
  // built, more when presolve merges resource-free graph models that share
  // a graph and a source.
  std::vector<VertexId> targets;
  VertexId source{};
};

}  // namespace ravlen::model

namespace ravlen::instance {

// Edge value of graphs without resources (variant G0), fields in order.
struct EdgeData0 {
  // The edge's id (a model::EdgeId value): index into edge_table and into
  // the edge bits of a graph filter.
  uint32_t id = 0;
  // Reduced cost in units of 1e-6; 0 when the graph is built, written by
  // the graph support's setDuals.
  int64_t reducedCost = 0;
  // The model edge's cost plus the model vertex cost of its tail.
  double cost = 0.0;
};

// Edge value of graphs with resources, over a consumption container R
// (std::array<int, 1> or std::vector<int>), fields in order. Entry 0 of
// consumption is the edge's consumption of the first resource.
template <class R>
struct EdgeDataTemplate {
  using Consumption = R;
  uint32_t id = 0;
  R consumption{};
  int64_t reducedCost = 0;
  double cost = 0.0;
};

// The edge values of the resource variants.
using EdgeDataA1 = EdgeDataTemplate<std::array<int, 1>>;  // Ga2 and Ga4
using EdgeDataV = EdgeDataTemplate<std::vector<int>>;     // Gv

// Vertex values of the resource variants. Entries 0 and 1 are the window
// (lower, upper bound) of the first resource at the vertex; in the
// four-int value entry 2 is the vertex's consumption of the bounded
// resource and entry 3 that resource's bound; in the vector value instance
// building assigns the positions. G0 has no vertex value (void).
using VertexData2 = std::array<int, 2>;  // Ga2
using VertexData4 = std::array<int, 4>;  // Ga4
using VertexDataV = std::vector<int>;    // Gv

}  // namespace ravlen::instance

namespace ravlen {

// The direction of a search, passed by value: forward from the source along
// out-edges, backward from the target along in-edges.
enum class Direction : uint8_t { Forward = 0, Backward = 1 };

}  // namespace ravlen
