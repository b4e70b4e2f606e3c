#pragma once

// The task graph of the bucket solver: the identity of a bucket task, the
// rule that says which bucket of a neighbour a bucket notifies across an
// edge, the refusal of graphs whose buckets cannot be ordered, and the
// dependency counting and release of one solve's tasks.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/exec.hpp"
#include "graph/graph_filter.hpp"
#include "graph/graph_support.hpp"

namespace ravlen::labeling {

enum class TaskType : uint8_t { Forward = 0, Backward = 1, Splice = 3 };

struct Task {
  uint32_t vertex = 0;
  int32_t bucket = 0;
  TaskType type = TaskType::Forward;
  friend bool operator==(const Task&, const Task&) = default;
};

// Hash of a task as a map key. The key is the whole task, not a packed
// integer, so every vertex id and every bucket value (negative ones too)
// stays distinct.
struct TaskHash {
  std::size_t operator()(const Task& t) const noexcept {
    const uint64_t packed = (uint64_t{t.vertex} << 32) | uint32_t(t.bucket);
    return std::hash<uint64_t>{}(packed * 4 + static_cast<uint64_t>(t.type));
  }
};

// The bucket of w that the labels of bucket x at u reach across the edge
// (forward: edge u -> w; backward: edge w -> u), returned only when x is
// the last bucket of u in its direction that reaches it, so each bucket of
// w is notified once per edge. In 64 bits: the step of a vertex on no
// cycle is large enough for x + s to leave the int range.
template <class G>
std::optional<int32_t> optStep(const GraphSupport<G>& support, const G& g, TaskType t, int32_t x, uint32_t u,
                               uint32_t w, const typename G::edge_value_type& edge) {
  const auto& uw = g.out_graph[u].value;
  const auto& ww = g.out_graph[w].value;
  const int64_t c = edge.consumption[0];
  const int64_t s = support.stepSizes[u];
  const int64_t lbU = uw[0], ubU = uw[1], lbW = ww[0], ubW = ww[1];
  if (ubW < lbW) return std::nullopt;  // an empty window has no bucket to notify
  auto round = [&](int64_t v) { return support.roundToStep(g, w, static_cast<int32_t>(std::max(v, lbW))); };
  if (t == TaskType::Forward) {
    auto reach = [&](int64_t b) -> std::optional<int32_t> {
      if (b + c > ubW) return std::nullopt;
      return round(b + c);
    };
    const auto m = reach(x);
    if (!m) return std::nullopt;
    if (x + s > ubU) return m;
    return reach(x + s) != m ? m : std::nullopt;
  }
  if (t != TaskType::Backward) throw std::invalid_argument("Only extension tasks notify across edges");
  auto reach = [&](int64_t b) -> std::optional<int32_t> {
    const int64_t h = std::min(b + s - 1, ubU);
    if (h < c || h - c < lbW) return std::nullopt;
    return round(h - c);
  };
  const auto m = reach(x);
  if (!m) return std::nullopt;
  if (x - s < lbU) return m;
  return reach(x - s) != m ? m : std::nullopt;
}

// A vertex with a non-empty window and a step below 1 lies on a cycle that
// consumes none of the first resource (zero consumption on single edges of
// a cycle of positive total gives unit steps instead): its buckets cannot
// be ordered, and a negative such cycle would be labelled forever.
template <class G>
void requirePositiveSteps(const GraphSupport<G>& support, const G& g) {
  const std::size_t n = g.num_vertices();
  if (support.stepSizes.size() < n)
    throw std::logic_error("Step sizes are not set up for graph " + std::to_string(static_cast<uint32_t>(g.user_graph_id)));
  for (std::size_t v = 0; v < n; ++v) {
    const auto& d = g.out_graph[v].value;
    if (d[1] >= d[0] && support.stepSizes[v] < 1)
      throw std::domain_error("Graph " + std::to_string(static_cast<uint32_t>(g.user_graph_id)) + ": vertex " + std::to_string(v) +
                              " has step " + std::to_string(support.stepSizes[v]) +
                              "; the first resource must increase along every cycle");
  }
}

// The tasks of one solve and their ordering: per (vertex, bucket) a
// forward, a backward and a splice task, each released when the last task
// it waits for has finished. work(task) does the extension or the splice;
// the tasks run as a flow (runFlow) on the first pool, or inline.
//
// Splices at source buckets are neither counted nor notified: the source's
// start entries already pass its forward successors on, so a splice there
// would notify tasks a second time (edges into the source are otherwise
// harmless; the backward search never enters the source).
//
// A splice reads rows only and writes none that other tasks read, so on
// the pool it notifies the splices that wait for it when it is released,
// not when it ends: what they wait for (the forward rows of its vertex up
// to its bucket are complete) already holds then, and the splice work
// stays off the chains of the search. Inline it notifies when it ends,
// which keeps the order of a search on one thread as it was.
//
// The buckets of all vertices are numbered in one flat range (vertex by
// vertex, bucket values ascending); task index = 3 * bucket index + kind.
// The successor lists hold every bucket's successors across every edge,
// as task indices in the order its completions notify them, each with the
// edge it crosses; they stay while the graph's shape does, whatever the
// filter. Each run counts the dependencies from the entries whose edge the
// filter keeps and notifies along the same entries only, so counting and
// notifying cannot disagree.
template <class G>
class BucketTaskGraph {
 public:
  static constexpr uint32_t kNone = ~uint32_t{0};

