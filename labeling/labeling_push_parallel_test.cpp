// The push solver on the first pool: the same best cost as the serial run,
// and failures of a search or a join task reaching the caller. Also run
// under ThreadSanitizer.

#include <atomic>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "labeling/engine_test_fixture.hpp"
#include "labeling/label_storage_impl.hpp"
#include "labeling/rcspp_basic_push.hpp"

namespace ravlen {
namespace {

using testing::EngineFixture;
using testing::Instance;

template <class Layout>
class PushParallelTest : public ::testing::Test {};
using Layouts = ::testing::Types<LayoutVE, LayoutVE_S, LayoutVE_GV, LayoutVE_GV_S, LayoutGeneral, LayoutGeneral_S>;
TYPED_TEST_SUITE(PushParallelTest, Layouts);

std::optional<int64_t> bestOf(const std::vector<FoundPath>& paths) {
  std::optional<int64_t> best;
  for (const auto& p : paths)
    if (!best || p.reducedCost < *best) best = p.reducedCost;
  return best;
}

// Inline and pooled searches agree with each other and with the oracle, on
// the vehicle-routing shape and off it (where an unbounded cycle is
// reported at every thread count).
TYPED_TEST(PushParallelTest, SameBestCostInlineAndOnEightThreads) {
  using Layout = TypeParam;
  using Engine = RcsppBasicPushOf<Layout>;
  for (const testing::Shape shape : {testing::kVrpShape, testing::kAnyShape})
    for (uint32_t seed = 100; seed < 125; ++seed) {
      const Instance inst =
          testing::randomInstance(seed, testing::kHasBound<Layout>, testing::kHasNgRank1<Layout>, shape);
      EngineFixture<Layout> f(inst, 8);
      auto engine = testing::makePush<Engine>(f);
      engine->setupData();
      const auto oracle = f.oracle();
      if (oracle.unbounded) {
        for (const uint32_t threads : {1u, 8u}) {
          f.settings.NumThreads = threads;
          EXPECT_THROW(engine->solve(), std::domain_error) << "seed " << seed;
        }
        continue;
      }
      f.settings.NumThreads = 1;
      engine->clearGraphSupport();
      engine->solve();
      const auto serial = bestOf(f.support->paths);
      f.settings.NumThreads = 8;
      engine->clearGraphSupport();
      engine->solve();
      EXPECT_EQ(bestOf(f.support->paths), serial) << "seed " << seed;
      for (const auto& p : f.support->paths) {
        EXPECT_TRUE(f.feasible(p.edges)) << "seed " << seed;
        EXPECT_EQ(engine->calculateReducedCost(p.edges, 0), p.reducedCost) << "seed " << seed;
      }
      if (oracle.best && *oracle.best < 0) {
        EXPECT_EQ(serial, oracle.best) << "seed " << seed;
      } else {
        EXPECT_FALSE(serial.has_value()) << "seed " << seed;
      }
    }
}

// A hard rule that throws in one search direction or in the join at one
// head vertex.
struct ThrowingRule {
  static constexpr DominanceType kDominanceType = DominanceType::Ignore;
  std::size_t resourceIndex = 0;
  int searchDirection = -1;  // 0 forward, 1 backward, -1 never
  int64_t joinHead = -1;     // the head vertex whose joins throw, -1 never
  mutable std::atomic<bool> joinThrew{false};

  template <class L, class VD, class ED>
  bool isFeasible(Direction d, std::uint32_t, const L&, const VD&, const VD&, const ED&) const {
    if (static_cast<int>(d) == searchDirection) throw std::runtime_error("search failed");
    return true;
  }
  template <class L, class VD, class ED>
  void isFeasibleSplice(bool&, const L&, const L& bw, const VD&, const VD&, const ED&) const {
    if (static_cast<int64_t>(bw.vertex) != joinHead) return;
    joinThrew = true;
    throw std::runtime_error("join failed");
  }
};

using ThrowingHardRules = std::tuple<const LayoutVE::HardWindowVE&, const ThrowingRule&>;
using ThrowingEngine = RcsppBasicPush<graph::Ga2, LabelVE, LayoutVE::DominanceTypes, ThrowingHardRules, std::tuple<>,
                                      LayoutVE::UpdateRules, std::tuple<>>;

TEST(PushFailures, SearchAndJoinFailuresReachTheCaller) {
  for (const uint32_t threads : {1u, 4u}) {
    for (const bool parallel : {true, false}) {
      EngineFixture<LayoutVE> f(testing::randomInstance(testing::pricedSeed<LayoutVE>(11), false, false), threads);
      ThrowingRule rule;
      const ThrowingHardRules hard{f.data.hardVE, rule};
      ThrowingEngine engine(testing::quietLogger(), *f.exec, *f.support, hard, std::tuple<>{}, f.updateRules(),
                            std::tuple<>{}, f.dominanceTypes(Direction::Forward), f.dominanceTypes(Direction::Backward),
                            0, parallel);
      engine.solve();
      const auto expected = bestOf(f.support->paths);
      ASSERT_TRUE(expected.has_value());

      for (const int dir : {0, 1}) {
        rule.searchDirection = dir;
        engine.clearGraphSupport();
        EXPECT_THROW(engine.solve(), std::runtime_error);
        EXPECT_TRUE(f.support->paths.empty()) << "a failed search joins nothing";
      }
      rule.searchDirection = -1;
      int thrownHeads = 0;
      for (int64_t head = 0; head < static_cast<int64_t>(f.graph->num_vertices()); ++head) {
        rule.joinHead = head;
        engine.clearGraphSupport();
        bool threw = false;
        try {
          engine.solve();
        } catch (const std::runtime_error&) {
          threw = true;
        }
        EXPECT_EQ(threw, rule.joinThrew.exchange(false)) << "head " << head;
        thrownHeads += threw;
      }
      // Pooled, the bound of the paths found first decides which joins are
      // tried at all, so under load a run may try none at any head.
      if (threads == 1 || !parallel) {
        EXPECT_GT(thrownHeads, 0) << threads << " " << parallel;
      }
      rule.joinHead = -1;
      engine.clearGraphSupport();
      engine.solve();
      EXPECT_EQ(bestOf(f.support->paths), expected);
    }
  }
}

}  // namespace
}  // namespace ravlen
