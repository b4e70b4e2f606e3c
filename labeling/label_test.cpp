/*
 * Checks the two orders of labels on fixed pairs, on fields that must not count, and on random
 * batches. Forward compares the first resource ascending, then cost, then the remaining ints
 * ascending; the backward comparator reverses the ints but still puts the lower cost first. The
 * sorted batches are checked against keys rebuilt from the label fields, so the expected order
 * there does not rest on the operators under test.
 */
#include "labeling/label.hpp"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace ravlen {
namespace {

template <class L>
L make(std::int64_t cost, typename L::ResourceContainer res) {
  // Parent, vertex and edge keep their defaults, as neither order looks at them.
  L l;
  l.cost = cost;
  l.resources = res;
  return l;
}

TEST(LabelOrder, PairsTable) {
  using L = LabelVE_S;
  struct Case {
    L a, b;
    std::strong_ordering forward;  // a <=> b
    bool backwardAB, backwardBA;   // BackwardCompare(a, b), (b, a)
  };
  const std::vector<Case> cases{
      // Signed first resource: -1 precedes 0 forward, follows it backward.
      {make<L>(0, {-1}), make<L>(0, {0}), std::strong_ordering::less, false, true},
      // Negative cost first in both orders.
      {make<L>(-5000000, {3}), make<L>(0, {3}), std::strong_ordering::less, true, false},
      // Larger first resource but lower cost: after forward, before backward.
      {make<L>(-10, {7}), make<L>(100, {2}), std::strong_ordering::greater, true, false},
      // Ties on resource and cost: ng word next (ascending / descending).
      {make<L>(4, {1, 2, 9, 9}), make<L>(4, {1, 3, 0, 0}), std::strong_ordering::less, false, true},
      // Then the rank-1 ints, down to the last one.
      {make<L>(4, {1, 2, 0, 0, 0, 0, 0, 6}), make<L>(4, {1, 2, 0, 0, 0, 0, 0, 5}), std::strong_ordering::greater,
       true, false},
      // Signed comparison of the later ints too.
      {make<L>(4, {1, -1}), make<L>(4, {1, 1}), std::strong_ordering::less, false, true},
      {make<L>(4, {1, 2, 3}), make<L>(4, {1, 2, 3}), std::strong_ordering::equal, false, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(c.a <=> c.b, c.forward);
    // 0 <=> x flips an ordering: less becomes greater and equal stays equal, so swapping the
    // operands must mirror the result.
    EXPECT_EQ(c.b <=> c.a, 0 <=> (c.a <=> c.b));
    EXPECT_EQ(L::BackwardCompare{}(c.a, c.b), c.backwardAB);
    EXPECT_EQ(L::BackwardCompare{}(c.b, c.a), c.backwardBA);
  }
}

TEST(LabelOrder, IgnoresParentVertexAndEdge) {
  LabelVE_GV a = make<LabelVE_GV>(3, {1, 2});
  LabelVE_GV b = a;
  b.parent = &a;
  b.vertex = 7;
  b.edge = 4;
  EXPECT_EQ(a <=> b, std::strong_ordering::equal);
  // Equal labels must give false both ways, or std::sort would lose the strict weak ordering it
  // requires.
  EXPECT_FALSE(LabelVE_GV::BackwardCompare{}(a, b));
  EXPECT_FALSE(LabelVE_GV::BackwardCompare{}(b, a));
  EXPECT_EQ(LabelVE{}.edge, 0xFFFFFFFFu);
  EXPECT_EQ(LabelVE{}.parent, nullptr);
}

TEST(LabelOrder, VectorLabelsCompareTheirInts) {
  LabelGeneral a = make<LabelGeneral>(5, {2});
  LabelGeneral b = make<LabelGeneral>(5, {2});
  EXPECT_EQ(a <=> b, std::strong_ordering::equal);
  b.cost = 6;
  EXPECT_LT(a, b);
  // First int and cost tie, so the second int decides: 1 against 0 puts c after d forward and
  // before it backward.
  LabelGeneral c = make<LabelGeneral>(5, {2, 1, 0});
  LabelGeneral d = make<LabelGeneral>(5, {2, 0, 1});
  EXPECT_GT(c, d);
  EXPECT_TRUE(LabelGeneral::BackwardCompare{}(c, d));
}

// Sorting random labels gives the lexicographic orders of the keys.
template <class L>
void checkSorts(std::size_t ints, std::uint32_t seed) {
  std::mt19937 rng(seed);
  // Five values per field over 400 labels force many ties on the first resource, so the later keys
  // are compared too.
  std::uniform_int_distribution<int> small(-2, 2);
  std::vector<L> labels(400);
  for (auto& l : labels) {
    // Must precede the fill loop, which only writes elements that already exist; fixed-size labels
    // ignore ints.
    if constexpr (L::kIsVector) l.resources.assign(ints, 0);
    for (auto& r : l.resources) r = small(rng);
    l.cost = small(rng) * 1000000;
  }
  // Sign -1 negates the ints but not the cost, so ascending keys describe the backward order:
  // resource 2 at cost 0 gives (-2, 0), ahead of (-1, 0).
  auto key = [&](const L& l, int sign) {
    std::vector<std::int64_t> k{sign * std::int64_t{l.resources[0]}, l.cost};
    for (std::size_t i = 1; i < l.resources.size(); ++i) k.push_back(sign * std::int64_t{l.resources[i]});
    return k;
  };
  std::sort(labels.begin(), labels.end());
  for (std::size_t i = 1; i < labels.size(); ++i) EXPECT_LE(key(labels[i - 1], 1), key(labels[i], 1));
  std::sort(labels.begin(), labels.end(), typename L::BackwardCompare{});
  for (std::size_t i = 1; i < labels.size(); ++i) EXPECT_LE(key(labels[i - 1], -1), key(labels[i], -1));
}

TEST(LabelOrder, SortsGiveForwardAndBackwardOrders) {
  checkSorts<LabelVE>(1, 1);
  checkSorts<LabelVE_GV>(2, 2);
  checkSorts<LabelVE_S>(8, 3);
  checkSorts<LabelVE_GV_S>(9, 4);
  checkSorts<LabelGeneral>(1, 5);
  checkSorts<LabelGeneral>(5, 6);
}

}  // namespace
}  // namespace ravlen
