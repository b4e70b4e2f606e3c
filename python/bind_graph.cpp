/*
 * Registers the Python classes for resources, graphs and rules, each with read-only properties and
 * nested enums for its options. None of them gets a constructor here, so scripts receive these
 * objects from the model rather than build them. The getters return by value, so a list changed in
 * Python does not change the C++ object behind it.
 */
#include "python/bindings.hpp"

namespace ravlen::python {

// The name of a resource has no property, so a script that refers to it in rules must remember the
// string it chose or the default.
void registerResource(py::module_& m) {
  constexpr auto ref = py::return_value_policy::reference;
  py::class_<IResource> cls(m, "Resource");
  cls.def_property_readonly("consumption", [](const IResource& r) { return r.consumption; }, ref);
  cls.def_property_readonly("lbs", [](const IResource& r) { return r.lbs; }, ref);
  cls.def_property_readonly("ubs", [](const IResource& r) { return r.ubs; }, ref);
  cls.def_property_readonly("consumptionType", [](const IResource& r) { return r.consumptionType; }, ref);
  cls.def_property_readonly("boundsType", [](const IResource& r) { return r.boundsType; }, ref);
  cls.def("__repr__", [](const IResource&) { return std::string("<ravlen.Resource>"); });

  // Passing cls as the scope nests the enum, giving Resource.ConsumptionType in Python. Its values
  // are what the argument readers accept in place of "V" and "E".
  py::enum_<IResource::ConsumptionType>(cls, "ConsumptionType")
      .value("Vertex", IResource::ConsumptionType::Vertex)
      .value("Edge", IResource::ConsumptionType::Edge);
  py::enum_<IResource::BoundsType>(cls, "BoundsType")
      .value("Vertex", IResource::BoundsType::Vertex)
      .value("Edge", IResource::BoundsType::Edge)
      .value("Global", IResource::BoundsType::Global);
}

void registerGraph(py::module_& m) {
  constexpr auto ref = py::return_value_policy::reference;
  py::class_<IGraph> cls(m, "Graph");
  // Given as a plain number rather than as a GraphId object.
  cls.def_property_readonly("id", [](const IGraph& g) { return idValue(g.id); }, ref);
  cls.def_property_readonly("vertexCosts", [](const IGraph& g) { return g.vertexCosts; }, ref);
  cls.def_property_readonly("edgeCosts", [](const IGraph& g) { return g.edgeCosts; }, ref);
  // Copies, each tied to the graph object so that it knows its model.
  cls.def_property_readonly("vertices", [](const IGraph& g) { return TiedList<IVertex>{g.vertices}; }, ref);
  cls.def_property_readonly("edges", [](const IGraph& g) { return TiedList<IEdge>{g.edges}; }, ref);
  cls.def_property_readonly("resources", [](const IGraph& g) { return g.resources; }, ref);
  cls.def("__repr__", [](const IGraph& g) { return "<ravlen.Graph id=" + idText(g.id) + ">"; });

  // The argument reader's short forms are "S" for Simple and "N" for NoneType.
  py::enum_<IGraph::PathSense>(cls, "PathSense")
      .value("NoneType", IGraph::PathSense::NoneType)
      .value("Simple", IGraph::PathSense::Simple);
}

// Only the type and the resource names can be read back; a rule's own name and the rule names
// listed by a feasibility rule are not exposed.
void registerRule(py::module_& m) {
  constexpr auto ref = py::return_value_policy::reference;
  py::class_<IRule> cls(m, "Rule");
  cls.def_property_readonly("type", [](const IRule& r) { return r.type; }, ref);
  cls.def_property_readonly("resources", [](const IRule& r) { return r.resources; }, ref);
  cls.def("__repr__", [](const IRule&) { return std::string("<ravlen.Rule>"); });

  py::enum_<IRule::Type>(cls, "Type")
      .value("Window", IRule::Type::Window)
      .value("Capacity", IRule::Type::Capacity)
      .value("MutuallyExclusiveSets", IRule::Type::MutuallyExclusiveSets);
}

}  // namespace ravlen::python
