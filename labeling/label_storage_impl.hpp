#pragma once

// The member definitions of LabelStorage. Only the translation units that
// instantiate the storages include this file.

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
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

// One four-lane value without an initialiser, so that arrays of it cost
// nothing until written.
struct Lanes {
  __m128i v;
};

// The mask narrowed by the columns [begin, end) of four stored labels
// (column j at p[j * stride]) under one type, until no lane is left. The
// recent dominators are tested so, one block at a time: most calls they
// settle stop at the first block, where andRunBlocks below on one block
// made exact searches 12-20% slower.
template <DominanceType T>
inline __m128i andRun(__m128i mask, const SimdBlock* p, std::size_t stride, const Lanes* broadcast,
                      std::uint32_t begin, std::uint32_t end) noexcept {
  for (std::uint32_t j = begin; j < end; ++j) {
    mask = _mm_and_si128(mask, checkDominanceSimd(T, p[j * stride].load(), broadcast[j].v));
    if (_mm_movemask_ps(_mm_castsi128_ps(mask)) == 0) break;
  }
  return mask;
}

// andRun for a type known at run time.
inline __m128i andRunOf(DominanceType type, __m128i mask, const SimdBlock* p, std::size_t stride,
                        const Lanes* broadcast, std::uint32_t begin, std::uint32_t end) noexcept {
  switch (type) {
    case DominanceType::GreaterEqual: return andRun<DominanceType::GreaterEqual>(mask, p, stride, broadcast, begin, end);
    case DominanceType::Subset: return andRun<DominanceType::Subset>(mask, p, stride, broadcast, begin, end);
    case DominanceType::LessEqual2Bit: return andRun<DominanceType::LessEqual2Bit>(mask, p, stride, broadcast, begin, end);
    case DominanceType::LessEqual3Bit: return andRun<DominanceType::LessEqual3Bit>(mask, p, stride, broadcast, begin, end);
    case DominanceType::Equal: return andRun<DominanceType::Equal>(mask, p, stride, broadcast, begin, end);
    case DominanceType::Ignore: return mask;
    default: return andRun<DominanceType::LessEqual>(mask, p, stride, broadcast, begin, end);
  }
}

// The same for the blocks of one segment at once, column by column (block
// b of column j at p[j * stride + b]): alive[b] holds the lanes of block b
// that passed so far, and bit b of `live` says that some lane of it did.
// Returns the blocks left live.
template <DominanceType T>
inline std::uint32_t andRunBlocks(Lanes* alive, std::uint32_t live, const SimdBlock* p, std::size_t stride,
                                  const Lanes* broadcast, std::uint32_t begin, std::uint32_t end) noexcept {
  for (std::uint32_t j = begin; j < end && live != 0; ++j) {
    const SimdBlock* column = p + j * stride;
    const __m128i value = broadcast[j].v;
    std::uint32_t next = 0;
    for (std::uint32_t m = live; m != 0; m &= m - 1) {
      const auto b = static_cast<std::uint32_t>(std::countr_zero(m));
      alive[b].v = _mm_and_si128(alive[b].v, checkDominanceSimd(T, column[b].load(), value));
      next |= static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(alive[b].v)) != 0) << b;
    }
    live = next;
  }
  return live;
}

// andRunBlocks for a type known at run time: one dispatch per call.
inline std::uint32_t andRunBlocksOf(DominanceType type, Lanes* alive, std::uint32_t live, const SimdBlock* p,
                                    std::size_t stride, const Lanes* broadcast, std::uint32_t begin,
                                    std::uint32_t end) noexcept {
  switch (type) {
    case DominanceType::GreaterEqual:
      return andRunBlocks<DominanceType::GreaterEqual>(alive, live, p, stride, broadcast, begin, end);
    case DominanceType::Subset: return andRunBlocks<DominanceType::Subset>(alive, live, p, stride, broadcast, begin, end);
    case DominanceType::LessEqual2Bit:
      return andRunBlocks<DominanceType::LessEqual2Bit>(alive, live, p, stride, broadcast, begin, end);
    case DominanceType::LessEqual3Bit:
      return andRunBlocks<DominanceType::LessEqual3Bit>(alive, live, p, stride, broadcast, begin, end);
    case DominanceType::Equal: return andRunBlocks<DominanceType::Equal>(alive, live, p, stride, broadcast, begin, end);
    case DominanceType::Ignore: return live;
    default: return andRunBlocks<DominanceType::LessEqual>(alive, live, p, stride, broadcast, begin, end);
  }
}

