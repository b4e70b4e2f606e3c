/*
 * Turns a subproblem and its built graph into a graph model, choosing the engine or label layout
 * by instance type and path sense. createGraphModel() sets the rule codes and dispatches to a
 * creator, which calls one of the two builders. For general instances the subproblem's rules are
 * first translated into data_, the state these steps share. The builders use up the rule codes in
 * it, so the codes must be in place before each build. Invalid rules end in std::domain_error, a
 * graph of the wrong type in std::logic_error.
 */
#include "instance/graph_model_creators.hpp"

#include <cmath>
#include <string>

#include "instance/graph_model_build.hpp"

namespace ravlen::instance {

namespace creators {

CommonParts commonParts(const ISubproblem& sp, IGraph::PathSense sense, GraphSetupData& setup) {
  CommonParts c;
  c.domain = model::Variable::convert(sp.domain);
  // With sp.obj 5 and a target cost of 3 the objective entry becomes 8. If vertexCosts is too
  // short to hold the target, for instance empty, it stays 5.
  double obj = sp.obj;
  const auto& costs = sp.graph->vertexCosts;
  const uint32_t target = idValue(sp.target);
  // The target's own cost lies on no edge of the built graph: every path
  // pays it once at its end, however small it is.
  if (target < costs.size() && costs[target] != 0.0) obj += costs[target];
  c.objective = {obj};
  c.lowerBounds = {sp.lb};
  c.upperBounds = {sp.ub};
  c.sourceTargets = std::make_unique<model::GraphSourceTargets>();
  c.sourceTargets->targets = {model::VertexId{target}};
  c.sourceTargets->source = model::VertexId{idValue(sp.source)};
  // Any sense other than NoneType is narrowed to Simple for the graph model.
  const bool none = sense == IGraph::PathSense::NoneType;
  c.pathSense = none ? model::PathSense::NoneType : model::PathSense::Simple;
  // With null here, GraphModel::setupData() returns false at once and never asks the exact engine
  // to rebuild its tables.
  c.setupData = none ? nullptr : &setup;
  return c;
}

}  // namespace creators

namespace {

// Joins prefix and number into a rule name: "hardGV" and 2 give "hardGV2".
template <class T>
std::string indexedName(const char* prefix, T index) {
  return std::string(prefix) + std::to_string(index);
}

}  // namespace

// Passes on the addresses of the maps, not copies, so they must stay alive until the general rules
// have been created.
SubproblemInstance::SubproblemInstance(Logger& logger, const Settings* settings, Exec* exec,
                                       const GraphInstance& graphInstance, bool sharedGraph)
    : SubproblemInstance(logger, settings, exec, graphInstance.getInstanceType(),
                         &graphInstance.getVertexSlotMap(), &graphInstance.getEdgeSlotMap(),
                         &graphInstance.getResourceMap(), sharedGraph) {}

// multiThreading_ tests settings for null itself because the initialisers run before the check in
// the body; without that test a null pointer would be read before the throw. The maps are not
// checked here, and creating general rules dereferences them, so a General instance needs them
// set.
SubproblemInstance::SubproblemInstance(Logger& logger, const Settings* settings, Exec* exec,
                                       InstanceType type, const SlotMap* vertexSlots,
                                       const SlotMap* edgeSlots, const ResourceMap* resources,
                                       bool sharedGraph)
    : logger_(logger),
      settings_(settings),
      exec_(exec),
      instanceType_(type),
      vertexSlots_(vertexSlots),
      edgeSlots_(edgeSlots),
      resources_(resources),
      multiThreading_(settings != nullptr && settings->Pricer_MultiThreading),
      sharedGraph_(sharedGraph) {
  if (settings == nullptr || exec == nullptr)
    throw std::logic_error("Subproblem instance needs settings and Exec");
}

// Sets the rule codes where the instance type alone decides them. They are the codes that the
// general rules append one at a time: 0 for a global bound with edge consumption, 1 for a global
// bound with vertex consumption, 3 for a vertex bound with vertex consumption, 2 for what is left.
void SubproblemInstance::setRuleProps() {
  checkInstanceType(instanceType_);
  switch (instanceType_) {
    case InstanceType::NonNegativeGE:
      data_.ruleProperties = {0};
      break;
    case InstanceType::GV:
      data_.ruleProperties = {1};
      break;
    case InstanceType::GE:
      data_.ruleProperties = {0};
      break;
    case InstanceType::VV:
      data_.ruleProperties = {3};
      break;
    case InstanceType::VE:
      data_.ruleProperties = {2};
      break;
    case InstanceType::VE_GV:
      // Two codes, the VE one before the GV one.
      data_.ruleProperties = {2, 1};
      break;
    // A General instance gets its codes later, rule by rule; the resource-free types add none.
    default:
      break;
  }
}

// Compares the numeric values of the enumerators, so their order matters: types up to and
// including NonNegativeGE give 0, later ones 2. Inserting or moving an enumerator can change the
// answer without a compile error.
int SubproblemInstance::getNegativeCostPropType() const {
  checkInstanceType(instanceType_);
  return static_cast<uint8_t>(instanceType_) <= static_cast<uint8_t>(InstanceType::NonNegativeGE) ? 0 : 2;
}

model::GraphModel SubproblemInstance::createGraphModel(const ISubproblem& sp, GraphInterface& graph) {
  // Must precede the dispatch, because the builders move these codes into the preprocessor.
  setRuleProps();
  checkInstanceType(instanceType_);
  const IGraph::PathSense sense = sp.graph->pathSense;
  switch (instanceType_) {
    case InstanceType::DirectedAcyclicNoResource:
      // Resource-free graphs are built as Simple whatever the user's sense, so commonParts() keeps
      // their setup data.
      return createGraphModelDirectedAcyclicNoResource(sp, graph, IGraph::PathSense::Simple);
    case InstanceType::NoResource:
      return createGraphModelNoResource(sp, graph, IGraph::PathSense::Simple);
    case InstanceType::VE_GV:
      return createGraphModel_VE_GV(sp, graph, sense);
    case InstanceType::General:
      return createGraphModel_General(sp, graph, sense);
    // Catches GV, GE, NonNegativeGE and VV as well as VE: they share the VE layouts but keep the
    // rule codes of their own type.
    default:
      return createGraphModel_VE(sp, graph, sense);
  }
}

// --- resource-free graphs -----------------------------------------------------

model::GraphModel SubproblemInstance::createGraphModelDirectedAcyclicNoResource(const ISubproblem& sp,
                                                                                GraphInterface& graph,
                                                                                IGraph::PathSense sense) {
  return buildNoResource<DirectedAcyclic<graph::G0>>(sp, graph, sense);
}

model::GraphModel SubproblemInstance::createGraphModelNoResource(const ISubproblem& sp, GraphInterface& graph,
                                                                 IGraph::PathSense sense) {
  return buildNoResource<Dijkstra<graph::G0>>(sp, graph, sense);
}

// --- graphs with resources ------------------------------------------------------

model::GraphModel SubproblemInstance::createGraphModel_VE(const ISubproblem& sp, GraphInterface& graph,
                                                          IGraph::PathSense sense) {
  // The graph must have the type that GraphOfLayout gives for the layout picked here, or graphAs()
  // throws.
  if (sense == IGraph::PathSense::Simple) return buildWithResources<LayoutVE_S>(sp, graph, sense);
  return buildWithResources<LayoutVE>(sp, graph, sense);
}

model::GraphModel SubproblemInstance::createGraphModel_VE_GV(const ISubproblem& sp, GraphInterface& graph,
                                                             IGraph::PathSense sense) {
  if (sense == IGraph::PathSense::Simple) return buildWithResources<LayoutVE_GV_S>(sp, graph, sense);
  return buildWithResources<LayoutVE_GV>(sp, graph, sense);
}

// --- general rules ----------------------------------------------------------------

const IResource& SubproblemInstance::ruleResource(const IRule& rule) const {
  // Tested first because front() on an empty list is undefined. Only the first resource name of a
  // rule is used; further names are ignored.
  if (rule.resources.empty()) throw std::domain_error("Rule '" + rule.name + "' names no resource");
  const std::string& name = rule.resources.front();
  const auto it = resources_->find(name);
  if (it == resources_->end()) throw std::domain_error("Resource id '" + name + "' is invalid ");
  return *it->second;
}

namespace {

// The first int of a rule's resource in the built graph's vertex or edge
// values; a resource that has none there cannot be read by the rule.
std::size_t slotOf(const SubproblemInstance::SlotMap& slots, const IRule& rule, const char* where) {
  // front() needs no test here, since the callers run ruleResource() first and it rejects a rule
  // without resources.
  const std::string& name = rule.resources.front();
  const auto it = slots.find(name);
  if (it == slots.end())
    throw std::domain_error("Rule '" + rule.name + "' cannot read resource '" + name + "': it has no " + where +
                            " data in this graph");
  return it->second;
}

}  // namespace

// Adds one rule to data_: an update rule, or else a hard rule with its code. Consumption and bound
// kind choose the form: GV for a global bound with vertex consumption, VV for a vertex bound with
// vertex consumption, VE otherwise. The first resource takes the VE form whatever its kind. Update
// rules append no code, so an update rule and its hard rule yield one code together.
void SubproblemInstance::createWindowCapacityRule(bool update, bool first, const IRule& rule,
                                                  std::size_t index) {
  using L = LayoutGeneral;
  const IResource& r = ruleResource(rule);
  // Bounds per edge: no window or capacity rule reads them.
  if (Factory::isEdgeBound(r)) throw std::domain_error("Rule 'Window' or 'Capacity' invalid");
  // Each form needs the vertex slot, but only VE needs the edge slot. That lookup waits until GV
  // and VV have returned, since it throws for a resource without edge data.
  const std::size_t v = slotOf(*vertexSlots_, rule, "vertex");
  const bool vertexCons = Factory::isVertexConsumption(r);
  const bool edgeCons = Factory::isEdgeConsumption(r);
  const bool global = Factory::isGlobalBound(r);
  const bool vertexBound = Factory::isVertexBound(r);
  // A GV rule reads two neighbouring ints: with v = 4 it is given 4 and 5.
  if (!first && global && vertexCons) {
    if (update) {
      data_.update.rules.emplace_back(L::UpdateVertex{index, v, v + 1, indexedName("updateGV", index)});
    } else {
      data_.hard.rules.emplace_back(L::HardBoundGV{index, v, v + 1, indexedName("hardGV", index)});
      data_.ruleProperties.push_back(1);
    }
    return;
  }
  // A VV rule is given three ints, so v = 4 leads to 4, 5 and 6.
  if (!first && vertexBound && vertexCons) {
    if (update) {
      data_.update.rules.emplace_back(UpdateWindowRuleVV<LabelGeneral, VertexDataV, EdgeDataV>{
          index, v, v + 1, v + 2, indexedName("updateVV", index)});
    } else {
      data_.hard.rules.emplace_back(HardWindowRuleVV<LabelGeneral, VertexDataV, EdgeDataV>{
          index, v, v + 1, v + 2, indexedName("hardVV", index)});
      data_.ruleProperties.push_back(3);
    }
    return;
  }
  // What remains is the first rule or a resource consumed on edges: a
  // window on edges.
  const std::size_t e = slotOf(*edgeSlots_, rule, "edge");
  if (update) {
    data_.update.rules.emplace_back(L::UpdateWindowVE{index, v, v + 1, e, indexedName("updateVE", index)});
    return;
  }
  // A first resource with a global bound and vertex consumption also arrives here, so it gets a VE
  // rule but code 1, not 2.
  data_.hard.rules.emplace_back(L::HardWindowVE{index, v, v + 1, e, indexedName("hardVE", index)});
  // The code follows the resource's kind.
  if (global && vertexCons)
    data_.ruleProperties.push_back(1);
  else if (vertexBound && vertexCons)
    data_.ruleProperties.push_back(3);
  else if (global && edgeCons)
    data_.ruleProperties.push_back(0);
  else
    data_.ruleProperties.push_back(2);
}

// Accepts only a resource that is both bounded and consumed at vertices and is not first in its
// list. The checks come before anything is appended, so a throw leaves data_ unchanged.
void SubproblemInstance::createMutuallyExclusiveSetsRule(bool update, bool first, const IRule& rule,
                                                         std::size_t index) {
  const IResource& r = ruleResource(rule);
  const std::size_t v = slotOf(*vertexSlots_, rule, "vertex");
  if (!Factory::isVertexBound(r) || first || !Factory::isVertexConsumption(r))
    throw std::domain_error(
        "Rule 'MutuallyExclusiveSets' invalid - is first resource or have edge consumption or bounds");
  if (update) {
    data_.update.rules.emplace_back(UpdateMutuallyExclusiveSetRuleVV<LabelGeneral, VertexDataV, EdgeDataV>{
        index, v, indexedName("updateMaxVV", index)});
  } else {
    data_.hard.rules.emplace_back(HardMutuallyExclusiveSetRuleVV<LabelGeneral, VertexDataV, EdgeDataV>{
        index, v, indexedName("hardMaxVV", index)});
    data_.ruleProperties.push_back(4);
  }
}

// Works in two passes. The first creates the update rules and records each one's position under
// its name. The second finds the update rule that a feasibility rule names first and takes over
// its position, so both work on the same label int. With update rules "time" and "load", a
// feasibility rule naming "load" gets index 1 wherever it stands in its own list.
void SubproblemInstance::createAdditionalResources(const ISubproblem& sp) {
  const auto& updates = sp.updateRules;
  for (std::size_t i = 0; i < updates.size(); ++i) {
    const IRule& rule = updates[i];
    switch (rule.type) {
      case IRule::Type::Window:
      case IRule::Type::Capacity:
        createWindowCapacityRule(true, i == 0, rule, i);
        break;
      case IRule::Type::MutuallyExclusiveSets:
        createMutuallyExclusiveSetsRule(true, i == 0, rule, i);
        break;
    }
    // try_emplace keeps an existing entry, so when two update rules share a name, feasibility
    // rules that refer to it get the earlier position.
    updateRuleIndex_.try_emplace(rule.name, i);
  }
  const auto& feasibility = sp.feasibilityRules;
  for (std::size_t i = 0; i < feasibility.size(); ++i) {
    const IRule& rule = feasibility[i];
    // Guards the front() call below, which is undefined on an empty list.
    if (rule.rules.empty()) throw std::domain_error("Update rule id '' is invalid ");
    const auto it = updateRuleIndex_.find(rule.rules.front());
    if (it == updateRuleIndex_.end())
      throw std::domain_error("Update rule id '" + rule.rules.front() + "' is invalid ");
    switch (rule.type) {
      case IRule::Type::Window:
      case IRule::Type::Capacity:
        createWindowCapacityRule(false, i == 0, rule, it->second);
        break;
      case IRule::Type::MutuallyExclusiveSets:
        createMutuallyExclusiveSetsRule(false, i == 0, rule, it->second);
        break;
    }
  }
  // Counts the update rules, including those that no feasibility rule refers to.
  numResources_ = updates.size();
  // One entry per label int, by the int each rule writes and tests: the
  // label storages compare int k with entry k.
  data_.setDominanceTablesGeneral(false, numResources_);
}

model::GraphModel SubproblemInstance::createGraphModel_General(const ISubproblem& sp, GraphInterface& graph,
                                                               IGraph::PathSense sense) {
  // Fills data_ and numResources_, both of which the builder reads.
  createAdditionalResources(sp);
  if (sense == IGraph::PathSense::Simple) {
    // The ng word and the rank-1 states follow the resource ints.
    numResources_ = data_.createNgRank1RulesGeneral(numResources_);
    // Sets the tables a second time because numResources_ has changed since
    // createAdditionalResources() set them; the new count has to be stored before this call.
    data_.setDominanceTablesGeneral(true, numResources_);
    return buildWithResources<LayoutGeneral_S>(sp, graph, sense);
  }
  // Without the Simple sense no ng or rank-1 rules are added, and numResources_ stays at the
  // number of update rules.
  return buildWithResources<LayoutGeneral>(sp, graph, sense);
}

}  // namespace ravlen::instance
