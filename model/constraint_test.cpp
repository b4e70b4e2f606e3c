/*
 * Checks how constraints are built: the two constructors, the sorting and merging of terms, the
 * grouping by graph and the comparison operators. Results are mainly compared as text, with render
 * on one side and a hand-written string on the other. The operators are also covered as a table
 * over six operand kinds: static assertions prove at compile time that the forms exist with their
 * exact signatures, and checkAll then runs every pair but double with double against a result that
 * expected works out from plain data instead of from expressions.
 */
#include "model/constraint.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "model/test_util.hpp"

namespace ravlen {
namespace {

using test::cat;
using test::render;
using Sense = IConstraint::Sense;

TEST(IConstraint, Constructors) {
  std::vector<ITerm<VariableId>> m{{1, makeId<VariableId>(0)}};
  std::vector<ITerm<SubproblemId>> s{{2, makeId<SubproblemId>(0)}};
  GraphExprs g;
  g[makeId<GraphId>(0)].vertexTerms.push_back({3, test::vertex(1, 0)});
  IConstraint c(makeId<ConstraintId>(4), std::move(m), std::move(s), std::move(g), Sense::Equal, 9.0, true);
  // An empty source shows that the constructor moved the container out of its argument and did not
  // copy it.
  EXPECT_TRUE(m.empty());
  EXPECT_TRUE(s.empty());
  EXPECT_TRUE(g.empty());
  EXPECT_EQ(render(c), "m[1*x0] s[2*s0] {g0: v[3*v1@g0] e[]} == 9 id=4 lazy");

  // The flag comes from the argument, not from c: c is lazy, d is not, while id, sense and rhs
  // carry over.
  IConstraint d(std::move(c), false);
  EXPECT_EQ(render(d), "m[1*x0] s[2*s0] {g0: v[3*v1@g0] e[]} == 9 id=4");
  EXPECT_TRUE(c.masterExpr.empty());
  EXPECT_TRUE(c.graphExprs.empty());

  const IConstraint fresh;
  EXPECT_FALSE(isAssigned(fresh.id));
  EXPECT_FALSE(fresh.lazy);
  // Pins the numeric values, so that reordering the enumerators fails here.
  EXPECT_EQ(static_cast<int>(Sense::GreaterEqual), 0);
  EXPECT_EQ(static_cast<int>(Sense::LessEqual), 1);
  EXPECT_EQ(static_cast<int>(Sense::Equal), 2);
}

Expression fromTerms(std::vector<ITerm<VariableId>> m, std::vector<ITerm<SubproblemId>> s = {},
                     std::vector<ITerm<IVertex>> v = {}, std::vector<ITerm<IEdge>> e = {}, double c = 0.0) {
  return Expression(std::move(m), std::move(s), std::move(v), std::move(e), c);
}
ITerm<VariableId> vt(double coef, uint32_t id) { return {coef, makeId<VariableId>(id)}; }
ITerm<SubproblemId> st(double coef, uint32_t id) { return {coef, makeId<SubproblemId>(id)}; }
ITerm<IVertex> xt(double coef, uint32_t id, uint32_t graph) { return {coef, test::vertex(id, graph)}; }
ITerm<IEdge> et(double coef, uint32_t id, uint32_t s, uint32_t t, uint32_t graph) {
  return {coef, test::edge(id, s, t, graph)};
}

TEST(Sanitize, Cases) {
  struct Case {
    const char* name;
    Expression e;
    const char* after;
  };
  const uint32_t U = kUnassignedId;
  std::vector<Case> cases;
  cases.push_back({"ids 5 1 3 sort", fromTerms({vt(1, 5), vt(1, 1), vt(1, 3)}), "m[1*x1 1*x3 1*x5] s[] v[] e[] c=0"});
  cases.push_back({"3 and -1 merge to 2", fromTerms({vt(3, 0), vt(-1, 0)}), "m[2*x0] s[] v[] e[] c=0"});
  // Here the merged run is followed by a single term, in the next case by a second run that ends
  // the list, so both ways of leaving a run are tried.
  cases.push_back({"x x y", fromTerms({vt(1, 0), vt(1, 0), vt(1, 1)}), "m[2*x0 1*x1] s[] v[] e[] c=0"});
  cases.push_back({"x x y y", fromTerms({vt(1, 0), vt(1, 0), vt(1, 1), vt(1, 1)}), "m[2*x0 2*x1] s[] v[] e[] c=0"});
  // 1 and -1 on x2 add up to 0, and neither this term nor the given 0*x1 is dropped.
  cases.push_back({"zero stays", fromTerms({vt(1, 2), vt(-1, 2), vt(0, 1)}), "m[0*x1 0*x2] s[] v[] e[] c=0"});
  cases.push_back({"one term unchanged", fromTerms({}, {st(-2, 9)}, {}, {}, 4), "m[] s[-2*s9] v[] e[] c=4"});
  cases.push_back({"subproblems", fromTerms({}, {st(1, 4), st(2, 0), st(3, 4)}), "m[] s[2*s0 4*s4] v[] e[] c=0"});
  // The two terms of v5 on graph 0 merge to 1 + 2 = 3, while v0 on graph 0 and v0 on graph 1 stay
  // apart because the graph belongs to the key.
  cases.push_back({"vertices by graph then id", fromTerms({}, {}, {xt(1, 0, 1), xt(1, 5, 0), xt(1, 0, 0), xt(2, 5, 0)}),
                   "m[] s[] v[1*v0@g0 3*v5@g0 1*v0@g1] e[] c=0"});
  // render writes the unassigned graph as g-1, yet the id compares as unsigned and is therefore
  // the largest.
  cases.push_back({"unassigned graph sorts last", fromTerms({}, {}, {xt(1, 0, U), xt(1, 3, 2)}),
                   "m[] s[] v[1*v3@g2 1*v0@g-1] e[] c=0"});
  cases.push_back({"unassigned id sorts last", fromTerms({vt(1, U), vt(1, 7)}), "m[1*x7 1*x4294967295] s[] v[] e[] c=0"});
  // Equal edge id and graph: one term with the endpoints of the one that
  // sorts first (the smaller coefficient).
  cases.push_back({"edge endpoints not compared", fromTerms({}, {}, {}, {et(2, 1, 5, 6, 0), et(-1, 1, 7, 8, 0)}),
                   "m[] s[] v[] e[1*e1(7>8)@g0] c=0"});
  cases.push_back({"edges by graph then id", fromTerms({}, {}, {}, {et(1, 0, 0, 1, 1), et(1, 3, 0, 1, 0), et(1, 1, 0, 1, 0)}),
                   "m[] s[] v[] e[1*e1(0>1)@g0 1*e3(0>1)@g0 1*e0(0>1)@g1] c=0"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A second handle to the same data: sanitize must change what it sees, not put fresh data
    // behind c.e.
    const Expression alias = c.e;
    sanitize(c.e);
    EXPECT_EQ(render(c.e), c.after);
    EXPECT_EQ(alias.data, c.e.data) << "sorted in place";
  }
}

TEST(Sanitize, NoReallocation) {
  Expression e = fromTerms({vt(1, 3), vt(1, 1), vt(1, 3)});
  // Merging only shrinks the list, so the buffer must stay where it is and keep its capacity.
  const auto* before = e.data->masterExpr.data();
  const auto capacity = e.data->masterExpr.capacity();
  sanitize(e);
  EXPECT_EQ(e.data->masterExpr.data(), before);
  EXPECT_EQ(e.data->masterExpr.capacity(), capacity);
}

std::string renderGraphs(const GraphExprs& g) {
  IConstraint c;
  c.graphExprs = g;
  const std::string s = render(c);  // "m[] s[] {...} >= 0"
  // The graph part starts after the 8 characters of "m[] s[] ", and the first brace followed by a
  // space closes it, as each graph entry ends in a bracket. With no graphs the closing brace is at
  // 9, giving a length of 9 - 8 + 1 = 2, that is "{}".
  return s.substr(8, s.find("} ") - 8 + 1);
}

TEST(CreateGraphExprs, Cases) {
  const uint32_t U = kUnassignedId;
  struct Case {
    const char* name;
    std::vector<ITerm<IVertex>> vertices;
    std::vector<ITerm<IEdge>> edges;
    const char* graphs;
  };
  // The lists must already be in ascending graph order, since createGraphExprs is called here
  // without sanitize.
  const std::vector<Case> cases = {
      {"empty", {}, {}, "{}"},
      {"vertices on 1, edges on 0", {xt(1, 0, 1), xt(2, 1, 1)}, {et(3, 0, 0, 1, 0)},
       "{g0: v[] e[3*e0(0>1)@g0], g1: v[1*v0@g1 2*v1@g1] e[]}"},
      {"both lists on one graph", {xt(1, 0, 2)}, {et(1, 4, 0, 1, 2)}, "{g2: v[1*v0@g2] e[1*e4(0>1)@g2]}"},
      {"interleaved graphs", {xt(1, 0, 0), xt(1, 0, 2)}, {et(1, 0, 0, 1, 1), et(1, 1, 0, 1, 2)},
       "{g0: v[1*v0@g0] e[], g1: v[] e[1*e0(0>1)@g1], g2: v[1*v0@g2] e[1*e1(0>1)@g2]}"},
      {"unassigned graph left out", {xt(1, 0, 0), xt(1, 3, U)}, {et(1, 0, 0, 1, U)}, "{g0: v[1*v0@g0] e[]}"},
      {"only unassigned", {xt(1, 3, U)}, {}, "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto vertices = c.vertices;
    auto edges = c.edges;
    const Expression e = fromTerms({}, {}, std::move(vertices), std::move(edges));
    const std::string before = render(e);
    EXPECT_EQ(renderGraphs(createGraphExprs(e)), c.graphs);
    EXPECT_EQ(render(e), before) << "the expression is not changed";
  }
}

TEST(CreateConstraint, EdgeCases) {
  const IVariable x = test::variable(0), y = test::variable(1);
  EXPECT_EQ(render((x + x) <= 3.0), "m[2*x0] s[] {} <= 3");
  EXPECT_EQ(render(x + x + y <= 0.0), "m[2*x0 1*x1] s[] {} <= -0");
  EXPECT_EQ(render(x + x + y + y <= 0.0), "m[2*x0 2*x1] s[] {} <= -0");
  EXPECT_EQ(render(x - x == 0.0), "m[0*x0] s[] {} == -0");
  // Negating the constant 0 gives -0, which equals 0 in a comparison, so the sign bit is checked.
  EXPECT_TRUE(std::signbit((x - x == 0.0).rhs));
  EXPECT_EQ(render(2.5 <= x), "m[-1*x0] s[] {} <= -2.5");
  EXPECT_EQ(render(x >= 2.5), "m[1*x0] s[] {} >= 2.5");
  EXPECT_EQ(render((x + 2.0) <= (y + 5.0)), "m[1*x0 -1*x1] s[] {} <= 3");
  EXPECT_EQ(render(x >= y), "m[1*x0 -1*x1] s[] {} >= -0");

  // A vertex whose graph id is unassigned is in no part of the constraint.
  const IVertex loose{makeId<VertexId>(0)};
  EXPECT_EQ(render(loose + x <= 1.0), "m[1*x0] s[] {} <= 1");

  // The telling member: vertex <= variable.
  const IVertex v = test::vertex(3, 2);
  // The vertex goes to graph 2 with 1 and the variable to the master part with -1, so swapped
  // operands or a lost sign would show.
  const IConstraint c = v <= x;
  EXPECT_EQ(render(c), "m[-1*x0] s[] {g2: v[1*v3@g2] e[]} <= -0");
  EXPECT_FALSE(isAssigned(c.id));
  EXPECT_FALSE(c.lazy);

  // E <= 3 takes E; 3 <= E only reads it.
  Expression e = 2.0 * x;
  (void)(3.0 <= e);
  EXPECT_EQ(render(e), "m[2*x0] s[] v[] e[] c=0");
  (void)(e <= 3.0);
  EXPECT_FALSE(e.isValid());

  // createConstraint moves the master and subproblem terms out and leaves
  // the vertex and edge terms in the data that another handle still sees.
  test::Items items;
  const ISubproblem s = items.subproblem(0);
  Expression lhs = x + s + v;
  const Expression other = lhs;
  const IConstraint k = createConstraint(lhs, Expression(1.0), Sense::Equal);
  EXPECT_FALSE(lhs.isValid());
  EXPECT_EQ(render(k), "m[1*x0] s[1*s0] {g2: v[1*v3@g2] e[]} == 1");
  // The difference was formed in the shared data, so its constant 0 - 1 = -1 is visible through
  // this handle too.
  EXPECT_EQ(render(other), "m[] s[] v[1*v3@g2] e[] c=-1");
}

// ---- The comparison family, checked through a generated table ----------

// Operand kinds in table order.
using Kinds = std::tuple<double, IVariable, ISubproblem, IVertex, IEdge, Expression>;
constexpr std::size_t kNumKinds = std::tuple_size_v<Kinds>;

// Member on every left kind but double, free with a double on the left.
template <class P>
using Param = std::conditional_t<std::is_same_v<P, double>, double, const P&>;
// Casting the address of an overloaded operator to one exact pointer type compiles only if that
// very overload exists. A plain call would not do, because an implicit conversion could stand in
// for a missing overload.
#define RAVLEN_TEST_OPERATOR_FORMS_(OP, NAME)                                                     \
  template <class L, class R>                                                                     \
  concept Member##NAME = requires { static_cast<IConstraint (L::*)(Param<R>) const>(&L::operator OP); }; \
  template <class R>                                                                              \
  concept Free##NAME = requires { static_cast<IConstraint (*)(double, Param<R>)>(&operator OP); };
RAVLEN_TEST_OPERATOR_FORMS_(<=, Le)
RAVLEN_TEST_OPERATOR_FORMS_(>=, Ge)
RAVLEN_TEST_OPERATOR_FORMS_(==, Eq)
#undef RAVLEN_TEST_OPERATOR_FORMS_

template <std::size_t L, std::size_t R>
constexpr bool formIsRight() {
  using A = std::tuple_element_t<L, Kinds>;
  using B = std::tuple_element_t<R, Kinds>;
  if constexpr (L == 0 && R == 0) {
    return true;  // double with double: none
  } else if constexpr (L == 0) {
    return FreeLe<B> && FreeGe<B> && FreeEq<B>;
  } else {
    return MemberLe<A, B> && MemberGe<A, B> && MemberEq<A, B>;
  }
}
template <std::size_t L, std::size_t... R>
constexpr bool rowIsRight(std::index_sequence<R...>) {
  return (formIsRight<L, R>() && ...);
}
// The folds make the compiler test all 36 pairs, left kinds by row and right kinds by column; one
// failing form makes the static assertion fail.
template <std::size_t... L>
constexpr bool tableIsRight(std::index_sequence<L...>) {
  return (rowIsRight<L>(std::make_index_sequence<kNumKinds>{}) && ...);
}
static_assert(tableIsRight(std::make_index_sequence<kNumKinds>{}),
              "every comparison operator exists as a member or free function with that signature");
// The checks discriminate: no double-with-double form, no member taking an int.
static_assert(!FreeLe<double> && !MemberEq<IVertex, int> && !MemberGe<IEdge, std::string>);

// Distinct operands on each side, with the terms they stand for.
Kinds leftOperands(const test::Items& items) {
  // Vertices and edges sit on graph 0 here and on graph 1 on the right, and no item occurs on both
  // sides; expected relies on this, as it does not merge terms.
  return Kinds{2.5, test::variable(0), items.subproblem(0), test::vertex(1, 0), test::edge(2, 0, 1, 0),
               2.0 * test::variable(3) + 1.0};
}
Kinds rightOperands(const test::Items& items) {
  return Kinds{4.0, test::variable(1), items.subproblem(1), test::vertex(3, 1), test::edge(4, 1, 2, 1),
               5.0 * items.subproblem(2) + 7.0};
}

// Holds one side's operands together with a plain description of them. constant and terms are
// indexed by kind as in Kinds, so a change in leftOperands or rightOperands needs the matching
// change here.
struct Side {
  // One term: list (0 m, 1 s, 2 vertex, 3 edge), graph, sort key, text, coefficient.
  struct T {
    int list;
    uint32_t graph, key;
    std::string text;
    double coef;
  };
  // Must stay declared before operands: members are initialised in this order, and the operands
  // are made from items.
  test::Items items;
  Kinds operands;
  double constant[kNumKinds] = {};
  std::vector<T> terms[kNumKinds];

  explicit Side(bool left) : operands(left ? leftOperands(items) : rightOperands(items)) {
    if (left) {
      constant[0] = 2.5;
      constant[5] = 1.0;
      terms[1] = {{0, 0, 0, "x0", 1}};
      terms[2] = {{1, 0, 0, "s0", 1}};
      terms[3] = {{2, 0, 1, "v1@g0", 1}};
      terms[4] = {{3, 0, 2, "e2(0>1)@g0", 1}};
      terms[5] = {{0, 0, 3, "x3", 2}};
    } else {
      constant[0] = 4.0;
      constant[5] = 7.0;
      terms[1] = {{0, 0, 1, "x1", 1}};
      terms[2] = {{1, 0, 1, "s1", 1}};
      terms[3] = {{2, 1, 3, "v3@g1", 1}};
      terms[4] = {{3, 1, 4, "e4(1>2)@g1", 1}};
      terms[5] = {{1, 0, 2, "s2", 5}};
    }
  }
};

// The constraint that left OP right must give, independently of the code:
// left's terms, right's terms negated, sorted; rhs = -(left constant - right constant).
std::string expected(const Side& l, std::size_t li, const Side& r, std::size_t ri, const char* op) {
  std::vector<Side::T> all = l.terms[li];
  for (Side::T t : r.terms[ri]) {
    t.coef = -t.coef;
    all.push_back(t);
  }
  // Master and subproblem terms carry graph 0, so they sort by key alone. Terms of different lists
  // may mix, as each goes to its own text below.
  std::sort(all.begin(), all.end(),
            [](const Side::T& a, const Side::T& b) { return std::tie(a.graph, a.key) < std::tie(b.graph, b.key); });
  std::string lists[2];
  std::map<uint32_t, std::string[2]> graphs;
  for (const Side::T& t : all) {
    std::string& into = t.list < 2 ? lists[t.list] : graphs[t.graph][t.list - 2];
    into += cat(into.empty() ? "" : " ", test::num(t.coef), "*", t.text);
  }
  std::string g;
  for (const auto& [id, vl] : graphs) g += cat(g.empty() ? "" : ", ", "g", id, ": v[", vl[0], "] e[", vl[1], "]");
  // Computed in this form so that zero constants give -0, as createConstraint does. With 2.5 on
  // the left and 5*s2 + 7 on the right it is -(2.5 - 7) = 4.5.
  const double rhs = -(l.constant[li] - r.constant[ri]);
  return cat("m[", lists[0], "] s[", lists[1], "] {", g, "} ", op, " ", test::num(rhs));
}

struct Comparison {
  const char* op;
  Sense sense;
};
// The index into this table is also the argument of apply, so the order must match its cases.
constexpr Comparison kComparisons[] = {{"<=", Sense::LessEqual}, {">=", Sense::GreaterEqual}, {"==", Sense::Equal}};

template <class A, class B>
IConstraint apply(std::size_t which, const A& a, const B& b) {
  switch (which) {
    case 0: return a <= b;
    case 1: return a >= b;
    default: return a == b;
  }
}

template <std::size_t L, std::size_t R>
void checkPair(int& count) {
  // Two doubles compare to a bool, which apply could not return as a constraint, so the pair is
  // left out at compile time.
  if constexpr (!(L == 0 && R == 0)) {
    for (std::size_t which = 0; which < 3; ++which) {
      SCOPED_TRACE(cat("left kind ", L, ", right kind ", R, ", ", kComparisons[which].op));
      // Fresh sides for each operator, because a left Expression is used up by the comparison.
      Side l(true), r(false);
      const Expression& rightExpr = std::get<5>(r.operands);
      const std::string rightBefore = render(rightExpr);
      const IConstraint c = apply(which, std::get<L>(l.operands), std::get<R>(r.operands));
      EXPECT_EQ(render(c), expected(l, L, r, R, kComparisons[which].op));
      EXPECT_EQ(c.sense, kComparisons[which].sense);
      EXPECT_FALSE(isAssigned(c.id));
      EXPECT_FALSE(c.lazy);
      // A left Expression is taken; a right one is only read.
      EXPECT_EQ(std::get<5>(l.operands).isValid(), L != 5);
      EXPECT_EQ(render(rightExpr), rightBefore);
      ++count;
    }
  }
}
template <std::size_t L, std::size_t... R>
void checkRow(int& count, std::index_sequence<R...>) {
  (checkPair<L, R>(count), ...);
}
template <std::size_t... L>
void checkAll(int& count, std::index_sequence<L...>) {
  (checkRow<L>(count, std::make_index_sequence<kNumKinds>{}), ...);
}

TEST(ComparisonFamily, GeneratedTable) {
  int count = 0;
  checkAll(count, std::make_index_sequence<kNumKinds>{});
  // 36 pairs less double with double leave 35, times three operators; the count shows that no pair
  // was skipped.
  EXPECT_EQ(count, 105);
}

}  // namespace
}  // namespace ravlen
