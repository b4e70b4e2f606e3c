/*
 * Builds the records of the user-facing model and rejects inconsistent input by throwing from
 * their constructors. A graph derives its vertices from its edges, then compares list lengths,
 * then examines values, and each of these steps relies on the one before it. A subproblem reads
 * the resources of an already built graph to decide whether its rules are left alone, checked or
 * completed. There is no shared state: subproblems and paths keep plain pointers to objects that
 * have to outlive them.
 */
#include "model/items.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace ravlen {

// Only the bounds type is checked here, because a resource does not know its graph. List lengths
// are compared later, in checkDimensions, when an IGraph takes the resource.
IResource::IResource(ConsumptionType consumptionType_, std::vector<int> consumption_,
                     BoundsType boundsType_, std::vector<int> lbs_, std::vector<int> ubs_,
                     std::string name_)
    : consumption(std::move(consumption_)),
      lbs(std::move(lbs_)),
      ubs(std::move(ubs_)),
      name(std::move(name_)),
      consumptionType(consumptionType_),
      boundsType(boundsType_) {
  if (boundsType == BoundsType::Global)
    throw std::logic_error("Cannot assign lower bounds to BoundType::Global");
}

// The braces build one-element lists: a bound of 10 gives ubs {10}. Parentheses would give ten
// zeros instead, and checkDimensions would refuse the resource.
IResource::IResource(ConsumptionType consumptionType_, std::vector<int> consumption_,
                     BoundsType boundsType_, int bound, std::string name_)
    : consumption(std::move(consumption_)),
      lbs{0},
      ubs{bound},
      name(std::move(name_)),
      consumptionType(consumptionType_),
      boundsType(boundsType_) {
  if (boundsType != BoundsType::Global)
    throw std::logic_error("Must assign lower bounds to BoundType::Edge or BoundType::Vertex");
}

// Leaves rules empty, which checkNoRuleNames requires of an update rule.
IRule::IRule(Type type_, std::vector<std::string> resources_, std::string name_)
    : resources(std::move(resources_)), name(std::move(name_)), type(type_) {}

IRule::IRule(Type type_, std::vector<std::string> resources_, std::vector<std::string> rules_,
             std::string name_)
    : resources(std::move(resources_)), rules(std::move(rules_)), name(std::move(name_)), type(type_) {}

void refuseCost(double cost, std::string_view item) {
  throw std::domain_error(fmt::format("Cost {} of {} is not a finite number of magnitude at most {:g}", cost,
                                      item, kMaxCostMagnitude));
}

// Only the largest endpoint counts, so numbers that no edge touches get a vertex too: edges (0,3)
// and (3,1) give vertices 0 to 3, including 2.
std::vector<IVertex> createVertices(GraphId graphId, const std::vector<IEdge>& edges) {
  std::vector<IVertex> vertices;
  // Without this return, largest would stay 0 and a graph with no edges would get one vertex.
  if (edges.empty()) return vertices;
  uint32_t largest = 0;
  for (const IEdge& e : edges) largest = std::max({largest, idValue(e.source), idValue(e.target)});
  const uint32_t count = largest + 1u;  // 32-bit: an endpoint 4294967295 gives 0
  vertices.reserve(count);
  for (uint32_t i = 0; i < count; ++i) vertices.push_back(IVertex{makeId<VertexId>(i), graphId});
  return vertices;
}

