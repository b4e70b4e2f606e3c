#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "labeling/engine_test_fixture.hpp"
#include "labeling/rcspp_basic_push.hpp"

namespace ravlen {
namespace {

using testing::Arc;
using testing::EngineFixture;
using testing::Instance;
using testing::chain;

template <class Layout>
class PushLayoutTest : public ::testing::Test {};
using Layouts = ::testing::Types<LayoutVE, LayoutVE_S, LayoutVE_GV, LayoutVE_GV_S, LayoutGeneral, LayoutGeneral_S>;
TYPED_TEST_SUITE(PushLayoutTest, Layouts);

template <class Layout>
std::optional<int64_t> bestStored(const EngineFixture<Layout>& f) {
  std::optional<int64_t> best;
  for (const auto& p : f.support->paths)
    if (!best || p.reducedCost < *best) best = p.reducedCost;
  return best;
}

// Every stored path is a feasible walk whose replayed reduced cost is the
// stored one, with target index 0.
template <class Layout, class Engine>
void expectPathsSound(const EngineFixture<Layout>& f, const Engine& engine, uint32_t seed) {
  for (const auto& p : f.support->paths) {
    EXPECT_TRUE(f.feasible(p.edges)) << "seed " << seed;
    EXPECT_EQ(engine.calculateReducedCost(p.edges, 0), p.reducedCost) << "seed " << seed;
    EXPECT_EQ(p.targetIndex, 0u);
    EXPECT_LT(p.reducedCost, -static_cast<int64_t>(p.edges.size()));
  }
}

TYPED_TEST(PushLayoutTest, BestStoredCostMatchesOracle) {
  using Layout = TypeParam;
  using Engine = RcsppBasicPushOf<Layout>;
  int priced = 0;
  for (uint32_t seed = 1; seed <= 50; ++seed) {
    const Instance inst = testing::randomInstance(seed, testing::kHasBound<Layout>, testing::kHasNgRank1<Layout>);
    EngineFixture<Layout> f(inst, 1);
    auto engine = testing::makePush<Engine>(f);
    engine->setupData();
    engine->initialize();
    engine->clearGraphSupport();
    engine->solve();
    const std::optional<int64_t> oracle = f.oracleBest();
    const std::optional<int64_t> best = bestStored(f);
    if (oracle && *oracle < 0) {
      ++priced;
      ASSERT_TRUE(best.has_value()) << "seed " << seed;
      EXPECT_EQ(*best, *oracle) << "seed " << seed;
    } else {
      EXPECT_FALSE(best.has_value()) << "seed " << seed;
    }
    expectPathsSound(f, *engine, seed);

    // Soft dominance charges every cut state a stored label is ahead in,
    // so it must not lose the best path either.
    engine->enableSoftDominance();
    engine->clearGraphSupport();
    engine->solve();
    EXPECT_TRUE(engine->labelStorage(Direction::Forward, inst.source).softDominance());
    EXPECT_EQ(bestStored(f), best) << "seed " << seed << " with soft dominance";
    expectPathsSound(f, *engine, seed);
  }
  EXPECT_GT(priced, 10);  // the generator must produce instances that price out
}

// Off the vehicle-routing shape: edges into the source and out of the
// target, zero-consumption edges (some on cycles of zero total) and, in the
// general layouts, a set rule. The best walk is the oracle's, or the
// search reports the unbounded negative cycle that the oracle finds.
TYPED_TEST(PushLayoutTest, AnyShapeMatchesOracle) {
  using Layout = TypeParam;
  using Engine = RcsppBasicPushOf<Layout>;
  int priced = 0, unbounded = 0;
  for (uint32_t seed = 1; seed <= 80; ++seed) {
    const Instance inst =
        testing::randomInstance(seed, testing::kHasBound<Layout>, testing::kHasNgRank1<Layout>, testing::kAnyShape);
    EngineFixture<Layout> f(inst, 1);
    auto engine = testing::makePush<Engine>(f);
    engine->setupData();
    const auto oracle = f.oracle();
    if (oracle.unbounded) {
      ++unbounded;
      EXPECT_THROW(engine->solve(), std::domain_error) << "seed " << seed;
      continue;
    }
    engine->solve();
    const std::optional<int64_t> best = bestStored(f);
    if (oracle.best && *oracle.best < 0) {
      ++priced;
      EXPECT_EQ(best, oracle.best) << "seed " << seed;
    } else {
      EXPECT_FALSE(best.has_value()) << "seed " << seed;
    }
    expectPathsSound(f, *engine, seed);
  }
  EXPECT_GT(priced, 10);
  if constexpr (std::is_same_v<Layout, LayoutVE>) {
    EXPECT_GT(unbounded, 0);
  }
}

// Closed tours (the source is the target) and self-loops: a simple tour
// returns to the source only as its end and takes no self-loop but one at
// the source as the whole tour; walks pass through the source and take
// every loop. The start label is no path.
TYPED_TEST(PushLayoutTest, ClosedToursAndSelfLoopsMatchOracle) {
  using Layout = TypeParam;
  using Engine = RcsppBasicPushOf<Layout>;
  int priced = 0;
  for (const testing::Shape shape : {testing::kClosedShape, testing::kSelfLoopShape})
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      const Instance inst =
          testing::randomInstance(seed, testing::kHasBound<Layout>, testing::kHasNgRank1<Layout>, shape);
      EngineFixture<Layout> f(inst, 8);
      auto engine = testing::makePush<Engine>(f);
      engine->setupData();
      const auto oracle = f.oracle();
      ASSERT_FALSE(oracle.unbounded) << "seed " << seed;
      for (const uint32_t threads : {1u, 8u}) {
        f.settings.NumThreads = threads;
        engine->clearGraphSupport();
        engine->solve();
        const std::optional<int64_t> best = bestStored(f);
        if (oracle.best && *oracle.best < 0) {
          ++priced;
          EXPECT_EQ(best, oracle.best) << "seed " << seed << " threads " << threads;
        } else {
          EXPECT_FALSE(best.has_value()) << "seed " << seed << " threads " << threads;
        }
        expectPathsSound(f, *engine, seed);
        for (const auto& p : f.support->paths) EXPECT_FALSE(p.edges.empty()) << "seed " << seed;
      }
    }
  EXPECT_GT(priced, 20);
}

// Edge-use rows of either sign on walks, closed tours and loops: the best
// walk is the oracle's with the rows' charges, and every stored path's
// replayed reduced cost carries them.
TYPED_TEST(PushLayoutTest, EdgeUseChargesMatchOracle) {
  using Layout = TypeParam;
  using Engine = RcsppBasicPushOf<Layout>;
  int priced = 0, charged = 0;
  for (const testing::Shape shape : {testing::kVrpShape, testing::kClosedShape, testing::kSelfLoopShape})
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      const Instance inst =
          testing::randomInstance(seed, testing::kHasBound<Layout>, testing::kHasNgRank1<Layout>, shape);
      if (inst.arcs.empty()) continue;
      EngineFixture<Layout> f(inst, 8);
      auto engine = testing::makePush<Engine>(f);
      engine->setupData();
      // Rows on the edges of walks the search can find, with their own
      // counts or fewer, so that they take part.
      std::vector<std::vector<unsigned>> walks;
      f.enumerate([&](const auto&, const std::vector<unsigned>& path) {
        if (walks.size() < 200) walks.push_back(path);
      });
      if (walks.empty()) continue;
      std::mt19937 rng(seed);
      auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
      for (int r = uniform(1, 3); r > 0; --r) {
        const std::vector<unsigned>& walk = walks[static_cast<std::size_t>(uniform(0, int(walks.size()) - 1))];
        GraphSupportInterface::EdgeUseRow row;
        for (int k = uniform(1, 2); k > 0; --k) {
          const unsigned e = walk[static_cast<std::size_t>(uniform(0, int(walk.size()) - 1))];
          const auto uses = static_cast<uint32_t>(std::count(walk.begin(), walk.end(), e));
          row.atLeast.emplace_back(e, static_cast<uint32_t>(uniform(1, static_cast<int>(uses))));
        }
        row.charge = 100 * int64_t{uniform(-8, 8)};
        f.support->edgeUse.push_back(std::move(row));
      }
      std::optional<int64_t> oracle;
      bool anyCharged = false;
      f.enumerate([&](const auto& l, const std::vector<unsigned>& path) {
        const int64_t charge = f.support->edgeUseCharge(path);
        anyCharged = anyCharged || charge != 0;
        const int64_t rc = l.cost - inst.targetDual + charge;
        if (!oracle || rc < *oracle) oracle = rc;
      });
      charged += anyCharged ? 1 : 0;
      for (const uint32_t threads : {1u, 8u}) {
        f.settings.NumThreads = threads;
        engine->clearGraphSupport();
        engine->solve();
        const std::optional<int64_t> best = bestStored(f);
        if (oracle && *oracle < 0) {
          ++priced;
          EXPECT_EQ(best, oracle) << "seed " << seed << " threads " << threads;
        } else {
          EXPECT_FALSE(best.has_value()) << "seed " << seed << " threads " << threads;
        }
        expectPathsSound(f, *engine, seed);
      }
    }
  EXPECT_GT(priced, 40);
  EXPECT_GT(charged, 40);
}

