// The bucket solver against the brute-force oracle and the push solver on
// every layout, inline and on eight threads (also run under
// ThreadSanitizer), and its edge cases: start buckets, joins across one
// edge, empty windows, the keep rule, filters, refused steps and failures
// inside tasks.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "labeling/engine_test_fixture.hpp"
#include "labeling/label_storage_impl.hpp"
#include "labeling/rcspp_basic_push.hpp"
#include "labeling/rcspp_bucket.hpp"

namespace ravlen {
namespace {

using labeling::Task;
using labeling::TaskType;
using testing::Arc;
using testing::EngineFixture;
using testing::Instance;
using testing::chain;

template <class Engine, class Layout>
std::unique_ptr<Engine> makeBucket(EngineFixture<Layout>& f) {
  auto engine = std::make_unique<Engine>(testing::quietLogger(), *f.exec, *f.support, f.hardRules(), f.softRules(),
                                         f.updateRules(), f.setupDataRules(), f.dominanceTypes(Direction::Forward),
                                         f.dominanceTypes(Direction::Backward), f.numResources());
  // The searches here are small: with threads they run on the pool all
  // the same.
  engine->setPooledWorkNanos(0);
  return engine;
}

std::optional<int64_t> bestOf(const std::vector<FoundPath>& paths) {
  std::optional<int64_t> best;
  for (const auto& p : paths)
    if (!best || p.reducedCost < *best) best = p.reducedCost;
  return best;
}

// The support's steps, some lowered at random: any positive step up to the
// support's is sound, and small steps give many buckets and tasks.
template <class Layout>
void randomSteps(EngineFixture<Layout>& f, uint32_t seed) {
  f.support->initializeStepSize();
  std::mt19937 rng(seed * 7 + 3);
  for (auto& s : f.support->stepSizes) s = std::min(s, std::uniform_int_distribution<int32_t>(1, 4)(rng));
}

template <class Layout>
class BucketLayoutTest : public ::testing::Test {};
using Layouts = ::testing::Types<LayoutVE, LayoutVE_S, LayoutVE_GV, LayoutVE_GV_S, LayoutGeneral, LayoutGeneral_S>;
TYPED_TEST_SUITE(BucketLayoutTest, Layouts);

// Best reduced cost equal to the oracle's and the push solver's, with the
// support's steps and with small steps, inline and on eight threads, every
// stored path feasible and priced as stored; afterwards no task is left.
TYPED_TEST(BucketLayoutTest, BestCostMatchesOracleAndPushSolver) {
  using Layout = TypeParam;
  using Engine = RcsppOf<Layout>;
  using Push = RcsppBasicPushOf<Layout>;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    const Instance inst = testing::randomInstance(seed, testing::kHasBound<Layout>, testing::kHasNgRank1<Layout>);
    for (const bool smallSteps : {false, true}) {
      EngineFixture<Layout> f(inst, 8);
      if (smallSteps) randomSteps(f, seed);
      auto engine = makeBucket<Engine>(f);
      engine->setupData();
      const auto oracle = f.oracleBest();
      const std::optional<int64_t> expected = oracle && *oracle < 0 ? oracle : std::nullopt;
      auto push = testing::makePush<Push>(f, false);
      push->solve();
      ASSERT_EQ(bestOf(f.support->paths), expected) << "push, seed " << seed;
      for (const uint32_t threads : {1u, 8u}) {
        for (int rep = 0; rep < (threads == 1 ? 1 : 3); ++rep) {
          f.settings.NumThreads = threads;
          // The first run places the search by its predicted work.
          engine->setPooledWorkNanos(rep == 0 ? Engine::kDefaultPooledWorkNanos : 0);
          engine->clearGraphSupport();
          engine->solve();
          ASSERT_EQ(bestOf(f.support->paths), expected)
              << "seed " << seed << " threads " << threads << " small steps " << smallSteps;
          for (const auto& p : f.support->paths) {
            EXPECT_TRUE(f.feasible(p.edges)) << "seed " << seed;
            EXPECT_EQ(engine->calculateReducedCost(p.edges, 0), p.reducedCost) << "seed " << seed;
          }
          const auto& tg = engine->taskGraph();
          EXPECT_EQ(tg.outstanding(), 0u);
          EXPECT_EQ(tg.underflows(), 0u);
        }
      }
    }
  }
}

// Every completion bound of a solve is at most the cost of every path's
// rest from any of its vertices onwards, given the first resource there
// and the vertex before; bounds above the least cost occur.
TYPED_TEST(BucketLayoutTest, CompletionBoundsHold) {
  using Layout = TypeParam;
  using Engine = RcsppOf<Layout>;
  using L = typename Layout::Label;
  std::size_t informative = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    const Instance inst = testing::randomInstance(seed, testing::kHasBound<Layout>, testing::kHasNgRank1<Layout>);
    for (const uint32_t threads : {1u, 8u}) {
      EngineFixture<Layout> f(inst, threads);
      if (seed % 2 == 0) randomSteps(f, seed);
      auto engine = makeBucket<Engine>(f);
      engine->setupData();
      engine->solve();
      const auto& g = *f.graph;
      f.enumerate([&](const L& last, const std::vector<unsigned>& edges) {
        L cur = makeStartLabel<L>(f.updateRules(), Direction::Forward, inst.source, g.out_graph[inst.source].value,
                                  f.numResources());
        for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
          const auto& e = *g.edge_table[edges[i]];
          L next = extendLabel<L>(f.updateRules(), Direction::Forward, cur, e.target_id, g.out_graph[e.source_id].value,
                                  g.out_graph[e.target_id].value, e.value);
          next.parent = nullptr;
          const int64_t bound = engine->completionBound(e.target_id, next.resources[0], e.source_id);
          EXPECT_LE(bound, last.cost - next.cost) << "seed " << seed << " vertex " << e.target_id;
          if (bound > GraphSupportInterface::minCost / 2) ++informative;
          cur = std::move(next);
        }
      });
    }
  }
  EXPECT_GT(informative, 100u);
}

