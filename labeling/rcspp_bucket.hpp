#pragma once

// Rcspp, the bucket solver: the exact labeling engine. The first resource
// of every vertex is cut into buckets of the vertex's step; a forward
// search from the source and a backward search from the target extend one
// bucket of one vertex per task, every bucket in one direction only, and a
// splice task joins each backward bucket with the forward labels at the
// tails of its vertex's in-edges. Tasks are released by dependency counts
// (BucketTaskGraph) and run on the first pool, or inline at one thread
// and for small searches.
//
// The backward search first takes the buckets from the half-way value of
// the first resource up; its labels then give every bucket a completion
// bound (computeCompletionBounds), and the forward search drops each label
// whose cost plus the bound of its bucket does not stay below the cost
// bound. On long routes most forward labels of the later buckets go that
// way. Heuristic pricing may limit the labels a bucket keeps
// (setLabelLimit); the backward labels are then fewer, and the bounds as
// heuristic as the search.
// Each task polls the stop request of Exec, and so do its loops over
// labels: once it is raised the remaining tasks do nothing and solve()
// returns with an incomplete store, which the caller must not take for a
// finished pricing.

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/exec.hpp"
#include "core/logger.hpp"
#include "graph/graph_filter.hpp"
#include "graph/graph_support.hpp"
#include "graph/rcspp_interface.hpp"
#include "labeling/bucket_task_graph.hpp"
#include "labeling/join_summary.hpp"
#include "labeling/label_storage.hpp"
#include "labeling/rcspp_basic_push.hpp"
#include "labeling/rcspp_common.hpp"
#include "labeling/rule_tuple.hpp"

namespace ravlen {

// Threading: one thread at a time calls an engine; it coordinates the
// tasks of its solve() and returns when all have ended. A row of a label
// storage is written by exactly one task and never grows afterwards, so
// parents in it stay in place. Every task reads only rows that are
// complete when it is released: an extension the neighbour rows that can
// reach its bucket, a splice its own backward bucket and the forward
// buckets of the tails that can reach it. So no task takes a row lock
// (the jump table between non-empty rows is atomic). The cost bound only
// falls: it is read and lowered atomically without a lock, so a stale read
// is only less strict; paths are appended under pathMutex_. At one thread,
// and for a search whose work the last one predicts to be small, every
// task runs inline on the caller.
//
// Walks through the source or the target: the buckets of the source
// belong to its start labels and those of the target to the backward
// search, so the bucket search finds no walk that returns to the source or
// leaves the target. A graph with an edge into the source or out of the
// target is therefore priced by a push solver that the engine owns (built
// at the first such solve, with the engine's filter); the vehicle-routing
// shape never builds it.
//
// Kept on purpose: the three-bit rank-1 states keep their slots in one
// 30-bit word.
template <class G, class L, class DT, class HardRules, class SoftRules, class UpdateRules, class SetupDataRules>
class Rcspp final : public labeling::LabelingEngine<G, L, UpdateRules, SetupDataRules> {
  using Base = labeling::LabelingEngine<G, L, UpdateRules, SetupDataRules>;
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
  using Storage = LabelStorage<L, HardRules, DT, std::vector>;
  using Position = typename Storage::Iterator;
  using VertexData = typename G::vertex_value_type;
  using EdgeData = typename G::edge_value_type;
  using Task = labeling::Task;
  using TaskType = labeling::TaskType;

  Rcspp(Logger& log, Exec& exec, GraphSupport<G>& support, const HardRules& hardRules, const SoftRules& softRules,
        const UpdateRules& updateRules, const SetupDataRules& setupDataRules, const DT& dominanceTypesForward,
        const DT& dominanceTypesBackward, std::size_t numResources)
      : Base(support, updateRules, setupDataRules, numResources),
        logger_(log),
        exec_(exec),
        costBound_(support.costBound),
        hardRules_(hardRules),
        softRules_(softRules),
        dominanceTypes_{&dominanceTypesForward, &dominanceTypesBackward} {}

  // --- RcsppInterface -------------------------------------------------------

  void solve() override {
    if (bounding_ != Bounding::Forward) completion_.clear();
    halted_ = false;
    initialize();
    const std::size_t n = graph_.num_vertices();
    if (n == 0) return;
    const uint32_t source = model::value(source_), targetVertex = model::value(target());
    if (source >= n || targetVertex >= n) throw std::logic_error("Source or target is not a vertex of the graph");
    if (!labeling::setupReady(setupDataRules_, n))
      throw std::logic_error("Ng-set and rank-1 tables are not set up for this graph: run setupData() first");
    if (!graph_.in_graph[source].edges.empty() || !graph_.out_graph[targetVertex].edges.empty()) {
      solveWalks();
      return;
    }
    for (auto& storages : labelStorages_)
      for (auto& st : storages) st.clear();
    joinSummaries_.resize(n);
    for (std::size_t v = 0; v < n; ++v) joinSummaries_[v].reset(labelStorages_[0][v].rowCount());
    targetDual_ = graphSupport_.getTargetDual(targetIdIndex_);
    initializeNextIndex();
    createInitialLabels();
    // The task graph keeps its successor lists while the graph's shape
    // stays the same, whatever the filter.
    if (!tasks_ || tasks_->source() != source || tasks_->target() != targetVertex)
      tasks_.emplace(graph_, graphSupport_, filter_, source, targetVertex);
    const std::size_t entries = tasks_->prepare();
    tasks_->setSplit(split());
    ng_ = ngPositions();
    const auto start = std::chrono::steady_clock::now();
    tasks_->run(exec_, [this](const Task& t) { doTask(t); }, [this] { betweenPhases(); }, threadsFor(entries));
    // The bounding searches say nothing of the next pricing's work.
    if (bounding_ != Bounding::None) return;
    lastWallNanos_ = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    lastWorkNanos_ = tasks_->workNanos();
    lastEntries_ = entries;
  }

