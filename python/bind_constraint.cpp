#include <utility>

#include "python/bindings.hpp"

namespace ravlen::python {

namespace {

std::string range(std::size_t n) { return n == 0 ? std::string() : "0.." + std::to_string(n - 1); }

template <class T>
std::string termText(const ITerm<T>& t) {
  return "(" + std::to_string(t.coef) + ", " + idText(t.item.graphId) + ", " + idText(t.item.id) + ")";
}

// An id reads as its number: int() and indexing take it, it equals the int
// of the same value and an id of its own kind with that value, and hashes
// as that int, so ids and ints mix as dictionary keys. Against anything
// else, another kind of id included, __eq__ answers NotImplemented and
// Python falls back to identity.
template <ModelId Id>
void registerId(py::module_& m, const char* name) {
  py::class_<Id>(m, name)
      .def("__repr__", [](const Id& id) { return idText(id); })
      .def("__int__", [](const Id& id) { return idValue(id); })
      .def("__index__", [](const Id& id) { return idValue(id); })
      .def("__hash__", [](const Id& id) { return py::hash(py::int_(idValue(id))); })
      .def("__eq__", [](const Id& id, const py::object& other) -> py::object {
        if (py::isinstance<Id>(other)) return py::bool_(other.cast<Id>() == id);
        if (PyLong_Check(other.ptr())) return py::bool_(py::int_(idValue(id)).equal(other));
        return py::reinterpret_borrow<py::object>(Py_NotImplemented);
      });
}

}  // namespace

void registerConstraint(py::module_& m) {
  constexpr auto ref = py::return_value_policy::reference;
  py::class_<IConstraint> cls(m, "Constraint");
  cls.def_property_readonly("id", [](const IConstraint& c) { return idValue(c.id); }, ref);
  cls.def_property_readonly("masterExpr", [](const IConstraint& c) { return idTerms(c.masterExpr); }, ref);
  cls.def_property_readonly(
      "subproblemExpr", [](const IConstraint& c) { return idTerms(c.subproblemExpr); }, ref);
  cls.def_property_readonly("graphExprs", [](const IConstraint& c) { return c.graphExprs; }, ref);
  cls.def_property_readonly("sense", [](const IConstraint& c) { return c.sense; }, ref);
  cls.def_property_readonly("rhs", [](const IConstraint& c) { return c.rhs; }, ref);
  cls.def("__repr__", [](const IConstraint& c) { return "<ravlen.Constraint id=" + idText(c.id) + ">"; });

  py::enum_<IConstraint::Sense>(cls, "Sense")
      .value("GreaterEqual", IConstraint::Sense::GreaterEqual)
      .value("LessEqual", IConstraint::Sense::LessEqual)
      .value("Equal", IConstraint::Sense::Equal);
}

void registerIdsAndTerms(py::module_& m) {
  registerId<ConstraintId>(m, "ConstraintId");
  registerId<VariableId>(m, "VariableId");
  registerId<SubproblemId>(m, "SubproblemId");
  registerId<VertexId>(m, "VertexId");
  registerId<EdgeId>(m, "EdgeId");
  registerId<GraphId>(m, "GraphId");

  constexpr auto ref = py::return_value_policy::reference;
  py::class_<LinearGraphExpr>(m, "LinearGraphExpr")
      .def_property_readonly(
          "vertexTerms", [](const LinearGraphExpr& g) { return g.vertexTerms; }, ref)
      .def_property_readonly(
          "edgeTerms", [](const LinearGraphExpr& g) { return g.edgeTerms; }, ref)
      .def("__repr__", [](const LinearGraphExpr& g) {
        return "(v: [" + range(g.vertexTerms.size()) + "], e: [" + range(g.edgeTerms.size()) + "])";
      });
  py::class_<ITerm<IVertex>>(m, "Term<Vertex>").def("__repr__", &termText<IVertex>);
  py::class_<ITerm<IEdge>>(m, "Term<Edge>").def("__repr__", &termText<IEdge>);
}

}  // namespace ravlen::python
