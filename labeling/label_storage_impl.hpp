#pragma once

// The member definitions of LabelStorage. Only the translation units that
// instantiate the storages include this file.

#include <emmintrin.h>

#include <algorithm>
#include <cassert>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <variant>

#include "labeling/label_storage.hpp"

namespace ravlen {

namespace detail {

template <class T>
struct IsRank1Rule : std::false_type {};
template <class L, class VD, class ED, std::uint8_t Bits, std::uint8_t Ints>
struct IsRank1Rule<Rank1Rule<L, VD, ED, Bits, Ints>> : std::true_type {};

template <class T>
struct IsHardRuleVector : std::false_type {};
template <class L, class VD, class ED>
struct IsHardRuleVector<HardRuleVector<L, VD, ED>> : std::true_type {};

// The number of ints of an array label; 1 stands in for vector labels.
template <class L>
struct FixedIntCount : std::integral_constant<std::size_t, 1> {};
template <class L>
  requires(!L::kIsVector)
struct FixedIntCount<L> : std::tuple_size<typename L::ResourceContainer> {};

// Soft penalty of one rule for a stored label s against a new label n.
template <class Rule, class L>
std::int64_t softPenalty(const Rule& rule, Direction dir, const L& s, const L& n) {
  using R = std::remove_cvref_t<Rule>;
  if constexpr (IsHardRuleVector<R>::value) {
    std::int64_t penalty = 0;
    for (const auto& element : rule.rules) {
      if (element.valueless_by_exception()) throwValueless(element);
      std::visit([&](const auto& r) { penalty += softPenalty(r, dir, s, n); }, element);
    }
    return penalty;
  } else if constexpr (IsRank1Rule<R>::value) {
    // Ahead in some field costs at most that cut's dual later on, so only
    // the fields in which s is ahead are charged.
    const std::size_t w0 = rule.wordIndices[0], w1 = rule.wordIndices[1];
    if (checkDominance(R::kDominanceType, s.resources[w0], n.resources[w0]) &&
        checkDominance(R::kDominanceType, s.resources[w1], n.resources[w1])) {
      return 0;
    }
    const std::uint32_t v = n.vertex;
    if (v >= rule.duals.size()) return 0;  // no cut holds a position here
    const std::uint64_t sm = rule.memory(s), nm = rule.memory(n);
    const auto& duals = rule.duals[v];
    std::int64_t penalty = 0;
    for (std::size_t j = 0; j < duals.size(); ++j) {
      const unsigned shift = R::shiftOf(static_cast<unsigned>(j * R::kBits));
      if (((sm >> shift) & R::kFieldMask) > ((nm >> shift) & R::kFieldMask)) penalty += duals[j];
    }
    return penalty;
  } else {
    // A hard comparison: window and bound resources mirror backward, set
    // and ng words compare as sets in both directions.
    const DominanceType type = dir == Direction::Backward ? mirrorDominanceType(R::kDominanceType)
                                                          : R::kDominanceType;
    const std::size_t k = rule.resourceIndex;
    return checkDominance(type, s.resources[k], n.resources[k])
               ? 0
               : kSoftHardPenalty;
  }
}

}  // namespace detail

template <class L, class RT, class DT, template <class...> class RC>
LabelStorage<L, RT, DT, RC>::LabelStorage(int lo, int hi, int step, Direction direction, DT dominanceTypes,
                                          const RT& rules)
    : lowerBound_(lo), step_(step), dominanceTypes_(std::move(dominanceTypes)), rules_(&rules), direction_(direction) {
  // A step that is not positive (a vertex reached over edges without
  // consumption) cannot split the window: one bucket holds everything.
  std::int64_t count = 1;
  if (step > 0 && hi > lo) count = (std::int64_t{hi} - lo) / step + 1;
  if (count > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("Label storage has too many buckets");
  }
  rows_ = Rows(static_cast<std::uint32_t>(count));
  resourceColumns_.resize(dominanceTypes_.size());
}

template <class L, class RT, class DT, template <class...> class RC>
std::uint32_t LabelStorage<L, RT, DT, RC>::rowOf(const L& label) const noexcept {
  return rowOfValue(label.resources.empty() ? lowerBound_ : label.resources[0]);
}

template <class L, class RT, class DT, template <class...> class RC>
void LabelStorage<L, RT, DT, RC>::checkInts(const L& label) const {
  if constexpr (L::kIsVector) checkDominanceTable(dominanceTypes_.size(), label.resources.size());
}

template <class L, class RT, class DT, template <class...> class RC>
auto LabelStorage<L, RT, DT, RC>::insert(std::size_t position, L&& label) -> Iterator {
  assert(rowCount() > 0 && position <= costIndex_.size());
  checkInts(label);
  const std::uint32_t k = rowOf(label);
  costIndex_.insert(costIndex_.begin() + static_cast<std::ptrdiff_t>(position),
                    {k, static_cast<std::uint32_t>(rows_.row(k).size())});
  costs_.insert(costs_.begin() + static_cast<std::ptrdiff_t>(position), label.cost);
  // The columns first: moving a vector label empties its ints.
  for (std::size_t j = 0; j < resourceColumns_.size(); ++j) resourceColumns_[j].insert(position, label.resources[j]);
  return rows_.emplace_back(k, std::move(label));
}

template <class L, class RT, class DT, template <class...> class RC>
void LabelStorage<L, RT, DT, RC>::tryInsert(L&& label) {
  const std::optional<std::size_t> position = dominateHard(label);
  if (!position) return;
  if (softDominance_ && dominateSoft(label)) return;
  insert(*position, std::move(label));
}

template <class L, class RT, class DT, template <class...> class RC>
void LabelStorage<L, RT, DT, RC>::clear() {
  rows_.clear();
  costIndex_.clear();
  costs_.clear();
  for (auto& column : resourceColumns_) column.clear();
}

template <class L, class RT, class DT, template <class...> class RC>
auto LabelStorage<L, RT, DT, RC>::cbegin(int value) const -> Iterator {
  if (value < lowerBound_) return rows_.end();
  const std::int64_t k = bucketOf(value);
  const std::int64_t r = direction_ == Direction::Forward ? k : std::int64_t{rowCount()} - 1 - k;
  if (r < 0 || r >= std::int64_t{rowCount()}) return rows_.end();
  const auto row = static_cast<std::uint32_t>(r);
  if (!rows_.row(row).empty()) return Iterator(&rows_, row, 0);
  return Iterator(&rows_, rows_.nextRow(row), 0);
}

template <class L, class RT, class DT, template <class...> class RC>
auto LabelStorage<L, RT, DT, RC>::getLabelCost(std::size_t position) const -> std::optional<Cost> {
  if (position >= costIndex_.size()) return std::nullopt;
  return labelAt(position).cost;
}

template <class L, class RT, class DT, template <class...> class RC>
std::optional<std::size_t> LabelStorage<L, RT, DT, RC>::dominateHard(const L& label) const {
  checkInts(label);
  // Stored labels at [0, eligible) cost no more than the new one; the new
  // label belongs at eligible when none of them dominates it.
  const std::size_t eligible =
      static_cast<std::size_t>(std::upper_bound(costs_.begin(), costs_.end(), label.cost) - costs_.begin());
  const std::size_t columns = resourceColumns_.size();
  if (columns == 0) {
    if (eligible > 0) return std::nullopt;
    return 0;
  }

  // The new label's ints, each broadcast to four lanes once per call. The
  // array layouts compare a fixed number of columns; the vector layouts
  // reuse one buffer per thread, so no call allocates once it has grown.
  // A block stops being compared once no lane can dominate any more.
  auto scanMask = [&](const SimdBlock* broadcast, std::size_t i, auto width) {
    __m128i mask = checkDominanceSimd(dominanceTypes_[0], resourceColumns_[0].blocks()[i].load(), broadcast[0].load());
    for (std::size_t j = 1; j < width; ++j) {
      if (_mm_movemask_ps(_mm_castsi128_ps(mask)) == 0) break;
      mask = _mm_and_si128(mask, checkDominanceSimd(dominanceTypes_[j], resourceColumns_[j].blocks()[i].load(),
                                                    broadcast[j].load()));
    }
    return mask;
  };
  const SimdBlock* broadcast = nullptr;
  if constexpr (L::kIsVector) {
    thread_local std::vector<SimdBlock> buffer;
    buffer.resize(columns);
    for (std::size_t j = 0; j < columns; ++j) buffer[j] = SimdBlock::broadcast(label.resources[j]);
    broadcast = buffer.data();
  }
  std::array<SimdBlock, detail::FixedIntCount<L>::value> fixedBuffer{};
  if constexpr (!L::kIsVector) {
    for (std::size_t j = 0; j < fixedBuffer.size(); ++j) fixedBuffer[j] = SimdBlock::broadcast(label.resources[j]);
    broadcast = fixedBuffer.data();
  }

  const std::size_t blocks = (eligible + 3) / 4;
  for (std::size_t i = 0; i < blocks; ++i) {
    __m128i mask;
    if constexpr (L::kIsVector) {
      mask = scanMask(broadcast, i, columns);
    } else {
      mask = scanMask(broadcast, i, std::integral_constant<std::size_t, fixedBuffer.size()>{});
    }
    int lanes = _mm_movemask_ps(_mm_castsi128_ps(mask));
    // The cost boundary may lie in the last block: lanes count only up to it.
    const std::size_t inBlock = std::min<std::size_t>(4, eligible - 4 * i);
    lanes &= (1 << inBlock) - 1;
    if (lanes != 0) return std::nullopt;
  }
  return eligible;
}

template <class L, class RT, class DT, template <class...> class RC>
bool LabelStorage<L, RT, DT, RC>::dominateSoft(const L& label) const {
  if (!softDominance_ || rules_ == nullptr) return false;
  const Cost c = label.cost;
  for (std::size_t i = 0; i < costIndex_.size(); ++i) {
    const L& s = labelAt(i);
    if (s.cost > c) return false;
    const std::int64_t penalty = std::apply(
        [&](const auto&... rule) { return (std::int64_t{0} + ... + detail::softPenalty(rule, direction_, s, label)); },
        *rules_);
    // s.cost + penalty < c, without overflow: the gap c - s.cost is at
    // least 0 and fits an unsigned 64-bit value.
    const std::uint64_t gap = static_cast<std::uint64_t>(c) - static_cast<std::uint64_t>(s.cost);
    if (penalty < 0 || static_cast<std::uint64_t>(penalty) < gap) return true;
  }
  return false;
}

}  // namespace ravlen
