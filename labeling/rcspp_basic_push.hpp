#pragma once

// RcsppBasicPush: the push solver, an exact pricing engine. A forward
// search from the source and a backward search from the target each pop
// labels off a binary heap in first-resource order, settle the ones that
// no settled label dominates and push their extensions; the forward search
// stays below the split value of the first resource, the backward search
// at or above it. Afterwards forward labels at the target and forward and
// backward labels joined across an edge become paths in the graph
// support's path store.
//
// Threading: one thread at a time calls an engine. Inside solve() the two
// searches, and then the per-vertex joins, run on the first pool of Exec
// when the subproblem allows it and NumThreads is at least 2. Each search
// owns its direction's storages and label queues; the searches share only
// bestCost_, the joins only the support's cost bound and path store.
// bestCost_ is pre-tested with a relaxed atomic read, confirmed under
// mutex_ shared and lowered under mutex_ exclusive; the cost bound is read
// and lowered atomically without a lock (labeling::keepPath); paths are
// appended under pathMutex_. The two locks are never held together.
//
// Walks (NoneType) pass through the source and the target where edges
// allow it, so walks that leave the target or return to the source are
// found as well; simple paths meet them only at their ends
// (labeling::PathEnds). A graph
// with a cycle of zero first-resource consumption is labelled too; there
// each pushed label looks for an ancestor at its vertex with the same
// resource ints, and finding one of higher cost means a cycle of negative
// reduced cost on which no resource grows: the search stops with
// std::domain_error naming the graph instead of labelling forever.
//
// The stop request of Exec is polled per popped label and per joined
// backward label: a stopped solve returns soon with an incomplete store,
// which the caller must not take for a finished pricing.
//
// Edge-use rows (GraphSupportInterface::edgeUse) are charged exactly: a
// label counts its uses of the rows' edges (each up to the most a row asks
// of it) and pays a row's charge when its counts first meet the row; a
// join pays what the joined counts add. Labels dominate only labels with
// the same counts, kept in storages of their own, and the completion
// bounds, which know nothing of the charges, are not used meanwhile.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/exec.hpp"
#include "core/logger.hpp"
#include "graph/graph_filter.hpp"
#include "graph/graph_support.hpp"
#include "graph/rcspp_interface.hpp"
#include "labeling/label_storage.hpp"
#include "labeling/labeling_engine.hpp"
#include "labeling/rcspp_common.hpp"
#include "labeling/rule_tuple.hpp"

namespace ravlen {

template <class G, class L, class DT, class HardRules, class SoftRules, class UpdateRules, class SetupDataRules>
class RcsppBasicPush final : public labeling::LabelingEngine<G, L, UpdateRules, SetupDataRules> {
  using Base = labeling::LabelingEngine<G, L, UpdateRules, SetupDataRules>;
  using Base::currentTargetDual;
  using Base::filter_;
  using Base::graph_;
  using Base::graphSupport_;
  using Base::numResources_;
  using Base::pathEnds;
  using Base::setupDataRules_;
  using Base::source_;
  using Base::target;
  using Base::targetIdIndex_;
  using Base::updateRules_;
  using Base::vertexData;

 public:
  using Graph = G;
  using Label = L;
  using Storage = LabelStorage<L, HardRules, DT, std::deque>;
  using VertexData = typename G::vertex_value_type;
  using EdgeData = typename G::edge_value_type;
  // Per tracked edge (edge-use rows), how often a label's chain uses it,
  // capped at the most a row asks.
  using UseCounts = std::vector<uint32_t>;

  RcsppBasicPush(Logger& log, Exec& exec, GraphSupport<G>& support, const HardRules& hardRules,
                 const SoftRules& softRules, const UpdateRules& updateRules, const SetupDataRules& setupDataRules,
                 const DT& dominanceTypesForward, const DT& dominanceTypesBackward, std::size_t numResources,
                 bool parallel)
      : Base(support, updateRules, setupDataRules, numResources),
        logger_(log),
        exec_(exec),
        costBound_(support.costBound),
        bestCost_(support.costBound),
        hardRules_(hardRules),
        softRules_(softRules),
        dominanceTypes_{&dominanceTypesForward, &dominanceTypesBackward},
        parallel_(parallel) {}

  // --- RcsppInterface -------------------------------------------------------

