#pragma once

// One Solomon pricing problem (two resources: a time window consumed on
// edges and a capacity consumed at vertices) built for the
// window-and-capacity label layouts, preprocessed, given the duals, and
// priced by every engine that applies: the ravlen side of the pricing
// benchmark, and the engines' work load in their tests.

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/exec.hpp"
#include "core/logger.hpp"
#include "core/settings.hpp"
#include "graph/bidirect_graph.hpp"
#include "graph/graph_mapper.hpp"
#include "graph/graph_preprocessor.hpp"
#include "graph/graph_support.hpp"
#include "graph/rcspp_interface.hpp"
#include "instance/graph_instance.hpp"
#include "instance/graph_model.hpp"
#include "instance/graph_model_creators.hpp"
#include "instance/instance_type.hpp"
#include "labeling/layouts.hpp"
#include "labeling/rcspp_basic_push.hpp"
#include "labeling/rcspp_bucket.hpp"
#include "labeling/rcspp_only_once.hpp"
#include "labeling/subproblem_instance_data.hpp"
#include "model/model.hpp"
#include "model/solomon_data.hpp"

namespace solomon {

struct EngineRun {
  std::string name;
  bool exact = false;
  double seconds = 0;
  // Over all repeats: the median wall seconds and the median processor
  // seconds of the process (every thread) per solve.
  double medianSeconds = 0;
  double medianCpuSeconds = 0;
  std::optional<int64_t> best;  // empty: no path kept
  std::size_t paths = 0;
  uint64_t digest = 0;  // of the sorted (cost, edges) list: equal sets, equal digests
  std::size_t bestEdges = 0;
  std::vector<uint32_t> bestPath;  // the model's edge ids
  bool pathChecked = true;         // the best path replayed to its cost
  std::optional<std::size_t> labels;  // labels stored at the end (bucket solver of the known layouts)
};

// The labels a bucket solver of the window-and-capacity layouts holds in
// all its storages; empty for any other engine.
inline std::optional<std::size_t> storedLabels(const ravlen::RcsppInterface& engine, std::size_t vertices) {
  auto count = [vertices](const auto& e) {
    std::size_t n = 0;
    for (const auto d : {ravlen::Direction::Forward, ravlen::Direction::Backward})
      for (uint32_t v = 0; v < vertices; ++v) n += e.labelStorage(d, v).size();
    return n;
  };
  if (const auto* e = dynamic_cast<const ravlen::RcsppOf<ravlen::LayoutVE_GV_S>*>(&engine)) return count(*e);
  if (const auto* e = dynamic_cast<const ravlen::RcsppOf<ravlen::LayoutVE_GV>*>(&engine)) return count(*e);
  return std::nullopt;
}

// What the benchmark needs of a priced graph model, however it was built.
class PricingSide {
 public:
  virtual ~PricingSide() = default;
  virtual void preprocess() = 0;
  // Customer duals of the model's vertices (outer ids) and the ng-sets.
  virtual void setDuals(const PricingProblem& p) = 0;
  virtual std::vector<EngineRun> run() = 0;
  // Exact engines solve this many times, the fastest time counts.
  std::size_t repeats = 1;
  virtual std::size_t numVertices() const = 0;
  virtual std::size_t numEdges() const = 0;
};

// The model's edge ids of a path of inner edge ids.
inline std::vector<uint32_t> outerEdges(const ravlen::GraphMapperInterface& mapper,
                                        const std::vector<unsigned>& inner) {
  std::vector<uint32_t> outer;
  for (const unsigned e : inner)
    for (const auto o : mapper.edgeInnerToOuterId(ravlen::model::EdgeId{e}))
      outer.push_back(ravlen::model::value(o));
  return outer;
}

// Processor seconds of the whole process so far.
inline double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs one engine from a cleared support and reads its paths.
// With repeats > 1 it solves that many times and keeps the fastest time
// beside the medians.
inline EngineRun runEngine(const std::string& name, bool exact, ravlen::RcsppInterface& engine,
                           const ravlen::GraphMapperInterface& mapper, std::size_t repeats = 1) {
  EngineRun r;
  r.name = name;
  r.exact = exact;
  std::vector<double> walls, cpus;
  for (std::size_t k = 0; k < std::max<std::size_t>(repeats, 1); ++k) {
    engine.clearGraphSupport();
    const double cpuStart = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    engine.solve();
    walls.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    cpus.push_back(processCpuSeconds() - cpuStart);
  }
  r.seconds = *std::min_element(walls.begin(), walls.end());
  auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  r.medianSeconds = median(walls);
  r.medianCpuSeconds = median(cpus);
  const auto& paths = engine.getPaths();
  r.paths = paths.size();
  std::vector<std::pair<int64_t, std::vector<unsigned>>> sorted;
  for (const ravlen::FoundPath& fp : paths) sorted.emplace_back(fp.reducedCost, fp.edges);
  std::sort(sorted.begin(), sorted.end());
  uint64_t h = 1469598103934665603ull;  // FNV-1a over costs and edge ids
  auto mix = [&h](uint64_t v) {
    for (int k = 0; k < 8; ++k, v >>= 8) h = (h ^ (v & 0xff)) * 1099511628211ull;
  };
  for (const auto& [cost, edges] : sorted) {
    mix(static_cast<uint64_t>(cost));
    for (const unsigned e : edges) mix(e);
    mix(~0ull);
  }
  r.digest = h;
  for (const ravlen::FoundPath& fp : paths) {
    if (!r.best || fp.reducedCost < *r.best) {
      r.best = fp.reducedCost;
      r.bestEdges = fp.edges.size();
      r.bestPath = outerEdges(mapper, fp.edges);
    }
  }
  return r;
}

// Duals by inner vertex id; a vertex the preprocessing removed has none,
// and none here is ever absorbed into a chain (the window-and-capacity
// pipeline contracts no chains).
inline std::unordered_map<ravlen::model::VertexId, double> innerDuals(
    const PricingProblem& p, const ravlen::GraphMapperInterface& mapper) {
  using ravlen::model::VertexId;
  std::unordered_map<VertexId, double> duals;
  for (uint32_t v = 0; v < p.numVertices; ++v) {
    if (p.dualTenths[v] == 0) continue;
    if (const auto inner = mapper.vertexOuterToInnerId(VertexId{v})) {
      duals[*inner] = static_cast<double>(p.dualTenths[v]) / 10.0;
    } else if (mapper.vertexOuterToEdgeInnerId(VertexId{v})) {
      throw std::logic_error("A customer was contracted into a chain edge");
    }
  }
  return duals;
}

// The ng-sets by inner vertex id, for a graph of n inner vertices.
inline std::vector<std::vector<unsigned>> innerNgSets(const PricingProblem& p,
                                                      const ravlen::GraphMapperInterface& mapper,
                                                      std::size_t n) {
  using ravlen::model::VertexId;
  std::vector<std::vector<unsigned>> sets(n);
  for (uint32_t v = 0; v < p.numVertices; ++v) {
    const auto inner = mapper.vertexOuterToInnerId(VertexId{v});
    if (!inner) continue;
    for (const unsigned w : p.ngSets[v])
      if (const auto iw = mapper.vertexOuterToInnerId(VertexId{w}))
        sets[ravlen::model::value(*inner)].push_back(ravlen::model::value(*iw));
  }
  return sets;
}

// The cuts by inner vertex id, as pricing hands them to the labeling: the
// dual, a cost in 1e-6 units, in `violation`. A memory vertex that the
// preprocessing removed is never visited and is left out.
inline std::vector<ravlen::cuts::SrCutInfo<3, 2>> innerCuts(const PricingProblem& p,
                                                           const ravlen::GraphMapperInterface& mapper) {
  using ravlen::model::VertexId;
  std::vector<ravlen::cuts::SrCutInfo<3, 2>> out;
  for (const PricingProblem::Cut& c : p.cuts) {
    ravlen::cuts::SrCutInfo<3, 2> info;
    for (std::size_t k = 0; k < 3; ++k) {
      const auto inner = mapper.vertexOuterToInnerId(VertexId{c.members[k]});
      if (!inner) throw std::logic_error("A cut member was removed by the preprocessing");
      info.members[k] = {ravlen::model::value(*inner), 1};
    }
    for (const uint32_t v : c.memory)
      if (const auto inner = mapper.vertexOuterToInnerId(VertexId{v}))
        info.neighbours.push_back(ravlen::model::value(*inner));
    std::sort(info.neighbours.begin(), info.neighbours.end());
    info.violation = c.dual;
    out.push_back(std::move(info));
  }
  return out;
}

// Built straight from the graph layer and the labeling engines, the way
// instance building lays out a graph with a window resource consumed on
// edges followed by a capacity consumed at vertices: edge int 0 the travel
// time, vertex ints 0 and 1 the window, 2 the demand, 3 the capacity.
template <class Layout>
class DirectPricingSide final : public PricingSide {
 public:
  using G = ravlen::graph::Ga4;
  static constexpr bool kSimple = std::is_same_v<Layout, ravlen::LayoutVE_GV_S>;