  // The predicted work per thread of a search (threadsFor); 0 runs every
  // search on NumThreads threads.
  static constexpr int64_t kDefaultPooledWorkNanos = 500000;
  // With no search done yet, one with at least this many active list
  // entries runs on the pool.
  static constexpr std::size_t kPooledEntries = 4096;
  void setPooledWorkNanos(int64_t ns) noexcept { pooledWorkNanos_ = ns; }
  // The time boundPathsByEdge may take, in searches of the last pricing
  // (at least 20 ms); 0 for no limit, a negative budget for none at all.
  static constexpr int64_t kDefaultBoundingBudget = 8;
  void setBoundingBudget(int64_t searches) noexcept { boundingBudget_ = searches; }

  // Sizes the filter, sets up the support's steps once per support and
  // builds the storages. A graph on which the first resource does not grow
  // along some cycle is refused here, and again at every solve.
  void initialize() override {
    if (initialized_) return;
    const std::size_t n = graph_.num_vertices();
    filter_.resize_vertices(n);
    filter_.resize_edges(graph_.num_edges());
    if (!graphSupport_.stepSizesSetUp) graphSupport_.initializeStepSize();
    labeling::requirePositiveSteps(graphSupport_, graph_);
    initializeLabelStorage();
    initialized_ = true;
  }

  bool acceptsPath(const std::vector<unsigned>& edges, std::size_t targetIndex) const override {
    return this->acceptsWith(edges, targetIndex, hardRules_);
  }

  void enableSoftDominance() override {
    softDominance_ = true;
    for (auto& storages : labelStorages_)
      for (auto& st : storages) st.enableSoftDominance();
    if (walks_) walks_->enableSoftDominance();
  }

  // --- set-up of a solve ------------------------------------------------------

  void initializeLabelStorage() {
    this->buildStorages(labelStorages_, dominanceTypes_, hardRules_,
                        [this](std::size_t v) { return filter_.is_existing_vertex(v); });
  }

  // Every active edge gets an empty resume position in both directions,
  // in tables indexed by edge id that keep their size while tasks run.
  void initializeNextIndex() {
    std::size_t size = 0;
    for (uint32_t v = 0; v < graph_.num_vertices(); ++v)
      for (const auto& e : graph_.in_graph[v].edges) size = std::max<std::size_t>(size, std::size_t{e.value.id} + 1);
    for (auto& table : nextIndex_) table.assign(size, std::nullopt);
    hasNextIndex_.assign(size, 0);
    for (uint32_t v = 0; v < graph_.num_vertices(); ++v)
      for (const auto& e : graph_.in_graph[v].edges)
        if (filter_.is_existing_edge(e.value.id)) hasNextIndex_[e.value.id] = 1;
  }

  // The start labels: at the source one per bucket (the lowest dominates
  // the others), at the target one per bucket from the top down, its first
  // resource lowered to the bucket's top. A vertex with an empty window is
  // unreachable and gets none. The task graph enters the start buckets.
  void createInitialLabels() {
    const uint32_t source = model::value(source_), targetVertex = model::value(target());
    const VertexData& sData = vertexData(source);
    if (!labeling::emptyWindow(sData)) {
      const int64_t s = graphSupport_.stepSizes[source];
      for (int64_t x = sData[0]; x <= sData[1]; x += s) {
        L start = makeStartLabel<L>(updateRules_, Direction::Forward, source, sData, numResources_);
        start.resources[0] = static_cast<int>(x);
        labelStorages_[0][source].tryInsert(std::move(start));
      }
      summarizeRows(source);
    }
    const VertexData& tData = vertexData(targetVertex);
    if (!labeling::emptyWindow(tData)) {
      const int64_t s = graphSupport_.stepSizes[targetVertex];
      for (int64_t e = graphSupport_.roundToStep(graph_, targetVertex, tData[1]); e >= tData[0]; e -= s) {
        L start = makeStartLabel<L>(updateRules_, Direction::Backward, targetVertex, tData, numResources_);
        start.resources[0] = static_cast<int>(std::min<int64_t>(start.resources[0], e + s - 1));
        labelStorages_[1][targetVertex].tryInsert(std::move(start));
      }
    }
  }

  // --- tasks ------------------------------------------------------------------

  void doTask(const Task& t) {
    if (halted_ || exec_.stop.stopRequested()) return;
    if (bounding_ != Bounding::None &&
        (overBudget_.load(std::memory_order_relaxed) || std::chrono::steady_clock::now() > deadline_)) {
      overBudget_.store(true, std::memory_order_relaxed);
      return;
    }
    switch (t.type) {
      case TaskType::Forward: extend(Direction::Forward, t.vertex, t.bucket); break;
      case TaskType::Backward: extend(Direction::Backward, t.vertex, t.bucket); break;
      case TaskType::Splice: splice(t.vertex, t.bucket); break;
    }
  }

  std::optional<int32_t> getOptStep(TaskType t, int32_t x, uint32_t u, uint32_t w, const EdgeData& edge) const {
    return labeling::optStep(graphSupport_, graph_, t, x, u, w, edge);
  }

