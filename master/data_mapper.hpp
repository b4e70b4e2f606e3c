#pragma once

// DataMapper: the row and column pools of a run and the index maps between
// pool indices, LP positions and model ids, plus the column-side index of
// the rows (per graph: edge and vertex to (coefficient, row) lists; per
// graph model and target: (coefficient, row) lists; per graph: cut rows).
//
// Invariants kept by its users (LpBuilder, the initial master, the master):
// a pool row (column) is in the LP exactly when its in-LP flag is set, and
// then the LP maps hold its position in both directions. Phase-one
// artificial columns are in the LP but in no pool and no map. The
// column-side index covers every pool row, in the LP or not.
//
// Threading: no lock. Written only by the thread that drives the search,
// between parallel phases; parallel tasks may read it meanwhile.

#include <cassert>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "graph/types.hpp"
#include "instance/linear_model.hpp"
#include "master/row.hpp"

namespace ravlen {

class DataMapper {
 public:
  using RowExpr = model::LinearExpr<unsigned>;
  using EdgeRowExprs = std::unordered_map<model::EdgeId, RowExpr>;
  using VertexRowExprs = std::unordered_map<model::VertexId, RowExpr>;
  using TargetRowExprs = std::vector<RowExpr>;

  Pool<Column>& getColumnPool() { return columns_; }
  const Pool<Column>& getColumnPool() const { return columns_; }
  Column& getColumn(unsigned c) { return columns_[c]; }
  const Column& getColumn(unsigned c) const { return columns_[c]; }
  Pool<Row>& getRowPool() { return rows_; }
  const Pool<Row>& getRowPool() const { return rows_; }
  Row& getRow(unsigned r) { return rows_[r]; }
  const Row& getRow(unsigned r) const { return rows_[r]; }
  unsigned rowPoolSize() const { return static_cast<unsigned>(rows_.size()); }

  // Insert or overwrite, both directions.
  void addVarIdColIndex(model::VariableId id, unsigned c);
  void addConIdRowIndex(model::ConstraintId id, unsigned r);
  void addLpColColIndices(int lpCol, unsigned c);
  void addLpRowRowIndices(int lpRow, unsigned r);

  // Required-key lookups: the key must be mapped (asserted).
  unsigned varIdToColIndex(model::VariableId id) const;
  model::VariableId colIndexToVarId(unsigned c) const;
  unsigned conIdToRowIndex(model::ConstraintId id) const;
  model::ConstraintId rowIndexToConId(unsigned r) const;
  unsigned lpColIndexToColIndex(int lpCol) const;
  int colIndexToLpColIndex(unsigned c) const;
  unsigned lpRowIndexToRowIndex(int lpRow) const;
  int rowIndexToLpRowIndex(unsigned r) const;

  // Presence-testing forms.
  std::optional<int> findColIndexToLpColIndex(unsigned c) const;
  // Empty for an LP column without a pool column (an artificial one).
  std::optional<unsigned> findLpColIndexToColIndex(int lpCol) const;
  bool rowIndexToLpRowIndexExists(unsigned r) const;
  std::optional<model::ConstraintId> findRowIndexToConId(unsigned r) const;

  void removeLpColumnOnly(int lpCol);
  void removeLpColumn(int lpCol, unsigned c);
  void removeLpRowOnly(int lpRow);
  void removeLpRow(int lpRow, unsigned r);

  std::vector<EdgeRowExprs>& getEdgeIdToRowExprs() { return edgeRowExprs_; }
  std::vector<VertexRowExprs>& getVertexIdToRowExprs() { return vertexRowExprs_; }
  std::vector<TargetRowExprs>& getSubproblemIdToRowExprs() { return targetRowExprs_; }
  const std::vector<EdgeRowExprs>& getEdgeIdToRowExprs() const { return edgeRowExprs_; }
  const std::vector<VertexRowExprs>& getVertexIdToRowExprs() const { return vertexRowExprs_; }
  const std::vector<TargetRowExprs>& getSubproblemIdToRowExprs() const { return targetRowExprs_; }
  EdgeRowExprs& getEdgeIdToRowExpr(model::GraphId g) { return edgeRowExprs_[model::value(g)]; }
  const EdgeRowExprs& getEdgeIdToRowExpr(model::GraphId g) const { return edgeRowExprs_[model::value(g)]; }
  VertexRowExprs& getVertexIdToRowExpr(model::GraphId g) { return vertexRowExprs_[model::value(g)]; }
  const VertexRowExprs& getVertexIdToRowExpr(model::GraphId g) const { return vertexRowExprs_[model::value(g)]; }
  TargetRowExprs& getSubproblemTargetIdIndexToRowExpr(model::GraphModelId m) { return targetRowExprs_[model::value(m)]; }
  const TargetRowExprs& getSubproblemTargetIdIndexToRowExpr(model::GraphModelId m) const {
    return targetRowExprs_[model::value(m)];
  }
  // Cut rows per graph id, in creation order.
  std::vector<std::vector<unsigned>>& getSrCutInfos() { return cutRows_; }
  std::vector<unsigned>& getSrCutInfos(model::GraphId g) { return cutRows_[model::value(g)]; }
  const std::vector<unsigned>& getSrCutInfos(model::GraphId g) const { return cutRows_[model::value(g)]; }
  // Edge-use branching rows, in creation order.
  std::vector<unsigned>& getEdgeUseRows() { return edgeUseRows_; }
  const std::vector<unsigned>& getEdgeUseRows() const { return edgeUseRows_; }

 private:
  static constexpr unsigned kNone = 0xFFFFFFFFu;

  Pool<Column> columns_;
  std::unordered_map<model::VariableId, unsigned> varToCol_;
  std::unordered_map<unsigned, model::VariableId> colToVar_;
  // LP positions are dense, so the LP maps are vectors: kNone / -1 mark
  // positions and pool entries without a partner.
  std::vector<unsigned> lpColToCol_;
  std::vector<int> colToLpCol_;
  Pool<Row> rows_;
  std::unordered_map<model::ConstraintId, unsigned> conToRow_;
  std::unordered_map<unsigned, model::ConstraintId> rowToCon_;
  std::vector<unsigned> lpRowToRow_;
  std::vector<int> rowToLpRow_;
  std::vector<EdgeRowExprs> edgeRowExprs_;
  std::vector<VertexRowExprs> vertexRowExprs_;
  std::vector<TargetRowExprs> targetRowExprs_;
  std::vector<std::vector<unsigned>> cutRows_;
  std::vector<unsigned> edgeUseRows_;
};

}  // namespace ravlen
