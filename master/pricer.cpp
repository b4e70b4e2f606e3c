#include "master/pricer.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <utility>
#include <variant>

#include "graph/graph_interface.hpp"
#include "graph/scaled_cost.hpp"

namespace ravlen {
namespace {

using Level = Pricer::HeuristicLevel;
constexpr uint32_t kNoFilter = model::ShortestPaths::kNoFilter;
// See keepDiverse.
constexpr uint32_t kPathsPerVertex = 3;

std::size_t slotOf(Level level) { return std::min<std::size_t>(static_cast<std::size_t>(level), 4); }
// The label limit per bucket of the filtered levels
// (RcsppInterface::setLabelLimit); the exact level keeps every label. On
// wide time windows an exact search keeps hundreds of thousands of labels,
// most of them with long ng memories, while the limited one still finds
// columns on most calls at a small part of the cost. Larger limits cost
// about as much as the exact level, with its completion bounds, and find
// fewer columns.
constexpr uint32_t kHeuristicLabelLimit = 16;

bool pathLess(const FoundPath& a, const FoundPath& b) { return a.reducedCost < b.reducedCost; }

// Keeps at most k paths, ascending by reduced cost, and drops the rest. A
// path is taken only while one of the vertices it leaves, or its target,
// has fewer than kPathsPerVertex paths taken before it: the cheapest paths
// of one search are mostly small changes of one another, and such near
// copies move the master far less than paths through other customers. The
// cheapest path is always taken.
void keepDiverse(std::vector<FoundPath>& paths, std::size_t k, const GraphInterface& graph,
                 std::size_t targets) {
  std::sort(paths.begin(), paths.end(), pathLess);
  std::vector<uint32_t> vertexUses(graph.num_vertices(), 0), targetUses(targets, 0);
  std::size_t kept = 0;
  for (std::size_t j = 0; j < paths.size() && kept < k; ++j) {
    FoundPath& p = paths[j];
    const std::size_t t = p.targetIndex;
    bool fresh = t >= targets || targetUses[t] < kPathsPerVertex;
    for (std::size_t e = 0; e < p.edges.size() && !fresh; ++e) {
      const uint32_t v = graph.getFromVertex(model::EdgeId{p.edges[e]});
      fresh = v < vertexUses.size() && vertexUses[v] < kPathsPerVertex;
    }
    if (!fresh) continue;
    if (t < targets) ++targetUses[t];
    for (unsigned e : p.edges) {
      const uint32_t v = graph.getFromVertex(model::EdgeId{e});
      if (v < vertexUses.size()) ++vertexUses[v];
    }
    if (kept != j) paths[kept] = std::move(p);
    ++kept;
  }
  paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(kept), paths.end());
}

// Re-evaluates every path with the exact engine, in blocks on the first
// pool (each evaluation replays the path through the rules), then keeps,
// in their order, the paths whose reduced cost lies below minus their edge
// count, each (target, edges) once: its first occurrence.
void evaluateOnce(Exec& exec, const RcsppInterface& exact, std::vector<FoundPath>& store) {
  constexpr std::size_t kBlock = 128;
  const std::size_t n = store.size();
  std::vector<uint64_t> hash(n);
  exec.runBatch(Exec::Pool::First, (n + kBlock - 1) / kBlock, [&](std::size_t b) {
    for (std::size_t i = b * kBlock; i < std::min(n, (b + 1) * kBlock); ++i) {
      FoundPath& p = store[i];
      p.reducedCost = exact.calculateReducedCost(p.edges, p.targetIndex);
      uint64_t h = 1469598103934665603ull ^ p.targetIndex;  // FNV-1a over the target and the edges
      for (const unsigned e : p.edges) h = (h ^ e) * 1099511628211ull;
      hash[i] = h;
    }
  });
  std::vector<uint32_t> order;
  order.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    if (store[i].reducedCost < -static_cast<int64_t>(store[i].edges.size())) order.push_back(static_cast<uint32_t>(i));
  // Equal paths sort next to each other, the first occurrence first.
  auto same = [&](uint32_t a, uint32_t b) {
    return hash[a] == hash[b] && store[a].targetIndex == store[b].targetIndex && store[a].edges == store[b].edges;
  };
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    if (hash[a] != hash[b]) return hash[a] < hash[b];
    if (store[a].targetIndex != store[b].targetIndex) return store[a].targetIndex < store[b].targetIndex;
    if (store[a].edges != store[b].edges) return store[a].edges < store[b].edges;
    return a < b;
  });
  std::vector<uint8_t> keep(n, 0);
  for (std::size_t k = 0; k < order.size(); ++k)
    if (k == 0 || !same(order[k - 1], order[k])) keep[order[k]] = 1;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!keep[i]) continue;
    if (kept != i) store[kept] = std::move(store[i]);
    ++kept;
  }
  store.erase(store.begin() + static_cast<std::ptrdiff_t>(kept), store.end());
}

}  // namespace

