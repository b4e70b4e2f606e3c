/*
 * Checks what the expression operators return and what they do to the handles they are given. Most
 * cases are table rows: runTable builds fresh Operands for each row, applies the operation, lets
 * effectOn classify what happened to e, and compares the renderings of the result, of a second
 * handle to e's data and of f. The item tables compute their expected texts from kKinds, while the
 * others spell them out. Separate tests cover chains of operators, construction, cloning and the
 * refusal of invalid handles.
 */
#include "model/expression.hpp"

#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "model/constraint.hpp"
#include "model/test_util.hpp"

namespace ravlen {
namespace {

using test::render;

// Operands of the tables: e = 2*x0 + 1 with a second handle `alias` to the
// same data, f = 3*x1 + s0 + 4, and one item of each kind.
struct Operands {
  // Declared first because members are initialized in declaration order and s0 and s are made from
  // it; likewise e must precede alias and original.
  test::Items items;
  IVariable x0 = test::variable(0);
  IVariable x1 = test::variable(1);
  IVariable x = test::variable(5);
  ISubproblem s0 = items.subproblem(0);
  ISubproblem s = items.subproblem(6);
  IVertex v = test::vertex(7, 0);
  IEdge w = test::edge(8, 0, 1, 0);
  Expression e = 2.0 * x0 + 1.0;
  // Copies the handle, not the data. It stays valid when e is taken, so in-place changes can still
  // be observed.
  Expression alias = e;
  Expression f = 3.0 * x1 + s0 + 4.0;
  // Only an address to compare with, not an owner. While alias holds the data, no new Data can be
  // allocated at this address and be mistaken for it.
  Expression::Data* original = e.data.get();
};

// Terms appear in the order they were appended, so the expected texts also pin down the operand
// order.
const char* kE = "m[2*x0] s[] v[] e[] c=1";
const char* kF = "m[3*x1] s[1*s0] v[] e[] c=4";

using Result = std::variant<Expression, IConstraint>;

struct Row {
  std::string name;
  // Receives the operands by non-const reference, so it can empty or modify the handles that are
  // inspected afterwards.
  std::function<Result(Operands&)> op;
  const char* effect;  // on e: "new" (untouched), "shares", "takes", "reads"
  // Uses the expression rendering or the constraint rendering, depending on which alternative the
  // operation returns.
  std::string result;
};

// What happened to e: taken (its handle empty), shared (the result is a
// second handle to e's data), read or untouched (e as it was).
std::string effectOn(const Operands& o, const Result& r) {
  // Has to come first: after a take the result also holds the original data, so the next test
  // would report "shares".
  if (!o.e.isValid()) return "takes";
  // Compares addresses, not contents, so an equal but separate copy does not count as shared. A
  // constraint never matches here.
  if (const auto* ex = std::get_if<Expression>(&r); ex && ex->data.get() == o.original) return "shares";
  // The text "changed" appears in no row, so an unexpected modification of e always fails the
  // comparison in runTable.
  return render(o.e) == kE ? (std::holds_alternative<IConstraint>(r) ? "reads" : "new") : "changed";
}

void runTable(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Built anew for each row, since most operations on e leave it emptied or altered for the next
    // one.
    Operands o;
    ASSERT_EQ(render(o.e), kE);
    const Result r = row.op(o);
    EXPECT_EQ(effectOn(o, r), row.effect);
    if (const auto* ex = std::get_if<Expression>(&r)) {
      EXPECT_EQ(render(*ex), row.result);
      // Held as a std::string so that the comparisons below look at the characters; == on two
      // const char* would compare addresses.
      const std::string effect = row.effect;
      // Shared or taken: the change happened in place, so e's other handle sees it.
      if (effect == "shares" || effect == "takes") {
        EXPECT_EQ(ex->data.get(), o.original);
        EXPECT_EQ(render(o.alias), row.result);
      } else {
        // A new result must own other data, and the alias must still show e as it was built.
        EXPECT_NE(ex->data.get(), o.original);
        EXPECT_EQ(render(o.alias), kE);
      }
    } else {
      EXPECT_EQ(test::render(std::get<IConstraint>(r)), row.result);
    }
    // Checked for every row, including those that pass f with std::move: the rvalue overloads must
    // leave its handle and terms alone.
    EXPECT_EQ(render(o.f), kF) << "f is only read";
  }
}

// The operand kinds of the item tables: how to get the item, its rendering
// and the list it goes into (0 m, 1 s, 2 v, 3 e).
struct Kind {
  const char* name;
  // The item as rendered without its coefficient; the tables put "1*", "-1*" and the like in
  // front.
  std::string text;
  int list;
};
// The order has to match the tuple in kindItems and the cases in withItem, because one index
// selects from all three.
const std::array<Kind, 4> kKinds = {{{"x", "x5", 0}, {"s", "s6", 1}, {"v", "v7@g0", 2}, {"w", "e8(0>1)@g0", 3}}};
// std::tie yields references, so the operators act on the items inside Operands and not on copies.
auto kindItems(Operands& o) { return std::tie(o.x, o.s, o.v, o.w); }

std::string renderLists(const std::array<std::string, 4>& lists, const std::string& constant) {
  return test::cat("m[", lists[0], "] s[", lists[1], "] v[", lists[2], "] e[", lists[3], "] c=", constant);
}
void add(std::array<std::string, 4>& lists, int list, const std::string& t) {
  // Puts a blank between terms but not before the first, so one term gives "1*x5" and two give
  // "1*x5 1*x5".
  if (!lists[list].empty()) lists[list] += ' ';
  lists[list] += t;
}

// Calls f with item number i of the four kinds.
template <class F>
auto withItem(Operands& o, std::size_t i, F&& f) {
  auto items = kindItems(o);
  // A tuple index must be a compile-time constant, so the run-time i is mapped case by case. The
  // return type is deduced, so f has to return the same type for all four kinds.
  switch (i) {
    case 0: return f(std::get<0>(items));
    case 1: return f(std::get<1>(items));
    case 2: return f(std::get<2>(items));
    default: return f(std::get<3>(items));
  }
}

TEST(ExpressionTable, ItemWithItem) {
  // X + Y and X - Y for all sixteen ordered pairs: new data, operands untouched.
  std::vector<Row> rows;
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t j = 0; j < 4; ++j) {
      for (int sign : {1, -1}) {
        std::array<std::string, 4> lists;
        add(lists, kKinds[i].list, test::cat("1*", kKinds[i].text));
        // When i equals j both terms land in the same list and stay separate: x - x is expected as
        // "1*x5 -1*x5".
        add(lists, kKinds[j].list, fmt::format("{}*{}", sign, kKinds[j].text));
        rows.push_back({fmt::format("{} {} {}", kKinds[i].name, sign > 0 ? '+' : '-', kKinds[j].name),
                        [i, j, sign](Operands& o) -> Result {
                          // The outer lambda holds i, j and sign by value because it runs after
                          // the loops have ended. The inner ones may capture by reference, as they
                          // finish within the call.
                          return withItem(o, i, [&](const auto& a) {
                            return withItem(o, j, [&](const auto& b) { return sign > 0 ? a + b : a - b; });
                          });
                        },
                        "new", renderLists(lists, "0")});
      }
    }
  }
  // Four left kinds, four right kinds and two signs give 4 * 4 * 2 = 32 rows; a shorter table
  // would otherwise pass unnoticed.
  ASSERT_EQ(rows.size(), 32u);
  runTable(rows);
}

