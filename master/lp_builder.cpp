/*
 * Keeps the LP in step with the DataMapper's pools as rows and columns come and go, and saves and
 * restores a basis by pool index. Coefficients are worked out from whichever side arrives later: a
 * new row is tested against the columns already in the LP, while a new path looks up its edges in
 * the column-side index and picks the rows already there. Position maps are updated after the LP
 * call, from the earlier row or column count when adding and from the returned mask when deleting.
 */
#include "master/lp_builder.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace ravlen {
namespace {

// Path coefficients of at most this magnitude make no matrix entry, whether the row or the column
// is being added.
constexpr double kZero = 1e-6;

// Tells whether a cut row is registered for a graph; a graph beyond the end of the list has none.
bool isListed(const std::vector<std::vector<unsigned>>& cutRows, model::GraphId g, unsigned r) {
  const auto gi = static_cast<std::size_t>(model::value(g));
  if (gi >= cutRows.size()) return false;
  const auto& list = cutRows[gi];
  return std::find(list.begin(), list.end(), r) != list.end();
}

}  // namespace

LpBuilder::LpBuilder(DataMapper& mapper, lp::LpInterface& lp, std::vector<model::GraphModel>& graphModels)
    : mapper_(mapper), lp_(lp), graphModels_(graphModels) {}

// The id is used directly as a position in the list, without a range check.
const model::GraphModel& LpBuilder::getGraphModel(model::GraphModelId id) const {
  return graphModels_[model::value(id)];
}

// Walks the path with a running remainder: members add their numerator, and each full denominator
// adds one to the coefficient. With denominator 2 and numerators 1, three member visits give
// states 1, 0, 1 and a coefficient of 1. The column's graph model must still have its graph.
int LpBuilder::getSrCoef(const Column& col, const cuts::SrCutVariant& cut) const {
  const GraphInterface& graph = *getGraphModel(*col.graphModel).graph;
  return std::visit(
      [&](const auto& c) {
        constexpr unsigned m = std::decay_t<decltype(c)>::kDenominator;
        unsigned state = 0;
        int sum = 0;
        for (unsigned e : col.edges) {
          // Only the start vertex of each edge is looked at, so the end vertex of the last edge
          // does not count.
          const uint32_t v = graph.getFromVertex(static_cast<model::EdgeId>(e));
          if (std::find(c.neighbours.begin(), c.neighbours.end(), v) == c.neighbours.end()) {
            // A vertex outside the neighbours wipes the remainder. With denominator 2, two members
            // of numerator 1 with such a vertex between them give 0 instead of 1.
            state = 0;
            continue;
          }
          for (const cuts::SrCutMember& member : c.members) {
            if (member.vertex != v) continue;
            state += member.numerator;
            if (state >= m) {
              sum += static_cast<int>(state / m);
              state %= m;
            }
            // At most one member is counted for each visit to a vertex.
            break;
          }
        }
        return sum;
      },
      cut);
}

// Coefficient of one path column in the row being added: graph terms along the path, the target's
// own coefficient, the cut part and the edge-use part, summed.
double LpBuilder::pathCoef(RowView& view, const Column& col) const {
  const model::GraphModel& gm = getGraphModel(*col.graphModel);
  assert(gm.graph != nullptr);
  const GraphInterface& graph = *gm.graph;
  const model::GraphId g = graph.graph_id;
  const uint32_t gi = model::value(g);

  // The row's terms are gathered once for each graph and kept in the view, so later columns on
  // that graph reuse the lookup tables. Repeated terms are summed here.
  auto it = view.graphs.find(gi);
  if (it == view.graphs.end()) {
    GraphTerms terms;
    if (auto expr = view.row.getGraphExpr(g)) {
      for (const auto& t : expr->get().vertexTerms.terms) terms.vertex[model::value(t.id)] += t.coef;
      for (const auto& t : expr->get().edgeTerms.terms) terms.edge[model::value(t.id)] += t.coef;
    }
    it = view.graphs.emplace(gi, std::move(terms)).first;
  }
  const GraphTerms& terms = it->second;
  double d = 0.0;
  // Some rows leave out the graph terms of certain domains; the parts further down are added
  // regardless.
  if ((!terms.vertex.empty() || !terms.edge.empty()) && view.row.countsGraphTermsOf(gm.domain)) {
    // Each use of an edge counts, so a path that repeats an edge adds its terms again. Vertex
    // coefficient 2 and edge coefficient -1 add 1 per use.
    for (unsigned e : col.edges) {
      if (!terms.vertex.empty()) {
        auto v = terms.vertex.find(graph.getFromVertex(static_cast<model::EdgeId>(e)));
        if (v != terms.vertex.end()) d += v->second;
      }
      if (!terms.edge.empty()) {
        auto ed = terms.edge.find(e);
        if (ed != terms.edge.end()) d += ed->second;
      }
    }
  }
  if (auto coefs = view.row.getSubproblemExpr(*col.graphModel)) {
    d += coefs->get().at(*col.targetIndex);
  }
  if (view.row.type == Row::Type::Cut) {
    // The cut must be listed for this path's graph, otherwise it adds nothing.
    if (isListed(mapper_.getSrCutInfos(), g, view.index)) d += getSrCoef(col, view.row.cut);
  }
  if (view.row.edgeUse && view.row.edgeUse->counts(col)) d += 1.0;
  return d;
}