Pricer::Pricer(Logger& log, Settings& settings, Exec& exec, std::vector<model::GraphModel>& graphModels,
               std::vector<model::GraphData>& graphData)
    : logger_(log),
      settings_(settings),
      exec_(exec),
      graphModels_(graphModels),
      graphData_(graphData),
      ranOnlyOnce_(graphModels.size(), 0),
      failedLow_(graphModels.size(), 0),
      failedExact_(graphModels.size(), 0),
      ranExact_(graphModels.size(), 0),
      exactMinimum_(graphModels.size(), 0),
      eliminated_(graphModels.size()) {
  initializeHeuristic();
}

Pricer::Pricer(const Pricer& parent)
    : logger_(parent.logger_),
      settings_(parent.settings_),
      exec_(parent.exec_),
      graphModels_(parent.graphModels_),
      graphData_(parent.graphData_),
      ranOnlyOnce_(parent.graphModels_.size(), 1),
      failedLow_(parent.graphModels_.size(), 0),
      failedExact_(parent.graphModels_.size(), 0),
      ranExact_(parent.graphModels_.size(), 0),
      exactMinimum_(parent.graphModels_.size(), 0),
      mixedGraph_(parent.mixedGraph_),
      levelStats_(parent.levelStats_),
      eliminated_(parent.eliminated_) {
  std::copy(std::begin(parent.levelPresent_), std::end(parent.levelPresent_), std::begin(levelPresent_));
}

void Pricer::checkSettings() const {
  if (settings_.Pricer_MaxNumVars == 0) throw std::domain_error("Pricer_MaxNumVars must be at least 1");
  if (settings_.Pricer_MaxNumPricings == 0) throw std::domain_error("Pricer_MaxNumPricings must be at least 1");
}

void Pricer::initializeHeuristic() {
  std::vector<uint8_t> continuous(graphData_.size(), 0), integral(graphData_.size(), 0);
  for (const model::GraphModel& gm : graphModels_) {
    if (gm.graph == nullptr) continue;
    const auto g = static_cast<std::size_t>(model::value(gm.graph->graph_id));
    if (g >= graphData_.size()) continue;
    (gm.domain == model::Variable::Domain::Continuous ? continuous : integral)[g] = 1;
  }
  mixedGraph_.assign(graphData_.size(), 0);
  for (std::size_t g = 0; g < graphData_.size(); ++g) mixedGraph_[g] = continuous[g] && integral[g] ? 1 : 0;
  for (const model::GraphModel& gm : graphModels_) {
    if (gm.graph == nullptr) {
      ranOnlyOnce_[index(gm)] = 1;
      failedLow_[index(gm)] = 1;
      continue;
    }
    for (std::size_t k = 0; k < 4; ++k)
      levelPresent_[k] = levelPresent_[k] || gm.engines[k].engine != nullptr || gm.engines[k].filter != 0;
  }
}

