#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <stdexcept>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "labeling/label_storage.hpp"
#include "labeling/storage_test_rules.hpp"

namespace ravlen {
namespace {

using testing::D;
using testing::StorageRules;
constexpr std::int64_t kHard = std::int64_t{1} << 48;
constexpr std::uint32_t kVertex = 2;  // every test label lies here

// ---------------------------------------------------------------- reference

// What the soft test compares, written out per layout from the label int
// table: resources (signed, mirrored backward), sets, and rank-1 words.
struct Check {
  enum Kind { Resource, Set, Rank1 } kind;
  std::size_t a = 0, b = 0;
  unsigned bits = 0;
  const std::vector<std::vector<std::int64_t>>* duals = nullptr;
};

template <class L>
std::int64_t referencePenalty(const std::vector<Check>& checks, Direction dir, const L& s, const L& n) {
  std::int64_t penalty = 0;
  for (const Check& c : checks) {
    const auto sv = static_cast<std::uint32_t>(s.resources[c.a]), nv = static_cast<std::uint32_t>(n.resources[c.a]);
    switch (c.kind) {
      case Check::Resource: {
        const bool ok = dir == Direction::Forward ? s.resources[c.a] <= n.resources[c.a]
                                                  : s.resources[c.a] >= n.resources[c.a];
        if (!ok) penalty += kHard;
        break;
      }
      case Check::Set:
        if ((sv & ~nv) != 0) penalty += kHard;
        break;
      case Check::Rank1: {
        const auto& duals = (*c.duals)[kVertex];
        const unsigned span = c.bits == 3 ? 30 : 32;
        for (std::size_t j = 0; j < duals.size(); ++j) {
          const unsigned p = static_cast<unsigned>(j) * c.bits;
          const std::size_t word = p / span == 0 ? c.a : c.b;
          const unsigned mask = (1u << c.bits) - 1;
          const unsigned fs = (static_cast<std::uint32_t>(s.resources[word]) >> (p % span)) & mask;
          const unsigned fn = (static_cast<std::uint32_t>(n.resources[word]) >> (p % span)) & mask;
          if (fs > fn) penalty += duals[j];
        }
        break;
      }
    }
  }
  return penalty;
}

// Random rank-1 duals at the test vertex, one per position the rule has.
template <class Rule>
void randomDuals(Rule& rule, std::mt19937& rng) {
  rule.duals.assign(kVertex + 1, {});
  for (unsigned j = 0; j < Rule::kPositionsPerVertex; ++j) rule.duals[kVertex].push_back(1 + rng() % 20);
}

// Random states: about one field in eight is non-zero; 3-bit words keep
// bits 30 and 31 clear as the rule does.
void randomStates(std::mt19937& rng, unsigned bits, int& w0, int& w1) {
  const unsigned span = bits == 3 ? 30 : 32;
  std::uint32_t words[2] = {0, 0};
  for (unsigned p = 0; p + bits <= 2 * span; p += bits) {
    if (rng() % 8 != 0) continue;
    const std::uint32_t v = 1 + rng() % ((1u << bits) - 1);
    words[p / span] |= v << (p % span);
  }
  w0 = static_cast<int>(words[0]);
  w1 = static_cast<int>(words[1]);
}

template <class Layout>
struct SoftCase {
  using LayoutType = Layout;
};

template <class C>
class SoftAllLayouts : public ::testing::Test {};
using SoftCases = ::testing::Types<SoftCase<LayoutVE>, SoftCase<LayoutVE_GV>, SoftCase<LayoutVE_S>,
                                   SoftCase<LayoutVE_GV_S>, SoftCase<LayoutGeneral>, SoftCase<LayoutGeneral_S>>;
TYPED_TEST_SUITE(SoftAllLayouts, SoftCases);

// The label-int table of each layout, for the reference; the rank-1 rules
// get random duals.
template <class Layout>
std::vector<Check> checksOf(StorageRules& r, std::mt19937& rng) {
  auto rank1 = [&](auto& rule, unsigned bits) {
    randomDuals(rule, rng);
    return Check{Check::Rank1, rule.wordIndices[0], rule.wordIndices[1], bits, &rule.duals};
  };
  using K = Check;
  if constexpr (std::is_same_v<Layout, LayoutVE>) return {K{K::Resource, 0}};
  if constexpr (std::is_same_v<Layout, LayoutVE_GV>) return {K{K::Resource, 0}, K{K::Resource, 1}};
  if constexpr (std::is_same_v<Layout, LayoutVE_S>) {
    return {K{K::Resource, 0}, K{K::Set, 1}, rank1(r.d.sr1VE_S, 1), rank1(r.d.sr2VE_S, 2), rank1(r.d.sr3VE_S, 3)};
  }
  if constexpr (std::is_same_v<Layout, LayoutVE_GV_S>) {
    return {K{K::Resource, 0}, K{K::Resource, 1}, K{K::Set, 2}, rank1(r.d.sr1VE_GV_S, 1), rank1(r.d.sr2VE_GV_S, 2),
            rank1(r.d.sr3VE_GV_S, 3)};
  }
  if constexpr (std::is_same_v<Layout, LayoutGeneral>) return {K{K::Resource, 0}, K{K::Set, 1}, K{K::Resource, 2}};
  if constexpr (std::is_same_v<Layout, LayoutGeneral_S>) {
    return {K{K::Resource, 0}, K{K::Set, 1},          K{K::Resource, 2},     K{K::Set, 3},
            rank1(r.sr1G, 1),  rank1(r.sr2G, 2), rank1(r.sr3G, 3)};
  }
}

// Random labels against a storage filled under hard dominance: the soft
// test agrees with the reference on every label, and tryInsert drops
// exactly the labels that one of the two tests rejects. Without rank-1
// rules the costs spread over several multiples of the hard penalty.
TYPED_TEST(SoftAllLayouts, MatchesBruteForce) {
  using Layout = typename TypeParam::LayoutType;
  using L = typename Layout::Label;
  using Storage = LayoutLabelStorage<Layout, std::vector>;
  constexpr bool kRank1 = std::tuple_size_v<typename Layout::HardRules> > 3;
  for (const Direction dir : {Direction::Forward, Direction::Backward}) {
    for (const std::uint32_t seed : {11u, 12u, 13u}) {
      SCOPED_TRACE(::testing::Message() << "dir " << int(dir) << " seed " << seed);
      StorageRules rules;
      std::mt19937 rng(seed);
      const std::vector<Check> checks = checksOf<Layout>(rules, rng);
      const auto types = StorageRules::types<Layout>(dir);
      Storage storage(0, 4, 1, dir, types, rules.rules<Layout>());
      auto draw = [&] {
        L l = testing::randomLabel<L>(rng, types, 0, 4, kRank1 ? 300 : 6);
        l.resources[0] %= 3;
        for (const Check& c : checks) {
          if (c.kind == Check::Rank1) randomStates(rng, c.bits, l.resources[c.a], l.resources[c.b]);
          if (c.kind == Check::Set) l.resources[c.a] = static_cast<int>(rng() % 4);
        }
        if (!kRank1) l.cost += static_cast<std::int64_t>(rng() % 4) * kHard;
        return l;
      };
      // Fills a storage under hard dominance alone, as the search does
      // before soft dominance is switched on.
      std::vector<L> offered;
      for (int i = 0; i < 60; ++i) offered.push_back(draw());
      std::vector<L> stored;
      auto fill = [&](Storage& target, std::vector<L>* kept) {
        for (const L& l : offered) {
          if (const auto position = target.dominateHard(l)) {
            if (kept) kept->push_back(l);
            target.insert(*position, L(l));
          }
        }
      };
      fill(storage, &stored);
      EXPECT_FALSE(storage.dominateSoft(draw()));  // still off
      storage.enableSoftDominance();
      int softHits = 0;
      for (int i = 0; i < 300; ++i) {
        const L n = draw();
        bool expected = false;
        for (const L& s : stored) {
          if (s.cost <= n.cost && s.cost + referencePenalty(checks, dir, s, n) < n.cost) expected = true;
        }
        ASSERT_EQ(storage.dominateSoft(n), expected) << "label " << i;
        softHits += expected;
        if (i % 10 == 0) {
          // tryInsert stores the label exactly when both tests let it through.
          Storage copy(0, 4, 1, dir, types, rules.rules<Layout>());
          fill(copy, nullptr);
          copy.enableSoftDominance();
          const bool keep = copy.dominateHard(n).has_value() && !expected;
          copy.tryInsert(L(n));
          EXPECT_EQ(copy.size(), stored.size() + (keep ? 1 : 0));
        }
      }
      EXPECT_GT(softHits, 5);
      EXPECT_LT(softHits, 295);
    }
  }
}

// As above over a storage of several segments: rarer hard dominance (set
// ints from 0 to 15, costs over a wider range) lets hundreds of labels in,
// and the soft test still agrees with the reference on every label.
TYPED_TEST(SoftAllLayouts, ManySegmentsMatchBruteForce) {
  using Layout = typename TypeParam::LayoutType;
  using L = typename Layout::Label;
  using Storage = LayoutLabelStorage<Layout, std::vector>;
  constexpr bool kRank1 = std::tuple_size_v<typename Layout::HardRules> > 3;
  for (const Direction dir : {Direction::Forward, Direction::Backward}) {
    SCOPED_TRACE(::testing::Message() << "dir " << int(dir));
    StorageRules rules;
    std::mt19937 rng(31);
    const std::vector<Check> checks = checksOf<Layout>(rules, rng);
    const auto types = StorageRules::types<Layout>(dir);
    Storage storage(0, 40, 4, dir, types, rules.rules<Layout>());
    auto draw = [&] {
      L l = testing::randomLabel<L>(rng, types, 0, 40, 3000);
      for (const Check& c : checks) {
        if (c.kind == Check::Rank1) randomStates(rng, c.bits, l.resources[c.a], l.resources[c.b]);
        if (c.kind == Check::Set) l.resources[c.a] = static_cast<int>(rng() % 16);
      }
      if (!kRank1) l.cost += static_cast<std::int64_t>(rng() % 3) * kHard;
      return l;
    };
    std::vector<L> stored;
    for (int i = 0; i < 700; ++i) {
      L l = draw();
      if (const auto position = storage.dominateHard(l)) {
        stored.push_back(l);
        storage.insert(*position, std::move(l));
      }
    }
    if (types.size() > 3) {
      EXPECT_GE(storage.segmentCount(), 3u);
    }
    storage.enableSoftDominance();
    int softHits = 0;
    for (int i = 0; i < 200; ++i) {
      const L n = draw();
      bool expected = false;
      for (const L& s : stored) {
        if (s.cost <= n.cost && s.cost + referencePenalty(checks, dir, s, n) < n.cost) expected = true;
      }
      ASSERT_EQ(storage.dominateSoft(n), expected) << "label " << i;
      softHits += expected;
    }
    EXPECT_GT(softHits, 5);
  }
}

// ------------------------------------------------------------------ cases

using StorageVE_S = LayoutLabelStorage<LayoutVE_S, std::vector>;

LabelVE_S labelS(std::int64_t cost, int window = 5, int ng = 0) {
  LabelVE_S l;
  l.vertex = kVertex;
  l.cost = cost;
  l.resources[0] = window;
  l.resources[1] = ng;
  return l;
}

StorageVE_S storageS(const StorageRules& rules, Direction dir = Direction::Forward) {
  return StorageVE_S(0, 10, 2, dir, StorageRules::types<LayoutVE_S>(dir), rules.rules<LayoutVE_S>());
}

// A stored label one visit ahead in a 1-bit cut of dual 300,000: the new
// label is dropped at cost 1,300,001 and kept at 1,300,000.
TEST(SoftDominance, OneCutAheadExample) {
  StorageRules rules;
  rules.d.sr1VE_S.duals.assign(kVertex + 1, {});
  rules.d.sr1VE_S.duals[kVertex] = {300000};
  for (const std::int64_t cost : {1300001, 1300000}) {
    StorageVE_S storage = storageS(rules);
    storage.enableSoftDominance();
    LabelVE_S s = labelS(1000000, 5, 0b01);
    s.resources[2] = 1;
    storage.tryInsert(std::move(s));
    LabelVE_S n = labelS(cost, 5, 0b11);
    EXPECT_TRUE(storage.dominateHard(n).has_value());  // the 1-bit int fails
    storage.tryInsert(std::move(n));
    EXPECT_EQ(storage.size(), cost == 1300001 ? 1u : 2u);
  }
}

TEST(SoftDominance, OffOrEmptyAndEqualCost) {
  StorageRules rules;
  StorageVE_S storage = storageS(rules);
  EXPECT_FALSE(storage.dominateSoft(labelS(10)));
  storage.enableSoftDominance();
  EXPECT_FALSE(storage.dominateSoft(labelS(10)));  // empty
  storage.tryInsert(labelS(10));
  EXPECT_FALSE(storage.dominateSoft(labelS(10)));  // equal cost, no penalty
  EXPECT_TRUE(storage.dominateSoft(labelS(11)));
  StorageVE_S off = storageS(rules);
  off.tryInsert(labelS(10));
  EXPECT_FALSE(off.dominateSoft(labelS(11)));
}

// The walk stops at the first stored label costlier than the new one, but
// still tries every stored label of lower or equal cost.
TEST(SoftDominance, WalkOrder) {
  StorageRules rules;
  StorageVE_S storage = storageS(rules);
  storage.enableSoftDominance();
  storage.tryInsert(labelS(3, 9));     // fails the window against value 5
  storage.tryInsert(labelS(3, 2, 1));  // fails the ng word against 0
  storage.tryInsert(labelS(10, 5));    // would dominate, but costs more
  EXPECT_FALSE(storage.dominateSoft(labelS(8, 5)));
  storage.tryInsert(labelS(3, 4));  // same cost as the first two, dominates
  EXPECT_TRUE(storage.dominateSoft(labelS(8, 5)));
}

// Each failed hard comparison costs 2^48: dominance needs a cost gap
// strictly above the sum.
TEST(SoftDominance, HardPenaltyPerFailedComparison) {
  StorageRules rules;
  using Storage = LayoutLabelStorage<LayoutVE_GV, std::deque>;
  Storage storage(0, 10, 0, Direction::Forward, StorageRules::types<LayoutVE_GV>(Direction::Forward),
                  rules.rules<LayoutVE_GV>());
  storage.enableSoftDominance();
  LabelVE_GV s;
  s.resources = {6, 6};
  storage.tryInsert(LabelVE_GV(s));
  struct Gap {
    std::array<int, 2> values;
    std::int64_t cost;
    bool dominated;
  };
  for (const Gap g : {Gap{{5, 6}, kHard, false}, Gap{{5, 6}, kHard + 1, true}, Gap{{6, 5}, kHard + 1, true},
                      Gap{{5, 5}, 2 * kHard, false}, Gap{{5, 5}, 2 * kHard + 1, true}, Gap{{7, 7}, 1, true}}) {
    LabelVE_GV n;
    n.resources = g.values;
    n.cost = g.cost;
    EXPECT_EQ(storage.dominateSoft(n), g.dominated) << g.values[0] << " " << g.values[1] << " " << g.cost;
  }
}

// Backward, the stored window value must be at least the new one.
TEST(SoftDominance, BackwardWindow) {
  StorageRules rules;
  StorageVE_S storage = storageS(rules, Direction::Backward);
  storage.enableSoftDominance();
  storage.tryInsert(labelS(0, 3));
  EXPECT_FALSE(storage.dominateSoft(labelS(100, 4)));
  EXPECT_TRUE(storage.dominateSoft(labelS(100, 2)));
  EXPECT_TRUE(storage.dominateSoft(labelS(kHard + 1, 4)));
}

// The rank-1 charge: only fields with a position at the new label's vertex
// and in which the stored label is ahead, in either word.
TEST(SoftDominance, Rank1FieldsAndWords) {
  struct FieldCase {
    const char* name;
    unsigned bits;
    std::size_t j;        // position index at the vertex; its dual is 50, all others 1000
    std::size_t word;     // 0 or 1
    std::uint32_t s, n;   // the word of the stored and of the new label
    bool charged;
  };
  const std::vector<FieldCase> cases{
      {"1 bit, j 0", 1, 0, 0, 0b1, 0b0, true},
      {"1 bit, j 33 (word 1, bit 1)", 1, 33, 1, 0b10, 0b01, true},
      {"2 bits, j 16 (word 1, bits 0-1)", 2, 16, 1, 0b10, 0b01, true},
      {"2 bits, behind", 2, 16, 1, 0b01, 0b10, false},
      {"3 bits, j 10 (word 1, bits 0-2)", 3, 10, 1, 3, 2, true},
      {"3 bits, j 19 (word 1, bits 27-29)", 3, 19, 1, 5u << 27, 4u << 27, true},
      {"3 bits, j 9 (word 0, bits 27-29)", 3, 9, 0, 7u << 27, 1u << 27, true},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    StorageRules rules;
    auto setDuals = [&](auto& rule) {
      rule.duals.assign(kVertex + 1, {});
      rule.duals[kVertex].assign(c.j + 1, 1000);
      rule.duals[kVertex][c.j] = 50;
      return rule.wordIndices[c.word];
    };
    const std::size_t k = c.bits == 1 ? setDuals(rules.d.sr1VE_S)
                                      : (c.bits == 2 ? setDuals(rules.d.sr2VE_S) : setDuals(rules.d.sr3VE_S));
    StorageVE_S storage = storageS(rules);
    storage.enableSoftDominance();
    LabelVE_S s = labelS(100);
    s.resources[k] = static_cast<int>(c.s);
    storage.tryInsert(std::move(s));
    LabelVE_S n = labelS(150);
    n.resources[k] = static_cast<int>(c.n);
    EXPECT_EQ(storage.dominateSoft(n), !c.charged);  // 100 + 50 is not below 150
    n.cost = 151;
    EXPECT_TRUE(storage.dominateSoft(n));
  }
}

// A stored label ahead only in fields that hold no position at the vertex
// fails the hard comparison but pays nothing.
TEST(SoftDominance, FieldsWithoutPositionAreFree) {
  StorageRules rules;
  rules.d.sr2VE_S.duals.assign(kVertex + 1, {});
  rules.d.sr2VE_S.duals[kVertex] = {1000};  // only field 0 has a position
  StorageVE_S storage = storageS(rules);
  storage.enableSoftDominance();
  LabelVE_S s = labelS(100);
  s.resources[4] = 0b1000;  // field 1 at 2
  s.resources[5] = -1;      // every field of word 1 at 3
  storage.tryInsert(std::move(s));
  const LabelVE_S n = labelS(101);
  EXPECT_TRUE(storage.dominateHard(n).has_value());
  EXPECT_TRUE(storage.dominateSoft(n));
}

// Negative rank-1 duals lower what a failed hard comparison costs in all:
// a stored label that fails the ng word but is ahead in a cut of dual
// -1000 dominates once the gap exceeds 2^48 - 1000.
TEST(SoftDominance, NegativeDualsLowerTheHardCharge) {
  StorageRules rules;
  rules.d.sr1VE_S.duals.assign(kVertex + 1, {});
  rules.d.sr1VE_S.duals[kVertex] = {-1000};
  StorageVE_S storage = storageS(rules);
  storage.enableSoftDominance();
  LabelVE_S s = labelS(0, 5, 0b1);
  s.resources[2] = 1;
  storage.tryInsert(std::move(s));
  EXPECT_FALSE(storage.dominateSoft(labelS(kHard - 1000)));
  EXPECT_TRUE(storage.dominateSoft(labelS(kHard - 999)));
}

// A valueless element of the general rule list cannot be compared.
TEST(SoftDominance, ValuelessRuleThrows) {
  StorageRules rules;
  using G = LayoutGeneral;
  struct Thrower {
    operator G::HardBoundGV() const { throw std::runtime_error("no rule"); }
  };
  try {
    rules.d.hard.rules[2].emplace<G::HardBoundGV>(Thrower{});
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(rules.d.hard.rules[2].valueless_by_exception());
  LayoutLabelStorage<G, std::vector> storage(0, 10, 1, Direction::Forward,
                                             StorageRules::types<G>(Direction::Forward), rules.rules<G>());
  storage.enableSoftDominance();
  LabelGeneral l;
  l.resources = {5, 0, 5};
  l.cost = 10;
  storage.tryInsert(LabelGeneral(l));
  l.resources = {4, 0, 5};
  l.cost = 20;
  try {
    storage.tryInsert(LabelGeneral(l));
    FAIL() << "no exception";
  } catch (const std::bad_variant_access& e) {
    EXPECT_STREQ(e.what(), "std::visit: variant is valueless");
  }
  EXPECT_EQ(storage.size(), 1u);
}

}  // namespace
}  // namespace ravlen
