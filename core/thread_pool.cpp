#include "core/thread_pool.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cassert>
#include <cstdio>
#include <exception>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace ravlen {

namespace {
thread_local int tlsRank = -1;
}  // namespace

// Marks the calling thread as running work of a pool for its lifetime.
class RankScope {
 public:
  explicit RankScope(int rank) : saved_(tlsRank) { tlsRank = rank; }
  ~RankScope() { tlsRank = saved_; }
  RankScope(const RankScope&) = delete;
  RankScope& operator=(const RankScope&) = delete;

 private:
  int saved_;
};

int ThreadPool::currentRank() { return tlsRank; }

ThreadPool::ThreadPool(uint32_t numThreads, int rank) : rank_(rank) {
  workers_.reserve(numThreads);
  try {
    for (uint32_t i = 0; i < numThreads; ++i) workers_.emplace_back([this] { workerLoop(); });
  } catch (...) {
    stop();
    throw;
  }
}

ThreadPool::~ThreadPool() { stop(); }

void ThreadPool::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : workers_) t.join();
  workers_.clear();
}

void ThreadPool::post(std::function<void()> job, std::size_t copies) {
  if (copies == 0) return;
  std::size_t wake = 0, idle = 0;
  {
    std::lock_guard lock(mutex_);
    // Nobody would run the job: its submitter would wait for ever.
    if (stopping_) throw std::logic_error("Job posted to a stopped thread pool");
    for (std::size_t k = 1; k < copies; ++k) jobs_.push_back(job);
    jobs_.push_back(std::move(job));
    idle = idle_;
    wake = std::min(copies, idle);
  }
  // One call wakes every idle worker; otherwise one call per job.
  if (wake == 0) return;
  if (wake == idle) {
    wake_.notify_all();
    return;
  }
  for (std::size_t k = 0; k < wake; ++k) wake_.notify_one();
}

void ThreadPool::workerLoop() {
  RankScope scope(rank_);
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      if (!stopping_ && jobs_.empty()) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
      }
      if (jobs_.empty()) return;  // stopping and drained
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job();
    } catch (...) {
      // Posted jobs are documented not to throw; an escaped exception has no
      // owner left to receive it.
      std::fputs("ravlen: exception escaped a thread-pool job\n", stderr);
      std::terminate();
    }
  }
}

namespace detail {

void checkWaitRank([[maybe_unused]] const ThreadPool& pool) {
  // Work of a lower-ranked pool must never wait on a higher-ranked one.
  assert(ThreadPool::currentRank() < 0 || pool.rank() <= ThreadPool::currentRank());
}

namespace {

struct Batch {
  Batch(std::size_t n, void* ctx, BatchCall fn, int r)
      : count(n), context(ctx), call(fn), rank(r), done(static_cast<std::ptrdiff_t>(n)), errors(n) {}

  // Claims and runs items until none is left. Once every item is claimed,
  // late callers return without touching the caller's function.
  void drain() {
    for (;;) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      {
        RankScope scope(rank);
        try {
          call(context, i);
        } catch (...) {
          errors[i] = std::current_exception();
        }
      }
      done.count_down();
    }
  }

  const std::size_t count;
  void* const context;
  const BatchCall call;
  const int rank;
  std::atomic<std::size_t> next{0};
  std::latch done;
  std::vector<std::exception_ptr> errors;
};

}  // namespace

