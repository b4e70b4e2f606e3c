#pragma once

// Instance types of the user graphs and their classification.
//
// What callers use:
//   - Factory::getInstanceType(graph, model.subproblems(), model.constraints())
//     classifies one graph; the top-level solver calls it once per graph.
//   - checkInstanceType(type): std::logic_error "Graph type not supported"
//     for a value above 8; every user of an instance type calls it.
//   - hasResources(type): false for types 0 and 1.
//   - Factory::firstSubproblemOf(graph, subproblems): the subproblem whose
//     rules stand for the graph (the first on it in model order), or null.
//   - the predicates on resources and rules (isGlobalBound, ...,
//     isVV/isVE/isGV/isGE), shared with the graph builder and the general
//     graph-model creator.
// Everything here only reads the model and keeps no state, so graphs can be
// classified concurrently.

#include <cstdint>
#include <deque>
#include <vector>

#include "model/constraint.hpp"
#include "model/items.hpp"

namespace ravlen::instance {

enum class InstanceType : uint8_t {
  DirectedAcyclicNoResource = 0,
  NoResource = 1,
  NonNegativeGE = 2,
  GV = 3,
  GE = 4,
  VV = 5,
  VE = 6,
  VE_GV = 7,
  General = 8,
};

// Throws std::logic_error "Graph type not supported" for a value above 8.
void checkInstanceType(InstanceType type);

// Types 2 to 8 carry resources; 0 and 1 are the resource-free graphs.
constexpr bool hasResources(InstanceType type) noexcept {
  return static_cast<uint8_t>(type) >= static_cast<uint8_t>(InstanceType::NonNegativeGE);
}

struct Factory {
  // verifyRules, then detectInstanceType with the rules of the graph's first
  // subproblem (none when no subproblem uses the graph).
  static InstanceType getInstanceType(const IGraph& graph, const std::deque<ISubproblem>& subproblems,
                                      const std::deque<IConstraint>& constraints);

  // Every subproblem on the graph must carry rules of the same types on the
  // same resource names as the first one (std::logic_error "Rules on shared
  // graphs must be identical"); rule names are not compared.
  static void verifyRules(const IGraph& graph, const std::deque<ISubproblem>& subproblems);

  // Types 2 to 7 are only given when the graph's resource data fits their
  // fixed vertex and edge ints; otherwise the graph is General. A resource-
  // free graph that is neither acyclic nor free of negative costs throws
  // std::domain_error.
  static InstanceType detectInstanceType(const IGraph& graph, const std::vector<IRule>& feasibilityRules,
                                         const std::vector<IRule>& updateRules,
                                         const std::deque<IConstraint>& constraints);

  // No vertex or edge cost at or below -1e-6, and no constraint term on the
  // graph whose dual could make a reduced cost negative.
  static bool hasNonNegativeCosts(const IGraph& graph, const std::deque<IConstraint>& constraints);

  // Kahn's algorithm on the model graph; a graph without vertices is not
  // acyclic.
  static bool isDirectedAcyclicGraph(const IGraph& graph);

  // Whether a term with this coefficient in a constraint of this sense can
  // lower a reduced cost (never for Equal, whose terms are judged apart).
  static bool canBecomeNegative(double coefficient, IConstraint::Sense sense);

  // Whether the resource data of the graph, laid out in list order, fits
  // the fixed ints of the type's graph variant (always true for 0, 1, 8).
  static bool fitsFixedLayout(const IGraph& graph, InstanceType type);

  static const ISubproblem* firstSubproblemOf(const IGraph& graph,
                                              const std::deque<ISubproblem>& subproblems);

  static bool isGlobalBound(const IResource& r) { return r.boundsType == IResource::BoundsType::Global; }
  static bool isVertexBound(const IResource& r) { return r.boundsType == IResource::BoundsType::Vertex; }
  static bool isEdgeBound(const IResource& r) { return r.boundsType == IResource::BoundsType::Edge; }
  static bool isVertexConsumption(const IResource& r) {
    return r.consumptionType == IResource::ConsumptionType::Vertex;
  }
  static bool isEdgeConsumption(const IResource& r) {
    return r.consumptionType == IResource::ConsumptionType::Edge;
  }
  static bool isWindowRule(const IRule& r) { return r.type == IRule::Type::Window; }
  static bool isCapacityRule(const IRule& r) { return r.type == IRule::Type::Capacity; }
  static bool isSenseGreaterEqual(IConstraint::Sense s) { return s == IConstraint::Sense::GreaterEqual; }
  static bool isSenseLessEqual(IConstraint::Sense s) { return s == IConstraint::Sense::LessEqual; }
  static bool isSenseEqual(IConstraint::Sense s) { return s == IConstraint::Sense::Equal; }

  // The feasibility rule's type and the resource's consumption type as the
  // name says, and both rules naming exactly this one resource. The update
  // rule's type and the resource's bounds type are not looked at.
  static bool isVV(const IRule& feasibility, const IRule& update, const IResource& resource);
  static bool isVE(const IRule& feasibility, const IRule& update, const IResource& resource);
  static bool isGV(const IRule& feasibility, const IRule& update, const IResource& resource);
  static bool isGE(const IRule& feasibility, const IRule& update, const IResource& resource);
};

}  // namespace ravlen::instance