  void solve() override {
    initialize();
    clear();
    const std::size_t n = graph_.num_vertices();
    if (n == 0) return;
    if (model::value(source_) >= n || model::value(target()) >= n)
      throw std::logic_error("Source or target is not a vertex of the graph");
    if (!labeling::setupReady(setupDataRules_, n))
      throw std::logic_error("Ng-set and rank-1 tables are not set up for this graph: run setupData() first");
    auto search = [this](std::size_t i) { solve(i == 0 ? Direction::Backward : Direction::Forward); };
    if (runsPooled()) {
      exec_.runBatch(Exec::Pool::First, 2, search);
    } else {
      search(0);
      search(1);
    }
    if (exec_.stop.stopRequested()) return;
    splice();
  }

  void initialize() override {
    if (initialized_) return;
    const std::size_t n = graph_.num_vertices();
    filter_.resize_vertices(n);
    filter_.resize_edges(graph_.num_edges());
    for (auto& labels : labels_) {
      labels.clear();
      labels.resize(n);
    }
    for (auto& byState : stateStorages_) {
      byState.clear();
      byState.resize(n);
    }
    if (!graphSupport_.stepSizesSetUp) graphSupport_.initializeStepSize();
    this->buildStorages(labelStorages_, dominanceTypes_, hardRules_, [](std::size_t) { return true; });
    // An engine made ready on first use (beside a bucket engine) may have
    // been told of the cuts before it had storages.
    if (softDominance_) enableSoftDominance();
    zeroCycles_ = GraphSupport<G>::hasZeroCycle(graph_);
    if (n > 0 && model::value(source_) < n && model::value(target()) < n) {
      const int64_t span = int64_t{vertexData(model::value(target()))[1]} - vertexData(model::value(source_))[0];
      splitValue_ = static_cast<int>(span / 2);
    }
    initialized_ = true;
  }

  bool acceptsPath(const std::vector<unsigned>& edges, std::size_t targetIndex) const override {
    return this->acceptsWith(edges, targetIndex, hardRules_);
  }

  void enableSoftDominance() override {
    softDominance_ = true;
    for (auto& storages : labelStorages_)
      for (auto& s : storages) s.enableSoftDominance();
  }
  bool pricesEdgeUse() const override { return true; }
  // The push solver has no buckets to limit.
  void setLabelLimit(uint32_t) override {}

  // --- the search -------------------------------------------------------------

  // Empties the storages and label queues, reads the target dual and
  // starts the searches' bound from the support's cost bound.
  void clear() {
    for (auto& storages : labelStorages_)
      for (auto& s : storages) s.clear();
    for (auto& labels : labels_)
      for (auto& q : labels) q.clear();
    for (auto& byState : stateStorages_)
      for (auto& m : byState) m.clear();
    setupTracking();
    targetDual_ = currentTargetDual();
    labeling::storeRelaxed(bestCost_, labeling::loadRelaxed(costBound_));
  }

