/*
 * Exercises two label containers, first with small hand-traced cases and then with seeded random
 * operations checked against simple models built from std::vector. The Container2d tests compare
 * both the next-row table and the labels a walk yields, since a wrong table entry shows up as a
 * skipped row. One test runs a writer thread beside a walker to check the row-lock protocol. The
 * SimdVector tests look at the raw lanes, so shifting across blocks and the zero fill after the
 * last element are checked too.
 */
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "labeling/container2d.hpp"
#include "labeling/label.hpp"
#include "labeling/simd_vector.hpp"

namespace ravlen {
namespace {

// Copies the next-row entries by value, so that one comparison covers the whole table.
template <class C>
std::vector<std::uint32_t> table(const C& c) {
  std::vector<std::uint32_t> t;
  for (std::uint32_t k = 0; k < c.rowCount(); ++k) t.push_back(c.nextRow(k));
  return t;
}

// Sets only the cost, by which the tests tell labels apart.
LabelVE labelWithCost(std::int64_t cost) {
  LabelVE l;
  l.cost = cost;
  return l;
}

// With no rows, begin() must return before touching the table, giving (0, 0), which is also the
// end. With three empty rows it follows entry 0 to row 3, the end position.
TEST(Container2d, EmptyContainers) {
  Container2d<LabelVE> none(0);
  EXPECT_EQ(none.begin(), none.end());
  EXPECT_EQ(none.begin().row(), 0u);
  Container2d<LabelVE> empty(3);
  EXPECT_EQ(empty.begin(), empty.end());
  EXPECT_EQ(table(empty), (std::vector<std::uint32_t>{3, 3, 3}));
}

// Fills rows 2 and 4 in both orders, which must lead to the same table. With 4 first, filling row
// 2 lowers entries 0 and 1 from 4 to 2. With 2 first, filling row 4 changes entries 3 and 2, then
// stops at entry 1, which already names row 2.
TEST(Container2d, NextRowTableAndWalk) {
  for (bool fourFirst : {true, false}) {
    Container2d<LabelVE, std::deque> c(5);
    auto add = [&](std::uint32_t row, std::int64_t cost) { return c.emplace_back(row, labelWithCost(cost)); };
    if (fourFirst) {
      add(4, 40);
      EXPECT_EQ(table(c), (std::vector<std::uint32_t>{4, 4, 4, 4, 5}));
      add(2, 20);
    } else {
      add(2, 20);
      EXPECT_EQ(table(c), (std::vector<std::uint32_t>{2, 2, 5, 5, 5}));
      add(4, 40);
    }
    EXPECT_EQ(table(c), (std::vector<std::uint32_t>{2, 2, 4, 4, 5}));
    const auto it = add(2, 21);  // a second label changes no entry
    EXPECT_EQ(it.row(), 2u);
    EXPECT_EQ(it.position(), 1u);
    EXPECT_EQ(table(c), (std::vector<std::uint32_t>{2, 2, 4, 4, 5}));

    std::vector<std::int64_t> seen;
    auto w = c.begin();
    for (; w != c.end(); ++w) seen.push_back(w->cost);
    EXPECT_EQ(seen, (std::vector<std::int64_t>{20, 21, 40}));
    // Stepping past the last label follows entry 4 to the row count, so the iterator lands exactly
    // on end().
    EXPECT_EQ(w.row(), 5u);
    EXPECT_EQ(w.position(), 0u);
  }
}

TEST(Container2d, RowZeroClearAndOrder) {
  Container2d<LabelVE> c(4);
  c.emplace_back(0, labelWithCost(1));
  EXPECT_EQ(table(c), (std::vector<std::uint32_t>{4, 4, 4, 4}));  // row 0 changes nothing
  c.emplace_back(3, labelWithCost(2));
  EXPECT_EQ(c.begin().row(), 0u);
  auto it = c.begin();
  ++it;
  EXPECT_EQ(it.row(), 3u);
  EXPECT_LT(c.begin(), it);
  EXPECT_LT(it, c.end());
  c.clear();
  EXPECT_EQ(table(c), (std::vector<std::uint32_t>{4, 4, 4, 4}));
  EXPECT_EQ(c.begin(), c.end());
  EXPECT_EQ(c.rowCount(), 4u);
  c.emplace_back(1, labelWithCost(5));  // usable again after clearing
  EXPECT_EQ(c.begin()->cost, 5);
}

TEST(Container2d, DequeRowsKeepAddresses) {
  Container2d<LabelVE, std::deque> c(2);
  // Takes the address of the stored label through the returned iterator, not of the temporary
  // passed in.
  const LabelVE* first = &*c.emplace_back(1, labelWithCost(0));
  for (int i = 1; i < 1000; ++i) c.emplace_back(1, labelWithCost(i));
  EXPECT_EQ(first, &c.get(1, 0));
  EXPECT_EQ(first->cost, 0);
}

// Random appends against a brute-force table and walk.
TEST(Container2d, RandomAppendsMatchBruteForce) {
  std::mt19937 rng(3);
  for (int round = 0; round < 50; ++round) {
    const std::uint32_t rows = 1 + rng() % 12;
    Container2d<LabelVE> c(rows);
    std::vector<std::vector<std::int64_t>> model(rows);
    for (int i = 0, n = static_cast<int>(rng() % 20); i < n; ++i) {
      const std::uint32_t r = rng() % rows;
      c.emplace_back(r, labelWithCost(i));
      model[r].push_back(i);
    }
    // The expected entry comes from a linear scan upwards from k + 1, which yields the row count
    // if nothing is found.
    for (std::uint32_t k = 0; k < rows; ++k) {
      std::uint32_t e = k + 1;
      while (e < rows && model[e].empty()) ++e;
      ASSERT_EQ(c.nextRow(k), e);
    }
    std::vector<std::int64_t> walk, expect;
    for (auto it = c.begin(); it != c.end(); ++it) walk.push_back(it->cost);
    for (const auto& r : model) expect.insert(expect.end(), r.begin(), r.end());
    ASSERT_EQ(walk, expect);
  }
}

// One thread appends (each row under its exclusive lock) while another
// walks the rows (each under its shared lock): the walk sees every row in
// increasing order, each row's labels in append order, and never a label
// of a row it skipped past.
TEST(Container2d, WalkWhileAppending) {
  constexpr std::uint32_t kRows = 64;
  Container2d<LabelVE, std::deque> c(kRows);
  std::thread writer([&] {
    std::mt19937 rng(1);
    for (int i = 0; i < 4000; ++i) {
      const std::uint32_t r = rng() % kRows;
      std::unique_lock lock(c.rowLock(r));
      // As i stays below 100000, cost / 100000 gives back the row: row 3 with i = 25 stores
      // 300025. Costs therefore rise along a row and from each row to any higher one.
      c.emplace_back(r, labelWithCost(r * 100000 + i));
    }
  });
  for (int walk = 0; walk < 200; ++walk) {
    std::int64_t last = -1;
    bool rowZeroEmpty;
    {
      std::shared_lock lock(c.rowLock(0));  // begin() reads row 0: its lock is the caller's
      rowZeroEmpty = c.row(0).empty();
    }
    // The entry is atomic and needs no lock. If row 0 gets a label after the check, this walk just
    // misses it.
    std::uint32_t row = rowZeroEmpty ? c.nextRow(0) : 0;
    while (row < kRows) {
      {
        std::shared_lock lock(c.rowLock(row));
        for (const LabelVE& l : c.row(row)) {
          ASSERT_EQ(static_cast<std::uint32_t>(l.cost / 100000), row);
          // Because of how costs are built, this one check covers both row order and append order
          // within a row.
          ASSERT_GT(l.cost, last);
          last = l.cost;
        }
      }
      const std::uint32_t next = c.nextRow(row);
      // Strict progress also guarantees that the walk ends.
      ASSERT_GT(next, row);
      row = next;
    }
  }
  writer.join();
}

// Flattens whole blocks, including lanes past the element count, so callers can check the padding
// as well.
template <class V>
std::vector<int> lanes(const V& v) {
  std::vector<int> out;
  for (const SimdBlock& b : v.blocks()) out.insert(out.end(), b.lanes.begin(), b.lanes.end());
  return out;
}

TEST(SimdVector, Examples) {
  SimdVector<int> v;
  v.insert(0, 7);
  v.insert(0, 8);
  v.insert(0, 9);
  EXPECT_EQ(lanes(v), (std::vector<int>{9, 8, 7, 0}));

  SimdVector<int> w;
  for (int x : {1, 2, 3, 4}) w.insert(w.size(), x);
  // The copy is taken while the single block is full, so each vector then needs a second block:
  // one by a middle insert that pushes 4 across the boundary, the other by an append.
  SimdVector<int> appended = w;
  w.insert(1, 50);
  EXPECT_EQ(lanes(w), (std::vector<int>{1, 50, 2, 3, 4, 0, 0, 0}));
  appended.insert(4, 60);
  EXPECT_EQ(lanes(appended), (std::vector<int>{1, 2, 3, 4, 60, 0, 0, 0}));

  w.clear();
  EXPECT_TRUE(w.empty());
  EXPECT_TRUE(w.blocks().empty());
  w.insert(0, 5);
  EXPECT_EQ(lanes(w), (std::vector<int>{5, 0, 0, 0}));
}

TEST(SimdVector, InsertBehavesLikeStdVector) {
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    SimdVector<int> v;
    std::vector<int> ref;
    for (int i = 0; i < 200; ++i) {
      // The range includes size() itself, so appending is tested along with inserting at the front
      // and in the middle.
      const std::size_t pos = rng() % (ref.size() + 1);
      const int value = static_cast<int>(rng());
      v.insert(pos, value);
      ref.insert(ref.begin() + static_cast<std::ptrdiff_t>(pos), value);
      ASSERT_EQ(v.size(), ref.size());
      // Four lanes per block, rounded up: 5 elements need (5 + 3) / 4 = 2 blocks.
      ASSERT_EQ(v.blocks().size(), (ref.size() + 3) / 4);
      std::vector<int> padded = ref;
      padded.resize(v.blocks().size() * 4, 0);  // lanes past the count hold 0
      ASSERT_EQ(lanes(v), padded);
    }
    for (std::size_t i = 0; i < ref.size(); ++i) ASSERT_EQ(v[i], ref[i]);
  }
}

}  // namespace
}  // namespace ravlen
