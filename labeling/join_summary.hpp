#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace ravlen::labeling {

// The cheapest cost and the largest first resource of a run of stored
// labels. A join walk skips a run whose cheapest label cannot beat the
// cost bound, but only when no label of the run would have stopped the
// walk (largest first resource within reach): so it joins exactly the
// pairs a label-by-label walk joins, in the same order.
struct RunSummary {
  int64_t minCost = std::numeric_limits<int64_t>::max();
  // First resources are 32-bit, so maxFirst + a consumption never overflows.
  int64_t maxFirst = std::numeric_limits<int32_t>::min();
};

// Labels per block of a row summary.
inline constexpr std::size_t kJoinBlock = 16;

// Summaries of the rows of one forward storage: per row, entry 0 covers
// the whole row and entry 1 + k its labels k * kJoinBlock onwards. A row
// is summarised once, by the task that filled it, after which it never
// changes; the vectors keep their capacity across solves.
class RowSummaries {
 public:
  void reset(std::size_t rowCount) {
    rows_.resize(rowCount);
    for (auto& r : rows_) r.clear();
  }

  template <class Row>
  void summarize(std::size_t row, const Row& labels) {
    auto& s = rows_[row];
    s.assign(1 + (labels.size() + kJoinBlock - 1) / kJoinBlock, RunSummary{});
    for (std::size_t i = 0; i < labels.size(); ++i) {
      RunSummary& b = s[1 + i / kJoinBlock];
      b.minCost = std::min<int64_t>(b.minCost, labels[i].cost);
      b.maxFirst = std::max<int64_t>(b.maxFirst, labels[i].resources[0]);
    }
    for (std::size_t k = 1; k < s.size(); ++k) {
      s[0].minCost = std::min(s[0].minCost, s[k].minCost);
      s[0].maxFirst = std::max(s[0].maxFirst, s[k].maxFirst);
    }
  }

  // Entry 0 the row, entry 1 + k block k; empty for a row never filled.
  const std::vector<RunSummary>& row(std::size_t row) const { return rows_[row]; }

 private:
  std::vector<std::vector<RunSummary>> rows_;
};

}  // namespace ravlen::labeling