  BucketTaskGraph(const G& g, const GraphSupport<G>& support, const graph::GraphFilter& filter, uint32_t source,
                  uint32_t target)
      : g_(g), support_(support), filter_(filter), source_(source), target_(target) {}

  // Sets up the next run: the buckets and successor lists when the graph's
  // shape changed, and the counts of the entries the filter keeps.
  // Returns how many entries take part, a measure of the run's size.
  std::size_t prepare() {
    requirePositiveSteps(support_, g_);
    if (!sameShapeAsLastRun()) {
      hasShape_ = false;  // until the lists are complete
      numberBuckets();
      listSuccessors();
      hasShape_ = true;
    }
    prepared_ = false;  // until the counts are complete
    activeEntries_ = countDependencies();
    prepared_ = true;
    return activeEntries_;
  }

  // Runs all tasks to the end, after prepare() with no change of the graph
  // or the filter in between (it calls prepare() when the caller did not):
  // on up to `threads` threads (at most NumThreads; 0 for NumThreads),
  // inline at one. Rethrows the failure of the lowest failing task after
  // the drain; after a failure, or once the solve is to stop, tasks only do
  // their bookkeeping. Any thread that ends a task counts down its
  // successors (atomically) and releases them; the successor lists and the
  // shape stay as prepare() set them up.
  template <class Work>
  void run(Exec& exec, Work&& work, uint32_t threads = 0) {
    run(exec, std::forward<Work>(work), [] {}, threads);
  }