  // One directional search; its settled labels stay in its storages.
  void solve(Direction d) {
    const bool forward = d == Direction::Forward;
    const std::size_t di = forward ? 0 : 1;
    const uint32_t source = model::value(source_);
    const uint32_t start = forward ? source : model::value(target());
    const uint32_t other = forward ? model::value(target()) : source;
    const VertexData& startData = vertexData(start);
    if (labeling::emptyWindow(startData)) return;
    const labeling::PathEnds ends = pathEnds();
    auto& labels = labels_[di];
    auto& storages = labelStorages_[di];
    const auto& completion = forward ? graphSupport_.forwardCompletionBounds : graphSupport_.backwardCompletionBounds;
    const bool tracking = tracking_.active();
    auto completionAt = [&](uint32_t v) {
      return !tracking && v < completion.size() ? completion[v] : GraphSupportInterface::minCost;
    };
    // A max-heap under "comes later", so the front is the label to pop.
    auto later = [forward](const L* a, const L* b) {
      return forward ? *b < *a : typename L::BackwardCompare{}(*b, *a);
    };

    labels[start].push_back(makeStartLabel<L>(updateRules_, d, start, startData, numResources_));
    std::vector<const L*> heap{&labels[start].back()};
    StopPoll stop(exec_.stop);
    while (!heap.empty()) {
      if (stop()) return;
      std::pop_heap(heap.begin(), heap.end(), later);
      const L* f = heap.back();
      heap.pop_back();
      if (!belowBestCost(labeling::addSaturated(f->cost, completionAt(f->vertex)))) continue;
      UseCounts counts;
      if (tracking) counts = countsOf(*f);
      Storage& here = tracking ? storageOf(di, f->vertex, counts) : storages[f->vertex];
      const auto position = here.dominateHard(*f);
      if (!position || here.dominateSoft(*f)) continue;
      const L& s = *here.insert(*position, L(*f));
      const VertexData& sData = vertexData(s.vertex);
      const auto& edges = forward ? graph_.out_graph[s.vertex].edges : graph_.in_graph[s.vertex].edges;
      for (const auto& e : edges) {
        const uint32_t w = e.target_id;
        const EdgeData& ed = e.value;
        if (!filter_.is_existing_edge(ed.id)) continue;
        if (!ends.mayExtend(d, s.vertex, s.parent == nullptr, w)) continue;
        const VertexData& wData = vertexData(w);
        if (labeling::emptyWindow(wData)) continue;
        const int64_t pushCost = labeling::addSaturated(labeling::addSaturated(s.cost, ed.reducedCost), completionAt(w));
        if (!belowBestCost(labeling::addSaturated(pushCost, -1))) continue;
        const int64_t r0 = s.resources[0];
        const int64_t c0 = ed.consumption[0];
        if (forward ? !(r0 + c0 < splitValue_) : !(r0 - c0 >= splitValue_)) continue;
        if (!all_of([&](const auto& rule) { return rule.isFeasible(d, w, s, sData, wData, ed); }, hardRules_))
          continue;
        L n = extendLabel<L>(updateRules_, d, s, w, sData, wData, ed);
        UseCounts next;
        if (tracking) {
          next = counts;
          countEdge(next, ed.id);
          n.cost += chargeOf(next) - chargeOf(counts);
        }
        if (w == other && ends.closed()) {
          // A closed tour's start label is no path: a tour back at the start
          // is kept as it arrives instead of being weighed against that label.
          if (forward && belowCostBound(n.cost)) storeSolution(n.cost, labeling::forwardEdges(n));
          if (ends.simple) continue;
        }
        const Storage& there = tracking ? storageOf(di, w, next) : storages[w];
        if (!there.dominateHard(n) || there.dominateSoft(n)) continue;
        if (zeroCycles_ && repeatsCheaper(n, tracking ? &next : nullptr))
          throw std::domain_error("Graph " + std::to_string(static_cast<uint32_t>(graph_.user_graph_id)) +
                                  ": a cycle of negative reduced cost on which no resource grows makes the "
                                  "pricing problem unbounded");
        if (w == other && n.cost < labeling::loadRelaxed(bestCost_)) {
          std::unique_lock lock(mutex_);
          if (n.cost < bestCost_) labeling::storeRelaxed(bestCost_, n.cost);
        }
        labels[w].push_back(std::move(n));
        heap.push_back(&labels[w].back());
        std::push_heap(heap.begin(), heap.end(), later);
      }
    }
  }

  // --- joining ----------------------------------------------------------------

  // Every vertex in turn, or one pool task per vertex; returns when all
  // are done and rethrows the first failure (in vertex order) after that.
  void splice() {
    const std::size_t n = graph_.num_vertices();
    if (n == 0) return;
    auto work = [this](std::size_t v) { spliceVertexWork(static_cast<uint32_t>(v)); };
    if (runsPooled()) {
      exec_.runBatch(Exec::Pool::First, n, work);
    } else {
      for (std::size_t v = 0; v < n; ++v) work(v);
    }
  }

  // Joins the backward labels at head a with the forward labels at the
  // tail of each in-edge of a (every in-edge: the filter is not read).
  void splice(uint32_t a) {
    const VertexData& aData = vertexData(a);
    StopPoll stop(exec_.stop);
    forEachStorage(1, a, [&](const UseCounts& bwCounts, const Storage& backward) {
      if (backward.empty()) return true;
      for (const auto& e : graph_.in_graph[a].edges) {
        const uint32_t w = e.target_id;
        const VertexData& wData = vertexData(w);
        const int64_t c = e.value.consumption[0];
        const int64_t low = c + wData[0];
        const bool go = forEachStorage(0, w, [&](const UseCounts& fwCounts, const Storage& forward) {
          if (forward.empty()) return true;
          const int64_t joinCharge = tracking_.active() ? joinedCharge(fwCounts, e.value.id, bwCounts) : 0;
          // Forward rows ascend and backward rows descend in the first
          // resource, so both scans stop at the first label that cannot fit.
          for (auto b = backward.rows().begin(); b != backward.rows().end(); ++b) {
            if (b->resources[0] < low) break;
            if (stop()) return false;
            for (auto f = forward.rows().begin(); f != forward.rows().end(); ++f) {
              if (f->resources[0] + c > b->resources[0]) break;
              splice(*f, *b, wData, aData, e.value, joinCharge);
            }
          }
          return true;
        });
        if (!go) return false;
      }
      return true;
    });
  }

