// GraphSupport<G>: step sizes, rounding onto the bucket grid, compaction
// of the per-vertex arrays.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <stdexcept>

#include "graph/graph_resource_test_util.hpp"
#include "graph/graph_support.hpp"

namespace ravlen {
namespace {

using test::makeGa2;
using test::ResArc;
using test::vid;
using test::Window;
using Support = GraphSupport<graph::Ga2>;

std::vector<Window> windows(std::size_t n, Window w = {0, 100}) { return std::vector<Window>(n, w); }

// The steps as the Warshall closure defines them.
std::vector<int32_t> closureSteps(const graph::Ga2& g) {
  // a[i][x] tells that i reaches x, b[i][x] that x reaches i. The in-lists store the tail of an
  // edge in target_id, so an in-edge is tested with a and an out-edge with b: in both cases the
  // other end must close a cycle through i.
  const auto a = Support::transitiveClosure(g, 0);
  const auto b = Support::transitiveClosure(g, 1);
  std::vector<int32_t> steps;
  for (std::size_t i = 0; i < g.num_vertices(); ++i) {
    int32_t s = Support::noCycleStep;
    if (!g.in_edges(i).empty() && !g.out_edges(i).empty()) {
      for (const auto& e : g.in_edges(i))
        if (a[i][e.target_id]) s = std::min(s, e.value.consumption[0]);
      for (const auto& e : g.out_edges(i))
        if (b[i][e.target_id]) s = std::min(s, e.value.consumption[0]);
    }
    // Only an exact 0 is adjusted. A negative minimum stays as it is, as in calculateStepSize.
    if (s == 0) {
      // 1 unless a cycle of zero edges passes through i.
      std::vector<std::vector<bool>> zero(g.num_vertices(), std::vector<bool>(g.num_vertices(), false));
      for (std::size_t u = 0; u < g.num_vertices(); ++u)
        for (const auto& e : g.out_edges(u))
          if (e.value.consumption[0] == 0) zero[u][e.target_id] = true;
      // The intermediate vertex k must be the outermost loop for one pass to complete the closure.
      // Unlike transitiveClosure, this loop also fills the diagonal from longer cycles, and
      // zero[i][i] is what the test below reads.
      for (std::size_t k = 0; k < g.num_vertices(); ++k)
        for (std::size_t u = 0; u < g.num_vertices(); ++u)
          for (std::size_t w = 0; w < g.num_vertices(); ++w)
            if (zero[u][k] && zero[k][w]) zero[u][w] = true;
      if (!zero[i][i]) s = 1;
    }
    steps.push_back(s);
  }
  return steps;
}

// Builds a graph of n vertices (n at least 1, arc ends below n) and returns a copy of its steps.
// Source 0 and target n - 1 only satisfy the constructor, which wants exactly one target; the
// steps depend on the arcs alone.
std::vector<int32_t> steps(const std::vector<ResArc>& arcs, std::size_t n) {
  auto g = makeGa2(arcs, windows(n));
  model::GraphSourceTargets st{{vid(static_cast<uint32_t>(n - 1))}, vid(0)};
  Support sup(test::quietLogger(), *g, st, false, model::PathSense::Simple);
  sup.initializeStepSize();
  EXPECT_TRUE(sup.stepSizesSetUp);
  return sup.stepSizes;
}

TEST(StepSize, HandPickedCases) {
  constexpr int32_t none = Support::noCycleStep;
  // 0 -> 1 -> 2 -> 1 (cycle 1, 2 with 3 in and 5 out), 2 -> 3; 0 is the source,
  // 3 the target; the edges of consumption 1 lie on no cycle.
  EXPECT_EQ(steps({{0, 1, 1}, {1, 2, 5}, {2, 1, 3}, {2, 3, 1}}, 4), (std::vector<int32_t>{none, 3, 3, none}));
  // A self-loop of 2 beats the cycle edges of 4.
  EXPECT_EQ(steps({{0, 1, 1}, {1, 1, 2}, {1, 2, 4}, {2, 1, 4}, {2, 3, 1}}, 4),
            (std::vector<int32_t>{none, 2, 4, none}));
  // A zero-consumption edge on a cycle of positive total gives unit steps;
  // only a cycle that consumes nothing keeps step 0.
  EXPECT_EQ(steps({{0, 1, 1}, {1, 2, 0}, {2, 1, 6}, {2, 3, 1}}, 4), (std::vector<int32_t>{none, 1, 1, none}));
  // Vertices 1 and 2 share a zero cycle and keep 0. Vertex 3 is on a cycle with 2 but not on a
  // zero one: its step 1 is the plain minimum of 1 in and 4 out.
  EXPECT_EQ(steps({{0, 1, 1}, {1, 2, 0}, {2, 1, 0}, {2, 3, 1}, {3, 2, 4}}, 4), (std::vector<int32_t>{none, 0, 0, 1}));
  // A zero self-loop forms a component of one vertex, so the component size alone would miss it;
  // this case covers the separate self-loop check in onZeroCycle.
  EXPECT_EQ(steps({{0, 1, 1}, {1, 1, 0}, {1, 2, 1}}, 3), (std::vector<int32_t>{none, 0, none}));
  // An acyclic graph: no steps at all.
  EXPECT_EQ(steps({{0, 1, 1}, {1, 2, 1}}, 3), (std::vector<int32_t>{none, none, none}));
}

// Checks the linear component method against the cubic closure on small random graphs. The fixed
// seed makes each run draw the same graphs, so a reported round can be reproduced.
TEST(StepSize, ComponentsAgreeWithTheClosure) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    const unsigned n = 1 + rng() % 9;
    std::set<std::pair<unsigned, unsigned>> seen;
    std::vector<ResArc> arcs;
    // Up to 2n draws, with repeated (u, v) pairs dropped, give graphs from edgeless to fairly
    // dense. Self-loops are allowed.
    const unsigned m = rng() % (2 * n + 1);
    for (unsigned k = 0; k < m; ++k) {
      const unsigned u = rng() % n, v = rng() % n;
      // Consumptions run from -1 to 5, so zero edges, zero cycles and negative steps all occur.
      if (seen.insert({u, v}).second) arcs.push_back({u, v, static_cast<int>(rng() % 7) - 1});
    }
    auto g = makeGa2(arcs, windows(n));
    model::GraphSourceTargets st{{vid(0)}, vid(0)};
    Support sup(test::quietLogger(), *g, st, false, model::PathSense::Simple);
    sup.initializeStepSize();
    EXPECT_EQ(sup.stepSizes, closureSteps(*g)) << "round " << round;
  }
}