  DirectPricingSide(ravlen::Logger& log, ravlen::Exec& exec, const ravlen::ISubproblem& sub)
      : log_(log), exec_(exec) {
    using namespace ravlen;
    const IGraph& ig = *sub.graph;
    if (ig.resources.size() != 2) throw std::domain_error("Expected a time and a load resource");
    const IResource& time = ig.resources[0];
    const IResource& load = ig.resources[1];
    std::vector<G::edge_record> edges(ig.edges.size());
    for (const IEdge& e : ig.edges) {
      const uint32_t id = idValue(e.id);
      instance::EdgeDataA1 value{};
      value.id = id;
      value.consumption = {time.consumption[id]};
      value.cost = ig.edgeCosts.empty() ? 0.0 : ig.edgeCosts[id];
      edges[id] = {idValue(e.source), idValue(e.target), value};
    }
    std::vector<graph::vertex_descriptor<unsigned, instance::VertexData4>> vertices;
    for (std::size_t v = 0; v < ig.vertices.size(); ++v)
      vertices.push_back(
          {static_cast<unsigned>(v), {time.lbs[v], time.ubs[v], load.consumption[v], load.ubs.front()}});
    graph_ = std::make_unique<G>(edges, vertices, model::GraphId{idValue(ig.id)}, false);
    st_ = std::make_unique<model::GraphSourceTargets>();
    st_->source = model::VertexId{idValue(sub.source)};
    st_->targets = {model::VertexId{idValue(sub.target)}};
    const auto sense = kSimple ? model::PathSense::Simple : model::PathSense::NoneType;
    support_ = std::make_unique<GraphSupport<G>>(log_, *graph_, *st_, false, sense);
    mapper_ = std::make_unique<GraphMapper<G>>(support_.get(), graph_.get());
    // Rule properties of a window on edges and a capacity at vertices; the
    // negative-cost property of the types with a vertex-consumed capacity.
    preprocessor_ = std::make_unique<GraphPreprocessor<G>>(
        exec_, support_.get(), mapper_.get(), *graph_, *st_, 2, std::vector<int32_t>{2, 1},
        exec_.settings->Pricer_MultiThreading, support_.get(), support_->earliest, support_->latest);
  }

