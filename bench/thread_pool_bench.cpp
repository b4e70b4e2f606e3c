// Prints the cost of a batch on the pools: batches per second for small and
// large item counts, against the same work inline. Then the cost of a flow
// (runFlow): a binary tree of items, each releasing its two children, with
// about `spin` nanoseconds of work per item, in flows per second and the
// wall and processor microseconds per item.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "core/exec.hpp"

using namespace ravlen;

namespace {

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Busy work of about ns nanoseconds.
void work(int64_t ns) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(ns);
  while (std::chrono::steady_clock::now() < until) {
  }
}

}  // namespace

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
  for (uint32_t threads : {1u, 2u, 4u, 8u}) {
    settings.NumThreads = threads;
    Exec exec(log, &settings);
    for (const int64_t spin : {1000, 10000, 100000}) {
      const uint32_t items = spin >= 100000 ? 255 : 4095;  // a full binary tree
      const int rounds = spin >= 100000 ? 10 : 50;
      const double cpuStart = cpuSeconds();
      const auto start = std::chrono::steady_clock::now();
      for (int r = 0; r < rounds; ++r)
        runFlow(exec.firstPool, threads, {0}, [&](uint32_t i, std::vector<uint32_t>& released) {
          work(spin);
          for (const uint32_t c : {2 * i + 1, 2 * i + 2})
            if (c < items) released.push_back(c);
        });
      const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const double n = rounds * static_cast<double>(items);
      std::printf("flow threads=%u work/item=%lldns flows/s=%.0f wall us/item=%.3f cpu us/item=%.3f\n", threads,
                  static_cast<long long>(spin), rounds / secs, secs / n * 1e6, (cpuSeconds() - cpuStart) / n * 1e6);
    }
  }
}