Level Pricer::getCurrentHeuristicLevel() const {
  if (levelPresent_[0] && std::find(ranOnlyOnce_.begin(), ranOnlyOnce_.end(), 0) != ranOnlyOnce_.end())
    return Level::OnlyOnce;
  if (levelPresent_[1] && std::find(failedLow_.begin(), failedLow_.end(), 0) != failedLow_.end()) return Level::Low;
  if (levelPresent_[2]) return Level::Medium;
  if (levelPresent_[3]) return Level::High;
  return Level::Exact;
}

Level Pricer::incrementHeuristicLevel(Level level) const {
  switch (level) {
    case Level::OnlyOnce:
      if (levelPresent_[1]) return Level::Low;
      [[fallthrough]];
    case Level::Low:
      if (levelPresent_[2]) return Level::Medium;
      [[fallthrough]];
    case Level::Medium:
      if (levelPresent_[3]) return Level::High;
      [[fallthrough]];
    default:
      return Level::Exact;
  }
}

unsigned Pricer::normaliseIndex(unsigned a, bool wrap) const {
  const auto n = static_cast<unsigned>(graphModels_.size());
  return wrap ? a % n : ((a - 1u) % n) + 1u;
}

unsigned Pricer::batchCount(unsigned first, unsigned last) const {
  const auto n = static_cast<unsigned>(graphModels_.size());
  return last > first ? last - first : last + n - first;
}

RcsppInterface* Pricer::getRcspp(const model::GraphModel& gm, Level level) const {
  const std::size_t slot = slotOf(level);
  if (level == Level::OnlyOnce && hasRunOnlyOnce(gm)) return nullptr;
  if (level == Level::Low && hasFailedLow(gm)) return nullptr;
  if (slot == 4) return gm.engines.exact();
  if (gm.engines[slot].engine) return gm.engines[slot].engine.get();
  if (gm.engines[slot].filter != 0) return gm.engines.exact();
  return nullptr;
}

uint32_t Pricer::getFilter(const model::GraphModel& gm, Level level) const {
  return gm.engines[slotOf(level)].filter;
}

void Pricer::resetHeuristicLevel(const model::GraphModel& gm) {
  failedExact_[index(gm)] = 0;
  failedLow_[index(gm)] = 0;
  exactRetry_ = false;
}

void Pricer::enableSoftDominance() {
  if (softDominance_) return;
  softDominance_ = true;
  for (model::GraphModel& gm : graphModels_) {
    for (auto& slot : gm.engines.slots)
      if (slot.engine) slot.engine->enableSoftDominance();
    if (gm.engines.edgeUse) gm.engines.edgeUse->enableSoftDominance();
  }
}

std::vector<Pricer::PricerPath> Pricer::solve(const std::vector<RowDual>& duals, Pool<Row>& rows, Level maxLevel,
                                              bool phaseOne) {
  checkSettings();
  status_.store(0);
  if (graphModels_.empty()) return {};
  std::fill(ranExact_.begin(), ranExact_.end(), 0);
  for (model::GraphModel& gm : graphModels_)
    if (RcsppInterface* exact = gm.engines.exact()) exact->getPaths().clear();
  for (model::GraphData& data : graphData_) {
    if (!data.graph) continue;
    std::unique_lock lock(data.graph->mutex);
    data.graph->costs_updated = false;
  }
  // Cut duals are written here, on the master's thread, so that the tasks
  // only copy the records.
  for (const RowDual& d : duals) {
    Row& row = rows[d.row];
    if (row.type != Row::Type::Cut || !(d.dual <= -1e-6)) continue;
    const double v = -d.dual;
    std::visit(
        [&](auto& cut) {
          cut.dual = v;
          cut.violation = std::llround(v * kScaleFactor);
        },
        row.cut);
  }

  exactShift_.reset();
  Level level = getCurrentHeuristicLevel();
  for (;;) {
    if (stopRequested()) {
      status_.store(2);
      return {};
    }
    const auto start = std::chrono::steady_clock::now();
    auto pendingOnlyOnce = [this] { return std::count(ranOnlyOnce_.begin(), ranOnlyOnce_.end(), 0); };
    const auto pending = level == Level::OnlyOnce ? pendingOnlyOnce() : 0;
    std::vector<PricerPath> result = solveLevel(duals, rows, level, phaseOne);
    // The only-once heuristic costs next to nothing, so it runs again while
    // it finds paths for every graph model it prices; the first one left
    // without ends it for all, which then go on at the next level.
    if (level == Level::OnlyOnce && pendingOnlyOnce() < pending)
      std::fill(ranOnlyOnce_.begin(), ranOnlyOnce_.end(), 1);
    const auto slot = static_cast<std::size_t>(level);
    levelStats_->seconds[slot] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++levelStats_->calls[slot];
    levelStats_->found[slot] += result.empty() ? 0 : 1;
    if (result.empty() && level == Level::Exact && !exactRetry_) {
      exactRetry_ = true;
      continue;
    }
    exactRetry_ = false;
    if (level == Level::Exact && !result.empty()) noteExactShift();
    if (level >= maxLevel || !result.empty()) return result;
    level = incrementHeuristicLevel(level);
  }
}

