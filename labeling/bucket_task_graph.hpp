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
#include "labeling/blocking_queue.hpp"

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
// it runs inline at one thread, otherwise on the first pool.
//
// Splices at source buckets are neither counted nor notified: the source's
// start entries already pass its forward successors on, so a splice there
// would notify tasks a second time (edges into the source are otherwise
// harmless; the backward search never enters the source).
//
// The buckets of all vertices are numbered in one flat range (vertex by
// vertex, bucket values ascending); task index = 3 * bucket index + kind.
// Each run lists every bucket's successors once, as task indices in the
// order its completions notify them, and counts the dependencies from the
// same lists, so counting and notifying cannot disagree.
template <class G>
class BucketTaskGraph {
 public:
  static constexpr uint32_t kNone = ~uint32_t{0};

  BucketTaskGraph(const G& g, const GraphSupport<G>& support, const graph::GraphFilter& filter, uint32_t source,
                  uint32_t target)
      : g_(g), support_(support), filter_(filter), source_(source), target_(target) {}

  // Counts every notification the completions will send, then runs all
  // tasks to the end. Rethrows the first failure of a task after the drain.
  // Only the calling thread touches the counts, the released buckets and
  // the successor lists; workers only run work(task) and push completions.
  template <class Work>
  void run(Exec& exec, Work&& work) {
    run(exec, std::forward<Work>(work), [] {});
  }

  // The same in three phases when a split value is set (setSplit): first
  // only backward extensions of buckets at or above the split, then
  // betweenPhases() on the calling thread, then forward extensions below
  // the split, and last whatever is left. A task that its phase holds
  // back is only delayed, as a slow predecessor would delay it: the
  // bucket goes to whichever direction is released for it first, as in a
  // run without phases, so every bucket is still extended once.
  template <class Work, class Between>
  void run(Exec& exec, Work&& work, Between&& betweenPhases) {
    requirePositiveSteps(support_, g_);
    runs_.clear();
    failure_ = nullptr;
    failedFlag_.store(false, std::memory_order_relaxed);
    doneQueue_.clear();
    inlineDone_.clear();
    inlineHead_ = 0;
    numOutstanding_ = 0;
    inFlight_ = 0;
    recentTaskNanos_.store(0, std::memory_order_relaxed);
    underflows_ = 0;
    if (!sameShapeAsLastRun()) {
      hasShape_ = false;  // until the lists are complete
      numberBuckets();
      listSuccessors();
      initialCounts_ = dependencies_;
      hasShape_ = true;
    } else {
      dependencies_ = initialCounts_;
      std::fill(released_.begin(), released_.end(), uint8_t{0});
    }
    inline_ = exec.settings->NumThreads <= 1;
    claimed_.assign(released_.size(), kUnclaimed);
    if (forwardTop_.size() != g_.num_vertices()) forwardTop_ = std::vector<std::atomic<int32_t>>(g_.num_vertices());
    for (auto& top : forwardTop_) top.store(kNoBucket, std::memory_order_relaxed);
    deferred_.clear();
    phase_ = split_ ? 0 : 2;
    enterStartTasks();
    std::vector<uint32_t>& ready = ready_;
    // Finds the released tasks and submits them; a failure of the
    // bookkeeping itself is kept like a task's: drain, then report.
    auto release = [&](auto&& find) {
      try {
        ready.clear();
        find();
        // Released tasks run here, on the calling thread, when tasks have
        // lately been too small to pay for the hand-over to the pool and
        // back, and a single one while the pool has none: the calling
        // thread would only wait for it. Otherwise they go to the pool
        // and the calling thread stays free to release more.
        const bool here = inline_ || (handOverNanos_ >= 0 && ((ready.size() == 1 && inFlight_ == 0) ||
                                                             recentTaskNanos_.load(std::memory_order_relaxed) <
                                                                 handOverNanos_));
        for (std::size_t k = 0; k < ready.size(); ++k) addTask(exec, taskOf(ready[k]), work, here);
      } catch (...) {
        recordFailure();
      }
    };
    release([&] { releaseChainHeads(ready); });
    for (;;) {
      while (numOutstanding_ > 0) {
        const Task t = popDone();
        release([&] { processCompletion(t, ready); });
        --numOutstanding_;
      }
      if (phase_ >= 2) break;
      if (phase_ == 0 && !failed()) {
        try {
          betweenPhases();
        } catch (...) {
          recordFailure();
        }
      }
      ++phase_;
      release([&] { releaseDeferred(ready); });
    }
    if (failed()) std::rethrow_exception(failure_);
  }