  // The labels of bucket b at v in direction d, pulled from the neighbours'
  // storages across v's in-edges (forward) or out-edges (backward). Each
  // neighbour label crosses each edge at most once per solve: the edge's
  // resume position marks the last one taken.
  void extend(Direction d, uint32_t v, int32_t b) {
    const bool forward = d == Direction::Forward;
    const std::size_t di = forward ? 0 : 1;
    const int64_t s = graphSupport_.stepSizes[v];
    const int64_t bucketEnd = int64_t{b} + s;  // forward: r0 + c below it
    const VertexData& vData = vertexData(v);
    const auto& completion = forward ? graphSupport_.forwardCompletionBounds : graphSupport_.backwardCompletionBounds;
    int64_t completionHere = v < completion.size() ? completion[v] : GraphSupportInterface::minCost;
    if (!forward && !prefix_.empty()) {
      const uint32_t k = tasks_->bucketIndex(v, b);
      if (k < prefix_.size()) completionHere = std::max(completionHere, prefix_[k]);
    }
    const CompletionBound* bucketBound = nullptr;
    if (forward && !completion_.empty()) {
      const uint32_t k = tasks_->bucketIndex(v, b);
      if (k < completion_.size()) bucketBound = &completion_[k];
    }
    const auto& edges = forward ? graph_.in_graph[v].edges : graph_.out_graph[v].edges;
    auto& nextIndex = nextIndex_[di];
    const labeling::PathEnds ends = pathEnds();
    // One buffer per thread, warm after the first tasks; a task never
    // runs inside another on the same thread.
    thread_local std::vector<L> fresh;
    fresh.clear();
    StopPoll stop(exec_.stop);
    for (const auto& e : edges) {
      const EdgeData& ed = e.value;
      if (!filter_.is_existing_edge(ed.id)) continue;
      const uint32_t u = e.target_id;
      const Storage& from = labelStorages_[di][u];
      if (from.rowCount() == 0) continue;
      if (ed.id >= hasNextIndex_.size() || !hasNextIndex_[ed.id])
        throw std::logic_error("Edge without resume position in the bucket solver");
      std::optional<Position>& resume = nextIndex[ed.id];
      const VertexData& uData = vertexData(u);
      const int64_t c = ed.consumption[0];
      const int64_t completionEdge =
          bucketBound ? std::max(completionHere, bucketBound->avoiding(u, forbidsReturn(u, v))) : completionHere;
      // The walk enters only the rows that can hold a label that reaches
      // bucket b across the edge within v's window: the tasks of their
      // buckets had to end before this one was released, so they are
      // complete (a later label could only leave the window).
      uint32_t lastRow = 0;
      if (forward) {
        const int64_t top = std::min<int64_t>(bucketEnd - 1, vData[1]) - c;
        if (top < uData[0]) continue;
        lastRow = from.rowOfValue(static_cast<int>(std::min<int64_t>(top, uData[1])));
      } else {
        const int64_t low = int64_t{b} + c;
        if (low > uData[1]) continue;
        lastRow = from.rowOfValue(static_cast<int>(std::max<int64_t>(low, uData[0])));
      }
      const auto& rows = from.rows();
      uint32_t row = 0, position = 0;
      if (resume) row = resume->row(), position = resume->position() + 1;
      while (row <= lastRow && row < rows.rowCount()) {
        const auto& labels = rows.row(row);
        bool done = false;
        for (; position < labels.size(); ++position) {
          const L& l = labels[position];
          const int64_t r0 = l.resources[0];
          if (forward ? !(r0 + c < bucketEnd) : !(r0 >= int64_t{b} + c)) {
            done = true;
            break;
          }
          if (stop()) return;
          resume = Position(&rows, row, position);
          const int64_t bound = labeling::addSaturated(labeling::addSaturated(l.cost, ed.reducedCost), completionEdge);
          if (!(bound < labeling::loadRelaxed(costBound_))) continue;
          if (!ends.mayExtend(d, u, l.parent == nullptr, v)) continue;
          if (!all_of([&](const auto& rule) { return rule.isFeasible(d, v, l, uData, vData, ed); }, hardRules_))
            continue;
          fresh.push_back(extendLabel<L>(updateRules_, d, l, v, uData, vData, ed));
        }
        if (done) break;
        row = rows.nextRow(row);
        position = 0;
      }
    }
    if (fresh.empty()) return;
    Storage& own = labelStorages_[di][v];
    if (labelLimit_ > 0 && fresh.size() > labelLimit_) keepCheapest(own, fresh);
    if (forward) std::sort(fresh.begin(), fresh.end());
    else std::sort(fresh.begin(), fresh.end(), typename L::BackwardCompare{});
    const uint32_t row = own.rowOfValue(b);
    for (L& n : fresh) {
      if (stop()) return;
      assert(own.rowOfValue(n.resources[0]) == row);
      const auto position = own.dominateHard(n);
      if (!position || own.dominateSoft(n)) continue;
      own.insert(*position, std::move(n));
    }
    if (forward) joinSummaries_[v].summarize(row, own.rows().row(row));
  }

  void summarizeRows(uint32_t v) {
    const auto& rows = labelStorages_[0][v].rows();
    for (uint32_t row = 0; row < rows.rowCount(); ++row) joinSummaries_[v].summarize(row, rows.row(row));
  }

