/*
 * Sorts a graph into one of nine instance types from its costs, constraints, resources and the
 * rules of the subproblems on it. getInstanceType first makes sure that the subproblems sharing
 * the graph agree on their rules, then classifies with those of the first one. Detection settles
 * resource-free graphs by acyclicity, cost signs and path sense, and matches the others against
 * fixed patterns of one or two resources. A match still has to pass the layout check, and a graph
 * with resources that fits no pattern becomes General.
 */
#include "instance/instance_type.hpp"

#include <stdexcept>

#include "instance/resource_layout.hpp"

namespace ravlen::instance {

void checkInstanceType(InstanceType type) {
  if (static_cast<uint8_t>(type) > static_cast<uint8_t>(InstanceType::General))
    throw std::logic_error("Graph type not supported");
}

const ISubproblem* Factory::firstSubproblemOf(const IGraph& graph,
                                              const std::deque<ISubproblem>& subproblems) {
  // Graphs are matched by address, so a copy of the graph finds no subproblem. The result points
  // into the deque and is valid only as long as that element is.
  for (const ISubproblem& s : subproblems)
    if (s.graph == &graph) return &s;
  return nullptr;
}

InstanceType Factory::getInstanceType(const IGraph& graph, const std::deque<ISubproblem>& subproblems,
                                      const std::deque<IConstraint>& constraints) {
  // Has to come first: detection reads only the first subproblem's rules, which stand for the
  // others only once they are known to be equal.
  verifyRules(graph, subproblems);
  static const std::vector<IRule> kNoRules;
  const ISubproblem* first = firstSubproblemOf(graph, subproblems);
  const InstanceType type =
      first ? detectInstanceType(graph, first->feasibilityRules, first->updateRules, constraints)
            : detectInstanceType(graph, kNoRules, kNoRules, constraints);
  checkInstanceType(type);
  return type;
}

namespace {

// Compares position by position, so the same rules in another order count as different. The size
// check keeps b[i] in range.
bool sameRules(const std::vector<IRule>& a, const std::vector<IRule>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].type != b[i].type || a[i].resources != b[i].resources) return false;
  return true;
}

}  // namespace

void Factory::verifyRules(const IGraph& graph, const std::deque<ISubproblem>& subproblems) {
  const ISubproblem* first = firstSubproblemOf(graph, subproblems);
  if (first == nullptr) return;
  for (const ISubproblem& s : subproblems) {
    if (s.graph != &graph || &s == first) continue;
    if (!sameRules(s.feasibilityRules, first->feasibilityRules) ||
        !sameRules(s.updateRules, first->updateRules))
      throw std::logic_error("Rules on shared graphs must be identical");
  }
}

InstanceType Factory::detectInstanceType(const IGraph& graph, const std::vector<IRule>& feasibilityRules,
                                         const std::vector<IRule>& updateRules,
                                         const std::deque<IConstraint>& constraints) {
  const bool nonNegative = hasNonNegativeCosts(graph, constraints);
  const auto& rs = graph.resources;
  const std::size_t r = rs.size(), f = feasibilityRules.size(), u = updateRules.size();

  if (r == 0) {
    // Tested before the costs because an acyclic graph has finitely many walks, so negative costs
    // cannot make one unbounded.
    if (isDirectedAcyclicGraph(graph)) return InstanceType::DirectedAcyclicNoResource;
    // Simple paths are elementary, so a negative cycle leaves their pricing
    // finite (the engine then searches elementary paths); walks around it
    // would be unbounded.
    if (nonNegative || graph.pathSense == IGraph::PathSense::Simple) return InstanceType::NoResource;
    throw std::domain_error(
        "Graph not supported yet. Possible negative cost-cycles in graph. Please provide a resource "
        "contraint.");
  }

  InstanceType type = InstanceType::General;
  if (r == 1 && f == 1) {
    if (u == 1) {
      const IRule& fr = feasibilityRules[0];
      const IRule& ur = updateRules[0];
      const IResource& res = rs[0];
      // Must precede the plain isGE test, which accepts the same rules and would hide this type.
      // With edge costs 1, -1, 1 nonNegative is false and the graph ends up as GE. The other tests
      // exclude each other.
      if (nonNegative && isGE(fr, ur, res))
        type = InstanceType::NonNegativeGE;
      else if (isGV(fr, ur, res))
        type = InstanceType::GV;
      else if (isGE(fr, ur, res))
        type = InstanceType::GE;
      else if (isVV(fr, ur, res))
        type = InstanceType::VV;
      else if (isVE(fr, ur, res))
        type = InstanceType::VE;
    }
  } else if (f == 2 && u == 2 && r == 2) {
    // Rule i is paired with resource i, so listing the capacity rule before the window rule for
    // resources {window, capacity} gives General. The first resource may also be a vertex
    // capacity, which makes two vertex capacities VE_GV.
    const bool first =
        isGV(feasibilityRules[0], updateRules[0], rs[0]) || isVE(feasibilityRules[0], updateRules[0], rs[0]);
    if (first && isGV(feasibilityRules[1], updateRules[1], rs[1])) type = InstanceType::VE_GV;
  }
  // Data that needs more ints than the fixed variants hold goes to the
  // general layout rather than past the end of a fixed array.
  if (!fitsFixedLayout(graph, type)) type = InstanceType::General;
  return type;
}