  // One forward label at the tail and one backward label at the head of an
  // edge: bound, joint rules, rank-1 and edge-use joining costs, bound
  // again, then store.
  void splice(const L& fw, const L& bw, const VertexData& tailData, const VertexData& headData, const EdgeData& edge,
              int64_t joinCharge = 0) {
    int64_t x = labeling::addSaturated(labeling::addSaturated(fw.cost, bw.cost), edge.reducedCost);
    if (!belowCostBound(labeling::addSaturated(x, -tracking_.bonus))) return;
    if (!pathEnds().mayJoin(fw, bw)) return;
    bool ok = true;
    isFeasibleSpliceAll(hardRules_, ok, fw, bw, tailData, headData, edge);
    if (!ok) return;
    std::apply([&](const auto&... r) { ((x = labeling::addSaturated(x, r.calcSpliceCost(fw, bw))), ...); },
               softRules_);
    x = labeling::addSaturated(x, joinCharge);
    if (!belowCostBound(x)) return;
    std::vector<unsigned> path = labeling::joinedEdges(fw, edge.id, bw);
    storeSolution(x, std::move(path));
  }

  // The keep rule (labeling::keepPath).
  void storeSolution(int64_t cost, std::vector<unsigned>&& edges) {
    labeling::keepPath(graphSupport_, pathMutex_, targetDual_, targetIdIndex_, cost, std::move(edges));
  }

  // Read access for tests and diagnostics.
  int splitValue() const noexcept { return splitValue_; }
  int64_t bestCost() const noexcept { return labeling::loadRelaxed(bestCost_); }
  int64_t targetDual() const noexcept { return targetDual_; }
  const Storage& labelStorage(Direction d, uint32_t v) const { return labelStorages_[d == Direction::Forward ? 0 : 1][v]; }
  bool initialized() const noexcept { return initialized_; }

 private:
  bool runsPooled() const { return parallel_ && exec_.settings->NumThreads >= 2; }

  bool belowBestCost(int64_t x) {
    if (!(x < labeling::loadRelaxed(bestCost_))) return false;
    std::shared_lock lock(mutex_);
    return x < bestCost_;
  }
  bool belowCostBound(int64_t x) const { return x < labeling::loadRelaxed(costBound_); }

  // Whether an ancestor of l at l's vertex holds the same resource ints
  // (and edge-use counts, where given) at a higher cost: the cycle between
  // them changes nothing but the cost.
  bool repeatsCheaper(const L& l, const UseCounts* counts) const {
    for (const L* a = l.parent; a != nullptr; a = a->parent)
      if (a->vertex == l.vertex && l.cost < a->cost &&
          std::equal(std::begin(a->resources), std::end(a->resources), std::begin(l.resources),
                     std::end(l.resources)) &&
          (counts == nullptr || countsOf(*a) == *counts))
        return true;
    return false;
  }

  // --- edge-use rows ----------------------------------------------------------

  struct Tracking {
    // By edge id: the tracked slot, or -1.
    std::vector<int32_t> slotOfEdge;
    // Per slot: the most uses a row asks of its edge.
    std::vector<uint32_t> caps;
    // Per row: (slot, uses) conditions and the charge.
    std::vector<std::vector<std::pair<std::size_t, uint32_t>>> conditions;
    std::vector<int64_t> charges;
    // The sum of the negative charges, negated: what charges still to come
    // can take off a partial cost.
    int64_t bonus = 0;
    bool active() const noexcept { return !caps.empty(); }
  };

  void setupTracking() {
    tracking_ = Tracking{};
    const auto& rows = graphSupport_.edgeUse;
    if (rows.empty()) return;
    tracking_.slotOfEdge.assign(graph_.edge_table.size(), -1);
    for (const auto& row : rows) {
      // A row over every path is a target total; its charge belongs to the
      // target dual.
      if (row.atLeast.empty()) throw std::logic_error("An edge-use row lists no edge");
      std::vector<std::pair<std::size_t, uint32_t>> conditions;
      for (const auto& [edge, times] : row.atLeast) {
        if (edge >= tracking_.slotOfEdge.size())
          throw std::domain_error("Edge id " + std::to_string(edge) + " of an edge-use row is not an edge of the graph");
        int32_t& slot = tracking_.slotOfEdge[edge];
        if (slot < 0) {
          slot = static_cast<int32_t>(tracking_.caps.size());
          tracking_.caps.push_back(0);
        }
        const auto k = static_cast<std::size_t>(slot);
        tracking_.caps[k] = std::max(tracking_.caps[k], times);
        conditions.emplace_back(k, times);
      }
      tracking_.conditions.push_back(std::move(conditions));
      tracking_.charges.push_back(row.charge);
      if (row.charge < 0) tracking_.bonus = labeling::addSaturated(tracking_.bonus, -row.charge);
    }
  }

