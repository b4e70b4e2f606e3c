#include "core/thread_pool.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdio>
#include <exception>
#include <latch>
#include <memory>
#include <stdexcept>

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

void ThreadPool::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    // Nobody would run the job: its submitter would wait for ever.
    if (stopping_) throw std::logic_error("Job posted to a stopped thread pool");
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void ThreadPool::workerLoop() {
  RankScope scope(rank_);
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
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
    for (std::size_t h = 0; h < helpers; ++h) pool.post([batch] { batch->drain(); });
  } catch (...) {
    // Could not queue every helper: the calling thread runs what is left.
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

}  // namespace detail

}  // namespace ravlen
