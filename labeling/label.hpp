#pragma once

#include <array>
#include <cassert>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ravlen {

// One partial path of the labeling search. IsVector is true exactly for
// the layouts whose number of label ints is only known at run time. The
// array layouts are plain fixed-size records: creating, copying, sorting
// and storing them never allocates.
template <bool IsVector, class Resources, class Id = std::uint32_t, class Cost = std::int64_t>
struct Label {
  using ResourceContainer = Resources;
  using IdType = Id;
  using CostType = Cost;
  static constexpr bool kIsVector = IsVector;
  // The edge id of a start label.
  static constexpr Id kNoEdge = static_cast<Id>(~Id{0});

  // The label this one was extended from; null for a start label. Never
  // owning: the engine keeps parents in place while their children live.
  const Label* parent = nullptr;
  // Reduced cost so far, in integer units of 1e-6.
  Cost cost = 0;
  // Int 0 is the first resource; the others depend on the layout.
  Resources resources{};
  Id vertex = 0;
  Id edge = kNoEdge;

  // The order of the backward pass: first resource descending, cost
  // ascending, the other ints descending. Same equivalence classes as
  // operator<=>.
  struct BackwardCompare {
    constexpr bool operator()(const Label& a, const Label& b) const noexcept {
      if (a.resources[0] != b.resources[0]) return a.resources[0] > b.resources[0];
      if (a.cost != b.cost) return a.cost < b.cost;
      const std::size_t n = a.resources.size();
      for (std::size_t k = 1; k < n; ++k) {
        if (a.resources[k] != b.resources[k]) return a.resources[k] > b.resources[k];
      }
      return false;
    }
  };
};

// The forward order: first resource, then cost, then the other ints, all
// ascending and signed. parent, vertex and edge take no part. Vector
// labels compare as many ints as the left operand has (both have the same).
template <bool V, class R, class I, class C>
constexpr std::strong_ordering operator<=>(const Label<V, R, I, C>& a, const Label<V, R, I, C>& b) noexcept {
  assert(!a.resources.empty() && a.resources.size() == b.resources.size());
  if (auto c = a.resources[0] <=> b.resources[0]; c != 0) return c;
  if (auto c = a.cost <=> b.cost; c != 0) return c;
  const std::size_t n = a.resources.size();
  for (std::size_t k = 1; k < n; ++k) {
    if (auto c = a.resources[k] <=> b.resources[k]; c != 0) return c;
  }
  return std::strong_ordering::equal;
}

// The label types of the six layouts (General and General_S share one).
//   VE:       0 window resource
//   VE_GV:    0 window resource, 1 global-bound resource
//   VE_S:     0 window, 1 ng word, 2-3 / 4-5 / 6-7 rank-1 states (1/2/3 bits)
//   VE_GV_S:  0 window, 1 bound, 2 ng word, 3-4 / 5-6 / 7-8 rank-1 states
//   General:  one int per update rule; General_S appends the ng word and
//             the six rank-1 ints
using LabelVE = Label<false, std::array<int, 1>>;
using LabelVE_GV = Label<false, std::array<int, 2>>;
using LabelVE_S = Label<false, std::array<int, 8>>;
using LabelVE_GV_S = Label<false, std::array<int, 9>>;
using LabelGeneral = Label<true, std::vector<int>>;

}  // namespace ravlen