  void countEdge(UseCounts& counts, unsigned edge) const {
    if (edge >= tracking_.slotOfEdge.size()) return;
    const int32_t slot = tracking_.slotOfEdge[edge];
    if (slot < 0) return;
    auto& c = counts[static_cast<std::size_t>(slot)];
    c = std::min(c + 1, tracking_.caps[static_cast<std::size_t>(slot)]);
  }

  UseCounts countsOf(const L& l) const {
    UseCounts counts(tracking_.caps.size(), 0);
    for (const L* p = &l; p->parent != nullptr; p = p->parent) countEdge(counts, p->edge);
    return counts;
  }

  int64_t chargeOf(const UseCounts& counts) const {
    int64_t sum = 0;
    for (std::size_t r = 0; r < tracking_.conditions.size(); ++r) {
      bool met = true;
      for (const auto& [slot, times] : tracking_.conditions[r]) met = met && counts[slot] >= times;
      if (met) sum += tracking_.charges[r];
    }
    return sum;
  }

  // What a join across edge adds to the charges its two labels paid.
  int64_t joinedCharge(const UseCounts& fw, unsigned edge, const UseCounts& bw) const {
    UseCounts joined(fw.size());
    for (std::size_t k = 0; k < fw.size(); ++k) joined[k] = std::min(fw[k] + bw[k], tracking_.caps[k]);
    countEdge(joined, edge);
    return chargeOf(joined) - chargeOf(fw) - chargeOf(bw);
  }

  static bool isZero(const UseCounts& counts) {
    return std::all_of(counts.begin(), counts.end(), [](uint32_t c) { return c == 0; });
  }

  // The storage of direction di at v for labels with these counts; made on
  // first use by the direction's own search.
  Storage& storageOf(std::size_t di, uint32_t v, const UseCounts& counts) {
    if (isZero(counts)) return labelStorages_[di][v];
    auto& byState = stateStorages_[di][v];
    auto it = byState.find(counts);
    if (it == byState.end()) {
      it = byState.try_emplace(counts, this->template makeStorage<Storage>(di, v, *dominanceTypes_[di], hardRules_))
               .first;
      if (softDominance_) it->second.enableSoftDominance();
    }
    return it->second;
  }

  // fn(counts, storage) over every storage of direction di at v, the one
  // of zero counts first, while fn returns true; false when it stopped.
  template <class Fn>
  bool forEachStorage(std::size_t di, uint32_t v, Fn&& fn) const {
    if (!fn(UseCounts(tracking_.caps.size(), 0), labelStorages_[di][v])) return false;
    for (const auto& [counts, storage] : stateStorages_[di][v])
      if (!fn(counts, storage)) return false;
    return true;
  }

  // At the target its complete forward labels first (a closed tour kept
  // them as they arrived), then its joins.
  void spliceVertexWork(uint32_t v) {
    if (exec_.stop.raised()) return;
    if (v == model::value(target()) && !pathEnds().closed()) {
      forEachStorage(0, v, [&](const UseCounts&, const Storage& atTarget) {
        for (auto f = atTarget.rows().begin(); f != atTarget.rows().end(); ++f)
          if (belowCostBound(f->cost)) storeSolution(f->cost, labeling::forwardEdges(*f));
        return true;
      });
    }
    splice(v);
  }

  Logger& logger_;
  Exec& exec_;
  int64_t& costBound_;
  int64_t bestCost_;
  int64_t targetDual_ = 0;
  int splitValue_ = 0;
  std::shared_mutex mutex_;
  std::mutex pathMutex_;
  const HardRules& hardRules_;
  const SoftRules& softRules_;
  std::array<std::vector<Storage>, 2> labelStorages_;
  // Per direction and vertex, the storages of labels whose edge-use counts
  // are not all zero (those stay in labelStorages_).
  std::array<std::vector<std::map<UseCounts, Storage>>, 2> stateStorages_;
  Tracking tracking_;
  bool softDominance_ = false;
  std::array<std::vector<std::deque<L>>, 2> labels_;
  std::array<const DT*, 2> dominanceTypes_;
  bool parallel_;
  bool initialized_ = false;
  bool zeroCycles_ = false;
};

// The push solver of a layout.
template <class Layout>
using RcsppBasicPushOf =
    RcsppBasicPush<typename GraphOfLayout<Layout>::type, typename Layout::Label, typename Layout::DominanceTypes,
                   typename Layout::HardRules, typename Layout::SoftRules, typename Layout::UpdateRules,
                   typename Layout::SetupDataRules>;

}  // namespace ravlen
