// Prints the cost of a batch on the pools: batches per second for small and
// large item counts, against the same work inline.
#include <chrono>
#include <cstdio>

#include "core/exec.hpp"

using namespace ravlen;

int main() {
  Settings settings;
  Logger log(Logger::Level::Off, Logger::Level::Off, "");
  for (uint32_t threads : {1u, 2u, 4u, 8u}) {
    settings.NumThreads = threads;
    Exec exec(log, &settings);
    for (std::size_t items : {8u, 1000u}) {
      const int rounds = 2000;
      std::atomic<uint64_t> sink{0};
      const auto start = std::chrono::steady_clock::now();
      for (int r = 0; r < rounds; ++r)
        exec.runBatch(Exec::Pool::First, items, [&](std::size_t i) { sink.fetch_add(i, std::memory_order_relaxed); });
      const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("threads=%u items=%zu batches/s=%.0f items/s=%.3g\n", threads, items, rounds / secs,
                  rounds * static_cast<double>(items) / secs);
    }
  }
}
