#pragma once

// GraphInterface: what code that does not know the
// graph variant sees of a graph. In the program namespace, not in graph.

#include <cstdint>
#include <ostream>
#include <shared_mutex>

#include "graph/types.hpp"

namespace ravlen {

class GraphInterface {
 public:
  GraphInterface(model::GraphId graphId, bool isShared)
      : graph_id(graphId), user_graph_id(graphId), shared(isShared) {}
  GraphInterface(const GraphInterface&) = delete;
  GraphInterface& operator=(const GraphInterface&) = delete;

  virtual ~GraphInterface() = default;
  virtual uint64_t num_vertices() const = 0;
  virtual uint64_t num_edges() const = 0;
  virtual uint32_t getFromVertex(model::EdgeId e) const = 0;
  virtual uint32_t getToVertex(model::EdgeId e) const = 0;
  // Reduced-cost units per cost unit: 1000000 in every variant.
  virtual int32_t getScaleFactor() const = 0;
  // Writes the out-adjacency as text ("Graph: \n", then "v -> {h, h, }\n").
  virtual void print(std::ostream& os) const = 0;

  // Guards costs_updated only; no operation of the graph takes it. The
  // pricer clears the mark under the write lock at the start of a pricing
  // call; for a shared graph the first graph model tests it under the read
  // lock, re-tests and sets it under the write lock after writing the
  // reduced costs.
  mutable std::shared_mutex mutex;
  // Presolve renumbers graph_id densely over the graphs it keeps;
  // user_graph_id stays the id of the user graph the graph was built from.
  model::GraphId graph_id;
  model::GraphId user_graph_id;
  // Set for a graph used by more than one graph model.
  bool shared;
  bool costs_updated = false;
};

// Reduced-cost units (1e-6) per cost unit.
inline constexpr int32_t kScaleFactor = 1000000;

}  // namespace ravlen
