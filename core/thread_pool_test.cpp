/*
 * Checks the thread pool, its batches and its flows with real threads, mainly through an Exec
 * whose first pool has rank 0 and whose second has rank 1. A test sets settings.NumThreads, builds
 * the Exec, runs work whose items count or record themselves, and compares the results once the
 * call has returned. BlockedWorkers keeps workers busy so that the calling thread must do all the
 * work, and FlowDag supplies random graphs with start and end ticks that show the order of items.
 * Thread counts of 0 and 1 reach the inline paths, larger ones the pooled paths.
 */
#include "core/thread_pool.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/exec.hpp"
#include "core/test_util.hpp"

namespace ravlen {
namespace {

using test::countThreads;

// The pools get their size when the Exec is built, so a test sets NumThreads before that.
struct ExecFixture : ::testing::Test {
  Settings settings;
  Logger log{Logger::Level::Off, Logger::Level::Off, ""};
};

// Occupies `workers` workers of a pool until release is counted down.
struct BlockedWorkers {
  std::latch release{1};
  std::latch started;
  // Returns only when each of the jobs holds a worker. `workers` must not exceed the pool's idle
  // threads: a job that never starts leaves the latch above zero and this wait never ends. The
  // jobs use both latches through `this`, so the object has to stay in place while they run.
  BlockedWorkers(ThreadPool& pool, int workers) : started(workers) {
    for (int i = 0; i < workers; ++i)
      pool.post([this] {
        started.count_down();
        release.wait();
      });
    started.wait();
  }
};

TEST_F(ExecFixture, SchedulerChoice) {
  settings.NumThreads = 2;
  Exec exec(log, &settings);
  EXPECT_EQ(&exec.getScheduler(Exec::Pool::Second).pool(), &exec.secondPool);
  EXPECT_EQ(&exec.getScheduler(Exec::Pool::First).pool(), &exec.firstPool);
  EXPECT_EQ(&exec.getScheduler(static_cast<Exec::Pool>(2)).pool(), &exec.firstPool);
  EXPECT_EQ(exec.firstPool.numThreads(), 2u);
  EXPECT_EQ(exec.secondPool.numThreads(), 2u);
}

TEST_F(ExecFixture, WorkersStartOnceAndJoinAtDestruction) {
  // Taken before the Exec exists, so that threads the process already has do not count.
  const int before = countThreads();
  {
    settings.NumThreads = 3;
    Exec exec(log, &settings);
    // Three workers in each of the two pools: 3 + 3 = 6.
    EXPECT_EQ(countThreads(), before + 6);
    for (int round = 0; round < 5; ++round)
      exec.runBatch(Exec::Pool::First, 50, [](std::size_t) {});
    EXPECT_EQ(countThreads(), before + 6);  // no thread per task
  }
  EXPECT_EQ(countThreads(), before);
}

TEST_F(ExecFixture, ReleaseJoinsTheWorkersAndLaterWorkRunsInline) {
  const int before = countThreads();
  settings.NumThreads = 3;
  Exec exec(log, &settings);
  // Both pools do nested work first, so release() has to join workers that have already run items.
  exec.runBatch(Exec::Pool::Second, 20,
                [&](std::size_t) { exec.runBatch(Exec::Pool::First, 20, [](std::size_t) {}); });
  exec.release();
  EXPECT_EQ(countThreads(), before);
  EXPECT_EQ(exec.firstPool.numThreads(), 0u);
  EXPECT_EQ(exec.secondPool.numThreads(), 0u);
  // Batches still run every item, on the calling thread, with their failures.
  const auto caller = std::this_thread::get_id();
  std::vector<int> hits(10, 0);
  // With no workers left, runBatchPooled computes min(9, 0) = 0 helpers, and post() returns on
  // zero copies before it looks at the stopped flag. The caller then drains all ten items and
  // rethrows at the end. That is why every hit is 1 although item 2 throws; the inline loop would
  // have stopped after three.
  EXPECT_THROW(exec.runBatch(Exec::Pool::First, hits.size(), [&](std::size_t i) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    ++hits[i];
    if (i == 2) throw std::runtime_error("x");
  }), std::runtime_error);
  EXPECT_EQ(hits, std::vector<int>(10, 1));
  // A posted job would never run: refused.
  EXPECT_THROW(exec.getScheduler(Exec::Pool::First).schedule([] {}), std::logic_error);
  exec.release();
}

TEST_F(ExecFixture, InlineAtZeroAndOneThread) {
  for (uint32_t n : {0u, 1u}) {
    settings.NumThreads = n;
    Exec exec(log, &settings);
    std::vector<std::size_t> order;
    const auto caller = std::this_thread::get_id();
    exec.runBatch(Exec::Pool::Second, 10, [&](std::size_t i) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      order.push_back(i);
    });
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Inline, the first failure ends the loop.
    std::size_t ran = 0;
    EXPECT_THROW(exec.runBatch(Exec::Pool::First, 10, [&](std::size_t i) {
      ++ran;
      if (i == 3) throw std::runtime_error("x");
    }), std::runtime_error);
    // Items 0, 1, 2 and 3 ran; the throw from item 3 kept 4 to 9 from starting.
    EXPECT_EQ(ran, 4u);
  }
}

