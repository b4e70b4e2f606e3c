#pragma once

// The arithmetic and comparison operators shared by Vertex, Edge, Variable,
// Subproblem and Expression, generated from one table so that all five
// classes get the same 41 overloads in the same order.

#include <type_traits>

#include "python/bindings.hpp"

namespace ravlen::python {

// Overload order of the item operands; only Vertex's >= and == try Edge
// before Vertex.
enum class ItemOrder { Standard, EdgeFirst };

// What each operator does, as help() shows it. An Expression is a builder:
// most operators change it in place or move its data to the result.
struct OperatorDocs {
  const char* rmul;
  const char* mul;
  const char* add;
  const char* rsub;
  const char* sub;
  const char* le;
  const char* ge;
  const char* eq;
};

inline constexpr OperatorDocs kItemOperatorDocs = {
    "d * x: a new Expression holding the term (d, x).",
    "x * d: a new Expression holding the term (d, x).",
    "x + d, x + y: a new Expression. x + e (e an Expression) appends x to e's own terms and returns an "
    "Expression that shares e's data, so e changes.",
    "d - x: a new Expression with the term (-1, x) and the constant d.",
    "x - d, x - y: a new Expression. x - e (e an Expression) negates e in place and moves its data to the "
    "result, so e is used up (e.isValid becomes False).",
    "x <= y: a new Constraint x - y <= 0 (terms sorted and merged); an Expression y is only read.",
    "x >= y: a new Constraint x - y >= 0 (terms sorted and merged); an Expression y is only read.",
    "x == y: a new Constraint x - y == 0 (terms sorted and merged); an Expression y is only read.",
};

inline constexpr OperatorDocs kExpressionOperatorDocs = {
    "d * e: multiplies e's coefficients and constant by d and moves the data to the result; e is used up.",
    "e * d: multiplies e's coefficients and constant by d and moves the data to the result; e is used up.",
    "e + x (x a Variable, Subproblem, Vertex or Edge) appends the term (1, x) to e itself and returns an "
    "Expression sharing e's data. e + d and e + f (f an Expression) change e's data and move it to the result, "
    "so e is used up; f is only read.",
    "d - e: negates e, adds d and moves the data to the result; e is used up.",
    "e - x (x an item) appends the term (-1, x) to e itself and returns an Expression sharing e's data. e - d "
    "and e - f change e's data and move it to the result, so e is used up; f is only read.",
    "e <= y: a new Constraint e - y <= 0 built from e's data, so e is used up; y is only read.",
    "e >= y: a new Constraint e - y >= 0 built from e's data, so e is used up; y is only read.",
    "e == y: a new Constraint e - y == 0 built from e's data, so e is used up; y is only read.",
};

// Results are tied to the model of their items; operands of two models are
// refused before either changes.
template <class R>
InModel<R> inModel(R&& result, py::handle anchor) {
  return InModel<R>{std::move(result), anchor};
}

template <class T, class Cls, class Op>
void defNumberOperands(Cls& cls, const char* name, const char* doc, Op op) {
  cls.def(name, [op](Arg<T> x, const double& d) { return inModel(op(*x, d), anchorOf(x.obj)); }, doc,
          py::is_operator());
  cls.def(
      name, [op](Arg<T> x, const int& d) { return inModel(op(*x, static_cast<double>(d)), anchorOf(x.obj)); }, doc,
      py::is_operator());
}

template <class T, class U, class Cls, class Op>
void defItemOperand(Cls& cls, const char* name, const char* doc, Op op) {
  cls.def(
      name,
      [op](Arg<T> x, Arg<U> y) {
        const py::handle anchor = commonAnchor(x.obj, y.obj);
        auto result = op(*x, *y);
        // e + x and x + e put x into e's own data.
        adopt(anchor, x.obj);
        adopt(anchor, y.obj);
        return inModel(std::move(result), anchor);
      },
      doc, py::is_operator());
}

template <class T, class Cls, class Op>
void defAllOperands(Cls& cls, const char* name, const char* doc, Op op, ItemOrder order = ItemOrder::Standard) {
  defNumberOperands<T>(cls, name, doc, op);
  defItemOperand<T, IVariable>(cls, name, doc, op);
  defItemOperand<T, ISubproblem>(cls, name, doc, op);
  if (order == ItemOrder::EdgeFirst) {
    defItemOperand<T, IEdge>(cls, name, doc, op);
    defItemOperand<T, IVertex>(cls, name, doc, op);
  } else {
    defItemOperand<T, IVertex>(cls, name, doc, op);
    defItemOperand<T, IEdge>(cls, name, doc, op);
  }
  defItemOperand<T, Expression>(cls, name, doc, op);
}

// __rmul__, __mul__, __add__, __rsub__, __sub__, __le__, __ge__, __eq__.
template <class T, class Cls>
void defOperatorFamily(Cls& cls, ItemOrder comparisonOrder = ItemOrder::Standard) {
  constexpr const OperatorDocs& doc = std::is_same_v<T, Expression> ? kExpressionOperatorDocs : kItemOperatorDocs;
  defNumberOperands<T>(cls, "__rmul__", doc.rmul, [](const T& x, double d) { return d * x; });
  defNumberOperands<T>(cls, "__mul__", doc.mul, [](const T& x, double d) { return x * d; });
  defAllOperands<T>(cls, "__add__", doc.add, [](const T& x, const auto& y) { return x + y; });
  defNumberOperands<T>(cls, "__rsub__", doc.rsub, [](const T& x, double d) { return d - x; });
  defAllOperands<T>(cls, "__sub__", doc.sub, [](const T& x, const auto& y) { return x - y; });
  defAllOperands<T>(cls, "__le__", doc.le, [](const T& x, const auto& y) { return x <= y; });
  defAllOperands<T>(cls, "__ge__", doc.ge, [](const T& x, const auto& y) { return x >= y; }, comparisonOrder);
  defAllOperands<T>(cls, "__eq__", doc.eq, [](const T& x, const auto& y) { return x == y; }, comparisonOrder);
}

}  // namespace ravlen::python