// Appends a variable column's entry to the row being built. All terms of the variable are summed
// first, so 1 and -1 cancel and make no entry; the zero test is exact here, unlike for paths.
void LpBuilder::addMasterRow(const Row& row, int& count, std::vector<int>& indices, std::vector<double>& values,
                             int lpCol, unsigned colIndex) {
  const model::VariableId id = mapper_.colIndexToVarId(colIndex);
  double d = 0.0;
  bool found = false;
  for (const auto& t : row.masterTerms.terms) {
    if (t.id != id) continue;
    d += t.coef;
    found = true;
  }
  if (!found || d == 0.0) return;
  indices.push_back(lpCol);
  values.push_back(d);
  ++count;
}

// Appends the matrix entries of one path column, reached from the path's side instead of by
// scanning all rows.
void LpBuilder::addPathCol(const Column& col, std::vector<int>& indices, std::vector<double>& values, int& count) {
  const model::GraphModel& gm = getGraphModel(*col.graphModel);
  assert(gm.graph != nullptr);
  const GraphInterface& graph = *gm.graph;
  const model::GraphId g = graph.graph_id;
  // Keyed by pool row, because vertex, edge, target and edge-use lists can all lead to the same
  // row.
  std::unordered_map<unsigned, double> acc;
  // graphTerms: the list of a vertex or an edge, whose rows may leave
  // this graph model's paths out.
  auto addList = [&](const DataMapper::RowExpr& list, bool graphTerms) {
    // The index also covers pool rows outside the LP, such as lazy ones, and these are skipped.
    for (const auto& t : list.terms)
      if (mapper_.rowIndexToLpRowIndexExists(t.id) &&
          (!graphTerms || mapper_.getRow(t.id).countsGraphTermsOf(gm.domain)))
        acc[t.id] += t.coef;
  };
  const auto gi = static_cast<std::size_t>(model::value(g));
  // One size check serves both maps because they are built with the same number of graphs.
  if (gi < mapper_.getVertexIdToRowExprs().size()) {
    const auto& vertexMap = mapper_.getVertexIdToRowExpr(g);
    const auto& edgeMap = mapper_.getEdgeIdToRowExpr(g);
    for (unsigned e : col.edges) {
      if (!vertexMap.empty()) {
        auto v = vertexMap.find(static_cast<model::VertexId>(graph.getFromVertex(static_cast<model::EdgeId>(e))));
        if (v != vertexMap.end()) addList(v->second, true);
      }
      if (!edgeMap.empty()) {
        auto ed = edgeMap.find(static_cast<model::EdgeId>(e));
        if (ed != edgeMap.end()) addList(ed->second, true);
      }
    }
  }
  const auto mi = static_cast<std::size_t>(model::value(*col.graphModel));
  if (mi < mapper_.getSubproblemIdToRowExprs().size()) {
    const auto& targets = mapper_.getSubproblemTargetIdIndexToRowExpr(*col.graphModel);
    // Target coefficients hold for the graph model itself, so the domain test is switched off.
    if (*col.targetIndex < targets.size()) addList(targets[*col.targetIndex], false);
  }
  if (gi < mapper_.getSrCutInfos().size()) {
    for (unsigned r : mapper_.getSrCutInfos(g)) {
      if (!mapper_.rowIndexToLpRowIndexExists(r)) continue;
      const int k = getSrCoef(col, mapper_.getRow(r).cut);
      if (k != 0) acc[r] = k;
    }
  }
  for (unsigned r : mapper_.getEdgeUseRows()) {
    if (!mapper_.rowIndexToLpRowIndexExists(r)) continue;
    const auto& use = mapper_.getRow(r).edgeUse;
    if (use && use->counts(col)) acc[r] += 1.0;
  }
  // Small values are dropped only now, after all the parts have been summed.
  std::vector<std::pair<int, double>> entries;
  entries.reserve(acc.size());
  for (const auto& [r, v] : acc)
    if (std::abs(v) > kZero) entries.emplace_back(mapper_.rowIndexToLpRowIndex(r), v);
  // Sorting by LP row makes the entry order independent of the hash map's order.
  std::sort(entries.begin(), entries.end());
  for (const auto& [lpRow, v] : entries) {
    indices.push_back(lpRow);
    values.push_back(v);
    ++count;
  }
}

