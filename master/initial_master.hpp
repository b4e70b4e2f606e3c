#pragma once

// InitialMaster: turns a presolved network model into the state from which
// the search starts. It moves the graph models and graph data into lists
// the caller owns, initialises every graph model's engines (one task each
// on the second pool), makes one column per master variable and the first
// rows (model constraints, then one convexity row per target of every
// graph model with a graph), fills the DataMapper's pools, index maps and
// column-side row index, and releases the network model.
//
// Row-pool order: dense constraints, sparse constraints, convexity rows
// (graph models in order, targets in order); lazy constraints keep their
// place in the pool but stay out of the LP. LP rows: the non-lazy
// constraint rows in pool order, then the convexity rows.
//
// Threading: runs on the calling thread except the engine initialisation;
// each engine task touches only its own graph model.

#include <memory>
#include <vector>

#include "core/exec.hpp"
#include "instance/linear_model.hpp"
#include "instance/network_model.hpp"
#include "master/data_mapper.hpp"
#include "master/lp_interface.hpp"

namespace ravlen {

class InitialMaster {
 public:
  InitialMaster(Exec& exec, lp::LpInterface& lp, DataMapper& mapper, std::vector<model::Variable::Domain>& domains,
                std::vector<model::GraphModel>& graphModels, std::vector<model::GraphData>& graphData);

  // The whole set-up; the network model is released (the pointer emptied)
  // at the end. std::domain_error "Unknown sense type" for a constraint
  // sense outside 0 to 2, with the network model kept.
  void initialize(std::unique_ptr<model::NetworkModel>& network);

  // One column per variable, in order, in one LP call (none without
  // variables).
  void initilizeMasterCols(std::vector<model::Variable>& variables);
  // The constraint rows (their term lists moved in) and the convexity
  // rows, in one LP call (made also with no rows).
  void initilizeRows(std::vector<model::ConstraintDense>& dense, std::vector<model::ConstraintSparse>& sparse);
  // The column-side row index over every pool row: per graph, edge and
  // vertex lists with one merged term per row in ascending row order (zero
  // sums kept); per graph model and target, the rows whose coefficient
  // exceeds 1e-6 in magnitude.
  void buildEdgeToRowExpressionMap();

 private:
  template <class Lower, class Upper, class Count, class Starts, class Indices, class Values>
  void initilizeMasterRows(std::vector<model::ConstraintDense>& dense, std::vector<model::ConstraintSparse>& sparse,
                           Lower& lower, Upper& upper, Count& numNz, Starts& starts, Indices& indices,
                           Values& values);
  template <class Lower, class Upper, class Count, class Starts>
  void initilizeGraphConvexityRows(Lower& lower, Upper& upper, Count& numNz, Starts& starts);

  Exec& exec_;
  lp::LpInterface& lp_;
  DataMapper& mapper_;
  std::vector<model::Variable::Domain>& domains_;
  std::vector<model::GraphModel>& graphModels_;
  std::vector<model::GraphData>& graphData_;
  int nextLpRow_ = 0;
};

}  // namespace ravlen