  // The same in three phases when a split value is set (setSplit): first
  // only backward extensions of buckets at or above the split, then
  // betweenPhases() on the calling thread, then forward extensions below
  // the split, and last whatever is left. A task that its phase holds
  // back is only delayed, as a slow predecessor would delay it: the
  // bucket goes to whichever direction is released for it first, as in a
  // run without phases, so every bucket is still extended once. Each
  // phase is one flow; the next starts once no task of it is left.
  template <class Work, class Between>
  void run(Exec& exec, Work&& work, Between&& betweenPhases, uint32_t threads = 0) {
    if (!prepared_) prepare();
    prepared_ = false;
    failure_ = nullptr;
    failedTask_ = kNone;
    failedFlag_.store(false, std::memory_order_relaxed);
    numReleased_.store(0, std::memory_order_relaxed);
    numDone_.store(0, std::memory_order_relaxed);
    underflows_.store(0, std::memory_order_relaxed);
    workNanos_.store(0, std::memory_order_relaxed);
    std::fill(claimed_.begin(), claimed_.end(), kUnclaimed);
    if (forwardTop_.size() != g_.num_vertices()) forwardTop_ = std::vector<std::atomic<int32_t>>(g_.num_vertices());
    for (auto& top : forwardTop_) top.store(kNoBucket, std::memory_order_relaxed);
    deferred_.clear();
    phase_ = split_ ? 0 : 2;
    runs_.assign(dependencies_.size(), Task{});
    threads = threads == 0 ? exec.settings->NumThreads : std::min(threads, exec.settings->NumThreads);
    timed_ = threads > 1;
    early_ = threads > 1;
    const auto start = std::chrono::steady_clock::now();
    auto flow = [&](std::vector<uint32_t> seeds) {
      runFlow(exec.pool(Exec::Pool::First), threads, std::move(seeds),
              [&](uint32_t i, std::vector<uint32_t>& released) {
                runTask(exec, work, i);
                processCompletion(i, released);
              });
    };
    try {
      std::vector<uint32_t> seeds;
      const std::vector<Task> entries = enterStartTasks();
      releaseChainHeads(seeds);
      for (const Task& t : entries) processEntry(t, seeds);
      flow(std::move(seeds));
      while (phase_ < 2) {
        if (phase_ == 0 && !failed()) {
          try {
            betweenPhases();
          } catch (...) {
            recordFailure(kNone);
          }
        }
        ++phase_;
        std::vector<uint32_t> held;
        releaseDeferred(held);
        flow(std::move(held));
      }
    } catch (...) {
      recordFailure(kNone);
    }
    if (!timed_)
      workNanos_.store(
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count(),
          std::memory_order_relaxed);
    runs_.resize(numRuns_.exchange(0, std::memory_order_relaxed));
    if (failed()) std::rethrow_exception(failure_);
  }

  // The first-resource value from which the backward search takes the
  // buckets first; none runs without phases.
  void setSplit(std::optional<int64_t> split) noexcept { split_ = split; }
  std::optional<int64_t> split() const noexcept { return split_; }

  // The work of the last run: its time inline, or the time spent in the
  // tasks summed over the threads when pooled.
  int64_t workNanos() const noexcept { return workNanos_.load(std::memory_order_relaxed); }
  // The entries of the successor lists that took part in the last run.
  std::size_t activeEntries() const noexcept { return activeEntries_; }

  uint32_t source() const noexcept { return source_; }
  uint32_t target() const noexcept { return target_; }

  // The flat bucket numbering of the last run: vertex v owns the indices
  // from bucketBegin(v) to bucketBegin(v + 1) - 1, bucket values
  // ascending; bucketIndex is kNone off the vertex's grid.
  uint32_t bucketCount() const noexcept { return offset_.empty() ? 0 : offset_.back(); }
  uint32_t bucketBegin(uint32_t v) const noexcept { return offset_[v]; }
  uint32_t bucketIndex(uint32_t v, int32_t x) const noexcept {
    const uint32_t i = indexOf(Task{v, x, TaskType::Forward});
    return i == kNone ? kNone : i / 3;
  }
  uint32_t bucketVertex(uint32_t k) const noexcept { return bucketVertex_[k]; }
  int32_t bucketValue(uint32_t k) const noexcept { return taskOf(3 * k).bucket; }
  // Every bucket index, by value from the highest down (by index among
  // equal values); kept with the numbering.
  const std::vector<uint32_t>& bucketsByValueDescending() const noexcept { return byValue_; }
  // Whether the backward search has taken bucket k in this run so far.
  bool takenBackward(uint32_t k) const noexcept { return claimed_[k] == kBackward; }
  bool takenForward(uint32_t k) const noexcept { return claimed_[k] == kForward; }
  // The highest bucket value of v that the forward search has taken so
  // far, kNoBucket before any. Readable from any task: the value only
  // grows, so a stale read is a lower one.
  static constexpr int32_t kNoBucket = std::numeric_limits<int32_t>::min();
  int32_t forwardTop(uint32_t v) const noexcept {
    return v < forwardTop_.size() ? forwardTop_[v].load(std::memory_order_relaxed) : kNoBucket;
  }

