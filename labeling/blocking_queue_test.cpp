/*
 * Checks that BlockingQueue hands elements out in push order, forgets them on clear and lets pop
 * wait for a producer, first on one thread, then with one producer and with several.
 */
#include "labeling/blocking_queue.hpp"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace ravlen {
namespace {

TEST(BlockingQueue, FifoAndClear) {
  BlockingQueue<int> q;
  q.push(1);
  q.push(2);
  q.push(3);
  EXPECT_EQ(q.pop(), 1);
  EXPECT_EQ(q.pop(), 2);
  EXPECT_EQ(q.pop(), 3);
  q.push(4);
  q.push(5);
  q.clear();
  EXPECT_EQ(q.size(), 0u);
  q.push(6);
  EXPECT_EQ(q.pop(), 6);
}

TEST(BlockingQueue, PopWaitsForPush) {
  BlockingQueue<int> q;
  std::atomic<bool> pushed{false};
  std::thread producer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Set before the push, so it must be true once pop returns. The sleep makes it likely that pop
    // is already waiting by then.
    pushed = true;
    q.push(42);
  });
  EXPECT_EQ(q.pop(), 42);
  EXPECT_TRUE(pushed.load());
  producer.join();
}

// Several producers, one consumer: every element arrives once, and each
// producer's elements arrive in the order it pushed them.
TEST(BlockingQueue, SeveralProducersStayFifo) {
  constexpr int kProducers = 4, kPerProducer = 5000;
  BlockingQueue<std::pair<int, int>> q;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&q, p] {
      for (int i = 0; i < kPerProducer; ++i) q.push({p, i});
    });
  }
  std::vector<int> next(kProducers, 0);
  // Pops exactly the 4 * 5000 = 20000 elements pushed; one pop more would wait forever.
  for (int n = 0; n < kProducers * kPerProducer; ++n) {
    const auto [p, i] = q.pop();
    ASSERT_EQ(i, next[p]) << "producer " << p;
    ++next[p];
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(q.size(), 0u);
}

}  // namespace
}  // namespace ravlen