// The live lanes of the first `eligible` labels of a segment before any
// test: whole blocks, the last one cut at the cost boundary. Returns the
// live blocks.
template <std::size_t N>
inline std::uint32_t initialLanes(std::array<Lanes, N>& alive, std::size_t eligible) noexcept {
  static_assert(N <= 32, "one bit per block");
  const auto blocks = static_cast<std::uint32_t>((eligible + 3) / 4);
  for (std::uint32_t i = 0; i < blocks; ++i) alive[i].v = _mm_set1_epi32(-1);
  if (eligible % 4 != 0) {
    const int kept = static_cast<int>(eligible % 4);
    alive[blocks - 1].v = _mm_set_epi32(kept > 3 ? -1 : 0, kept > 2 ? -1 : 0, kept > 1 ? -1 : 0, -1);
  }
  return blocks == 32 ? ~0u : (1u << blocks) - 1;
}

// The summary of one column of a segment, joined with one more value:
// where the summary fails the type's test against a new value, so does
// every value it joins. Minimum for LessEqual (and any unknown type),
// maximum for GreaterEqual, the common bits for the set and field types
// (a field of the common bits is no larger than the field of any value);
// Equal and Ignore are never tested on summaries.
inline int joinSummary(DominanceType type, int summary, int value) noexcept {
  switch (type) {
    case DominanceType::GreaterEqual: return std::max(summary, value);
    case DominanceType::Subset:
    case DominanceType::LessEqual2Bit:
    case DominanceType::LessEqual3Bit: return summary & value;
    case DominanceType::Equal:
    case DominanceType::Ignore: return summary;
    case DominanceType::LessEqual:
    default: return std::min(summary, value);
  }
}