std::vector<Pricer::PricerPath> Pricer::solveLevel(const std::vector<RowDual>& duals, const Pool<Row>& rows,
                                                   Level level, bool phaseOne) {
  const auto n = static_cast<unsigned>(graphModels_.size());
  const std::size_t maxVars = settings_.Pricer_MaxNumVars;
  const unsigned batch = std::min<unsigned>(settings_.Pricer_MaxNumPricings, n);
  std::vector<PricerPath> result;
  const unsigned entry = normaliseIndex(nextStart_, true);
  unsigned first = entry;
  unsigned last = normaliseIndex(first + batch, false);
  unsigned done = 0;
  for (;;) {
    solveBatch(duals, rows, level, phaseOne, first, last);
    transferPaths(result, first, last);
    done += batch;
    // An engine that saw the stop left its search part-way, so the batch,
    // the last one too, may have missed paths.
    if (stopRequested()) {
      status_.store(2);
      nextStart_ = last;
      return {};
    }
    if (result.size() >= maxVars || done >= n) break;
    first = normaliseIndex(last, true);
    last = n >= done + batch ? normaliseIndex(first + batch, false) : entry;
  }
  nextStart_ = last;
  const std::size_t k = std::min(result.size(), maxVars);
  std::partial_sort(result.begin(), result.begin() + static_cast<std::ptrdiff_t>(k), result.end(),
                    [](const PricerPath& a, const PricerPath& b) { return a.path->reducedCost < b.path->reducedCost; });
  result.resize(k);
  return result;
}

bool Pricer::pricedApart(const model::GraphModel& gm) const {
  if (gm.graph == nullptr || gm.domain != model::Variable::Domain::Continuous) return false;
  const auto g = static_cast<std::size_t>(model::value(gm.graph->graph_id));
  return g < mixedGraph_.size() && mixedGraph_[g] != 0;
}

void Pricer::solveBatch(const std::vector<RowDual>& duals, const Pool<Row>& rows, Level level, bool phaseOne,
                        unsigned first, unsigned last) {
  const auto n = static_cast<unsigned>(graphModels_.size());
  const unsigned count = batchCount(first, last);
  const bool branchDuals = std::any_of(duals.begin(), duals.end(), [&](const RowDual& d) {
    const Row& row = rows[d.row];
    return row.type == Row::Type::Branch && !row.graphTermsMap.empty();
  });
  std::vector<model::GraphModel*> now, later;
  now.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    model::GraphModel& gm = graphModels_[(first + i) % n];
    (branchDuals && pricedApart(gm) ? later : now).push_back(&gm);
  }
  auto run = [&](const std::vector<model::GraphModel*>& list) {
    exec_.runBatch(Exec::Pool::Second, list.size(),
                   [&](std::size_t i) { solve(*list[i], duals, rows, level, phaseOne); });
  };
  run(now);
  if (later.empty()) return;
  // The graph's costs are written anew for the Continuous graph models, and
  // once more by the next level's integral ones.
  auto unmark = [&later] {
    for (const model::GraphModel* gm : later) {
      std::unique_lock lock(gm->graph->mutex);
      gm->graph->costs_updated = false;
    }
  };
  unmark();
  run(later);
  unmark();
}

