#pragma once

// GraphPreprocessorInterface: what the graph model and the network solver
// see of a preprocessor: preprocessing once during presolve, the cost
// granularity of the graph and the preprocessor's own filter.

#include "graph/graph_filter.hpp"

namespace ravlen {

class GraphPreprocessorInterface {
 public:
  virtual ~GraphPreprocessorInterface() = default;
  virtual void preprocess() = 0;
  virtual double calcGCD() const = 0;
  virtual graph::GraphFilter& getGraphFilter() = 0;
};

}  // namespace ravlen
