#include <algorithm>
#include <cstdint>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "labeling/engine_test_fixture.hpp"
#include "labeling/rcspp_bucket.hpp"

namespace ravlen {
namespace {

using labeling::optStep;
using labeling::Task;
using labeling::TaskType;
using testing::EngineFixture;
using testing::Instance;

// Two vertices (0 = u, 1 = w) and one edge 0 -> 1 whose consumption is
// the only edge datum optStep reads; steps are set by hand.
struct TwoVertices {
  TwoVertices(int lbU, int ubU, int sU, int lbW, int ubW, int sW, int c)
      : f(makeInstance(lbU, ubU, lbW, ubW, c), 1) {
    f.support->initializeStepSize();
    f.support->stepSizes = {sU, sW};
  }
  static Instance makeInstance(int lbU, int ubU, int lbW, int ubW, int c) {
    Instance in;
    in.vertices = {{lbU, ubU}, {lbW, ubW}};
    in.arcs = {testing::Arc{0, 1, c, 0, 0.0}};
    in.source = 0;
    in.target = 1;
    return in;
  }
  std::optional<int32_t> step(TaskType t, int x) const {
    return optStep(*f.support, *f.graph, t, x, 0, 1, f.graph->out_graph[0].edges.front().value);
  }
  EngineFixture<LayoutVE> f;
};

constexpr int kNone = -1000;

TEST(BucketOptStep, BoundaryCases) {
  struct Row {
    const char* what;
    int lbU, ubU, sU, lbW, ubW, sW, c;
    TaskType t;
    int x;
    int expected;  // kNone: no bucket
  };
  const TaskType F = TaskType::Forward, B = TaskType::Backward;
  const Row rows[] = {
      {"fw next bucket reaches another", 0, 9, 3, 0, 20, 5, 2, F, 0, 0},
      {"fw next bucket stands in", 0, 9, 3, 0, 20, 5, 2, F, 3, kNone},
      {"fw last of a run", 0, 9, 3, 0, 20, 5, 2, F, 6, 5},
      {"fw last bucket of u", 0, 9, 3, 0, 20, 5, 2, F, 9, 10},
      {"fw next bucket leaves w's window", 0, 9, 3, 0, 10, 5, 2, F, 6, 5},
      {"fw beyond w's window", 0, 9, 3, 0, 10, 5, 2, F, 9, kNone},
      {"fw below lb(w) rounds to lb(w)", 0, 9, 3, 7, 20, 5, 2, F, 3, kNone},
      {"fw below lb(w), last bucket", 0, 9, 3, 7, 20, 5, 2, F, 9, 7},
      {"bw next bucket stands in", 0, 9, 3, 0, 20, 5, 2, B, 9, kNone},
      {"bw next bucket reaches another", 0, 9, 3, 0, 20, 5, 2, B, 6, 5},
      {"bw next bucket same", 0, 9, 3, 0, 20, 5, 2, B, 3, kNone},
      {"bw lowest bucket of u", 0, 9, 3, 0, 20, 5, 2, B, 0, 0},
      {"bw top below c", 0, 9, 3, 0, 20, 5, 4, B, 0, kNone},
      {"bw next top below c", 0, 9, 3, 0, 20, 5, 4, B, 3, 0},
      {"bw x equal to c, next reaches nothing", 0, 9, 3, -5, 20, 10, 3, B, 3, -5},
      {"bw below lb(w)", 0, 9, 3, 4, 20, 5, 2, B, 3, kNone},
      {"bw next below lb(w)", 0, 9, 3, 4, 20, 5, 2, B, 6, 4},
      {"bw top clamped to ub(u)", 0, 10, 3, 0, 20, 1, 2, B, 9, 8},
      {"fw into an empty window", 0, 9, 3, 5, 4, 5, 2, F, 9, kNone},
      {"bw into an empty window", 0, 9, 3, 5, 4, 5, 2, B, 9, kNone},
      {"fw huge step of a vertex on no cycle", 0, 9, GraphSupport<graph::Ga2>::noCycleStep, 0, 20, 5, 2, F, 0, 0},
      {"bw huge step of a vertex on no cycle", 0, 9, GraphSupport<graph::Ga2>::noCycleStep, 0, 20, 1, 2, B, 0, 7},
  };
  for (const Row& r : rows) {
    TwoVertices tv(r.lbU, r.ubU, r.sU, r.lbW, r.ubW, r.sW, r.c);
    const auto got = tv.step(r.t, r.x);
    EXPECT_EQ(got.value_or(kNone), r.expected) << r.what;
  }
}

TEST(BucketOptStep, SpliceIsRefused) {
  TwoVertices tv(0, 9, 3, 0, 20, 5, 2);
  EXPECT_THROW(tv.step(TaskType::Splice, 0), std::invalid_argument);
}

// On random windows, steps and consumptions every bucket of w that some
// bucket of u reaches is returned exactly once, by the last bucket of u in
// the direction (highest forward, lowest backward) that reaches it.
TEST(BucketOptStep, EachReachedBucketNotifiedOnceByTheLast) {
  std::mt19937 rng(7);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 400; ++round) {
    const int lbU = uniform(-5, 10), ubU = lbU + uniform(0, 20), sU = uniform(1, 6);
    const int lbW = uniform(-5, 15), ubW = lbW + uniform(0, 20), sW = uniform(1, 6);
    const int c = uniform(0, 7);
    TwoVertices tv(lbU, ubU, sU, lbW, ubW, sW, c);
    const auto& sup = *tv.f.support;
    const auto& g = *tv.f.graph;
    for (const TaskType t : {TaskType::Forward, TaskType::Backward}) {
      std::map<int, int> lastReacher;  // reached bucket of w -> last bucket of u
      std::map<int, int> returned;     // returned bucket of w -> times
      for (int x = lbU; x <= ubU; x += sU) {
        std::optional<int> reach;
        if (t == TaskType::Forward) {
          if (x + c <= ubW) reach = sup.roundToStep(g, 1, std::max(x + c, lbW));
        } else {
          const int h = std::min(x + sU - 1, ubU);
          if (h >= c && h - c >= lbW) reach = sup.roundToStep(g, 1, h - c);
        }
        if (reach) {
          auto [it, fresh] = lastReacher.emplace(*reach, x);
          if (t == TaskType::Forward) it->second = std::max(it->second, x);
          else it->second = std::min(it->second, x);
        }
        if (const auto m = tv.step(t, x)) {
          ++returned[*m];
          ASSERT_TRUE(reach.has_value());
          EXPECT_EQ(*m, *reach);
        }
      }
      for (const auto& [m, times] : returned) EXPECT_EQ(times, 1) << "bucket " << m;
      EXPECT_EQ(returned.size(), lastReacher.size());
      for (const auto& [m, x] : lastReacher) {
        EXPECT_EQ(tv.step(t, x).value_or(kNone), m) << "round " << round;
      }
    }
  }
}

TEST(BucketTask, KeysDoNotCollide) {
  std::unordered_map<Task, int, labeling::TaskHash> keys;
  const uint32_t vertices[] = {0, 1, (1u << 31) - 1, 1u << 31, 0xffffffffu};
  const int32_t buckets[] = {INT32_MIN, -1, 0, 1, INT32_MAX};
  int n = 0;
  for (const uint32_t v : vertices)
    for (const int32_t b : buckets)
      for (const TaskType t : {TaskType::Forward, TaskType::Backward, TaskType::Splice}) keys[Task{v, b, t}] = n++;
  EXPECT_EQ(keys.size(), static_cast<std::size_t>(n));
  EXPECT_EQ((keys[Task{0, -1, TaskType::Splice}]), 1 * 3 + 2);
}

TEST(BucketSteps, StepZeroRefusedWithGraphName) {
  TwoVertices tv(0, 9, 0, 0, 20, 5, 2);
  try {
    labeling::requirePositiveSteps(*tv.f.support, *tv.f.graph);
    FAIL() << "no exception";
  } catch (const std::domain_error& e) {
    EXPECT_NE(std::string(e.what()).find("Graph 0"), std::string::npos) << e.what();
  }
  // An empty window holds no bucket, so its step does not matter.
  TwoVertices empty(5, 4, 0, 0, 20, 5, 2);
  EXPECT_NO_THROW(labeling::requirePositiveSteps(*empty.f.support, *empty.f.graph));
  TwoVertices fine(0, 9, 3, 0, 20, 5, 2);
  EXPECT_NO_THROW(labeling::requirePositiveSteps(*fine.f.support, *fine.f.graph));
}

// Steps the support computes for a zero-consumption cycle are refused.
TEST(BucketSteps, ZeroConsumptionCycleRefused) {
  Instance in;
  in.vertices = {{0, 10}, {0, 10}, {0, 10}};
  in.arcs = {testing::Arc{0, 1, 1, 0, 0.0}, testing::Arc{1, 2, 0, 0, 0.0}, testing::Arc{2, 1, 0, -100, 0.0}};
  in.source = 0;
  in.target = 2;
  EngineFixture<LayoutVE> f(in, 1);
  f.support->initializeStepSize();
  EXPECT_THROW(labeling::requirePositiveSteps(*f.support, *f.graph), std::domain_error);
}

}  // namespace
}  // namespace ravlen