TEST_F(ExecFixture, EveryItemRunsOnceAcrossThreads) {
  settings.NumThreads = 4;
  Exec exec(log, &settings);
  std::vector<std::atomic<int>> hits(10000);
  std::mutex m;
  std::set<std::thread::id> threads;
  exec.runBatch(Exec::Pool::First, hits.size(), [&](std::size_t i) {
    hits[i].fetch_add(1);
    // The sleep in 100 of the 10000 items gives the other threads time to claim some, so that one
    // thread does not empty the batch alone. The set is not atomic and needs the mutex.
    if (i % 100 == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      std::lock_guard lock(m);
      threads.insert(std::this_thread::get_id());
    }
  });
  for (auto& h : hits) ASSERT_EQ(h.load(), 1);
  EXPECT_GT(threads.size(), 1u);
}

TEST_F(ExecFixture, FirstFailureInItemOrderAfterAllItemsEnd) {
  settings.NumThreads = 4;
  Exec exec(log, &settings);
  // Failures are kept by item index and scanned from 0, so the order in time does not matter. If
  // item 40 won, its logic_error would not match the runtime_error handler below and would fail
  // the test. Failing items count themselves before they throw, so the total is still 64.
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> finished{0};
    try {
      exec.runBatch(Exec::Pool::First, 64, [&](std::size_t i) {
        // Item 40 fails fast, item 7 fails late: 7 must still win.
        if (i == 7) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          finished.fetch_add(1);
          throw std::runtime_error("item 7");
        }
        if (i == 40) {
          finished.fetch_add(1);
          throw std::logic_error("item 40");
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        finished.fetch_add(1);
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "item 7");
    }
    EXPECT_EQ(finished.load(), 64);  // nothing still running after the rethrow
  }
}

TEST_F(ExecFixture, SecondPoolTasksWaitOnFirstPoolBatches) {
  settings.NumThreads = 3;
  Exec exec(log, &settings);
  std::atomic<int> inner{0};
  std::atomic<bool> wrongPool{false};
  exec.runBatch(Exec::Pool::Second, 12, [&](std::size_t) {
    exec.runBatch(Exec::Pool::First, 25, [&](std::size_t) {
      if (ThreadPool::currentRank() != 0) wrongPool = true;
      inner.fetch_add(1);
    });
    // The thread may have run rank 0 items itself during the inner batch, so this also checks that
    // its former rank is put back afterwards.
    if (ThreadPool::currentRank() != 1) wrongPool = true;
  });
  EXPECT_EQ(inner.load(), 12 * 25);
  EXPECT_FALSE(wrongPool.load());
}

TEST_F(ExecFixture, NestedBatchesOnOnePoolDoNotHang) {
  // Every worker waits on an inner batch of the same pool: the waiting
  // threads run the inner items themselves.
  settings.NumThreads = 2;
  Exec exec(log, &settings);
  std::atomic<int> inner{0};
  exec.runBatch(Exec::Pool::First, 8, [&](std::size_t) {
    // Waiting on a pool of equal rank is allowed; only a higher one is refused.
    exec.runBatch(Exec::Pool::First, 8, [&](std::size_t) { inner.fetch_add(1); });
  });
  EXPECT_EQ(inner.load(), 64);
}

TEST_F(ExecFixture, BatchFinishesWhileEveryWorkerIsBlocked) {
  settings.NumThreads = 2;
  Exec exec(log, &settings);
  BlockedWorkers blocked(exec.firstPool, 2);
  std::atomic<int> ran{0};
  // The helper jobs stay queued behind the blocked ones, so the caller claims all five items.
  // Helpers that start later find no index below the count and return without calling the lambda,
  // which is gone by then.
  exec.runBatch(Exec::Pool::First, 5, [&](std::size_t) { ran.fetch_add(1); });
  EXPECT_EQ(ran.load(), 5);
  // Without this the workers would never leave their wait, and joining them at the end of the test
  // would hang.
  blocked.release.count_down();
}

TEST_F(ExecFixture, SchedulerRunsPostedJobs) {
  settings.NumThreads = 2;
  Exec exec(log, &settings);
  std::latch done(100);
  auto scheduler = exec.getScheduler(Exec::Pool::First);
  for (int i = 0; i < 100; ++i) scheduler.schedule([&] { done.count_down(); });
  // Posting does not wait for the jobs, so the latch is what shows that all 100 ran.
  done.wait();
}