namespace {

// Throws at the first mismatch, so the order of the checks decides which message the caller sees.
// An empty cost list is accepted for any graph; resource lists have no such exemption.
void checkDimensions(const IGraph& g) {
  const std::size_t numEdges = g.edges.size();
  const std::size_t numVertices = g.vertices.size();
  auto fail = [](const char* message) { throw std::domain_error(message); };

  if (!g.edgeCosts.empty() && g.edgeCosts.size() != numEdges)
    fail("edges and edge costs must have same dimension");
  if (!g.vertexCosts.empty() && g.vertexCosts.size() != numVertices)
    fail("vertices and vertex costs must have same dimension");

  for (const IResource& r : g.resources) {
    // Bounds and consumption are switched on separately because the two types are independent: a
    // resource may be consumed on edges and bounded at vertices.
    switch (r.boundsType) {
      case IResource::BoundsType::Edge:
        if (r.lbs.size() != numEdges) fail("edges and resource lower bounds must have same dimension");
        if (r.ubs.size() != numEdges) fail("edges and resource upper bounds must have same dimension");
        break;
      case IResource::BoundsType::Vertex:
        if (r.lbs.size() != numVertices)
          fail("vertices and resource lower bounds must have same dimension");
        if (r.ubs.size() != numVertices)
          fail("vertices and resource upper bounds must have same dimension");
        break;
      case IResource::BoundsType::Global:
        // The lower bounds of a global resource are not examined.
        if (r.ubs.size() != 1) fail("resource global bound must have exactly one value");
        break;
      // Reached when the enum holds an integer that matches no enumerator, for example after a
      // cast.
      default:
        fail("unknown bounds type");
    }
    switch (r.consumptionType) {
      case IResource::ConsumptionType::Vertex:
        if (r.consumption.size() != numVertices)
          fail("vertices and resource consumption must have same dimension");
        break;
      case IResource::ConsumptionType::Edge:
        if (r.consumption.size() != numEdges)
          fail("edges and resource consumption must have same dimension");
        break;
      default:
        fail("unknown consumption type");
    }
  }
}

// The number is the position in the edge list, not the edge's own id. Edge (3,1) at position 1
// reads "edge 1 (3 -> 1)".
std::string edgeName(const IGraph& g, std::size_t i) {
  const IEdge& e = g.edges[i];
  return "edge " + std::to_string(i) + " (" + std::to_string(idValue(e.source)) + " -> " +
         std::to_string(idValue(e.target)) + ")";
}

std::string vertexName(std::size_t i) { return "vertex " + std::to_string(i); }

// After checkDimensions: every list has the length of its items.
void checkValues(const IGraph& g) {
  // Runs over the costs, not the edges, so an omitted cost list is skipped.
  for (std::size_t i = 0; i < g.edgeCosts.size(); ++i)
    if (!isAcceptedCost(g.edgeCosts[i])) refuseCost(g.edgeCosts[i], edgeName(g, i));
  for (std::size_t i = 0; i < g.vertexCosts.size(); ++i)
    if (!isAcceptedCost(g.vertexCosts[i])) refuseCost(g.vertexCosts[i], vertexName(i));

  // Buckets, step sizes, bounds propagation and dominance all take a
  // resource to grow along a path.
  for (const IResource& r : g.resources) {
    // checkDimensions has refused unknown types, so a resource that is not per edge is per vertex
    // here, and i is a valid index for the name.
    const bool perEdge = r.consumptionType == IResource::ConsumptionType::Edge;
    for (std::size_t i = 0; i < r.consumption.size(); ++i)
      if (r.consumption[i] < 0)
        throw std::domain_error(fmt::format("Consumption {} of resource '{}' at {} is negative; consumptions "
                                            "must be 0 or more",
                                            r.consumption[i], r.name, perEdge ? edgeName(g, i) : vertexName(i)));
  }
}

}  // namespace

IGraph::IGraph(GraphId id_, std::vector<IEdge> edges_, std::vector<double> edgeCosts_,
               std::vector<double> vertexCosts_, std::vector<IResource> resources_,
               PathSense pathSense_)
    : vertexCosts(std::move(vertexCosts_)),
      edgeCosts(std::move(edgeCosts_)),
      edges(std::move(edges_)),
      resources(std::move(resources_)),
      id(id_),
      pathSense(pathSense_) {
  // Reads the member edges, since the parameter edges_ has been moved from. The vertices must
  // exist before checkDimensions, which takes the vertex count from them.
  vertices = createVertices(id, edges);
  checkDimensions(*this);
  checkValues(*this);
}

IVariable::IVariable(VariableId id_, double obj_, double lb_, double ub_, Domain domain_)
    : obj(obj_), lb(lb_), ub(ub_), id(id_), domain(domain_) {}