  // Joins the backward labels of bucket b at v with the forward labels at
  // the tails of v's in-edges. Only rows that are complete are read: the
  // backward row of b itself, and per edge the forward rows up to the one
  // of the last value that can still reach the backward label.
  //
  // A forward label whose extension over the edge lands in a bucket of v
  // that the forward search has taken is left out: that extension carries
  // it on, and the path is joined further on, where its forward part first
  // reaches a bucket of the backward search (at the target at the latest).
  // Each path is then joined once, not at every edge of its backward part.
  void splice(uint32_t v, int32_t b) {
    if (bounding_ != Bounding::None) return;
    const Storage& backward = labelStorages_[1][v];
    if (backward.rowCount() == 0) return;
    const VertexData& vData = vertexData(v);
    const auto& backwardLabels = backward.rows().row(backward.rowOfValue(b));
    const int32_t top = tasks_->forwardTop(v);
    const int64_t carriedBelow = top == labeling::BucketTaskGraph<G>::kNoBucket
                                     ? std::numeric_limits<int64_t>::min()
                                     : int64_t{top} + graphSupport_.stepSizes[v];
    StopPoll stop(exec_.stop);
    for (const L& bw : backwardLabels) {
      if (stop()) return;
      const int64_t r0 = bw.resources[0];
      for (const auto& e : graph_.in_graph[v].edges) {
        const EdgeData& ed = e.value;
        if (!filter_.is_existing_edge(ed.id)) continue;
        const uint32_t u = e.target_id;
        const Storage& fwStorage = labelStorages_[0][u];
        if (fwStorage.rowCount() == 0) continue;
        const VertexData& uData = vertexData(u);
        const int64_t c = ed.consumption[0], lb = uData[0], ub = uData[1], t = graphSupport_.stepSizes[u];
        if (r0 - c < lb) continue;
        const int64_t h = std::min(ub, r0 - c);
        const int64_t g = h <= lb ? lb : h - (h - lb) % t;
        const uint32_t lastRow = fwStorage.rowOfValue(static_cast<int>(g));
        // Arrivals below carriedBelow fall into buckets taken forward.
        const int64_t firstValue =
            carriedBelow == std::numeric_limits<int64_t>::min() ? lb : std::max(lb, carriedBelow - c);
        if (firstValue > h) continue;
        joinEdge(bw, fwStorage, joinSummaries_[u], firstValue, lastRow, uData, vData, ed);
      }
    }
  }

  // The joins of one backward label across one edge with the forward
  // labels of the tail's rows from the one of firstValue up to lastRow
  // whose first resource is at least firstValue, in storage order,
  // stopping at the first forward label whose first resource + c exceeds
  // the backward label's. A row or block is skipped whole when even its
  // cheapest label fails the first cost test and none of its labels would
  // stop the walk: those pairs would be refused one by one, so the joins
  // are the same.
  void joinEdge(const L& bw, const Storage& fwStorage, const labeling::RowSummaries& summaries, int64_t firstValue,
                uint32_t lastRow, const VertexData& uData, const VertexData& vData, const EdgeData& ed) {
    const int64_t r0 = bw.resources[0], c = ed.consumption[0];
    const int64_t partial = labeling::addSaturated(bw.cost, ed.reducedCost);
    auto hopeless = [&](const labeling::RunSummary& run) {
      return run.maxFirst + c <= r0 &&
             !(labeling::addSaturated(run.minCost, partial) < labeling::loadRelaxed(costBound_));
    };
    const auto& rows = fwStorage.rows();
    const uint32_t firstRow = fwStorage.rowOfValue(static_cast<int>(firstValue));
    for (uint32_t row = rows.row(firstRow).empty() ? rows.nextRow(firstRow) : firstRow; row <= lastRow;
         row = rows.nextRow(row)) {
      const auto& labels = rows.row(row);
      const auto& sum = summaries.row(row);
      const bool summarized = sum.size() == 1 + (labels.size() + labeling::kJoinBlock - 1) / labeling::kJoinBlock;
      if (summarized && hopeless(sum[0])) continue;
      for (std::size_t begin = 0; begin < labels.size(); begin += labeling::kJoinBlock) {
        if (summarized && hopeless(sum[1 + begin / labeling::kJoinBlock])) continue;
        const std::size_t end = std::min(labels.size(), begin + labeling::kJoinBlock);
        for (std::size_t i = begin; i < end; ++i) {
          const L& fw = labels[i];
          if (fw.resources[0] + c > r0) return;
          if (fw.resources[0] < firstValue) continue;
          splice(fw, bw, uData, vData, ed);
        }
      }
    }
  }

  // One forward label at the tail and one backward label at the head of an
  // edge: bound, joining rules, rank-1 joining cost, bound again, store.
  void splice(const L& fw, const L& bw, const VertexData& tailData, const VertexData& headData, const EdgeData& edge) {
    int64_t x = labeling::addSaturated(labeling::addSaturated(fw.cost, bw.cost), edge.reducedCost);
    if (!(x < labeling::loadRelaxed(costBound_))) return;
    if (!pathEnds().mayJoin(fw, bw)) return;
    bool ok = true;
    isFeasibleSpliceAll(hardRules_, ok, fw, bw, tailData, headData, edge);
    if (!ok) return;
    std::apply([&](const auto&... r) { ((x = labeling::addSaturated(x, r.calcSpliceCost(fw, bw))), ...); },
               softRules_);
    if (!belowCostBound(x)) return;
    std::vector<unsigned> path = labeling::joinedEdges(fw, edge.id, bw);
    storePath(x, std::move(path));
  }

  // The keep rule (labeling::keepPath).
  void storePath(int64_t cost, std::vector<unsigned>&& edges) {
    labeling::keepPath(graphSupport_, pathMutex_, targetDual_, targetIdIndex_, cost, std::move(edges));
  }