TEST_F(ExecFixture, PostedCopiesWakeAsManyIdleWorkers) {
  // Each copy waits until all have started: one woken worker alone would
  // wait for ever (here: until the guard gives up).
  settings.NumThreads = 4;
  Exec exec(log, &settings);
  for (int round = 0; round < 20; ++round) {
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    bool allMet = true;
    std::latch done(4);
    exec.firstPool.post(
        [&] {
          std::unique_lock lock(m);
          ++arrived;
          cv.notify_all();
          if (!cv.wait_for(lock, std::chrono::seconds(5), [&] { return arrived == 4; })) allMet = false;
          // Unlocked before the count goes down: the last count lets the test thread end the round
          // and destroy the mutex, which a later unlock would still touch.
          lock.unlock();
          done.count_down();
        },
        4);
    done.wait();
    ASSERT_TRUE(allMet) << "round " << round;
  }
  exec.release();
  EXPECT_THROW(exec.firstPool.post([] {}, 3), std::logic_error);
  exec.firstPool.post([] {}, 0);  // nothing to queue: no error
}

// A random dependency graph run as a flow: item i waits for its
// predecessors (lower items), and the one that ends last releases it.
struct FlowDag {
  // Edges run from a lower to a higher item, so the graph has no cycle and item 0 is always a
  // seed. The same predecessor may be drawn twice: the item then stands twice in its successor
  // list and its count is 2, so the two decrements still release it once.
  explicit FlowDag(uint32_t seed, uint32_t n) : successors(n), counts(n), start(n), end(n), runs(n) {
    std::mt19937 rng(seed);
    for (uint32_t i = 1; i < n; ++i) {
      const uint32_t k = std::uniform_int_distribution<uint32_t>(0, 3)(rng);
      for (uint32_t j = 0; j < k; ++j) {
        const uint32_t p = std::uniform_int_distribution<uint32_t>(0, i - 1)(rng);
        successors[p].push_back(i);
        ++counts[i];
      }
    }
    for (uint32_t i = 0; i < n; ++i)
      if (counts[i] == 0) seeds.push_back(i);
  }
  void item(uint32_t i, std::vector<uint32_t>& released) {
    start[i] = clock.fetch_add(1);
    runs[i].fetch_add(1);
    if (i % 97 == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    // The end tick must be taken before any count below drops. Once this item has decremented a
    // successor, another predecessor on another thread may release it, and it could start with a
    // lower tick than this end.
    end[i] = clock.fetch_add(1);
    // Only the decrement that finds 1 releases the successor, so exactly one predecessor does it,
    // however many end at the same time.
    for (const uint32_t s : successors[i])
      if (counts[s].fetch_sub(1) == 1) released.push_back(s);
  }
  std::vector<std::vector<uint32_t>> successors;
  // Edges into each item whose predecessor has not ended yet.
  std::vector<std::atomic<int>> counts;
  std::vector<uint32_t> seeds;
  // Plain integers suffice, as each slot is written by its own item's run and read by the test
  // after the flow has returned.
  std::vector<uint64_t> start, end;
  std::vector<std::atomic<int>> runs;
  std::atomic<uint64_t> clock{0};
};

TEST_F(ExecFixture, FlowRunsEveryItemOnceAfterItsReleasers) {
  for (const uint32_t threads : {1u, 8u}) {
    settings.NumThreads = threads;
    Exec exec(log, &settings);
    for (uint32_t seed = 1; seed <= 10; ++seed) {
      FlowDag dag(seed, 3000);
      runFlow(exec.firstPool, threads, dag.seeds,
              [&](uint32_t i, std::vector<uint32_t>& released) { dag.item(i, released); });
      for (uint32_t i = 0; i < dag.runs.size(); ++i) {
        ASSERT_EQ(dag.runs[i].load(), 1) << "item " << i << " seed " << seed;
        // Checked for each edge, not just for the one that released the successor.
        for (const uint32_t s : dag.successors[i]) ASSERT_LT(dag.end[i], dag.start[s]) << "seed " << seed;
      }
    }
  }
}

TEST_F(ExecFixture, FlowInlineRunsInReleaseOrder) {
  settings.NumThreads = 1;
  Exec exec(log, &settings);
  // 0 releases 2 and 3, 1 releases 4; 2 releases 5.
  const std::vector<std::vector<uint32_t>> next = {{2, 3}, {4}, {5}, {}, {}, {}};
  std::vector<uint32_t> order;
  const auto caller = std::this_thread::get_id();
  // The queue goes from 0 1 to 1 2 3 after item 0, to 2 3 4 after item 1, and to 3 4 5 after item
  // 2.
  runFlow(exec.firstPool, 1, {0, 1}, [&](uint32_t i, std::vector<uint32_t>& released) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    order.push_back(i);
    released.insert(released.end(), next[i].begin(), next[i].end());
  });
  EXPECT_EQ(order, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(ExecFixture, FlowRethrowsTheLowestFailureAfterEveryItemEnded) {
  // Unlike an inline batch, an inline flow goes on after a failure, so one thread and four must
  // give the same result.
  for (const uint32_t threads : {1u, 4u}) {
    settings.NumThreads = threads;
    Exec exec(log, &settings);
    for (int round = 0; round < 10; ++round) {
      std::vector<uint32_t> seeds(64);
      std::iota(seeds.begin(), seeds.end(), 0u);
      std::atomic<int> finished{0};
      std::atomic<bool> dropped{false};
      try {
        runFlow(exec.firstPool, threads, seeds, [&](uint32_t i, std::vector<uint32_t>& released) {
          if (i == 1000) dropped = true;  // released by a failing item
          if (i >= 64) return;
          // Item 40 fails fast and would release 1000, item 7 fails late:
          // 7 is rethrown, 1000 never runs.
          if (i == 7) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            finished.fetch_add(1);
            throw std::runtime_error("item 7");
          }
          if (i == 40) {
            // Pushed before the throw, so the flow has to discard a list that is already filled.
            released.push_back(1000);
            finished.fetch_add(1);
            throw std::logic_error("item 40");
          }
          // The 62 items that succeed each release one follower, 64 to 127, which returns at once
          // and is not counted in `finished`.
          released.push_back(64 + i);
          std::this_thread::sleep_for(std::chrono::microseconds(50));
          finished.fetch_add(1);
        });
        ADD_FAILURE() << "no exception";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "item 7");
      }
      EXPECT_EQ(finished.load(), 64);  // nothing still running after the rethrow
      EXPECT_FALSE(dropped.load());
    }
  }
}