void Pricer::transferPaths(std::vector<PricerPath>& result, unsigned first, unsigned last) {
  const auto n = static_cast<unsigned>(graphModels_.size());
  const unsigned count = batchCount(first, last);
  for (unsigned i = 0; i < count; ++i) {
    model::GraphModel& gm = graphModels_[(first + i) % n];
    RcsppInterface* exact = getRcspp(gm, Level::Exact);
    if (exact == nullptr) continue;
    std::vector<FoundPath>& store = exact->getPaths();
    keepDiverse(store, settings_.Pricer_MaxNumVars, *gm.graph, gm.sourceTargets->targets.size());
    for (FoundPath& p : store) result.push_back(PricerPath{gm.id, &p});
  }
}

void Pricer::solve(model::GraphModel& gm, const std::vector<RowDual>& duals, const Pool<Row>& rows, Level level,
                   bool phaseOne) {
  if (hasRunExact(gm) || (hasFailedExact(gm) && !exactRetry_)) return;
  if (exec_.stop.raised()) return;
  RcsppInterface* engine = getRcspp(gm, level);
  if (engine == nullptr) return;
  engine->getPaths().clear();
  updateCost(gm, duals, rows, phaseOne);
  // Only an engine that charges the edge-use rows can prove that no path
  // prices out under them.
  if (level == Level::Exact && !gm.graphSupport->edgeUse.empty()) {
    engine = gm.engines.edgeUseEngine();
    if (engine == nullptr) throw std::logic_error("Edge-use rows on a graph model that cannot price them");
    // The push solver beside a bucket engine is made ready on first use;
    // its filter must have the graph's size before edges are removed.
    engine->initialize();
  }
  engine->clearGraphSupport();
  // The engines hand back their best Pricer_MaxNumVars paths, not only the
  // chain of ever cheaper ones that a bound at the best cost lets through.
  gm.graphSupport->pathQuota = settings_.Pricer_MaxNumVars;
  // The filtered levels run the exact engine with a label limit; only the
  // exact level keeps every label, so only it can prove that no path
  // exists.
  const bool filteredLevel = level != Level::OnlyOnce && level != Level::Exact;
  engine->setLabelLimit(filteredLevel ? kHeuristicLabelLimit : 0);
  resetFilter(gm, *engine);
  const std::size_t i = index(gm);
  const uint32_t filter = getFilter(gm, level);
  const bool filtered = engine->setFilter(filter);
  if (!filtered && level != Level::Exact && filter >= 1 && filter < kNoFilter) {
    // The filter cannot reduce this graph: the level would repeat the exact
    // pricing.
    if (level == Level::OnlyOnce) ranOnlyOnce_[i] = 1;
    if (level == Level::Low) failedLow_[i] = 1;
    ranExact_[i] = 0;
    return;
  }
  setupData(gm);
  if (hasFailedSetupData()) return;
  engine->solve();
  // Stopped part-way: nothing it says about this graph model holds.
  if (stopRequested()) return;

  // The engines' own figures can be off (the one-pass heuristic leaves the
  // rank-1 join cost out): every path is re-evaluated exactly, kept once
  // and only while its reduced cost is still negative.
  std::vector<FoundPath>& store = engine->getPaths();
  evaluateOnce(exec_, *gm.engines.exact(), store);

  if (level == Level::OnlyOnce) ranOnlyOnce_[i] = store.empty() ? 1 : 0;
  if (level == Level::Low) failedLow_[i] = store.empty() ? 1 : 0;
  if (level == Level::Exact) {
    failedExact_[i] = store.empty() ? 1 : 0;
    int64_t least = 0;
    for (const FoundPath& p : store) least = std::min(least, p.reducedCost);
    exactMinimum_[i] = least;
  }
  ranExact_[i] = level == Level::Exact ? 1 : 0;
}

