/*
 * Builds small networks by hand, moves rows and columns through LpBuilder and checks the resulting
 * LP entry by entry. Most tests turn a Small model into a Network, put extra rows and columns into
 * the mapper's pools, and hand their pool indices to the builder. Matrix checks swap in a
 * RecordingLp and read its stored entries; the basis test needs a real solve, so it keeps the
 * network's own LP. Pool indices stay fixed while LP indices shift on removal, so tests look
 * positions up through the mapper after a change. The last test compares random sequences with a
 * coefficient computed separately from the constraints.
 */
#include "master/lp_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <variant>
#include <vector>

#include "master/data_mapper.hpp"
#include "master/master_test_util.hpp"
#include "master/row.hpp"
#include "model/model.hpp"

namespace ravlen {
namespace {

using testing::buildNetwork;
using testing::Network;
using testing::RecordingLp;
using instance::testing::edge;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Vertices 0..5 of one resource-free acyclic graph. Tails: e0 0, e1 1, e2 2,
// e3 0, e4 1, e5 3, e6 4, e7 2, e8 3.
std::vector<IEdge> dagEdges() {
  // Every edge runs from a lower to a higher vertex, which keeps the graph acyclic and lets
  // enumeratePaths terminate. An edge's id is also its position in the list; Small::e and
  // expectedCoef index by it.
  return {edge(0, 0, 1), edge(1, 1, 2), edge(2, 2, 3), edge(3, 0, 2), edge(4, 1, 3),
          edge(5, 3, 4), edge(6, 4, 5), edge(7, 2, 4), edge(8, 3, 5)};
}

IVertex vtx(uint32_t v) { return IVertex{makeId<VertexId>(v), makeId<GraphId>(0)}; }

// Two subproblems on one graph, a master variable, and no constraints
// unless the caller adds them.
struct Small {
  // g holds the address of the graph that m.addGraph returned, so use a Small where it was built:
  // a copy's g would still point at the first one's graph.
  IModel m;
  const IGraph* g = nullptr;
  Small() {
    g = &m.addGraph(dagEdges(), std::vector<double>(9, 1.0), {}, {}, IGraph::PathSense::NoneType);
    // The two subproblems share the graph but differ in source and target: eight paths lead from 0
    // to 5 and three from 1 to 4. Graph terms therefore apply to both, while subproblem terms tell
    // them apart.
    m.addSubproblem(*g, makeId<VertexId>(0), makeId<VertexId>(5), 0.0, 0.0, 3.0, IVariable::Domain::Continuous, {},
                    {});
    m.addSubproblem(*g, makeId<VertexId>(1), makeId<VertexId>(4), 0.0, 0.0, 3.0, IVariable::Domain::Continuous, {},
                    {});
    // This variable takes pool column 0 and LP column 0 after initialize, so path columns in these
    // tests start at pool index 1.
    m.addVariable(1.0, 0.0, kInf, IVariable::Domain::Continuous);
  }
  const IEdge* e(uint32_t i) const { return &g->edges[i]; }
};

// The LP is swapped before initialize, so the rows and columns that initialize puts in are
// recorded too and the mapper's indices match the recorder's.
std::unique_ptr<Network> recorded(const IModel& m) {
  auto n = buildNetwork(m);
  n->lp = std::make_unique<RecordingLp>();
  n->initialize();
  return n;
}

// The edges are taken as given, with no check that they join up. Several tests rely on this and
// use lists such as {0, 5, 1} or {1, 1} to reach a wanted sequence of tails.
Column path(model::GraphModelId gm, std::vector<unsigned> edges) {
  return Column(Column::Type::Path, 1.0, 0.0, kInf, gm, 0, edges, false);
}

template <std::size_t I>
cuts::SrCutVariant cut(std::vector<std::pair<uint32_t, uint8_t>> members, std::vector<uint32_t> memory) {
  cuts::SrCutShape<I> c;
  for (std::size_t k = 0; k < members.size(); ++k) c.members[k] = {members[k].first, members[k].second};
  c.neighbours = std::move(memory);
  return cuts::SrCutVariant(std::in_place_index<I>, std::move(c));
}

TEST(Row, CutRowsGetTheirRightHandSide) {
  // The upper bound is the sum of the numerators over the denominator, rounded down: five ones
  // over 2 give 2, then 2 + 1 + 1 + 1 = 5 over 3 gives 1, and a single 1 over 2 gives 0.
  EXPECT_EQ(Row(cut<2>({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}, {})).upper, 2.0);
  EXPECT_EQ(Row(cut<3>({{0, 2}, {1, 1}, {2, 1}, {3, 1}}, {})).upper, 1.0);
  const Row r(cut<0>({{7, 1}}, {}));
  EXPECT_EQ(r.upper, 0.0);
  EXPECT_EQ(r.lower, -1.0);
  EXPECT_EQ(r.type, Row::Type::Cut);
  EXPECT_FALSE(r.inLp);
  EXPECT_EQ(r.lastUsed, Row::kNeverUsed);
  // Shapes 0 to 2 answer to one bit, 3 to 5 to two and 6 to 10 to three. The inner loop tries all
  // three widths, so a shape that also accepted a wrong width would fail.
  for (std::size_t i = 0; i < cuts::kNumCutShapes; ++i) {
    const unsigned bits = i < 3 ? 1 : (i < 6 ? 2 : 3);
    cuts::SrCutVariant v;
    // emplace needs its index at compile time, hence a switch instead of using i directly. A shape
    // without a case here would leave v at the variant's first alternative and be tested as shape
    // 0.
    switch (i) {
#define RAVLEN_CASE(I) \
  case I:              \
    v.emplace<I>();    \
    break;
      RAVLEN_CASE(0) RAVLEN_CASE(1) RAVLEN_CASE(2) RAVLEN_CASE(3) RAVLEN_CASE(4) RAVLEN_CASE(5)
      RAVLEN_CASE(6) RAVLEN_CASE(7) RAVLEN_CASE(8) RAVLEN_CASE(9) RAVLEN_CASE(10)
#undef RAVLEN_CASE
    }
    for (unsigned char w = 1; w <= 3; ++w) EXPECT_EQ(cuts::hasNumBits(w, v), w == bits) << "shape " << i;
  }
}

TEST(Row, GraphTermsComeFromTheMapOrTheVector) {
  // The vector form is indexed by graph id. A slot inside it that has no terms still yields an
  // expression, an empty one, while an id past its end yields nothing.
  std::vector<model::LinearGraphExpr> vec(3);
  vec[1].vertexTerms.terms.push_back({2.0, model::VertexId{4}});
  const Row dense(Row::Type::Model, 0, 1, {}, {}, std::move(vec), true);
  EXPECT_FALSE(dense.getGraphExpr(model::GraphId{5}).has_value());
  ASSERT_TRUE(dense.getGraphExpr(model::GraphId{2}).has_value());
  EXPECT_TRUE(dense.getGraphExpr(model::GraphId{2})->get().empty());
  EXPECT_EQ(dense.getGraphExpr(model::GraphId{1})->get().vertexTerms.size(), 1u);

  // In the map form a graph without an entry yields nothing, even when its id is lower than one
  // that is present.
  std::unordered_map<model::GraphId, model::LinearGraphExpr> map;
  map[model::GraphId{3}].edgeTerms.terms.push_back({1.0, model::EdgeId{0}});
  const Row sparse(Row::Type::Branch, 0, 1, std::move(map), false);
  EXPECT_TRUE(sparse.getGraphExpr(model::GraphId{3}).has_value());
  EXPECT_FALSE(sparse.getGraphExpr(model::GraphId{0}).has_value());
  EXPECT_FALSE(sparse.getSubproblemExpr(model::GraphModelId{0}).has_value());
}

TEST(LpBuilder, SrCoefficientExamples) {
  Small s;
  auto n = recorded(s.m);
  LpBuilder b(n->mapper, *n->lp, n->graphModels);
  const model::GraphModelId gm{0};
  // Edges by tail: 0 -> e0, 1 -> e1, 2 -> e2, 3 -> e5, 4 -> e6.
  const auto c32 = cut<1>({{0, 1}, {1, 1}, {2, 1}}, {0, 1, 2, 3});
  // The tails are 0, 3, 1. Vertex 0 brings the state to 1, vertex 3 is no member but lies in the
  // memory and keeps it, and vertex 1 completes the denominator 2.
  EXPECT_EQ(b.getSrCoef(path(gm, {0, 5, 1}), c32), 1);  // a, d, b
  EXPECT_EQ(b.getSrCoef(path(gm, {0, 6, 1}), c32), 0);  // a, x, b: x resets
  EXPECT_EQ(b.getSrCoef(path(gm, {0, 1, 2}), c32), 1);  // a, b, c: state ends at 1
  const auto c12 = cut<0>({{1, 1}}, {1, 3});
  // Tail 1 is visited twice, so its numerator counts twice: 1 + 1 reaches the denominator 2.
  EXPECT_EQ(b.getSrCoef(path(gm, {1, 1}), c12), 1);
  EXPECT_EQ(b.getSrCoef(path(gm, {1, 5, 1}), c12), 1);  // 3 in memory in between
  EXPECT_EQ(b.getSrCoef(path(gm, {1, 6, 1}), c12), 0);  // 4 outside
  EXPECT_EQ(b.getSrCoef(path(gm, {1}), c12), 0);
  const auto c43 = cut<3>({{0, 2}, {1, 1}, {2, 1}, {3, 1}}, {0, 1, 2, 3, 4});
  EXPECT_EQ(b.getSrCoef(path(gm, {0, 6, 2}), c43), 1);  // 2 + 1 = 3
  // A member outside the memory resets instead of counting.
  const auto missing = cut<1>({{0, 1}, {1, 1}, {2, 1}}, {0, 2});
  // Vertex 0 sets the state to 1, vertex 1 clears it, and vertex 2 brings it back only to 1, so
  // the result is 0. Counting vertex 1 despite the memory would give 1.
  EXPECT_EQ(b.getSrCoef(path(gm, {0, 1, 2}), missing), 0);
  cuts::SrCutVariant valueless = c12;
  // emplace destroys the old value before it builds the new one, so a conversion that throws in
  // between leaves the variant without a value. The assertion below confirms that this state was
  // reached before the throw from getSrCoef is tested.
  try {
    struct Boom {
      operator cuts::SrCutShape<0>() const { throw 1; }
    };
    valueless.emplace<0>(Boom{});
  } catch (int) {
  }
  ASSERT_TRUE(valueless.valueless_by_exception());
  EXPECT_THROW(b.getSrCoef(path(gm, {0}), valueless), std::bad_variant_access);
}

// The edge cases of the coefficient rule, formed row-wise and column-wise.
TEST(LpBuilder, CoefficientRuleBothDirections) {
  Small s;
  // Lazy rows: they can enter before or after the columns.
  // r0: vertex terms 1 on 0, 1 and 2 (a path 0->1->2 pays 2: 2 is no tail).
  s.m.addConstraint({}, {}, {{makeId<GraphId>(0), {{{1, vtx(0)}, {1, vtx(1)}, {1, vtx(2)}}, {}}}},
                    IConstraint::Sense::LessEqual, 5, true);
  // r1: edge terms 1 and -1 on e0 and e1: cancel along 0->1->2.
  s.m.addConstraint({}, {}, {{makeId<GraphId>(0), {{}, {{1, *s.e(0)}, {-1, *s.e(1)}}}}},
                    IConstraint::Sense::LessEqual, 5, true);
  // r2: edge term 0.5 on e1, master term 3, subproblem 1 coefficient 2.
  s.m.addConstraint({{3, makeId<VariableId>(0)}}, {{2, s.m.subproblems()[1].id}},
                    {{makeId<GraphId>(0), {{}, {{0.5, *s.e(1)}}}}}, IConstraint::Sense::GreaterEqual, 0, true);
  // Each pass uses a fresh network. When the rows enter first, addCols forms the entries; when the
  // columns enter first, addRows does. The same expectations have to hold for both.
  for (bool rowsFirst : {true, false}) {
    SCOPED_TRACE(rowsFirst ? "rows first" : "columns first");
    auto n = recorded(s.m);
    auto& lp = static_cast<RecordingLp&>(*n->lp);
    LpBuilder b(n->mapper, lp, n->graphModels);
    // a -> b -> c as edges e0, e1: the rule reads only the tails and edges.
    const unsigned c0 = n->mapper.getColumnPool().emplace(path(model::GraphModelId{0}, {0, 1}));
    const unsigned c1 = n->mapper.getColumnPool().emplace(
        Column(Column::Type::Path, 2.0, 0.0, kInf, model::GraphModelId{1}, 0, {1, 7}, false));
    // The same edge twice pays its terms twice.
    const unsigned c2 = n->mapper.getColumnPool().emplace(path(model::GraphModelId{0}, {1, 1}));
    const std::vector<unsigned> rows{0, 1, 2};
    if (rowsFirst) b.addRows(rows, 3);
    b.addCols({c0, c1, c2}, 4, false);
    if (!rowsFirst) b.addRows(rows, 3);
    const int r0 = n->mapper.rowIndexToLpRowIndex(0), r1 = n->mapper.rowIndexToLpRowIndex(1),
              r2 = n->mapper.rowIndexToLpRowIndex(2);
    const int j0 = n->mapper.colIndexToLpColIndex(c0), j1 = n->mapper.colIndexToLpColIndex(c1);
    // An absent entry reads as 0 here, so this helper cannot tell it from a stored zero. The
    // cancelled coefficient is therefore checked with count instead.
    auto at = [&](int r, int c) {
      auto it = lp.matrix.find({r, c});
      return it == lp.matrix.end() ? 0.0 : it->second;
    };
    EXPECT_EQ(at(r0, j0), 2.0);  // tails 0 and 1; c is no tail
    EXPECT_FALSE(lp.matrix.count({r1, j0}));  // cancels: no entry
    EXPECT_EQ(at(r2, j0), 0.5);
    EXPECT_EQ(at(r0, j1), 2.0);  // tails 1 and 2
    // Edge 1 pays 0.5 and the column belongs to subproblem 1, which adds 2. Column c0 has the same
    // edge but belongs to subproblem 0, so it gets 0.5 alone.
    EXPECT_EQ(at(r2, j1), 2.5);
    EXPECT_EQ(at(r2, 0), 3.0);  // the master variable
    const int j2 = n->mapper.colIndexToLpColIndex(c2);
    // Edge 1 occurs twice, so tail 1 pays 1 + 1 in r0, the edge pays -1 - 1 in r1, and 0.5 + 0.5
    // in r2.
    EXPECT_EQ(at(r0, j2), 2.0);
    EXPECT_EQ(at(r1, j2), -2.0);
    EXPECT_EQ(at(r2, j2), 1.0);
    EXPECT_EQ(n->mapper.getColumn(c0).lastUsed, 4u);
    EXPECT_EQ(n->mapper.getRow(1).lastUsed, 3u);
  }
}

// An edge-use row counts the paths of its graph model that use each of its
// edges at least as often as listed, once per path, whether the row or the
// column enters first.
TEST(LpBuilder, EdgeUseRowsBothDirections) {
  Small s;
  for (bool rowsFirst : {true, false}) {
    SCOPED_TRACE(rowsFirst ? "rows first" : "columns first");
    auto n = recorded(s.m);
    auto& lp = static_cast<RecordingLp&>(*n->lp);
    LpBuilder b(n->mapper, lp, n->graphModels);
    const unsigned r = n->mapper.getRowPool().emplace(Row::Type::Branch, 1.0, kInf, model::SubproblemCoefficients{},
                                                      false);
    // The pair asks for edge 1 at least twice, on graph model 0. One use gives 0, three uses still
    // give 1, and the column of graph model 1 gives 0 although it uses the edge twice.
    n->mapper.getRow(r).edgeUse = Row::EdgeUse{model::GraphModelId{0}, {{1u, 2u}}};
    // The pool received the row before its edgeUse was set, so the row has to be listed by hand
    // for columns that enter later to find it.
    n->mapper.getEdgeUseRows().push_back(r);
    const unsigned once = n->mapper.getColumnPool().emplace(path(model::GraphModelId{0}, {0, 1}));
    const unsigned twice = n->mapper.getColumnPool().emplace(path(model::GraphModelId{0}, {1, 1, 1}));
    const unsigned other = n->mapper.getColumnPool().emplace(
        Column(Column::Type::Path, 2.0, 0.0, kInf, model::GraphModelId{1}, 0, {1, 1}, false));
    if (rowsFirst) b.addRows({r}, 1);
    b.addCols({once, twice, other}, 2, false);
    if (!rowsFirst) b.addRows({r}, 1);
    const int lpRow = n->mapper.rowIndexToLpRowIndex(r);
    auto at = [&](unsigned c) {
      auto it = lp.matrix.find({lpRow, n->mapper.colIndexToLpColIndex(c)});
      return it == lp.matrix.end() ? 0.0 : it->second;
    };
    EXPECT_EQ(at(once), 0.0);
    EXPECT_EQ(at(twice), 1.0);
    EXPECT_EQ(at(other), 0.0);
  }
}

TEST(LpBuilder, PhaseOneCostsEmptyListsAndTypeErrors) {
  Small s;
  s.m.addConstraint({{1, makeId<VariableId>(0)}}, {}, {}, IConstraint::Sense::GreaterEqual, 1, false);
  auto n = recorded(s.m);
  auto& lp = static_cast<RecordingLp&>(*n->lp);
  LpBuilder b(n->mapper, lp, n->graphModels);
  const unsigned c = n->mapper.getColumnPool().emplace(
      Column(Column::Type::Path, 7.0, 0.0, kInf, model::GraphModelId{0}, 0, {0, 1, 2, 8}, false));
  // Counts are compared with this baseline because the LP has already been filled by initialize.
  const int rowsCalls = lp.addRowsCalls, colsCalls = lp.addColsCalls;
  b.addRows({}, 1);
  EXPECT_EQ(lp.addRowsCalls, rowsCalls);
  b.addCols({}, 1, true);
  EXPECT_EQ(lp.addColsCalls, colsCalls + 1);
  b.addCols({c}, 1, true);
  EXPECT_EQ(lp.cols.back().cost, 0.0);
  EXPECT_EQ(n->mapper.getColumn(c).cost, 7.0);

  // A model row (type 0) cannot be added; nothing changes.
  b.removeRows({0});
  const auto before = lp.rows.size();
  // The row was taken out first so that its type is the reason for the throw, not its presence in
  // the LP. It also shows that a model row, once removed, cannot return through addRows.
  EXPECT_THROW(b.addRows({0}, 2), std::domain_error);
  EXPECT_EQ(lp.rows.size(), before);
  EXPECT_FALSE(n->mapper.getRow(0).inLp);
  EXPECT_FALSE(n->mapper.rowIndexToLpRowIndexExists(0));
  EXPECT_THROW(b.addCols({0}, 2, false), std::domain_error);  // a master-variable column
}

// Removing a row or column that is not in the LP, alone or beside one that
// is, throws and leaves the LP and the maps as they were.
TEST(LpBuilder, RemovingWhatIsNotInTheLpThrowsAndChangesNothing) {
  Small s;
  s.m.addConstraint({{1, makeId<VariableId>(0)}}, {}, {}, IConstraint::Sense::GreaterEqual, 1, false);
  auto n = recorded(s.m);
  auto& lp = static_cast<RecordingLp&>(*n->lp);
  LpBuilder b(n->mapper, lp, n->graphModels);
  const unsigned outRow = n->mapper.getRowPool().emplace(Row::Type::Branch, 0.0, kInf,
                                                         model::LinearExpr<model::VariableId>{}, false);
  const unsigned outCol = n->mapper.getColumnPool().emplace(path(model::GraphModelId{0}, {0, 1, 2, 8}));
  // These indices lie beyond the end of the pools, so the check must also reject an index for
  // which there is no row or column to look at.
  const unsigned pastRows = static_cast<unsigned>(n->mapper.rowPoolSize()) + 5;
  const unsigned pastCols = static_cast<unsigned>(n->mapper.getColumnPool().size()) + 5;
  ASSERT_TRUE(n->mapper.getRow(0).inLp);
  ASSERT_TRUE(n->mapper.getColumn(0).inLp);
  const int row0 = n->mapper.rowIndexToLpRowIndex(0), col0 = n->mapper.colIndexToLpColIndex(0);
  const std::size_t numRows = lp.rows.size(), numCols = lp.cols.size();

  // The middle list puts a valid row before the invalid one: deleting while still checking would
  // lose row 0 before the throw. The first list spells out its type because the loop deduces the
  // element type from it alone.
  for (const std::vector<unsigned>& rows : {std::vector<unsigned>{outRow}, {0, outRow}, {pastRows}}) {
    EXPECT_THROW(b.removeRows(rows), std::logic_error);
    EXPECT_EQ(lp.rows.size(), numRows);
    EXPECT_TRUE(n->mapper.getRow(0).inLp);
    EXPECT_EQ(n->mapper.rowIndexToLpRowIndex(0), row0);
  }
  for (const std::vector<unsigned>& cols : {std::vector<unsigned>{outCol}, {0, outCol}, {pastCols}}) {
    EXPECT_THROW(b.removeCols(cols), std::logic_error);
    EXPECT_EQ(lp.cols.size(), numCols);
    EXPECT_TRUE(n->mapper.getColumn(0).inLp);
    EXPECT_EQ(n->mapper.colIndexToLpColIndex(0), col0);
  }

  // Removing twice: the second call finds the row and the column gone.
  b.removeRows({0});
  b.removeCols({0});
  EXPECT_THROW(b.removeRows({0}), std::logic_error);
  EXPECT_THROW(b.removeCols({0}), std::logic_error);
  // One less than at the start: the second calls threw without deleting anything more.
  EXPECT_EQ(lp.rows.size(), numRows - 1);
  EXPECT_EQ(lp.cols.size(), numCols - 1);
}

// A basis captured by pool index comes back at the new positions after
// rows and columns have moved: new columns at their lower bounds, new rows
// basic.
TEST(LpBuilder, PoolBasisFollowsRowsAndColumnsThatMoved) {
  using S = lp::LpInterface::VarStatus;
  Small s;
  s.m.addConstraint({{1, makeId<VariableId>(0)}}, {}, {{makeId<GraphId>(0), {{}, {{1, *s.e(0)}, {1, *s.e(4)}}}}},
                    IConstraint::Sense::GreaterEqual, 1, false);
  s.m.addConstraint({}, {}, {{makeId<GraphId>(0), {{}, {{1, *s.e(1)}, {1, *s.e(5)}}}}}, IConstraint::Sense::LessEqual,
                    1, false);
  // The network keeps its own LP here, since the test needs a solve that yields a real basis.
  auto n = buildNetwork(s.m);
  n->initialize();
  lp::LpInterface& lp = *n->lp;
  LpBuilder b(n->mapper, lp, n->graphModels);
  std::vector<unsigned> added;
  // The edge count picks the graph model: the two-edge path 1, 2, 4 belongs to subproblem 1, and
  // the longer ones run from 0 to 5 for subproblem 0.
  for (const std::vector<unsigned>& edges : {std::vector<unsigned>{0, 1, 2, 8}, {3, 2, 5, 6}, {0, 4, 8}, {1, 7}})
    added.push_back(n->mapper.getColumnPool().emplace(path(model::GraphModelId{edges.size() == 2 ? 1u : 0u}, edges)));
  b.addCols(added, 0, false);
  ASSERT_EQ(lp.solve(), lp::LpInterface::LpStatus::Optimal);
  // Keys the statuses by pool index so that two snapshots can be compared after LP positions have
  // shifted. An LP column without a pool column is skipped; rows are looked up without such an
  // allowance.
  auto byPool = [&] {
    std::vector<S> cols, rows;
    lp.getStatuses(cols, rows);
    std::map<unsigned, S> c, r;
    for (std::size_t j = 0; j < cols.size(); ++j)
      if (auto k = n->mapper.findLpColIndexToColIndex(static_cast<int>(j))) c[*k] = cols[j];
    for (std::size_t i = 0; i < rows.size(); ++i) r[n->mapper.lpRowIndexToRowIndex(static_cast<int>(i))] = rows[i];
    return std::pair(c, r);
  };
  const auto [cols, rows] = byPool();
  const LpBuilder::PoolBasis basis = b.captureBasis();

  // A nonbasic column leaves, keeping the count of basic entries; a column
  // and a row come in; the LP then solves from elsewhere.
  // The first one, so that the columns behind it move.
  auto first = std::find_if(cols.begin(), cols.end(), [](const auto& e) { return e.second == S::AtLower; });
  ASSERT_NE(first, cols.end());
  const unsigned gone = first->first;
  b.removeCols({gone});
  const unsigned newCol = n->mapper.getColumnPool().emplace(path(model::GraphModelId{0}, {3, 7, 6}));
  b.addCols({newCol}, 0, false);
  // The row has no terms and a range that includes 0, so it holds for any solution. Entering as
  // basic, it adds one row and one basic entry, which keeps the number of basic entries equal to
  // the number of rows.
  const unsigned newRow =
      n->mapper.getRowPool().emplace(Row::Type::Branch, -kInf, 5.0, model::LinearExpr<model::VariableId>{}, false);
  b.addRows({newRow}, 0);
  // All columns at their lower bounds and all rows basic is a valid basis, but not the captured
  // one, so restoreBasis has to bring the statuses back itself.
  lp.setStatuses(std::vector<S>(static_cast<std::size_t>(lp.getNumCols()), S::AtLower),
                 std::vector<S>(static_cast<std::size_t>(lp.getNumRows()), S::Basic));

  b.restoreBasis(basis);
  auto [colsAfter, rowsAfter] = byPool();
  EXPECT_EQ(colsAfter.at(newCol), S::AtLower);
  EXPECT_EQ(rowsAfter.at(newRow), S::Basic);
  colsAfter.erase(newCol);
  rowsAfter.erase(newRow);
  // The expected columns are the old snapshot without the removed one; the rows must match the old
  // snapshot in full, since none was removed.
  std::map<unsigned, S> kept = cols;
  kept.erase(gone);
  EXPECT_EQ(colsAfter, kept);
  EXPECT_EQ(rowsAfter, rows);
}

TEST(LpBuilder, RepeatedMasterTermsAreSummed) {
  Small s;
  auto n = recorded(s.m);
  auto& lp = static_cast<RecordingLp&>(*n->lp);
  LpBuilder b(n->mapper, lp, n->graphModels);
  model::LinearExpr<model::VariableId> terms;
  // Both terms name the same variable, so they must reach the LP as one entry, 2 + 1.5 = 3.5.
  terms.terms = {{2.0, model::VariableId{0}}, {1.5, model::VariableId{0}}};
  const unsigned r = n->mapper.getRowPool().emplace(Row::Type::Branch, 0.0, kInf, std::move(terms), false);
  b.addRows({r}, 0);
  EXPECT_EQ(lp.matrix.at({n->mapper.rowIndexToLpRowIndex(r), 0}), 3.5);
}

TEST(LpBuilder, RowsAddedInPhaseOneSkipArtificialColumns) {
  Small s;
  s.m.addConstraint({}, {}, {{makeId<GraphId>(0), {{{1, vtx(1)}}, {}}}}, IConstraint::Sense::LessEqual, 1, true);
  auto n = recorded(s.m);
  auto& lp = static_cast<RecordingLp&>(*n->lp);
  LpBuilder b(n->mapper, lp, n->graphModels);
  // An artificial column (no pool column) between the variable and a path.
  const double zero = 0.0, one = 1.0, inf = kInf;
  // Added straight to the LP, this column never passes through the mapper. LP column 0 is the
  // variable, 1 the artificial and 2 the path added next.
  lp.addCols(1, &one, &zero, &inf, 0, nullptr, nullptr, nullptr);
  const unsigned c = n->mapper.getColumnPool().emplace(path(model::GraphModelId{0}, {0, 1, 2, 8}));
  b.addCols({c}, 1, true);
  b.addRows({0}, 1);
  const int r = n->mapper.rowIndexToLpRowIndex(0);
  EXPECT_FALSE(lp.matrix.count({r, 1}));
  // The path's tails are 0, 1, 2 and 3, and the row's one term is on vertex 1, so the coefficient
  // is 1. It must land in column 2, not slide into the gap the artificial leaves.
  EXPECT_EQ(lp.matrix.at({r, 2}), 1.0);
  // Deleting the path moves nothing onto the artificial's map entry.
  b.removeCols({c});
  EXPECT_FALSE(n->mapper.findLpColIndexToColIndex(1).has_value());
  EXPECT_FALSE(n->mapper.findLpColIndexToColIndex(2).has_value());
  EXPECT_FALSE(n->mapper.findColIndexToLpColIndex(c).has_value());
  EXPECT_FALSE(n->mapper.getColumn(c).inLp);
}

TEST(DataMapper, MaskDeletionRenumbersBothDirections) {
  Small s;
  for (int i = 0; i < 5; ++i)
    s.m.addConstraint({{1, makeId<VariableId>(0)}}, {}, {}, IConstraint::Sense::LessEqual, i, false);
  auto n = recorded(s.m);
  // Pool rows 0..4 at LP rows 0..4, then two convexity rows.
  LpBuilder b(n->mapper, *n->lp, n->graphModels);
  // Rows 0, 2 and 4 keep their order and close up to LP rows 0, 1 and 2. The pool still holds 7
  // rows, five constraints and two convexity rows, because removal touches only the LP.
  b.removeRows({1, 3});
  EXPECT_EQ(n->mapper.rowIndexToLpRowIndex(2), 1);
  EXPECT_EQ(n->mapper.rowIndexToLpRowIndex(4), 2);
  EXPECT_EQ(n->mapper.lpRowIndexToRowIndex(1), 2u);
  EXPECT_EQ(n->mapper.lpRowIndexToRowIndex(2), 4u);
  EXPECT_FALSE(n->mapper.rowIndexToLpRowIndexExists(1));
  EXPECT_FALSE(n->mapper.rowIndexToLpRowIndexExists(3));
  EXPECT_EQ(n->mapper.rowPoolSize(), 7u);
  // LP row 1 pointed at pool row 2 until now; recording a new pair for an LP index replaces the
  // old one.
  n->mapper.addLpRowRowIndices(1, 3);
  EXPECT_EQ(n->mapper.lpRowIndexToRowIndex(1), 3u);
}

// Expected coefficient of a lazy model constraint in a path, straight from
// the user's constraint: tails' vertex terms, edge terms, the subproblem.
double expectedCoef(const IConstraint& c, const IGraph& g, SubproblemId sp, const std::vector<unsigned>& edges) {
  double d = 0.0;
  for (const auto& t : c.subproblemExpr)
    if (t.item == sp) d += t.coef;
  auto it = c.graphExprs.find(g.id);
  if (it == c.graphExprs.end()) return d;
  // The loop runs over the path's edges with repeats, so a vertex left twice or an edge used twice
  // pays twice. The target is no edge's source here and adds nothing.
  for (unsigned e : edges) {
    for (const auto& t : it->second.vertexTerms)
      if (t.item.id == g.edges[e].source) d += t.coef;
    for (const auto& t : it->second.edgeTerms)
      if (idValue(t.item.id) == e) d += t.coef;
  }
  return d;
}

void enumeratePaths(const IGraph& g, uint32_t at, uint32_t target, std::vector<unsigned>& cur,
                    std::vector<std::vector<unsigned>>& out) {
  // A path ends as soon as it reaches the target, so none is recorded that passes through it.
  // Starting at the target would record one empty path.
  if (at == target) {
    out.push_back(cur);
    return;
  }
  for (const IEdge& e : g.edges) {
    if (idValue(e.source) != at) continue;
    // cur is shared by the whole recursion, so each push needs its pop after the call; otherwise
    // edges of one branch would leak into the next. A cycle in the graph would make the recursion
    // endless.
    cur.push_back(idValue(e.id));
    enumeratePaths(g, idValue(e.target), target, cur, out);
    cur.pop_back();
  }
}

// Random add and remove sequences of lazy rows, cut rows and path columns:
// the maps agree with the in-LP flags and every LP coefficient equals the
// rule, whichever of row and column entered last.
TEST(LpBuilder, RandomSequencesKeepMapsAndMatrixRight) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Small s;
    for (int i = 0; i < 8; ++i) {
      LinearGraphExpr ge;
      // Coefficients may be 0, vertices may repeat and cancel, and vertex 5 has no outgoing edge,
      // so its terms never pay. This makes entries that must be left out as common as ordinary
      // ones are likely to be.
      for (int k = pick(0, 3); k > 0; --k) ge.vertexTerms.push_back({double(pick(-2, 2)), vtx(pick(0, 5))});
      for (int k = pick(0, 3); k > 0; --k) ge.edgeTerms.push_back({double(pick(-2, 2)), *s.e(pick(0, 8))});
      std::vector<ITerm<SubproblemId>> sps;
      if (pick(0, 1)) sps.push_back({double(pick(1, 3)), s.m.subproblems()[pick(0, 1)].id});
      std::vector<ITerm<VariableId>> vars;
      if (pick(0, 1)) vars.push_back({double(pick(1, 3)), makeId<VariableId>(0)});
      GraphExprs exprs;
      if (!ge.vertexTerms.empty() || !ge.edgeTerms.empty()) exprs[makeId<GraphId>(0)] = ge;
      s.m.addConstraint(vars, sps, exprs, IConstraint::Sense::LessEqual, 1, true);
    }
    auto n = recorded(s.m);
    auto& lp = static_cast<RecordingLp&>(*n->lp);
    LpBuilder b(n->mapper, lp, n->graphModels);
    std::vector<unsigned> cutRows;
    for (int k = 0; k < 2; ++k) {
      const unsigned r = n->mapper.getRowPool().emplace(cut<1>({{1, 1}, {2, 1}, {3, 1}}, {1, 2, 3, 4}));
      n->mapper.getRow(r).inLp = false;
      // Listing the cut under graph 0 lets columns that enter later find it. Both subproblems use
      // that graph, so the cut applies to the paths of both.
      n->mapper.getSrCutInfos(model::GraphId{0}).push_back(r);
      cutRows.push_back(r);
    }
    std::vector<std::pair<std::size_t, std::vector<unsigned>>> paths;  // (subproblem, edges)
    for (std::size_t sp = 0; sp < 2; ++sp) {
      std::vector<std::vector<unsigned>> found;
      std::vector<unsigned> cur;
      enumeratePaths(*s.g, idValue(s.m.subproblems()[sp].source), idValue(s.m.subproblems()[sp].target), cur, found);
      for (auto& p : found) {
        // Columns are added in the same order as paths, so path k has pool index firstPath + k.
        // The matrix check below relies on this to get back from a column to its edges.
        n->mapper.getColumnPool().emplace(Column(Column::Type::Path, 1.0, 0.0, kInf,
                                                 model::GraphModelId{static_cast<uint32_t>(sp)}, 0, p, false));
        paths.emplace_back(sp, p);
      }
    }
    const unsigned firstPath = 1;  // column 0 is the master variable
    for (int step = 0; step < 25; ++step) {
      std::vector<unsigned> inRows, outRows, inCols, outCols;
      for (unsigned r = 0; r < n->mapper.rowPoolSize(); ++r) {
        const Row& row = n->mapper.getRow(r);
        // addRows refuses model rows, so one that was removed could never come back. They stay in
        // the LP throughout.
        if (row.type == Row::Type::Model) continue;
        if (pick(0, 2) == 0) (row.inLp ? inRows : outRows).push_back(r);
      }
      for (unsigned c = firstPath; c < n->mapper.getColumnPool().size(); ++c)
        if (pick(0, 2) == 0) (n->mapper.getColumn(c).inLp ? inCols : outCols).push_back(c);
      b.removeRows(inRows);
      b.removeCols(inCols);
      // Either order may follow the removals. Where a row and a column enter in the same step, the
      // later call forms their entry, so both directions are exercised.
      if (pick(0, 1)) {
        b.addRows(outRows, step);
        b.addCols(outCols, step, false);
      } else {
        b.addCols(outCols, step, false);
        b.addRows(outRows, step);
      }
      // Maps against flags.
      std::set<unsigned> seenRows, seenCols;
      ASSERT_EQ(static_cast<int>(lp.rows.size()), lp.getNumRows());
      for (int i = 0; i < lp.getNumRows(); ++i) {
        const unsigned r = n->mapper.lpRowIndexToRowIndex(i);
        ASSERT_TRUE(n->mapper.getRow(r).inLp);
        ASSERT_EQ(n->mapper.rowIndexToLpRowIndex(r), i);
        EXPECT_EQ(lp.rows[i].second, n->mapper.getRow(r).upper);
        seenRows.insert(r);
      }
      // The loop above shows that rows in the LP carry the flag; this one shows that the others do
      // not, which catches a flag left set after removal.
      for (unsigned r = 0; r < n->mapper.rowPoolSize(); ++r)
        ASSERT_EQ(n->mapper.getRow(r).inLp, seenRows.count(r) == 1) << "row " << r;
      for (int j = 0; j < lp.getNumCols(); ++j) {
        const unsigned c = n->mapper.lpColIndexToColIndex(j);
        ASSERT_TRUE(n->mapper.getColumn(c).inLp);
        ASSERT_EQ(n->mapper.colIndexToLpColIndex(c), j);
        seenCols.insert(c);
      }
      for (unsigned c = 0; c < n->mapper.getColumnPool().size(); ++c) {
        ASSERT_EQ(n->mapper.getColumn(c).inLp, seenCols.count(c) == 1) << "column " << c;
        ASSERT_EQ(n->mapper.findColIndexToLpColIndex(c).has_value(), seenCols.count(c) == 1);
      }
      // Matrix against the rule.
      for (int i = 0; i < lp.getNumRows(); ++i) {
        const unsigned r = n->mapper.lpRowIndexToRowIndex(i);
        const Row& row = n->mapper.getRow(r);
        for (int j = 0; j < lp.getNumCols(); ++j) {
          const unsigned c = n->mapper.lpColIndexToColIndex(j);
          double want = 0.0;
          if (c == 0) {
            for (const auto& t : row.masterTerms.terms) want += t.coef;
          } else if (row.type == Row::Type::Cut) {
            // The builder's own function supplies the expected value, so this checks that both
            // directions agree with it; the function's values are pinned down by the worked
            // examples in SrCoefficientExamples.
            want = b.getSrCoef(n->mapper.getColumn(c), row.cut);
          } else if (const auto con = n->mapper.findRowIndexToConId(r)) {
            const auto& [sp, edges] = paths[c - firstPath];
            want = expectedCoef(s.m.constraints()[model::value(*con)], *s.g, s.m.subproblems()[sp].id, edges);
          } else if (auto coefs = row.getSubproblemExpr(*n->mapper.getColumn(c).graphModel)) {
            want = coefs->get().at(0);  // a convexity row
          }
          auto it = lp.matrix.find({i, j});
          const double got = it == lp.matrix.end() ? 0.0 : it->second;
          // All coefficients here are small integers, so a sum is either exactly 0 or at least 1
          // in size. A zero must be absent from the matrix, and the rest can be compared exactly,
          // without a tolerance.
          if (std::abs(want) <= 1e-6) {
            EXPECT_TRUE(it == lp.matrix.end()) << "row " << r << " column " << c;
          } else {
            EXPECT_EQ(got, want) << "row " << r << " column " << c;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace ravlen
