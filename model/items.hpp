#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/ids.hpp"
#include "model/operator_table.hpp"

namespace ravlen {

class Expression;
class IConstraint;
struct IVariable;
struct ISubproblem;
struct IVertex;
struct IEdge;

// Plain value types of the user-facing model. Every record owns
// its vectors and texts; the pointers in ISubproblem, IPath and IVariableX
// point into a model's storage, which never moves its items. No record has
// virtual operations.
//
// The items carry the operators of the expression algebra as members:
// arithmetic (x * d, x + y, x - e, ...) builds an Expression, and the
// comparisons <=, >= and == build an IConstraint. In particular `a == b` on
// two items never tests equality: it returns an equality constraint.

// A vertex of a graph: its index in the graph and the graph's id.
struct IVertex {
  VertexId id = unassignedId<VertexId>();
  GraphId graphId = unassignedId<GraphId>();

  RAVLEN_DECLARE_ITEM_ARITHMETIC_MEMBERS
  RAVLEN_DECLARE_COMPARISON_MEMBERS
};

// An edge: its position in its graph's edge list, its end vertices and the
// graph's id (stamped by IModel::addGraph).
struct IEdge {
  EdgeId id = unassignedId<EdgeId>();
  VertexId source = unassignedId<VertexId>();
  VertexId target = unassignedId<VertexId>();
  GraphId graphId = unassignedId<GraphId>();

  RAVLEN_DECLARE_ITEM_ARITHMETIC_MEMBERS
  RAVLEN_DECLARE_COMPARISON_MEMBERS
};

struct IResource {
  enum class ConsumptionType : int { Vertex = 0, Edge = 1 };
  enum class BoundsType : int { Vertex = 0, Edge = 1, Global = 2 };

  std::vector<int> consumption;  // one value per vertex or per edge
  std::vector<int> lbs;          // one per vertex or edge; {0} for a global bound
  std::vector<int> ubs;          // one per vertex or edge; one value for a global bound
  std::string name;
  ConsumptionType consumptionType;
  BoundsType boundsType;

  // Per-vertex or per-edge bounds. Throws std::logic_error
  // "Cannot assign lower bounds to BoundType::Global" for a Global bounds type.
  IResource(ConsumptionType consumptionType, std::vector<int> consumption, BoundsType boundsType,
            std::vector<int> lbs, std::vector<int> ubs, std::string name);
  // One global upper bound: lbs {0}, ubs {bound}. Throws std::logic_error
  // "Must assign lower bounds to BoundType::Edge or BoundType::Vertex" unless Global.
  IResource(ConsumptionType consumptionType, std::vector<int> consumption, BoundsType boundsType,
            int bound, std::string name);
};

struct IRule {
  enum class Type : int { Window = 0, Capacity = 1, MutuallyExclusiveSets = 2 };

  std::vector<std::string> resources;  // names of the resources the rule works on
  std::vector<std::string> rules;      // feasibility rule: names of the update rules it uses
  std::string name;
  Type type;

  // An update rule (rules stays empty).
  IRule(Type type, std::vector<std::string> resources, std::string name);
  // A feasibility rule.
  IRule(Type type, std::vector<std::string> resources, std::vector<std::string> rules, std::string name);
};

// Vertex i is {i, graphId} for i from 0 to the largest endpoint. The count
// is computed in 32 bits, so an endpoint 4294967295 yields no vertices
// (IModel::addGraph refuses such an edge).
std::vector<IVertex> createVertices(GraphId graphId, const std::vector<IEdge>& edges);

// Largest magnitude of a cost (edge, vertex, subproblem or master
// variable). Pricing works on 64-bit integers in units of 1e-6: up to here
// a cost is exact in those units even in a double (2^53 units is about
// 9e9), and a path of thousands of edges still fits in 64 bits.
inline constexpr double kMaxCostMagnitude = 1e9;

// False for NaN, the infinities and magnitudes above kMaxCostMagnitude.
inline bool isAcceptedCost(double cost) { return std::abs(cost) <= kMaxCostMagnitude; }

// Throws std::domain_error "Cost <cost> of <item> is not a finite number of
// magnitude at most 1e+09".
[[noreturn]] void refuseCost(double cost, std::string_view item);

struct IGraph {
  enum class PathSense : int { NoneType = 0, Simple = 1 };

  // A vertex cost is paid at each departure from the vertex, as vertex
  // terms of constraints count: the target's only where a path leaves it
  // again.
  std::vector<double> vertexCosts;  // empty or one per vertex
  std::vector<double> edgeCosts;    // empty or one per edge, indexed by EdgeId
  std::vector<IVertex> vertices;
  std::vector<IEdge> edges;
  std::vector<IResource> resources;
  GraphId id;
  PathSense pathSense;

  // Stores the data, builds the vertices and checks the dimensions; throws
  // std::domain_error with fixed messages. Then refuses, naming the edge or
  // vertex, a cost that isAcceptedCost refuses and a negative consumption
  // of any resource.
  IGraph(GraphId id, std::vector<IEdge> edges, std::vector<double> edgeCosts,
         std::vector<double> vertexCosts, std::vector<IResource> resources, PathSense pathSense);
};

// A master variable.
struct IVariable {
  enum class Domain : int { Binary = 0, Integer = 1, Continuous = 2 };

  double obj;
  double lb;
  double ub;
  VariableId id;
  Domain domain;

  IVariable(VariableId id, double obj, double lb, double ub, Domain domain);

  RAVLEN_DECLARE_ITEM_ARITHMETIC_MEMBERS
  RAVLEN_DECLARE_COMPARISON_MEMBERS
};

// Paths of a graph from source to target; the number of paths is the
// subproblem's value, with cost coefficient obj and bounds lb, ub.
struct ISubproblem {
  const IGraph* graph;  // non-owning, into the model's graphs
  double obj;
  double lb;
  double ub;
  SubproblemId id;
  VertexId source;
  VertexId target;
  IVariable::Domain domain;
  std::vector<IRule> feasibilityRules;
  std::vector<IRule> updateRules;

  // Stores the fields, then completes and checks the rules when the graph
  // has resources (std::domain_error). A null graph throws
  // std::domain_error "Subproblem needs a graph".
  ISubproblem(SubproblemId id, const IGraph* graph, VertexId source, VertexId target, double obj,
              double lb, double ub, IVariable::Domain domain, std::vector<IRule> feasibilityRules,
              std::vector<IRule> updateRules);

  RAVLEN_DECLARE_ITEM_ARITHMETIC_MEMBERS
  RAVLEN_DECLARE_COMPARISON_MEMBERS
};

// One path of a solution.
struct IPath {
  const ISubproblem* subproblem;
  std::vector<const IEdge*> edges;  // in path order
  double x;

  IPath(const ISubproblem& subproblem, std::vector<const IEdge*> edges, double x);
};

// One master-variable value of a solution.
struct IVariableX {
  const IVariable* variable;
  double x;
};

struct ISolution {
  double cost = 0.0;
  std::vector<IPath> paths;
  std::vector<IVariableX> variables;
};

}  // namespace ravlen