  void preprocess() override {
    preprocessor_->preprocess();
    makeEngines();
  }

  void setDuals(const PricingProblem& p) override {
    support_->setDuals(innerDuals(p, *mapper_), {}, false);
    if constexpr (kSimple) {
      auto& sd = data_.setupData;
      sd.vertexCount = graph_->num_vertices();
      sd.ngSets = innerNgSets(p, *mapper_, sd.vertexCount);
      std::get<1>(sd.cuts) = innerCuts(p, *mapper_);
      exact_.front().second->setupData();
      if (!p.cuts.empty()) {
        onlyOnce_->enableSoftDominance();
        for (auto& [name, engine] : exact_) engine->enableSoftDominance();
      }
    }
  }

  std::vector<EngineRun> run() override {
    std::vector<EngineRun> runs;
    runs.push_back(runEngine("RcsppOnlyOnce", false, *onlyOnce_, *mapper_));
    for (auto& [name, engine] : exact_) {
      runs.push_back(runEngine(name, true, *engine, *mapper_, repeats));
      runs.back().labels = storedLabels(*engine, graph_->num_vertices());
    }
    return runs;
  }

  std::size_t numVertices() const override { return graph_->num_vertices(); }
  std::size_t numEdges() const override { return graph_->num_edges(); }

 private:
  void makeEngines() {
    using namespace ravlen;
    const auto& hard = hardRules();
    const auto& soft = softRules();
    const auto& update = updateRules();
    const auto& setup = setupDataRules();
    const auto& fw = dominanceTypes(true);
    const auto& bw = dominanceTypes(false);
    using OnlyOnce = RcsppOnlyOnce<G, typename Layout::Label, typename Layout::HardRules,
                                   typename Layout::SoftRules, typename Layout::UpdateRules>;
    onlyOnce_ = std::make_unique<OnlyOnce>(log_, *support_, hard, soft, update, 0);
    exact_.emplace_back("Rcspp", std::make_unique<RcsppOf<Layout>>(log_, exec_, *support_, hard, soft, update,
                                                                   setup, fw, bw, 0));
    auto push = std::make_unique<RcsppBasicPushOf<Layout>>(log_, exec_, *support_, hard, soft, update, setup,
                                                           fw, bw, 0, exec_.settings->Pricer_MultiThreading);
    exact_.emplace_back("RcsppBasicPush", std::move(push));
    for (auto& [name, engine] : exact_) engine->initialize();
    onlyOnce_->initialize();
  }

