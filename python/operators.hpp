#pragma once

// The arithmetic and comparison operators shared by Vertex, Edge, Variable,
// Subproblem and Expression, generated from one table so that all five
// classes get the same 41 overloads in the same order.

#include "python/bindings.hpp"

namespace ravlen::python {

// Overload order of the item operands; only Vertex's >= and == try Edge
// before Vertex.
enum class ItemOrder { Standard, EdgeFirst };

template <class T, class Cls, class Op>
void defNumberOperands(Cls& cls, const char* name, Op op) {
  cls.def(name, [op](const T& x, const double& d) { return op(x, d); }, py::is_operator());
  cls.def(name, [op](const T& x, const int& d) { return op(x, static_cast<double>(d)); }, py::is_operator());
}

template <class T, class U, class Cls, class Op>
void defItemOperand(Cls& cls, const char* name, Op op) {
  cls.def(name, [op](const T& x, const U& y) { return op(x, y); }, py::is_operator());
}

template <class T, class Cls, class Op>
void defAllOperands(Cls& cls, const char* name, Op op, ItemOrder order = ItemOrder::Standard) {
  defNumberOperands<T>(cls, name, op);
  defItemOperand<T, IVariable>(cls, name, op);
  defItemOperand<T, ISubproblem>(cls, name, op);
  if (order == ItemOrder::EdgeFirst) {
    defItemOperand<T, IEdge>(cls, name, op);
    defItemOperand<T, IVertex>(cls, name, op);
  } else {
    defItemOperand<T, IVertex>(cls, name, op);
    defItemOperand<T, IEdge>(cls, name, op);
  }
  defItemOperand<T, Expression>(cls, name, op);
}

// __rmul__, __mul__, __add__, __rsub__, __sub__, __le__, __ge__, __eq__.
template <class T, class Cls>
void defOperatorFamily(Cls& cls, ItemOrder comparisonOrder = ItemOrder::Standard) {
  defNumberOperands<T>(cls, "__rmul__", [](const T& x, double d) { return d * x; });
  defNumberOperands<T>(cls, "__mul__", [](const T& x, double d) { return x * d; });
  defAllOperands<T>(cls, "__add__", [](const T& x, const auto& y) { return x + y; });
  defNumberOperands<T>(cls, "__rsub__", [](const T& x, double d) { return d - x; });
  defAllOperands<T>(cls, "__sub__", [](const T& x, const auto& y) { return x - y; });
  defAllOperands<T>(cls, "__le__", [](const T& x, const auto& y) { return x <= y; });
  defAllOperands<T>(cls, "__ge__", [](const T& x, const auto& y) { return x >= y; }, comparisonOrder);
  defAllOperands<T>(cls, "__eq__", [](const T& x, const auto& y) { return x == y; }, comparisonOrder);
}

}  // namespace ravlen::python