TEST_F(ExecFixture, FlowFinishesWhileEveryWorkerIsBlocked) {
  // The calling thread runs the whole flow; the helpers start once the
  // workers are free again, after the flow returned, and find it closed.
  settings.NumThreads = 2;
  Exec exec(log, &settings);
  BlockedWorkers blocked(exec.firstPool, 2);
  FlowDag dag(3, 500);
  runFlow(exec.firstPool, 2, dag.seeds, [&](uint32_t i, std::vector<uint32_t>& released) { dag.item(i, released); });
  for (const auto& r : dag.runs) ASSERT_EQ(r.load(), 1);
  blocked.release.count_down();
  // A second flow on the same pool, while the first one's helper may still be waiting to start.
  // That helper holds its own flow's state, finds nothing outstanding there and leaves this graph
  // alone.
  FlowDag again(4, 500);
  runFlow(exec.firstPool, 2, again.seeds,
          [&](uint32_t i, std::vector<uint32_t>& released) { again.item(i, released); });
  for (const auto& r : again.runs) ASSERT_EQ(r.load(), 1);
}

TEST_F(ExecFixture, FlowsFromSecondPoolTasks) {
  settings.NumThreads = 3;
  Exec exec(log, &settings);
  std::atomic<int> ran{0};
  std::atomic<bool> wrongPool{false};
  exec.runBatch(Exec::Pool::Second, 6, [&](std::size_t k) {
    // Lives on the task's stack; runFlow returns only after the last item has ended, so no item
    // outlives the graph it refers to.
    FlowDag dag(static_cast<uint32_t>(k) + 1, 400);
    runFlow(exec.firstPool, 3, dag.seeds, [&](uint32_t i, std::vector<uint32_t>& released) {
      if (ThreadPool::currentRank() != 0) wrongPool = true;
      dag.item(i, released);
      ran.fetch_add(1);
    });
  });
  EXPECT_EQ(ran.load(), 6 * 400);
  EXPECT_FALSE(wrongPool.load());
}

#ifndef NDEBUG
TEST(ThreadPoolDeath, FirstPoolWorkMustNotWaitOnSecondPool) {
  // This style runs the test binary anew for the death check, so the child does not inherit a fork
  // of a process that has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Settings settings;
        settings.NumThreads = 2;
        Logger log(Logger::Level::Off, Logger::Level::Off, "");
        Exec exec(log, &settings);
        exec.runBatch(Exec::Pool::First, 2, [&](std::size_t) {
          // The outer item runs at rank 0 and the second pool has rank 1, so the assertion 1 <= 0
          // fails and aborts. The outer batch needs two items and two threads: inline, it would
          // set no rank, and the check passes for a thread outside pools.
          exec.runBatch(Exec::Pool::Second, 2, [](std::size_t) {});
        });
      },
      "");
}
#endif

}  // namespace
}  // namespace ravlen