  static const typename Layout::DominanceTypes& dominanceTypes(bool forward) {
    using S = ravlen::instance::SubproblemInstanceData;
    if constexpr (kSimple)
      return forward ? S::dominanceTypesForward_VE_GV_S : S::dominanceTypesBackward_VE_GV_S;
    else
      return forward ? S::dominanceTypesForward_VE_GV : S::dominanceTypesBackward_VE_GV;
  }
  const typename Layout::HardRules& hardRules() const {
    if constexpr (kSimple)
      return data_.hardRulesVE_GV_S;
    else
      return data_.hardRulesVE_GV;
  }
  const typename Layout::SoftRules& softRules() const {
    if constexpr (kSimple)
      return data_.softRulesVE_GV_S;
    else
      return ravlen::instance::SubproblemInstanceData::softRules;
  }
  const typename Layout::UpdateRules& updateRules() const {
    if constexpr (kSimple)
      return data_.updateRulesVE_GV_S;
    else
      return data_.updateRulesVE_GV;
  }
  const typename Layout::SetupDataRules& setupDataRules() const {
    if constexpr (kSimple)
      return data_.setupDataRulesVE_GV_S;
    else
      return ravlen::instance::SubproblemInstanceData::setupDataRules;
  }

  ravlen::Logger& log_;
  ravlen::Exec& exec_;
  ravlen::instance::SubproblemInstanceData data_;
  std::unique_ptr<G> graph_;
  std::unique_ptr<ravlen::model::GraphSourceTargets> st_;
  std::unique_ptr<ravlen::GraphSupport<G>> support_;
  std::unique_ptr<ravlen::GraphMapper<G>> mapper_;
  std::unique_ptr<ravlen::GraphPreprocessor<G>> preprocessor_;
  std::unique_ptr<ravlen::RcsppInterface> onlyOnce_;
  std::vector<std::pair<std::string, std::unique_ptr<ravlen::RcsppInterface>>> exact_;
};

// Built the way the solver builds it: the graph classified and laid out by
// instance building, and one graph model per exact engine made by the
// subproblem creators (Pricer_Algorithm 0 gives the bucket solver Rcspp, 2
// the push solver); slot 0 of the first one holds the one-pass heuristic.
// Each graph model has its own graph, since preprocessing narrows and
// compacts the graph in place.
class CreatorPricingSide final : public PricingSide {
 public:
  CreatorPricingSide(ravlen::Logger& log, ravlen::Exec& exec, const ravlen::IModel& model,
                     const ravlen::ISubproblem& sub, bool withPush = true) {
    for (const uint32_t algorithm : {0u, 2u}) {
      if (algorithm == 2 && !withPush) continue;
      auto unit = std::make_unique<Unit>();
      unit->name = algorithm == 0 ? "Rcspp" : "RcsppBasicPush";
      unit->settings = *exec.settings;
      unit->settings.Pricer_Algorithm = algorithm;
      const auto type =
          ravlen::instance::Factory::getInstanceType(*sub.graph, model.subproblems(), model.constraints());
      unit->graphInstance = std::make_unique<ravlen::instance::GraphInstance>(&log, &unit->settings, type);
      unit->graph = unit->graphInstance->createGraph(*sub.graph, model.subproblems());
      instanceType_ = unit->graphInstance->getInstanceType();
      unit->instance = std::make_unique<ravlen::instance::SubproblemInstance>(log, &unit->settings, &exec,
                                                                              *unit->graphInstance, false);
      unit->graphModel.emplace(unit->instance->createGraphModel(sub, *unit->graph));
      if (!unit->graphModel->engines.exact()) throw std::logic_error("Graph model without an exact engine");
      units_.push_back(std::move(unit));
    }
    if (!units_.front()->graphModel->engines[ravlen::model::ShortestPaths::OnlyOnce].engine)
      throw std::logic_error("Graph model without the one-pass heuristic");
  }

