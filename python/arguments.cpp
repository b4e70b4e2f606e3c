// Conversion of the Python arguments of Model's add operations. Every call
// converts all of its arguments before it touches the model, so a refused
// call leaves the model and its id counters as they were.

#include <Python.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "python/bindings.hpp"

namespace ravlen::python {

namespace {

bool isStr(py::handle h) { return PyUnicode_Check(h.ptr()); }
// PyLong_Check accepts subclasses of int, and bool is one, so True passes here and in isNumber and
// reads as 1.
bool isInt(py::handle h) { return PyLong_Check(h.ptr()); }
bool isNumber(py::handle h) { return PyFloat_Check(h.ptr()) || PyLong_Check(h.ptr()); }
bool isTuple(py::handle h) { return PyTuple_Check(h.ptr()); }
bool isList(py::handle h) { return PyList_Check(h.ptr()); }

// Borrows without checking the type, so the caller must have tested isTuple on the same object
// first.
py::tuple asTuple(py::handle h) { return py::reinterpret_borrow<py::tuple>(h); }

// Converting an element can run Python code (__float__, __index__ of a
// subclass) that changes the list being read; a tuple copy holds every
// element for the whole conversion.
py::tuple snapshot(py::handle sequence) {
  // PySequence_Tuple returns a new reference, which reinterpret_steal takes over without adding
  // another. On failure it returns null with the Python error already set, and that error is
  // passed on as it is.
  PyObject* copy = PySequence_Tuple(sequence.ptr());
  if (copy == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::tuple>(copy);
}

// The type test comes before the cast because the cast alone would also take other objects that
// define __float__. An empty tuple gives an empty vector.
std::vector<double> readCosts(const py::tuple& costs) {
  std::vector<double> out;
  out.reserve(costs.size());
  for (py::handle c : costs) {
    if (!isNumber(c)) throw std::invalid_argument("cost must be number");
    out.push_back(c.cast<double>());
  }
  return out;
}

// Filled by readEdgesAndCosts and then read by readResource, which needs the edge and vertex
// counts to check the lengths of its own lists. The vertex count is not an argument; it follows
// from the edge endpoints.
struct GraphArguments {
  std::vector<IEdge> edges;
  std::vector<double> edgeCosts;
  std::vector<double> vertexCosts;
  uint64_t vertexCount = 0;  // 64 bits: an endpoint 4294967295 must not wrap to 0
};

// Either cost list may be empty, otherwise its length must match. The edge count is known at once,
// but the vertex count only after the loop over the edges, so the vertex costs are checked and
// read last.
void readEdgesAndCosts(const py::tuple& vertexCosts, const py::tuple& edgeCosts, const py::tuple& edges,
                       GraphArguments& out) {
  if (edgeCosts.size() != 0 && edgeCosts.size() != edges.size())
    throw std::invalid_argument("size of edge costs list must be match number of edges");
  out.edgeCosts = readCosts(edgeCosts);
  out.edges.reserve(edges.size());
  uint32_t id = 0;
  for (py::handle e : edges) {
    if (!isTuple(e)) throw std::invalid_argument("edge must be tuple");
    const py::tuple t = asTuple(e);
    // A tuple with fewer than two elements fails on this index with IndexError, and elements past
    // the second are not read. The cast refuses floats, negative values and values above 32 bits.
    const auto target = t[1].cast<uint32_t>();
    const auto source = t[0].cast<uint32_t>();
    IEdge edge;
    // Ids follow list order from 0, so the id of an edge is the position of its tuple in the
    // caller's list.
    edge.id = makeId<EdgeId>(id++);
    edge.source = makeId<VertexId>(source);
    edge.target = makeId<VertexId>(target);
    // The graph is not in the model yet and has no id to give, so the edges are handed over with 0
    // in this field.
    edge.graphId = makeId<GraphId>(0);
    out.edges.push_back(edge);
    // The count is the highest endpoint plus one: edges (0, 1) and (1, 4) give 5, with vertices 2
    // and 3 counted although no edge touches them. Without edges it stays 0, and then only an
    // empty vertex cost list is accepted.
    out.vertexCount = std::max<uint64_t>(out.vertexCount, uint64_t{std::max(source, target)} + 1);
  }
  if (vertexCosts.size() != 0 && vertexCosts.size() != out.vertexCount)
    throw std::invalid_argument("size of vertex costs list must be match number of vertices");
  out.vertexCosts = readCosts(vertexCosts);
}

// The caller supplies the message, so one reader serves both consumptions and bounds. Floats are
// refused rather than truncated, and an int outside the range of a C++ int makes the cast throw.
std::vector<int> readInts(const py::tuple& values, const char* message) {
  std::vector<int> out;
  out.reserve(values.size());
  for (py::handle v : values) {
    if (!isInt(v)) throw std::invalid_argument(message);
    out.push_back(v.cast<int>());
  }
  return out;
}

// Takes either the short string or the bound enum value. The isinstance test ahead of the cast
// turns any other object into an invalid_argument that names the element at fault. There is no "G"
// here: consumption is given per vertex or per edge only.
IResource::ConsumptionType readConsumptionType(py::handle h) {
  if (isStr(h)) {
    const auto s = h.cast<std::string>();
    if (s == "V") return IResource::ConsumptionType::Vertex;
    if (s == "E") return IResource::ConsumptionType::Edge;
    throw std::invalid_argument("unknown consumption type ");
  }
  if (!py::isinstance<IResource::ConsumptionType>(h))
    throw std::invalid_argument("resource first element is not a consumption type");
  return h.cast<IResource::ConsumptionType>();
}

// Same two spellings as readConsumptionType, plus Global, which makes readResource expect a single
// upper bound in place of two lists.
IResource::BoundsType readBoundsType(py::handle h) {
  if (isStr(h)) {
    const auto s = h.cast<std::string>();
    if (s == "V") return IResource::BoundsType::Vertex;
    if (s == "E") return IResource::BoundsType::Edge;
    if (s == "G") return IResource::BoundsType::Global;
    throw std::invalid_argument("unknown bounds type ");
  }
  if (!py::isinstance<IResource::BoundsType>(h))
    throw std::invalid_argument("resource third element is not a bounds type");
  return h.cast<IResource::BoundsType>();
}

std::string readName(py::handle h, const char* message) {
  if (!isStr(h)) throw std::invalid_argument(message);
  return h.cast<std::string>();
}

// Two tuple layouts are accepted, told apart by the third element: (consumption type,
// consumptions, "G", upper bound[, name]) and (consumption type, consumptions, "V" or "E", lower
// bounds, upper bounds[, name]). The graph must already hold its edges and vertex count, since the
// list lengths are checked against them.
IResource readResource(py::handle item, std::size_t position, const GraphArguments& graph) {
  if (!isTuple(item)) throw std::invalid_argument("resource must be tuple");
  const py::tuple t = asTuple(item);
  const auto consumptionType = readConsumptionType(t[0]);
  const py::handle consumptionList = t[1];
  if (!isList(consumptionList)) throw std::invalid_argument("resource second element must be a list");
  const py::tuple consumptionValues = snapshot(consumptionList);
  // Unlike the cost lists, consumptions may not be left empty when the graph has vertices or
  // edges: with edges (0, 1) and (1, 2), type Vertex needs exactly 3 values and type Edge exactly
  // 2.
  if (consumptionType == IResource::ConsumptionType::Vertex && consumptionValues.size() != graph.vertexCount)
    throw std::invalid_argument("resource consumptions of type Vertex must have length |V|");
  if (consumptionType == IResource::ConsumptionType::Edge && consumptionValues.size() != graph.edges.size())
    throw std::invalid_argument("resource consumptions of type Edge must have length |E|");
  std::vector<int> consumption = readInts(consumptionValues, "resource consumption must be integer");
  const auto boundsType = readBoundsType(t[2]);
  // The default name uses the position in the resource list, so the first unnamed resource is
  // "resource_0". Rules refer to resources by string, so changing this pattern changes what
  // callers have to write there.
  std::string name = "resource_" + std::to_string(position);

  if (boundsType == IResource::BoundsType::Global) {
    const py::handle bound = t[3];
    if (!isInt(bound))
      throw std::invalid_argument("resource upper bound must be integer when boundstype are Global");
    const int ub = bound.cast<int>();
    // In the Global layout a fifth element is the name; in the list layout that place holds the
    // upper bounds and the name comes sixth.
    if (t.size() == 5) name = readName(t[4], "resource id element must be a string");
    return IResource(consumptionType, std::move(consumption), boundsType, ub, std::move(name));
  }

  // Shared by the lower and upper bounds. Both must fit the bounds type, which may differ from the
  // consumption type: a resource can consume per edge and still be bounded per vertex.
  auto readBounds = [&](py::handle element) {
    const py::tuple values = snapshot(asList(element));
    if (boundsType == IResource::BoundsType::Edge && values.size() != graph.edges.size())
      throw std::invalid_argument("resource bounds of type Edge must have length |E|");
    if (boundsType == IResource::BoundsType::Vertex && values.size() != graph.vertexCount)
      throw std::invalid_argument("resource bouds of type Vertex must have length |V|");
    return readInts(values, "resource bound must be integer");
  };
  const py::handle lower = t[3];
  if (!isList(lower))
    throw std::invalid_argument("resource fourth element must be a list for bounds type Vertex or Edge");
  if (t.size() == 6) name = readName(t[5], "resource id element must be a string");
  std::vector<int> lbs;
  // An empty list skips the length check and leaves the vector empty, so a caller can give bounds
  // on one side only.
  if (py::len(lower) != 0) lbs = readBounds(lower);
  const py::handle upper = t[4];
  std::vector<int> ubs;
  if (py::len(upper) != 0) ubs = readBounds(upper);
  return IResource(consumptionType, std::move(consumption), boundsType, std::move(lbs), std::move(ubs),
                   std::move(name));
}

// "MES" is the short form of MutuallyExclusiveSets; as with the resource types, the enum value
// itself works too.
IRule::Type readRuleType(py::handle h) {
  if (isStr(h)) {
    const auto s = h.cast<std::string>();
    if (s == "W") return IRule::Type::Window;
    if (s == "C") return IRule::Type::Capacity;
    if (s == "MES") return IRule::Type::MutuallyExclusiveSets;
    throw std::invalid_argument("unknown rule type ");
  }
  if (!py::isinstance<IRule::Type>(h)) throw std::invalid_argument("rule first element is not a rule type");
  return h.cast<IRule::Type>();
}

// Reads from a snapshot and stops at the first element that is not a string, using the caller's
// message to say which list it was in.
std::vector<std::string> readNames(py::handle h, const char* message) {
  std::vector<std::string> out;
  const py::tuple names = snapshot(h);
  out.reserve(names.size());
  for (py::handle n : names) out.push_back(readName(n, message));
  return out;
}

// Returns false when the item is of another type, which lets addConstraint try one type after
// another. Only the id is stored, so the term does not depend on the lifetime of the Python
// object.
template <class Item, class Id>
bool appendTerm(py::handle item, double coef, std::vector<ITerm<Id>>& terms) {
  if (!py::isinstance<Item>(item)) return false;
  terms.push_back({coef, item.cast<const Item&>().id});
  return true;
}

}  // namespace

// A list comes back as the same object, not a copy, so later changes to it are visible through the
// result. Anything else is run through Python's list constructor, which uses up an iterator and
// raises for an object that is not iterable.
py::list asList(py::handle object) {
  if (isList(object)) return py::reinterpret_borrow<py::list>(object);
  return py::list(py::reinterpret_borrow<py::object>(object));
}

IVariable::Domain readDomain(std::string_view text) {
  if (text == "B") return IVariable::Domain::Binary;
  if (text == "I") return IVariable::Domain::Integer;
  if (text == "C") return IVariable::Domain::Continuous;
  throw std::invalid_argument("unknown domain type ");
}

IGraph::PathSense readPathSense(std::string_view text) {
  if (text == "S") return IGraph::PathSense::Simple;
  if (text == "N") return IGraph::PathSense::NoneType;
  throw std::invalid_argument("unknown path sense ");
}

// An update rule is (type, resources[, name]) and a feasibility rule is (type, resources, rule
// names[, name]). The third element therefore changes meaning with the update flag, and the size
// checks and name positions below depend on it.
void readRules(bool update, const py::list& rules, std::vector<IRule>& out) {
  for (py::handle r : snapshot(rules)) {
    if (!isTuple(r)) throw std::invalid_argument("rule must be a tuple");
    const py::tuple t = asTuple(r);
    if (update && t.size() < 2) throw std::invalid_argument("update rule must have at least 2 elements");
    if (!update && t.size() < 3)
      throw std::invalid_argument("feasibility rule must at least have 3 elements");
    const IRule::Type type = readRuleType(t[0]);
    if (!isList(t[1])) throw std::invalid_argument("rule second element is not a list");
    // Numbered by the rules already in out. The two lists of a subproblem are read into separate
    // vectors, so the first unnamed rule of each is "rule_0".
    std::string name = "rule_" + std::to_string(out.size());
    if (update && t.size() == 3) name = readName(t[2], "rule id element must be a string");
    if (!update && t.size() == 4) name = readName(t[3], "rule id element must be a string");
    std::vector<std::string> resources = readNames(t[1], "rule resource list element is not a resource id");
    if (update) {
      // The constructor without rule names is for update rules; feasibility rules go on to read
      // the names of the rules they refer to.
      out.emplace_back(type, std::move(resources), std::move(name));
      continue;
    }
    if (!isList(t[2])) throw std::invalid_argument("rule third element is not a list");
    std::vector<std::string> ruleNames = readNames(t[2], "rule rules list element is not a rule id");
    out.emplace_back(type, std::move(resources), std::move(ruleNames), std::move(name));
  }
}

// The edges must be read before the resources, because readResource compares its lengths with the
// counts found there. Empty cost lists are handed on as empty vectors, not filled with zeros here.
IGraph& PyModel::addGraph(const py::list& edges, const py::list& edgeCosts, const py::list& vertexCosts,
                          const py::list& resources, IGraph::PathSense pathSense) {
  GraphArguments graph;
  readEdgesAndCosts(snapshot(vertexCosts), snapshot(edgeCosts), snapshot(edges), graph);
  const py::tuple resourceItems = snapshot(resources);
  std::vector<IResource> converted;
  converted.reserve(resourceItems.size());
  std::size_t position = 0;
  for (py::handle r : resourceItems) converted.push_back(readResource(r, position++, graph));
  return idleModel().addGraph(std::move(graph.edges), std::move(graph.edgeCosts),
                              std::move(graph.vertexCosts), std::move(converted), pathSense);
}

ISubproblem& PyModel::addSubproblem(const IGraph& graph, uint32_t source, uint32_t target, double obj,
                                    double lb, double ub, IVariable::Domain domain,
                                    std::vector<IRule> feasibilityRules, std::vector<IRule> updateRules) {
  return idleModel().addSubproblem(graph, makeId<VertexId>(source), makeId<VertexId>(target), obj, lb, ub,
                                   domain, std::move(feasibilityRules), std::move(updateRules));
}

// The order in the pair is fixed: feasibility rules first, update rules second. Both go through
// asList, so a tuple of rules works as well as a list, and an empty one gives no rules.
ISubproblem& PyModel::addSubproblemWithRuleTuple(const IGraph& graph, uint32_t source, uint32_t target,
                                                 double obj, double lb, double ub, IVariable::Domain domain,
                                                 const py::tuple& rules) {
  if (rules.size() != 2)
    throw std::invalid_argument("rules must have 2 elements - feasibility and update rules");
  std::vector<IRule> feasibility;
  readRules(false, asList(rules[0]), feasibility);
  std::vector<IRule> update;
  readRules(true, asList(rules[1]), update);
  return addSubproblem(graph, source, target, obj, lb, ub, domain, std::move(feasibility), std::move(update));
}

// Sorts (coef, item) pairs by item type: variables and subproblems go into flat lists by id,
// vertices and edges are grouped under their graph. Terms (1, x), (2, e) and (3, v), with e and v
// from graph 0, give one master term and one graph entry holding both others. Repeated items stay
// separate terms at this stage.
IConstraint& PyModel::addConstraint(const py::list& terms, IConstraint::Sense sense, double rhs, bool lazy) {
  std::vector<ITerm<VariableId>> masterExpr;
  std::vector<ITerm<SubproblemId>> subproblemExpr;
  GraphExprs graphExprs;
  const py::tuple items = snapshot(terms);
  for (py::handle term : items) {
    if (!isTuple(term)) throw std::invalid_argument("term must of type tuple");
    const py::tuple t = asTuple(term);
    if (t.size() != 2)
      throw std::invalid_argument("term length must be 2 (coef, variable | subproblem | edge | vertex)");
    const auto coef = t[0].cast<double>();
    const py::handle item = t[1];
    if (appendTerm<IVariable>(item, coef, masterExpr)) continue;
    if (appendTerm<ISubproblem>(item, coef, subproblemExpr)) continue;
    if (py::isinstance<IVertex>(item)) {
      const auto& v = item.cast<const IVertex&>();
      // Indexing the map creates the entry for a graph on first use, so only graphs with at least
      // one term appear in it.
      graphExprs[v.graphId].vertexTerms.push_back({coef, v});
    } else if (py::isinstance<IEdge>(item)) {
      const auto& e = item.cast<const IEdge&>();
      graphExprs[e.graphId].edgeTerms.push_back({coef, e});
    } else {
      throw std::invalid_argument("term value not variable or subproblem or edge or vertex");
    }
  }
  // Checked after every conversion, since converting can run Python code.
  for (py::handle term : items) checkItemOf(*this, asTuple(term)[1]);
  return idleModel().addConstraint(std::move(masterExpr), std::move(subproblemExpr), std::move(graphExprs),
                                   sense, rhs, lazy);
}

// Each element is (terms, sense, rhs) and is added before the next one is fetched. The terms may
// be any iterable, since asList turns them into the list addConstraint takes. Constraints added
// this way are not lazy.
void PyModel::addConstraints(const py::iterable& constraints) {
  for (py::handle element : constraints) {
    if (!isTuple(element)) throw std::invalid_argument("constraints must of type tuple");
    const py::tuple t = asTuple(element);
    const py::list terms = asList(t[0]);
    const auto sense = t[1].cast<IConstraint::Sense>();
    const auto rhs = t[2].cast<double>();
    addConstraint(terms, sense, rhs, false);
  }
}

// Takes (constraint, lazy flag). The flag must be a real bool, so 0 and 1 are refused although
// they are ints.
void PyModel::addConstraintTuple(const py::tuple& operand) {
  if (operand.size() != 2) throw std::invalid_argument("tuple must have length 2");
  if (!py::isinstance<IConstraint>(operand[0]))
    throw std::invalid_argument("first element must be type IConstraint");
  if (!PyBool_Check(operand[1].ptr())) throw std::invalid_argument("second element must be type bool");
  checkBuiltIn(*this, operand[0]);
  const bool lazy = operand[1].cast<bool>();
  // Works on a copy, so the Constraint object the script still holds keeps its own contents; the
  // new constraint built from the copy carries the lazy flag.
  IConstraint copy = operand[0].cast<const IConstraint&>();
  idleModel() += IConstraint(std::move(copy), lazy);
}

}  // namespace ravlen::python