// The int comparisons of the rules that the soft test charges at the
// full hard penalty, as (label int, type) pairs, and the lowest charge the
// rank-1 rules can add at the vertex (their negative duals).
template <class Rule, class L>
void softHardColumns(const Rule& rule, Direction dir, std::uint32_t vertex,
                     std::vector<std::pair<std::size_t, DominanceType>>& out, std::int64_t& rank1Floor) {
  using R = std::remove_cvref_t<Rule>;
  if constexpr (IsHardRuleVector<R>::value) {
    for (const auto& element : rule.rules) {
      if (element.valueless_by_exception()) throwValueless(element);
      std::visit([&](const auto& r) { softHardColumns<decltype(r), L>(r, dir, vertex, out, rank1Floor); }, element);
    }
  } else if constexpr (IsRank1Rule<R>::value) {
    if (vertex >= rule.duals.size()) return;
    for (const std::int64_t d : rule.duals[vertex]) rank1Floor += std::min<std::int64_t>(d, 0);
  } else {
    out.emplace_back(rule.resourceIndex,
                     dir == Direction::Backward ? mirrorDominanceType(R::kDominanceType) : R::kDominanceType);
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
  columns_ = dominanceTypes_.size();
  // The engines fill a vertex's rows in search order, so the labels of
  // earlier rows pass the first-resource test against a new label: the
  // other ints reject sooner and go first, grouped by type so that the
  // hard test compares each group with one fixed four-lane test.
  auto normalized = [](DominanceType t) {
    switch (t) {
      case DominanceType::Equal:
      case DominanceType::GreaterEqual:
      case DominanceType::Subset:
      case DominanceType::LessEqual2Bit:
      case DominanceType::LessEqual3Bit:
      case DominanceType::Ignore: return t;
      default: return DominanceType::LessEqual;
    }
  };
  for (std::size_t j = 1; j < columns_; ++j) scanOrder_.push_back(static_cast<std::uint32_t>(j));
  std::stable_sort(scanOrder_.begin(), scanOrder_.end(), [&](std::uint32_t a, std::uint32_t b) {
    return static_cast<int>(normalized(dominanceTypes_[a])) < static_cast<int>(normalized(dominanceTypes_[b]));
  });
  if (columns_ > 0) scanOrder_.push_back(0);
  scanPosition_.assign(columns_, 0);
  for (std::size_t j = 0; j < columns_; ++j) {
    const DominanceType type = normalized(dominanceTypes_[scanOrder_[j]]);
    scanTypes_.push_back(type);
    summaryTypes_.push_back(type == DominanceType::Equal ? DominanceType::Ignore : type);
    scanPosition_[scanOrder_[j]] = static_cast<std::uint32_t>(j);
    // Ignored ints always pass and join no run.
    if (type == DominanceType::Ignore) continue;
    const auto at = static_cast<std::uint32_t>(j);
    if (!scanRuns_.empty() && scanRuns_.back().type == type && scanRuns_.back().end == at) {
      ++scanRuns_.back().end;
    } else {
      scanRuns_.push_back({type, at, at + 1});
    }
  }
  recentBlocks_.assign(columns_ * (kRecent / 4), SimdBlock{});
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
std::pair<std::size_t, std::size_t> LabelStorage<L, RT, DT, RC>::locate(std::size_t position) const noexcept {
  std::size_t k = 0;
  while (k < order_.size() && position >= fill_[order_[k]]) position -= fill_[order_[k++]];
  return {k, position};
}

template <class L, class RT, class DT, template <class...> class RC>
std::uint32_t LabelStorage<L, RT, DT, RC>::newSlot() {
  if (slotsInUse_ == fill_.size()) {
    fill_.push_back(0);
    costs_.resize(costs_.size() + kSegment);
    refs_.resize(refs_.size() + kSegment);
    blocks_.resize(blocks_.size() + columns_ * kBlocks);
    summaries_.resize(summaries_.size() + columns_);
  }
  fill_[slotsInUse_] = 0;
  return slotsInUse_++;
}

template <class L, class RT, class DT, template <class...> class RC>
void LabelStorage<L, RT, DT, RC>::split(std::size_t k) {
  static_assert(kSegment % 8 == 0, "a split keeps whole blocks in both halves");
  constexpr std::size_t half = kSegment / 2;
  const std::uint32_t to = newSlot();
  const std::uint32_t from = order_[k];
  assert(fill_[from] == kSegment);
  std::copy_n(costs_.begin() + static_cast<std::ptrdiff_t>(base(from) + half), half,
              costs_.begin() + static_cast<std::ptrdiff_t>(base(to)));
  std::copy_n(refs_.begin() + static_cast<std::ptrdiff_t>(base(from) + half), half,
              refs_.begin() + static_cast<std::ptrdiff_t>(base(to)));
  for (std::size_t j = 0; j < columns_; ++j) {
    std::copy_n(blocks_.begin() + static_cast<std::ptrdiff_t>(blockAt(from, j, half / 4)), half / 4,
                blocks_.begin() + static_cast<std::ptrdiff_t>(blockAt(to, j, 0)));
  }
  fill_[from] = half;
  fill_[to] = half;
  for (const std::uint32_t slot : {from, to}) {
    for (std::size_t j = 0; j < columns_; ++j) {
      const SimdBlock* column = blocks_.data() + blockAt(slot, j, 0);
      int& summary = summaries_[slot * columns_ + j];
      summary = column[0].lanes[0];
      for (std::size_t i = 1; i < half; ++i) summary = detail::joinSummary(scanTypes_[j], summary, column[i / 4].lanes[i % 4]);
    }
  }
  order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(k + 1), to);
}

template <class L, class RT, class DT, template <class...> class RC>
auto LabelStorage<L, RT, DT, RC>::insert(std::size_t position, L&& label) -> Iterator {
  assert(rowCount() > 0 && position <= size_);
  checkInts(label);
  const std::uint32_t row = rowOf(label);
  if (order_.empty()) order_.push_back(newSlot());
  // A label after all others joins the last segment.
  auto [k, i] = position >= size_ ? std::pair<std::size_t, std::size_t>{order_.size() - 1, fill_[order_.back()]}
                                  : locate(position);
  if (fill_[order_[k]] == kSegment) {
    split(k);
    if (i > kSegment / 2) {
      i -= kSegment / 2;
      ++k;
    }
  }
  const std::uint32_t slot = order_[k];
  const std::size_t n = fill_[slot], b = base(slot);
  const auto at = static_cast<std::ptrdiff_t>(b + i);
  std::move_backward(costs_.begin() + at, costs_.begin() + static_cast<std::ptrdiff_t>(b + n),
                     costs_.begin() + static_cast<std::ptrdiff_t>(b + n + 1));
  std::move_backward(refs_.begin() + at, refs_.begin() + static_cast<std::ptrdiff_t>(b + n),
                     refs_.begin() + static_cast<std::ptrdiff_t>(b + n + 1));
  costs_[b + i] = label.cost;
  refs_[b + i] = {row, static_cast<std::uint32_t>(rows_.row(row).size())};
  // The columns before the label moves: moving a vector label empties its
  // ints. A column's blocks lie back to back, so one byte move shifts the
  // later lanes of the segment.
  static_assert(sizeof(SimdBlock) == 4 * sizeof(std::int32_t), "blocks hold their lanes without padding");
  for (std::size_t j = 0; j < columns_; ++j) {
    SimdBlock* column = blocks_.data() + blockAt(slot, j, 0);
    auto* bytes = reinterpret_cast<unsigned char*>(column);
    if (n > i) std::memmove(bytes + (i + 1) * sizeof(std::int32_t), bytes + i * sizeof(std::int32_t),
                            (n - i) * sizeof(std::int32_t));
    const int value = label.resources[scanOrder_[j]];
    column[i / 4].lanes[i % 4] = value;
    int& summary = summaries_[slot * columns_ + j];
    summary = n == 0 ? value : detail::joinSummary(scanTypes_[j], summary, value);
  }
  ++fill_[slot];
  ++size_;
  return rows_.emplace_back(row, std::move(label));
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
  order_.clear();
  slotsInUse_ = 0;
  size_ = 0;
  recentCount_ = 0;
  recentNext_ = 0;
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
const L& LabelStorage<L, RT, DT, RC>::labelAt(std::size_t position) const {
  assert(position < size_);
  const auto [k, i] = locate(position);
  const auto& ref = refs_[base(order_[k]) + i];
  return rows_.get(ref.first, ref.second);
}

template <class L, class RT, class DT, template <class...> class RC>
auto LabelStorage<L, RT, DT, RC>::getLabelCost(std::size_t position) const -> std::optional<Cost> {
  if (position >= size_) return std::nullopt;
  const auto [k, i] = locate(position);
  return costs_[base(order_[k]) + i];
}

template <class L, class RT, class DT, template <class...> class RC>
void LabelStorage<L, RT, DT, RC>::remember(std::uint32_t slot, std::size_t i) const noexcept {
  const std::uint32_t lane = recentNext_;
  recentCosts_[lane] = costs_[base(slot) + i];
  SimdBlock* recent = recentBlocks_.data() + lane / 4 * columns_;
  for (std::size_t j = 0; j < columns_; ++j) recent[j].lanes[lane % 4] = blocks_[blockAt(slot, j, i / 4)].lanes[i % 4];
  recentNext_ = (lane + 1) % kRecent;
  recentCount_ = std::min<std::uint32_t>(recentCount_ + 1, kRecent);
}

template <class L, class RT, class DT, template <class...> class RC>
std::optional<std::size_t> LabelStorage<L, RT, DT, RC>::dominateHard(const L& label) const {
  checkInts(label);
  const Cost c = label.cost;
  if (columns_ == 0) {
    if (size_ > 0 && costs_[base(order_[0])] <= c) return std::nullopt;
    return 0;
  }

  // The new label's ints in scan order, each broadcast to four lanes once
  // per call: on the stack for the array layouts, in one buffer per thread
  // for the vector layouts, so no call allocates once it has grown.
  // The fixed buffer is left uninitialised: every entry is written first.
  const detail::Lanes* broadcast = nullptr;
  if constexpr (L::kIsVector) {
    thread_local std::vector<detail::Lanes> buffer;
    buffer.resize(columns_);
    for (std::size_t j = 0; j < columns_; ++j) buffer[j].v = _mm_set1_epi32(label.resources[scanOrder_[j]]);
    broadcast = buffer.data();
  }
  std::array<detail::Lanes, detail::FixedIntCount<L>::value> fixedBuffer;
  if constexpr (!L::kIsVector) {
    for (std::size_t j = 0; j < fixedBuffer.size(); ++j)
      fixedBuffer[j].v = _mm_set1_epi32(label.resources[scanOrder_[j]]);
    broadcast = fixedBuffer.data();
  }
  // The lanes of four stored labels that pass every int comparison, their
  // column j at p[j * stride]. A block stops being compared once no lane
  // can dominate any more.
  auto lanesOf = [&](const SimdBlock* p, std::size_t stride) {
    __m128i mask = _mm_set1_epi32(-1);
    for (const ScanRun& run : scanRuns_) {
      mask = detail::andRunOf(run.type, mask, p, stride, broadcast, run.begin, run.end);
      if (_mm_movemask_ps(_mm_castsi128_ps(mask)) == 0) return 0;
    }
    return _mm_movemask_ps(_mm_castsi128_ps(mask));
  };

  // A recent dominator settles most calls at once.
  for (std::uint32_t r = 0; 4 * r < recentCount_; ++r) {
    int eligible = 0;
    for (std::uint32_t k = 4 * r; k < std::min<std::uint32_t>(recentCount_, 4 * r + 4); ++k)
      eligible |= (recentCosts_[k] <= c ? 1 : 0) << (k % 4);
    if (eligible != 0 && (lanesOf(recentBlocks_.data() + r * columns_, 1) & eligible) != 0) return std::nullopt;
  }

  // Stored labels in cost order up to the last one no costlier than the
  // new label, which belongs right after them when none dominates it.
  std::size_t position = 0;
  for (const std::uint32_t slot : order_) {
    const std::size_t n = fill_[slot], b = base(slot);
    if (costs_[b] > c) break;
    std::size_t eligible = n;
    if (costs_[b + n - 1] > c) {
      const auto first = costs_.begin() + static_cast<std::ptrdiff_t>(b);
      eligible = static_cast<std::size_t>(std::upper_bound(first, first + static_cast<std::ptrdiff_t>(n), c) - first);
    }
    // A segment whose summary fails a test holds no dominator.
    bool hopeless = false;
    const int* summary = summaries_.data() + std::size_t{slot} * columns_;
    for (std::size_t j = 0; j < columns_ && !hopeless; ++j)
      hopeless = !checkDominance(summaryTypes_[j], summary[j], label.resources[scanOrder_[j]]);
    if (!hopeless) {
      // The eligible labels of the segment column by column: each test
      // covers every block still live, so the type is dispatched once per
      // run and segment instead of once per block. The first live lane is
      // the cheapest dominator, the one a block-by-block scan finds first.
      const SimdBlock* segment = blocks_.data() + blockAt(slot, 0, 0);
      std::array<detail::Lanes, kBlocks> alive;
      std::uint32_t live = detail::initialLanes(alive, eligible);
      for (const ScanRun& run : scanRuns_) {
        live = detail::andRunBlocksOf(run.type, alive.data(), live, segment, kBlocks, broadcast, run.begin, run.end);
        if (live == 0) break;
      }
      if (live != 0) {
        const auto first = static_cast<std::size_t>(std::countr_zero(live));
        const int lanes = _mm_movemask_ps(_mm_castsi128_ps(alive[first].v));
        remember(slot, 4 * first + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(lanes))));
        return std::nullopt;
      }
    }
    position += eligible;
    if (eligible < n) break;
  }
  return position;
}

