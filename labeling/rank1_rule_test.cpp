#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "labeling/subproblem_instance_data.hpp"

namespace ravlen {
namespace {

using L = LabelVE_S;
using cuts::SrCutInfo;

template <std::uint8_t N, std::uint8_t M>
SrCutInfo<N, M> cut(std::array<std::pair<std::uint32_t, std::uint8_t>, N> members, std::vector<std::uint32_t> memory,
                    std::int64_t dual) {
  SrCutInfo<N, M> c;
  for (std::size_t k = 0; k < N; ++k) c.members[k] = {members[k].first, members[k].second};
  c.neighbours = std::move(memory);
  c.violation = dual;  // the integer dual in the labeling's copies
  c.dual = static_cast<double>(dual) / 1e6;
  return c;
}

struct Rank1Fixture : ::testing::Test {
  instance::SubproblemInstanceData d;
  GraphSetupData& data = d.setupData;

  void setup(std::size_t vertices) {
    data.vertexCount = vertices;
    d.sr1VE_S.setupData();
    d.sr2VE_S.setupData();
    d.sr3VE_S.setupData();
  }
  static L at(std::uint32_t v) {
    L l;
    l.vertex = v;
    return l;
  }
  // Extends through all three rules as the engines do.
  L extend(const L& l, std::uint32_t next) const {
    L out = l;
    out.vertex = next;
    d.sr1VE_S.calcUpdate(Direction::Forward, l, out, {}, {}, {});
    d.sr2VE_S.calcUpdate(Direction::Forward, l, out, {}, {}, {});
    d.sr3VE_S.calcUpdate(Direction::Forward, l, out, {}, {}, {});
    return out;
  }
  L walk(const std::vector<std::uint32_t>& path) const {
    L l = at(path[0]);
    for (std::size_t t = 1; t < path.size(); ++t) l = extend(l, path[t]);
    return l;
  }
  std::int64_t splice(const L& fw, const L& bw) const {
    return d.sr1VE_S.calcSpliceCost(fw, bw) + d.sr2VE_S.calcSpliceCost(fw, bw) + d.sr3VE_S.calcSpliceCost(fw, bw);
  }
};

TEST_F(Rank1Fixture, NoCuts) {
  setup(4);
  const L l = walk({0, 1, 2, 1, 3});
  EXPECT_EQ(l.cost, 0);
  for (int i = 2; i < 8; ++i) EXPECT_EQ(l.resources[i], 0);
  EXPECT_EQ(splice(l, walk({3, 2})), 0);
  EXPECT_TRUE(data.overflow(1).empty());
}

TEST_F(Rank1Fixture, WorkedExample) {
  // <3,2> with members a, b, c and memory a, b, c, d; s and e lie outside.
  enum : std::uint32_t { s, a, b, c, dd, e };
  data.cutList<1>().push_back(cut<3, 2>({{{a, 1}, {b, 1}, {c, 1}}}, {a, b, c, dd}, 250000));
  setup(6);
  auto [d1, m1] = d.sr1VE_S.calcUpdate(at(s), a);
  EXPECT_EQ(d1, 0);
  EXPECT_EQ(m1, 1u);  // state 1 at position 0
  L l = walk({s, a, dd});
  EXPECT_EQ(d.sr1VE_S.memory(l), 1u);  // carried
  l = extend(l, c);
  EXPECT_EQ(l.cost, 250000);  // reaches 2: charged, state 0
  EXPECT_EQ(d.sr1VE_S.memory(l), 0u);
  const L other = walk({s, a, e, c});  // e drops the state
  EXPECT_EQ(other.cost, 0);
  EXPECT_EQ(d.sr1VE_S.memory(other), 1u);
  // Leaving the memory and coming back starts from 0.
  EXPECT_EQ(walk({s, a, e, a}).cost, 0);
  // Joining forward state 1 with backward state 1 costs the dual once;
  // states 1 and 0 cost nothing.
  EXPECT_EQ(splice(walk({s, a}), walk({e, b})), 250000);
  EXPECT_EQ(splice(walk({s, a}), walk({e, dd})), 0);
}

TEST_F(Rank1Fixture, StatesOfTheWiderFamilies) {
  // <4,3> with numerators 2, 1, 1, 1: state 2 plus 2 gives 4, one charge, state 1.
  data.cutList<3>().push_back(cut<4, 3>({{{1, 2}, {2, 1}, {3, 1}, {4, 1}}}, {1, 2, 3, 4}, 700));
  // A member outside the memory has no position there and adds nothing.
  data.cutList<4>().push_back(cut<5, 3>({{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {6, 2}}}, {1, 2}, 50));
  setup(7);
  L l = walk({0, 1});
  EXPECT_EQ(l.resources[4], 2 | (1 << 2));  // cut 0 state 2 at bits 0-1, cut 1 state 1 at bits 2-3
  l = extend(l, 1);
  EXPECT_EQ(l.cost, 700 + 0);  // cut 0: 2 + 2 = 4 >= 3; cut 1: 1 + 1 = 2 < 3
  EXPECT_EQ(l.resources[4], 1 | (2 << 2));
  const L before = extend(walk({0, 1}), 2);
  const L after = extend(before, 6);  // 6 lies outside both memories
  EXPECT_EQ(after.cost, before.cost);
  EXPECT_EQ(after.resources[4], 0);
  EXPECT_EQ(d.sr2VE_S.getDominanceTypes(), std::vector<DominanceType>{DominanceType::LessEqual2Bit});
}

TEST_F(Rank1Fixture, ThreeBitWordsSkipBits30And31) {
  // Twenty <9,8> cuts remember vertex 1; the 20th holds position 57, which
  // is word 1, bits 27 to 29. Member numerator 7 gives state 7.
  for (int j = 0; j < 20; ++j) {
    std::array<std::pair<std::uint32_t, std::uint8_t>, 9> m{};
    for (std::uint32_t k = 0; k < 9; ++k) m[k] = {k + 2, 1};
    if (j == 19 || j == 9) m[0] = {1, 7};
    data.cutList<10>().push_back(cut<9, 8>(m, {1}, 10));
  }
  setup(11);
  EXPECT_EQ(d.sr3VE_S.slots[1][19], 57);
  EXPECT_EQ(d.sr3VE_S.slots[1][10], 30);
  const L l = walk({0, 1});
  EXPECT_EQ(static_cast<std::uint32_t>(l.resources[7]), 0x38000000u);
  EXPECT_EQ(static_cast<std::uint32_t>(l.resources[6]), 0x38000000u);  // cut 9 at position 27
  EXPECT_EQ(d.sr3VE_S.duals[1].size(), 20u);
  EXPECT_TRUE(data.overflow(3).empty());
}

TEST_F(Rank1Fixture, OverflowCounts) {
  // 65 one-bit, 33 two-bit and 21 three-bit cuts remember vertex 2.
  for (int j = 0; j < 65; ++j) data.cutList<0>().push_back(cut<1, 2>({{{2, 1}}}, {2}, j + 1));
  for (int j = 0; j < 33; ++j) data.cutList<5>().push_back(cut<5, 4>({{{2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}}, {2}, 1));
  for (int j = 0; j < 21; ++j) {
    data.cutList<7>().push_back(cut<6, 5>({{{2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}}, {2}, 1));
  }
  setup(8);
  for (int run = 0; run < 2; ++run) {  // a second set-up gives the same tables and counts
    EXPECT_EQ(data.overflow(1), (GraphSetupData::OverflowMap{{2, 1}}));
    EXPECT_EQ(data.overflow(2), (GraphSetupData::OverflowMap{{2, 1}}));
    EXPECT_EQ(data.overflow(3), (GraphSetupData::OverflowMap{{2, 1}}));
    EXPECT_EQ(d.sr1VE_S.slots[2][63], 63);
    EXPECT_EQ(d.sr1VE_S.slots[2][64], -1);
    ASSERT_EQ(d.sr1VE_S.duals[2].size(), 64u);
    EXPECT_EQ(d.sr1VE_S.duals[2][5], 6);
    EXPECT_EQ(d.sr2VE_S.slots[2][31], 62);
    EXPECT_EQ(d.sr2VE_S.slots[2][32], -1);
    EXPECT_EQ(d.sr3VE_S.slots[2][20], -1);
    setup(8);
  }
  data.cutList<0>().clear();
  setup(8);
  EXPECT_TRUE(data.overflow(1).empty());  // emptied before counting again
  EXPECT_FALSE(data.overflow(2).empty());  // the other widths' maps are their own rules'

  data.cutList<0>().push_back(cut<1, 2>({{{2, 1}}}, {9}, 1));
  EXPECT_THROW(d.sr1VE_S.setupData(), std::domain_error);
}

// The coefficient of a path in a cut, as the master computes it.
template <class Cut>
std::int64_t coefficient(const Cut& c, const std::vector<std::uint32_t>& path) {
  std::int64_t s = 0, a = 0;
  for (std::uint32_t v : path) {
    if (std::find(c.neighbours.begin(), c.neighbours.end(), v) == c.neighbours.end()) {
      s = 0;
      continue;
    }
    for (const auto& m : c.members) {
      if (m.vertex != v) continue;
      s += m.numerator;
      if (s >= Cut::kDenominator) {
        a += s / Cut::kDenominator;
        s %= Cut::kDenominator;
      }
    }
  }
  return a;
}

TEST_F(Rank1Fixture, SplitsAgreeWithForwardOnlyAndTheMaster) {
  std::mt19937 rng(9);
  constexpr std::uint32_t kV = 9;  // 0 source, 8 target, members among 1..7
  int charged = 0;
  for (int round = 0; round < 200; ++round) {
    data.cuts = {};
    std::int64_t dual = 1000;
    auto addCuts = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
      using Cut = cuts::SrCutShape<I>;
      for (int k = 0, n = static_cast<int>(rng() % 4); k < n; ++k) {
        Cut c;
        std::vector<std::uint32_t> inner{1, 2, 3, 4, 5, 6, 7};
        std::shuffle(inner.begin(), inner.end(), rng);
        for (std::size_t m = 0; m < Cut::kNumVertices; ++m) {
          c.members[m] = {inner[m % inner.size()], static_cast<std::uint8_t>(1 + rng() % (Cut::kDenominator - 1))};
        }
        std::vector<std::uint32_t> memory;
        for (std::uint32_t v = 0; v < kV; ++v) {
          bool member = false;
          for (const auto& m : c.members) member = member || m.vertex == v;
          if (member || rng() % 2) memory.push_back(v);
        }
        c.neighbours = memory;
        c.violation = dual;
        dual = dual * 3 + 7;
        data.cutList<I>().push_back(c);
      }
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (addCuts(std::integral_constant<std::size_t, I>{}), ...);
    }(std::make_index_sequence<cuts::kNumCutShapes>{});
    setup(kV);
    ASSERT_TRUE(data.overflow(1).empty() && data.overflow(2).empty() && data.overflow(3).empty());

    for (int p = 0; p < 10; ++p) {
      std::vector<std::uint32_t> path{0};
      for (int k = 0, n = 1 + static_cast<int>(rng() % 10); k < n; ++k) path.push_back(1 + rng() % 7);
      path.push_back(kV - 1);

      std::int64_t expect = 0;
      std::apply([&](const auto&... lists) {
        (([&] {
           for (const auto& c : lists) expect += coefficient(c, path) * c.violation;
         }()),
         ...);
      }, data.cuts);

      std::vector<L> fw{at(path[0])};
      for (std::size_t t = 1; t < path.size(); ++t) fw.push_back(extend(fw.back(), path[t]));
      ASSERT_EQ(fw.back().cost, expect) << "round " << round;
      charged += expect != 0;

      const std::size_t last = path.size() - 1;
      std::vector<L> bw(path.size(), at(path[last]));
      for (std::size_t t = last; t-- > 0;) bw[t] = extend(bw[t + 1], path[t]);
      for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        ASSERT_EQ(fw[i].cost + bw[i + 1].cost + splice(fw[i], bw[i + 1]), expect)
            << "round " << round << " split " << i;
      }
    }
  }
  EXPECT_GT(charged, 500);
}

}  // namespace
}  // namespace ravlen