  // The push solver's search over the same support, rules and filter.
  void solveWalks() {
    if (!walks_) {
      logger_.asyncLogger->debug("Graph {}: edges into the source or out of the target, priced by the push solver",
                                 static_cast<uint32_t>(graph_.user_graph_id));
      walks_ = std::make_unique<Walks>(logger_, exec_, graphSupport_, hardRules_, softRules_, updateRules_,
                                       setupDataRules_, *dominanceTypes_[0], *dominanceTypes_[1], numResources_,
                                       true);
      walks_->initialize();
      if (softDominance_) walks_->enableSoftDominance();
    }
    walks_->filter().is_existing_vertices() = filter_.is_existing_vertices();
    walks_->filter().is_existing_edges() = filter_.is_existing_edges();
    walks_->solve();
  }

  void setLabelLimit(uint32_t labelsPerBucket) override { labelLimit_ = labelsPerBucket; }

  // Of a bucket's new labels, the labelLimit_ cheapest that no stored label
  // dominates (they may still dominate one another). Only as many labels
  // are put in cost order as the test reaches, a few times the limit at a
  // time.
  void keepCheapest(const Storage& own, std::vector<L>& fresh) const {
    auto cheaper = [](const L& a, const L& b) { return a.cost != b.cost ? a.cost < b.cost : a < b; };
    const std::size_t n = fresh.size();
    std::size_t kept = 0, ordered = 0;
    for (std::size_t i = 0; i < n && kept < labelLimit_; ++i) {
      if (i == ordered) {
        ordered = std::min(n, std::max(2 * ordered, ordered + 2 * std::size_t{labelLimit_}));
        // Selecting first and sorting the few selected is linear in the
        // bucket's new labels; a partial sort costs a heap step each.
        const auto first = fresh.begin() + static_cast<std::ptrdiff_t>(i);
        const auto mid = fresh.begin() + static_cast<std::ptrdiff_t>(ordered);
        if (mid != fresh.end()) std::nth_element(first, mid, fresh.end(), cheaper);
        std::sort(first, mid, cheaper);
      }
      if (!own.dominateHard(fresh[i])) continue;
      if (kept != i) fresh[kept] = std::move(fresh[i]);
      ++kept;
    }
    fresh.resize(kept);
  }

  // --- completion bounds ----------------------------------------------------

  // The bound of the last solve for a forward label at v with first
  // resource r0 that came from vertex `from`; the least cost when there
  // was none.
  int64_t completionBound(uint32_t v, int32_t r0, uint32_t from) const {
    if (completion_.empty() || !tasks_ || v >= graph_.num_vertices()) return GraphSupportInterface::minCost;
    const uint32_t k = tasks_->bucketIndex(v, graphSupport_.roundToStep(graph_, v, r0));
    return k < completion_.size() ? completion_[k].avoiding(from, forbidsReturn(from, v))
                                  : GraphSupportInterface::minCost;
  }

  // Where the backward search starts first: half-way for a pricing, below
  // every bucket for the backward bounding search and above every bucket
  // for the forward one (so that each takes every bucket it reaches); no
  // phases without the completion bounds' premise.
  std::optional<int64_t> split() const {
    if (!cutChargesNonNegative()) return std::nullopt;
    switch (bounding_) {
      case Bounding::Forward: return std::numeric_limits<int64_t>::max();
      case Bounding::Backward: return std::numeric_limits<int64_t>::min();
      default: return splitValue();
    }
  }
  // The forward bounding search keeps the completion bounds of the half
  // one, and the half one ends with them.
  void betweenPhases() {
    if (bounding_ == Bounding::Forward || bounding_ == Bounding::Backward) return;
    computeCompletionBounds();
    if (bounding_ == Bounding::Half) halted_ = true;
  }

  // The half-way value of the first resource between the source's earliest
  // and the target's latest value.
  int64_t splitValue() const {
    const VertexData& s = vertexData(model::value(source_));
    const VertexData& t = vertexData(model::value(target()));
    return (int64_t{s[0]} + int64_t{t[1]}) / 2;
  }

  // The bounds rest on cut charges that only add to a path's cost; without
  // that the search runs without phases and bounds.
  bool cutChargesNonNegative() const {
    bool ok = true;
    auto check = [&ok](const auto& rule) {
      if constexpr (requires { rule.duals; })
        for (const auto& row : rule.duals)
          for (const auto d : row) ok = ok && d >= 0;
    };
    std::apply([&](const auto&... r) { (check(r), ...); }, softRules_);
    return ok;
  }

  // The ng table when the hard rules hold an ng rule.
  const std::vector<std::vector<signed char>>* ngPositions() const {
    const std::vector<std::vector<signed char>>* out = nullptr;
    auto find = [&out](const auto& r) {
      if constexpr (detail::IsNgSetRule<std::remove_cvref_t<decltype(r)>>::value) out = &r.bitPositions;
    };
    std::apply([&](const auto&... r) { (find(r), ...); }, hardRules_);
    return out;
  }
  // Whether a path that goes from u to v may not go straight back to u:
  // v's ng list holds u, so v remembers it.
  bool forbidsReturn(uint32_t u, uint32_t v) const noexcept {
    return ng_ != nullptr && v < ng_->size() && u < (*ng_)[v].size() && (*ng_)[v][u] >= 0;
  }

  // A completion bound: the least cost, the first vertex after the bucket's
  // vertex on the path it stands for, and the least cost of the paths whose
  // first vertex is another one (no more than the least cost over some
  // larger set of paths, so still a bound).
  struct CompletionBound {
    static constexpr uint32_t kNoHop = ~uint32_t{0}, kSomeHop = ~uint32_t{0} - 1;
    int64_t best = GraphSupportInterface::maxCost;
    int64_t second = GraphSupportInterface::maxCost;
    uint32_t hop = kNoHop;
    void offer(int64_t value, uint32_t first) noexcept {
      if (first == hop) {
        best = std::min(best, value);
      } else if (value < best) {
        second = best;
        best = value;
        hop = first;
      } else {
        second = std::min(second, value);
      }
    }
    // The bound of the paths that do not go on to vertex u.
    int64_t avoiding(uint32_t u, bool forbidden) const noexcept { return forbidden && hop == u ? second : best; }
    friend bool operator==(const CompletionBound&, const CompletionBound&) = default;
  };

