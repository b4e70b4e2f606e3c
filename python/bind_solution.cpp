#include "python/bindings.hpp"

namespace ravlen::python {

// Paths and variable values are handed out as copies that still point at
// the model's subproblems, edges and variables: the views they give keep
// the copy alive, and the copy keeps its solution (and so the model) alive.
void registerSolutions(py::module_& m) {
  constexpr auto ref = py::return_value_policy::reference;
  py::class_<IPath>(m, "Path")
      .def_property_readonly(
          "subproblem", [](const IPath& p) { return View<ISubproblem>{p.subproblem}; }, ref)
      .def_property_readonly(
          "edges", [](const IPath& p) { return ViewList<IEdge>{p.edges}; }, ref)
      .def_property_readonly(
          "x", [](const IPath& p) { return p.x; }, ref)
      .def("__repr__", [](const IPath& p) {
        return "<ravlen.Path subproblemId=" + idText(p.subproblem->id) + ", x=" + std::to_string(p.x) + ">";
      });
  py::class_<IVariableX>(m, "VariableX")
      .def_property_readonly(
          "variable", [](const IVariableX& v) { return View<IVariable>{v.variable}; }, ref)
      .def_property_readonly(
          "x", [](const IVariableX& v) { return v.x; }, ref)
      .def("__repr__", [](const IVariableX& v) {
        return "<ravlen.VariableX id=" + idText(v.variable->id) + ", x=" + std::to_string(v.x) + ">";
      });
  py::class_<ISolution>(m, "Solution")
      .def_property_readonly(
          "cost", [](const ISolution& s) { return s.cost; }, ref)
      .def_property_readonly(
          "paths", [](const ISolution& s) { return TiedList<IPath>{s.paths}; }, ref)
      .def_property_readonly(
          "variables", [](const ISolution& s) { return TiedList<IVariableX>{s.variables}; }, ref)
      .def("__repr__",
           [](const ISolution& s) { return "<ravlen.Solution cost=" + std::to_string(s.cost) + ">"; });
}

}  // namespace ravlen::python
