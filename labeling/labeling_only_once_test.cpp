#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <stdexcept>

#include <gtest/gtest.h>

#include "labeling/engine_test_fixture.hpp"
#include "labeling/rcspp_only_once.hpp"

namespace ravlen {
namespace {

using testing::Arc;
using testing::EngineFixture;
using testing::Instance;

template <class Layout>
std::unique_ptr<RcsppOnlyOnceOf<Layout>> makeOnce(EngineFixture<Layout>& f) {
  auto e = std::make_unique<RcsppOnlyOnceOf<Layout>>(testing::quietLogger(), *f.support, f.hardRules(), f.softRules(),
                                                     f.updateRules(), f.numResources());
  e->initialize();
  return e;
}

Instance graphOf(std::vector<Arc> arcs, unsigned n, int64_t targetDual = 0) {
  Instance in;
  in.vertices.assign(n, {0, 100});
  in.target = n - 1;
  in.arcs = std::move(arcs);
  in.targetDual = targetDual;
  return in;
}

std::vector<std::vector<unsigned>> edgeLists(const std::vector<FoundPath>& paths) {
  std::vector<std::vector<unsigned>> out;
  for (const auto& p : paths) out.push_back(p.edges);
  return out;
}

template <class Layout>
class OnlyOnceLayoutTest : public ::testing::Test {};
using Layouts = ::testing::Types<LayoutVE, LayoutVE_S, LayoutVE_GV, LayoutVE_GV_S, LayoutGeneral, LayoutGeneral_S>;
TYPED_TEST_SUITE(OnlyOnceLayoutTest, Layouts);

// Every stored path is a feasible walk from the source to the target (a
// simple path where the layout has ng-set and rank-1 rules), no better
// than the exact optimum; without rank-1 rules its stored cost is its
// replayed cost (with them each half carries only its own cut terms).
TYPED_TEST(OnlyOnceLayoutTest, StoredPathsAreFeasibleAndNoBetterThanTheOptimum) {
  using Layout = TypeParam;
  for (const testing::Shape shape :
       {testing::kVrpShape, testing::kAnyShape, testing::kClosedShape, testing::kSelfLoopShape})
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      EngineFixture<Layout> f(
          testing::randomInstance(seed, testing::kHasBound<Layout>, testing::kHasNgRank1<Layout>, shape), 1);
      labeling::setupAll(f.setupDataRules());
      auto engine = makeOnce(f);
      engine->solve();
      const auto oracle = f.oracle();
      for (const auto& p : f.support->paths) {
        EXPECT_TRUE(f.feasible(p.edges)) << "seed " << seed;
        EXPECT_LT(p.reducedCost, -static_cast<int64_t>(p.edges.size()));
        if constexpr (!testing::kHasNgRank1<Layout>) {
          EXPECT_EQ(engine->calculateReducedCost(p.edges, 0), p.reducedCost) << "seed " << seed;
          if (oracle.unbounded) continue;
          ASSERT_TRUE(oracle.best.has_value());
          EXPECT_GE(p.reducedCost, *oracle.best) << "seed " << seed;
        }
      }
    }
}

// The ng-set and rank-1 tables are shared with the exact engine; a solve
// before they are built is refused instead of reading outside them.
TEST(OnlyOnce, SearchWithoutSetUpTablesIsRefused) {
  EngineFixture<LayoutVE_S> f(testing::randomInstance(5, false, true), 1);
  auto engine = makeOnce(f);
  EXPECT_THROW(engine->solve(), std::logic_error);
  labeling::setupAll(f.setupDataRules());
  EXPECT_NO_THROW(engine->solve());
}

TEST(OnlyOnce, ChainIsStoredOncePerJoinEdge) {
  // s -> a -> b -> t: joins over (s, a), (a, b) and (b, t) rebuild the
  // same path three times.
  EngineFixture<LayoutVE> f(graphOf({Arc{0, 1, 1, -2}, Arc{1, 2, 1, -1}, Arc{2, 3, 1, -1}}, 4), 1);
  auto engine = makeOnce(f);
  engine->solve();
  ASSERT_EQ(f.support->paths.size(), 3u);
  for (const auto& p : f.support->paths) {
    EXPECT_EQ(p.edges, (std::vector<unsigned>{0, 1, 2}));
    EXPECT_EQ(p.reducedCost, -4);
    EXPECT_EQ(p.targetIndex, 0u);
  }
  EXPECT_EQ(f.support->costBound, f.support->maxPathCost);  // the bound is not touched
}

TEST(OnlyOnce, KeepRuleIsExactAtMinusEdgeCount) {
  // c - d = -3 over 3 edges is dropped.
  EngineFixture<LayoutVE> f(graphOf({Arc{0, 1, 1, -1}, Arc{1, 2, 1, -1}, Arc{2, 3, 1, -1}}, 4), 1);
  auto engine = makeOnce(f);
  engine->solve();
  EXPECT_TRUE(f.support->paths.empty());
}

TEST(OnlyOnce, FirstEdgeInBreadthFirstOrderWins) {
  // a is labelled forward over s -> a (cost 500) before s -> b -> a (cost
  // -200) is looked at. s -> b -> a -> t (-300) is then rebuilt by the
  // joins over (s, b) and (b, a), but not over (a, t), whose forward label
  // is the costly one. The one-edge path s -> t joins the start labels.
  EngineFixture<LayoutVE> f(
      graphOf({Arc{0, 1, 1, 500}, Arc{0, 2, 1, -100}, Arc{2, 1, 1, -100}, Arc{1, 3, 1, -100}, Arc{0, 3, 1, -50}}, 4),
      1);
  auto engine = makeOnce(f);
  engine->solve();
  const auto lists = edgeLists(f.support->paths);
  EXPECT_EQ(std::count(lists.begin(), lists.end(), std::vector<unsigned>{1, 2, 3}), 2);
  EXPECT_EQ(std::count(lists.begin(), lists.end(), std::vector<unsigned>{4}), 1);
  EXPECT_EQ(lists.size(), 3u);
}

TEST(OnlyOnce, RefusedEdgeDoesNotBlockItsHead) {
  // s -> a needs 50 but a closes at 10; s -> b -> a reaches a in time.
  Instance in = graphOf({Arc{0, 1, 50, -100}, Arc{0, 2, 1, -100}, Arc{2, 1, 1, -100}, Arc{1, 3, 1, -100}}, 4);
  in.vertices[1] = {0, 10};
  EngineFixture<LayoutVE> f(in, 1);
  auto engine = makeOnce(f);
  engine->solve();
  const auto lists = edgeLists(f.support->paths);
  EXPECT_NE(std::find(lists.begin(), lists.end(), std::vector<unsigned>{1, 2, 3}), lists.end());
  for (const auto& l : lists) EXPECT_NE(l.front(), 0u);
}

TEST(OnlyOnce, FilteredEdgeNeverLabelsAndEmptyWindowNeverHoldsALabel) {
  EngineFixture<LayoutVE> f(graphOf({Arc{0, 1, 1, -100}, Arc{1, 2, 1, -100}, Arc{0, 2, 1, -100}}, 3), 1);
  auto engine = makeOnce(f);
  engine->filter().is_existing_edges()[0] = false;
  engine->solve();
  // s -> a labels nothing, so a has no forward label and (a, t) joins
  // nothing; the join step reads every edge, so s -> a still joins the
  // source's start label with a's backward label.
  EXPECT_EQ(edgeLists(f.support->paths), (std::vector<std::vector<unsigned>>{{0, 1}, {2}}));

  Instance in = graphOf({Arc{0, 1, 1, -100}, Arc{1, 2, 1, -100}}, 3);
  in.vertices[1] = {5, 4};
  EngineFixture<LayoutVE> g(in, 1);
  auto other = makeOnce(g);
  other->solve();
  EXPECT_TRUE(g.support->paths.empty());
}

TEST(OnlyOnce, ReducedCostUsesTheTargetDualOfTheLastSolve) {
  EngineFixture<LayoutVE> f(graphOf({Arc{0, 1, 1, -200}, Arc{1, 2, 1, -300}}, 3, 100), 1);
  auto engine = makeOnce(f);
  engine->solve();
  f.support->setTargetDuals({0.0009});
  EXPECT_EQ(engine->calculateReducedCost({0, 1}, 0), -600);
  EXPECT_EQ(engine->calculateReducedCost({}, 0), -100);
  EXPECT_DOUBLE_EQ(engine->calculateOriginalCost({}), 0.0);
  EXPECT_TRUE(engine->hasResources());
  engine->filter().is_existing_edges()[0] = false;
  engine->initialize();  // a second call does not resize the filter
  EXPECT_FALSE(engine->filter().is_existing_edge(0));
}

TEST(OnlyOnce, NgMemoriesThatMeetAreNotJoined) {
  // s -> a -> b -> a -> t comes from the joins over (a, b) and (b, a).
  // When a and b list each other, the first join is refused because the
  // memories carried to b meet, the second because the forward label at b
  // remembers a; s -> a -> t (over (s, a) and (a, t)) stays.
  const std::vector<Arc> arcs{Arc{0, 1, 1, -200}, Arc{1, 2, 1, -200}, Arc{2, 1, 1, -200}, Arc{1, 3, 1, -200}};
  struct Case {
    std::vector<std::vector<unsigned>> ngSets;
    std::size_t cycling;
  };
  for (const Case& c : {Case{{{}, {}, {}, {}}, 2}, Case{{{}, {2}, {1}, {}}, 0}}) {
    Instance in = graphOf(arcs, 4);
    in.ngSets = c.ngSets;
    EngineFixture<LayoutVE_S> f(in, 1);
    labeling::setupAll(f.setupDataRules());
    auto engine = makeOnce(f);
    engine->solve();
    const auto lists = edgeLists(f.support->paths);
    EXPECT_EQ(static_cast<std::size_t>(std::count(lists.begin(), lists.end(), std::vector<unsigned>{0, 1, 2, 3})),
              c.cycling);
    EXPECT_EQ(std::count(lists.begin(), lists.end(), std::vector<unsigned>{0, 3}), 2);
  }
}

}  // namespace
}  // namespace ravlen