  // Runs once the backward search has taken the buckets at and above the
  // split. Per bucket (v, x), a lower bound on the reduced cost from v to
  // the target of any path that leaves v no earlier than x: the bound of
  // v's next bucket (a later start can only do worse), and for a bucket
  // the backward search took, the costs of its backward labels, which
  // stand for every completion from there; for any other bucket, the best
  // edge v -> w plus the bound of the bucket of w it reaches, where the
  // other resources, the cuts and the ng-sets are relaxed, save that a
  // path does not turn straight back to a vertex the ng-sets remember.
  // Buckets go by value downwards; a bucket whose bound is not known yet
  // counts as the least cost in the first pass, which a vertex on no cycle
  // (one bucket at the bottom of its window, the target among them) makes
  // common, so passes repeat with the bounds of the last one until nothing
  // changes, three at most. Every pass only raises bounds that hold.
  void computeCompletionBounds() {
    const labeling::BucketTaskGraph<G>& tg = *tasks_;
    const uint32_t nb = tg.bucketCount();
    using B = CompletionBound;
    constexpr int64_t kLeast = GraphSupportInterface::minCost;
    const B unknown{kLeast, kLeast, B::kNoHop};
    // A bucket not reached yet in this pass still holds `unknown`.
    completion_.assign(nb, unknown);
    const uint32_t source = model::value(source_), targetVertex = model::value(target());
    for (int pass = 0; pass < 3; ++pass) {
      bool changed = false;
      for (const uint32_t k : tg.bucketsByValueDescending()) {
        const uint32_t v = tg.bucketVertex(k);
        const int64_t x = tg.bucketValue(k);
        B bound;
        if (k + 1 < tg.bucketBegin(v + 1)) {
          const B& next = completion_[k + 1];
          bound.offer(next.best, next.hop);
          bound.offer(next.second, B::kSomeHop);
        }
        if (tg.takenBackward(k)) {
          const Storage& st = labelStorages_[1][v];
          if (st.rowCount() > 0)
            for (const L& l : st.rows().row(st.rowOfValue(static_cast<int>(x))))
              bound.offer(l.cost, l.parent != nullptr ? l.parent->vertex : B::kNoHop);
        } else if (v != targetVertex) {
          for (const auto& e : graph_.out_graph[v].edges) {
            const uint32_t w = e.target_id;
            if (w == source || !filter_.is_existing_edge(e.value.id)) continue;
            const VertexData& wData = vertexData(w);
            const int64_t t = std::max<int64_t>(x + e.value.consumption[0], wData[0]);
            if (labeling::emptyWindow(wData) || t > wData[1]) continue;
            const uint32_t z = tg.bucketIndex(w, graphSupport_.roundToStep(graph_, w, static_cast<int32_t>(t)));
            const B& after = z < nb ? completion_[z] : unknown;
            bound.offer(labeling::addSaturated(e.value.reducedCost, after.avoiding(v, forbidsReturn(v, w))), w);
          }
        }
        changed = changed || !(bound == completion_[k]);
        completion_[k] = bound;
      }
      if (!changed) break;
    }
  }

  // Per edge id, a lower bound on the cost (before the target dual, as
  // label costs) of every path through the edge that costs less than
  // `limit`; `limit` where no such path may exist, and for edges the filter
  // leaves out. Three searches with `limit` as their cost bound, none of
  // which joins or stores a path: the backward one above the split gives
  // the completion bounds; a forward one over every bucket, its labels
  // dropped by those bounds, bounds each edge by its tail's labels and the
  // completion bound where they arrive; its labels give prefix bounds, and
  // a backward one over every bucket, its labels dropped by the prefix
  // bounds, bounds each edge by its head's labels and the prefix bound of
  // the tail. Each side covers every path through the edge (up to
  // dominance, and to labels dropped because no completion stays below the
  // limit), so an edge takes the higher of its two bounds. False, with
  // `bounds` untouched, where the bounds would not hold: walks, negative
  // cut charges, a label limit, a search the stop request cut short; and
  // once the searches run past their budget.
  bool boundPathsByEdge(int64_t limit, std::vector<int64_t>& bounds) override {
    initialize();
    const std::size_t n = graph_.num_vertices();
    if (n == 0 || labelLimit_ != 0 || !cutChargesNonNegative()) return false;
    const uint32_t source = model::value(source_), targetVertex = model::value(target());
    if (source >= n || targetVertex >= n) return false;
    if (!graph_.in_graph[source].edges.empty() || !graph_.out_graph[targetVertex].edges.empty()) return false;
    struct Reset {
      Rcspp& self;
      ~Reset() {
        self.bounding_ = Bounding::None;
        self.overBudget_.store(false, std::memory_order_relaxed);
        self.prefix_.clear();
        self.completion_.clear();
      }
    } reset{*this};
    // Far from the optimum the searches keep most labels: they give up
    // beyond a few times the last pricing's search.
    const auto now = std::chrono::steady_clock::now();
    if (boundingBudget_ > 0)
      deadline_ = now + std::chrono::nanoseconds(std::max<int64_t>(boundingBudget_ * lastWallNanos_, 20000000));
    else
      deadline_ = boundingBudget_ == 0 ? std::chrono::steady_clock::time_point::max() : now;
    overBudget_.store(false, std::memory_order_relaxed);
    auto run = [&](Bounding kind) {
      bounding_ = kind;
      costBound_ = limit;
      solve();
      return !exec_.stop.stopRequested() && !overBudget_.load(std::memory_order_relaxed);
    };
    if (!run(Bounding::Half) || completion_.empty() || !run(Bounding::Forward)) return false;
    std::vector<int64_t> forward(hasNextIndex_.size(), limit), backward(hasNextIndex_.size(), limit);
    exec_.runBatch(Exec::Pool::First, n, [&](std::size_t u) { boundForward(static_cast<uint32_t>(u), forward); });
    prefix_ = computePrefixBounds();
    if (!run(Bounding::Backward)) return false;
    exec_.runBatch(Exec::Pool::First, n, [&](std::size_t v) { boundBackward(static_cast<uint32_t>(v), backward); });
    bounds.assign(hasNextIndex_.size(), limit);
    for (std::size_t e = 0; e < bounds.size(); ++e) bounds[e] = std::min(limit, std::max(forward[e], backward[e]));
    return true;
  }

