#pragma once

// Where the resource data of a user graph goes in the ints of the built
// graph's vertex values and edge values. The graph builder writes the
// graph from this plan, and the classification asks it whether a graph
// fits the fixed-size variants, so both always agree.
//
// The resource laid out first takes the positions that bucketing, step
// sizes, preprocessing and the split value read: edge int 0 (its
// consumption, a vertex consumption charged on the edges leaving the
// vertex) and vertex ints 0 and 1 (its window). The others follow in list
// order.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/items.hpp"

namespace ravlen::instance {

struct ResourceLayout {
  // What one step writes into every edge (edge kinds) or every vertex.
  enum class Kind : uint8_t {
    EdgeConsumption,          // edge int: the edge's own consumption
    SourceVertexConsumption,  // edge int: the consumption of the edge's tail
    VertexConsumption,        // vertex int: the vertex's consumption
    VertexLowerBound,         // vertex int: the vertex's lower bound
    VertexUpperBound,         // vertex int: the vertex's upper bound
    GlobalLowerBound,         // vertex int: the resource's single lower bound
    GlobalUpperBound,         // vertex int: the resource's single upper bound
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  struct Step {
    Kind kind;
    std::size_t resource;  // position in the graph's resource list
    std::size_t slot;      // the int written
    bool onEdges() const noexcept {
      return kind == Kind::EdgeConsumption || kind == Kind::SourceVertexConsumption;
    }
  };

  // One entry per resource, in layout order (the first laid out first).
  struct Entry {
    std::size_t resource;  // position in the graph's resource list
    std::size_t firstVertexInt = kNone;
    std::size_t firstEdgeInt = kNone;
  };

  std::vector<Step> steps;  // in the order the ints are assigned
  std::vector<Entry> entries;
  std::size_t vertexInts = 0;
  std::size_t edgeInts = 0;
  // Position of a resource with bounds per edge, which no rule reads; kNone
  // when there is none. The plan gives such bounds no ints.
  std::size_t edgeBoundResource = kNone;
};

// The plan for the graph's resources with the resource at position `first`
// laid out first (0: plain list order; a position past the list counts as
// 0).
ResourceLayout planResourceLayout(const IGraph& graph, std::size_t first = 0);

// Position of the first resource of the graph named `name`, or the list
// size when there is none.
std::size_t findResource(const IGraph& graph, const std::string& name);

}  // namespace ravlen::instance
