#pragma once

// Helpers of the graph tests only: small G0 graphs from (tail, head, cost)
// triples, and a logger that writes nothing.

#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

#include "core/logger.hpp"
#include "graph/bidirect_graph.hpp"

namespace ravlen::test {

struct Arc {
  unsigned from;
  unsigned to;
  double cost = 0.0;
};

inline std::vector<graph::G0::edge_record> edgeRecords(const std::vector<Arc>& arcs) {
  std::vector<graph::G0::edge_record> records;
  for (unsigned i = 0; i < arcs.size(); ++i)
    records.push_back({arcs[i].from, arcs[i].to, instance::EdgeData0{i, 0, arcs[i].cost}});
  return records;
}

inline std::unique_ptr<graph::G0> makeG0(const std::vector<Arc>& arcs, uint32_t graphId = 0,
                                         bool shared = false) {
  return std::make_unique<graph::G0>(edgeRecords(arcs), model::GraphId{graphId}, shared);
}

inline Logger& quietLogger() {
  static Logger log(Logger::Level::Off, Logger::Level::Off, "");
  return log;
}

inline model::VertexId vid(uint32_t v) { return model::VertexId{v}; }
inline model::EdgeId eid(uint32_t e) { return model::EdgeId{e}; }

}  // namespace ravlen::test
