#pragma once

// SubproblemInstance: turns one user subproblem into one graph model. It
// owns the subproblem's label rules (every layout's, with the ng-set and
// rank-1 data), picks the graph support, preprocessor, label layout and
// engines by the instance type of the subproblem's graph, and wires them.
//
// The engines, the preprocessor and the graph model keep references into
// the rule data, so an instance must outlive its graph model; it neither
// moves nor copies. createGraphModel is meant to run once per instance: it
// hands the rule-property list to the preprocessor and appends the rules of
// general graphs.
//
// Failures (nothing is logged): std::logic_error "Graph type not supported"
// for a type above 8, "Unknown pricer algorithm setting" for a
// Pricer_Algorithm above 2, "Non-existing Domain" for a domain above 2;
// std::domain_error for rules the general layout cannot hold (messages at
// the members below) and for a graph whose first resource has a negative
// consumption. Whatever was built before the failure is released.

#include <cstddef>
#include <string>
#include <unordered_map>

#include "core/exec.hpp"
#include "core/logger.hpp"
#include "core/settings.hpp"
#include "graph/graph_interface.hpp"
#include "instance/graph_instance.hpp"
#include "instance/graph_model.hpp"
#include "instance/instance_type.hpp"
#include "labeling/subproblem_instance_data.hpp"
#include "model/items.hpp"

namespace ravlen::instance {

class SubproblemInstance {
 public:
  using SlotMap = std::unordered_map<std::string, std::size_t>;
  using ResourceMap = std::unordered_map<std::string, const IResource*>;

  // The graph instance must have built its graph already (its type and maps
  // are read from it and kept by pointer). sharedGraph: the user graph is
  // used by more than one subproblem.
  SubproblemInstance(Logger& logger, const Settings* settings, Exec* exec, const GraphInstance& graphInstance,
                     bool sharedGraph);
  // The same from the type and the three maps.
  SubproblemInstance(Logger& logger, const Settings* settings, Exec* exec, InstanceType type,
                     const SlotMap* vertexSlots, const SlotMap* edgeSlots, const ResourceMap* resources,
                     bool sharedGraph);
  virtual ~SubproblemInstance() = default;

  SubproblemInstance(const SubproblemInstance&) = delete;
  SubproblemInstance& operator=(const SubproblemInstance&) = delete;

  // The graph model of the subproblem over the graph built for its user
  // graph: resource-free types always with Simple paths, the others with
  // the user graph's path sense.
  model::GraphModel createGraphModel(const ISubproblem& subproblem, GraphInterface& graph);

  // The rule-property list from the instance type (types 2 to 7; 0, 1 and 8
  // leave it as it is).
  void setRuleProps();
  // 0 for types 0 to 2, 2 for types 3 to 8.
  int getNegativeCostPropType() const;

  model::GraphModel createGraphModelDirectedAcyclicNoResource(const ISubproblem& subproblem,
                                                              GraphInterface& graph, IGraph::PathSense sense);
  model::GraphModel createGraphModelNoResource(const ISubproblem& subproblem, GraphInterface& graph,
                                               IGraph::PathSense sense);
  model::GraphModel createGraphModel_VE(const ISubproblem& subproblem, GraphInterface& graph,
                                        IGraph::PathSense sense);
  model::GraphModel createGraphModel_VE_GV(const ISubproblem& subproblem, GraphInterface& graph,
                                           IGraph::PathSense sense);
  model::GraphModel createGraphModel_General(const ISubproblem& subproblem, GraphInterface& graph,
                                             IGraph::PathSense sense);

  // The vector-layout rules from the subproblem's update and feasibility
  // rules, the dominance tables (one entry per label int), the update-rule
  // index map and the label resource count. std::domain_error
  // "Update rule id '<name>' is invalid " for a feasibility rule whose
  // first update rule is unknown, and for a rule without resource or (a
  // feasibility rule) without update rule.
  void createAdditionalResources(const ISubproblem& subproblem);
  // std::domain_error "Resource id '<name>' is invalid ", and "Rule 'Window'
  // or 'Capacity' invalid" for a resource with bounds per edge.
  void createWindowCapacityRule(bool update, bool first, const IRule& rule, std::size_t index);
  // std::domain_error "Resource id '<name>' is invalid " and "Rule
  // 'MutuallyExclusiveSets' invalid - is first resource or have edge
  // consumption or bounds".
  void createMutuallyExclusiveSetsRule(bool update, bool first, const IRule& rule, std::size_t index);

  InstanceType getInstanceType() const noexcept { return instanceType_; }
  SubproblemInstanceData& getData() noexcept { return data_; }
  const SubproblemInstanceData& getData() const noexcept { return data_; }
  std::size_t getNumResources() const noexcept { return numResources_; }
  const std::unordered_map<std::string, std::size_t>& getUpdateRuleIndex() const noexcept {
    return updateRuleIndex_;
  }

 private:
  template <class Engine>
  model::GraphModel buildNoResource(const ISubproblem& subproblem, GraphInterface& graph,
                                    IGraph::PathSense sense);
  template <class Layout>
  model::GraphModel buildWithResources(const ISubproblem& subproblem, GraphInterface& graph,
                                       IGraph::PathSense sense);
  const IResource& ruleResource(const IRule& rule) const;

  Logger& logger_;
  const Settings* settings_;
  Exec* exec_;
  InstanceType instanceType_;
  SubproblemInstanceData data_;
  std::size_t numResources_ = 0;
  const SlotMap* vertexSlots_;
  const SlotMap* edgeSlots_;
  const ResourceMap* resources_;
  std::unordered_map<std::string, std::size_t> updateRuleIndex_;
  bool multiThreading_;
  bool sharedGraph_;
};

}  // namespace ravlen::instance