// A walk that leaves the target and comes back, and one that returns to
// the source, are found by both searches' halves and by their joins.
TEST(PushWalks, ThroughTheTargetAndBackToTheSource) {
  using Engine = RcsppBasicPushOf<LayoutVE>;
  struct Case {
    std::vector<Arc> arcs;
    int64_t best;
  };
  const std::vector<Case> cases{
      // s -> t -> 1 -> t: -100 + -49000 + 0.
      {{Arc{0, 2, 1, -100, 0}, Arc{2, 1, 1, -49000, 0}, Arc{1, 2, 1, 0, 0}}, -49100},
      // s -> 1 -> s -> t: the return to the source is worth it.
      {{Arc{0, 1, 1, -30000, 0}, Arc{1, 0, 1, 0, 0}, Arc{0, 2, 1, -100, 0}}, -30100},
  };
  for (const Case& c : cases)
    for (const uint32_t threads : {1u, 8u}) {
      Instance in;
      in.vertices = {{0, 3}, {0, 3}, {0, 3}};  // room for one round only
      in.source = 0;
      in.target = 2;
      in.arcs = c.arcs;
      EngineFixture<LayoutVE> f(in, threads);
      auto engine = testing::makePush<Engine>(f);
      engine->solve();
      EXPECT_EQ(bestStored(f), c.best) << threads;
      EXPECT_EQ(f.oracleBest(), c.best);
      expectPathsSound(f, *engine, 0);
    }
}