  // For tests: what the last run did. dependency() is the count left of a
  // task (0 for a task outside the buckets).
  unsigned dependency(const Task& t) const {
    const uint32_t i = indexOf(t);
    return i == kNone ? 0 : dependencies_[i];
  }
  const std::vector<Task>& runs() const noexcept { return runs_; }
  std::size_t underflows() const noexcept { return underflows_.load(std::memory_order_relaxed); }
  // Released tasks whose completion was not processed (0 after a run).
  std::size_t outstanding() const noexcept {
    return numReleased_.load(std::memory_order_relaxed) - numDone_.load(std::memory_order_relaxed);
  }

  // The bucket values of a vertex, empty for an empty window.
  template <class F>
  void forEachBucket(uint32_t v, F&& f) const {
    const auto& d = g_.out_graph[v].value;
    const int64_t s = support_.stepSizes[v];
    for (int64_t x = d[0]; x <= d[1]; x += s) f(static_cast<int32_t>(x));
  }

 private:
  static constexpr uint32_t kindOf(TaskType t) noexcept {
    return t == TaskType::Forward ? 0 : t == TaskType::Backward ? 1 : 2;
  }

  // Whether the buckets and successor lists of the last run still hold:
  // the same windows, steps and edges (with their ids, ends and first
  // consumptions), whatever the filter keeps. Compares in place and keeps
  // this run's description for the next.
  bool sameShapeAsLastRun() {
    bool same = hasShape_;
    std::size_t at = 0;
    auto put = [&](int64_t value) {
      if (same && at < shape_.size() && shape_[at] == value) {
        ++at;
        return;
      }
      if (same) same = false, shape_.resize(at);
      shape_.push_back(value);
      ++at;
    };
    const std::size_t n = g_.num_vertices();
    put(static_cast<int64_t>(n));
    for (std::size_t v = 0; v < n; ++v) {
      const auto& d = g_.out_graph[v].value;
      put(d[0]);
      put(d[1]);
      put(support_.stepSizes[v]);
      for (const auto& e : g_.out_graph[v].edges) {
        put(e.value.id);
        put(e.target_id);
        put(e.value.consumption[0]);
      }
      put(-1);
      for (const auto& e : g_.in_graph[v].edges) {
        put(e.value.id);
        put(e.target_id);
        put(e.value.consumption[0]);
      }
      put(-2);
    }
    if (at != shape_.size()) same = false, shape_.resize(at);
    return same;
  }

  // Flat bucket numbering of this run: vertex v owns bucket indices
  // offset_[v] .. offset_[v + 1] - 1.
  void numberBuckets() {
    const std::size_t n = g_.num_vertices();
    offset_.assign(n + 1, 0);
    for (std::size_t v = 0; v < n; ++v) {
      const auto& d = g_.out_graph[v].value;
      const int64_t s = support_.stepSizes[v];
      const int64_t count = d[1] < d[0] ? 0 : (int64_t{d[1]} - d[0]) / s + 1;
      if (count > int64_t{kNone / 4} - int64_t{offset_[v]})
        throw std::length_error("Too many buckets in graph " + std::to_string(static_cast<uint32_t>(g_.user_graph_id)));
      offset_[v + 1] = offset_[v] + static_cast<uint32_t>(count);
    }
    bucketVertex_.resize(offset_[n]);
    for (uint32_t v = 0; v < n; ++v)
      for (uint32_t k = offset_[v]; k < offset_[v + 1]; ++k) bucketVertex_[k] = v;
    dependencies_.assign(std::size_t{offset_[n]} * 3, 0);
    claimed_.assign(offset_[n], kUnclaimed);
    byValue_.resize(offset_[n]);
    for (uint32_t k = 0; k < offset_[n]; ++k) byValue_[k] = k;
    std::stable_sort(byValue_.begin(), byValue_.end(),
                     [this](uint32_t a, uint32_t b) { return bucketValue(a) > bucketValue(b); });
  }