TEST(ExpressionTable, ItemWithNumber) {
  std::vector<Row> rows;
  for (std::size_t i = 0; i < 4; ++i) {
    const Kind& k = kKinds[i];
    // Adds one row for the current kind. The expected constant is given as text, and op is a
    // generic lambda, so the same one serves all four item types.
    auto row = [&](std::string name, auto op, const char* coef,
                   const char* constant) {
      std::array<std::string, 4> lists;
      add(lists, k.list, test::cat(coef, "*", k.text));
      // Copies i and op into the stored function, since the row is run only after this loop
      // iteration is over.
      rows.push_back({std::move(name), [i, op](Operands& o) -> Result { return withItem(o, i, op); }, "new",
                      renderLists(lists, constant)});
    };
    const std::string n = k.name;
    row(test::cat(n, " * 2.5"), [](const auto& a) { return a * 2.5; }, "2.5", "0");
    row(test::cat("2.5 * ", n), [](const auto& a) { return 2.5 * a; }, "2.5", "0");
    // A zero coefficient does not drop the term: the expected list still holds "0*" followed by
    // the item.
    row(test::cat("0 * ", n), [](const auto& a) { return 0.0 * a; }, "0", "0");
    row(test::cat(n, " + 2"), [](const auto& a) { return a + 2.0; }, "1", "2");
    row(test::cat("2 + ", n), [](const auto& a) { return 2.0 + a; }, "1", "2");
    row(test::cat(n, " - 3"), [](const auto& a) { return a - 3.0; }, "1", "-3");
    // The item is negated and the number becomes the constant, so 3 - x5 is -1*x5 with constant 3.
    row(test::cat("3 - ", n), [](const auto& a) { return 3.0 - a; }, "-1", "3");
  }
  runTable(rows);
}