  void preprocess() override {
    for (auto& u : units_) {
      u->graphModel->preprocessor->preprocess();
      u->graphModel->initializeRcspp();
    }
  }

  void setDuals(const PricingProblem& p) override {
    for (auto& u : units_) {
      auto& gm = *u->graphModel;
      gm.graphSupport->setDuals(innerDuals(p, *gm.mapper), {}, false);
      if (gm.setup) {
        gm.setup->ngSets = innerNgSets(p, *gm.mapper, gm.graph->num_vertices());
        std::get<1>(gm.setup->cuts) = innerCuts(p, *gm.mapper);
      }
      gm.setupData();
      if (gm.setup && !p.cuts.empty())
        for (auto& slot : gm.engines.slots)
          if (slot.engine) slot.engine->enableSoftDominance();
    }
  }

  std::vector<EngineRun> run() override {
    std::vector<EngineRun> runs;
    auto& first = *units_.front()->graphModel;
    runs.push_back(runEngine("RcsppOnlyOnce", false,
                             *first.engines[ravlen::model::ShortestPaths::OnlyOnce].engine, *first.mapper));
    for (auto& u : units_) {
      const auto& gm = *u->graphModel;
      runs.push_back(runEngine(u->name, true, *gm.engines.exact(), *gm.mapper, repeats));
      runs.back().labels = storedLabels(*gm.engines.exact(), gm.graph->num_vertices());
    }
    return runs;
  }

  std::size_t numVertices() const override { return units_.front()->graphModel->graph->num_vertices(); }
  std::size_t numEdges() const override { return units_.front()->graphModel->graph->num_edges(); }
  ravlen::instance::InstanceType instanceType() const noexcept { return instanceType_; }

 private:
  // Declared so that the graph model goes first, then what it refers to.
  struct Unit {
    std::string name;
    ravlen::Settings settings;
    std::unique_ptr<ravlen::instance::GraphInstance> graphInstance;
    std::unique_ptr<ravlen::GraphInterface> graph;
    std::unique_ptr<ravlen::instance::SubproblemInstance> instance;
    std::optional<ravlen::model::GraphModel> graphModel;
  };
  std::vector<std::unique_ptr<Unit>> units_;
  ravlen::instance::InstanceType instanceType_{};
};

}  // namespace solomon