  // The task index of a task, or kNone for a bucket value off the
  // vertex's grid or outside its window.
  uint32_t indexOf(const Task& t) const noexcept {
    if (t.vertex + std::size_t{1} >= offset_.size()) return kNone;
    const auto& d = g_.out_graph[t.vertex].value;
    const int64_t s = support_.stepSizes[t.vertex];
    const int64_t rel = int64_t{t.bucket} - d[0];
    if (rel < 0 || t.bucket > d[1] || s <= 0 || rel % s != 0) return kNone;
    const int64_t k = offset_[t.vertex] + rel / s;
    if (k >= offset_[t.vertex + 1]) return kNone;
    return static_cast<uint32_t>(k * 3 + kindOf(t.type));
  }
  Task taskOf(uint32_t index) const noexcept {
    const uint32_t bucket = index / 3, v = bucketVertex_[bucket];
    const auto& d = g_.out_graph[v].value;
    const int64_t x = d[0] + int64_t{bucket - offset_[v]} * support_.stepSizes[v];
    static constexpr TaskType kinds[3] = {TaskType::Forward, TaskType::Backward, TaskType::Splice};
    return Task{v, static_cast<int32_t>(x), kinds[index % 3]};
  }

  // Each bucket's successors in the order the completions notify them,
  // across every edge whatever the filter keeps; emit(task, edge id) once
  // per notification, kNone for the bucket's own chain.
  // A splice stands in for the forward task of its bucket towards the
  // successors' splices only: their forward tasks must not run on labels
  // that bucket never got.
  template <class Emit>
  void forwardSuccessors(uint32_t b, int32_t x, Emit&& emit) const {
    const int64_t s = support_.stepSizes[b];
    for (const auto& e : g_.out_graph[b].edges) {
      if (e.target_id == source_) continue;
      if (const auto m = optStep(support_, g_, TaskType::Forward, x, b, e.target_id, e.value)) {
        emit(Task{e.target_id, *m, TaskType::Forward}, e.value.id);
        emit(Task{e.target_id, *m, TaskType::Splice}, e.value.id);
      }
    }
    if (x + s <= g_.out_graph[b].value[1] && b != source_) {
      emit(Task{b, static_cast<int32_t>(x + s), TaskType::Forward}, kNone);
      emit(Task{b, static_cast<int32_t>(x + s), TaskType::Splice}, kNone);
    }
  }
  template <class Emit>
  void backwardSuccessors(uint32_t b, int32_t x, Emit&& emit) const {
    const int64_t s = support_.stepSizes[b];
    for (const auto& e : g_.in_graph[b].edges) {
      if (e.target_id == source_) continue;
      if (const auto m = optStep(support_, g_, TaskType::Backward, x, b, e.target_id, e.value))
        emit(Task{e.target_id, *m, TaskType::Backward}, e.value.id);
    }
    if (b == source_) return;
    if (x - s >= g_.out_graph[b].value[0] && b != target_)
      emit(Task{b, static_cast<int32_t>(x - s), TaskType::Backward}, kNone);
    emit(Task{b, x, TaskType::Splice}, kNone);
  }

  // Whether a list entry takes part in this run: its edge is kept.
  bool kept(uint32_t edge) const { return edge == kNone || filter_.is_existing_edge(edge); }