// Every graph model with paths must have been priced exactly in this call:
// one left out (a batch that filled the quota, one that found nothing the
// last time) may hold any reduced cost.
void Pricer::noteExactShift() {
  if (status_.load() != 0 || stopRequested()) return;
  double shift = 0.0;
  for (const model::GraphModel& gm : graphModels_) {
    if (gm.graph == nullptr) continue;
    if (gm.engines.exact() == nullptr || !hasRunExact(gm)) return;
    const int64_t least = exactMinimum_[index(gm)];
    if (least >= 0) continue;
    // Some engines file every path under target 0: the least over all
    // targets bounds each of them.
    for (const double ub : gm.upperBounds) {
      if (!std::isfinite(ub)) return;
      shift += std::max(ub, 0.0) * static_cast<double>(least) / gm.graph->getScaleFactor();
    }
  }
  exactShift_ = shift;
}

void Pricer::resetFilter(const model::GraphModel& gm, RcsppInterface& engine) const {
  engine.clearFilter();
  if (const auto& mask = eliminated_[index(gm)]) engine.removeEdges(*mask);
}

std::size_t Pricer::eliminateEdges(const std::vector<RowDual>& duals, const Pool<Row>& rows, double margin) {
  std::size_t removed = 0;
  if (!(margin > 0.0) || !std::isfinite(margin)) return 0;
  for (model::GraphModel& gm : graphModels_) {
    if (stopRequested()) break;
    // A path of a Continuous graph model may take part in a solution with
    // any small value, so its reduced cost bounds nothing.
    if (gm.graph == nullptr || gm.domain == model::Variable::Domain::Continuous) continue;
    RcsppInterface* engine = gm.engines.exact();
    if (engine == nullptr || !engine->hasResources()) continue;
    const double scaled = std::ceil(margin * gm.graph->getScaleFactor());
    if (!(scaled < 1e15)) continue;
    updateCost(gm, duals, rows, false, true);
    // The bounds leave the edge-use charges out, and a negative one would
    // make them too high.
    if (!gm.graphSupport->edgeUse.empty()) continue;
    engine->clearGraphSupport();
    // The support's cost bound is its largest target dual: paths below it
    // price out, and those below it plus the margin may still improve.
    const int64_t limit = gm.graphSupport->costBound + static_cast<int64_t>(scaled);
    engine->setLabelLimit(0);
    resetFilter(gm, *engine);
    const std::size_t i = index(gm);
    setupData(gm);
    if (hasFailedSetupData()) continue;
    std::vector<int64_t> bounds;
    const bool bounded = engine->boundPathsByEdge(limit, bounds);
    engine->clearGraphSupport();
    if (!bounded || stopRequested()) continue;
    auto mask = eliminated_[i] ? std::make_shared<std::vector<uint8_t>>(*eliminated_[i])
                               : std::make_shared<std::vector<uint8_t>>();
    if (mask->size() < bounds.size()) mask->resize(bounds.size(), 0);
    std::size_t added = 0;
    for (std::size_t e = 0; e < bounds.size(); ++e)
      if ((*mask)[e] == 0 && bounds[e] >= limit) {
        (*mask)[e] = 1;
        ++added;
      }
    if (added == 0) continue;
    removed += added;
    eliminated_[i] = std::move(mask);
  }
  return removed;
}

std::size_t Pricer::eliminatedEdgeCount() const {
  std::size_t n = 0;
  for (const auto& mask : eliminated_)
    if (mask) n += static_cast<std::size_t>(std::count(mask->begin(), mask->end(), uint8_t{1}));
  return n;
}