// A cycle of negative reduced cost on which no resource grows makes the
// problem unbounded: a clear error naming the graph, at any thread count.
TEST(PushWalks, NegativeZeroConsumptionCycleIsReported) {
  using Engine = RcsppBasicPushOf<LayoutVE_GV>;
  for (const uint32_t threads : {1u, 8u}) {
    Instance in;
    in.vertices = {{0, 20, 0, 9}, {0, 20, 0, 9}, {0, 20, 0, 9}, {0, 20, 0, 9}};
    in.source = 0;
    in.target = 3;
    in.arcs = {Arc{0, 1, 1, 0, 0}, Arc{1, 2, 0, -100, 0}, Arc{2, 1, 0, 50, 0}, Arc{2, 3, 1, 0, 0}};
    EngineFixture<LayoutVE_GV> f(in, threads);
    auto engine = testing::makePush<Engine>(f);
    try {
      engine->solve();
      ADD_FAILURE() << "no exception";
    } catch (const std::domain_error& e) {
      EXPECT_NE(std::string(e.what()).find("Graph 0: a cycle of negative reduced cost"), std::string::npos)
          << e.what();
    }
    EXPECT_TRUE(f.oracle().unbounded);
    // A vertex consumption on the cycle bounds it: then it is labelled.
    in.vertices[1][2] = 1;
    EngineFixture<LayoutVE_GV> g(in, threads);
    auto bounded = testing::makePush<Engine>(g);
    bounded->solve();
    EXPECT_FALSE(g.oracle().unbounded);
    EXPECT_EQ(bestStored(g), g.oracleBest());
  }
}

