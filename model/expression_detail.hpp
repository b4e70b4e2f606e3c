#pragma once

// Helpers shared by expression.cpp and constraint.cpp; not installed API.

#include <stdexcept>
#include <type_traits>

#include "model/expression.hpp"

namespace ravlen::detail {

// The data of a valid handle; refuses an invalid one before anything changes.
inline Expression::Data& dataOf(const Expression& e) {
  if (!e.data) throw std::domain_error("Cannot use invalid Expression");
  return *e.data;
}

// Appends {coef, item} to the list of the item's kind.
inline void append(Expression::Data& d, double coef, const IVariable& x) {
  d.masterExpr.push_back({coef, x.id});
}
inline void append(Expression::Data& d, double coef, const ISubproblem& x) {
  d.subproblemExpr.push_back({coef, x.id});
}
inline void append(Expression::Data& d, double coef, const IVertex& x) {
  d.vertexTerms.push_back({coef, x});
}
inline void append(Expression::Data& d, double coef, const IEdge& x) { d.edgeTerms.push_back({coef, x}); }

// A new expression with the single term {coef, x} and the given constant.
template <class T>
Expression single(double coef, const T& x, double constant = 0.0) {
  Expression e(constant);
  append(*e.data, coef, x);
  return e;
}

// The expression an operand of a comparison stands for: an Expression is
// passed through as itself (so that createConstraint can take the left
// side's data); a number or an item becomes a temporary expression.
template <class T>
decltype(auto) asExpression(const T& x) {
  if constexpr (std::is_same_v<T, Expression>)
    return (x);
  else
    return Expression(x);
}

}  // namespace ravlen::detail
