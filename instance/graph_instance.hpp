#pragma once

// GraphInstance: builds the solver's graph for one user graph, in the
// variant its instance type needs, and records where each resource's data
// lies in the built graph's vertex and edge values.
//
// What callers use:
//   - GraphInstance(logger, settings, type), then
//     createGraph(graph, model.subproblems()): the graph to move into the
//     network model's graph data. The subproblems name the resource of the
//     first rule, which is laid out first (vertex ints 0/1, edge int 0).
//     createGraph(graph) is the same with no subproblem to name a first
//     rule: resource 0 is laid out first, then the rest in list order.
//   - getInstanceType(): the type the graph was built with. It can differ
//     from the constructor's: a graph of types 2 to 7 whose resource data
//     does not fit the fixed ints is built as General. The creators must
//     read it after createGraph.
//   - getVertexSlotMap(), getEdgeSlotMap(), getResourceMap(): by resource
//     name, the first vertex int and first edge int of the resource and the
//     resource itself; filled by createGraph for the types with resources.
//     A name that occurs twice keeps its first resource's entries.
// Failures, all before a graph exists: std::logic_error "Graph type not
// supported" for a type above 8; std::domain_error for edge ids that are
// not 0 to edges - 1, each once, and for a resource with bounds per edge,
// which no rule reads; the container's own errors (such as "Multigraph not
// supported. ...") pass unchanged.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/logger.hpp"
#include "core/settings.hpp"
#include "graph/graph_interface.hpp"
#include "instance/instance_type.hpp"
#include "model/items.hpp"

namespace ravlen::instance {

class GraphInstance {
 public:
  using SlotMap = std::unordered_map<std::string, std::size_t>;
  using ResourceMap = std::unordered_map<std::string, const IResource*>;

  GraphInstance(Logger* logger, const Settings* settings, InstanceType type);
  virtual ~GraphInstance() = default;

  GraphInstance(const GraphInstance&) = delete;
  GraphInstance& operator=(const GraphInstance&) = delete;

  std::unique_ptr<GraphInterface> createGraph(const IGraph& graph);
  std::unique_ptr<GraphInterface> createGraph(const IGraph& graph,
                                              const std::deque<ISubproblem>& subproblems);
  // Edges without resources and no vertex values; fills no map.
  std::unique_ptr<GraphInterface> createGraphNoResource(const IGraph& graph);

  InstanceType getInstanceType() const noexcept { return instanceType_; }
  const SlotMap& getVertexSlotMap() const noexcept { return vertexSlotMap_; }
  const SlotMap& getEdgeSlotMap() const noexcept { return edgeSlotMap_; }
  const ResourceMap& getResourceMap() const noexcept { return resourceMap_; }
  Logger* getLogger() const noexcept { return logger_; }
  const Settings* getSettings() const noexcept { return settings_; }

 private:
  std::unique_ptr<GraphInterface> build(const IGraph& graph, std::size_t firstResource);

  Logger* logger_;
  const Settings* settings_;
  InstanceType instanceType_;
  SlotMap vertexSlotMap_;
  SlotMap edgeSlotMap_;
  ResourceMap resourceMap_;
};

// Position in the graph's resource list of the resource that the first
// update rule of the graph's first subproblem names, or 0 when there is no
// such subproblem, rule or resource.
std::size_t firstRuleResource(const IGraph& graph, const std::deque<ISubproblem>& subproblems);

}  // namespace ravlen::instance
