#pragma once

#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace ravlen {

// How one label int of a stored label s is compared with the same int of a
// new label n: s dominates n when, for this int, s is at least as good.
// Any other value is read as LessEqual.
enum class DominanceType : int {
  LessEqual = 0,      // s <= n, signed
  Equal = 1,          // s == n
  GreaterEqual = 2,   // s >= n, signed
  Subset = 3,         // every bit of s is set in n
  LessEqual2Bit = 4,  // sixteen 2-bit fields, each of s <= that of n
  LessEqual3Bit = 5,  // ten 3-bit fields at bits 3k; bits 30 and 31 ignored
  Ignore = 6,         // always
};

// The backward form of a forward type: the search runs the other way, so
// a resource that must not grow forward must not shrink backward.
constexpr DominanceType mirrorDominanceType(DominanceType t) noexcept {
  switch (t) {
    case DominanceType::LessEqual: return DominanceType::GreaterEqual;
    case DominanceType::GreaterEqual: return DominanceType::LessEqual;
    default: return t;
  }
}

// Four label ints in one aligned 128-bit unit: one block of a column of
// stored values, or a candidate value broadcast to four lanes.
struct alignas(16) SimdBlock {
  std::array<std::int32_t, 4> lanes{};

  static SimdBlock broadcast(std::int32_t v) noexcept { return SimdBlock{{v, v, v, v}}; }
  __m128i load() const noexcept { return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.data())); }
  void store(__m128i v) noexcept { _mm_store_si128(reinterpret_cast<__m128i*>(lanes.data()), v); }
  friend bool operator==(const SimdBlock&, const SimdBlock&) = default;
};

namespace detail {
inline constexpr std::uint32_t kEvenBits = 0x55555555u;    // bit 2k of each 2-bit field
inline constexpr std::uint32_t kThirdBits = 0x09249249u;   // bit 3k, k = 0..9
}  // namespace detail

// True when the stored value s dominates the new value n under the type.
inline bool checkDominance(DominanceType type, const int& stored, const int& candidate) noexcept {
  const auto s = static_cast<std::uint32_t>(stored);
  const auto n = static_cast<std::uint32_t>(candidate);
  switch (type) {
    case DominanceType::Equal: return stored == candidate;
    case DominanceType::GreaterEqual: return stored >= candidate;
    case DominanceType::Subset: return (s & ~n) == 0;
    case DominanceType::LessEqual2Bit: {
      // Bit 2k of v is set exactly when field k of s exceeds field k of n.
      const std::uint32_t sh = s >> 1, nh = n >> 1;
      const std::uint32_t v = (sh & ~nh) | (s & ~n & (sh | ~nh));
      return (v & detail::kEvenBits) == 0;
    }
    case DominanceType::LessEqual3Bit: {
      // Bit 3k of v is set exactly when field k of s exceeds field k of n.
      const std::uint32_t s1 = s >> 1, s2 = s >> 2, t1 = n >> 1, t2 = n >> 2;
      const std::uint32_t v =
          (s2 & ~t2) | (s1 & ~t1 & (s2 | ~t2)) | (s & ~n & (s2 | ~t2) & (s1 | ~t1));
      return (v & detail::kThirdBits) == 0;
    }
    case DominanceType::Ignore: return true;
    case DominanceType::LessEqual:
    default: return stored <= candidate;
  }
}

// Four-lane form of checkDominance: lane i is all ones when lane i of the
// stored block dominates lane i of the candidate block, else zero. Once the
// type is chosen the test runs without branches.
inline __m128i checkDominanceSimd(DominanceType type, __m128i s, __m128i n) noexcept {
  const __m128i ones = _mm_set1_epi32(-1);
  const __m128i zero = _mm_setzero_si128();
  switch (type) {
    case DominanceType::Equal: return _mm_cmpeq_epi32(s, n);
    case DominanceType::GreaterEqual: return _mm_xor_si128(_mm_cmpgt_epi32(n, s), ones);
    case DominanceType::Subset: return _mm_cmpeq_epi32(_mm_andnot_si128(n, s), zero);
    case DominanceType::LessEqual2Bit: {
      const __m128i sh = _mm_srai_epi32(s, 1), nh = _mm_srai_epi32(n, 1);
      const __m128i notNh = _mm_xor_si128(nh, ones);
      const __m128i v = _mm_or_si128(_mm_andnot_si128(nh, sh),
                                     _mm_and_si128(_mm_andnot_si128(n, s), _mm_or_si128(sh, notNh)));
      return _mm_cmpeq_epi32(_mm_and_si128(v, _mm_set1_epi32(static_cast<int>(detail::kEvenBits))), zero);
    }
    case DominanceType::LessEqual3Bit: {
      const __m128i s1 = _mm_srai_epi32(s, 1), s2 = _mm_srai_epi32(s, 2);
      const __m128i t1 = _mm_srai_epi32(n, 1), t2 = _mm_srai_epi32(n, 2);
      const __m128i keep2 = _mm_or_si128(s2, _mm_xor_si128(t2, ones));  // s2 | ~t2
      const __m128i keep1 = _mm_or_si128(s1, _mm_xor_si128(t1, ones));  // s1 | ~t1
      __m128i v = _mm_andnot_si128(t2, s2);
      v = _mm_or_si128(v, _mm_and_si128(_mm_andnot_si128(t1, s1), keep2));
      v = _mm_or_si128(v, _mm_and_si128(_mm_and_si128(_mm_andnot_si128(n, s), keep2), keep1));
      return _mm_cmpeq_epi32(_mm_and_si128(v, _mm_set1_epi32(static_cast<int>(detail::kThirdBits))), zero);
    }
    case DominanceType::Ignore: return ones;
    case DominanceType::LessEqual:
    default: return _mm_xor_si128(_mm_cmpgt_epi32(s, n), ones);
  }
}

inline SimdBlock checkDominanceSimd(DominanceType type, const SimdBlock& stored, const SimdBlock& candidate) noexcept {
  SimdBlock out;
  out.store(checkDominanceSimd(type, stored.load(), candidate.load()));
  return out;
}

// The seven dominance types of the ng word and the six rank-1 ints, the
// same in both directions.
inline constexpr std::array<DominanceType, 7> kNgRank1DominanceTypes{
    DominanceType::Subset,        DominanceType::Subset,        DominanceType::Subset,
    DominanceType::LessEqual2Bit, DominanceType::LessEqual2Bit, DominanceType::LessEqual3Bit,
    DominanceType::LessEqual3Bit};

// A dominance table compares one int per entry, so it must have exactly one
// entry per label int; anything else would read past the ints or compare
// them under shifted types.
inline void checkDominanceTable(std::size_t tableSize, std::size_t labelInts) {
  if (tableSize != labelInts) {
    throw std::domain_error("Dominance table does not match the label ints");
  }
}

}  // namespace ravlen