// The per-edge bounds hold: every path the oracle finds below the limit
// costs at least the bound of each of its edges, for limits below, at and
// above the best path, inline and on eight threads; some edges that paths
// use get the limit, so the bounds eliminate. A later solve is exact
// again, also after a bounding that gave up at its budget.
TYPED_TEST(BucketLayoutTest, EdgeBoundsHold) {
  using Layout = TypeParam;
  using Engine = RcsppOf<Layout>;
  using L = typename Layout::Label;
  std::size_t eliminated = 0, bounded = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    const Instance inst = testing::randomInstance(seed, testing::kHasBound<Layout>, testing::kHasNgRank1<Layout>);
    for (const uint32_t threads : {1u, 8u}) {
      EngineFixture<Layout> f(inst, threads);
      if (seed % 2 == 0) randomSteps(f, seed);
      auto engine = makeBucket<Engine>(f);
      engine->setBoundingBudget(0);
      engine->setupData();
      const auto oracle = f.oracleBest();
      if (!oracle) continue;
      const int64_t best = *oracle + inst.targetDual;
      for (const int64_t delta : {int64_t{-100}, int64_t{0}, int64_t{300}, int64_t{1000}, int64_t{100000}}) {
        const int64_t limit = best + delta;
        std::vector<int64_t> bounds;
        f.support->clear();
        if (!engine->boundPathsByEdge(limit, bounds)) continue;
        ++bounded;
        EXPECT_TRUE(f.support->paths.empty()) << "seed " << seed;
        std::vector<uint8_t> used(bounds.size(), 0);
        f.enumerate([&](const L& last, const std::vector<unsigned>& edges) {
          for (const unsigned e : edges) {
            ASSERT_LT(e, bounds.size());
            used[e] = 1;
            if (last.cost < limit) {
              EXPECT_LE(bounds[e], last.cost) << "seed " << seed << " edge " << e;
            }
          }
        });
        for (std::size_t e = 0; e < bounds.size(); ++e) eliminated += used[e] && bounds[e] >= limit;
      }
      // Past its budget a bounding gives up, and leaves the pricing whole.
      engine->setBoundingBudget(-1);
      std::vector<int64_t> none;
      f.support->clear();
      EXPECT_FALSE(engine->boundPathsByEdge(best + 1000, none));
      EXPECT_TRUE(none.empty());
      f.support->clear();
      engine->solve();
      const std::optional<int64_t> expected = *oracle < 0 ? oracle : std::nullopt;
      EXPECT_EQ(bestOf(f.support->paths), expected) << "seed " << seed << " threads " << threads;
    }
  }
  EXPECT_GT(bounded, 100u);
  EXPECT_GT(eliminated, 50u);
}