  // Per bucket its forward list (forward and splice tasks interleaved as
  // notified) and its backward list, as task indices (kNone for a task
  // outside the buckets: a notification nobody counts), each entry with
  // the edge it crosses.
  void listSuccessors() {
    const uint32_t buckets = offset_.back();
    forwardStart_.assign(buckets + 1, 0);
    backwardStart_.assign(buckets + 1, 0);
    forwardList_.clear();
    forwardEdge_.clear();
    backwardList_.clear();
    backwardEdge_.clear();
    for (uint32_t v = 0; v < g_.num_vertices(); ++v) {
      uint32_t k = offset_[v];
      forEachBucket(v, [&](int32_t x) {
        forwardSuccessors(v, x, [&](const Task& t, uint32_t e) {
          forwardList_.push_back(indexOf(t));
          forwardEdge_.push_back(e);
        });
        backwardSuccessors(v, x, [&](const Task& t, uint32_t e) {
          backwardList_.push_back(indexOf(t));
          backwardEdge_.push_back(e);
        });
        ++k;
        forwardStart_[k] = static_cast<uint32_t>(forwardList_.size());
        backwardStart_[k] = static_cast<uint32_t>(backwardList_.size());
      });
    }
  }

  // The counts of this run: every entry whose edge the filter keeps.
  // Returns how many entries that is.
  std::size_t countDependencies() {
    std::fill(dependencies_.begin(), dependencies_.end(), 0u);
    std::size_t active = 0;
    auto count = [&](const std::vector<uint32_t>& list, const std::vector<uint32_t>& edges) {
      for (std::size_t j = 0; j < list.size(); ++j)
        if (list[j] != kNone && kept(edges[j])) ++dependencies_[list[j]], ++active;
    };
    count(forwardList_, forwardEdge_);
    count(backwardList_, backwardEdge_);
    return active;
  }

  // The lowest bucket of a vertex that no neighbour bucket reaches forward,
  // and the highest that none reaches backward, wait for nothing: nothing
  // would ever release them, and the vertex's whole chain in that
  // direction would wait for them. They get no label, but run at once so
  // that the chain moves on.
  void releaseChainHeads(std::vector<uint32_t>& ready) {
    for (uint32_t k = 0; k < offset_.back(); ++k)
      for (const uint32_t kind : {0u, 1u}) {
        const uint32_t i = k * 3 + kind;
        if (dependencies_[i] != 0 || claimed_[k] != kUnclaimed) continue;
        claimOrDefer(i, ready);
      }
  }

  // Whether the current phase holds back extension task i.
  bool heldBack(uint32_t i) const noexcept {
    if (phase_ >= 2 || !split_) return false;
    const bool forward = i % 3 == 0;
    const bool above = taskOf(i).bucket >= *split_;
    if (phase_ == 0) return forward || !above;
    return forward == above;
  }
  // Claims the bucket of extension task i for its direction, unless the
  // phase holds the task back or the other direction took the bucket.
  void claimOrDefer(uint32_t i, std::vector<uint32_t>& ready) {
    std::atomic_ref<uint8_t> claimed(claimed_[i / 3]);
    if (claimed.load(std::memory_order_acquire) != kUnclaimed) return;
    if (heldBack(i)) {
      std::lock_guard lock(deferredMutex_);
      deferred_.push_back(i);
      return;
    }
    uint8_t expected = kUnclaimed;
    if (!claimed.compare_exchange_strong(expected, i % 3 == 0 ? kForward : kBackward, std::memory_order_acq_rel))
      return;
    if (i % 3 == 0) raiseForwardTop(taskOf(i));
    numReleased_.fetch_add(1, std::memory_order_relaxed);
    ready.push_back(i);
  }
  void raiseForwardTop(const Task& t) noexcept {
    std::atomic<int32_t>& top = forwardTop_[t.vertex];
    int32_t current = top.load(std::memory_order_relaxed);
    while (t.bucket > current && !top.compare_exchange_weak(current, t.bucket, std::memory_order_relaxed)) {
    }
  }
  // The held-back tasks of buckets that no direction has taken yet, as far
  // as the new phase lets them go (between the flows).
  void releaseDeferred(std::vector<uint32_t>& ready) {
    std::vector<uint32_t> held;
    held.swap(deferred_);
    for (const uint32_t i : held) claimOrDefer(i, ready);
  }

