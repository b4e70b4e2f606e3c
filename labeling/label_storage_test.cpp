#include "labeling/label_storage.hpp"

#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "labeling/storage_test_rules.hpp"

namespace ravlen {
namespace {

using testing::D;
using testing::StorageRules;

// ------------------------------------------------ brute-force hard dominance

template <class Layout, template <class...> class Rows>
struct Case {
  using LayoutType = Layout;
  using Storage = LayoutLabelStorage<Layout, Rows>;
};

template <class C>
class StorageAllLayouts : public ::testing::Test {};

using AllCases = ::testing::Types<Case<LayoutVE, std::vector>, Case<LayoutVE, std::deque>,
                                  Case<LayoutVE_GV, std::vector>, Case<LayoutVE_GV, std::deque>,
                                  Case<LayoutVE_S, std::vector>, Case<LayoutVE_S, std::deque>,
                                  Case<LayoutVE_GV_S, std::vector>, Case<LayoutVE_GV_S, std::deque>,
                                  Case<LayoutGeneral, std::vector>, Case<LayoutGeneral, std::deque>,
                                  Case<LayoutGeneral_S, std::vector>, Case<LayoutGeneral_S, std::deque>>;
TYPED_TEST_SUITE(StorageAllLayouts, AllCases);

// The reference: stored labels in cost order (stable), dominance by the
// definition over every stored label.
template <class L, class Types>
struct Reference {
  const Types& types;
  std::vector<L> stored;