// With a label limit a bucket keeps at most that many labels (the start
// buckets of the source and the target aside), every stored path is
// feasible and priced as stored, and the best one is never better than the
// oracle's; with the limit lifted the same engine is exact again, and
// stores more labels.
TYPED_TEST(BucketLayoutTest, LabelLimitKeepsFewLabelsPerBucket) {
  using Layout = TypeParam;
  using Engine = RcsppOf<Layout>;
  std::size_t limited = 0, all = 0;
  auto stored = [](const Engine& e, uint32_t n) {
    std::size_t count = 0;
    for (const Direction d : {Direction::Forward, Direction::Backward})
      for (uint32_t v = 0; v < n; ++v) count += e.labelStorage(d, v).size();
    return count;
  };
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    const Instance inst = testing::randomInstance(seed, testing::kHasBound<Layout>, testing::kHasNgRank1<Layout>);
    for (const uint32_t threads : {1u, 8u}) {
      EngineFixture<Layout> f(inst, threads);
      randomSteps(f, seed);
      auto engine = makeBucket<Engine>(f);
      engine->setupData();
      const auto oracle = f.oracleBest();
      const std::optional<int64_t> expected = oracle && *oracle < 0 ? oracle : std::nullopt;
      for (const uint32_t limit : {1u, 2u}) {
        engine->setLabelLimit(limit);
        engine->clearGraphSupport();
        engine->solve();
        const auto best = bestOf(f.support->paths);
        if (best) {
          ASSERT_TRUE(expected) << "seed " << seed;
          EXPECT_GE(*best, *expected) << "seed " << seed;
        }
        for (const auto& p : f.support->paths) {
          EXPECT_TRUE(f.feasible(p.edges)) << "seed " << seed;
          EXPECT_EQ(engine->calculateReducedCost(p.edges, 0), p.reducedCost) << "seed " << seed;
        }
        for (const Direction d : {Direction::Forward, Direction::Backward})
          for (uint32_t v = 0; v < f.graph->num_vertices(); ++v) {
            if (v == inst.source || v == inst.target) continue;
            const auto& rows = engine->labelStorage(d, v).rows();
            for (uint32_t r = 0; r < rows.rowCount(); ++r)
              EXPECT_LE(rows.row(r).size(), limit) << "seed " << seed << " vertex " << v;
          }
        if (limit == 1) limited += stored(*engine, f.graph->num_vertices());
      }
      engine->setLabelLimit(0);
      engine->clearGraphSupport();
      engine->solve();
      ASSERT_EQ(bestOf(f.support->paths), expected) << "seed " << seed << " threads " << threads;
      all += stored(*engine, f.graph->num_vertices());
    }
  }
  EXPECT_LT(limited, all);
}

// Off the vehicle-routing shape. Zero-consumption edges on cycles of
// positive total (with set rules in the general layouts) are priced by the
// buckets themselves; with edges into the source or out of the target
// the engine's push solver takes over. A cycle of zero total is refused.
TYPED_TEST(BucketLayoutTest, OtherShapesMatchOracle) {
  using Layout = TypeParam;
  using Engine = RcsppOf<Layout>;
  constexpr testing::Shape zeroEdges{false, false, true, true};
  int priced = 0, refused = 0;
  for (const testing::Shape shape : {zeroEdges, testing::kAnyShape})
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      const Instance inst =
          testing::randomInstance(seed, testing::kHasBound<Layout>, testing::kHasNgRank1<Layout>, shape);
      EngineFixture<Layout> f(inst, 8);
      auto engine = makeBucket<Engine>(f);
      engine->setupData();
      if (GraphSupport<typename EngineFixture<Layout>::G>::hasZeroCycle(*f.graph)) {
        ++refused;
        EXPECT_THROW(engine->initialize(), std::domain_error) << "seed " << seed;
        continue;
      }
      const auto oracle = f.oracle();
      ASSERT_FALSE(oracle.unbounded) << "seed " << seed;
      const std::optional<int64_t> expected = oracle.best && *oracle.best < 0 ? oracle.best : std::nullopt;
      if (expected) ++priced;
      for (const uint32_t threads : {1u, 8u}) {
        f.settings.NumThreads = threads;
        engine->clearGraphSupport();
        engine->solve();
        ASSERT_EQ(bestOf(f.support->paths), expected) << "seed " << seed << " threads " << threads;
        for (const auto& p : f.support->paths) {
          EXPECT_TRUE(f.feasible(p.edges)) << "seed " << seed;
          EXPECT_EQ(engine->calculateReducedCost(p.edges, 0), p.reducedCost) << "seed " << seed;
        }
      }
    }
  EXPECT_GT(priced, testing::kIsGeneral<Layout> ? 5 : 15);  // the set rule refuses many walks
  EXPECT_GT(refused, 0);
}

