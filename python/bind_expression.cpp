/*
 * Exposes linear expressions to Python, along with a sum function that adds up many terms without
 * altering its inputs. The sum walks an iterable once, checks that the elements share one model,
 * and appends each to a fresh Expression that is returned together with that model's anchor. The
 * Expression class offers read-only views of its terms, clone, and operators defined elsewhere by
 * defOperatorFamily. Because the operators can empty an expression, the getters have to cope with
 * one that no longer has data.
 */
#include <Python.h>

#include <stdexcept>
#include <utility>

#include "python/bindings.hpp"
#include "python/operators.hpp"

namespace ravlen::python {

namespace {

// Appends an item of the model to e in place; false when t is no item.
bool appendItem(Expression& e, py::handle t, double coef, bool single) {
  // For a single item, e + item already appends to e's own data, so the returned expression is
  // dropped on purpose and coef is not used. Otherwise the item is scaled first and then added.
  auto add = [&](const auto& item) {
    if (single)
      (void)(e + item);
    else
      e += coef * item;
  };
  if (py::isinstance<IEdge>(t))
    add(t.cast<const IEdge&>());
  else if (py::isinstance<IVertex>(t))
    add(t.cast<const IVertex&>());
  else if (py::isinstance<ISubproblem>(t))
    add(t.cast<const ISubproblem&>());
  else if (py::isinstance<IVariable>(t))
    add(t.cast<const IVariable&>());
  else
    return false;
  return true;
}

// sum([x, (2.0, y)]) appends x as it is and y with coefficient 2.0. An empty iterable gives an
// expression without terms and with a null anchor.
InModel<Expression> sumTerms(const py::iterable& terms) {
  Expression result;
  py::object withModel;  // the first element with a model, and its anchor
  py::handle anchor;
  const auto sameModel = [&](py::handle element) {
    const py::handle a = anchorOf(element);
    // Elements without an anchor, such as those tied to no model, fit with any other and do not
    // fix the model of the sum.
    if (!a) return;
    if (!anchor) {
      anchor = a;
      // Holding a reference keeps the first element alive when the iterable is a generator, so the
      // error message can still print it.
      withModel = py::reinterpret_borrow<py::object>(element);
    } else if (a.ptr() != anchor.ptr()) {
      throw std::invalid_argument(std::string(py::repr(element)) + " belongs to another model than " +
                                  std::string(py::repr(withModel)));
    }
  };
  for (py::handle t : terms) {
    const bool tuple = PyTuple_Check(t.ptr()) && py::len(t) == 2;
    // In a (coef, item) pair the item carries the model. A tuple of another length is looked at as
    // a whole here and refused further down.
    sameModel(tuple ? py::reinterpret_borrow<py::tuple>(t)[1] : t);
    if (appendItem(result, t, 1.0, true)) continue;
    if (py::isinstance<Expression>(t)) {
      // Copies t's terms; t keeps its data.
      result += t.cast<const Expression&>();
      continue;
    }
    if (!PyTuple_Check(t.ptr())) throw std::invalid_argument("term must be expr or tuple");
    const auto pair = py::reinterpret_borrow<py::tuple>(t);
    if (pair.size() != 2) throw std::invalid_argument("tuple must have length 2");
    const py::handle first = pair[0];
    if (!PyFloat_Check(first.ptr()) && !PyLong_Check(first.ptr()))
      throw std::invalid_argument("fist element in tuple must be of type float");
    // Direct conversion, so an int too large for a float raises OverflowError.
    const double coef = PyFloat_AsDouble(first.ptr());
    // PyFloat_AsDouble returns -1.0 on failure, but -1.0 is also a valid coefficient, so only a
    // pending Python error tells the two apart.
    if (coef == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    if (!appendItem(result, pair[1], coef, false)) throw std::invalid_argument("xsum unknown term");
  }
  return {std::move(result), anchor};
}

}  // namespace

void registerSum(py::module_& m) { m.def("sum", &sumTerms, "Sums a list of terms"); }

void registerExpression(py::module_& m) {
  constexpr auto ref = py::return_value_policy::reference;
  py::class_<Expression> cls(m, "Expression", R"doc(A linear expression: terms on master variables, subproblems, vertices
and edges, and a constant.

Expressions are builders that share and use up their data:

- e + x and e - x (x a Variable, Subproblem, Vertex or Edge) append the
  term to e itself and return an expression sharing e's data: e changes.
- e * d, d * e, e + d, e - d, d - e, e + f and e - f (d a number, f an
  Expression) change e's data and move it to the result: e is used up
  (e.isValid becomes False). f is only read.
- e <= y, e >= y and e == y build a Constraint from e's data: e is used up.
- x + e (x an item) appends x to e's own terms; x - e negates e and uses it up.

Terms keep their order and repeats until a comparison sorts and merges them.
Use e.clone() to keep an expression, and ravlen.sum to add up many terms
without changing any of them.)doc");
  // An invalid expression reads as empty.
  cls.def_property_readonly(
      "masterExpr", [](const Expression& e) { return e.data ? idTerms(e.data->masterExpr) : IdTerms{}; },
      ref);
  cls.def_property_readonly(
      "subproblemExpr",
      [](const Expression& e) { return e.data ? idTerms(e.data->subproblemExpr) : IdTerms{}; }, ref);
  cls.def_property_readonly(
      "vertexTerms",
      [](const Expression& e) { return e.data ? e.data->vertexTerms : std::vector<ITerm<IVertex>>{}; }, ref);
  cls.def_property_readonly(
      "edgeTerms",
      [](const Expression& e) { return e.data ? e.data->edgeTerms : std::vector<ITerm<IEdge>>{}; }, ref);
  cls.def_property_readonly(
      "constant", [](const Expression& e) { return e.data ? e.data->constant : 0.0; }, ref);
  // A used-up expression reads as no terms and constant 0.0, just like one that is merely empty;
  // this property tells them apart.
  cls.def_property_readonly("isValid", [](const Expression& e) { return e.isValid(); }, ref);
  cls.def("__repr__", [](const Expression&) { return std::string("<ravlen.Expression>"); });
  // Arg gives access to the Python object as well as the C++ value, so the copy can be given the
  // same anchor as the original.
  cls.def(
      "clone", [](Arg<Expression> e) { return InModel<Expression>{(*e).clone(), anchorOf(e.obj)}; },
      "Clone expression", ref);
  defOperatorFamily<Expression>(cls);
}

}  // namespace ravlen::python