bool Factory::fitsFixedLayout(const IGraph& graph, InstanceType type) {
  std::size_t vertexInts = 0;
  switch (type) {
    case InstanceType::NonNegativeGE:
    case InstanceType::GV:
    case InstanceType::GE:
    case InstanceType::VV:
    case InstanceType::VE:
      vertexInts = 2;
      break;
    case InstanceType::VE_GV:
      vertexInts = 4;
      break;
    default:
      return true;
  }
  // The one-resource and two-resource types differ only in vertex room, 2 or 4 ints; both allow a
  // single edge int and no resource bounded per edge.
  const ResourceLayout plan = planResourceLayout(graph);
  return plan.edgeBoundResource == ResourceLayout::kNone && plan.edgeInts <= 1 &&
         plan.vertexInts <= vertexInts;
}

bool Factory::canBecomeNegative(double coefficient, IConstraint::Sense sense) {
  // In a minimisation the dual of a greater-or-equal row is non-negative and is subtracted times
  // the coefficient, so only positive coefficients lower a reduced cost: coefficient 2 with dual 3
  // takes off 6. For less-or-equal rows the signs flip. Coefficients closer to zero than 1e-6 are
  // ignored.
  if (isSenseGreaterEqual(sense)) return coefficient >= 1e-6;
  if (isSenseLessEqual(sense)) return coefficient <= -1e-6;
  return false;
}

bool Factory::hasNonNegativeCosts(const IGraph& graph, const std::deque<IConstraint>& constraints) {
  for (double c : graph.vertexCosts)
    if (c <= -1e-6) return false;
  for (double c : graph.edgeCosts)
    if (c <= -1e-6) return false;

  for (const IConstraint& con : constraints) {
    const auto it = con.graphExprs.find(graph.id);
    if (it == con.graphExprs.end()) continue;
    const LinearGraphExpr& expr = it->second;
    if (isSenseEqual(con.sense)) {
      if (!expr.vertexTerms.empty()) return false;
    } else {
      for (const auto& t : expr.vertexTerms)
        if (canBecomeNegative(t.coef, con.sense)) return false;
    }
    for (const auto& t : expr.edgeTerms)
      if (canBecomeNegative(t.coef, con.sense)) return false;
  }
  return true;
}

bool Factory::isDirectedAcyclicGraph(const IGraph& graph) {
  const std::size_t n = graph.vertices.size();
  if (n == 0) return false;
  std::vector<std::size_t> inDegree(n, 0);
  std::vector<std::vector<uint32_t>> successors(n);
  for (const IEdge& e : graph.edges) {
    // Ids index the arrays directly, so they must be below the vertex count. Parallel edges are
    // counted once per edge both here and in successors, so the degree can still fall to zero.
    ++inDegree[idValue(e.target)];
    successors[idValue(e.source)].push_back(idValue(e.target));
  }
  std::vector<uint32_t> stack;
  for (std::size_t v = 0; v < n; ++v)
    if (inDegree[v] == 0) stack.push_back(static_cast<uint32_t>(v));
  if (stack.empty()) return false;
  std::size_t visited = 0;
  while (!stack.empty()) {
    const uint32_t v = stack.back();
    stack.pop_back();
    ++visited;
    for (uint32_t w : successors[v])
      if (--inDegree[w] == 0) stack.push_back(w);
  }
  // Vertices on a cycle or reachable from one never drop to in-degree zero, so the count then
  // falls short of n.
  return visited == n;
}

namespace {

bool namesOnly(const IRule& rule, const IResource& resource) {
  return rule.resources.size() == 1 && rule.resources[0] == resource.name;
}

bool matches(const IRule& feasibility, const IRule& update, const IResource& resource, IRule::Type type,
             IResource::ConsumptionType consumption) {
  return feasibility.type == type && resource.consumptionType == consumption &&
         namesOnly(feasibility, resource) && namesOnly(update, resource);
}

}  // namespace

bool Factory::isVV(const IRule& f, const IRule& u, const IResource& r) {
  return matches(f, u, r, IRule::Type::Window, IResource::ConsumptionType::Vertex);
}
bool Factory::isVE(const IRule& f, const IRule& u, const IResource& r) {
  return matches(f, u, r, IRule::Type::Window, IResource::ConsumptionType::Edge);
}
bool Factory::isGV(const IRule& f, const IRule& u, const IResource& r) {
  return matches(f, u, r, IRule::Type::Capacity, IResource::ConsumptionType::Vertex);
}
bool Factory::isGE(const IRule& f, const IRule& u, const IResource& r) {
  return matches(f, u, r, IRule::Type::Capacity, IResource::ConsumptionType::Edge);
}

}  // namespace ravlen::instance