TEST(ExpressionTable, ExpressionWithItem) {
  std::vector<Row> rows;
  for (std::size_t i = 0; i < 4; ++i) {
    const Kind& k = kKinds[i];
    const std::string n = k.name;
    // Expected lists for e combined with one item. The term of e is added first, as it is already
    // stored when the item is appended; for x both share list 0, as in "2*x0 1*x5".
    auto lists = [&](const char* eCoef, const char* coef) {
      std::array<std::string, 4> l;
      add(l, 0, test::cat(eCoef, "*x0"));
      add(l, k.list, test::cat(coef, "*", k.text));
      return l;
    };
    rows.push_back({test::cat("e + ", n), [i](Operands& o) -> Result { return withItem(o, i, [&](const auto& a) { return o.e + a; }); },
                    "shares", renderLists(lists("2", "1"), "1")});
    // Only the item's coefficient is negated; the term and the constant of e stay 2 and 1.
    rows.push_back({test::cat("e - ", n), [i](Operands& o) -> Result { return withItem(o, i, [&](const auto& a) { return o.e - a; }); },
                    "shares", renderLists(lists("2", "-1"), "1")});
    // Expects the same text as e + item, with e's term in front, although the item is written on
    // the left.
    rows.push_back({test::cat(n, " + e"), [i](Operands& o) -> Result { return withItem(o, i, [&](const auto& a) { return a + o.e; }); },
                    "shares", renderLists(lists("2", "1"), "1")});
    // x - e is (-1 * e) + x.
    rows.push_back({test::cat(n, " - e"), [i](Operands& o) -> Result { return withItem(o, i, [&](const auto& a) { return a - o.e; }); },
                    "takes", renderLists(lists("-2", "1"), "-1")});
  }
  runTable(rows);
}

TEST(ExpressionTable, ExpressionWithNumberAndExpression) {
  // The += and -= rows count as "shares" because the returned reference is copied into Result as
  // another handle. Comparisons bring everything to the left and the negated constant to the
  // right: e == f gives 2*x0 - 3*x1 - s0 with 1 - 4 = -3, so the right side is 3. In 3 >= e the
  // left operand is a temporary, which is why e is merely read.
  const std::vector<Row> rows = {
      {"e * 3", [](Operands& o) -> Result { return o.e * 3.0; }, "takes", "m[6*x0] s[] v[] e[] c=3"},
      {"3 * e", [](Operands& o) -> Result { return 3.0 * o.e; }, "takes", "m[6*x0] s[] v[] e[] c=3"},
      {"e + 3", [](Operands& o) -> Result { return o.e + 3.0; }, "takes", "m[2*x0] s[] v[] e[] c=4"},
      {"3 + e", [](Operands& o) -> Result { return 3.0 + o.e; }, "takes", "m[2*x0] s[] v[] e[] c=4"},
      {"e - 3", [](Operands& o) -> Result { return o.e - 3.0; }, "takes", "m[2*x0] s[] v[] e[] c=-2"},
      {"3 - e", [](Operands& o) -> Result { return 3.0 - o.e; }, "takes", "m[-2*x0] s[] v[] e[] c=2"},
      {"e + f", [](Operands& o) -> Result { return o.e + o.f; }, "takes", "m[2*x0 3*x1] s[1*s0] v[] e[] c=5"},
      {"e - f", [](Operands& o) -> Result { return o.e - o.f; }, "takes", "m[2*x0 -3*x1] s[-1*s0] v[] e[] c=-3"},
      {"e + e", [](Operands& o) -> Result { return o.e + o.e; }, "takes", "m[2*x0 2*x0] s[] v[] e[] c=2"},
      {"e - e", [](Operands& o) -> Result { return o.e - o.e; }, "takes", "m[2*x0 -2*x0] s[] v[] e[] c=0"},
      {"e + alias", [](Operands& o) -> Result { return o.e + o.alias; }, "takes", "m[2*x0 2*x0] s[] v[] e[] c=2"},
      {"e += f", [](Operands& o) -> Result { return o.e += o.f; }, "shares", "m[2*x0 3*x1] s[1*s0] v[] e[] c=5"},
      {"e += f (rvalue)", [](Operands& o) -> Result { return o.e += std::move(o.f); }, "shares",
       "m[2*x0 3*x1] s[1*s0] v[] e[] c=5"},
      {"e -= f", [](Operands& o) -> Result { return o.e -= o.f; }, "shares", "m[2*x0 -3*x1] s[-1*s0] v[] e[] c=-3"},
      {"e -= f (rvalue)", [](Operands& o) -> Result { return o.e -= std::move(o.f); }, "shares",
       "m[2*x0 -3*x1] s[-1*s0] v[] e[] c=-3"},
      {"e += e", [](Operands& o) -> Result { return o.e += o.e; }, "shares", "m[2*x0 2*x0] s[] v[] e[] c=2"},
      {"e -= e", [](Operands& o) -> Result { return o.e -= o.e; }, "shares", "m[2*x0 -2*x0] s[] v[] e[] c=0"},
      {"clone", [](Operands& o) -> Result { return o.e.clone(); }, "new", kE},
      {"moveData", [](Operands& o) -> Result { return moveData(o.e); }, "takes", kE},
      // Comparisons take their left Expression and read the right one.
      {"E <= E", [](Operands& o) -> Result { return o.e <= o.e; }, "takes", "m[0*x0] s[] {} <= -0"},
      {"E <= alias", [](Operands& o) -> Result { return o.e <= o.alias; }, "takes", "m[0*x0] s[] {} <= -0"},
      {"E >= 3", [](Operands& o) -> Result { return o.e >= 3.0; }, "takes", "m[2*x0] s[] {} >= 2"},
      {"3 >= E", [](Operands& o) -> Result { return 3.0 >= o.e; }, "reads", "m[-2*x0] s[] {} >= -2"},
      {"E == f", [](Operands& o) -> Result { return o.e == o.f; }, "takes", "m[2*x0 -3*x1] s[-1*s0] {} == 3"},
      {"x <= E", [](Operands& o) -> Result { return o.x <= o.e; }, "reads", "m[-2*x0 1*x5] s[] {} <= 1"},
  };
  runTable(rows);
}