  // The first-resource value from which the backward search takes the
  // buckets first; none runs without phases.
  void setSplit(std::optional<int64_t> split) noexcept { split_ = split; }
  std::optional<int64_t> split() const noexcept { return split_; }

  // Below this mean task time a task costs less than its trip through the
  // pool (a wake-up there and one back here).
  static constexpr int64_t kDefaultHandOverNanos = 20000;
  // The mean task time from which released tasks go to the pool; below 0
  // every task goes there (when NumThreads > 1).
  void setHandOverNanos(int64_t ns) noexcept { handOverNanos_ = ns; }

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
  // Whether the backward search has taken bucket k in this run so far.
  bool takenBackward(uint32_t k) const noexcept { return claimed_[k] == kBackward; }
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
  std::size_t underflows() const noexcept { return underflows_; }
  std::size_t outstanding() const noexcept { return numOutstanding_; }
  std::size_t doneSize() const { return doneQueue_.size() + (inlineDone_.size() - inlineHead_); }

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
  // the same windows, steps and kept edges (with their ends and first
  // consumptions). Keeps this run's description for the next.
  bool sameShapeAsLastRun() {
    std::swap(shape_, lastShape_);
    shape_.clear();
    const std::size_t n = g_.num_vertices();
    shape_.push_back(static_cast<int64_t>(n));
    for (std::size_t v = 0; v < n; ++v) {
      const auto& d = g_.out_graph[v].value;
      shape_.push_back(d[0]);
      shape_.push_back(d[1]);
      shape_.push_back(support_.stepSizes[v]);
      for (const auto& e : g_.out_graph[v].edges) {
        if (!filter_.is_existing_edge(e.value.id)) continue;
        shape_.push_back(e.target_id);
        shape_.push_back(e.value.consumption[0]);
      }
      shape_.push_back(-1);
      for (const auto& e : g_.in_graph[v].edges) {
        if (!filter_.is_existing_edge(e.value.id)) continue;
        shape_.push_back(e.target_id);
        shape_.push_back(e.value.consumption[0]);
      }
      shape_.push_back(-2);
    }
    return hasShape_ && shape_ == lastShape_;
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
    released_.assign(offset_[n], 0);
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

  // Each bucket's successors in the order the completions notify them;
  // emit(task) once per notification.
  // A splice stands in for the forward task of its bucket towards the
  // successors' splices only: their forward tasks must not run on labels
  // that bucket never got.
  template <class Emit>
  void forwardSuccessors(uint32_t b, int32_t x, Emit&& emit) const {
    const int64_t s = support_.stepSizes[b];
    for (const auto& e : g_.out_graph[b].edges) {
      if (!filter_.is_existing_edge(e.value.id) || e.target_id == source_) continue;
      if (const auto m = optStep(support_, g_, TaskType::Forward, x, b, e.target_id, e.value)) {
        emit(Task{e.target_id, *m, TaskType::Forward});
        emit(Task{e.target_id, *m, TaskType::Splice});
      }
    }
    if (x + s <= g_.out_graph[b].value[1] && b != source_) {
      emit(Task{b, static_cast<int32_t>(x + s), TaskType::Forward});
      emit(Task{b, static_cast<int32_t>(x + s), TaskType::Splice});
    }
  }
  template <class Emit>
  void backwardSuccessors(uint32_t b, int32_t x, Emit&& emit) const {
    const int64_t s = support_.stepSizes[b];
    for (const auto& e : g_.in_graph[b].edges) {
      if (!filter_.is_existing_edge(e.value.id) || e.target_id == source_) continue;
      if (const auto m = optStep(support_, g_, TaskType::Backward, x, b, e.target_id, e.value))
        emit(Task{e.target_id, *m, TaskType::Backward});
    }
    if (b == source_) return;
    if (x - s >= g_.out_graph[b].value[0] && b != target_)
      emit(Task{b, static_cast<int32_t>(x - s), TaskType::Backward});
    emit(Task{b, x, TaskType::Splice});
  }

  // Per bucket its forward list (forward and splice tasks interleaved as
  // notified) and its backward list, as task indices (kNone for a task
  // outside the buckets: a notification nobody counts). Counts every
  // entry, as initializeDependencies of the flat numbering.
  void listSuccessors() {
    const uint32_t buckets = offset_.back();
    forwardStart_.assign(buckets + 1, 0);
    backwardStart_.assign(buckets + 1, 0);
    forwardList_.clear();
    backwardList_.clear();
    for (uint32_t v = 0; v < g_.num_vertices(); ++v) {
      uint32_t k = offset_[v];
      forEachBucket(v, [&](int32_t x) {
        forwardSuccessors(v, x, [&](const Task& t) { forwardList_.push_back(indexOf(t)); });
        backwardSuccessors(v, x, [&](const Task& t) { backwardList_.push_back(indexOf(t)); });
        ++k;
        forwardStart_[k] = static_cast<uint32_t>(forwardList_.size());
        backwardStart_[k] = static_cast<uint32_t>(backwardList_.size());
      });
    }
    for (const uint32_t i : forwardList_)
      if (i != kNone) ++dependencies_[i];
    for (const uint32_t i : backwardList_)
      if (i != kNone) ++dependencies_[i];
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
        if (dependencies_[i] != 0 || released_[k]) continue;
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
  void claimOrDefer(uint32_t i, std::vector<uint32_t>& ready) {
    if (heldBack(i)) {
      deferred_.push_back(i);
      return;
    }
    released_[i / 3] = 1;
    claimed_[i / 3] = i % 3 == 0 ? kForward : kBackward;
    if (i % 3 == 0) raiseForwardTop(taskOf(i));
    ready.push_back(i);
  }
  void raiseForwardTop(const Task& t) noexcept {
    std::atomic<int32_t>& top = forwardTop_[t.vertex];
    if (t.bucket > top.load(std::memory_order_relaxed)) top.store(t.bucket, std::memory_order_relaxed);
  }
  // The held-back tasks of buckets that no direction has taken yet, as far
  // as the new phase lets them go.
  void releaseDeferred(std::vector<uint32_t>& ready) {
    std::vector<uint32_t> held;
    held.swap(deferred_);
    for (const uint32_t i : held)
      if (!released_[i / 3]) claimOrDefer(i, ready);
  }

  // Every bucket of the source as done forward, then every bucket of the
  // target, top down, as done backward.
  void enterStartTasks() {
    forEachBucket(source_, [&](int32_t x) { enter(Task{source_, x, TaskType::Forward}); });
    std::vector<int32_t> top;
    const auto& d = g_.out_graph[target_].value;
    const int64_t s = support_.stepSizes[target_];
    for (int64_t e = support_.roundToStep(g_, target_, d[1]); e >= d[0]; e -= s) top.push_back(static_cast<int32_t>(e));
    for (const int32_t e : top) enter(Task{target_, e, TaskType::Backward});
  }
  void enter(const Task& t) {
    const uint32_t i = indexOf(t);
    if (i != kNone) {
      released_[i / 3] = 1;
      claimed_[i / 3] = t.type == TaskType::Forward ? kForward : kBackward;
      if (t.type == TaskType::Forward) raiseForwardTop(t);
    }
    ++numOutstanding_;
    pushDone(t);
  }

  // One notification; a task whose counter steps from 1 to 0 is released
  // (an extension task only when its bucket has no extension yet).
  void decreaseDependency(uint32_t i, std::vector<uint32_t>& ready) {
    if (i == kNone || dependencies_[i] == 0) {
      ++underflows_;  // a notification nobody counted: never a release
      return;
    }
    if (--dependencies_[i] != 0) return;
    if (i % 3 == 2) {
      ready.push_back(i);
      return;
    }
    if (!released_[i / 3]) claimOrDefer(i, ready);
  }

  void processCompletion(const Task& done, std::vector<uint32_t>& ready) {
    const uint32_t i = indexOf(done);
    if (i == kNone) {  // a start entry outside the buckets (the target of an empty window)
      auto dec = [&](const Task& t) { decreaseDependency(indexOf(t), ready); };
      if (done.type == TaskType::Backward) backwardSuccessors(done.vertex, done.bucket, dec);
      else if (done.type == TaskType::Forward) forwardSuccessors(done.vertex, done.bucket, dec);
      return;
    }
    const uint32_t k = i / 3;
    if (done.type == TaskType::Backward) {
      for (uint32_t j = backwardStart_[k]; j < backwardStart_[k + 1]; ++j) decreaseDependency(backwardList_[j], ready);
      return;
    }
    const bool spliceOnly = done.type == TaskType::Splice;
    for (uint32_t j = forwardStart_[k]; j < forwardStart_[k + 1]; ++j) {
      const uint32_t s = forwardList_[j];
      // Forward entries come in pairs (forward task, then its splice).
      if (spliceOnly && (j - forwardStart_[k]) % 2 == 0) continue;
      decreaseDependency(s, ready);
    }
  }

  template <class Work>
  void addTask(Exec& exec, const Task& t, Work& work, bool here) {
    ++numOutstanding_;
    runs_.push_back(t);
    // After a failure or once the solve is to stop, tasks only complete the
    // bookkeeping.
    if (failed() || exec.stop.raised()) {
      pushDone(t);
      return;
    }
    if (here) {
      timed(work, t);
      pushDone(t);
      return;
    }
    ++inFlight_;
    auto job = [this, t, &work] {
      timed(work, t);
      doneQueue_.push(t);
    };
    try {
      exec.getScheduler(Exec::Pool::First).schedule(job);
    } catch (...) {  // never leave an outstanding task without completion
      recordFailure();
      doneQueue_.push(t);
    }
  }

  // Runs one task, keeping its failure; with a pool it also feeds the
  // running mean of task times (racy by design: it only steers where tasks
  // run).
  template <class Work>
  void timed(Work& work, const Task& t) {
    const auto start = inline_ ? std::chrono::steady_clock::time_point{} : std::chrono::steady_clock::now();
    try {
      work(t);
    } catch (...) {
      recordFailure();
    }
    if (inline_) return;
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    const int64_t mean = recentTaskNanos_.load(std::memory_order_relaxed);
    recentTaskNanos_.store(mean + (ns - mean) / 8, std::memory_order_relaxed);
  }

  // Completions of tasks that ended on the calling thread go to a plain
  // first-in, first-out list there, those of the pool's workers to the
  // blocking queue; the calling thread takes its own first.
  void pushDone(const Task& t) {
    if (inlineHead_ == inlineDone_.size()) {
      inlineDone_.clear();
      inlineHead_ = 0;
    }
    inlineDone_.push_back(t);
  }
  Task popDone() {
    if (inlineHead_ < inlineDone_.size()) return inlineDone_[inlineHead_++];
    --inFlight_;
    return doneQueue_.pop();
  }

  void recordFailure() {
    std::lock_guard lock(failureMutex_);
    if (!failure_) failure_ = std::current_exception();
    failedFlag_.store(true, std::memory_order_release);
  }
  bool failed() const noexcept { return failedFlag_.load(std::memory_order_acquire); }

  const G& g_;
  const GraphSupport<G>& support_;
  const graph::GraphFilter& filter_;
  uint32_t source_;
  uint32_t target_;
  bool inline_ = true;
  std::vector<uint32_t> offset_;
  std::vector<uint32_t> bucketVertex_;
  std::vector<unsigned> dependencies_;
  std::vector<uint8_t> released_;  // per bucket: an extension task entered the run
  // Per bucket the direction that took it in this run.
  static constexpr uint8_t kUnclaimed = 0, kForward = 1, kBackward = 2;
  std::vector<uint8_t> claimed_;
  // Per vertex the highest bucket value taken forward; written on the
  // calling thread only.
  std::vector<std::atomic<int32_t>> forwardTop_;
  std::optional<int64_t> split_;
  // 0 backward above the split, 1 forward below it, 2 the rest; a run
  // without a split starts at 2.
  uint8_t phase_ = 2;
  std::vector<uint32_t> deferred_;
  std::vector<uint32_t> forwardStart_, forwardList_, backwardStart_, backwardList_;
  std::vector<uint32_t> ready_;
  std::vector<unsigned> initialCounts_;
  std::vector<int64_t> shape_, lastShape_;
  bool hasShape_ = false;
  std::vector<Task> runs_;
  BlockingQueue<Task> doneQueue_;
  std::vector<Task> inlineDone_;
  std::size_t inlineHead_ = 0;
  std::mutex failureMutex_;
  std::exception_ptr failure_;
  std::atomic<bool> failedFlag_{false};
  std::size_t numOutstanding_ = 0;
  std::size_t inFlight_ = 0;
  int64_t handOverNanos_ = kDefaultHandOverNanos;
  std::atomic<int64_t> recentTaskNanos_{0};  // tasks handed to the pool whose completion was not taken yet
  std::size_t underflows_ = 0;
};

}  // namespace ravlen::labeling
