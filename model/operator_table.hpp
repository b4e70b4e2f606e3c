#pragma once

// The tables from which every arithmetic and comparison operator of the
// modelling API is declared and defined. Each table
// is an X-macro: it calls its argument once per row. Nothing here is meant
// for use outside model/.

// The four model items that are operands of the expression algebra.
#define RAVLEN_ITEM_KINDS(X) X(IVariable) X(ISubproblem) X(IVertex) X(IEdge)

// The three comparisons: operator, IConstraint::Sense.
#define RAVLEN_COMPARISONS(X, ...) \
  X(<=, LessEqual, __VA_ARGS__)    \
  X(>=, GreaterEqual, __VA_ARGS__) \
  X(==, Equal, __VA_ARGS__)

// Right operands of a comparison as parameter types, with an extra argument
// passed through (the left operand's class or the operator).
#define RAVLEN_COMPARISON_OPERANDS(X, A) \
  X(A, double)                           \
  X(A, const IVariable&)                 \
  X(A, const ISubproblem&)               \
  X(A, const IVertex&)                   \
  X(A, const IEdge&)                     \
  X(A, const Expression&)

// Declarations of the 18 comparison members of one left-operand class.
#define RAVLEN_DECLARE_COMPARISON_(OP, SENSE, P) IConstraint operator OP(P rhs) const;
#define RAVLEN_DECLARE_COMPARISONS_FOR_(A, P) RAVLEN_COMPARISONS(RAVLEN_DECLARE_COMPARISON_, P)
#define RAVLEN_DECLARE_COMPARISON_MEMBERS \
  RAVLEN_COMPARISON_OPERANDS(RAVLEN_DECLARE_COMPARISONS_FOR_, unused)

// Declarations of the arithmetic members of one item class:
// x * d, x + d, x - d, x + y and x - y for every item kind y, x + e, x - e.
#define RAVLEN_DECLARE_ITEM_PAIR_(Y)          \
  Expression operator+(const Y& rhs) const;   \
  Expression operator-(const Y& rhs) const;
#define RAVLEN_DECLARE_ITEM_ARITHMETIC_MEMBERS        \
  Expression operator*(double d) const;               \
  Expression operator+(double d) const;               \
  Expression operator-(double d) const;               \
  RAVLEN_ITEM_KINDS(RAVLEN_DECLARE_ITEM_PAIR_)        \
  Expression operator+(const Expression& rhs) const;  \
  Expression operator-(const Expression& rhs) const;
