#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace ravlen {

// A first-in, first-out queue whose pop waits while it is empty. Elements
// enter at the front and leave at the back. Any number of threads may push;
// the lock is only ever taken exclusively.
template <class T>
class BlockingQueue {
 public:
  BlockingQueue() = default;
  BlockingQueue(const BlockingQueue&) = delete;
  BlockingQueue& operator=(const BlockingQueue&) = delete;

  void push(T element) {
    std::unique_lock lock(mutex_);
    queue_.push_front(std::move(element));
    added_.notify_one();
  }

  // Waits (with the lock released) while the queue is empty, then takes the
  // oldest element.
  T pop() {
    std::unique_lock lock(mutex_);
    added_.wait(lock, [this] { return !queue_.empty(); });
    T element = std::move(queue_.back());
    queue_.pop_back();
    return element;
  }

  void clear() {
    std::unique_lock lock(mutex_);
    queue_.clear();
  }

  std::size_t size() const {
    std::unique_lock lock(mutex_);
    return queue_.size();
  }

 private:
  mutable std::shared_mutex mutex_;
  std::condition_variable_any added_;
  std::deque<T> queue_;
};

}  // namespace ravlen
