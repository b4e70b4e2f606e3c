#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "graph/types.hpp"
#include "labeling/container2d.hpp"
#include "labeling/dominance.hpp"
#include "labeling/layouts.hpp"

namespace ravlen {

// The soft test's charge for one failed hard comparison (window, bound,
// set or ng word): far above any reduced cost, so in practice it rules
// dominance out.
inline constexpr std::int64_t kSoftHardPenalty = std::int64_t{1} << 48;

// The labels of one vertex in one search direction. Labels are filed in
// rows by bucket of their first resource (ascending forward, descending
// backward), and never move between rows. All stored labels also stand in
// one cost order, cut into segments of at most kSegment labels: a segment
// keeps each label's cost, its (row, position) and its ints in four-lane
// columns, so that a new label is compared with four stored labels per
// load, and an insertion moves only the later labels of its own segment.
// A full segment splits in two halves. A summary per column and segment
// lets the hard test pass over segments that hold no dominator.
//
// A stored label is never removed before clear(), even when a later label
// would dominate it. Nothing here takes a lock: at most one thread at a
// time inserts into, tests against or clears one storage (the hard test
// also notes there the last labels that dominated); the row locks of
// rows() are the engines' to take.
//
// The member functions live in label_storage_impl.hpp and are instantiated
// once per layout and row container in their own translation units.
template <class L, class RuleTuple, class DominanceTypes, template <class...> class RowContainer>
class LabelStorage {
 public:
  using Label = L;
  using Rows = Container2d<L, RowContainer>;
  using Iterator = typename Rows::ConstIterator;
  using Cost = typename L::CostType;
  // Labels per segment of the cost order; whole four-lane blocks.
  static constexpr std::size_t kSegment = 64;

  // An empty storage with no rows; it never receives a label.
  LabelStorage() = default;
  // Buckets of width step from lo up to hi (one bucket when step is not
  // positive or hi is not above lo). The rule tuple must outlive the
  // storage; only the soft test reads it.
  LabelStorage(int lo, int hi, int step, Direction direction, DominanceTypes dominanceTypes, const RuleTuple& rules);

  LabelStorage(LabelStorage&&) noexcept = default;
  LabelStorage& operator=(LabelStorage&&) noexcept = default;
  LabelStorage(const LabelStorage&) = delete;
  LabelStorage& operator=(const LabelStorage&) = delete;
  ~LabelStorage() = default;

  // Stores the label at cost position `position`, which dominateHard gave
  // for this label with no insertion in between. Returns where it lives.
  Iterator insert(std::size_t position, L&& label);
  // Stores the label unless a stored label dominates it (hard, then soft
  // when switched on). A dominated label is left as it was.
  void tryInsert(L&& label);
  // Empties the storage for the next search; buckets and the soft switch
  // stay.
  void clear();
  // The first stored label in or after the row of a first-resource value,
  // in row order; the end position when there is none or the value lies
  // outside the buckets.
  Iterator cbegin(int value) const;
  Iterator cend() const noexcept { return rows_.end(); }

  // Empty when a stored label no costlier than the label passes every int
  // comparison; otherwise the cost position where the label belongs (after
  // every stored label of equal cost).
  std::optional<std::size_t> dominateHard(const L& label) const;
  // The cost of the label at cost position `position`, if there is one.
  std::optional<Cost> getLabelCost(std::size_t position) const;
  // True when a stored label's cost plus a penalty for every respect in
  // which it fails to dominate stays strictly below the label's cost.
  // Always false while soft dominance is off.
  bool dominateSoft(const L& label) const;

  void enableSoftDominance() noexcept { softDominance_ = true; }
  bool softDominance() const noexcept { return softDominance_; }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::uint32_t rowCount() const noexcept { return rows_.rowCount(); }
  int lowerBound() const noexcept { return lowerBound_; }
  int step() const noexcept { return step_; }
  Direction direction() const noexcept { return direction_; }
  const DominanceTypes& dominanceTypes() const noexcept { return dominanceTypes_; }
  std::size_t columnCount() const noexcept { return columns_; }
  // The segments of the cost order in use.
  std::size_t segmentCount() const noexcept { return order_.size(); }
  // The row that holds a first-resource value; a value outside the buckets
  // maps to the nearest row. Needs at least one row.
  std::uint32_t rowOfValue(int value) const noexcept {
    const std::int64_t last = std::int64_t{rowCount()} - 1;
    std::int64_t k = 0;
    if (value >= lowerBound_) k = std::min(bucketOf(value), last);
    return static_cast<std::uint32_t>(direction_ == Direction::Forward ? k : last - k);
  }
  // The rows, for the engines' walks and row locks.
  const Rows& rows() const noexcept { return rows_; }
  // The label at cost position `position` (below size()).
  const L& labelAt(std::size_t position) const;

 private:
  // The bucket of a first-resource value at or above lowerBound_.
  std::int64_t bucketOf(int value) const noexcept {
    return step_ > 0 ? (std::int64_t{value} - lowerBound_) / step_ : 0;
  }
  // The row of a stored label; a value outside the buckets goes to the
  // nearest one.
  std::uint32_t rowOf(const L& label) const noexcept;
  // Vector labels must carry one int per dominance type.
  void checkInts(const L& label) const;

