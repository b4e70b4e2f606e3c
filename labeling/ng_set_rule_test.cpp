#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "labeling/layouts.hpp"

namespace ravlen {
namespace {

using Ng = LayoutVE_S::NgSet;
using L = LabelVE_S;

struct NgFixture : ::testing::Test {
  GraphSetupData data;
  Ng rule{1, "Ng", &data};

  L at(std::uint32_t v, std::uint32_t word = 0) const {
    L l;
    l.vertex = v;
    l.resources[1] = static_cast<int>(word);
    return l;
  }
  // The label extended to next, or nothing when the rule refuses.
  bool extend(L& l, std::uint32_t next) const {
    if (!rule.isFeasible(next, l)) return false;
    l.resources[1] = static_cast<int>(rule.calcUpdate(l, next));
    l.vertex = next;
    return true;
  }
};

TEST_F(NgFixture, PositionsFromTheLists) {
  data.ngSets.assign(45, {});
  for (unsigned k = 0; k < 31; ++k) data.ngSets[0].push_back(k + 1);
  for (unsigned k = 0; k < 32; ++k) data.ngSets[1].push_back(k + 2);
  for (unsigned k = 0; k < 40; ++k) data.ngSets[2].push_back(k + 3);
  data.ngSets[3] = {7, 8, 7};  // listed twice: the later position holds
  rule.setupData();
  ASSERT_EQ(rule.bitPositions.size(), 45u);
  EXPECT_EQ(rule.bitPositions[0][31], 30);
  EXPECT_EQ(rule.bitPositions[0][32], -1);
  EXPECT_EQ(rule.bitPositions[1][33], 31);
  EXPECT_EQ(rule.bitPositions[2][34], 31);
  EXPECT_EQ(rule.bitPositions[2][35], -1);  // the 33rd member
  EXPECT_EQ(rule.bitPositions[2][42], -1);
  EXPECT_EQ(rule.bitPositions[3][7], 2);
  EXPECT_EQ(rule.bitPositions[3][8], 1);
  for (signed char p : rule.bitPositions[4]) EXPECT_EQ(p, -1);  // empty list

  data.ngSets = {{2}, {}, {1, 0}};  // set-up follows the lists as they are now
  rule.setupData();
  EXPECT_EQ(rule.bitPositions, (std::vector<std::vector<signed char>>{{-1, -1, 0}, {-1, -1, -1}, {1, 0, -1}}));

  data.ngSets[0] = {5};
  EXPECT_THROW(rule.setupData(), std::domain_error);
}

TEST_F(NgFixture, MovesForgetsAndJoins) {
  // Vertex 0's list has 32 members, vertex 1 at position 31; vertex 2
  // lists vertex 1 first.
  data.ngSets.assign(40, {});
  for (unsigned k = 0; k < 31; ++k) data.ngSets[0].push_back(k + 5);
  data.ngSets[0].push_back(1);
  data.ngSets[0].push_back(3);  // 33rd member: never remembered at 0
  data.ngSets[2] = {1, 0, 4};
  data.ngSets[4] = {2};
  rule.setupData();

  // A start label remembers nothing; its first extension remembers at most
  // the start vertex.
  L l = at(1);
  ASSERT_TRUE(extend(l, 0));
  EXPECT_EQ(rule.word(l), 1u << 31);  // 1 at position 31 of 0's list
  ASSERT_TRUE(extend(l, 2));
  EXPECT_EQ(rule.word(l), 0b11u);  // 1 moves to bit 0 alone; 0 is added at bit 1
  EXPECT_FALSE(rule.isFeasible(1, l));
  EXPECT_FALSE(rule.isFeasible(0, l));
  ASSERT_TRUE(extend(l, 4));
  EXPECT_EQ(rule.word(l), 1u);  // 4's list keeps only 2; 0 and 1 are forgotten
  ASSERT_TRUE(extend(l, 0));    // back at 0: allowed
  // Leaving 4 for 0, which does not list 4, forgets 4 and keeps nothing.
  EXPECT_EQ(rule.word(l), 0u);

  // A vertex outside the first 32 members is always allowed, remembered or not.
  EXPECT_TRUE(rule.isFeasible(3, at(0, 0xFFFFFFFFu)));
  EXPECT_FALSE(rule.isFeasible(1, at(0, 1u << 31)));

  // Joins across 0 -> 2: refused when the forward label remembers 2, or
  // when both halves remember the same vertex.
  std::vector<unsigned> shifted{2};  // 2 at position 0 of 0's list, 1 moves to 32
  shifted.insert(shifted.end(), data.ngSets[0].begin(), data.ngSets[0].end() - 1);
  data.ngSets[0] = shifted;
  rule.setupData();
  EXPECT_TRUE(rule.isFeasibleSplice(at(0), at(2)));
  EXPECT_FALSE(rule.isFeasibleSplice(at(0, 1u), at(2)));  // f remembers 2
  EXPECT_TRUE(rule.isFeasibleSplice(at(0), at(2, 0b01u)));
  // f at 0 moves onto 2's list as {0}: bit 1, which b remembers too.
  EXPECT_FALSE(rule.isFeasibleSplice(at(0), at(2, 0b10u)));
  bool ok = true;
  rule.isFeasibleSplice(ok, at(0), at(2, 0b10u), {}, {}, {});
  EXPECT_FALSE(ok);
}

TEST_F(NgFixture, AMemberListedTwiceMovesFromItsLaterBitOnly) {
  data.ngSets.assign(10, {});
  data.ngSets[3] = {7, 8, 7};  // 7 at bit 2, 8 at bit 1; bit 0 stands for no member
  data.ngSets[5] = {7, 8};
  rule.setupData();
  EXPECT_EQ(rule.calcUpdate(at(3, 0b100u), 5), 0b01u);
  EXPECT_EQ(rule.calcUpdate(at(3, 0b010u), 5), 0b10u);
  EXPECT_EQ(rule.calcUpdate(at(3, 0b001u), 5), 0u);
  EXPECT_EQ(rule.calcUpdate(at(3, 0xFFFFFFFFu), 5), 0b11u);
  EXPECT_TRUE(rule.isFeasible(7, at(3, 0b001u)));
  EXPECT_FALSE(rule.isFeasible(7, at(3, 0b100u)));
}

// Forward feasibility of a whole path by the ng-route definition: a vertex
// may not come back while every vertex in between lists it among its first
// 32 members.
bool oracle(const std::vector<std::vector<unsigned>>& lists, const std::vector<std::uint32_t>& path) {
  auto lists32 = [&](std::uint32_t u, std::uint32_t w) {
    for (std::size_t k = 0; k < lists[u].size() && k < 32; ++k) {
      if (lists[u][k] == w) return true;
    }
    return false;
  };
  for (std::size_t s = 0; s < path.size(); ++s) {
    for (std::size_t t = s + 2; t < path.size(); ++t) {
      if (path[t] != path[s]) continue;
      bool remembered = true;
      for (std::size_t r = s + 1; r < t && remembered; ++r) remembered = lists32(path[r], path[s]);
      if (remembered) return false;
    }
  }
  return true;
}

TEST_F(NgFixture, ForwardTestAgreesWithJoinsAtEverySplit) {
  std::mt19937 rng(5);
  int outcomes[2] = {0, 0};
  for (int round = 0; round < 300; ++round) {
    const unsigned n = 3 + rng() % (round % 2 ? 6 : 40);  // some lists longer than 32
    data.ngSets.assign(n, {});
    for (unsigned u = 0; u < n; ++u) {
      for (unsigned w = 0; w < n; ++w) {
        if (rng() % 3 != 0) data.ngSets[u].push_back(w);
      }
      std::shuffle(data.ngSets[u].begin(), data.ngSets[u].end(), rng);
    }
    rule.setupData();
    for (int p = 0; p < 20; ++p) {
      std::vector<std::uint32_t> path(2 + rng() % 10);
      for (auto& v : path) v = rng() % n;

      // Forward labels along the path; feasible prefix lengths.
      std::vector<L> fw{at(path[0])};
      for (std::size_t t = 1; t < path.size(); ++t) {
        L l = fw.back();
        if (!extend(l, path[t])) break;
        fw.push_back(l);
      }
      const bool forwardOk = fw.size() == path.size();
      ASSERT_EQ(forwardOk, oracle(data.ngSets, path));
      ++outcomes[forwardOk];

      // Backward labels from the end.
      std::vector<L> bw(path.size());
      std::size_t bwFirst = path.size() - 1;  // bw[t] valid for t >= bwFirst
      bw[bwFirst] = at(path.back());
      while (bwFirst > 0) {
        L l = bw[bwFirst];
        if (!extend(l, path[bwFirst - 1])) break;
        bw[--bwFirst] = l;
      }
      for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const bool joined = i < fw.size() && i + 1 >= bwFirst && rule.isFeasibleSplice(fw[i], bw[i + 1]);
        ASSERT_EQ(joined, forwardOk) << "round " << round << " split " << i;
      }
    }
  }
  EXPECT_GT(outcomes[0], 500);
  EXPECT_GT(outcomes[1], 500);
}

}  // namespace
}  // namespace ravlen
