#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace ravlen {

// A fixed pool of worker threads, made once and joined by stop() or at
// destruction; a stopped pool has no threads and never gets new ones.
//
// Pools are ranked: a thread that runs work of a pool of rank r may wait on
// batches and flows of pools of rank <= r only (the second pool's tasks may
// wait on the first pool, never the reverse). Debug builds assert this.
class ThreadPool {
 public:
  // A handle that puts jobs on the pool. Jobs posted this way must not throw
  // and must not block a worker waiting for other posted jobs; use runBatch
  // or runFlow for work that is waited on.
  class Scheduler {
   public:
    void schedule(std::function<void()> job) const { pool_->post(std::move(job)); }
    // `copies` runs of the same job, queued at once.
    void schedule(std::function<void()> job, std::size_t copies) const { pool_->post(std::move(job), copies); }
    ThreadPool& pool() const { return *pool_; }
    bool operator==(const Scheduler&) const = default;

   private:
    friend class ThreadPool;
    explicit Scheduler(ThreadPool* pool) : pool_(pool) {}
    ThreadPool* pool_;
  };

  ThreadPool(uint32_t numThreads, int rank);
  // stop().
  ~ThreadPool();

  // Lets the workers run what is still queued, then joins them. Afterwards
  // numThreads() is 0, so batches run inline on their caller, and post()
  // throws std::logic_error. Idempotent; not concurrent with post().
  void stop();

  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  Scheduler getScheduler() { return Scheduler(this); }
  void post(std::function<void()> job) { post(std::move(job), 1); }
  // Queues `copies` runs of the job under one lock and wakes at most that
  // many idle workers (busy ones take the rest when they finish).
  void post(std::function<void()> job, std::size_t copies);

  uint32_t numThreads() const { return static_cast<uint32_t>(workers_.size()); }
  int rank() const { return rank_; }

  // Rank of the pool whose work the calling thread runs; -1 outside pools.
  static int currentRank();

 private:
  friend class RankScope;
  void workerLoop();

  int rank_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  // Workers waiting on wake_.
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

namespace detail {
using BatchCall = void (*)(void* context, std::size_t index);
void runBatchPooled(ThreadPool& pool, std::size_t count, void* context, BatchCall call);
using FlowCall = void (*)(void* context, uint32_t item, std::vector<uint32_t>& released);
void runFlowPooled(ThreadPool& pool, std::size_t helpers, std::vector<uint32_t>&& seeds, void* context,
                   FlowCall call);
void checkWaitRank(const ThreadPool& pool);
}  // namespace detail

// Runs fn(0) ... fn(count - 1) and returns when all have finished.
//
// With numThreads <= 1 the items run inline on the calling thread, in order,
// and the first failure ends the loop. Otherwise every item is a task on the
// pool; the calling thread takes items too while it waits, so a batch
// finishes even when every worker is busy. After all items have ended, the
// failure of the lowest failing item is rethrown.
template <class F>
void runBatch(ThreadPool& pool, uint32_t numThreads, std::size_t count, F&& fn) {
  detail::checkWaitRank(pool);
  if (numThreads <= 1 || count <= 1) {
    for (std::size_t i = 0; i < count; ++i) fn(i);
    return;
  }
  using Fn = std::remove_reference_t<F>;
  detail::runBatchPooled(pool, count, const_cast<void*>(static_cast<const void*>(&fn)),
                         [](void* context, std::size_t index) { (*static_cast<Fn*>(context))(index); });
}

// Runs a flow of items: fn(item, released) runs one item and appends to
// `released` the items that may run now that it has ended; each released
// item runs once per release. Returns when every item has ended, then
// rethrows the failure of the lowest failing item; an item that fails
// releases nothing, and the others still run.
//
// With numThreads <= 1 every item runs inline on the calling thread, in
// first-in, first-out order of release (the seeds first, in order).
// Otherwise the calling thread and up to numThreads - 1 helper jobs on the
// pool run them: a thread goes on with the first item it released (it
// often reads what the thread just wrote), the others join one queue. A
// thread that finds the queue empty spins a little, then sleeps until
// items are queued or the flow is over; queueing wakes at most as many
// sleepers as there are new items. Every call of fn is ordered after the
// call that released its item.
template <class F>
void runFlow(ThreadPool& pool, uint32_t numThreads, std::vector<uint32_t> seeds, F&& fn) {
  detail::checkWaitRank(pool);
  using Fn = std::remove_reference_t<F>;
  const std::size_t helpers = numThreads <= 1 ? 0 : std::min<std::size_t>(numThreads - 1, pool.numThreads());
  if (helpers == 0) {
    std::deque<uint32_t> queue(seeds.begin(), seeds.end());
    std::vector<uint32_t> released;
    std::exception_ptr failure;
    uint32_t failedItem = 0;
    while (!queue.empty()) {
      const uint32_t item = queue.front();
      queue.pop_front();
      released.clear();
      try {
        fn(item, released);
      } catch (...) {
        if (!failure || item < failedItem) failure = std::current_exception(), failedItem = item;
        continue;
      }
      queue.insert(queue.end(), released.begin(), released.end());
    }
    if (failure) std::rethrow_exception(failure);
    return;
  }
  detail::runFlowPooled(pool, helpers, std::move(seeds), const_cast<void*>(static_cast<const void*>(&fn)),
                        [](void* context, uint32_t item, std::vector<uint32_t>& released) {
                          (*static_cast<Fn*>(context))(item, released);
                        });
}

}  // namespace ravlen