  // Per bucket of the last search, a lower bound on the cost of the paths
  // from the source that reach the bucket's vertex no later than the
  // bucket's last value, save those that no completion takes below the
  // cost bound: for a bucket the forward search took, its labels and the
  // bound of the bucket below; for any other, the bound below and the best
  // edge w -> v plus the bound of the bucket of w that leaves in time, the
  // other resources, the cuts and the ng-sets relaxed. Buckets go by value
  // upwards, in passes as the completion bounds do.
  std::vector<int64_t> computePrefixBounds() const {
    const labeling::BucketTaskGraph<G>& tg = *tasks_;
    const uint32_t nb = tg.bucketCount();
    constexpr int64_t kLeast = GraphSupportInterface::minCost;
    std::vector<int64_t> prefix(nb, kLeast);
    const uint32_t targetVertex = model::value(target());
    const auto& order = tg.bucketsByValueDescending();
    for (int pass = 0; pass < 3; ++pass) {
      bool changed = false;
      for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const uint32_t k = *it;
        const uint32_t v = tg.bucketVertex(k);
        const int64_t x = tg.bucketValue(k);
        int64_t best = k > tg.bucketBegin(v) ? prefix[k - 1] : GraphSupportInterface::maxCost;
        if (tg.takenForward(k)) {
          const Storage& st = labelStorages_[0][v];
          if (st.rowCount() > 0)
            for (const L& l : st.rows().row(st.rowOfValue(static_cast<int>(x)))) best = std::min(best, l.cost);
        } else {
          const VertexData& vData = vertexData(v);
          const int64_t top = std::min<int64_t>(x + graphSupport_.stepSizes[v] - 1, vData[1]);
          for (const auto& e : graph_.in_graph[v].edges) {
            const uint32_t w = e.target_id;
            if (w == targetVertex || !filter_.is_existing_edge(e.value.id)) continue;
            if (const auto before = prefixBefore(prefix, w, top, e.value.consumption[0]))
              best = std::min(best, labeling::addSaturated(*before, e.value.reducedCost));
          }
        }
        changed = changed || best != prefix[k];
        prefix[k] = best;
      }
      if (!changed) break;
    }
    return prefix;
  }

  // The prefix bound of the bucket of u that a path leaves from to cross
  // an edge of first-resource consumption `consumption` and arrive by
  // `latest`; none where u's window leaves no such departure.
  std::optional<int64_t> prefixBefore(const std::vector<int64_t>& prefix, uint32_t u, int64_t latest,
                                      int64_t consumption) const {
    const VertexData& uData = vertexData(u);
    const int64_t h = std::min<int64_t>(latest - consumption, uData[1]);
    if (labeling::emptyWindow(uData) || h < uData[0]) return std::nullopt;
    const uint32_t z = tasks_->bucketIndex(u, graphSupport_.roundToStep(graph_, u, static_cast<int32_t>(h)));
    return z < prefix.size() ? prefix[z] : GraphSupportInterface::minCost;
  }

  // fn(cost, first, last) for every non-empty row of a storage: the row's
  // least cost and the least and greatest first resource of its labels.
  template <class Fn>
  static void forEachRowSummary(const Storage& st, Fn&& fn) {
    if (st.rowCount() == 0) return;
    const auto& rows = st.rows();
    for (uint32_t row = rows.row(0).empty() ? rows.nextRow(0) : 0; row < rows.rowCount(); row = rows.nextRow(row)) {
      int64_t cost = GraphSupportInterface::maxCost;
      int64_t first = std::numeric_limits<int64_t>::max(), last = std::numeric_limits<int64_t>::min();
      for (const L& l : rows.row(row)) {
        cost = std::min(cost, l.cost);
        first = std::min<int64_t>(first, l.resources[0]);
        last = std::max<int64_t>(last, l.resources[0]);
      }
      fn(cost, first, last);
    }
  }

  // The forward labels at u across each out-edge, a row at a time: its
  // least cost, from its earliest first resource, plus the edge and the
  // completion bound where it arrives.
  void boundForward(uint32_t u, std::vector<int64_t>& out) const {
    forEachRowSummary(labelStorages_[0][u], [&](int64_t cost, int64_t first, int64_t) {
      for (const auto& e : graph_.out_graph[u].edges) {
        const EdgeData& ed = e.value;
        if (!filter_.is_existing_edge(ed.id) || ed.id >= out.size()) continue;
        const uint32_t v = e.target_id;
        const VertexData& vData = vertexData(v);
        const int64_t t = std::max<int64_t>(first + ed.consumption[0], vData[0]);
        if (labeling::emptyWindow(vData) || t > vData[1]) continue;
        const int64_t x = labeling::addSaturated(labeling::addSaturated(cost, ed.reducedCost),
                                                 completionBound(v, static_cast<int32_t>(t), u));
        out[ed.id] = std::min(out[ed.id], x);
      }
    });
  }

