#pragma once

// NetworkModel: the solver's own copy of a user model, made at the start of
// every solve -- the linear part, one graph model per subproblem and one
// graph per user graph. It owns everything by value except the graphs,
// which each GraphData entry owns through its pointer.

#include <cstdint>
#include <memory>
#include <vector>

#include "graph/graph_interface.hpp"
#include "instance/graph_model.hpp"
#include "instance/linear_model.hpp"

namespace ravlen::model {

// One user graph and the number of graph models that use it. Presolve
// releases the graph with its last graph model, leaving a null pointer.
struct GraphData {
  std::unique_ptr<GraphInterface> graph;
  uint32_t useCount = 0;
};

// Fields are destroyed in reverse order: the graphs first, then the graph
// models (which never touch their graph on destruction), then the linear
// part.
struct NetworkModel {
  LinearModel linear;
  std::vector<GraphModel> graphModels;
  std::vector<GraphData> graphData;
};

}  // namespace ravlen::model
