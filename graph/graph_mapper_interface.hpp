#pragma once

// GraphMapperInterface: translation between the ids of a graph as built
// from the model (outer ids) and the ids after preprocessing compacted it
// (inner ids), both ways, including the edges and vertices that a
// contracted chain stands for. Every query is const, takes no lock and
// never throws; the network solver queries one mapper from several threads
// once preprocessing has finished.

#include <optional>
#include <vector>

#include "graph/graph_filter.hpp"
#include "graph/types.hpp"

namespace ravlen {

class GraphMapperInterface {
 public:
  virtual ~GraphMapperInterface() = default;
  // Empty when the vertex was removed or absorbed into a chain.
  virtual std::optional<model::VertexId> vertexOuterToInnerId(model::VertexId v) const = 0;
  // v must be an inner vertex id (below the compacted vertex count).
  virtual model::VertexId vertexInnerToOuterId(model::VertexId v) const = 0;
  // The edge itself or the chain edge that holds it; empty when removed.
  virtual std::optional<model::EdgeId> edgeOuterToInnerId(model::EdgeId e) const = 0;
  // The outer edges an inner edge stands for, in path order (a copy).
  virtual std::vector<model::EdgeId> edgeInnerToOuterId(model::EdgeId e) const = 0;
  // The chain edge that absorbed the vertex; empty otherwise.
  virtual std::optional<model::EdgeId> vertexOuterToEdgeInnerId(model::VertexId v) const = 0;
  // The outer vertices a chain edge absorbed, in path order (a copy).
  virtual std::vector<model::VertexId> edgeInnerToVertexOuter(model::EdgeId e) const = 0;
  // True when the filter holds the graph model's source and first target.
  virtual bool isConnected(const graph::GraphFilter& filter) const = 0;
};

}  // namespace ravlen