  // Where a cost position lies: the index into order_ and the place in
  // that segment; (segmentCount(), 0) at size().
  std::pair<std::size_t, std::size_t> locate(std::size_t position) const noexcept;
  // A new segment slot, or a reused one after clear(); returns its slot.
  std::uint32_t newSlot();
  // Moves the upper half of the segment at order_[k] into a new segment
  // placed after it.
  void split(std::size_t k);
  std::size_t base(std::uint32_t slot) const noexcept { return std::size_t{slot} * kSegment; }
  // Block b of column j of a slot.
  std::size_t blockAt(std::uint32_t slot, std::size_t j, std::size_t b) const noexcept {
    return (std::size_t{slot} * columns_ + j) * kBlocks + b;
  }
  // Notes a stored label that dominated a new one, for the hard test to
  // try first next time.
  void remember(std::uint32_t slot, std::size_t i) const noexcept;

  static constexpr std::size_t kBlocks = kSegment / 4;
  // Stored dominators that the hard test tries first; whole blocks.
  static constexpr std::size_t kRecent = 32;

  int lowerBound_ = 0;
  int step_ = 0;
  DominanceTypes dominanceTypes_{};
  const RuleTuple* rules_ = nullptr;
  Rows rows_;
  std::size_t columns_ = 0;
  std::size_t size_ = 0;
  // The label ints in the order the hard test compares them (segment
  // column j holds int scanOrder_[j]), their types, and per int its column.
  std::vector<std::uint32_t> scanOrder_;
  std::vector<DominanceType> scanTypes_;
  // The types of the segment summaries: Equal is not summarised.
  std::vector<DominanceType> summaryTypes_;
  std::vector<std::uint32_t> scanPosition_;
  // Runs of consecutive scan columns of one type, Ignore left out.
  struct ScanRun {
    DominanceType type;
    std::uint32_t begin, end;
  };
  std::vector<ScanRun> scanRuns_;
  // Segment slots in cost order, and per slot its label count.
  std::vector<std::uint32_t> order_;
  std::vector<std::uint32_t> fill_;
  // Slots handed out since clear(); the others stay from earlier solves
  // for reuse.
  std::uint32_t slotsInUse_ = 0;
  // Per slot kSegment entries: costs, (row, position), and the columns as
  // kBlocks blocks each.
  std::vector<Cost> costs_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> refs_;
  std::vector<SimdBlock> blocks_;
  // Per slot one summary per column (detail::joinSummary), in scan order.
  std::vector<int> summaries_;
  // Copies of recent dominators: their costs and, per four of them, one
  // block per column in scan order. Stored labels stay until clear(), so
  // a copy stands for a stored label.
  mutable std::array<Cost, kRecent> recentCosts_{};
  mutable std::vector<SimdBlock> recentBlocks_;
  mutable std::uint32_t recentCount_ = 0;
  mutable std::uint32_t recentNext_ = 0;
  Direction direction_ = Direction::Forward;
  bool softDominance_ = false;
};

// The storage of a layout: the bucket solver keeps std::vector rows, the
// push solver std::deque rows (stable label addresses).
template <class Layout, template <class...> class RowContainer>
using LayoutLabelStorage = LabelStorage<typename Layout::Label, typename Layout::HardRules,
                                        typename Layout::DominanceTypes, RowContainer>;

// The twelve storages, instantiated in label_storage_<layout>.cpp.
extern template class LabelStorage<LayoutVE::Label, LayoutVE::HardRules,
                                   LayoutVE::DominanceTypes, std::vector>;
extern template class LabelStorage<LayoutVE::Label, LayoutVE::HardRules,
                                   LayoutVE::DominanceTypes, std::deque>;
extern template class LabelStorage<LayoutVE_GV::Label, LayoutVE_GV::HardRules,
                                   LayoutVE_GV::DominanceTypes, std::vector>;
extern template class LabelStorage<LayoutVE_GV::Label, LayoutVE_GV::HardRules,
                                   LayoutVE_GV::DominanceTypes, std::deque>;
extern template class LabelStorage<LayoutVE_S::Label, LayoutVE_S::HardRules,
                                   LayoutVE_S::DominanceTypes, std::vector>;
extern template class LabelStorage<LayoutVE_S::Label, LayoutVE_S::HardRules,
                                   LayoutVE_S::DominanceTypes, std::deque>;
extern template class LabelStorage<LayoutVE_GV_S::Label, LayoutVE_GV_S::HardRules,
                                   LayoutVE_GV_S::DominanceTypes, std::vector>;
extern template class LabelStorage<LayoutVE_GV_S::Label, LayoutVE_GV_S::HardRules,
                                   LayoutVE_GV_S::DominanceTypes, std::deque>;
extern template class LabelStorage<LayoutGeneral::Label, LayoutGeneral::HardRules,
                                   LayoutGeneral::DominanceTypes, std::vector>;
extern template class LabelStorage<LayoutGeneral::Label, LayoutGeneral::HardRules,
                                   LayoutGeneral::DominanceTypes, std::deque>;
extern template class LabelStorage<LayoutGeneral_S::Label, LayoutGeneral_S::HardRules,
                                   LayoutGeneral_S::DominanceTypes, std::vector>;
extern template class LabelStorage<LayoutGeneral_S::Label, LayoutGeneral_S::HardRules,
                                   LayoutGeneral_S::DominanceTypes, std::deque>;

}  // namespace ravlen