// Closed tours, which the engine's push solver prices, and self-loops on
// the buckets' own graphs: simple paths take no loop, walks take them.
TYPED_TEST(BucketLayoutTest, ClosedToursAndSelfLoopsMatchOracle) {
  using Layout = TypeParam;
  using Engine = RcsppOf<Layout>;
  constexpr testing::Shape loops{false, false, false, false, false, true};
  int priced = 0;
  for (const testing::Shape shape : {testing::kClosedShape, loops})
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      const Instance inst =
          testing::randomInstance(seed, testing::kHasBound<Layout>, testing::kHasNgRank1<Layout>, shape);
      EngineFixture<Layout> f(inst, 8);
      auto engine = makeBucket<Engine>(f);
      engine->setupData();
      const auto oracle = f.oracle();
      ASSERT_FALSE(oracle.unbounded) << "seed " << seed;
      const std::optional<int64_t> expected = oracle.best && *oracle.best < 0 ? oracle.best : std::nullopt;
      if (expected) ++priced;
      for (const uint32_t threads : {1u, 8u}) {
        f.settings.NumThreads = threads;
        engine->clearGraphSupport();
        engine->solve();
        ASSERT_EQ(bestOf(f.support->paths), expected) << "seed " << seed << " threads " << threads;
        for (const auto& p : f.support->paths) {
          EXPECT_TRUE(f.feasible(p.edges)) << "seed " << seed;
          EXPECT_EQ(engine->calculateReducedCost(p.edges, 0), p.reducedCost) << "seed " << seed;
        }
      }
    }
  EXPECT_GT(priced, 20);
}

// Edges 0 -> 1 (1), 1 -> 2 (0), 2 -> 1 (1), 2 -> 3 (1): a zero-time edge on
// a cycle of positive total is no reason to refuse the graph.
TEST(BucketSteps, ZeroEdgeOnAPositiveCycleIsPriced) {
  for (const uint32_t threads : {1u, 8u}) {
    Instance in;
    in.vertices = {{0, 10}, {0, 10}, {0, 10}, {0, 10}};
    in.arcs = {Arc{0, 1, 1, 0, 0.0}, Arc{1, 2, 0, -300, 0.0}, Arc{2, 1, 1, 100, 0.0}, Arc{2, 3, 1, 0, 0.0}};
    in.source = 0;
    in.target = 3;
    EngineFixture<LayoutVE> f(in, threads);
    auto engine = makeBucket<RcsppOf<LayoutVE>>(f);
    engine->solve();
    // Each round 1 -> 2 -> 1 gains 200 and takes 1; the window allows 8.
    EXPECT_EQ(f.oracleBest(), -300 - 8 * 200);
    EXPECT_EQ(bestOf(f.support->paths), f.oracleBest()) << threads;
    EXPECT_EQ(f.support->stepSizes[1], 1);
  }
}

