/*
 * Builds linear expressions by appending terms to, or scaling, one heap-held Data that several
 * handles may share. Operators with an Expression operand reach dataOf first, directly or through
 * another operator, so an empty handle throws before anything changes. They then edit the data in
 * place and return either a copy of the handle or the pointer moved out by moveData. Operators
 * between items and numbers start from a fresh expression made by single. Macros generate the item
 * operators, so an edit to one macro body reaches every kind it is expanded for.
 */
#include "model/expression.hpp"

#include <stdexcept>
#include <utility>

#include "model/expression_detail.hpp"

namespace ravlen {

using detail::append;
using detail::dataOf;
using detail::single;

Expression::Data::Data(std::vector<ITerm<VariableId>> masterExpr_,
                       std::vector<ITerm<SubproblemId>> subproblemExpr_,
                       std::vector<ITerm<IVertex>> vertexTerms_, std::vector<ITerm<IEdge>> edgeTerms_,
                       double constant_)
    : masterExpr(std::move(masterExpr_)),
      subproblemExpr(std::move(subproblemExpr_)),
      vertexTerms(std::move(vertexTerms_)),
      edgeTerms(std::move(edgeTerms_)),
      constant(constant_) {}
// The element type of the vector selects the constructor; the other three lists start empty and
// the constant keeps its default of 0.0.
Expression::Data::Data(std::vector<ITerm<VariableId>> terms) : masterExpr(std::move(terms)) {}
Expression::Data::Data(std::vector<ITerm<SubproblemId>> terms) : subproblemExpr(std::move(terms)) {}
Expression::Data::Data(std::vector<ITerm<IVertex>> terms) : vertexTerms(std::move(terms)) {}
Expression::Data::Data(std::vector<ITerm<IEdge>> terms) : edgeTerms(std::move(terms)) {}
Expression::Data::Data(double constant_) : constant(constant_) {}

Expression::Expression() : data(std::make_shared<Data>()) {}
Expression::Expression(double constant) : data(std::make_shared<Data>(constant)) {}
// Delegating to the default constructor guarantees that data points to something before append
// dereferences it.
Expression::Expression(const IVariable& x) : Expression() { append(*data, 1.0, x); }
Expression::Expression(const ISubproblem& x) : Expression() { append(*data, 1.0, x); }
Expression::Expression(const IVertex& x) : Expression() { append(*data, 1.0, x); }
Expression::Expression(const IEdge& x) : Expression() { append(*data, 1.0, x); }
Expression::Expression(std::vector<ITerm<VariableId>>&& masterExpr,
                       std::vector<ITerm<SubproblemId>>&& subproblemExpr,
                       std::vector<ITerm<IVertex>>&& vertexTerms, std::vector<ITerm<IEdge>>&& edgeTerms,
                       double constant)
    : data(std::make_shared<Data>(std::move(masterExpr), std::move(subproblemExpr),
                                  std::move(vertexTerms), std::move(edgeTerms), constant)) {}
// A null pointer is accepted and gives an invalid handle, which lets moveData work on an already
// emptied handle without throwing.
Expression::Expression(std::shared_ptr<Data> data_) : data(std::move(data_)) {}

Expression Expression::clone() const {
  if (!data) throw std::domain_error("Cannot clone invalid Expression");
  // The constructor below binds only to rvalues, so the lists are copied into locals and the
  // copies are moved on. Moving from data itself would empty the source.
  auto m = data->masterExpr;
  auto s = data->subproblemExpr;
  auto v = data->vertexTerms;
  auto e = data->edgeTerms;
  return Expression(std::move(m), std::move(s), std::move(v), std::move(e), data->constant);
}

// Works through a const reference only because data is mutable: on a const shared_ptr, std::move
// would select the copy constructor and leave e valid.
Expression moveData(const Expression& e) {
  // The shared pointer moves over: no copy of the data, no count change.
  return Expression(std::move(e.data));
}

namespace {

// Appends sign times the terms that `from` holds when the call begins. When
// `to` and `from` are the same list, the terms appended here are not read.
template <class T>
void appendList(std::vector<T>& to, const std::vector<T>& from, double sign) {
  // Read once before growing. In e + e both lists are the same, and a loop bound of from.size()
  // would rise with each push_back and never be reached.
  const std::size_t n = from.size();
  to.reserve(to.size() + n);  // no reallocation below, so `from` stays put
  for (std::size_t i = 0; i < n; ++i) {
    // A copy, so that the sign touches the appended term alone: for e - e with 2*x0, the old
    // coefficient stays 2 and the new one becomes -2.
    T term = from[i];
    term.coef *= sign;
    to.push_back(term);
  }
}

void appendExpression(Expression::Data& to, const Expression::Data& from, double sign) {
  appendList(to.masterExpr, from.masterExpr, sign);
  appendList(to.subproblemExpr, from.subproblemExpr, sign);
  appendList(to.vertexTerms, from.vertexTerms, sign);
  appendList(to.edgeTerms, from.edgeTerms, sign);
  // Holds for shared data too, since the old constant is read before the store: 1 + 1*1 gives 2,
  // and 1 + -1*1 gives 0.
  to.constant += sign * from.constant;
}

// The constant is scaled with the terms, so 2*x0 + 1 times 3 becomes 6*x0 + 3. A factor of 0 keeps
// the terms, with coefficient 0.
void scale(Expression::Data& d, double factor) {
  for (auto& t : d.masterExpr) t.coef *= factor;
  for (auto& t : d.subproblemExpr) t.coef *= factor;
  for (auto& t : d.vertexTerms) t.coef *= factor;
  for (auto& t : d.edgeTerms) t.coef *= factor;
  d.constant *= factor;
}

}  // namespace

// e + x, e - x: shares e.
#define RAVLEN_DEFINE_EXPR_ITEM_(Y)                             \
  Expression Expression::operator+(const Y& rhs) const {        \
    append(dataOf(*this), 1.0, rhs);                            \
    return *this;                                               \
  }                                                             \
  Expression Expression::operator-(const Y& rhs) const {        \
    append(dataOf(*this), -1.0, rhs);                           \
    return *this;                                               \
  }
RAVLEN_ITEM_KINDS(RAVLEN_DEFINE_EXPR_ITEM_)
#undef RAVLEN_DEFINE_EXPR_ITEM_

Expression Expression::operator+(double d) const {
  // An invalid handle throws here, so moveData below is reached only with data to hand over.
  dataOf(*this).constant += d;
  return moveData(*this);
}

Expression Expression::operator-(double d) const {
  dataOf(*this).constant -= d;
  return moveData(*this);
}

Expression Expression::operator*(double d) const {
  scale(dataOf(*this), d);
  return moveData(*this);
}

Expression Expression::operator+(const Expression& rhs) const {
  // The left handle is checked here and the right one while the arguments of the next call are
  // evaluated, so either failure comes before the first append.
  Data& to = dataOf(*this);
  appendExpression(to, dataOf(rhs), 1.0);
  return moveData(*this);
}

Expression Expression::operator-(const Expression& rhs) const {
  Data& to = dataOf(*this);
  appendExpression(to, dataOf(rhs), -1.0);
  // The move must come last: if rhs is *this, taking the data earlier would leave dataOf(rhs) with
  // an empty handle.
  return moveData(*this);
}

Expression& Expression::operator+=(const Expression& rhs) {
  Data& to = dataOf(*this);
  appendExpression(to, dataOf(rhs), 1.0);
  return *this;
}
// Reads rhs just as the const overload does, so even an operand passed with std::move keeps its
// handle and terms.
Expression& Expression::operator+=(Expression&& rhs) { return *this += static_cast<const Expression&>(rhs); }

Expression& Expression::operator-=(const Expression& rhs) {
  Data& to = dataOf(*this);
  appendExpression(to, dataOf(rhs), -1.0);
  return *this;
}
Expression& Expression::operator-=(Expression&& rhs) { return *this -= static_cast<const Expression&>(rhs); }

Expression operator*(double d, const Expression& rhs) { return rhs * d; }
Expression operator+(double d, const Expression& rhs) { return rhs + d; }
// Takes twice: rhs gives its data to a temporary, which gives it to the result. For 3 - (2*x0 + 1)
// the constant goes from 1 to -1 to 2.
Expression operator-(double d, const Expression& rhs) { return (-1.0 * rhs) + d; }

// The item operators: every left item kind X with every right operand.
#define RAVLEN_DEFINE_ITEM_PAIR_(X, Y)                                    \
  Expression X::operator+(const Y& rhs) const {                           \
    Expression e = single(1.0, *this);                                    \
    append(*e.data, 1.0, rhs);                                            \
    return e;                                                             \
  }                                                                       \
  Expression X::operator-(const Y& rhs) const {                           \
    Expression e = single(1.0, *this);                                    \
    append(*e.data, -1.0, rhs);                                           \
    return e;                                                             \
  }
// The right-hand kinds are spelled out because RAVLEN_ITEM_KINDS cannot expand again inside its
// own expansion. A new item kind therefore has to be added here as well.
#define RAVLEN_DEFINE_ITEM_PAIRS_FOR_(X) \
  RAVLEN_DEFINE_ITEM_PAIR_(X, IVariable) \
  RAVLEN_DEFINE_ITEM_PAIR_(X, ISubproblem) \
  RAVLEN_DEFINE_ITEM_PAIR_(X, IVertex)   \
  RAVLEN_DEFINE_ITEM_PAIR_(X, IEdge)

// Number operands go straight into single, so no data changes hands: x - 3 is {1, x} with constant
// -3. In x - e the terms of e come first: x5 - (2*x0 + 1) gives -2*x0, then 1*x5, with constant
// -1.
#define RAVLEN_DEFINE_ITEM_ARITHMETIC_(X)                                           \
  Expression X::operator*(double d) const { return single(d, *this); }              \
  Expression X::operator+(double d) const { return single(1.0, *this, d); }         \
  Expression X::operator-(double d) const { return single(1.0, *this, -d); }        \
  RAVLEN_DEFINE_ITEM_PAIRS_FOR_(X)                                                  \
  /* x + e is e + x: shares e */                                                    \
  Expression X::operator+(const Expression& rhs) const { return rhs + *this; }      \
  /* x - e is (-1 * e) + x: takes e */                                              \
  Expression X::operator-(const Expression& rhs) const { return (-1.0 * rhs) + *this; } \
  Expression operator*(double d, const X& rhs) { return rhs * d; }                  \
  Expression operator+(double d, const X& rhs) { return rhs + d; }                  \
  /* d - x is (-1 * x) + d */                                                       \
  Expression operator-(double d, const X& rhs) { return single(-1.0, rhs, d); }
RAVLEN_ITEM_KINDS(RAVLEN_DEFINE_ITEM_ARITHMETIC_)
#undef RAVLEN_DEFINE_ITEM_ARITHMETIC_
#undef RAVLEN_DEFINE_ITEM_PAIRS_FOR_
#undef RAVLEN_DEFINE_ITEM_PAIR_

}  // namespace ravlen