TYPED_TEST(PushLayoutTest, InterfaceBasics) {
  using Layout = TypeParam;
  using Engine = RcsppBasicPushOf<Layout>;
  EngineFixture<Layout> f(
      testing::randomInstance(testing::pricedSeed<Layout>(), testing::kHasBound<Layout>, testing::kHasNgRank1<Layout>),
      1);
  auto engine = testing::makePush<Engine>(f);
  EXPECT_TRUE(engine->hasResources());
  EXPECT_FALSE(engine->initialized());
  engine->setupData();
  engine->initialize();
  const RcsppInterface& constView = *engine;
  EXPECT_EQ(&constView.getPaths(), &engine->getPaths());
  EXPECT_EQ(&engine->getPaths(), &f.support->paths);
  EXPECT_FALSE(engine->setFilter(0));
  EXPECT_FALSE(engine->setFilter(0xFFFFFFFFu));
  EXPECT_EQ(engine->filter().num_existing_edges(), f.graph->num_edges());

  engine->solve();
  const std::vector<FoundPath> first = f.support->paths;
  ASSERT_FALSE(first.empty());
  // No clear in between: the first run's paths stay, and the second run
  // starts from the lowered bound, so it adds nothing as cheap.
  engine->solve();
  ASSERT_GE(f.support->paths.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(f.support->paths[i].edges, first[i].edges);
  engine->clearGraphSupport();
  EXPECT_TRUE(f.support->paths.empty());
  EXPECT_EQ(f.support->costBound, f.support->maxPathCost);
  EXPECT_EQ(engine->calculateReducedCost({}, 3), -f.instance.targetDual);
  EXPECT_EQ(engine->calculateOriginalCost({}), 0.0);
}

TYPED_TEST(PushLayoutTest, EmptyWindowsHoldNoLabel) {
  using Layout = TypeParam;
  using Engine = RcsppBasicPushOf<Layout>;
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    Instance inst = testing::randomInstance(seed, testing::kHasBound<Layout>, testing::kHasNgRank1<Layout>);
    EngineFixture<Layout> f(inst, 1);
    auto engine = testing::makePush<Engine>(f);
    engine->setupData();
    engine->solve();
    for (unsigned v = 0; v < inst.vertices.size(); ++v) {
      if (inst.vertices[v][1] >= inst.vertices[v][0]) continue;
      EXPECT_TRUE(engine->labelStorage(Direction::Forward, v).empty()) << "seed " << seed;
      EXPECT_TRUE(engine->labelStorage(Direction::Backward, v).empty()) << "seed " << seed;
    }
  }
  // An empty window at the source or the target: no start label, no path.
  for (const bool atSource : {true, false}) {
    Instance inst = testing::randomInstance(3, testing::kHasBound<Layout>, testing::kHasNgRank1<Layout>);
    auto& w = inst.vertices[atSource ? inst.source : inst.target];
    w[1] = w[0] - 1;
    for (auto& a : inst.arcs) a.reducedCost = -1000;
    EngineFixture<Layout> f(inst, 1);
    auto engine = testing::makePush<Engine>(f);
    engine->setupData();
    engine->solve();
    EXPECT_TRUE(f.support->paths.empty());
    const unsigned end = atSource ? inst.source : inst.target;
    EXPECT_TRUE(engine->labelStorage(atSource ? Direction::Forward : Direction::Backward, end).empty());
  }
}

