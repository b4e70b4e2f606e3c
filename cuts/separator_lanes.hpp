#pragma once

// Inner helpers of the separator shared by its source files: byte-lane
// arithmetic, exact and double left-hand sides, and the confirmation of a
// hit. Not part of the separator's surface.

#include <emmintrin.h>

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

// Byte-wise right shift.
template <int S>
inline __m128i shr(__m128i v) noexcept {
  return _mm_and_si128(_mm_srli_epi16(v, S), _mm_set1_epi8(static_cast<char>(0xFF >> S)));
}

// Byte-wise k * v mod 256 for the multipliers of the quotient formulas.
inline __m128i times(__m128i v, int k) noexcept {
  const __m128i v2 = _mm_add_epi8(v, v);
  const __m128i v4 = _mm_add_epi8(v2, v2);
  const __m128i v8 = _mm_add_epi8(v4, v4);
  const __m128i v16 = _mm_add_epi8(v8, v8);
  switch (k) {
    case 7: return _mm_sub_epi8(v8, v);
    case 11: return _mm_add_epi8(_mm_add_epi8(v8, v2), v);
    case 14: return _mm_sub_epi8(v16, v2);
    default: return _mm_add_epi8(_mm_add_epi8(v16, v2), v);  // 19
  }
}

// Byte-wise q * w mod 256.
inline __m128i mulBytes(__m128i q, __m128i w) noexcept {
  const __m128i low = _mm_and_si128(_mm_mullo_epi16(q, w), _mm_set1_epi16(0x00FF));
  const __m128i high = _mm_slli_epi16(_mm_mullo_epi16(_mm_srli_epi16(q, 8), _mm_srli_epi16(w, 8)), 8);
  return _mm_or_si128(low, high);
}

inline std::uint64_t horizontal(__m128i acc) noexcept {
  alignas(16) std::uint64_t parts[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(parts), acc);
  return parts[0] + parts[1];
}

}  // namespace lanes

inline void Separator::accumulate(ByteBlock* dst, const ByteBlock* src, unsigned idx, std::uint8_t num) const {
  const ByteBlock* c = counts(idx);
  for (std::uint64_t b = 0; b < numBlocks_; ++b) {
    const __m128i add = lanes::mulSmall(c[b].load(), num);
    dst[b].store(src == nullptr ? add : _mm_add_epi8(src[b].load(), add));
  }
}

template <Separator::Quot Q>
std::uint64_t Separator::laneLhs(const ByteBlock* sum, unsigned idx, std::uint8_t num) const {
  const __m128i zero = _mm_setzero_si128();
  __m128i acc = zero;
  const ByteBlock* c = idx == kNone ? nullptr : counts(idx);
  for (std::uint64_t b = 0; b < numBlocks_; ++b) {
    __m128i v = sum == nullptr ? zero : sum[b].load();
    if (c != nullptr) v = _mm_add_epi8(v, lanes::mulSmall(c[b].load(), num));
    __m128i q;
    if constexpr (Q == Quot::Shr1) q = lanes::shr<1>(v);
    else if constexpr (Q == Quot::Shr2) q = lanes::shr<2>(v);
    else if constexpr (Q == Quot::Shr3) q = lanes::shr<3>(v);
    else if constexpr (Q == Quot::Mul11Shr5) q = lanes::shr<5>(lanes::times(v, 11));
    else if constexpr (Q == Quot::Mul7Shr5) q = lanes::shr<5>(lanes::times(v, 7));
    else if constexpr (Q == Quot::Mul14Shr6) q = lanes::shr<6>(lanes::times(v, 14));
    else if constexpr (Q == Quot::Mul11Shr6) q = lanes::shr<6>(lanes::times(v, 11));
    else q = lanes::shr<7>(lanes::times(v, 19));
    acc = _mm_add_epi64(acc, _mm_sad_epu8(lanes::mulBytes(q, weights_[b].load()), zero));
  }
  return lanes::horizontal(acc);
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
    const std::uint32_t irr = irregularOf_[path];
    for (unsigned k = 0; k < p.n; ++k) {
      const std::uint32_t c = irr != kNone ? irregularCounts_[irr * numUsed_ + p.idx[k]]
                                           : counts(p.idx[k])[path / 16].lanes[path % 16];
      t += std::uint64_t{p.num[k]} * c;
    }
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