// Builds the new rows against the current columns, sends them in one call and then records their
// positions.
void LpBuilder::addRows(const std::vector<unsigned>& rows, unsigned iteration) {
  if (rows.empty()) return;
  // All types are checked before anything changes. Model rows are refused because they enter the
  // LP during the initial set-up.
  for (unsigned r : rows) {
    const Row::Type t = mapper_.getRow(r).type;
    if (t != Row::Type::Branch && t != Row::Type::Lazy && t != Row::Type::Cut)
      throw std::domain_error("Unknown row type");
  }
  // Taken before the LP grows: with 10 rows present, two new ones get positions 10 and 11.
  const int n = lp_.getNumRows();
  std::vector<double> lower, upper;
  std::vector<int> starts, indices;
  std::vector<double> values;
  int count = 0;
  for (unsigned r : rows) {
    const Row& row = mapper_.getRow(r);
    lower.push_back(row.lower);
    upper.push_back(row.upper);
    starts.push_back(count);
    // The view refers to the pool row and starts with an empty cache, so terms of one row can't
    // leak into the next.
    RowView view{row, r, {}};
    const int cols = lp_.getNumCols();
    for (int j = 0; j < cols; ++j) {
      const std::optional<unsigned> c = mapper_.findLpColIndexToColIndex(j);
      // A column without a pool entry is artificial and gets no coefficient in the new row.
      if (!c) continue;
      const Column& col = mapper_.getColumn(*c);
      if (!col.inLp) continue;
      if (col.type == Column::Type::Variable) {
        addMasterRow(row, count, indices, values, j, *c);
      } else if (col.type == Column::Type::Path) {
        const double d = pathCoef(view, col);
        if (std::abs(d) > kZero) {
          indices.push_back(j);
          values.push_back(d);
          ++count;
        }
      } else {
        throw std::domain_error("Unknown column type");
      }
    }
  }
  lp_.addRows(static_cast<int>(rows.size()), lower.data(), upper.data(), count, starts.data(), indices.data(),
              values.data());
  // Runs after the LP call, so if that call throws, the maps and flags are still as before.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Row& row = mapper_.getRow(rows[i]);
    mapper_.addLpRowRowIndices(n + static_cast<int>(i), rows[i]);
    row.inLp = true;
    row.lastUsed = iteration;
  }
}

// Accepts path columns only; variable columns are created by the initial set-up. An empty list
// still leads to an LP call with zero columns.
void LpBuilder::addCols(const std::vector<unsigned>& cols, unsigned iteration, bool phaseOne) {
  for (unsigned c : cols)
    if (mapper_.getColumn(c).type != Column::Type::Path) throw std::domain_error("Unknown column type");
  const int n = lp_.getNumCols();
  std::vector<double> costs, lower, upper;
  std::vector<int> starts, indices;
  std::vector<double> values;
  int count = 0;
  for (unsigned c : cols) {
    const Column& col = mapper_.getColumn(c);
    // In phase one the paths cost nothing, whatever their real cost.
    costs.push_back(phaseOne ? 0.0 : col.cost);
    lower.push_back(col.lower);
    upper.push_back(col.upper);
    starts.push_back(count);
    // Only rows already in the LP get an entry; a row added later finds this column in addRows,
    // once inLp is set below.
    addPathCol(col, indices, values, count);
  }
  lp_.addCols(static_cast<int>(cols.size()), costs.data(), lower.data(), upper.data(), count, starts.data(),
              indices.data(), values.data());
  for (std::size_t i = 0; i < cols.size(); ++i) {
    Column& col = mapper_.getColumn(cols[i]);
    mapper_.addLpColColIndices(n + static_cast<int>(i), cols[i]);
    col.inLp = true;
    col.lastUsed = iteration;
  }
}