// One cycle through 200000 vertices makes the depth-first search that deep, which could overflow
// the call stack if it recursed.
TEST(StepSize, LongPathNeedsNoRecursion) {
  std::vector<ResArc> arcs;
  const unsigned n = 200000;
  for (unsigned v = 0; v + 1 < n; ++v) arcs.push_back({v, v + 1, 2});
  // The closing edge puts every vertex on the cycle; without it each step would be noCycleStep.
  // Both end vertices touch this edge of 3 and one edge of 2, so their minimum is 2.
  arcs.push_back({n - 1, 0, 3});
  const auto s = steps(arcs, n);
  EXPECT_EQ(s.front(), 2);
  EXPECT_EQ(s.back(), 2);
}

TEST(RoundToStep, Table) {
  auto g = makeGa2({{0, 1, 7}, {1, 0, 7}}, {{10, 50}, {10, 50}});
  model::GraphSourceTargets st{{vid(1)}, vid(0)};
  Support sup(test::quietLogger(), *g, st, false, model::PathSense::Simple);
  sup.initializeStepSize();
  ASSERT_EQ(sup.stepSizes[0], 7);
  // The grid from 10 in steps of 7 is 10, 17, 24, 31, 38, 45. For 30 the distance 20 leaves
  // remainder 6, giving 24; 100 is first cut to the upper bound 50, where 40 leaves 5, giving 45;
  // 5 lies below the window and gives 10.
  const std::pair<int, int> table[] = {{30, 24}, {100, 45}, {46, 45}, {45, 45}, {10, 10}, {5, 10}};
  for (const auto& [value, expected] : table) EXPECT_EQ(sup.roundToStep(*g, 0, value), expected) << value;
  // A negative step uses its magnitude; a zero step and the no-cycle step
  // give lb.
  sup.stepSizes[0] = -7;
  // In C++ the remainder takes the sign of the dividend, so 20 % -7 is 6, the same as 20 % 7.
  EXPECT_EQ(sup.roundToStep(*g, 0, 30), 24);
  // Step 0 skips the division. The no-cycle step exceeds any distance inside the window (at most
  // 40), so the remainder is the whole distance and the result falls back to 10.
  for (const int32_t s : {0, Support::noCycleStep}) {
    sup.stepSizes[0] = s;
    for (const int value : {5, 10, 11, 30, 100}) EXPECT_EQ(sup.roundToStep(*g, 0, value), 10) << s;
  }
}