  bool dominates(const L& s, const L& n) const {
    if (s.cost > n.cost) return false;
    for (std::size_t j = 0; j < types.size(); ++j) {
      if (!checkDominance(types[j], s.resources[j], n.resources[j])) return false;
    }
    return true;
  }
  std::optional<std::size_t> dominateHard(const L& n) const {
    std::size_t position = 0;
    for (const L& s : stored) {
      if (dominates(s, n)) return std::nullopt;
      if (s.cost <= n.cost) ++position;
    }
    return position;
  }
};

// The row a storage must file a first-resource value in.
std::uint32_t expectedRow(int v, int lo, int step, std::uint32_t count, Direction dir) {
  const auto k = static_cast<std::uint32_t>(step == 0 ? 0 : (v - lo) / step);
  return dir == Direction::Forward ? k : count - 1 - k;
}

// Random insertion sequences: every answer of dominateHard, the cost order,
// the stored ints and the rows match the reference; the storage is then
// cleared and the same sequence gives the same answers again.
TYPED_TEST(StorageAllLayouts, DominateHardMatchesBruteForce) {
  using Layout = typename TypeParam::LayoutType;
  using L = typename Layout::Label;
  StorageRules rules;
  for (const Direction dir : {Direction::Forward, Direction::Backward}) {
    for (const int step : {0, 1, 3, 7}) {
      for (const std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(::testing::Message() << "dir " << int(dir) << " step " << step << " seed " << seed);
        const int lo = 2, hi = 22;
        typename TypeParam::Storage storage(lo, hi, step, dir, StorageRules::types<Layout>(dir),
                                            rules.rules<Layout>());
        const auto types = StorageRules::types<Layout>(dir);
        for (int round = 0; round < 2; ++round) {
          Reference<L, decltype(types)> ref{types, {}};
          std::mt19937 rng(seed);
          for (int i = 0; i < 400; ++i) {
            L n = testing::randomLabel<L>(rng, types, lo, hi, 60);
            const auto expected = ref.dominateHard(n);
            ASSERT_EQ(storage.dominateHard(n), expected) << "label " << i;
            if (!expected) continue;
            ref.stored.insert(ref.stored.begin() + static_cast<std::ptrdiff_t>(*expected), n);
            if (i % 2 == 0) {
              const auto it = storage.insert(*expected, std::move(n));
              EXPECT_EQ(it->cost, ref.stored[*expected].cost);
            } else {
              storage.tryInsert(std::move(n));
            }
            ASSERT_EQ(storage.size(), ref.stored.size());
          }
          ASSERT_GT(ref.stored.size(), 4u);
          for (std::size_t i = 0; i < ref.stored.size(); ++i) {
            EXPECT_EQ(storage.getLabelCost(i), ref.stored[i].cost);
            EXPECT_EQ(storage.labelAt(i).resources, ref.stored[i].resources);
          }
          EXPECT_EQ(storage.getLabelCost(ref.stored.size()), std::nullopt);
          // Every label sits in the row of its first resource; a walk in row
          // order meets each stored label once.
          std::size_t walked = 0;
          for (auto it = storage.rows().begin(); it != storage.cend(); ++it, ++walked) {
            EXPECT_EQ(it.row(), expectedRow(it->resources[0], lo, step, storage.rowCount(), dir));
          }
          EXPECT_EQ(walked, ref.stored.size());
          storage.clear();
          EXPECT_TRUE(storage.empty());
          EXPECT_EQ(storage.rows().begin(), storage.cend());
        }
      }
    }
  }
}

// Long sequences spread the cost order over many segments: costs mostly
// falling (each label lands near the front), mostly rising (near the
// back) and of five values only (long runs of equal cost). Every answer
// and the final cost order match the reference, and so does a second
// round after clear(), which reuses the segments and forgets the recent
// dominators.
TYPED_TEST(StorageAllLayouts, ManySegmentsMatchBruteForce) {
  using Layout = typename TypeParam::LayoutType;
  using L = typename Layout::Label;
  StorageRules rules;
  enum class Costs { Falling, Rising, FiveValues };
  for (const Direction dir : {Direction::Forward, Direction::Backward}) {
    for (const Costs pattern : {Costs::Falling, Costs::Rising, Costs::FiveValues}) {
      SCOPED_TRACE(::testing::Message() << "dir " << int(dir) << " pattern " << int(pattern));
      const auto types = StorageRules::types<Layout>(dir);
      typename TypeParam::Storage storage(2, 22, 3, dir, types, rules.rules<Layout>());
      std::size_t firstRound = 0;
      for (int round = 0; round < 2; ++round) {
        Reference<L, decltype(types)> ref{types, {}};
        std::mt19937 rng(17);
        for (int i = 0; i < 700; ++i) {
          L n = testing::randomLabel<L>(rng, types, 2, 22, 1);
          const auto noise = static_cast<std::int64_t>(rng() % 25);
          if (pattern == Costs::Falling) n.cost = 100000 - 10 * i + noise;
          if (pattern == Costs::Rising) n.cost = 10 * i + noise;
          if (pattern == Costs::FiveValues) n.cost = noise % 5;
          const auto expected = ref.dominateHard(n);
          ASSERT_EQ(storage.dominateHard(n), expected) << "label " << i;
          if (!expected) continue;
          ref.stored.insert(ref.stored.begin() + static_cast<std::ptrdiff_t>(*expected), n);
          if (i % 2 == 0) {
            storage.insert(*expected, std::move(n));
          } else {
            storage.tryInsert(std::move(n));
          }
        }
        ASSERT_EQ(storage.size(), ref.stored.size());
        for (std::size_t i = 0; i < ref.stored.size(); ++i) {
          ASSERT_EQ(storage.getLabelCost(i), ref.stored[i].cost) << i;
          ASSERT_EQ(storage.labelAt(i).resources, ref.stored[i].resources) << i;
        }
        if (pattern == Costs::Falling) {
          EXPECT_GE(storage.segmentCount(), 8u);
        }
        if (round == 0) firstRound = storage.size();
        EXPECT_EQ(storage.size(), firstRound);
        storage.clear();
        EXPECT_EQ(storage.segmentCount(), 0u);
      }
    }
  }
}

TYPED_TEST(StorageAllLayouts, EqualLabelIsDominatedAndEqualCostsKeepStoringOrder) {
  using Layout = typename TypeParam::LayoutType;
  using L = typename Layout::Label;
  StorageRules rules;
  typename TypeParam::Storage storage(0, 10, 3, Direction::Forward, StorageRules::types<Layout>(Direction::Forward),
                                      rules.rules<Layout>());
  std::mt19937 rng(7);
  L a = testing::randomLabel<L>(rng, StorageRules::types<Layout>(Direction::Forward), 0, 10, 1);
  a.resources[0] = 5;
  a.vertex = 1;
  L b = a;
  b.resources[0] = 4;  // same cost, a smaller window value: not dominated by a
  b.vertex = 2;
  const L c = a;
  storage.tryInsert(std::move(a));
  storage.tryInsert(std::move(b));
  ASSERT_EQ(storage.size(), 2u);
  EXPECT_EQ(storage.labelAt(0).vertex, 1u);
  EXPECT_EQ(storage.labelAt(1).vertex, 2u);
  EXPECT_EQ(storage.dominateHard(c), std::nullopt);
  storage.tryInsert(L(c));
  EXPECT_EQ(storage.size(), 2u);
}

// ------------------------------------------------------- hard dominance cases

using StorageVE = LayoutLabelStorage<LayoutVE, std::vector>;
using StorageGeneral = LayoutLabelStorage<LayoutGeneral, std::vector>;

LabelVE ve(std::int64_t cost, int value) {
  LabelVE l;
  l.cost = cost;
  l.resources[0] = value;
  return l;
}

StorageVE storageVE(const StorageRules& rules, Direction dir, int lo = -100, int hi = 100, int step = 0) {
  return StorageVE(lo, hi, step, dir, StorageRules::types<LayoutVE>(dir), rules.rules<LayoutVE>());
}

struct HardCase {
  const char* name;
  Direction dir;
  std::vector<std::pair<std::int64_t, int>> stored;  // (cost, window value), stored in this order
  std::pair<std::int64_t, int> candidate;
  std::optional<std::size_t> expected;  // empty: dominated
};

TEST(LabelStorageHard, Cases) {
  const auto F = Direction::Forward, B = Direction::Backward;
  const std::optional<std::size_t> dominated;
  const std::vector<HardCase> cases{
      {"empty storage", F, {}, {5, 3}, 0},
      {"cheaper than all", F, {{5, 0}, {6, -1}}, {4, 9}, 0},
      {"costlier than all, none dominates", F, {{1, 6}, {2, 5}}, {3, 4}, 2},
      {"equal label", F, {{5, 3}}, {5, 3}, dominated},
      {"after three of equal cost", F, {{5, 7}, {5, 6}, {5, 5}}, {5, 4}, 3},
      {"passing but one unit costlier", F, {{4, 9}, {6, 0}}, {5, 0}, 1},
      {"only the fifth dominates", F, {{1, 9}, {2, 8}, {3, 7}, {4, 6}, {5, 0}}, {5, 1}, dominated},
      {"only passing lane is costlier", F, {{1, 9}, {2, 8}, {3, 0}}, {2, 1}, 2},
      {"passing lane past the boundary of a later block", F,
       {{1, 9}, {1, 8}, {1, 7}, {1, 6}, {2, 5}, {3, 0}}, {2, 1}, 5},
      {"forward same cost, larger value", F, {{5, 3}}, {5, 4}, dominated},
      {"forward costlier, same value", F, {{5, 3}}, {7, 3}, dominated},
      {"forward cheaper", F, {{5, 3}}, {4, 3}, 0},
      {"forward smaller value", F, {{5, 3}}, {7, 2}, 1},
      {"backward smaller value", B, {{5, 3}}, {5, 2}, dominated},
      {"backward larger value", B, {{5, 3}}, {5, 4}, 1},
  };
  StorageRules rules;
  for (const HardCase& c : cases) {
    SCOPED_TRACE(c.name);
    StorageVE storage = storageVE(rules, c.dir);
    for (const auto& [cost, value] : c.stored) {
      const LabelVE l = ve(cost, value);
      const auto position = storage.dominateHard(l);
      ASSERT_TRUE(position.has_value());
      storage.insert(*position, LabelVE(l));
    }
    EXPECT_EQ(storage.dominateHard(ve(c.candidate.first, c.candidate.second)), c.expected);
  }
}

// The hard test first tries the stored labels that dominated lately: one
// that costs more than the new label does not count, and clear() forgets
// them.
TEST(LabelStorageHard, RecentDominatorsKeepTheCostRuleAndGoWithClear) {
  StorageRules rules;
  StorageVE storage = storageVE(rules, Direction::Forward);
  storage.tryInsert(ve(5, 3));
  EXPECT_EQ(storage.dominateHard(ve(6, 4)), std::nullopt);  // by (5, 3), which is noted
  EXPECT_EQ(storage.dominateHard(ve(4, 4)), 0u);            // cheaper than (5, 3)
  EXPECT_EQ(storage.dominateHard(ve(5, 2)), 1u);
  storage.clear();
  EXPECT_EQ(storage.dominateHard(ve(6, 4)), 0u);
  storage.tryInsert(ve(9, 0));
  EXPECT_EQ(storage.dominateHard(ve(6, 4)), 0u);
  EXPECT_EQ(storage.dominateHard(ve(9, 4)), std::nullopt);
}

// Every dominance type in one table, with a value outside the enumeration
// (read as LessEqual): over many segments the answers match the
// reference, so the segment summaries pass over no dominator.
TEST(LabelStorageHard, EveryTypeOverManySegmentsMatchesBruteForce) {
  StorageRules rules;
  const std::vector<D> types{D::LessEqual,     D::Equal,         D::GreaterEqual, D::Subset,
                             D::LessEqual2Bit, D::LessEqual3Bit, D::Ignore,       static_cast<D>(9)};
  for (const Direction dir : {Direction::Forward, Direction::Backward}) {
    SCOPED_TRACE(int(dir));
    LayoutLabelStorage<LayoutGeneral, std::vector> storage(0, 20, 2, dir, types, rules.rules<LayoutGeneral>());
    Reference<LabelGeneral, std::vector<D>> ref{types, {}};
    std::mt19937 rng(23);
    int dominated = 0;
    for (int i = 0; i < 1500; ++i) {
      LabelGeneral n = testing::randomLabel<LabelGeneral>(rng, types, 0, 20, 4000);
      const auto expected = ref.dominateHard(n);
      ASSERT_EQ(storage.dominateHard(n), expected) << "label " << i;
      if (!expected) {
        ++dominated;
        continue;
      }
      ref.stored.insert(ref.stored.begin() + static_cast<std::ptrdiff_t>(*expected), n);
      storage.insert(*expected, std::move(n));
    }
    EXPECT_GE(storage.segmentCount(), 8u);
    EXPECT_GT(dominated, 100);
  }
}

// A vector layout without dominance types compares costs only.
TEST(LabelStorageHard, NoColumnsComparesCostOnly) {
  StorageRules rules;
  StorageGeneral storage(0, 10, 1, Direction::Forward, {}, rules.rules<LayoutGeneral>());
  EXPECT_EQ(storage.columnCount(), 0u);
  LabelGeneral l;
  l.cost = 5;
  EXPECT_EQ(storage.dominateHard(l), 0u);
  storage.insert(0, LabelGeneral(l));
  l.cost = 4;
  EXPECT_EQ(storage.dominateHard(l), 0u);
  l.cost = 5;
  EXPECT_EQ(storage.dominateHard(l), std::nullopt);
  l.cost = 6;
  EXPECT_EQ(storage.dominateHard(l), std::nullopt);
}

// Labels of a vector layout must carry one int per dominance type: anything
// else would read past the ints or compare them under shifted types.
TEST(LabelStorageHard, VectorLabelOfWrongSizeThrows) {
  StorageRules rules;
  StorageGeneral storage(0, 10, 1, Direction::Forward, StorageRules::types<LayoutGeneral>(Direction::Forward),
                         rules.rules<LayoutGeneral>());
  LabelGeneral l;
  l.resources = {1, 0};
  EXPECT_THROW(storage.dominateHard(l), std::domain_error);
  EXPECT_THROW(storage.tryInsert(LabelGeneral(l)), std::domain_error);
  EXPECT_THROW(storage.insert(0, LabelGeneral(l)), std::domain_error);
  EXPECT_TRUE(storage.empty());
}

// ------------------------------------------------------------- rows, cbegin

TEST(LabelStorageRows, FilingAndCbegin) {
  StorageRules rules;
  for (const Direction dir : {Direction::Forward, Direction::Backward}) {
    SCOPED_TRACE(int(dir));
    StorageVE storage = storageVE(rules, dir, 0, 10, 3);
    ASSERT_EQ(storage.rowCount(), 4u);
    const std::vector<std::uint32_t> forwardRows{0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3};
    for (int v = 0; v <= 10; ++v) {
      StorageVE one = storageVE(rules, dir, 0, 10, 3);
      const auto it = one.insert(0, ve(0, v));
      const std::uint32_t row = dir == Direction::Forward ? forwardRows[v] : 3 - forwardRows[v];
      EXPECT_EQ(it.row(), row) << v;
      EXPECT_EQ(it.position(), 0u);
    }
    // One label per row: every value maps to the start of its own row.
    for (const int v : {0, 3, 6, 9}) storage.tryInsert(ve(100 - v, v));
    ASSERT_EQ(storage.size(), 4u);
    const auto end = storage.cend();
    EXPECT_EQ(end.row(), 4u);
    EXPECT_EQ(storage.cbegin(-1), end);
    EXPECT_EQ(storage.cbegin(12), end);
    if (dir == Direction::Forward) {
      EXPECT_EQ(storage.cbegin(11).row(), 3u);  // 11 falls into the last bucket
      EXPECT_EQ(storage.cbegin(5).row(), 1u);
    } else {
      EXPECT_EQ(storage.cbegin(11).row(), 0u);
      EXPECT_EQ(storage.cbegin(5).row(), 2u);
      EXPECT_EQ(storage.cbegin(0).row(), 3u);
    }
  }
}

TEST(LabelStorageRows, SkipsEmptyRowsAndKeepsTableForRowZero) {
  StorageRules rules;
  StorageVE storage = storageVE(rules, Direction::Forward, 0, 100, 10);
  ASSERT_EQ(storage.rowCount(), 11u);
  storage.tryInsert(ve(1, 3));  // row 0
  for (std::uint32_t k = 0; k < storage.rowCount(); ++k) EXPECT_EQ(storage.rows().nextRow(k), 11u);
  StorageVE late = storageVE(rules, Direction::Forward, 0, 100, 10);
  late.tryInsert(ve(1, 55));  // row 5, rows 0 to 4 empty
  for (int v = 0; v < 60; ++v) {
    const auto it = late.cbegin(v);
    EXPECT_EQ(it.row(), 5u) << v;
    EXPECT_EQ(it->resources[0], 55);
  }
  EXPECT_EQ(late.cbegin(60), late.cend());
}

TEST(LabelStorageRows, OneRowCases) {
  StorageRules rules;
  struct OneRow {
    int lo, hi, step;
  };
  // Step 0, lo == hi, and a step that is not positive or a window that is
  // empty (which would otherwise give a negative row count).
  for (const OneRow r : {OneRow{0, 10, 0}, OneRow{4, 4, 3}, OneRow{0, 10, -3}, OneRow{10, 0, 2}}) {
    SCOPED_TRACE(::testing::Message() << r.lo << " " << r.hi << " " << r.step);
    for (const Direction dir : {Direction::Forward, Direction::Backward}) {
      StorageVE storage = storageVE(rules, dir, r.lo, r.hi, r.step);
      ASSERT_EQ(storage.rowCount(), 1u);
      EXPECT_EQ(storage.cbegin(r.lo), storage.cend());
      EXPECT_EQ(storage.insert(0, ve(1, r.lo)).row(), 0u);
      EXPECT_EQ(storage.insert(1, ve(2, r.lo + 7)).row(), 0u);
      EXPECT_EQ(storage.cbegin(r.lo).row(), 0u);
      EXPECT_EQ(storage.cbegin(r.lo - 1), storage.cend());
    }
  }
  StorageVE step0 = storageVE(rules, Direction::Forward, 0, 10, 0);
  step0.tryInsert(ve(1, 10));
  EXPECT_EQ(step0.cbegin(1000).row(), 0u);
}

// Values outside the window, which the engines never store, go to the
// nearest bucket instead of past the rows.
TEST(LabelStorageRows, ValuesOutsideTheWindowGoToTheNearestRow) {
  StorageRules rules;
  StorageVE fw = storageVE(rules, Direction::Forward, 0, 10, 3);
  EXPECT_EQ(fw.insert(0, ve(1, 40)).row(), 3u);
  EXPECT_EQ(fw.insert(0, ve(0, -5)).row(), 0u);
  StorageVE bw = storageVE(rules, Direction::Backward, 0, 10, 3);
  EXPECT_EQ(bw.insert(0, ve(1, 40)).row(), 0u);
  EXPECT_EQ(bw.insert(0, ve(0, -5)).row(), 3u);
}

TEST(LabelStorageRows, DefaultConstructedIsEmpty) {
  const StorageVE storage;
  EXPECT_EQ(storage.rowCount(), 0u);
  EXPECT_EQ(storage.columnCount(), 0u);
  EXPECT_FALSE(storage.softDominance());
  for (const int v : {-1, 0, 5, 1 << 30}) EXPECT_EQ(storage.cbegin(v), storage.cend());
}

// --------------------------------------------------------- clear and reuse

TEST(LabelStorageClear, ReuseAcrossSolves) {
  StorageRules rules;
  using Storage = LayoutLabelStorage<LayoutVE_S, std::deque>;
  const auto types = StorageRules::types<LayoutVE_S>(Direction::Forward);
  std::vector<Storage> storages;  // the engines keep storages in vectors
  storages.emplace_back(0, 20, 4, Direction::Forward, types, rules.rules<LayoutVE_S>());
  storages.emplace_back();
  Storage& storage = storages[0];
  storage.enableSoftDominance();
  std::vector<std::size_t> sizes;
  for (int solve = 0; solve < 3; ++solve) {
    std::mt19937 rng(5);
    std::vector<const LabelVE_S*> addresses;
    std::vector<std::int64_t> costs;
    for (int i = 0; i < 300; ++i) {
      LabelVE_S l = testing::randomLabel<LabelVE_S>(rng, types, 0, 20, 50);
      const auto position = storage.dominateHard(l);
      if (!position || storage.dominateSoft(l)) continue;
      costs.push_back(l.cost);
      addresses.push_back(&*storage.insert(*position, std::move(l)));
    }
    // Deque rows never move a stored label while the storage grows.
    for (std::size_t i = 0; i < addresses.size(); ++i) EXPECT_EQ(addresses[i]->cost, costs[i]);
    sizes.push_back(storage.size());
    storage.clear();
    EXPECT_TRUE(storage.empty());
    EXPECT_EQ(storage.rowCount(), 6u);
    EXPECT_TRUE(storage.softDominance());
    for (int v = -1; v <= 21; ++v) EXPECT_EQ(storage.cbegin(v), storage.cend());
    for (std::uint32_t k = 0; k < storage.rowCount(); ++k) EXPECT_EQ(storage.rows().nextRow(k), 6u);
  }
  EXPECT_GT(sizes[0], 10u);
  EXPECT_EQ(sizes[1], sizes[0]);
  EXPECT_EQ(sizes[2], sizes[0]);
}

}  // namespace
}  // namespace ravlen