  // Every bucket of the source as done forward, then every bucket of the
  // target, top down, as done backward: the start entries, whose buckets
  // take no other extension.
  std::vector<Task> enterStartTasks() {
    std::vector<Task> entries;
    forEachBucket(source_, [&](int32_t x) { entries.push_back(Task{source_, x, TaskType::Forward}); });
    const auto& d = g_.out_graph[target_].value;
    const int64_t s = support_.stepSizes[target_];
    for (int64_t e = support_.roundToStep(g_, target_, d[1]); e >= d[0]; e -= s)
      entries.push_back(Task{target_, static_cast<int32_t>(e), TaskType::Backward});
    for (const Task& t : entries) {
      const uint32_t i = indexOf(t);
      if (i == kNone) continue;
      claimed_[i / 3] = t.type == TaskType::Forward ? kForward : kBackward;
      if (t.type == TaskType::Forward) raiseForwardTop(t);
    }
    return entries;
  }

  // One notification; a task whose counter steps from 1 to 0 is released
  // (an extension task only when its bucket has no extension yet). Any
  // thread may notify: the counts and the bucket claims are atomic, and a
  // release is ordered after every notification that counted towards it.
  void decreaseDependency(uint32_t i, std::vector<uint32_t>& ready) {
    if (i == kNone) {
      underflows_.fetch_add(1, std::memory_order_relaxed);  // a notification nobody counted: never a release
      return;
    }
    std::atomic_ref<unsigned> count(dependencies_[i]);
    unsigned c = count.load(std::memory_order_relaxed);
    do {
      if (c == 0) {
        underflows_.fetch_add(1, std::memory_order_relaxed);
        return;
      }
    } while (!count.compare_exchange_weak(c, c - 1, std::memory_order_acq_rel, std::memory_order_relaxed));
    if (c != 1) return;
    if (i % 3 == 2) {
      numReleased_.fetch_add(1, std::memory_order_relaxed);
      ready.push_back(i);
      return;
    }
    claimOrDefer(i, ready);
  }

  // The splices among ready[from..] pass their notifications on at once
  // (see the class comment); those they release do the same.
  void releaseSplices(std::vector<uint32_t>& ready, std::size_t from) {
    if (!early_) return;
    for (std::size_t r = from; r < ready.size(); ++r)
      if (ready[r] % 3 == 2) notifySplices(ready[r] / 3, ready);
  }
  // The splice of bucket k notifies the splices of its successors.
  void notifySplices(uint32_t k, std::vector<uint32_t>& ready) {
    // Forward entries come in pairs (forward task, then its splice).
    for (uint32_t j = forwardStart_[k] + 1; j < forwardStart_[k + 1]; j += 2)
      if (kept(forwardEdge_[j])) decreaseDependency(forwardList_[j], ready);
  }

  // The notifications of a start entry.
  void processEntry(const Task& done, std::vector<uint32_t>& ready) {
    const uint32_t i = indexOf(done);
    if (i == kNone) {  // a start entry outside the buckets (the target of an empty window)
      const std::size_t from = ready.size();
      auto dec = [&](const Task& t, uint32_t e) {
        if (kept(e)) decreaseDependency(indexOf(t), ready);
      };
      if (done.type == TaskType::Backward) backwardSuccessors(done.vertex, done.bucket, dec);
      else if (done.type == TaskType::Forward) forwardSuccessors(done.vertex, done.bucket, dec);
      releaseSplices(ready, from);
      return;
    }
    notifySuccessors(i, ready);
  }

