#pragma once

// Bound: a value that only moves in its better direction (smaller for
// std::less<void>, larger for std::greater<void>), behind a reader-writer
// lock, with listeners told of each improvement.
//
// Threading: every access takes the lock. Listeners run under the
// exclusive lock, so a listener must neither read nor update the bound that
// calls it. addListener takes no lock: register before any update.

#include <cmath>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace ravlen {

template <class Compare>
class Bound {
 public:
  // std::domain_error for a NaN start value.
  explicit Bound(double start) : value_(start) {
    if (std::isnan(start)) throw std::domain_error("Bound value is not a number");
  }
  Bound(const Bound&) = delete;
  Bound& operator=(const Bound&) = delete;

  // Stores x when it is strictly better than the value; NaN is never
  // stored. Every listener is called with x, in registration order, for
  // each stored value, under the exclusive lock.
  void update(double x) {
    {
      std::shared_lock lock(mutex_);
      if (!compare_(x, value_)) return;
    }
    std::unique_lock lock(mutex_);
    if (!compare_(x, value_)) return;  // a better offer came in between
    value_ = x;
    for (const auto& listener : listeners_) listener(x);
  }

  double getValue() const {
    std::shared_lock lock(mutex_);
    return value_;
  }

  void addListener(std::function<void(double)> listener) { listeners_.push_back(std::move(listener)); }

 private:
  mutable std::shared_mutex mutex_;
  double value_;
  Compare compare_;
  std::vector<std::function<void(double)>> listeners_;
};

using UpperBound = Bound<std::less<void>>;
using LowerBound = Bound<std::greater<void>>;

}  // namespace ravlen
