/*
 * Binds graph vertices and edges as read-only Python classes that show their ids as plain numbers
 * and take their operators from defOperatorFamily.
 */
#include "python/bindings.hpp"
#include "python/operators.hpp"

namespace ravlen::python {

void registerVertex(py::module_& m) {
  py::class_<IVertex> cls(m, "Vertex");
  cls.def_property_readonly(
      "id", [](const IVertex& v) { return idValue(v.id); }, py::return_value_policy::reference);
  cls.def("__repr__", [](const IVertex& v) { return "<ravlen.Vertex id=" + idText(v.id) + ">"; });
  defOperatorFamily<IVertex>(cls, ItemOrder::EdgeFirst);
}

void registerEdge(py::module_& m) {
  py::class_<IEdge> cls(m, "Edge");
  cls.def_property_readonly(
      "id", [](const IEdge& e) { return idValue(e.id); }, py::return_value_policy::reference);
  // Gives a number and not a Vertex object, as target does, so no view has to be tied to the model
  // here.
  cls.def_property_readonly(
      "source", [](const IEdge& e) { return idValue(e.source); }, py::return_value_policy::reference);
  cls.def_property_readonly(
      "target", [](const IEdge& e) { return idValue(e.target); }, py::return_value_policy::reference);
  cls.def_property_readonly(
      "graphId", [](const IEdge& e) { return idValue(e.graphId); }, py::return_value_policy::reference);
  cls.def("__repr__", [](const IEdge& e) {
    // Edge 3 from 1 to 2 prints as <ravlen.Edge id=3(1,2)>.
    return "<ravlen.Edge id=" + idText(e.id) + "(" + idText(e.source) + "," + idText(e.target) + ")>";
  });
  defOperatorFamily<IEdge>(cls);
}

}  // namespace ravlen::python