// No label in a vertex whose window is empty; an empty window at the source
// or the target gives no path.
TYPED_TEST(BucketLayoutTest, EmptyWindowsHoldNoLabel) {
  using Layout = TypeParam;
  using Engine = RcsppOf<Layout>;
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    Instance inst = testing::randomInstance(seed, testing::kHasBound<Layout>, testing::kHasNgRank1<Layout>);
    EngineFixture<Layout> f(inst, 1);
    auto engine = makeBucket<Engine>(f);
    engine->setupData();
    engine->solve();
    for (unsigned v = 0; v < inst.vertices.size(); ++v) {
      if (inst.vertices[v][1] >= inst.vertices[v][0]) continue;
      EXPECT_TRUE(engine->labelStorage(Direction::Forward, v).empty()) << "seed " << seed;
      EXPECT_TRUE(engine->labelStorage(Direction::Backward, v).empty()) << "seed " << seed;
    }
  }
  for (const bool atSource : {true, false}) {
    Instance inst = testing::randomInstance(3, testing::kHasBound<Layout>, testing::kHasNgRank1<Layout>);
    auto& w = inst.vertices[atSource ? inst.source : inst.target];
    w[1] = w[0] - 1;
    for (auto& a : inst.arcs) a.reducedCost = -1000;
    EngineFixture<Layout> f(inst, 8);
    auto engine = makeBucket<Engine>(f);
    engine->setupData();
    engine->solve();
    EXPECT_TRUE(f.support->paths.empty());
    EXPECT_EQ(engine->taskGraph().outstanding(), 0u);
  }
}

