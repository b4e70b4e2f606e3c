// Translation of the linear part: placement and slots, identical lists in
// every thread count, and the conversion errors.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

#include "solver/linear_translation.hpp"
#include "solver/solver_test_util.hpp"

namespace ravlen {
namespace {

using namespace solver_testing;

// 40 graphs; constraints on one graph are sparse (40 >= 32), on two or
// more dense; repeated terms, zero coefficients and subproblem terms mixed.
void fillRandomModel(IModel& m, uint32_t seed) {
  // The engine is read directly with %, without distribution objects. Every draw shifts the ones
  // after it, so adding or removing one changes the whole model and how many constraints land in
  // each list, which the size checks of the caller rely on.
  std::mt19937 rng(seed);
  for (int g = 0; g < 40; ++g) addPlainGraph(m, {{0, 1}, {1, 2}, {0, 2}});
  for (int s = 0; s < 5; ++s) addPlainSubproblem(m, m.graphs()[s], 0, 2);
  for (int v = 0; v < 6; ++v) m.addVariable(v, 0.0, 1.0, IVariable::Domain::Binary);
  for (int c = 0; c < 300; ++c) {
    // Zero to three terms with coefficients 0 to 2 on six variables, so one constraint can name a
    // variable twice or with coefficient 0.
    std::vector<ITerm<VariableId>> master;
    for (unsigned k = rng() % 4; k > 0; --k)
      master.push_back({double(rng() % 3), makeId<VariableId>(rng() % 6)});
    std::vector<ITerm<SubproblemId>> subproblems;
    for (unsigned k = rng() % 3; k > 0; --k)
      subproblems.push_back({double(rng() % 5), makeId<SubproblemId>(rng() % 5)});
    GraphExprs graphs;
    // Two draws may hit the same graph; graphs[g.id] then returns the entry already there and the
    // terms pile up in it. Draws 7 and 7 give one graph with two vertex terms, so placement
    // depends on distinct graphs, not on k.
    for (unsigned k = rng() % 4; k > 0; --k) {
      const IGraph& g = m.graphs()[rng() % 40];
      auto& expr = graphs[g.id];
      // Vertex coefficients are 1 to 3 and never zero, while edge coefficients are 0 or 1, so zero
      // terms reach the graph part too.
      expr.vertexTerms.push_back({1.0 + rng() % 3, g.vertices[rng() % 3]});
      expr.edgeTerms.push_back({double(rng() % 2), g.edges[rng() % 3]});
    }
    m.addConstraint(std::move(master), std::move(subproblems), std::move(graphs),
                    static_cast<IConstraint::Sense>(rng() % 3), double(rng() % 7), rng() % 5 == 0);
  }
}

// A template because dense and sparse constraints are different types that share these field
// names; graphTerms is compared with the container's own ==.
template <class C>
void expectSameBase(const C& a, const C& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.masterTerms, b.masterTerms);
  EXPECT_EQ(a.subproblemTerms, b.subproblemTerms);
  EXPECT_EQ(a.graphTerms, b.graphTerms);
  EXPECT_EQ(a.sense, b.sense);
  EXPECT_EQ(a.rhs, b.rhs);
  EXPECT_EQ(a.lazy, b.lazy);
}

TEST(LinearTranslation, ThreadCountsGiveIdenticalLists) {
  IModel m;
  fillRandomModel(m, 11);
  const auto one = build(m, 1);
  const auto eight = build(m, 8);
  const auto& a = one->network.linear;
  const auto& b = eight->network.linear;
  // The sizes are asserted, not just expected, because the loops below index b with positions of
  // a.
  ASSERT_EQ(a.denseConstraints.size(), b.denseConstraints.size());
  ASSERT_EQ(a.sparseConstraints.size(), b.sparseConstraints.size());
  // Keeps the comparison from passing on empty or nearly empty lists: both kinds must really
  // occur.
  EXPECT_GT(a.denseConstraints.size(), 50u);
  EXPECT_GT(a.sparseConstraints.size(), 50u);
  EXPECT_EQ(a.denseConstraints.size() + a.sparseConstraints.size(), m.constraints().size());
  for (std::size_t i = 0; i < a.denseConstraints.size(); ++i)
    expectSameBase(a.denseConstraints[i], b.denseConstraints[i]);
  for (std::size_t i = 0; i < a.sparseConstraints.size(); ++i)
    expectSameBase(a.sparseConstraints[i], b.sparseConstraints[i]);
  // Each list keeps the model order.
  for (const auto* list : {&a.denseConstraints}) {
    // Strictly rising ids also rule out a constraint stored twice in one list.
    for (std::size_t i = 1; i < list->size(); ++i)
      EXPECT_LT(model::value((*list)[i - 1].id), model::value((*list)[i].id));
  }
  for (std::size_t i = 1; i < a.sparseConstraints.size(); ++i)
    EXPECT_LT(model::value(a.sparseConstraints[i - 1].id), model::value(a.sparseConstraints[i].id));
  ASSERT_EQ(a.variables.size(), 6u);
  // Variable 4 was added with its own number as objective, hence 4.0 ahead of the bounds 0.0 and
  // 1.0.
  EXPECT_EQ(a.variables[4].getBunch(),
            std::make_tuple(model::VariableId{4}, model::Variable::Domain::Binary, 4.0, 0.0, 1.0));
}

TEST(LinearTranslation, PlacementSlotsAndSummedTerms) {
  IModel m;
  for (int g = 0; g < 10; ++g) addPlainGraph(m, {{0, 1}, {1, 2}});
  const IGraph& g0 = m.graphs()[0];
  const IGraph& g5 = m.graphs()[5];
  addPlainSubproblem(m, g0, 0, 2);
  const IVariable& x = m.addVariable(1.0, 0.0, 1.0, IVariable::Domain::Integer);
  // Master terms only: sparse, no graph entry.
  m.addConstraint({{1.0, x.id}, {0.0, x.id}}, {}, {}, IConstraint::Sense::LessEqual, 1.0, false);
  // Graphs 0 and 5 of 10: dense with 6 slots; repeated vertex summed.
  GraphExprs two;
  two[g0.id].vertexTerms = {{1.0, g0.vertices[1]}, {2.0, g0.vertices[1]}};
  two[g5.id].edgeTerms = {{3.0, g5.edges[0]}};
  // The two terms on subproblem 0 must merge as well: 1.5 + 0.5 = 2.0, checked below.
  m.addConstraint({}, {{1.5, makeId<SubproblemId>(0)}, {0.5, makeId<SubproblemId>(0)}}, std::move(two),
                  IConstraint::Sense::Equal, 2.0, true);
  const auto b = build(m, 4);
  const auto& lin = b->network.linear;
  ASSERT_EQ(lin.sparseConstraints.size(), 1u);
  ASSERT_EQ(lin.denseConstraints.size(), 1u);
  const auto& sparse = lin.sparseConstraints[0];
  EXPECT_TRUE(sparse.graphTerms.empty());
  // Two terms on x go in, with coefficients 1.0 and 0.0, and a single one with 1.0 comes out.
  ASSERT_EQ(sparse.masterTerms.size(), 1u);
  EXPECT_EQ(sparse.masterTerms.terms[0].coef, 1.0);
  const auto& dense = lin.denseConstraints[0];
  // The id is the position in the model, not in the list: this constraint is second in the model
  // but first among the dense ones.
  EXPECT_EQ(model::value(dense.id), 1u);
  ASSERT_EQ(dense.graphTerms.size(), 6u);
  // A dense slot is indexed by graph id, so the list reaches up to the highest graph used, 5 + 1 =
  // 6 slots, and the unused graphs between stay as empty entries.
  for (int g = 1; g <= 4; ++g) EXPECT_TRUE(dense.graphTerms[g].empty());
  ASSERT_EQ(dense.graphTerms[0].vertexTerms.size(), 1u);
  EXPECT_EQ(dense.graphTerms[0].vertexTerms.terms[0].coef, 3.0);
  EXPECT_EQ(dense.graphTerms[5].edgeTerms.terms[0].coef, 3.0);
  EXPECT_EQ(dense.subproblemTerms.at(gmId(0)), model::TargetCoefficients{2.0});
  EXPECT_TRUE(dense.lazy);
}

TEST(LinearTranslation, ConversionErrors) {
  for (const uint32_t threads : {1u, 8u}) {
    IModel m;
    m.addVariable(0.0, 0.0, 1.0, IVariable::Domain::Binary);
    // Constraints 7 and 13 both carry the out-of-range sense 5, so two tasks can throw in the same
    // batch, and still one ordinary exception must reach the caller.
    for (int c = 0; c < 20; ++c)
      m.addConstraint({}, {}, {}, static_cast<IConstraint::Sense>(c == 7 || c == 13 ? 5 : 0), 0.0, false);
    try {
      build(m, threads);
      // Unlike FAIL, this does not leave the test, so the domain half and the other thread count
      // still run.
      ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "Non-existing Sense");
    }
    IModel bad;
    // This model has no constraints, so the error can only come from converting the variable.
    bad.addVariable(0.0, 0.0, 1.0, static_cast<IVariable::Domain>(3));
    try {
      build(bad, threads);
      ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "Non-existing Domain");
    }
  }
}

}  // namespace
}  // namespace ravlen
