/*
 * Tests the translation of user constraints into dense or sparse rows and the renumbering of graph
 * ids afterwards. Small builders make user constraints, or ready rows whose coefficients encode
 * the graph id they started at, so that a test can tell which entry ended up where. The
 * translation tests go through translateConstraint and look at the kind chosen, the summed terms
 * and the copied fields. The renumbering tests apply a chain of operations to one object, so each
 * expectation there depends on the steps before it.
 */
#include "instance/network_model.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace ravlen::model {
namespace {

// Takes the graph first and the vertex second, the reverse of the order in which IVertex is
// filled.
IVertex vertex(uint32_t g, uint32_t v) {
  return IVertex{makeId<ravlen::VertexId>(v), makeId<ravlen::GraphId>(g)};
}
IEdge edge(uint32_t g, uint32_t e) {
  IEdge x;
  x.id = makeId<ravlen::EdgeId>(e);
  x.graphId = makeId<ravlen::GraphId>(g);
  return x;
}

// A user constraint with one vertex term on each graph listed.
IConstraint onGraphs(std::initializer_list<uint32_t> graphs) {
  IConstraint c;
  c.id = makeId<ravlen::ConstraintId>(7);
  // The map index creates the entry on first use. An empty list leaves the constraint without
  // graph entries, and an id listed twice would put two terms on one graph.
  for (uint32_t g : graphs)
    c.graphExprs[makeId<ravlen::GraphId>(g)].vertexTerms.push_back({1.0, vertex(g, 0)});
  return c;
}

ConstraintSparse sparseWithKeys(std::initializer_list<uint32_t> keys) {
  std::unordered_map<GraphId, LinearGraphExpr> graphs;
  // Key k carries one edge term with coefficient k and edge id k, which marks where an entry came
  // from after it is moved.
  for (uint32_t k : keys) graphs[GraphId{k}].edgeTerms.terms.push_back({double(k), EdgeId{k}});
  return ConstraintSparse(ConstraintId{0}, {}, {}, std::move(graphs), Constraint::Sense::Equal, 0.0, false);
}

ConstraintDense denseOfLength(std::size_t n) {
  std::vector<LinearGraphExpr> graphs(n);
  // Entry g gets coefficient g + 1, so it is never zero and still names its origin: 4.0 comes from
  // entry 3.
  for (std::size_t g = 0; g < n; ++g)
    graphs[g].vertexTerms.terms.push_back({double(g + 1), VertexId{uint32_t(g)}});
  return ConstraintDense(ConstraintId{0}, {}, {}, std::move(graphs), Constraint::Sense::LessEqual, 1.0,
                         false);
}

TEST(NetworkModelPlacement, DenseExactlyWhenGraphCountBelow32PerTouchedGraph) {
  struct Case {
    std::size_t graphs;
    std::initializer_list<uint32_t> touched;
    bool dense;
  };
  // The pairs 31 and 32, then 64 and 65, sit around the limits 32 and 64 or move to the next one;
  // the last case is 65 < 96.
  const Case cases[] = {
      {0, {}, false},        // no graphs at all
      {1, {}, false},        // no graph terms: always sparse
      {1, {0}, true},        // one graph: every constraint on it is dense
      {31, {4}, true},       // 31 < 32
      {32, {4}, false},      // 32 < 32 fails
      {32, {1, 2}, true},    // 32 < 64
      {64, {0, 63}, false},  // 64 < 64 fails
      {65, {0, 1, 2}, true},
  };
  for (const Case& c : cases) {
    const IConstraint ic = onGraphs(c.touched);
    EXPECT_EQ(isDensePlacement(c.graphs, countGraphsWithTerms(ic)), c.dense) << c.graphs << " graphs";
    // Runs the whole translation as well, so that the kind it builds is held to the same table as
    // the bare rule.
    const TranslatedConstraint t = translateConstraint(ic, c.graphs);
    EXPECT_EQ(t.dense.has_value(), c.dense);
    // Two booleans that differ mean that exactly one of the kinds is set.
    EXPECT_NE(t.dense.has_value(), t.sparse.has_value());
  }
}

TEST(NetworkModelPlacement, EntriesWithoutTermsDoNotCount) {
  IConstraint c = onGraphs({});
  c.graphExprs[makeId<ravlen::GraphId>(3)];  // present but empty
  // No graph counts as touched, so the test 4 < 0 fails and the constraint becomes sparse, with
  // the empty entry left out of its map.
  EXPECT_EQ(countGraphsWithTerms(c), 0u);
  const TranslatedConstraint t = translateConstraint(c, 4);
  ASSERT_TRUE(t.sparse);
  EXPECT_TRUE(t.sparse->graphTerms.empty());
}

TEST(NetworkModelTranslation, DenseVectorReachesLargestTouchedGraph) {
  IConstraint c = onGraphs({5});
  c.graphExprs[makeId<ravlen::GraphId>(5)].edgeTerms.push_back({2.5, edge(5, 3)});
  c.rhs = 4.0;
  c.sense = IConstraint::Sense::LessEqual;
  c.lazy = true;
  // One touched graph out of six gives 6 < 32, so dense; the largest id, 5, gives length 6.
  TranslatedConstraint t = translateConstraint(c, 6);
  ASSERT_TRUE(t.dense);
  ConstraintDense& d = *t.dense;
  ASSERT_EQ(d.graphTerms.size(), 6u);
  for (uint32_t g = 0; g < 5; ++g) EXPECT_TRUE(d.graphTerms[g].empty());
  // Id 6 is past the end and yields nothing, while id 2 is below the length and yields an entry
  // that is empty. Callers have to tell these two answers apart.
  EXPECT_FALSE(d.getGraphExpr(GraphId{6}));
  ASSERT_TRUE(d.getGraphExpr(GraphId{2}));
  EXPECT_TRUE(d.getGraphExpr(GraphId{2})->get().empty());
  const LinearGraphExpr& e5 = d.getGraphExpr(GraphId{5})->get();
  ASSERT_EQ(e5.edgeTerms.size(), 1u);
  EXPECT_EQ(e5.edgeTerms.terms[0], (LinearExpr<EdgeId>::Term{2.5, EdgeId{3}}));
  EXPECT_EQ(d.id, ConstraintId{7});
  EXPECT_EQ(d.rhs, 4.0);
  EXPECT_EQ(d.sense, Constraint::Sense::LessEqual);
  EXPECT_TRUE(d.lazy);
}

TEST(NetworkModelTranslation, TargetCoefficientsHoldOnlyTheirTargets) {
  // Rows of a graph model with many targets keep the nonzero ones, sorted,
  // so that lookups by target stay right.
  const TargetCoefficients c = TargetCoefficients::fromTerms({{7, 2.0}, {2, 0.0}, {100000, -1.0}, {3, 0.5}});
  EXPECT_EQ(c.terms(), (std::vector<TargetCoefficients::Term>{{3, 0.5}, {7, 2.0}, {100000, -1.0}}));
  // Probes before the first term, at the dropped zero, at each stored target, in a gap and past
  // the end, covering each way the binary search can finish.
  for (const auto& [target, want] : std::vector<std::pair<std::size_t, double>>{
           {0, 0.0}, {2, 0.0}, {3, 0.5}, {7, 2.0}, {8, 0.0}, {100000, -1.0}, {100001, 0.0}})
    EXPECT_EQ(c.at(target), want) << target;
  EXPECT_EQ(TargetCoefficients::single(40000, 1.0).terms().size(), 1u);
  EXPECT_TRUE(TargetCoefficients::single(3, 0.0).empty());
  // The braces give dense positions, so 3.0 belongs to target 1. Equality holds because the zeros
  // around it are not stored.
  EXPECT_EQ((TargetCoefficients{0.0, 3.0, 0.0}), TargetCoefficients::single(1, 3.0));
}

TEST(NetworkModelTranslation, RepeatedTermsAreSummedInFirstAppearanceOrder) {
  IConstraint c;
  const auto var = [](uint32_t v) { return makeId<ravlen::VariableId>(v); };
  const auto sub = [](uint32_t s) { return makeId<ravlen::SubproblemId>(s); };
  // Variable 2 sums to 1.0 - 0.5 = 0.5 and stays ahead of variable 0, because it appeared first.
  c.masterExpr = {{1.0, var(2)}, {3.0, var(0)}, {-0.5, var(2)}};
  // Subproblem 1 sums to 2.0 + 4.0 = 6.0. The result is a map, so the checks below look up by id
  // and not by position.
  c.subproblemExpr = {{2.0, sub(1)}, {1.5, sub(4)}, {4.0, sub(1)}};
  auto& g0 = c.graphExprs[makeId<ravlen::GraphId>(0)];
  // Vertex 3 sums to 1.0 + 5.0 = 6.0 in first place. These values are exact in binary, so
  // comparing doubles with == is fine.
  g0.vertexTerms = {{1.0, vertex(0, 3)}, {2.0, vertex(0, 1)}, {5.0, vertex(0, 3)}};
  g0.edgeTerms = {{1.0, edge(0, 2)}, {1.0, edge(0, 2)}};
  TranslatedConstraint t = translateConstraint(c, 1);
  ASSERT_TRUE(t.dense);
  const ConstraintDense& d = *t.dense;
  ASSERT_EQ(d.masterTerms.size(), 2u);
  EXPECT_EQ(d.masterTerms.terms[0], (LinearExpr<VariableId>::Term{0.5, VariableId{2}}));
  EXPECT_EQ(d.masterTerms.terms[1], (LinearExpr<VariableId>::Term{3.0, VariableId{0}}));
  ASSERT_EQ(d.subproblemTerms.size(), 2u);
  EXPECT_EQ(d.getSubproblemExpr(GraphModelId{1})->get(), TargetCoefficients{6.0});
  EXPECT_EQ(d.getSubproblemExpr(GraphModelId{4})->get(), TargetCoefficients{1.5});
  EXPECT_FALSE(d.getSubproblemExpr(GraphModelId{0}));
  const LinearGraphExpr& e = d.graphTerms[0];
  ASSERT_EQ(e.vertexTerms.size(), 2u);
  EXPECT_EQ(e.vertexTerms.terms[0], (LinearExpr<VertexId>::Term{6.0, VertexId{3}}));
  EXPECT_EQ(e.vertexTerms.terms[1], (LinearExpr<VertexId>::Term{2.0, VertexId{1}}));
  ASSERT_EQ(e.edgeTerms.size(), 1u);
  EXPECT_EQ(e.edgeTerms.terms[0], (LinearExpr<EdgeId>::Term{2.0, EdgeId{2}}));
}

TEST(NetworkModelConvert, InternalValuesMatchAndOutOfRangeRaises) {
  EXPECT_EQ(Variable::convert(IVariable::Domain::Integer), Variable::Domain::Integer);
  EXPECT_EQ(Constraint::convert(IConstraint::Sense::Equal), Constraint::Sense::Equal);
  // Caught by hand because the message is compared too, which EXPECT_THROW does not do.
  try {
    Variable::convert(static_cast<IVariable::Domain>(3));
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Non-existing Domain");
  }
  try {
    Constraint::convert(static_cast<IConstraint::Sense>(3));
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Non-existing Sense");
  }
  IConstraint bad = onGraphs({});
  // Covers the negative end of the range, and shows that the exception passes up through
  // translateConstraint.
  bad.sense = static_cast<IConstraint::Sense>(-1);
  EXPECT_THROW(translateConstraint(bad, 0), std::logic_error);
}

TEST(NetworkModelRenumbering, DenseOperations) {
  ConstraintDense d = denseOfLength(4);
  // Renumbering an id to itself must keep its terms, although the dense kind normally empties the
  // source entry.
  d.updateGraphId(GraphId{2}, GraphId{2});
  EXPECT_EQ(d.graphTerms[2].vertexTerms.size(), 1u);

  d.updateGraphId(GraphId{3}, GraphId{1});  // replaces entry 1
  EXPECT_TRUE(d.graphTerms[3].empty());
  ASSERT_EQ(d.graphTerms[1].vertexTerms.size(), 1u);
  // The 4.0 is what entry 3 started with. Had the terms been merged with the 2.0 of entry 1, there
  // would be two terms or a sum of 6.0.
  EXPECT_EQ(d.graphTerms[1].vertexTerms.terms[0].coef, 4.0);

  d.eraseGraphExpr(GraphId{0});
  EXPECT_TRUE(d.graphTerms[0].empty());
  EXPECT_EQ(d.graphTerms.size(), 4u);

  // Empty entries still count until the vector is cut to length 0.
  d.eraseGraphExpr(GraphId{1});
  d.eraseGraphExpr(GraphId{2});
  // All four entries are empty by now, entry 3 through the earlier move, yet the length is still
  // 4.
  EXPECT_FALSE(d.isEmpty());
  // Growing past the old length must add empty entries rather than fail.
  d.resizeGraphExpr(6);
  EXPECT_EQ(d.graphTerms.size(), 6u);
  EXPECT_TRUE(d.graphTerms[5].empty());
  d.resizeGraphExpr(0);
  EXPECT_TRUE(d.isEmpty());

  // The graph vector has length 0 at this point, so the master term alone makes the constraint
  // nonempty.
  d.masterTerms.terms.push_back({1.0, VariableId{0}});
  EXPECT_FALSE(d.isEmpty());
}

TEST(NetworkModelRenumbering, SparseOperations) {
  ConstraintSparse s = sparseWithKeys({0, 3, 7});
  s.updateGraphId(GraphId{3}, GraphId{3});
  s.updateGraphId(GraphId{5}, GraphId{0});  // no key 5: key 0 untouched
  EXPECT_EQ(s.graphTerms.size(), 3u);
  // Key 0 was built with coefficient 0.0, so this value shows that its own term is still there.
  EXPECT_EQ(s.graphTerms.at(GraphId{0}).edgeTerms.terms[0].coef, 0.0);

  s.updateGraphId(GraphId{7}, GraphId{1});  // creates key 1
  EXPECT_FALSE(s.getGraphExpr(GraphId{7}));
  ASSERT_TRUE(s.getGraphExpr(GraphId{1}));
  // Edge id 7 under key 1 proves that the content moved with the renumbering.
  EXPECT_EQ(s.getGraphExpr(GraphId{1})->get().edgeTerms.terms[0].id, EdgeId{7});

  s.updateGraphId(GraphId{1}, GraphId{3});  // replaces key 3
  EXPECT_EQ(s.graphTerms.size(), 2u);
  EXPECT_EQ(s.graphTerms.at(GraphId{3}).edgeTerms.terms[0].id, EdgeId{7});

  ConstraintSparse r = sparseWithKeys({0, 3, 7});
  // Cuts by key value, not by number of entries: 7 goes, while 0 and 3 stay although there are
  // only two of them.
  r.resizeGraphExpr(4);
  EXPECT_EQ(r.graphTerms.size(), 2u);
  EXPECT_TRUE(r.getGraphExpr(GraphId{0}) && r.getGraphExpr(GraphId{3}));

  // Erasing an absent key does nothing in the sparse kind; in the dense kind the id must be below
  // the length.
  r.eraseGraphExpr(GraphId{9});
  r.eraseGraphExpr(GraphId{0});
  EXPECT_FALSE(r.isEmpty());
  r.eraseGraphExpr(GraphId{3});
  EXPECT_TRUE(r.isEmpty());
  // A subproblem entry is enough to make the constraint nonempty again, with no graph or master
  // terms.
  r.subproblemTerms[GraphModelId{2}] = {1.0};
  EXPECT_FALSE(r.isEmpty());
}

TEST(NetworkModelTranslation, ModelWithoutGraphsIsAllSparse) {
  IConstraint c;
  c.masterExpr = {{1.0, makeId<ravlen::VariableId>(0)}};
  // With no graphs the rule reads 0 < 0, which fails, so the row is sparse; its master term keeps
  // it from being empty.
  const TranslatedConstraint t = translateConstraint(c, 0);
  ASSERT_TRUE(t.sparse);
  EXPECT_TRUE(t.sparse->graphTerms.empty());
  EXPECT_FALSE(t.sparse->isEmpty());
}

TEST(NetworkModelVariable, BunchHoldsAllFields) {
  // Filled by position, so this also fixes the field order of Variable, which getBunch repeats in
  // its tuple.
  const Variable v{VariableId{3}, Variable::Domain::Binary, 2.0, 0.0, 1.0};
  EXPECT_EQ(v.getBunch(), std::make_tuple(VariableId{3}, Variable::Domain::Binary, 2.0, 0.0, 1.0));
}

}  // namespace
}  // namespace ravlen::model
