#pragma once

#include <emmintrin.h>

#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "labeling/dominance.hpp"

namespace ravlen {

// One label int of every stored label, in cost order, four to an aligned
// 128-bit block, so that one aligned load feeds the four-lane dominance
// test. Lanes at or past the count hold 0, so every block is fully defined.
template <class T = int>
class SimdVector {
  static_assert(std::same_as<T, std::int32_t>, "SimdVector holds 32-bit label ints");

 public:
  // Inserts value before the element at position (position == size()
  // appends), moving the later elements one place up.
  void insert(std::size_t position, T value) {
    assert(position <= count_);
    static const SimdBlock emptyBlock{};
    if (count_ % 4 == 0) blocks_.push_back(emptyBlock);
    ++count_;
    // The blocks hold the elements back to back, so one byte move shifts
    // them all; the old last element lands on a zero lane.
    static_assert(sizeof(SimdBlock) == 4 * sizeof(T), "blocks hold their lanes without padding");
    auto* bytes = reinterpret_cast<unsigned char*>(blocks_.data());
    const std::size_t later = static_cast<std::size_t>(count_) - 1 - position;
    if (later > 0) std::memmove(bytes + (position + 1) * sizeof(T), bytes + position * sizeof(T), later * sizeof(T));
    blocks_[position / 4].lanes[position % 4] = value;
  }

  // Empties the vector, keeping its capacity.
  void clear() noexcept {
    blocks_.clear();
    count_ = 0;
  }

  std::size_t size() const noexcept { return static_cast<std::size_t>(count_); }
  bool empty() const noexcept { return count_ == 0; }
  T operator[](std::size_t i) const noexcept { return blocks_[i / 4].lanes[i % 4]; }
  // Block b holds elements 4b to 4b + 3.
  const std::vector<SimdBlock>& blocks() const noexcept { return blocks_; }

 private:
  std::vector<SimdBlock> blocks_;
  std::uint64_t count_ = 0;
};

}  // namespace ravlen