template <class L, class RT, class DT, template <class...> class RC>
bool LabelStorage<L, RT, DT, RC>::dominateSoft(const L& label) const {
  if (!softDominance_ || rules_ == nullptr || size_ == 0) return false;
  const Cost c = label.cost;
  const Cost cheapest = costs_[base(order_[0])];
  if (cheapest > c) return false;
  auto dominates = [&](const L& s) {
    const std::int64_t penalty = std::apply(
        [&](const auto&... rule) { return (std::int64_t{0} + ... + detail::softPenalty(rule, direction_, s, label)); },
        *rules_);
    // s.cost + penalty < c, without overflow: the gap c - s.cost is at
    // least 0 and fits an unsigned 64-bit value.
    const std::uint64_t gap = static_cast<std::uint64_t>(c) - static_cast<std::uint64_t>(s.cost);
    return penalty < 0 || static_cast<std::uint64_t>(penalty) < gap;
  };

  // A stored label that fails a hard comparison pays at least the hard
  // penalty plus the rank-1 floor (the negative duals at the vertex).
  // While that covers the widest gap, up to the cheapest stored label,
  // such labels are passed over four at a time, and only the others are
  // charged one by one.
  struct HardTest {
    std::size_t column;  // in scan order
    DominanceType type;
    detail::Lanes value;
  };
  thread_local std::vector<std::pair<std::size_t, DominanceType>> hard;
  thread_local std::vector<HardTest> tests;
  hard.clear();
  tests.clear();
  std::int64_t rank1Floor = 0;
  std::apply(
      [&](const auto&... rule) {
        (detail::softHardColumns<decltype(rule), L>(rule, direction_, label.vertex, hard, rank1Floor), ...);
      },
      *rules_);
  const std::int64_t floor = kSoftHardPenalty + rank1Floor;
  const std::uint64_t widestGap = static_cast<std::uint64_t>(c) - static_cast<std::uint64_t>(cheapest);
  if (floor >= 0 && static_cast<std::uint64_t>(floor) >= widestGap) {
    for (const auto& [index, type] : hard) {
      if (index < columns_) tests.push_back({scanPosition_[index], type, {_mm_set1_epi32(label.resources[index])}});
    }
  }

  for (const std::uint32_t slot : order_) {
    const std::size_t n = fill_[slot], b = base(slot);
    if (costs_[b] > c) break;
    std::size_t eligible = n;
    if (costs_[b + n - 1] > c) {
      const auto first = costs_.begin() + static_cast<std::ptrdiff_t>(b);
      eligible = static_cast<std::size_t>(std::upper_bound(first, first + static_cast<std::ptrdiff_t>(n), c) - first);
    }
    // The hard columns narrow the whole segment column by column; only
    // the labels left are charged one by one.
    const SimdBlock* segment = blocks_.data() + blockAt(slot, 0, 0);
    std::array<detail::Lanes, kBlocks> alive;
    std::uint32_t live = detail::initialLanes(alive, eligible);
    for (const HardTest& t : tests) {
      if (live == 0) break;
      live = detail::andRunBlocksOf(t.type, alive.data(), live, segment + t.column * kBlocks, 0, &t.value, 0, 1);
    }
    for (; live != 0; live &= live - 1) {
      const auto i = static_cast<std::size_t>(std::countr_zero(live));
      for (int lanes = _mm_movemask_ps(_mm_castsi128_ps(alive[i].v)); lanes != 0; lanes &= lanes - 1) {
        const auto lane = static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(lanes)));
        const auto& ref = refs_[b + 4 * i + lane];
        if (dominates(rows_.get(ref.first, ref.second))) return true;
      }
    }
    if (eligible < n) break;
  }
  return false;
}

}  // namespace ravlen