namespace {

bool isWindowOrCapacity(const IRule& rule) {
  return rule.type == IRule::Type::Window || rule.type == IRule::Type::Capacity;
}

// The list must not be empty, as front() needs an element. Later rules may have any type.
void checkFirstRule(const std::vector<IRule>& feasibilityRules) {
  if (!isWindowOrCapacity(feasibilityRules.front()))
    throw std::domain_error("First rule must be of type Capacity or Window");
}

// The caller passes the message because the same test serves update rules and lone feasibility
// rules.
void checkNoRuleNames(const std::vector<IRule>& rules, const char* message) {
  for (const IRule& r : rules)
    if (!r.rules.empty()) throw std::domain_error(message);
}

// Feasibility rule i uses update rule i.
void linkRules(std::vector<IRule>& feasibilityRules, const std::vector<IRule>& updateRules) {
  // updateRules must be at least as long as feasibilityRules. The callers ensure this by making
  // one list a copy of the other just before.
  for (std::size_t i = 0; i < feasibilityRules.size(); ++i)
    feasibilityRules[i].rules.push_back(updateRules[i].name);
}

}  // namespace

ISubproblem::ISubproblem(SubproblemId id_, const IGraph* graph_, VertexId source_, VertexId target_,
                         double obj_, double lb_, double ub_, IVariable::Domain domain_,
                         std::vector<IRule> feasibilityRules_, std::vector<IRule> updateRules_)
    : graph(graph_),
      obj(obj_),
      lb(lb_),
      ub(ub_),
      id(id_),
      source(source_),
      target(target_),
      domain(domain_),
      feasibilityRules(std::move(feasibilityRules_)),
      updateRules(std::move(updateRules_)) {
  // Has to come before the first use of graph->resources.
  if (graph == nullptr) throw std::domain_error("Subproblem needs a graph");
  // Without resources both rule lists stay exactly as given, unchecked.
  if (graph->resources.empty()) return;

  const bool haveUpdate = !updateRules.empty();
  const bool haveFeasibility = !feasibilityRules.empty();
  if (haveUpdate && haveFeasibility) {
    // Runs before checkFirstRule, so its message wins when both conditions are broken. Neither
    // list is modified in this branch.
    checkNoRuleNames(updateRules, "Update rule cannot use other update rule");
    checkFirstRule(feasibilityRules);
  } else if (haveUpdate) {
    checkNoRuleNames(updateRules, "Update rule cannot use other update rule");
    // The copy is taken before linking, so only the feasibility rules gain names: update rule "a"
    // stays without rules while its feasibility copy uses "a".
    feasibilityRules = updateRules;
    checkFirstRule(feasibilityRules);
    linkRules(feasibilityRules, updateRules);
  } else if (haveFeasibility) {
    checkNoRuleNames(feasibilityRules, "Feasibility rule uses unknown update rule");
    // Copied before linkRules for the same reason: the update rules must not end up naming other
    // rules.
    updateRules = feasibilityRules;
    checkFirstRule(feasibilityRules);
    linkRules(feasibilityRules, updateRules);
  } else {
    const auto& resources = graph->resources;
    for (std::size_t i = 0; i < resources.size(); ++i) {
      // A global bound becomes a Capacity rule and the others a Window rule, so the first default
      // rule has an admitted type and checkFirstRule is not needed.
      const auto type = resources[i].boundsType == IResource::BoundsType::Global ? IRule::Type::Capacity
                                                                                 : IRule::Type::Window;
      // Names come from the position: "time" with vertex bounds followed by "cap" with a global
      // bound gives rule_0 (Window) and rule_1 (Capacity).
      updateRules.emplace_back(type, std::vector<std::string>{resources[i].name},
                               "rule_" + std::to_string(i));
    }
    feasibilityRules = updateRules;
    linkRules(feasibilityRules, updateRules);
  }
}

// Keeps the address of the subproblem, so it must outlive the path, as must the edges pointed to.
IPath::IPath(const ISubproblem& subproblem_, std::vector<const IEdge*> edges_, double x_)
    : subproblem(&subproblem_), edges(std::move(edges_)), x(x_) {}

}  // namespace ravlen