TEST(PushKeepRule, ExactAtMinusEdgeCount) {
  using Engine = RcsppBasicPushOf<LayoutVE>;
  struct Case {
    std::vector<int64_t> costs;
    int64_t dual;
    bool kept;
  };
  // c - d = -2 with 2 edges is dropped; -3 is kept.
  for (const Case& c : {Case{{-1, -1}, 0, false}, Case{{-2, -1}, 0, true}, Case{{0, 0}, 2, false},
                        Case{{0, 0}, 3, true}}) {
    EngineFixture<LayoutVE> f(chain(c.costs, c.dual), 1);
    auto engine = testing::makePush<Engine>(f);
    engine->solve();
    ASSERT_EQ(f.support->paths.size(), c.kept ? 1u : 0u);
    if (c.kept) {
      EXPECT_EQ(f.support->paths[0].reducedCost, -3);
      EXPECT_EQ(f.support->paths[0].edges, (std::vector<unsigned>{0, 1}));
      EXPECT_EQ(f.support->costBound, c.costs[0] + c.costs[1]);
    } else {
      EXPECT_EQ(f.support->costBound, f.support->maxPathCost);
    }
  }
}

TEST(PushStoreSolution, LowersTheBoundToTheCostNotTheReducedCost) {
  using Engine = RcsppBasicPushOf<LayoutVE>;
  EngineFixture<LayoutVE> f(chain({0, 0}, 100), 1);
  auto engine = testing::makePush<Engine>(f);
  engine->initialize();
  engine->clear();
  engine->storeSolution(97, {0, 1, 2});  // d = -3: dropped
  EXPECT_TRUE(f.support->paths.empty());
  EXPECT_EQ(f.support->costBound, 100);
  engine->storeSolution(96, {0, 1, 2});  // d = -4: kept
  ASSERT_EQ(f.support->paths.size(), 1u);
  EXPECT_EQ(f.support->paths[0].reducedCost, -4);
  EXPECT_EQ(f.support->costBound, 96);
  engine->storeSolution(-50, {0});
  EXPECT_EQ(f.support->costBound, -50);
}

// With a path quota k the bound follows the k-th least cost kept so far
// and stays at the max cost until k paths are kept; clear forgets them.
TEST(PushStoreSolution, QuotaLowersTheBoundToTheKthLeastCost) {
  using Engine = RcsppBasicPushOf<LayoutVE>;
  EngineFixture<LayoutVE> f(chain({0, 0}, 100), 1);
  auto engine = testing::makePush<Engine>(f);
  engine->initialize();
  engine->clear();
  f.support->pathQuota = 3;
  std::vector<int64_t> bounds;
  for (const int64_t cost : {90, 80, 98, 95, 85, 70}) {
    engine->storeSolution(cost, {0});
    bounds.push_back(f.support->costBound);
  }
  EXPECT_EQ(bounds, (std::vector<int64_t>{100, 100, 98, 95, 90, 85}));
  EXPECT_EQ(f.support->paths.size(), 6u);
  f.support->clear();
  EXPECT_TRUE(f.support->quotaCosts.empty());
  engine->storeSolution(60, {0});
  EXPECT_EQ(f.support->costBound, 100);
  ASSERT_EQ(f.support->paths.size(), 1u);
  EXPECT_EQ(f.support->paths[0].reducedCost, -40);
}

TEST(PushBestCost, LoweredAtTheTargetAndResetByClear) {
  using Engine = RcsppBasicPushOf<LayoutVE>;
  // Split value 5: the forward search reaches the target (first resource
  // 2) with cost -3, below the starting bound 0.
  EngineFixture<LayoutVE> f(chain({-2, -1}, 0), 1);
  auto engine = testing::makePush<Engine>(f);
  engine->solve();
  EXPECT_FALSE(engine->labelStorage(Direction::Forward, 2).empty());
  EXPECT_EQ(engine->bestCost(), -3);
  engine->clearGraphSupport();
  engine->clear();
  EXPECT_EQ(engine->bestCost(), f.support->costBound);
  EXPECT_TRUE(engine->labelStorage(Direction::Forward, 2).empty());
}

TEST(PushSplit, HalfTheSpanTruncatedTowardZero) {
  using Engine = RcsppBasicPushOf<LayoutVE>;
  struct Case {
    int sourceLb, targetUb, split;
  };
  for (const Case& c : {Case{0, 100, 50}, Case{10, 100, 45}, Case{0, 7, 3}, Case{8, 5, -1}, Case{0, 3, 1}}) {
    Instance in = chain({0, 0}, 0);
    in.vertices[0] = {c.sourceLb, std::max(c.sourceLb, 20)};
    in.vertices[2] = {0, c.targetUb};
    EngineFixture<LayoutVE> f(in, 1);
    auto engine = testing::makePush<Engine>(f);
    engine->initialize();
    EXPECT_EQ(engine->splitValue(), c.split);
    engine->initialize();  // a second call changes nothing
    EXPECT_EQ(engine->splitValue(), c.split);
  }
}

