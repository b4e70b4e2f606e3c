// The creators' engine builders, one instantiation per label layout in a
// translation unit of its own: each instantiates every engine for its
// layout, and apart they compile in parallel.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "graph/bidirect_graph.hpp"
#include "graph/graph_mapper.hpp"
#include "graph/graph_preprocessor.hpp"
#include "graph/graph_preprocessor_no_resource.hpp"
#include "graph/graph_support.hpp"
#include "graph/graph_support_no_resource.hpp"
#include "graph/shortest_path_engines.hpp"
#include "instance/graph_model_creators.hpp"
#include "labeling/layouts.hpp"
#include "labeling/rcspp_basic_push.hpp"
#include "labeling/rcspp_bucket.hpp"
#include "labeling/rcspp_common.hpp"
#include "labeling/rcspp_only_once.hpp"

namespace ravlen::instance {

namespace creators {

// Narrows the graph to the concrete type that the engines are compiled for. The cast works on a
// pointer, so a mismatch yields null and the error thrown names the cause, where a reference cast
// would throw std::bad_cast. The result refers to the same object; nothing is copied.
template <class G>
G& graphAs(GraphInterface& graph) {
  auto* g = dynamic_cast<G*>(&graph);
  if (g == nullptr) throw std::logic_error("Graph does not match the instance type of its subproblem");
  return *g;
}

// What every creator starts with.
struct CommonParts {
  model::Variable::Domain domain;
  // This vector and the two bound vectors run in parallel, one entry per target. commonParts()
  // gives each of them exactly one entry.
  std::vector<double> objective;
  std::vector<double> lowerBounds;
  std::vector<double> upperBounds;
  // On the heap so that its address survives the hand-over: support and preprocessor take a
  // reference to it before the graph model owns it.
  std::unique_ptr<model::GraphSourceTargets> sourceTargets;
  model::PathSense pathSense;
  // Not owned. It points to the data_.setupData of the instance that builds the model, so that
  // object must stay at its address while the model uses it. Null for the sense NoneType.
  GraphSetupData* setupData;
};

CommonParts commonParts(const ISubproblem& sp, IGraph::PathSense sense, GraphSetupData& setup);

}  // namespace creators

// Builds the parts in order of dependence: support, mapper, preprocessor, engine, each given
// references or pointers to earlier ones. Only the Exact slot gets an engine; the other four keep
// a null engine and filter 0, and edgeUse stays null. Throws std::logic_error when the graph is
// not a G0.
template <class Engine>
model::GraphModel SubproblemInstance::buildNoResource(const ISubproblem& sp, GraphInterface& graph,
                                                      IGraph::PathSense sense) {
  using G = graph::G0;
  creators::CommonParts c = creators::commonParts(sp, sense, data_.setupData);
  G& g = creators::graphAs<G>(graph);
  auto support =
      std::make_unique<GraphSupportNoResource<G>>(logger_, g, *c.sourceTargets, sharedGraph_, c.pathSense);
  auto mapper = std::make_unique<GraphMapper<G>>(support.get(), &g);
  auto preprocessor = std::make_unique<GraphPreprocessorNoResource<G>>(
      *exec_, support.get(), mapper.get(), g, *c.sourceTargets, getNegativeCostPropType(),
      std::move(data_.ruleProperties), multiThreading_);
  // A moved-from list may hold anything valid, so it is emptied explicitly. The general rules
  // append their codes with push_back and would otherwise add to leftovers.
  data_.ruleProperties.clear();
  model::ShortestPaths engines;
  // Only Dijkstra is given the walks flag, and if constexpr compiles just the constructor call
  // that fits Engine. The flag is read from sp.graph because sense no longer tells:
  // createGraphModel() passes Simple for resource-free graphs.
  if constexpr (std::is_same_v<Engine, Dijkstra<G>>) {
    // The graph model prices simple paths either way; only the user's walks
    // make a negative cycle unbounded.
    const bool walks = sp.graph->pathSense == IGraph::PathSense::NoneType;
    engines[model::ShortestPaths::Exact].engine =
        std::make_unique<Engine>(logger_, *support, *c.sourceTargets, walks, &exec_->stop);
  } else {
    engines[model::ShortestPaths::Exact].engine =
        std::make_unique<Engine>(logger_, *support, *c.sourceTargets, &exec_->stop);
  }
  engines[model::ShortestPaths::Exact].filter = model::ShortestPaths::kNoFilter;
  // Moving the unique_ptrs changes the owner, not the address, so the pointers and references the
  // parts took above stay valid inside the graph model.
  return model::GraphModel(model::GraphModelId{idValue(sp.id)}, g, std::move(support), std::move(mapper),
                           std::move(preprocessor), std::move(engines), std::move(c.sourceTargets),
                           c.setupData, c.domain, c.pathSense, std::move(c.objective),
                           std::move(c.lowerBounds), std::move(c.upperBounds));
}

// Builds the parts for one label layout. The rules in data_ must be complete before the call,
// since they are handed to the engines here; createGraphModel_General() fills them first for that
// reason. The OnlyOnce and Exact slots get engines, while Low, Medium and High get only their
// filter values from the settings.
template <class Layout>
model::GraphModel SubproblemInstance::buildWithResources(const ISubproblem& sp, GraphInterface& graph,
                                                         IGraph::PathSense sense) {
  using G = typename GraphOfLayout<Layout>::type;
  creators::CommonParts c = creators::commonParts(sp, sense, data_.setupData);
  G& g = creators::graphAs<G>(graph);

  auto support = std::make_unique<GraphSupport<G>>(logger_, g, *c.sourceTargets, sharedGraph_, c.pathSense);
  auto mapper = std::make_unique<GraphMapper<G>>(support.get(), &g);
  // Needs the finished support, whose earliest and latest members are passed along with it.
  auto preprocessor = std::make_unique<GraphPreprocessor<G>>(
      *exec_, support.get(), mapper.get(), g, *c.sourceTargets, getNegativeCostPropType(),
      std::move(data_.ruleProperties), multiThreading_, support.get(), support->earliest, support->latest);
  data_.ruleProperties.clear();

  // The fixed layouts carry their ints in the label type; only the vector
  // layouts need the count.
  const std::size_t numResources = std::is_same_v<typename Layout::Label, LabelGeneral> ? numResources_ : 0;
  model::ShortestPaths engines;
  auto& slot0 = engines[model::ShortestPaths::OnlyOnce];
  // This engine gets neither setup-data rules nor dominance types. It receives the address of the
  // stop flag, not its present value, so a later change of the flag can be seen.
  slot0.engine = std::make_unique<RcsppOnlyOnceOf<Layout>>(logger_, *support, data_.hardRulesOf<Layout>(),
                                                           data_.softRulesOf<Layout>(),
                                                           data_.updateRulesOf<Layout>(), numResources,
                                                           &exec_->stop);
  slot0.filter = model::ShortestPaths::kNoFilter;
  engines[model::ShortestPaths::Low].filter = settings_->Pricer_HeuristicLowFilter;
  engines[model::ShortestPaths::Medium].filter = settings_->Pricer_HeuristicMediumFilter;
  engines[model::ShortestPaths::High].filter = settings_->Pricer_HeuristicHighFilter;
  auto& exact = engines[model::ShortestPaths::Exact];
  // A local copy, so the change to 2 below holds for this graph only and leaves the settings
  // alone. With 2 already set the cycle test is skipped, as the push solver is chosen anyway; an
  // unknown value passes through to the throw.
  auto algorithm = settings_->Pricer_Algorithm;
  // The buckets cannot order a cycle that consumes none of the first
  // resource; the push solver labels it (and reports a negative one).
  if ((algorithm == 0 || algorithm == 1) && GraphSupport<G>::hasZeroCycle(g)) {
    logger_.asyncLogger->debug(
        "Graph {}: a cycle consumes none of the first resource, priced by the push solver", idValue(sp.id));
    algorithm = 2;
  }
  switch (algorithm) {
    // 0 and 1 build the same pair. Both solvers get the same rules, dominance types and resource
    // count, so edgeUseEngine() can hand out the second one in place of the first.
    case 0:
    case 1:
      exact.engine = std::make_unique<RcsppOf<Layout>>(
          logger_, *exec_, *support, data_.hardRulesOf<Layout>(), data_.softRulesOf<Layout>(),
          data_.updateRulesOf<Layout>(), data_.setupDataRulesOf<Layout>(),
          data_.dominanceTypesOf<Layout>(Direction::Forward),
          data_.dominanceTypesOf<Layout>(Direction::Backward), numResources);
      engines.edgeUse = std::make_unique<RcsppBasicPushOf<Layout>>(
          logger_, *exec_, *support, data_.hardRulesOf<Layout>(), data_.softRulesOf<Layout>(),
          data_.updateRulesOf<Layout>(), data_.setupDataRulesOf<Layout>(),
          data_.dominanceTypesOf<Layout>(Direction::Forward),
          data_.dominanceTypesOf<Layout>(Direction::Backward), numResources, multiThreading_);
      break;
    // The push solver fills the exact slot itself and edgeUse stays null, so edgeUseEngine()
    // returns an engine here only if this one's pricesEdgeUse() is true.
    case 2:
      exact.engine = std::make_unique<RcsppBasicPushOf<Layout>>(
          logger_, *exec_, *support, data_.hardRulesOf<Layout>(), data_.softRulesOf<Layout>(),
          data_.updateRulesOf<Layout>(), data_.setupDataRulesOf<Layout>(),
          data_.dominanceTypesOf<Layout>(Direction::Forward),
          data_.dominanceTypesOf<Layout>(Direction::Backward), numResources, multiThreading_);
      break;
    // The unique_ptrs free the parts built so far, but data_.ruleProperties has already been
    // emptied by then.
    default:
      throw std::logic_error("Unknown pricer algorithm setting");
  }
  exact.filter = model::ShortestPaths::kNoFilter;
  return model::GraphModel(model::GraphModelId{idValue(sp.id)}, g, std::move(support), std::move(mapper),
                           std::move(preprocessor), std::move(engines), std::move(c.sourceTargets),
                           c.setupData, c.domain, c.pathSense, std::move(c.objective),
                           std::move(c.lowerBounds), std::move(c.upperBounds));
}

// Instantiated once each, in the graph_model_build_*.cpp files.
extern template model::GraphModel SubproblemInstance::buildNoResource<DirectedAcyclic<graph::G0>>(
    const ISubproblem&, GraphInterface&, IGraph::PathSense);
// Each declaration here needs one matching explicit instantiation in a source file; without it,
// calls to that builder do not link.
extern template model::GraphModel SubproblemInstance::buildNoResource<Dijkstra<graph::G0>>(
    const ISubproblem&, GraphInterface&, IGraph::PathSense);
extern template model::GraphModel SubproblemInstance::buildWithResources<LayoutVE>(
    const ISubproblem&, GraphInterface&, IGraph::PathSense);
// The layouts ending in _S are the ones picked for PathSense::Simple.
extern template model::GraphModel SubproblemInstance::buildWithResources<LayoutVE_S>(
    const ISubproblem&, GraphInterface&, IGraph::PathSense);
extern template model::GraphModel SubproblemInstance::buildWithResources<LayoutVE_GV>(
    const ISubproblem&, GraphInterface&, IGraph::PathSense);
extern template model::GraphModel SubproblemInstance::buildWithResources<LayoutVE_GV_S>(
    const ISubproblem&, GraphInterface&, IGraph::PathSense);
extern template model::GraphModel SubproblemInstance::buildWithResources<LayoutGeneral>(
    const ISubproblem&, GraphInterface&, IGraph::PathSense);
extern template model::GraphModel SubproblemInstance::buildWithResources<LayoutGeneral_S>(
    const ISubproblem&, GraphInterface&, IGraph::PathSense);

}  // namespace ravlen::instance
