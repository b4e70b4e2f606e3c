/*
 * Turns a user model into the solver's network model in a fixed order: costs are checked, the
 * linear part is translated, graphs are built in parallel, and graph models are then created one
 * by one on top of them. The graph step leaves its results in out.graphData and graphInstances_,
 * at the index of the user graph's id, and the graph model step reads both, so it cannot run
 * first. That last step also fills the lookup that getSubproblem answers from.
 */
#include "solver/network_model_builder.hpp"

#include <cassert>
#include <stdexcept>
#include <string>

#include "instance/instance_type.hpp"
#include "solver/linear_translation.hpp"

namespace ravlen {

namespace {

// Graph costs are checked when a graph is added; these items take any
// number then, so they are checked here, before anything is built.
void checkObjectives(const IModel& m) {
  // Subproblems are checked first, so when both kinds hold a refused cost the error names a
  // subproblem.
  for (const ISubproblem& s : m.subproblems())
    if (!isAcceptedCost(s.obj)) refuseCost(s.obj, "subproblem " + std::to_string(idValue(s.id)));
  for (const IVariable& v : m.variables())
    if (!isAcceptedCost(v.obj)) refuseCost(v.obj, "master variable " + std::to_string(idValue(v.id)));
}

}  // namespace

void NetworkModelBuilder::initializeModel(const IModel& m, model::NetworkModel& out) {
  checkObjectives(m);
  initializeLinearModel(m, exec_, out.linear);
  // Without graphs, graphData, graphModels and the lookup stay as they were.
  if (m.graphs().empty()) return;
  initializeGraphs(m, out);
  initializeGraphModels(m, out);
}

void NetworkModelBuilder::initializeGraphs(const IModel& m, model::NetworkModel& out) {
  const auto& graphs = m.graphs();
  const std::size_t n = graphs.size();
  graphInstances_.clear();
  // Each task below writes only its own index, which needs no lock because both vectors have their
  // full size before the batch starts.
  graphInstances_.resize(n);
  out.graphData.clear();
  out.graphData.resize(n);
  // Counting must finish before the batch, since each task reads its useCount to set the shared
  // flag.
  for (const ISubproblem& s : m.subproblems()) {
    assert(idValue(s.graph->id) < n);
    ++out.graphData[idValue(s.graph->id)].useCount;
  }

  exec_.runBatch(Exec::Pool::Second, n, [&](std::size_t g) {
    const IGraph& graph = graphs[g];
    const instance::InstanceType type =
        instance::Factory::getInstanceType(graph, m.subproblems(), m.constraints());
    auto gi = std::make_unique<instance::GraphInstance>(&exec_.logger, exec_.settings, type);
    // The subproblems name the first rule's resource, which is laid out
    // first; the instance's type may turn General on the way.
    out.graphData[g].graph = gi->createGraph(graph, m.subproblems());
    out.graphData[g].graph->shared = out.graphData[g].useCount > 1;
    // Stored last, so a graph whose build throws leaves a null entry here.
    graphInstances_[g] = std::move(gi);
  });
}

void NetworkModelBuilder::initializeGraphModels(const IModel& m, model::NetworkModel& out) {
  const auto& subproblems = m.subproblems();
  const std::size_t count = subproblems.size();
  out.graphModels.reserve(out.graphModels.size() + count);
  subproblemInstances_.clear();
  subproblemInstances_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const ISubproblem& s = subproblems[i];
    const std::size_t g = idValue(s.graph->id);
    model::GraphData& data = out.graphData.at(g);
    assert(data.graph && graphInstances_[g]);
    // The instance is stored in its final place before it creates the graph model that will point
    // into it.
    subproblemInstances_[i] = std::make_unique<instance::SubproblemInstance>(
        exec_.logger, exec_.settings, &exec_, *graphInstances_[g], data.useCount > 1);
    out.graphModels.push_back(subproblemInstances_[i]->createGraphModel(s, *data.graph));
    // The key pairs the subproblem's position with the user's target id: subproblem 2 ending at
    // vertex 3 is found under (2, 3). Positions are unique, so no entry overwrites another.
    subproblemMap_[{model::GraphModelId{static_cast<uint32_t>(i)}, model::VertexId{idValue(s.target)}}] = &s;
  }
}

const ISubproblem* NetworkModelBuilder::getSubproblem(model::GraphModelId graphModel,
                                                      model::VertexId target) const {
  const auto it = subproblemMap_.find({graphModel, target});
  if (it == subproblemMap_.end())
    throw std::logic_error("Non-existing subproblem with GraphModelId=" +
                           std::to_string(model::value(graphModel)) +
                           ", TargetId=" + std::to_string(model::value(target)));
  return it->second;
}

}  // namespace ravlen