  // The notifications of a finished task (on the pool a splice sent its
  // own when it was released).
  void notifySuccessors(uint32_t i, std::vector<uint32_t>& ready) {
    const uint32_t k = i / 3;
    const std::size_t from = ready.size();
    if (i % 3 == 1) {
      for (uint32_t j = backwardStart_[k]; j < backwardStart_[k + 1]; ++j)
        if (kept(backwardEdge_[j])) decreaseDependency(backwardList_[j], ready);
    } else if (i % 3 == 0) {
      for (uint32_t j = forwardStart_[k]; j < forwardStart_[k + 1]; ++j)
        if (kept(forwardEdge_[j])) decreaseDependency(forwardList_[j], ready);
    } else if (!early_) {
      notifySplices(k, ready);
    }
    releaseSplices(ready, from);
  }

  void processCompletion(uint32_t i, std::vector<uint32_t>& ready) {
    notifySuccessors(i, ready);
    numDone_.fetch_add(1, std::memory_order_relaxed);
  }

  // Runs one released task, keeping its failure; pooled runs also sum the
  // time spent in the work.
  template <class Work>
  void runTask(Exec& exec, Work& work, uint32_t i) {
    const Task t = taskOf(i);
    runs_[numRuns_.fetch_add(1, std::memory_order_relaxed)] = t;
    // After a failure or once the solve is to stop, tasks only complete the
    // bookkeeping.
    if (failed() || exec.stop.raised()) return;
    const auto start = timed_ ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    try {
      work(t);
    } catch (...) {
      recordFailure(i);
    }
    if (!timed_) return;
    workNanos_.fetch_add(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count(),
        std::memory_order_relaxed);
  }

  // Keeps the failure of the lowest failing task (kNone: the bookkeeping).
  void recordFailure(uint32_t i) {
    std::lock_guard lock(failureMutex_);
    if (!failure_ || i < failedTask_) failure_ = std::current_exception(), failedTask_ = i;
    failedFlag_.store(true, std::memory_order_release);
  }
  bool failed() const noexcept { return failedFlag_.load(std::memory_order_acquire); }

  const G& g_;
  const GraphSupport<G>& support_;
  const graph::GraphFilter& filter_;
  uint32_t source_;
  uint32_t target_;
  std::vector<uint32_t> offset_;
  std::vector<uint32_t> bucketVertex_;
  std::vector<uint32_t> byValue_;
  // Counted down atomically while tasks run.
  std::vector<unsigned> dependencies_;
  // Per bucket the direction whose extension task entered the run, if
  // any: claimed once, atomically while tasks run.
  static constexpr uint8_t kUnclaimed = 0, kForward = 1, kBackward = 2;
  std::vector<uint8_t> claimed_;
  // Per vertex the highest bucket value taken forward.
  std::vector<std::atomic<int32_t>> forwardTop_;
  std::optional<int64_t> split_;
  // 0 backward above the split, 1 forward below it, 2 the rest; a run
  // without a split starts at 2. Changes only between the flows.
  uint8_t phase_ = 2;
  std::mutex deferredMutex_;
  std::vector<uint32_t> deferred_;
  std::vector<uint32_t> forwardStart_, forwardList_, backwardStart_, backwardList_;
  std::vector<uint32_t> forwardEdge_, backwardEdge_;  // per list entry: the edge it crosses, kNone along a vertex
  std::vector<int64_t> shape_;
  bool hasShape_ = false;
  bool prepared_ = false;  // the counts are set for the next run
  std::size_t activeEntries_ = 0;
  bool timed_ = false;
  bool early_ = false;  // splices notify when released
  // The tasks in the order they started, at most one per task index.
  std::vector<Task> runs_;
  std::atomic<std::size_t> numRuns_{0};
  std::atomic<std::size_t> numReleased_{0}, numDone_{0};
  std::mutex failureMutex_;
  std::exception_ptr failure_;
  uint32_t failedTask_ = kNone;
  std::atomic<bool> failedFlag_{false};
  std::atomic<int64_t> workNanos_{0};
  std::atomic<std::size_t> underflows_{0};
};

}  // namespace ravlen::labeling