// Deletes rows from the LP while they stay in the pool, then renumbers the survivors.
void LpBuilder::removeRows(const std::vector<unsigned>& rows) {
  if (rows.empty()) return;
  // Checked before anything changes: a row outside the LP has no position
  // in the mask to mark.
  for (unsigned r : rows)
    if (!mapper_.rowIndexToLpRowIndexExists(r) || !mapper_.getRow(r).inLp)
      throw std::logic_error("removeRows: pool row " + std::to_string(r) + " is not in the LP");
  const int n = lp_.getNumRows();
  // Going in, 1 marks a row to delete; coming back, each entry is the new position or -1. Deleting
  // row 1 of 4 turns 0, 1, 0, 0 into 0, -1, 1, 2.
  std::vector<int> mask(static_cast<std::size_t>(n), 0);
  for (unsigned r : rows) {
    Row& row = mapper_.getRow(r);
    row.inLp = false;
    // The old LP position is needed here, so the maps must not be touched before the mask is
    // complete.
    mask[static_cast<std::size_t>(mapper_.rowIndexToLpRowIndex(r))] = 1;
  }
  lp_.deleteRows(mask);
  int kept = 0;
  // Going upwards matters: a surviving row moves only to a lower position, whose old entry has
  // already been read.
  for (int i = 0; i < n; ++i) {
    const int to = mask[static_cast<std::size_t>(i)];
    if (to == i) {
      ++kept;
      continue;
    }
    // Every LP row is expected to have a pool row, so this lookup has no missing case, unlike the
    // one for columns.
    const unsigned r = mapper_.lpRowIndexToRowIndex(i);
    if (to == -1) {
      mapper_.removeLpRow(i, r);
    } else {
      mapper_.addLpRowRowIndices(to, r);
      ++kept;
    }
  }
  // Positions past the new end keep no stale entries.
  for (int i = kept; i < n; ++i) mapper_.removeLpRowOnly(i);
}

// Works like removeRows, but also has to cope with LP columns that have no pool column.
void LpBuilder::removeCols(const std::vector<unsigned>& cols) {
  if (cols.empty()) return;
  for (unsigned c : cols)
    if (!mapper_.findColIndexToLpColIndex(c) || !mapper_.getColumn(c).inLp)
      throw std::logic_error("removeCols: pool column " + std::to_string(c) + " is not in the LP");
  // This count includes artificial columns, since the mask covers every LP position.
  const int n = lp_.getNumCols();
  std::vector<int> mask(static_cast<std::size_t>(n), 0);
  for (unsigned c : cols) {
    Column& col = mapper_.getColumn(c);
    col.inLp = false;
    mask[static_cast<std::size_t>(mapper_.colIndexToLpColIndex(c))] = 1;
  }
  lp_.deleteCols(mask);
  int kept = 0;
  for (int j = 0; j < n; ++j) {
    const int to = mask[static_cast<std::size_t>(j)];
    if (to == j) {
      ++kept;
      continue;
    }
    // Counted before the pool lookup, so that artificial columns are included in the new column
    // count.
    if (to != -1) ++kept;
    // Artificial columns have no pool column: only their positions move.
    const std::optional<unsigned> c = mapper_.findLpColIndexToColIndex(j);
    if (!c) {
      // The position it moves to may still name the pool column that stood there before, so that
      // entry is cleared.
      if (to != -1) mapper_.removeLpColumnOnly(to);
      continue;
    }
    if (to == -1) {
      mapper_.removeLpColumn(j, *c);
    } else {
      mapper_.addLpColColIndices(to, *c);
    }
  }
  // Positions from the new column count upwards no longer exist in the LP.
  for (int j = kept; j < n; ++j) mapper_.removeLpColumnOnly(j);
}

// Records only what differs from the default of columns at their lower bound and basic rows. Pool
// indices are stored because LP positions shift when rows or columns are removed. Artificial
// columns have no pool index and are not recorded.
LpBuilder::PoolBasis LpBuilder::captureBasis() const {
  using S = lp::LpInterface::VarStatus;
  PoolBasis out;
  std::vector<S> cols, rows;
  lp_.getStatuses(cols, rows);
  for (std::size_t j = 0; j < cols.size(); ++j)
    if (cols[j] != S::AtLower)
      if (const std::optional<unsigned> c = mapper_.findLpColIndexToColIndex(static_cast<int>(j)))
        out.cols.emplace_back(*c, cols[j]);
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i] != S::Basic) out.rows.emplace_back(mapper_.lpRowIndexToRowIndex(static_cast<int>(i)), rows[i]);
  return out;
}

// Fills in the same defaults that captureBasis leaves out, then applies the recorded statuses.
// Entries that have since left the LP are skipped, and newcomers keep the default.
void LpBuilder::restoreBasis(const PoolBasis& basis) {
  using S = lp::LpInterface::VarStatus;
  // An empty record leaves the LP's current basis alone.
  if (basis.cols.empty() && basis.rows.empty()) return;
  std::vector<S> cols(static_cast<std::size_t>(lp_.getNumCols()), S::AtLower);
  std::vector<S> rows(static_cast<std::size_t>(lp_.getNumRows()), S::Basic);
  for (const auto& [c, s] : basis.cols)
    if (const std::optional<int> j = mapper_.findColIndexToLpColIndex(c)) cols[static_cast<std::size_t>(*j)] = s;
  for (const auto& [r, s] : basis.rows)
    if (mapper_.rowIndexToLpRowIndexExists(r)) rows[static_cast<std::size_t>(mapper_.rowIndexToLpRowIndex(r))] = s;
  lp_.setStatuses(cols, rows);
}

}  // namespace ravlen