// Soft dominance asked for before the storages exist holds once they do.
TEST(PushSoftDominance, EnabledBeforeInitializeHolds) {
  using Engine = RcsppBasicPushOf<LayoutVE>;
  EngineFixture<LayoutVE> f(chain({0, 0}, 0), 1);
  auto engine = testing::makePush<Engine>(f);
  engine->enableSoftDominance();
  engine->initialize();
  for (uint32_t v = 0; v < 3; ++v)
    for (const Direction d : {Direction::Forward, Direction::Backward})
      EXPECT_TRUE(engine->labelStorage(d, v).softDominance()) << v;
}

TEST(PushSplit, ExtensionsStopAtTheSplitValue) {
  using Engine = RcsppBasicPushOf<LayoutVE>;
  // s -(49)-> a -(1)-> t and s -(50)-> b -(1)-> t, split value 50: the
  // forward search reaches a (0 + 49 < 50) but not b (0 + 50); both paths
  // are joins of the source's start label with backward labels.
  Instance in;
  in.vertices = {{0, 0}, {0, 100}, {0, 100}, {0, 100}};
  in.source = 0;
  in.target = 3;
  in.arcs = {Arc{0, 1, 49, -100, 0}, Arc{1, 3, 1, -100, 0}, Arc{0, 2, 50, -300, 0}, Arc{2, 3, 1, -100, 0}};
  EngineFixture<LayoutVE> f(in, 1);
  auto engine = testing::makePush<Engine>(f);
  engine->solve();
  EXPECT_EQ(engine->splitValue(), 50);
  EXPECT_FALSE(engine->labelStorage(Direction::Forward, 1).empty());
  EXPECT_TRUE(engine->labelStorage(Direction::Forward, 2).empty());
  // The backward search enters the source too: walks may return to it.
  EXPECT_FALSE(engine->labelStorage(Direction::Backward, 0).empty());
  ASSERT_FALSE(f.support->paths.empty());
  int64_t best = 0;
  for (const auto& p : f.support->paths) best = std::min(best, p.reducedCost);
  EXPECT_EQ(best, -400);
}

TEST(PushFilter, SearchesSkipFilteredEdgesJoinsDoNot) {
  using Engine = RcsppBasicPushOf<LayoutVE>;
  // s -> a -> t and s -> b -> t with a -> t filtered out.
  Instance in;
  in.vertices = {{0, 0}, {0, 100}, {0, 100}, {0, 100}};
  in.target = 3;
  in.arcs = {Arc{0, 1, 1, -100}, Arc{1, 3, 1, -100}, Arc{0, 2, 1, -100}, Arc{2, 3, 1, -50}};
  EngineFixture<LayoutVE> f(in, 1);
  auto engine = testing::makePush<Engine>(f);
  engine->initialize();
  engine->filter().is_existing_edges()[1] = false;
  engine->solve();
  EXPECT_TRUE(engine->labelStorage(Direction::Backward, 1).empty());
  EXPECT_FALSE(engine->labelStorage(Direction::Backward, 2).empty());
  // The join across a -> t still reads the edge: a holds a forward label
  // and t its backward start label.
  bool viaA = false;
  for (const auto& p : f.support->paths) viaA |= p.edges == std::vector<unsigned>{0, 1};
  EXPECT_TRUE(viaA);
  engine->clearFilter();
  engine->clearGraphSupport();
  engine->solve();
  EXPECT_FALSE(engine->labelStorage(Direction::Backward, 1).empty());
}

TEST(PushSetupData, SearchWithoutSetUpTablesIsRefused) {
  using Engine = RcsppBasicPushOf<LayoutVE_S>;
  EngineFixture<LayoutVE_S> f(testing::randomInstance(5, false, true), 1);
  auto engine = testing::makePush<Engine>(f);
  EXPECT_THROW(engine->solve(), std::logic_error);
  engine->setupData();
  EXPECT_NO_THROW(engine->solve());
}

