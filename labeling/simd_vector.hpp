#pragma once

#include <emmintrin.h>

#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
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
    const std::size_t p = position / 4;
    // Carry each block's lane 3 into lane 0 of the block above it.
    for (std::size_t b = blocks_.size() - 1; b > p; --b) {
      const __m128i cur = blocks_[b].load();
      const __m128i prev = blocks_[b - 1].load();
      blocks_[b].store(_mm_or_si128(_mm_slli_si128(cur, 4), _mm_srli_si128(prev, 12)));
    }
    auto& lanes = blocks_[p].lanes;
    const std::size_t lane = position % 4;
    for (std::size_t l = 3; l > lane; --l) lanes[l] = lanes[l - 1];
    lanes[lane] = value;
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
