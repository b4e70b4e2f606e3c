#pragma once

#include <atomic>
#include <cassert>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <shared_mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace ravlen {

// The stored labels of one vertex and direction, one row per bucket of the
// first resource, with a table that lets a walk jump over empty rows and a
// lock per row. The container takes none of the locks itself; its users
// do. With std::deque rows, appending never moves stored labels, so their
// addresses stay valid until clear(); with std::vector rows they stay valid
// only while their row does not grow.
//
// At most one thread appends at a time, but others may walk the container
// meanwhile (each holding the lock of the row it reads), so the next-row
// entries, which no row lock covers, are relaxed atomics. A walker that
// reads an entry before an update skips the newly filled row. begin()
// reads row 0 and operator++ the current row, so a walker holds those
// rows' locks while it calls them.
template <class L, template <class...> class RowContainer = std::vector>
class Container2d {
 public:
  using Row = RowContainer<L>;

  template <bool Const>
  class Iterator {
   public:
    using Owner = std::conditional_t<Const, const Container2d, Container2d>;
    using Reference = std::conditional_t<Const, const L&, L&>;

    Iterator() = default;
    Iterator(Owner* container, std::uint32_t row, std::uint32_t position) noexcept
        : container_(container), row_(row), position_(position) {}

    Reference operator*() const { return container_->get(row_, position_); }
    auto* operator->() const { return &container_->get(row_, position_); }

    // Next label of the row, else the first label of the next non-empty
    // row, else the end position (row count, 0).
    Iterator& operator++() noexcept {
      ++position_;
      if (position_ >= container_->rows_[row_].size()) {
        row_ = container_->nextRow(row_);
        position_ = 0;
      }
      return *this;
    }

    std::uint32_t row() const noexcept { return row_; }
    std::uint32_t position() const noexcept { return position_; }

    // Iterators order by row, then by position.
    friend bool operator==(const Iterator& a, const Iterator& b) noexcept {
      return a.row_ == b.row_ && a.position_ == b.position_;
    }
    friend std::strong_ordering operator<=>(const Iterator& a, const Iterator& b) noexcept {
      if (auto c = a.row_ <=> b.row_; c != 0) return c;
      return a.position_ <=> b.position_;
    }

   private:
    Owner* container_ = nullptr;
    std::uint32_t row_ = 0;
    std::uint32_t position_ = 0;
  };
  using ConstIterator = Iterator<true>;

  explicit Container2d(std::uint32_t rowCount = 0) : rows_(rowCount), nextRow_(rowCount), rowLocks_(rowCount) {
    for (auto& e : nextRow_) e.store(rowCount, std::memory_order_relaxed);
  }

  // Appends to the given row. When the row gets its first label, the rows
  // below that skipped past it now stop at it.
  ConstIterator emplace_back(std::uint32_t row, L&& label) {
    assert(row < rowCount());
    Row& r = rows_[row];
    r.emplace_back(std::move(label));
    if (r.size() == 1 && row > 0) {
      // An entry below row names a non-empty row in between, which every
      // lower entry also reaches first: stop there.
      for (std::uint32_t k = row; k-- > 0;) {
        if (nextRow_[k].load(std::memory_order_relaxed) < row) break;
        nextRow_[k].store(row, std::memory_order_relaxed);
      }
    }
    return ConstIterator(this, row, static_cast<std::uint32_t>(r.size() - 1));
  }

  L& get(std::uint32_t row, std::uint32_t position) { return rows_[row][position]; }
  const L& get(std::uint32_t row, std::uint32_t position) const { return rows_[row][position]; }

  ConstIterator begin() const noexcept {
    if (rows_.empty() || !rows_[0].empty()) return ConstIterator(this, 0, 0);
    return ConstIterator(this, nextRow(0), 0);
  }
  ConstIterator end() const noexcept { return ConstIterator(this, rowCount(), 0); }

  // Empties every row; the row count and the locks stay.
  void clear() {
    for (auto& r : rows_) r.clear();
    const std::uint32_t n = rowCount();
    for (auto& e : nextRow_) e.store(n, std::memory_order_relaxed);
  }

  std::uint32_t rowCount() const noexcept { return static_cast<std::uint32_t>(rows_.size()); }
  // The first non-empty row after k, or the row count.
  std::uint32_t nextRow(std::uint32_t k) const noexcept { return nextRow_[k].load(std::memory_order_relaxed); }
  Row& row(std::uint32_t k) { return rows_[k]; }
  const Row& row(std::uint32_t k) const { return rows_[k]; }
  std::shared_mutex& rowLock(std::uint32_t k) const { return rowLocks_[k]; }

 private:
  // Declared in this order so that destruction releases the locks first,
  // then the table, then the rows.
  std::vector<Row> rows_;
  std::vector<std::atomic<std::uint32_t>> nextRow_;
  mutable std::vector<std::shared_mutex> rowLocks_;
};

}  // namespace ravlen
