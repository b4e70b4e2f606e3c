#pragma once

// LpBuilder: moves pool rows and columns into and out of the master LP and
// forms their coefficients, the only place where the coefficient of a row
// in a path column is formed. Row-wise (new rows against the columns in the
// LP) and column-wise (new path columns against the rows in the LP, through
// the DataMapper's column-side index) give the same coefficients.
//
// Coefficient of row R in path column C of graph model m, target t, graph
// g: for each edge e of C, in path order, with v its tail, R's vertex terms
// on v and edge terms on e of graph g (a path that leaves a vertex twice
// pays twice; the target, never a tail, pays nothing), plus R's coefficient
// of (m, t), plus for a cut row of g the cut's limited-memory coefficient.
// Magnitudes at or below 1e-6 are not written.
//
// Threading: called only from the thread that drives the search; it writes
// the shared DataMapper and the LP.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "instance/graph_model.hpp"
#include "labeling/sr_cut_info.hpp"
#include "master/data_mapper.hpp"
#include "master/lp_interface.hpp"
#include "master/row.hpp"

namespace ravlen {

class LpBuilder {
 public:
  struct LpColIndexBounds {
    int lpColIndex = 0;
    double lower = 0.0;
    double upper = 0.0;
  };

  LpBuilder(DataMapper& mapper, lp::LpInterface& lp, std::vector<model::GraphModel>& graphModels);

  const model::GraphModel& getGraphModel(model::GraphModelId id) const;

  // Adds branching, lazy or cut rows (std::domain_error "Unknown row type"
  // for any other type, before anything changes) in one LP call; each gets
  // its in-LP flag and the iteration as its last use. An empty list does
  // nothing.
  void addRows(const std::vector<unsigned>& rows, unsigned iteration);
  // Adds path columns (std::domain_error "Unknown column type" for any
  // other, before anything changes) in one LP call, also for an empty list;
  // in phase one with cost 0 (the pool keeps the cost).
  void addCols(const std::vector<unsigned>& cols, unsigned iteration, bool phaseOne);
  // Deletes rows (columns) that are in the LP and renumbers the LP maps;
  // std::logic_error, before anything changes, for one that is not.
  void removeRows(const std::vector<unsigned>& rows);
  void removeCols(const std::vector<unsigned>& cols);

  // The LP's basis by pool index: its basic and at-upper columns, and
  // its rows that are not basic. Restored into an LP whose rows and
  // columns have changed since, the columns that are new sit at their
  // lower bounds and the new rows are basic.
  struct PoolBasis {
    std::vector<std::pair<unsigned, lp::LpInterface::VarStatus>> cols;
    std::vector<std::pair<unsigned, lp::LpInterface::VarStatus>> rows;
  };
  PoolBasis captureBasis() const;
  // Nothing for an empty record.
  void restoreBasis(const PoolBasis& basis);

  // Every master term of the row on the column's variable, summed.
  void addMasterRow(const Row& row, int& count, std::vector<int>& indices, std::vector<double>& values, int lpCol,
                    unsigned colIndex);
  // The path column's entries in every LP row, in increasing row order.
  void addPathCol(const Column& col, std::vector<int>& indices, std::vector<double>& values, int& count);

  // The limited-memory rank-1 coefficient of the path: walking the tails
  // with a state, a tail outside the memory resets it, a member adds its
  // numerator and every full denominator adds 1. std::bad_variant_access
  // for a valueless cut.
  int getSrCoef(const Column& col, const cuts::SrCutVariant& cut) const;

 private:
  // A row's vertex and edge terms on one graph, summed by id.
  struct GraphTerms {
    std::unordered_map<uint32_t, double> vertex;
    std::unordered_map<uint32_t, double> edge;
  };
  struct RowView {
    const Row& row;
    unsigned index;                                   // the row's pool index
    std::unordered_map<uint32_t, GraphTerms> graphs;  // by graph id, filled on demand
  };
  double pathCoef(RowView& view, const Column& col) const;

  DataMapper& mapper_;
  lp::LpInterface& lp_;
  std::vector<model::GraphModel>& graphModels_;
};

}  // namespace ravlen