TEST(Expression, EdgeCases) {
  Operands o;
  const IVariable& x = o.x;
  // Equal items stay two terms here; only building a constraint merges them.
  EXPECT_EQ(render(x + x), "m[1*x5 1*x5] s[] v[] e[] c=0");
  EXPECT_EQ(render(x - x), "m[1*x5 -1*x5] s[] v[] e[] c=0");
  EXPECT_EQ(render(o.v + o.w), "m[] s[] v[1*v7@g0] e[1*e8(0>1)@g0] c=0");
  EXPECT_EQ(render(x + o.s), "m[1*x5] s[1*s6] v[] e[] c=0");

  // After r = e + x and s = r + 1: r is invalid, e and s share the data.
  Expression e = 2.0 * o.x0;
  Expression r = e + x;
  // Empties the handle r alone. The constant is changed in the data that e still holds, which is
  // why e shows c=1 below.
  Expression s = r + 1.0;
  EXPECT_FALSE(r.isValid());
  EXPECT_EQ(s.data, e.data);
  EXPECT_EQ(render(e), "m[2*x0 1*x5] s[] v[] e[] c=1");

  // x - e with e = 2*y + 5.
  const IVariable y = test::variable(9);
  Expression e2 = 2.0 * y + 5.0;
  // Negating e2 first gives -2*x9 and -5, and then x is appended, so x9 precedes x5.
  EXPECT_EQ(render(x - e2), "m[-2*x9 1*x5] s[] v[] e[] c=-5");
  EXPECT_FALSE(e2.isValid());

  // A chain hands one data from step to step.
  Expression chain = ((x + y) * 2.0) + 3.0;
  // The factor reaches both terms before 3 is added, so the coefficients are 2 and 2 while the
  // constant stays 3.
  EXPECT_EQ(render(chain), "m[2*x5 2*x9] s[] v[] e[] c=3");

  // An item whose id is unset goes in with that id.
  EXPECT_EQ(idValue((IVertex{} + 0.0).data->vertexTerms[0].item.id), kUnassignedId);
}