TEST(GraphSupportResource, ExactlyOneTarget) {
  auto g = makeGa2({{0, 1, 1}}, windows(2));
  for (auto targets : {std::vector<model::VertexId>{}, std::vector<model::VertexId>{vid(1), vid(0)}}) {
    model::GraphSourceTargets st{targets, vid(0)};
    try {
      Support sup(test::quietLogger(), *g, st, false, model::PathSense::Simple);
      ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
      // The text is compared character for character, so the message in the constructor and this
      // string must change together.
      EXPECT_STREQ(e.what(), "Does not support mulitple targets");
    }
  }
}

// Both vertices carry a two-value window here, while the edge's consumption list is empty, so the
// edge check is the one that throws. The single target gets the constructor past its target count
// check, which throws the same type.
TEST(GraphSupportResource, VectorRecordsWithoutAWindowAreRefused) {
  std::vector<graph::Gv::edge_record> edges{{0, 1, instance::EdgeDataV{0, {}, 0, 1.0}}};
  std::vector<graph::vertex_descriptor<unsigned, instance::VertexDataV>> vertices{{0, {0, 5}}, {1, {0, 5}}};
  graph::Gv g(edges, vertices, model::GraphId{0}, false);
  model::GraphSourceTargets st{{vid(1)}, vid(0)};
  EXPECT_THROW(GraphSupport<graph::Gv>(test::quietLogger(), g, st, false, model::PathSense::Simple),
               std::logic_error);
}

TEST(GraphSupportResource, UpdateWeightsCompactsEveryBoundArray) {
  auto g = makeGa2({{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}}, windows(5));
  model::GraphSourceTargets st{{vid(4)}, vid(0)};
  Support sup(test::quietLogger(), *g, st, false, model::PathSense::Simple);
  // The completion bounds exist without any preprocessing.
  EXPECT_EQ(sup.forwardCompletionBounds, std::vector<int64_t>(5, GraphSupportInterface::minCost));
  EXPECT_EQ(sup.backwardCompletionBounds.size(), 5u);
  graph::GraphFilter filter;
  filter.resize_vertices(5);
  filter.resize_edges(4);
  // The earliest and latest arrays are still empty at this point and are skipped; the two
  // completion bounds are compacted with all vertices kept.
  sup.updateWeights(filter);  // nothing removed, nothing empty -> unchanged
  EXPECT_TRUE(sup.earliest.empty());
  EXPECT_EQ(sup.forwardCompletionBounds.size(), 5u);

  sup.earliest = {10, 11, 12, 13, 14};
  sup.latest = {20, 21, 22, 23, 24};
  sup.forwardCompletionBounds = {0, 1, 2, 3, 4};
  sup.stepSizes = {5, 5, 5, 5, 5};
  // Removing 1 and 3 leaves old vertices 0, 2 and 4, which become 0, 1 and 2. The distinct values
  // set above show that the order is kept as well as the size.
  filter.is_existing_vertices()[1] = false;
  filter.is_existing_vertices()[3] = false;
  sup.updateWeights(filter);
  EXPECT_EQ(sup.earliest, (std::vector<int32_t>{10, 12, 14}));
  EXPECT_EQ(sup.latest, (std::vector<int32_t>{20, 22, 24}));
  EXPECT_EQ(sup.forwardCompletionBounds, (std::vector<int64_t>{0, 2, 4}));
  // This array still holds the constructor's five entries, so its size alone shows that it was
  // compacted too.
  EXPECT_EQ(sup.backwardCompletionBounds.size(), 3u);
  // Steps are computed after compaction, so updateWeights must leave them at their old size.
  EXPECT_EQ(sup.stepSizes.size(), 5u);
}

}  // namespace
}  // namespace ravlen
