#pragma once

// Helpers of the graph tests only: small Ga2 graphs from (tail, head,
// consumption, cost) records and per-vertex windows.

#include <memory>
#include <vector>

#include "graph/bidirect_graph.hpp"
#include "graph/graph_test_util.hpp"

namespace ravlen::test {

struct ResArc {
  unsigned from;
  unsigned to;
  int consumption = 0;
  double cost = 0.0;
};

struct Window {
  int lb = 0;
  int ub = 0;
};

inline std::unique_ptr<graph::Ga2> makeGa2(const std::vector<ResArc>& arcs,
                                           const std::vector<Window>& windows) {
  std::vector<graph::Ga2::edge_record> edges;
  for (unsigned i = 0; i < arcs.size(); ++i) {
    const instance::EdgeDataA1 value{i, {arcs[i].consumption}, 0, arcs[i].cost};
    edges.push_back({arcs[i].from, arcs[i].to, value});
  }
  std::vector<graph::vertex_descriptor<unsigned, instance::VertexData2>> vertices;
  for (unsigned v = 0; v < windows.size(); ++v) vertices.push_back({v, {windows[v].lb, windows[v].ub}});
  return std::make_unique<graph::Ga2>(edges, vertices, model::GraphId{0}, false);
}

}  // namespace ravlen::test
