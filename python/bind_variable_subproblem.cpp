/*
 * Binds variables and subproblems as read-only Python classes. Properties convert fields of the
 * C++ item on each access, and defOperatorFamily adds the operators to both classes.
 * Subproblem.domain returns the enumeration registered with Variable, so registerVariable must
 * have run before that property is read.
 */
#include "python/bindings.hpp"
#include "python/operators.hpp"

namespace ravlen::python {

void registerVariable(py::module_& m) {
  constexpr auto ref = py::return_value_policy::reference;
  py::class_<IVariable> cls(m, "Variable");
  cls.def_property_readonly("id", [](const IVariable& x) { return idValue(x.id); }, ref);
  cls.def_property_readonly("obj", [](const IVariable& x) { return x.obj; }, ref);
  cls.def_property_readonly("lb", [](const IVariable& x) { return x.lb; }, ref);
  cls.def_property_readonly("ub", [](const IVariable& x) { return x.ub; }, ref);
  cls.def_property_readonly("domain", [](const IVariable& x) { return x.domain; }, ref);
  cls.def("__repr__", [](const IVariable& x) { return "<ravlen.Variable id=" + idText(x.id) + ">"; });
  defOperatorFamily<IVariable>(cls);

  // Nested in the class, so Python reaches it as Variable.Domain. The domain property above may be
  // defined earlier, since its value is converted when it is read.
  py::enum_<IVariable::Domain>(cls, "Domain")
      .value("Binary", IVariable::Domain::Binary)
      .value("Integer", IVariable::Domain::Integer)
      .value("Continuous", IVariable::Domain::Continuous);
}

void registerSubproblem(py::module_& m) {
  constexpr auto ref = py::return_value_policy::reference;
  py::class_<ISubproblem> cls(m, "Subproblem");
  cls.def_property_readonly("id", [](const ISubproblem& s) { return idValue(s.id); }, ref);
  // A copy: the model's own graph is reached through Model.graphs.
  cls.def_property_readonly("graph", [](const ISubproblem& s) { return Tied<IGraph>{IGraph(*s.graph)}; }, ref);
  cls.def_property_readonly("source", [](const ISubproblem& s) { return s.source; }, ref);
  cls.def_property_readonly("target", [](const ISubproblem& s) { return s.target; }, ref);
  cls.def_property_readonly("lb", [](const ISubproblem& s) { return s.lb; }, ref);
  cls.def_property_readonly("ub", [](const ISubproblem& s) { return s.ub; }, ref);
  cls.def_property_readonly("domain", [](const ISubproblem& s) { return s.domain; }, ref);
  // The lambda returns by value, so Python receives a copy of the rules: changing that leaves the
  // subproblem as it was. The same holds for updateRules.
  cls.def_property_readonly("feasibilityRules", [](const ISubproblem& s) { return s.feasibilityRules; }, ref);
  cls.def_property_readonly("updateRules", [](const ISubproblem& s) { return s.updateRules; }, ref);
  cls.def("__repr__", [](const ISubproblem& s) { return "<ravlen.Subproblem id=" + idText(s.id) + ">"; });
  defOperatorFamily<ISubproblem>(cls);
}

}  // namespace ravlen::python