TEST(Expression, Constructors) {
  EXPECT_EQ(render(Expression()), "m[] s[] v[] e[] c=0");
  EXPECT_EQ(render(Expression(2.5)), "m[] s[] v[] e[] c=2.5");
  Operands o;
  EXPECT_EQ(render(Expression(o.w)), "m[] s[] v[] e[1*e8(0>1)@g0] c=0");
  std::vector<ITerm<VariableId>> m{{1.5, makeId<VariableId>(3)}};
  std::vector<ITerm<SubproblemId>> s{{2, makeId<SubproblemId>(1)}};
  std::vector<ITerm<IVertex>> v;
  std::vector<ITerm<IEdge>> w;
  const Expression e(std::move(m), std::move(s), std::move(v), std::move(w), -1.0);
  // The constructor moves from the named vectors, and a vector that has been move-constructed from
  // is empty.
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(render(e), "m[1.5*x3] s[2*s1] v[] e[] c=-1");
  // The vector's element type picks the vertex constructor; the constant is not passed and must
  // come out as 0.
  const Expression::Data d(std::vector<ITerm<IVertex>>{{1.0, test::vertex(2, 1)}});
  EXPECT_EQ(d.vertexTerms.size(), 1u);
  EXPECT_EQ(d.constant, 0.0);
  EXPECT_EQ(Expression::Data(4.0).constant, 4.0);
  // Copying copies the handle.
  Expression a = 1.0 * o.x;
  Expression b = a;
  // Compares the pointers, which shows that both handles refer to one Data and not to equal
  // copies.
  EXPECT_EQ(a.data, b.data);
}

TEST(Expression, CloneIsIndependent) {
  Operands o;
  Expression c = o.e.clone();
  // Appends x to the data of the clone, which c and c2 now share; o.e must not notice.
  Expression c2 = c + o.x;
  Expression taken = c2 + 1.0;
  EXPECT_EQ(render(o.e), kE);
  EXPECT_EQ(render(taken), "m[2*x0 1*x5] s[] v[] e[] c=2");
  ASSERT_FALSE(c2.isValid());  // taken by c2 + 1
  try {
    (void)c2.clone();
    // Reached only if clone returned normally on the emptied handle.
    FAIL();
  } catch (const std::domain_error& err) {
    EXPECT_STREQ(err.what(), "Cannot clone invalid Expression");
  }
  // Unlike clone, moveData accepts an invalid handle and returns another invalid one.
  EXPECT_FALSE(moveData(c2).isValid());
}

TEST(Expression, InvalidOperandsAreRefused) {
  Operands o;
  Expression dead = moveData(o.e);  // o.e invalid now
  ASSERT_FALSE(o.e.isValid());
  // The invalid handle appears on the left, on the right and as a sole argument. The rows with f
  // on the left matter most, since there a valid operand could be altered before the right one is
  // checked.
  const std::vector<std::pair<const char*, std::function<void()>>> ops = {
      {"e + x", [&] { (void)(o.e + o.x); }},
      {"e - w", [&] { (void)(o.e - o.w); }},
      {"e * 2", [&] { (void)(o.e * 2.0); }},
      {"2 - e", [&] { (void)(2.0 - o.e); }},
      {"x + e", [&] { (void)(o.x + o.e); }},
      {"x - e", [&] { (void)(o.x - o.e); }},
      {"f + e", [&] { (void)(o.f + o.e); }},
      {"f - e", [&] { (void)(o.f - o.e); }},
      {"f += e", [&] { o.f += o.e; }},
      {"e += f", [&] { o.e += o.f; }},
      {"e <= 3", [&] { (void)(o.e <= 3.0); }},
      {"3 <= e", [&] { (void)(3.0 <= o.e); }},
      {"f == e", [&] { (void)(o.f == o.e); }},
      {"sanitize", [&] { sanitize(o.e); }},
      {"createGraphExprs", [&] { (void)createGraphExprs(o.e); }},
  };
  // All operations run on the same operands, one after another, so damage done by one would also
  // show in the rows that follow.
  for (const auto& [name, op] : ops) {
    SCOPED_TRACE(name);
    try {
      op();
      // Records the failure without leaving the test, so the remaining operations are still tried.
      ADD_FAILURE() << "no exception";
    } catch (const std::domain_error& err) {
      EXPECT_STREQ(err.what(), "Cannot use invalid Expression");
    }
    EXPECT_EQ(render(o.f), kF) << "a refused operation changes nothing";
    // A refused operation must not give e data again either, or the later rows would no longer
    // test an invalid handle.
    EXPECT_FALSE(o.e.isValid());
  }
}

}  // namespace
}  // namespace ravlen
