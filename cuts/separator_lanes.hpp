#pragma once

// Inner helpers of the separator shared by its source files: byte-lane
// arithmetic, exact and double left-hand sides, and the confirmation of a
// hit. Not part of the separator's surface.

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "cuts/separator.hpp"

namespace ravlen::cuts {

namespace lanes {

inline __m128i mulSmall(__m128i v, std::uint8_t num) noexcept {
  __m128i r = v;
  for (std::uint8_t k = 1; k < num; ++k) r = _mm_add_epi8(r, v);
  return r;
}

// Sum over the 16 paths of a block of floor(v / M) * w, as four 32-bit
// sums: v the byte lanes (exact member sums up to 255), split into 16-bit
// halves, and w the paths' weights. Dividing by multiplying with
// ceil(2^16 / M) and keeping the high half is exact for every v below
// 2^16 / M, so for every byte; quotients stay below 128 and weights at
// most 255, so each product pair fits the signed 32-bit madd.
template <unsigned M>
inline __m128i quotientTimesWeight(__m128i v, const WeightBlock& w) noexcept {
  static_assert(M >= 2 && M <= 8);
  __m128i even = _mm_and_si128(v, _mm_set1_epi16(0x00FF));
  __m128i odd = _mm_srli_epi16(v, 8);
  if constexpr ((M & (M - 1)) == 0) {
    constexpr int shift = std::countr_zero(M);
    even = _mm_srli_epi16(even, shift);
    odd = _mm_srli_epi16(odd, shift);
  } else {
    const __m128i magic = _mm_set1_epi16(static_cast<short>((65536 + M - 1) / M));
    even = _mm_mulhi_epu16(even, magic);
    odd = _mm_mulhi_epu16(odd, magic);
  }
  return _mm_add_epi32(_mm_madd_epi16(even, w.loadEven()), _mm_madd_epi16(odd, w.loadOdd()));
}

// Sums block(b), four 32-bit sums per block, over the blocks. A block adds
// at most 4 * 127 * 255 to a 32-bit sum, so the sums are widened every
// kChunk blocks before they could wrap.
template <class Block>
inline std::uint64_t sumBlocks(std::uint64_t blocks, Block&& block) noexcept {
  constexpr std::uint64_t kChunk = 8192;
  std::uint64_t total = 0;
  for (std::uint64_t first = 0; first < blocks; first += kChunk) {
    const std::uint64_t last = std::min(blocks, first + kChunk);
    __m128i acc = _mm_setzero_si128();
    for (std::uint64_t b = first; b < last; ++b) acc = _mm_add_epi32(acc, block(b));
    alignas(16) std::array<std::uint32_t, 4> parts;
    _mm_store_si128(reinterpret_cast<__m128i*>(parts.data()), acc);
    total += std::uint64_t{parts[0]} + parts[1] + parts[2] + parts[3];
  }
  return total;
}

}  // namespace lanes

inline void Separator::accumulate(ByteBlock* dst, const ByteBlock* src, unsigned idx, std::uint8_t num) const {
  const ByteBlock* c = counts(idx);
  for (std::uint64_t b = 0; b < numBlocks_; ++b) {
    const __m128i add = lanes::mulSmall(c[b].load(), num);
    dst[b].store(src == nullptr ? add : _mm_add_epi8(src[b].load(), add));
  }
}

template <unsigned M>
std::uint64_t Separator::laneLhs(const ByteBlock* sum, unsigned idx, std::uint8_t num) const {
  // The usual numerators are compile-time constants in the block loop.
  auto run = [&]<unsigned N>(std::uint8_t n) {
    const ByteBlock* c = idx == kNone ? nullptr : counts(idx);
    return lanes::sumBlocks(numBlocks_, [&](std::uint64_t b) {
      __m128i v = sum == nullptr ? _mm_setzero_si128() : sum[b].load();
      if (c != nullptr) v = _mm_add_epi8(v, lanes::mulSmall(c[b].load(), N != 0 ? N : n));
      return lanes::quotientTimesWeight<M>(v, weights_[b]);
    });
  };
  switch (idx == kNone ? 0 : num) {
    case 1: return run.template operator()<1>(num);
    case 2: return run.template operator()<2>(num);
    case 3: return run.template operator()<3>(num);
    default: return run.template operator()<0>(num);
  }
}

template <unsigned M>
std::pair<std::uint64_t, std::uint64_t> Separator::laneBounds(const ByteBlock* sum, unsigned idx, std::uint8_t num,
                                                              const ByteBlock* extra, const ByteBlock* cap,
                                                              std::uint8_t capNum) const {
  if (extra == nullptr) {
    const std::uint64_t lhs = laneLhs<M>(sum, idx, num);
    return {lhs, lhs};
  }
  const ByteBlock* c = counts(idx);
  // Two sums at once, widened as sumBlocks widens them.
  constexpr std::uint64_t kChunk = 8192;
  auto total = [](__m128i acc) {
    alignas(16) std::array<std::uint32_t, 4> parts;
    _mm_store_si128(reinterpret_cast<__m128i*>(parts.data()), acc);
    return std::uint64_t{parts[0]} + parts[1] + parts[2] + parts[3];
  };
  std::uint64_t plain = 0, raised = 0;
  for (std::uint64_t first = 0; first < numBlocks_; first += kChunk) {
    const std::uint64_t last = std::min(numBlocks_, first + kChunk);
    __m128i accPlain = _mm_setzero_si128(), accRaised = _mm_setzero_si128();
    for (std::uint64_t b = first; b < last; ++b) {
      const __m128i v = _mm_adds_epu8(sum[b].load(), lanes::mulSmall(c[b].load(), num));
      __m128i raise = extra[b].load();
      if (cap != nullptr) {
        const __m128i above = cap[b].load();
        __m128i capped = above;
        for (std::uint8_t k = 1; k < capNum; ++k) capped = _mm_adds_epu8(capped, above);
        raise = _mm_min_epu8(raise, capped);
      }
      accPlain = _mm_add_epi32(accPlain, lanes::quotientTimesWeight<M>(v, weights_[b]));
      accRaised = _mm_add_epi32(accRaised, lanes::quotientTimesWeight<M>(_mm_adds_epu8(v, raise), weights_[b]));
    }
    plain += total(accPlain);
    raised += total(accRaised);
  }
  return {plain, raised};
}

inline std::uint64_t Separator::irregularLhs(const Placement& p, unsigned denominator) const {
  std::uint64_t lhs = 0;
  for (std::size_t i = 0; i < irregular_.size(); ++i) {
    const std::uint32_t* row = &irregularCounts_[i * numUsed_];
    std::uint64_t t = 0;
    for (unsigned k = 0; k < p.n; ++k) t += std::uint64_t{p.num[k]} * row[p.idx[k]];
    lhs += t / denominator * irregularWeights_[i];
  }
  return lhs;
}

inline double Separator::doubleLhs(const Placement& p, unsigned denominator) const {
  double lhs = 0.0;
  for (std::uint64_t path = 0; path < numPaths_; ++path) {
    std::uint64_t t = 0;
    for (unsigned k = 0; k < p.n; ++k) t += std::uint64_t{p.num[k]} * visitsOf(path, p.idx[k]);
    lhs += static_cast<double>(t / denominator) * paths_[path].value;
  }
  return lhs;
}

template <std::size_t I>
bool Separator::tryCut(const Placement& p, std::uint64_t lhs, std::vector<SrCutShape<I>>& out) const {
  using Cut = SrCutShape<I>;
  constexpr unsigned m = Cut::kDenominator;
  assert(p.n == Cut::kNumVertices);
  unsigned sum = 0;
  for (unsigned k = 0; k < p.n; ++k) sum += p.num[k];
  const auto rhs = static_cast<unsigned char>(sum / m);
  if (!isViolated(static_cast<double>(lhs), rhs)) return false;
  if (!isViolated(doubleLhs(p, m) * 128.0, rhs)) return false;
  Cut cut;
  for (unsigned k = 0; k < Cut::kNumVertices; ++k) cut.members[k] = SrCutMember{idxToId(p.idx[k]), p.num[k]};
  cut.violation = static_cast<std::int64_t>(lhs) - 128 * static_cast<std::int64_t>(rhs);
  cut.dual = 0.0;
  out.push_back(std::move(cut));
  return true;
}

template <std::size_t I, class Task>
void Separator::runTasks(unsigned tasks, Task&& task) {
  std::vector<std::vector<SrCutShape<I>>> slots(tasks);
  exec_.runBatch(Exec::Pool::First, tasks, [&](std::size_t a) {
    if (!stopped()) task(static_cast<unsigned>(a), slots[a]);
  });
  auto& list = std::get<I>(candidates_);
  for (auto& slot : slots)
    for (auto& cut : slot) list.push_back(std::move(cut));
}

}  // namespace ravlen::cuts
