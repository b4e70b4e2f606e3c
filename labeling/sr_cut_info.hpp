#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace ravlen::cuts {

// One member vertex of a rank-1 cut with the numerator of its multiplier
// numerator / M, 1 to M - 1.
struct SrCutMember {
  std::uint32_t vertex = 0;
  std::uint8_t numerator = 0;
};

// A limited-memory rank-1 (subset-row) cut with N members and denominator M.
// violation and dual mean different things by place: in the separator the
// violation in units of 1/128 and a dual of 0; in the copies that pricing
// hands to the labeling the cut's integer cost (units of 1e-6) and the
// positive dual.
template <std::uint8_t N, std::uint8_t M>
struct SrCutInfo {
  static constexpr std::uint8_t kNumVertices = N;
  static constexpr std::uint8_t kDenominator = M;
  // State bits per cut in a label: ceil(log2(M)).
  static constexpr std::uint8_t kStateBits = M <= 2 ? 1 : (M <= 4 ? 2 : 3);
  static_assert(N >= 1 && N <= 9 && M >= 2 && M <= 8);

  std::array<SrCutMember, N> members{};
  // The memory vertex set, ascending and without repeats once separated.
  std::vector<std::uint32_t> neighbours;
  std::int64_t violation = 0;
  double dual = 0.0;
};

// The eleven shapes, in the order of the variant's alternatives. The first
// three need one state bit, the next three two, the last five three.
using SrCutVariant = std::variant<SrCutInfo<1, 2>, SrCutInfo<3, 2>, SrCutInfo<5, 2>, SrCutInfo<4, 3>, SrCutInfo<5, 3>,
                                  SrCutInfo<5, 4>, SrCutInfo<5, 5>, SrCutInfo<6, 5>, SrCutInfo<7, 6>, SrCutInfo<8, 7>,
                                  SrCutInfo<9, 8>>;

inline constexpr std::size_t kNumCutShapes = std::variant_size_v<SrCutVariant>;

// The shape with alternative index I.
template <std::size_t I>
using SrCutShape = std::variant_alternative_t<I, SrCutVariant>;

namespace detail {
template <class Seq>
struct SrCutListsOf;
template <std::size_t... I>
struct SrCutListsOf<std::index_sequence<I...>> {
  using type = std::tuple<std::vector<SrCutShape<I>>...>;
};
}  // namespace detail

// One list of cuts per shape, in alternative order.
using SrCutLists = detail::SrCutListsOf<std::make_index_sequence<kNumCutShapes>>::type;

// The first alternative index and the count of the shapes with that many
// state bits (1, 2 or 3).
constexpr std::size_t firstShapeOfBits(std::uint8_t bits) noexcept { return bits == 1 ? 0 : (bits == 2 ? 3 : 6); }
constexpr std::size_t numShapesOfBits(std::uint8_t bits) noexcept { return bits == 3 ? 5 : 3; }

// The members of a cut as sorted (vertex, numerator) pairs: equal cuts of
// one shape give equal keys whatever order their producers wrote, and
// whatever their memories.
template <class Cut>
std::array<std::uint64_t, Cut::kNumVertices> cutKey(const Cut& c) {
  std::array<std::uint64_t, Cut::kNumVertices> key{};
  for (std::size_t k = 0; k < key.size(); ++k)
    key[k] = (std::uint64_t{c.members[k].vertex} << 8) | c.members[k].numerator;
  std::sort(key.begin(), key.end());
  return key;
}

// The same for a cut of any shape, led by its shape's index.
inline std::vector<std::uint64_t> cutKey(const SrCutVariant& c) {
  return std::visit(
      [&](const auto& cut) {
        const auto key = cutKey(cut);
        std::vector<std::uint64_t> out{c.index()};
        out.insert(out.end(), key.begin(), key.end());
        return out;
      },
      c);
}

}  // namespace ravlen::cuts
