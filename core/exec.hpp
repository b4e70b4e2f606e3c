#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/logger.hpp"
#include "core/settings.hpp"
#include "core/stop_request.hpp"
#include "core/thread_pool.hpp"

namespace ravlen {

// The execution context of one solve: the solve's logger, the solver's copy
// of the settings, its stop request and two pools of NumThreads workers
// each. Tasks of the second pool may wait on the first pool, never the
// reverse.
class Exec {
 public:
  enum class Pool : uint32_t { First = 0, Second = 1 };

  // The pools are built first, then second, and joined in reverse order.
  Exec(Logger& log, Settings* solverSettings)
      : logger(log),
        settings(solverSettings),
        firstPool(solverSettings->NumThreads, 0),
        secondPool(solverSettings->NumThreads, 1) {}

  Exec(const Exec&) = delete;
  Exec& operator=(const Exec&) = delete;

  // Joins the workers of both pools (second, then first) once the solve is
  // over, so that a solved model holds no threads; work submitted later runs
  // inline. Nothing may be running on the pools.
  void release() {
    secondPool.stop();
    firstPool.stop();
  }

  // The second pool's scheduler for Second, the first pool's for any other value.
  ThreadPool::Scheduler getScheduler(Pool which) { return pool(which).getScheduler(); }

  ThreadPool& pool(Pool which) { return static_cast<uint32_t>(which) == 1 ? secondPool : firstPool; }

  // The batch helper of every submitter: fn(i) for each item, inline when
  // NumThreads is at most 1 (read now, through the settings).
  template <class F>
  void runBatch(Pool which, std::size_t count, F&& fn) {
    ravlen::runBatch(pool(which), settings->NumThreads, count, std::forward<F>(fn));
  }

  Logger& logger;
  Settings* settings;
  // Counts interrupts from the construction on; the solve sets its time
  // limit.
  StopRequest stop;
  ThreadPool firstPool;
  ThreadPool secondPool;
};

}  // namespace ravlen