TEST(BucketKeepRule, ExactAtMinusEdgeCount) {
  struct Case {
    std::vector<int64_t> costs;
    int64_t dual;
    bool kept;
  };
  // c - d = -2 with 2 edges is dropped; -3 is kept.
  for (const Case& c : {Case{{-1, -1}, 0, false}, Case{{-2, -1}, 0, true}, Case{{0, 0}, 2, false},
                        Case{{0, 0}, 3, true}}) {
    EngineFixture<LayoutVE> f(chain(c.costs, c.dual), 1);
    auto engine = makeBucket<RcsppOf<LayoutVE>>(f);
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

// A single edge from the source to the target is found by the splice at
// the target; the source's buckets are all entered as done forward, the
// target's from its top down as done backward, and only the dominating
// start label of each is stored.
TEST(BucketStart, OneEdgeAndStartBuckets) {
  Instance in;
  in.vertices = {{0, 7}, {2, 9}};
  in.source = 0;
  in.target = 1;
  in.arcs = {Arc{0, 1, 2, -500, 1.5}};
  EngineFixture<LayoutVE> f(in, 1);
  f.support->initializeStepSize();
  f.support->stepSizes = {3, 4};
  auto engine = makeBucket<RcsppOf<LayoutVE>>(f);
  engine->solve();
  ASSERT_EQ(f.support->paths.size(), 1u);
  EXPECT_EQ(f.support->paths[0].edges, std::vector<unsigned>{0});
  EXPECT_EQ(f.support->paths[0].reducedCost, -500);
  EXPECT_EQ(engine->labelStorage(Direction::Forward, 0).size(), 1u);
  EXPECT_EQ(engine->labelStorage(Direction::Forward, 0).labelAt(0).resources[0], 0);
  ASSERT_EQ(engine->labelStorage(Direction::Backward, 1).size(), 1u);
  EXPECT_EQ(engine->labelStorage(Direction::Backward, 1).labelAt(0).resources[0], 9);
  std::vector<Task> splices;
  for (const Task& t : engine->taskGraph().runs()) {
    EXPECT_EQ(t.type, TaskType::Splice) << "no extension at the source or the target";
    splices.push_back(t);
  }
  // Target buckets 2 and 6 (top 9 rounded onto 2, 6); both splices run.
  ASSERT_EQ(splices.size(), 2u);
  EXPECT_EQ(splices.back().bucket, 6);
}

// A target window narrower than its step: one backward start bucket, at lb,
// whose label carries ub.
TEST(BucketStart, NarrowTargetWindow) {
  Instance in = chain({-300, -300}, 0);
  in.vertices[2] = {4, 6};
  EngineFixture<LayoutVE> f(in, 1);
  f.support->initializeStepSize();
  f.support->stepSizes = {1, 1, 10};
  auto engine = makeBucket<RcsppOf<LayoutVE>>(f);
  engine->solve();
  const auto& bw = engine->labelStorage(Direction::Backward, 2);
  ASSERT_EQ(bw.size(), 1u);
  EXPECT_EQ(bw.labelAt(0).resources[0], 6);
  ASSERT_EQ(f.support->paths.size(), 1u);
  EXPECT_EQ(f.support->paths[0].reducedCost, -600);
}

// An edge the filter marks as absent is neither extended nor joined.
TEST(BucketFilter, AbsentEdgesTakeNoPart) {
  Instance in;
  in.vertices = {{0, 10}, {0, 10}, {0, 10}, {0, 10}};
  in.source = 0;
  in.target = 3;
  // 0 -> 1 -> 3 cheap, 0 -> 2 -> 3 dear.
  in.arcs = {Arc{0, 1, 1, -900, 0.0}, Arc{1, 3, 1, -900, 0.0}, Arc{0, 2, 1, -200, 0.0}, Arc{2, 3, 1, -200, 0.0}};
  for (const unsigned absent : {0u, 1u}) {
    EngineFixture<LayoutVE> f(in, 1);
    auto engine = makeBucket<RcsppOf<LayoutVE>>(f);
    engine->initialize();
    engine->filter().is_existing_edges()[absent] = false;
    engine->solve();
    EXPECT_EQ(bestOf(f.support->paths), std::optional<int64_t>(-400)) << "absent edge " << absent;
    for (const auto& p : f.support->paths)
      EXPECT_EQ(std::find(p.edges.begin(), p.edges.end(), absent), p.edges.end());
  }
}

// An engine solving again after its filter changed finds exactly the paths
// of a fresh engine under that filter, and after the filter is restored
// those of its first solve: nothing of an earlier solve's task graph
// outlives a change of the graph's shape.
TEST(BucketFilter, ChangedFilterBetweenSolves) {
  using Layout = LayoutVE_GV_S;
  using Engine = RcsppOf<Layout>;
  auto sorted = [](std::vector<FoundPath> paths) {
    std::vector<std::pair<int64_t, std::vector<unsigned>>> out;
    for (auto& p : paths) out.emplace_back(p.reducedCost, std::move(p.edges));
    std::sort(out.begin(), out.end());
    return out;
  };
  int changed = 0;
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    const Instance inst = testing::randomInstance(seed, true, true);
    EngineFixture<Layout> f(inst, 1);
    auto engine = makeBucket<Engine>(f);
    engine->setupData();
    engine->solve();
    const auto first = sorted(f.support->paths);
    if (first.empty()) continue;
    ++changed;
    for (const unsigned e : first.front().second) engine->filter().is_existing_edges()[e] = false;
    engine->clearGraphSupport();
    engine->solve();
    const auto narrowed = sorted(f.support->paths);

    auto fresh = makeBucket<Engine>(f);
    fresh->setupData();
    fresh->initialize();
    fresh->filter().is_existing_edges() = engine->filter().is_existing_edges();
    fresh->clearGraphSupport();
    fresh->solve();
    EXPECT_EQ(narrowed, sorted(f.support->paths)) << "seed " << seed;
    EXPECT_EQ(engine->taskGraph().runs(), fresh->taskGraph().runs()) << "seed " << seed;

    for (const unsigned e : first.front().second) engine->filter().is_existing_edges()[e] = true;
    engine->clearGraphSupport();
    engine->solve();
    EXPECT_EQ(first, sorted(f.support->paths)) << "seed " << seed;
  }
  EXPECT_GT(changed, 10);
}

// A cycle on which the first resource does not grow is refused when the
// engine is initialised, naming the graph; solve refuses it too, and
// nothing hangs.
TEST(BucketSteps, ZeroConsumptionCycleRefusedAtInitialize) {
  Instance in;
  in.vertices = {{0, 10}, {0, 10}, {0, 10}, {0, 10}};
  in.arcs = {Arc{0, 1, 1, 0, 0.0}, Arc{1, 2, 0, -100, 0.0}, Arc{2, 1, 0, -100, 0.0}, Arc{2, 3, 1, 0, 0.0}};
  in.source = 0;
  in.target = 3;
  EngineFixture<LayoutVE> f(in, 8);
  auto engine = makeBucket<RcsppOf<LayoutVE>>(f);
  try {
    engine->initialize();
    FAIL() << "no exception";
  } catch (const std::domain_error& e) {
    EXPECT_NE(std::string(e.what()).find("Graph 0"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("must increase along every cycle"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(engine->initialized());
  EXPECT_THROW(engine->solve(), std::domain_error);
}

// A hard rule that throws in one direction's extension or in the joins.
struct ThrowingRule {
  static constexpr DominanceType kDominanceType = DominanceType::Ignore;
  std::size_t resourceIndex = 0;
  int searchDirection = -1;  // 0 forward, 1 backward, -1 never
  bool join = false;
  mutable std::atomic<int> thrown{0};

  template <class L, class VD, class ED>
  bool isFeasible(Direction d, std::uint32_t, const L&, const VD&, const VD&, const ED&) const {
    if (static_cast<int>(d) == searchDirection) {
      ++thrown;
      throw std::runtime_error("extension failed");
    }
    return true;
  }
  template <class L, class VD, class ED>
  void isFeasibleSplice(bool&, const L&, const L&, const VD&, const VD&, const ED&) const {
    if (!join) return;
    ++thrown;
    throw std::runtime_error("join failed");
  }
};

using ThrowingHardRules = std::tuple<const LayoutVE::HardWindowVE&, const ThrowingRule&>;
using ThrowingEngine = Rcspp<graph::Ga2, LabelVE, LayoutVE::DominanceTypes, ThrowingHardRules, std::tuple<>,
                             LayoutVE::UpdateRules, std::tuple<>>;

// A failing task still completes the bookkeeping: the failure reaches the
// caller after every task ended, and the next solve is whole again.
TEST(BucketFailures, TaskFailuresReachTheCaller) {
  for (const uint32_t threads : {1u, 8u}) {
    EngineFixture<LayoutVE> f(testing::randomInstance(testing::pricedSeed<LayoutVE>(11), false, false), threads);
    randomSteps(f, 11);
    ThrowingRule rule;
    const ThrowingHardRules hard{f.data.hardVE, rule};
    ThrowingEngine engine(testing::quietLogger(), *f.exec, *f.support, hard, std::tuple<>{}, f.updateRules(),
                          std::tuple<>{}, f.dominanceTypes(Direction::Forward), f.dominanceTypes(Direction::Backward),
                          0);
    engine.setPooledWorkNanos(0);
    engine.solve();
    const auto expected = bestOf(f.support->paths);
    ASSERT_TRUE(expected.has_value());
    for (const int dir : {0, 1, -1}) {
      rule.searchDirection = dir;
      rule.join = dir == -1;
      rule.thrown = 0;
      engine.clearGraphSupport();
      try {
        engine.solve();
        EXPECT_EQ(rule.thrown.load(), 0) << "a task failed, yet no exception";
      } catch (const std::runtime_error& e) {
        EXPECT_GT(rule.thrown.load(), 0);
        EXPECT_STREQ(e.what(), dir == -1 ? "join failed" : "extension failed");
      }
      EXPECT_EQ(engine.taskGraph().outstanding(), 0u);
    }
    rule.searchDirection = -1;
    rule.join = false;
    engine.clearGraphSupport();
    engine.solve();
    EXPECT_EQ(bestOf(f.support->paths), expected) << "threads " << threads;
  }
}

// initialize builds the storages once; setFilter(0) changes nothing.
TEST(BucketInterface, InitializeOnceAndFilterBasics) {
  EngineFixture<LayoutVE> f(chain({-200, -200}, 0), 1);
  auto engine = makeBucket<RcsppOf<LayoutVE>>(f);
  EXPECT_FALSE(engine->initialized());
  engine->initialize();
  const auto* storage = &engine->labelStorage(Direction::Forward, 1);
  engine->initialize();
  EXPECT_EQ(storage, &engine->labelStorage(Direction::Forward, 1));
  EXPECT_TRUE(engine->hasResources());
  EXPECT_FALSE(engine->setFilter(0));
  EXPECT_EQ(&engine->getPaths(), &f.support->paths);
  engine->solve();
  EXPECT_EQ(bestOf(engine->getPaths()), std::optional<int64_t>(-400));
  EXPECT_EQ(engine->calculateOriginalCost({0, 1}), 0.0);
}

}  // namespace
}  // namespace ravlen