bool Pricer::stopRequested() const { return exec_.stop.stopRequested(); }

void Pricer::setupData(model::GraphModel& gm) {
  if (gm.setupData()) status_.store(1);
}

void Pricer::updateCost(const model::GraphModel& gm, const std::vector<RowDual>& duals, const Pool<Row>& rows,
                        bool phaseOne) {
  GraphInterface& graph = *gm.graph;
  const auto g = static_cast<std::size_t>(model::value(graph.graph_id));
  const bool shared = g < graphData_.size() && graphData_[g].useCount > 1;
  if (!shared) {
    updateCost(gm, duals, rows, phaseOne, true);
    return;
  }
  {
    std::shared_lock lock(graph.mutex);
    if (graph.costs_updated) {
      lock.unlock();
      updateCost(gm, duals, rows, phaseOne, false);
      return;
    }
  }
  std::unique_lock lock(graph.mutex);
  if (graph.costs_updated) {
    lock.unlock();
    updateCost(gm, duals, rows, phaseOne, false);
    return;
  }
  updateCost(gm, duals, rows, phaseOne, true);
  graph.costs_updated = true;
}

void Pricer::updateCost(const model::GraphModel& gm, const std::vector<RowDual>& duals, const Pool<Row>& rows,
                        bool phaseOne, bool withGraphDuals) {
  if (gm.setup != nullptr)
    std::apply([](auto&... lists) { (lists.clear(), ...); }, gm.setup->cuts);
  const model::GraphId g = gm.graph->graph_id;
  std::unordered_map<model::VertexId, double> vertexDuals;
  std::unordered_map<model::EdgeId, double> edgeDuals;
  std::vector<double> targetDuals(gm.objective.size(), 0.0);
  std::vector<GraphSupportInterface::EdgeUseRow> edgeUse;
  for (const RowDual& d : duals) {
    const Row& row = rows[d.row];
    if (row.edgeUse && row.edgeUse->graphModel == gm.id && d.dual != 0.0)
      edgeUse.push_back({row.edgeUse->atLeast,
                         -graph::scaleChecked(d.dual, gm.graph->getScaleFactor(), "Dual of an edge-use row")});
    if (withGraphDuals && row.countsGraphTermsOf(gm.domain)) {
      if (auto expr = row.getGraphExpr(g)) {
        for (const auto& t : expr->get().vertexTerms.terms) vertexDuals[t.id] += t.coef * d.dual;
        for (const auto& t : expr->get().edgeTerms.terms) edgeDuals[t.id] += t.coef * d.dual;
      }
    }
    if (auto coefs = row.getSubproblemExpr(gm.id)) {
      for (const auto& t : coefs->get().terms())
        if (t.target < targetDuals.size()) targetDuals[t.target] += d.dual * t.coef;
    }
    updateSrCost(gm, d, rows);
  }
  if (!phaseOne)
    for (std::size_t t = 0; t < targetDuals.size(); ++t) targetDuals[t] -= gm.objective[t];
  gm.graphSupport->setTargetDuals(std::move(targetDuals));
  gm.graphSupport->edgeUse = std::move(edgeUse);
  if (withGraphDuals) gm.graphSupport->setDuals(vertexDuals, edgeDuals, phaseOne);
}

void Pricer::updateSrCost(const model::GraphModel& gm, const RowDual& dual, const Pool<Row>& rows) {
  // Cuts are rows over graph 0's vertices: the paths of other graphs have
  // no entry in them, so their duals charge nothing there.
  if (gm.setup == nullptr || gm.graph == nullptr || model::value(gm.graph->graph_id) != 0) return;
  const Row& row = rows[dual.row];
  if (row.type != Row::Type::Cut || !(dual.dual <= -1e-6)) return;
  std::visit([&](const auto& cut) { std::get<std::vector<std::decay_t<decltype(cut)>>>(gm.setup->cuts).push_back(cut); },
             row.cut);
}

}  // namespace ravlen
