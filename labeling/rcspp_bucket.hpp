#pragma once

// The building blocks of the bucket solver: its task identity, the rule
// that says which bucket of a neighbour a bucket notifies across an edge,
// and the refusal of graphs whose buckets cannot be ordered.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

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

// A vertex with a non-empty window and a step below 1 lies on a cycle on
// which the first resource does not grow: its buckets cannot be ordered,
// and a negative such cycle would be labelled forever.
template <class G>
void requirePositiveSteps(const GraphSupport<G>& support, const G& g) {
  const std::size_t n = g.num_vertices();
  if (support.stepSizes.size() < n)
    throw std::logic_error("Step sizes are not set up for graph " + std::to_string(static_cast<uint32_t>(g.graph_id)));
  for (std::size_t v = 0; v < n; ++v) {
    const auto& d = g.out_graph[v].value;
    if (d[1] >= d[0] && support.stepSizes[v] < 1)
      throw std::domain_error("Graph " + std::to_string(static_cast<uint32_t>(g.graph_id)) + ": vertex " + std::to_string(v) +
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
template <class G>
class BucketTaskGraph {
 public:
  BucketTaskGraph(const G& g, const GraphSupport<G>& support, const graph::GraphFilter& filter, uint32_t source,
                  uint32_t target)
      : g_(g), support_(support), filter_(filter), source_(source), target_(target) {}

  // Counts every notification the completions will send, then runs all
  // tasks to the end. Rethrows the first failure of a task after the drain.
  template <class Work>
  void run(Exec& exec, Work&& work) {
    requirePositiveSteps(support_, g_);
    dependencies_.clear();
    released_.clear();
    runs_.clear();
    failure_ = nullptr;
    outstanding_ = 0;
    underflows_ = 0;
    count();
    start();
    const bool inline_ = exec.settings->NumThreads <= 1;
    std::vector<Task> ready;
    while (outstanding_ > 0) {
      const Task t = done_.pop();
      ready.clear();
      notify(t, ready);
      for (const Task& r : ready) add(exec, inline_, r, work);
      --outstanding_;
    }
    if (failed()) std::rethrow_exception(failure_);
  }

  // For tests: what the last run did.
  const std::unordered_map<Task, unsigned, TaskHash>& dependencies() const noexcept { return dependencies_; }
  const std::vector<Task>& runs() const noexcept { return runs_; }
  std::size_t underflows() const noexcept { return underflows_; }
  std::size_t outstanding() const noexcept { return outstanding_; }
  std::size_t doneSize() const { return done_.size(); }

  // The bucket values of a vertex, empty for an empty window.
  template <class F>
  void forEachBucket(uint32_t v, F&& f) const {
    const auto& d = g_.out_graph[v].value;
    const int64_t s = support_.stepSizes[v];
    for (int64_t x = d[0]; x <= d[1]; x += s) f(static_cast<int32_t>(x));
  }

 private:
  // Each bucket's successors in the order the completions notify them;
  // emit(task) once per notification.
  // A splice stands in for the forward task of its bucket towards the
  // successors' splices only: their forward tasks must not run on labels
  // that bucket never got.
  template <class Emit>
  void forwardSuccessors(uint32_t b, int32_t x, Emit&& emit, bool spliceOnly = false) const {
    const int64_t s = support_.stepSizes[b];
    for (const auto& e : g_.out_graph[b].edges) {
      if (!filter_.is_existing_edge(e.value.id) || e.target_id == source_) continue;
      if (const auto m = optStep(support_, g_, TaskType::Forward, x, b, e.target_id, e.value)) {
        if (!spliceOnly) emit(Task{e.target_id, *m, TaskType::Forward});
        emit(Task{e.target_id, *m, TaskType::Splice});
      }
    }
    if (x + s <= g_.out_graph[b].value[1] && b != source_) {
      if (!spliceOnly) emit(Task{b, static_cast<int32_t>(x + s), TaskType::Forward});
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

  void count() {
    auto add = [this](const Task& t) { ++dependencies_[t]; };
    for (uint32_t v = 0; v < g_.num_vertices(); ++v)
      forEachBucket(v, [&](int32_t x) {
        forwardSuccessors(v, x, add);
        backwardSuccessors(v, x, add);
      });
  }

  // Every bucket of the source as done forward, then every bucket of the
  // target, top down, as done backward.
  void start() {
    forEachBucket(source_, [&](int32_t x) { enter(Task{source_, x, TaskType::Forward}); });
    std::vector<int32_t> top;
    const auto& d = g_.out_graph[target_].value;
    const int64_t s = support_.stepSizes[target_];
    for (int64_t e = support_.roundToStep(g_, target_, d[1]); e >= d[0]; e -= s) top.push_back(static_cast<int32_t>(e));
    for (const int32_t e : top) enter(Task{target_, e, TaskType::Backward});
  }
  void enter(const Task& t) {
    released_.emplace(t.vertex, t.bucket);
    ++outstanding_;
    done_.push(t);
  }

  void notify(const Task& done, std::vector<Task>& ready) {
    auto dec = [&](const Task& t) {
      auto& c = dependencies_[t];
      if (c == 0) {
        ++underflows_;  // a notification nobody counted: never a release
        return;
      }
      if (--c != 0) return;
      if (t.type != TaskType::Splice && !released_.emplace(t.vertex, t.bucket).second) return;
      ready.push_back(t);
    };
    if (done.type == TaskType::Backward) backwardSuccessors(done.vertex, done.bucket, dec);
    else forwardSuccessors(done.vertex, done.bucket, dec, done.type == TaskType::Splice);
  }

  template <class Work>
  void add(Exec& exec, bool inline_, const Task& t, Work& work) {
    ++outstanding_;
    runs_.push_back(t);
    if (failed()) {  // after a failure, tasks only complete the bookkeeping
      done_.push(t);
      return;
    }
    auto job = [this, t, &work] {
      try {
        work(t);
      } catch (...) {
        std::lock_guard lock(failureMutex_);
        if (!failure_) failure_ = std::current_exception();
      }
      done_.push(t);
    };
    if (inline_) return job();
    try {
      exec.getScheduler(Exec::Pool::First).schedule(job);
    } catch (...) {  // never leave an outstanding task without completion
      {
        std::lock_guard lock(failureMutex_);
        if (!failure_) failure_ = std::current_exception();
      }
      done_.push(t);
    }
  }

  bool failed() {
    std::lock_guard lock(failureMutex_);
    return failure_ != nullptr;
  }

  const G& g_;
  const GraphSupport<G>& support_;
  const graph::GraphFilter& filter_;
  uint32_t source_;
  uint32_t target_;
  std::unordered_map<Task, unsigned, TaskHash> dependencies_;
  std::set<std::tuple<uint32_t, int32_t>> released_;
  std::vector<Task> runs_;
  BlockingQueue<Task> done_;
  std::mutex failureMutex_;
  std::exception_ptr failure_;
  std::size_t outstanding_ = 0;
  std::size_t underflows_ = 0;
};

}  // namespace ravlen::labeling