void runBatchPooled(ThreadPool& pool, std::size_t count, void* context, BatchCall call) {
  // Shared so that helper jobs that start after the batch returned still
  // find valid state (and no item to run).
  auto batch = std::make_shared<Batch>(count, context, call, pool.rank());
  const std::size_t helpers = std::min<std::size_t>(count - 1, pool.numThreads());
  try {
    pool.post([batch] { batch->drain(); }, helpers);
  } catch (...) {
    // Could not queue the helpers: the calling thread runs what is left.
  }
  batch->drain();
  batch->done.wait();
  // A helper may drop the last reference to the batch after this returns;
  // the failures move out first so that no exception object is released
  // on a helper thread while the caller still reads it.
  const std::vector<std::exception_ptr> errors = std::move(batch->errors);
  for (const auto& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

namespace {

// Waits briefly for the next item before a thread sleeps: a wake-up costs
// the waker a system call and the sleeper tens of microseconds.
constexpr auto kFlowSpin = std::chrono::microseconds(30);

void pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

struct Flow {
  Flow(void* ctx, FlowCall fn, int r) : context(ctx), call(fn), rank(r) {}

  // Takes the next item; false once the flow is over. A thread counts as
  // spinning while it waits without sleeping, so that queueing wakes
  // sleepers only for the items the spinning threads leave.
  bool take(uint32_t& item) {
    auto spinUntil = std::chrono::steady_clock::time_point{};
    for (unsigned round = 0;; ++round) {
      if (queued.load(std::memory_order_acquire) > 0) {
        std::lock_guard lock(mutex);
        if (pop(item)) {
          if (round > 0) spinning.fetch_sub(1, std::memory_order_relaxed);
          return true;
        }
      }
      if (outstanding.load(std::memory_order_acquire) == 0) {
        if (round > 0) spinning.fetch_sub(1, std::memory_order_relaxed);
        return false;
      }
      if (round == 0) {
        spinning.fetch_add(1, std::memory_order_relaxed);
        spinUntil = std::chrono::steady_clock::now() + kFlowSpin;
      }
      if (round % 64 != 63 || std::chrono::steady_clock::now() < spinUntil) {
        pause();
        continue;
      }
      std::unique_lock lock(mutex);
      spinning.fetch_sub(1, std::memory_order_relaxed);
      ++sleepers;
      wake.wait(lock, [this] { return head < queue.size() || outstanding.load(std::memory_order_acquire) == 0; });
      --sleepers;
      return pop(item);
    }
  }

  // Under the lock.
  bool pop(uint32_t& item) {
    if (head == queue.size()) return false;
    item = queue[head++];
    if (head == queue.size()) queue.clear(), head = 0;
    queued.store(queue.size() - head, std::memory_order_release);
    return true;
  }

  // Ends an item: the items it released count as outstanding before it
  // stops counting. The first of them is the thread's next item, the
  // others go to the queue; returns false when there is no next item.
  // Items that cannot be queued fail their releaser.
  bool finish(uint32_t item, const std::vector<uint32_t>& released, uint32_t& next) {
    const bool hasNext = !released.empty();
    if (hasNext) {
      outstanding.fetch_add(released.size(), std::memory_order_relaxed);
      next = released.front();
    }
    if (released.size() > 1) {
      std::size_t wakeups = 0, idle = 0;
      try {
        std::lock_guard lock(mutex);
        queue.insert(queue.end(), released.begin() + 1, released.end());
        queued.store(queue.size() - head, std::memory_order_release);
        // Sleepers for the queued items beyond one per spinning thread, at
        // most one per item queued now.
        idle = sleepers;
        const std::size_t backlog = queue.size() - head;
        const std::size_t spinners = std::min(backlog, spinning.load(std::memory_order_relaxed));
        wakeups = std::min({backlog - spinners, idle, released.size() - 1});
      } catch (...) {
        outstanding.fetch_sub(released.size() - 1, std::memory_order_relaxed);
        fail(item);
      }
      if (wakeups > 0 && wakeups == idle) {
        wake.notify_all();
      } else {
        for (std::size_t k = 0; k < wakeups; ++k) wake.notify_one();
      }
    }
    if (outstanding.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      // The lock orders the last count against a sleeper's test of it.
      { std::lock_guard lock(mutex); }
      wake.notify_all();
    }
    return hasNext;
  }

  void fail(uint32_t item) {
    std::lock_guard lock(mutex);
    if (!failure || item < failedItem) failure = std::current_exception(), failedItem = item;
  }

  void work() {
    std::vector<uint32_t> released;
    uint32_t item = 0;
    bool have = take(item);
    while (have) {
      released.clear();
      {
        RankScope scope(rank);
        try {
          call(context, item, released);
        } catch (...) {
          released.clear();
          fail(item);
        }
      }
      const uint32_t done = item;
      have = finish(done, released, item) || take(item);
    }
  }

  void* const context;
  const FlowCall call;
  const int rank;
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<uint32_t> queue;
  std::size_t head = 0;
  std::atomic<std::size_t> queued{0};      // queue.size() - head, read without the lock
  std::atomic<std::size_t> outstanding{0};  // items queued or running
  std::size_t sleepers = 0;
  std::atomic<std::size_t> spinning{0};
  std::exception_ptr failure;
  uint32_t failedItem = 0;
};

}  // namespace

void runFlowPooled(ThreadPool& pool, std::size_t helpers, std::vector<uint32_t>&& seeds, void* context,
                   FlowCall call) {
  if (seeds.empty()) return;
  // Shared so that helpers still in the flow, or starting after it
  // returned, find valid state. Once no item is outstanding none can be
  // released any more, so no helper calls an item after that: the caller
  // returns without waiting for them, and its view of every item's work
  // comes through the outstanding count.
  auto flow = std::make_shared<Flow>(context, call, pool.rank());
  flow->outstanding.store(seeds.size(), std::memory_order_relaxed);
  flow->queue = std::move(seeds);
  flow->queued.store(flow->queue.size(), std::memory_order_relaxed);
  try {
    pool.post([flow] { flow->work(); }, helpers);
  } catch (...) {
    // Could not queue the helpers: the calling thread runs every item.
  }
  flow->work();
  std::exception_ptr failure;
  {
    std::lock_guard lock(flow->mutex);
    failure = std::move(flow->failure);
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace detail

}  // namespace ravlen