  // The backward labels at v across each in-edge, a row at a time: its
  // least cost, from its latest first resource, plus the edge and the
  // prefix bound (prefix_) of the tail's bucket it leaves from.
  void boundBackward(uint32_t v, std::vector<int64_t>& out) const {
    forEachRowSummary(labelStorages_[1][v], [&](int64_t cost, int64_t, int64_t last) {
      for (const auto& e : graph_.in_graph[v].edges) {
        const EdgeData& ed = e.value;
        if (!filter_.is_existing_edge(ed.id) || ed.id >= out.size()) continue;
        const auto before = prefixBefore(prefix_, e.target_id, last, ed.consumption[0]);
        if (!before) continue;
        const int64_t x = labeling::addSaturated(labeling::addSaturated(*before, ed.reducedCost), cost);
        out[ed.id] = std::min(out[ed.id], x);
      }
    });
  }

  // Read access for tests and diagnostics.
  int64_t targetDual() const noexcept { return targetDual_; }
  const Storage& labelStorage(Direction d, uint32_t v) const { return labelStorages_[d == Direction::Forward ? 0 : 1][v]; }
  bool initialized() const noexcept { return initialized_; }
  // The task graph of the last solve.
  const labeling::BucketTaskGraph<G>& taskGraph() const {
    if (!tasks_) throw std::logic_error("The bucket solver has not run yet");
    return *tasks_;
  }

 private:
  // The threads for a search with this many active list entries: one,
  // and one more per pooledWorkNanos_ of work, predicted from the last
  // search's work per entry, up to NumThreads. A search predicted below
  // pooledWorkNanos_ runs inline: waking helpers would cost more than they
  // give, and so would more helpers than the work keeps busy.
  uint32_t threadsFor(std::size_t entries) const {
    const uint32_t most = exec_.settings->NumThreads;
    if (most <= 1) return 1;
    if (pooledWorkNanos_ <= 0) return most;
    if (lastEntries_ == 0) return entries >= kPooledEntries ? most : 1;
    const double predicted = static_cast<double>(lastWorkNanos_) * static_cast<double>(entries) /
                             static_cast<double>(lastEntries_);
    const double threads = 1 + predicted / static_cast<double>(pooledWorkNanos_);
    if (threads < 2) return 1;
    return threads >= most ? most : static_cast<uint32_t>(threads);
  }

  bool belowCostBound(int64_t x) const { return x < labeling::loadRelaxed(costBound_); }

  std::mutex pathMutex_;
  Logger& logger_;
  Exec& exec_;
  int64_t& costBound_;
  int64_t targetDual_ = 0;
  const HardRules& hardRules_;
  const SoftRules& softRules_;
  bool initialized_ = false;
  // Dependency counts, released buckets, the done queue and the count of
  // outstanding tasks of the current solve.
  std::optional<labeling::BucketTaskGraph<G>> tasks_;
  std::array<std::vector<Storage>, 2> labelStorages_;
  // Per vertex, the join summaries of its forward rows in this solve.
  std::vector<labeling::RowSummaries> joinSummaries_;
  std::array<std::vector<std::optional<Position>>, 2> nextIndex_;
  std::vector<uint8_t> hasNextIndex_;  // per edge id: kept by the filter at this solve
  uint32_t labelLimit_ = 0;
  // Per bucket of the task graph, the completion bound of the solve (empty
  // without one).
  std::vector<CompletionBound> completion_;
  const std::vector<std::vector<signed char>>* ng_ = nullptr;
  int64_t pooledWorkNanos_ = kDefaultPooledWorkNanos;
  // The work and the active list entries of the last search.
  int64_t lastWorkNanos_ = 0;
  std::size_t lastEntries_ = 0;
  std::array<const DT*, 2> dominanceTypes_;
  using Walks = RcsppBasicPush<G, L, DT, HardRules, SoftRules, UpdateRules, SetupDataRules>;
  std::unique_ptr<Walks> walks_;
  bool softDominance_ = false;
  // The searches of boundPathsByEdge, which join nothing and store no
  // path: the backward one above the split, which halts once it has given
  // the completion bounds, and the forward and backward ones over every
  // bucket.
  enum class Bounding : uint8_t { None, Half, Forward, Backward };
  Bounding bounding_ = Bounding::None;
  // Set once the half search has its completion bounds: the tasks left do
  // nothing. Written between the flows only.
  bool halted_ = false;
  // Past the deadline the bounding searches' tasks do nothing.
  int64_t boundingBudget_ = kDefaultBoundingBudget;
  std::chrono::steady_clock::time_point deadline_{};
  std::atomic<bool> overBudget_{false};
  int64_t lastWallNanos_ = 0;
  // Per bucket, the prefix bounds that drop labels of the backward
  // bounding search; empty otherwise.
  std::vector<int64_t> prefix_;
};

// The bucket solver of a layout.
template <class Layout>
using RcsppOf = Rcspp<typename GraphOfLayout<Layout>::type, typename Layout::Label, typename Layout::DominanceTypes,
                      typename Layout::HardRules, typename Layout::SoftRules, typename Layout::UpdateRules,
                      typename Layout::SetupDataRules>;

}  // namespace ravlen