namespace ravlen {
namespace {

using labeling::BucketTaskGraph;

struct GraphRun {
  explicit GraphRun(uint32_t seed, uint32_t threads) : f(makeInstance(seed), threads) {
    std::mt19937 rng(seed * 31 + 5);
    // Any positive step up to the support's keeps the buckets ordered
    // along every cycle; smaller ones give more tasks.
    f.support->initializeStepSize();
    for (auto& s : f.support->stepSizes) s = std::min(s, std::uniform_int_distribution<int>(1, 4)(rng));
    filter.resize_vertices(f.graph->num_vertices());
    filter.resize_edges(f.graph->num_edges());
  }
  // The random instances, with an edge into the source on odd seeds.
  static Instance makeInstance(uint32_t seed) {
    Instance in = testing::randomInstance(seed, false, false);
    if (seed % 2 == 1) in.arcs.push_back(testing::Arc{1, in.source, 2, 0, 0.0});
    return in;
  }
  EngineFixture<LayoutVE> f;
  graph::GraphFilter filter;
};

// With a split, betweenPhases runs once, after the backward extensions of
// the first phase and before any forward one: those it saw all lie at or
// above the split, and the buckets it reports as taken backward are those.
void expectSoundRun(uint32_t seed, uint32_t threads, std::optional<int64_t> split = {}) {
  GraphRun r(seed, threads);
  BucketTaskGraph<graph::Ga2> tg(*r.f.graph, *r.f.support, r.filter, r.f.instance.source, r.f.instance.target);
  tg.setSplit(split);
  std::mutex m;
  std::vector<Task> worked;
  int between = 0;
  tg.run(
      *r.f.exec,
      [&](const Task& t) {
        std::lock_guard lock(m);
        worked.push_back(t);
      },
      [&] {
        std::lock_guard lock(m);
        ++between;
        std::set<uint32_t> backward;
        for (const Task& t : worked) {
          EXPECT_NE(t.type, TaskType::Forward) << "seed " << seed;
          if (t.type != TaskType::Backward) continue;
          EXPECT_GE(t.bucket, *split) << "seed " << seed;
          backward.insert(tg.bucketIndex(t.vertex, t.bucket));
        }
        for (uint32_t k = 0; k < tg.bucketCount(); ++k) {
          const uint32_t v = tg.bucketVertex(k);
          if (v == r.f.instance.target) continue;  // its start buckets
          EXPECT_EQ(tg.takenBackward(k), backward.count(k) == 1) << "seed " << seed << " bucket " << k;
        }
      });
  EXPECT_EQ(between, split ? 1 : 0) << "seed " << seed;
  EXPECT_EQ(tg.underflows(), 0u) << "seed " << seed;
  EXPECT_EQ(tg.outstanding(), 0u);
  EXPECT_EQ(worked.size(), tg.runs().size());
  std::set<std::tuple<uint32_t, int32_t>> extended;
  std::unordered_map<Task, int, labeling::TaskHash> times;
  for (const Task& t : tg.runs()) {
    EXPECT_EQ(++times[t], 1) << "task run twice, seed " << seed;
    // Released exactly when its counter reached 0.
    EXPECT_EQ(tg.dependency(t), 0u) << "seed " << seed;
    if (t.type != TaskType::Splice) {
      EXPECT_TRUE(extended.emplace(t.vertex, t.bucket).second) << "bucket extended twice, seed " << seed;
      EXPECT_NE(t.vertex, r.f.instance.source);
      EXPECT_NE(t.vertex, r.f.instance.target);
    } else {
      EXPECT_NE(t.vertex, r.f.instance.source);
    }
  }
  // No chain is left stuck: every bucket of every other vertex is extended
  // in one direction.
  for (uint32_t v = 0; v < r.f.graph->num_vertices(); ++v) {
    if (v == r.f.instance.source || v == r.f.instance.target) continue;
    tg.forEachBucket(v, [&](int32_t x) {
      EXPECT_EQ(extended.count({v, x}), 1u) << "bucket " << v << "/" << x << " never extended, seed " << seed;
    });
  }
  // Along a vertex's own buckets: forward in increasing, backward in
  // decreasing value, each after its neighbour bucket of the same kind.
  std::unordered_map<Task, std::size_t, labeling::TaskHash> order;
  for (std::size_t k = 0; k < tg.runs().size(); ++k) order[tg.runs()[k]] = k;
  for (const Task& t : tg.runs()) {
    const int s = r.f.support->stepSizes[t.vertex];
    const auto& d = r.f.graph->out_graph[t.vertex].value;
    if (t.type == TaskType::Forward && t.bucket - s >= d[0]) {
      const auto it = order.find(Task{t.vertex, t.bucket - s, TaskType::Forward});
      ASSERT_NE(it, order.end()) << "seed " << seed;
      EXPECT_LT(it->second, order[t]);
    }
    if (t.type == TaskType::Backward && t.bucket + s <= d[1]) {
      const auto it = order.find(Task{t.vertex, t.bucket + s, TaskType::Backward});
      ASSERT_NE(it, order.end()) << "seed " << seed;
      EXPECT_LT(it->second, order[t]);
    }
  }
  // The forward top of a vertex is its highest bucket extended forward
  // (all of the source's, whose start labels stand for that).
  for (uint32_t v = 0; v < r.f.graph->num_vertices(); ++v) {
    int32_t top = BucketTaskGraph<graph::Ga2>::kNoBucket;
    if (v == r.f.instance.source) tg.forEachBucket(v, [&](int32_t x) { top = std::max(top, x); });
    for (const Task& t : tg.runs())
      if (t.vertex == v && t.type == TaskType::Forward) top = std::max(top, t.bucket);
    EXPECT_EQ(tg.forwardTop(v), top) << "seed " << seed << " vertex " << v;
  }
  // A splice runs only where the bucket went backward (or is the target's).
  for (const Task& t : tg.runs()) {
    if (t.type == TaskType::Splice && t.vertex != r.f.instance.target) {
      EXPECT_EQ(times.count(Task{t.vertex, t.bucket, TaskType::Backward}), 1u) << "seed " << seed;
    }
  }
}

TEST(BucketTaskGraph, RandomGraphsInline) {
  for (uint32_t seed = 1; seed <= 60; ++seed) expectSoundRun(seed, 1);
}

TEST(BucketTaskGraph, RandomGraphsPooled) {
  // Every released task goes through the shared queue, however small.
  for (int rep = 0; rep < 6; ++rep)
    for (uint32_t seed = 1; seed <= 30; ++seed) expectSoundRun(seed, 8);
}

// Splits below, inside and above the windows: the phases only delay
// tasks, so every run keeps the invariants of a run without them.
TEST(BucketTaskGraph, PhasesAroundASplit) {
  for (const int64_t split : {int64_t{-5}, int64_t{6}, int64_t{11}, int64_t{40}})
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      expectSoundRun(seed, 1, split);
      expectSoundRun(seed, 8, split);
    }
}

TEST(BucketTaskGraph, FailureCompletesBookkeeping) {
  for (const uint32_t threads : {1u, 8u}) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
      GraphRun r(seed, threads);
      BucketTaskGraph<graph::Ga2> tg(*r.f.graph, *r.f.support, r.filter, r.f.instance.source, r.f.instance.target);
      std::atomic<int> calls{0};
      auto boom = [&](const Task&) {
        if (calls.fetch_add(1) == 0) throw std::runtime_error("boom");
      };
      try {
        tg.run(*r.f.exec, boom);
        EXPECT_EQ(calls.load(), 0) << "a task ran and failed, yet no exception";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "boom");
      }
      EXPECT_EQ(tg.outstanding(), 0u);
    }
  }
}

TEST(BucketTaskGraph, StepZeroRefusedBeforeAnyTask) {
  GraphRun r(3, 1);
  r.f.support->stepSizes[r.f.instance.source] = 0;
  BucketTaskGraph<graph::Ga2> tg(*r.f.graph, *r.f.support, r.filter, r.f.instance.source, r.f.instance.target);
  EXPECT_THROW(tg.run(*r.f.exec, [](const Task&) {}), std::domain_error);
  EXPECT_TRUE(tg.runs().empty());
}

}  // namespace
}  // namespace ravlen