// ------------------------------------------------------------ path costs

TEST(PathCost, OriginalCostRoundsEachEdge) {
  using Engine = RcsppBasicPushOf<LayoutVE>;
  Instance in;
  in.vertices = {{0, 10}, {0, 10}, {0, 10}, {0, 10}};
  in.target = 3;
  in.arcs = {Arc{0, 1, 1, 0, 1.0000004}, Arc{1, 2, 1, 0, 2.5}, Arc{2, 3, 1, 0, -0.0000005},
             Arc{0, 2, 1, 0, 0.0000004}, Arc{1, 3, 1, 0, 0.0000004}, Arc{2, 1, 1, 0, 0.0000004},
             Arc{0, 3, 1, 0, 0.0000005}, Arc{3, 0, 1, 0, 0.0000025}};
  EngineFixture<LayoutVE> f(in, 1);
  auto engine = testing::makePush<Engine>(f);
  EXPECT_DOUBLE_EQ(engine->calculateOriginalCost({0, 1, 2}), 3.499999);
  EXPECT_DOUBLE_EQ(engine->calculateOriginalCost({3, 5, 4}), 0.0);  // rounding is per edge
  EXPECT_DOUBLE_EQ(engine->calculateOriginalCost({6}), 0.000001);
  EXPECT_DOUBLE_EQ(engine->calculateOriginalCost({2}), -0.000001);
  EXPECT_DOUBLE_EQ(engine->calculateOriginalCost({7}), 0.000003);
  EXPECT_THROW(engine->calculateOriginalCost({99}), std::domain_error);
}

TEST(PathCost, RankOneDualsEnterTheReducedCostNotTheOriginalCost) {
  using Engine = RcsppBasicPushOf<LayoutVE_S>;
  // s -> a -> b -> t; a <3,2> cut over {a, b, t} remembering them: the
  // visits of a and b bring its state to 2 and charge its dual.
  Instance in;
  in.vertices = {{0, 10}, {0, 10}, {0, 10}, {0, 10}};
  in.target = 3;
  in.arcs = {Arc{0, 1, 1, -100, 1.0}, Arc{1, 2, 1, -200, 2.0}, Arc{2, 3, 1, -300, 3.0}};
  in.targetDual = 50;
  in.ngSets.assign(4, {});
  in.cuts = {testing::Cut{1, {1, 2, 3}, {1, 2, 3}, 700}};
  EngineFixture<LayoutVE_S> f(in, 1);
  auto engine = testing::makePush<Engine>(f);
  engine->setupData();
  const std::vector<unsigned> path{0, 1, 2};
  EXPECT_EQ(engine->calculateReducedCost(path, 0), -600 + 700 - 50);
  EXPECT_EQ(engine->calculateReducedCost(path, 5), -600 + 700 - 50);  // the index is not read
  EXPECT_DOUBLE_EQ(engine->calculateOriginalCost(path), 6.0);
  // The current target dual, whatever the engine read at its last solve.
  engine->solve();
  f.support->setTargetDuals({0.0001});
  EXPECT_EQ(engine->calculateReducedCost(path, 0), -600 + 700 - 100);
}

TEST(PathCost, ReplayIgnoresHardRules) {
  using Engine = RcsppBasicPushOf<LayoutVE>;
  // The window at a is closed for a consumption of 5: the path still has
  // a cost.
  Instance in;
  in.vertices = {{0, 10}, {0, 2}, {0, 10}};
  in.target = 2;
  in.arcs = {Arc{0, 1, 5, -100, 0}, Arc{1, 2, 1, -200, 0}};
  EngineFixture<LayoutVE> f(in, 1);
  auto engine = testing::makePush<Engine>(f);
  EXPECT_EQ(engine->calculateReducedCost({0, 1}, 0), -300);
  engine->solve();
  EXPECT_TRUE(f.support->paths.empty());
}

}  // namespace
}  // namespace ravlen
