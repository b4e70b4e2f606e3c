// The resource-free engines Dijkstra and DirectedAcyclic, checked against brute-force enumeration.
#include "graph/shortest_path_engines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <string>

#include "graph/graph_test_util.hpp"

namespace ravlen {
namespace {

using test::Arc;
using test::makeG0;
using test::vid;
using Support = GraphSupportNoResource<graph::G0>;

// Arc costs are given in units of 1e-6 (whole numbers), so the reduced
// costs that setDuals writes (no duals) are those numbers.
std::vector<Arc> micro(std::vector<Arc> arcs) {
  for (auto& a : arcs) a.cost *= 1e-6;
  return arcs;
}

template <template <class> class Engine>
struct PricingSetup {
  // engineArgs follow the engine's own constructor arguments (Dijkstra's
  // walks flag).
  template <class... EngineArgs>
  PricingSetup(const std::vector<Arc>& arcsInMicro, uint32_t source, std::vector<uint32_t> targets,
               uint32_t graphId = 0, EngineArgs... engineArgs)
      : g(makeG0(micro(arcsInMicro), graphId)),
        sup(test::quietLogger(), *g, st, false, model::PathSense::Simple),
        engine(test::quietLogger(), sup, st, engineArgs...) {
    st.source = vid(source);
    for (auto t : targets) st.targets.push_back(vid(t));
    sup.setDuals({}, {}, false);
  }
  // Target duals in units of 1e-6; one pricing call as the pricer makes it.
  const std::vector<FoundPath>& price(const std::vector<double>& dualsInMicro) {
    std::vector<double> duals;
    for (double d : dualsInMicro) duals.push_back(d * 1e-6);
    engine.getPaths().clear();
    sup.setTargetDuals(std::move(duals));
    engine.clearGraphSupport();
    engine.clearFilter();
    engine.setFilter(0xFFFFFFFFu);
    engine.solve();
    return engine.getPaths();
  }

  model::GraphSourceTargets st;
  std::unique_ptr<graph::G0> g;
  Support sup;
  Engine<graph::G0> engine;
};

template <class T>
class EngineTest : public ::testing::Test {};

template <template <class> class E>
struct EngineKind {
  template <class G>
  using type = E<G>;
};
using EngineKinds = ::testing::Types<EngineKind<Dijkstra>, EngineKind<DirectedAcyclic>>;
TYPED_TEST_SUITE(EngineTest, EngineKinds);

template <class Kind>
using SetupOf = PricingSetup<Kind::template type>;

// A chain 0 -> 1 -> 2 -> 3 with reduced cost 1 each (distance 3 at 3).
std::vector<Arc> chain() { return {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}}; }

TYPED_TEST(EngineTest, KeepRuleAtExactlyMinusM) {
  SetupOf<TypeParam> s(chain(), 0, {3});
  EXPECT_TRUE(s.price({6}).empty());  // 3 - 6 = -3 = -m: dropped
  const auto& paths = s.price({7});   // -4: stored
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].reducedCost, -4);
  EXPECT_EQ(paths[0].targetIndex, 0u);
  EXPECT_EQ(paths[0].edges, (std::vector<unsigned>{0, 1, 2}));
}

TYPED_TEST(EngineTest, DistanceNotBelowTheDualYieldsNothing) {
  SetupOf<TypeParam> s(chain(), 0, {3});
  EXPECT_TRUE(s.price({3}).empty());
  EXPECT_TRUE(s.price({2}).empty());
  EXPECT_TRUE(s.price({-100}).empty());
}

TYPED_TEST(EngineTest, UnreachedTargetYieldsNothing) {
  SetupOf<TypeParam> s({{0, 1, 1}, {2, 3, -5}, {3, 1, 1}}, 0, {3});
  EXPECT_TRUE(s.price({1e9}).empty());
  EXPECT_EQ(s.engine.getDistances()[3], std::numeric_limits<int64_t>::max());
}

TYPED_TEST(EngineTest, SourceEqualToTargetYieldsNothing) {
  // Even with a large dual and a cycle back to the source: no path, and no
  // read of the source's unset predecessor.
  SetupOf<TypeParam> s({{0, 1, 1}, {1, 2, 1}}, 0, {0, 2});
  const auto& paths = s.price({1e9, 1e9});
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].targetIndex, 1u);
}

TYPED_TEST(EngineTest, UnreachedAfterAnEarlierSearchYieldsNothing) {
  // The first search reaches 2 from 0; after the source moves to 3 the
  // predecessor entry of 2 is stale and must not be followed.
  SetupOf<TypeParam> s({{0, 1, 1}, {1, 2, 1}, {3, 1, 1}}, 0, {2});
  ASSERT_EQ(s.price({100}).size(), 1u);
  s.st.source = vid(3);
  const auto& paths = s.price({100});
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].edges, (std::vector<unsigned>{2, 1}));
  s.st.source = vid(2);
  EXPECT_TRUE(s.price({100}).empty());
}

TYPED_TEST(EngineTest, SeveralTargetsInTargetIndexOrder) {
  SetupOf<TypeParam> s({{0, 1, 2}, {1, 2, 3}, {0, 3, 10}, {3, 4, 1}, {2, 4, -1}}, 0, {4, 2, 3, 1});
  const auto& paths = s.price({100, 8, 10, 100});
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0].targetIndex, 0u);
  EXPECT_EQ(paths[0].edges, (std::vector<unsigned>{0, 1, 4}));
  EXPECT_EQ(paths[0].reducedCost, 4 - 100);
  EXPECT_EQ(paths[1].targetIndex, 1u);  // 5 - 8 = -3 is below -2
  EXPECT_EQ(paths[1].reducedCost, -3);
  EXPECT_EQ(paths[1].edges, (std::vector<unsigned>{0, 1}));
  EXPECT_EQ(paths[2].targetIndex, 3u);  // 10 - 10 = 0: target 3 skipped
  EXPECT_EQ(paths[2].reducedCost, 2 - 100);
  EXPECT_EQ(paths[2].edges, (std::vector<unsigned>{0}));
  for (const auto& p : paths) EXPECT_EQ(s.engine.calculateReducedCost(p.edges, p.targetIndex), p.reducedCost);
}

TYPED_TEST(EngineTest, SetFilterDoesNotChangeTheSearch) {
  std::vector<Arc> arcs;
  for (unsigned u = 0; u < 6; ++u)
    for (unsigned v = u + 1; v < 6; ++v) arcs.push_back({u, v, double((u * 7 + v * 3) % 5)});
  SetupOf<TypeParam> s(arcs, 0, {5});
  const auto unfiltered = s.price({100});
  ASSERT_EQ(unfiltered.size(), 1u);
  s.engine.getPaths().clear();
  s.engine.clearGraphSupport();
  s.engine.clearFilter();
  EXPECT_TRUE(s.engine.setFilter(1));
  EXPECT_LT(s.engine.getFilter().num_existing_edges(), arcs.size());
  s.engine.solve();
  ASSERT_EQ(s.engine.getPaths().size(), 1u);
  EXPECT_EQ(s.engine.getPaths()[0].edges, unfiltered[0].edges);
  EXPECT_FALSE(s.engine.setFilter(0));
}

TYPED_TEST(EngineTest, SmallOperations) {
  SetupOf<TypeParam> s({{0, 1, 2.5}, {1, 2, 4}}, 0, {2});
  EXPECT_FALSE(s.engine.hasResources());
  s.engine.setupData();
  s.engine.enableSoftDominance();
  s.engine.initialize();
  s.engine.initialize();
  EXPECT_EQ(s.engine.getFilter().is_existing_vertices().size(), 3u);
  EXPECT_EQ(s.engine.getFilter().is_existing_edges().size(), 2u);
  ASSERT_EQ(s.price({20}).size(), 1u);  // 2.5 rounds to 3: 3 + 4 - 20
  EXPECT_EQ(s.sup.paths[0].reducedCost, -13);
  EXPECT_EQ(s.engine.calculateOriginalCost({}), 0.0);
  EXPECT_DOUBLE_EQ(s.engine.calculateOriginalCost({0, 1}), 6.5e-6);
  EXPECT_EQ(s.engine.calculateReducedCost({}, 0), -20);
  EXPECT_EQ(s.engine.calculateReducedCost({1}, 0), 4 - 20);
  const RcsppInterface& constIf = s.engine;
  EXPECT_EQ(&constIf.getPaths(), &s.sup.paths);
  s.sup.costBound = 5;
  s.engine.clearGraphSupport();
  EXPECT_EQ(s.sup.costBound, s.sup.maxPathCost);
  EXPECT_TRUE(s.sup.paths.empty());
  // Two solves without clear keep both results.
  s.engine.solve();
  s.engine.solve();
  EXPECT_EQ(s.sup.paths.size(), 2u);
}

TEST(DirectedAcyclicEngine, UnreachedVertexRelaxesNothing) {
  // 5 is not reached from 0; its edge into 3 has a huge negative cost.
  PricingSetup<DirectedAcyclic> s({{0, 1, 1}, {1, 3, 1}, {5, 3, -1000}, {5, 4, 9}}, 0, {3, 4});
  const auto& paths = s.price({10, 1e9});
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].reducedCost, 2 - 10);
  EXPECT_EQ(s.engine.getDistances()[4], std::numeric_limits<int64_t>::max());
  EXPECT_EQ(s.engine.topologicalOrder.size(), 6u);
}

TEST(DirectedAcyclicEngine, ReachableCycleIsRefused) {
  PricingSetup<DirectedAcyclic> s({{0, 1, 1}, {1, 2, 1}, {2, 1, 1}, {2, 3, 1}}, 0, {3}, 11);
  try {
    s.price({100});
    FAIL() << "no exception";
  } catch (const std::domain_error& e) {
    EXPECT_NE(std::string(e.what()).find("graph 11"), std::string::npos) << e.what();
  }
  // An unreachable cycle is harmless.
  PricingSetup<DirectedAcyclic> t({{0, 3, 1}, {1, 2, 1}, {2, 1, 1}}, 0, {3});
  EXPECT_EQ(t.price({100}).size(), 1u);
}

TEST(DijkstraEngine, NegativeArcsArePricedExactly) {
  // The heap search alone would settle a at 1 and t at 2; b -> a is -5.
  // s=0, a=1, b=2, t=3; the best path is s -> b -> a -> t with cost -1.
  PricingSetup<Dijkstra> s({{0, 1, 1}, {0, 2, 3}, {2, 1, -5}, {1, 3, 1}}, 0, {3});
  const auto& paths = s.price({5});
  EXPECT_TRUE(s.engine.usedLabelCorrecting());
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].edges, (std::vector<unsigned>{1, 2, 3}));
  EXPECT_EQ(paths[0].reducedCost, -1 - 5);
  // Non-negative again: back to the heap search.
  PricingSetup<Dijkstra> t(chain(), 0, {3});
  t.price({100});
  EXPECT_FALSE(t.engine.usedLabelCorrecting());
}

// A reachable negative cycle makes the walks of a graph of path sense N
// unbounded: the engine says so, naming the graph. Simple paths stay
// finite: the best elementary path is priced instead.
TEST(DijkstraEngine, NegativeCycleRaisesForWalksAndPricesSimplePaths) {
  const std::vector<Arc> cycle{{0, 1, 1}, {1, 2, -3}, {2, 1, 1}, {2, 3, 1}};
  PricingSetup<Dijkstra> s(cycle, 0, {3}, 7, true);
  try {
    s.price({100});
    FAIL() << "no exception";
  } catch (const std::domain_error& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("graph 7"), std::string::npos) << what;
    EXPECT_NE(what.find("negative"), std::string::npos) << what;
    EXPECT_NE(what.find("unbounded"), std::string::npos) << what;
  }
  EXPECT_TRUE(s.sup.paths.empty());
  PricingSetup<Dijkstra> simple(cycle, 0, {3}, 7);
  const auto& paths = simple.price({100});
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].edges, (std::vector<unsigned>{0, 1, 3}));
  EXPECT_EQ(paths[0].reducedCost, 1 - 3 + 1 - 100);
  EXPECT_TRUE(simple.engine.usedElementarySearch());
  // The keep rule of the other searches: -1 with 3 edges is dropped.
  EXPECT_TRUE(simple.price({0}).empty());
  // A zero cycle is fine, and so is a negative cycle the source cannot reach.
  PricingSetup<Dijkstra> z({{0, 1, 1}, {1, 2, -1}, {2, 1, 1}, {2, 3, 1}}, 0, {3}, 0, true);
  EXPECT_EQ(z.price({100}).size(), 1u);
  EXPECT_FALSE(z.engine.usedElementarySearch());
  PricingSetup<Dijkstra> u({{0, 3, 1}, {1, 2, -3}, {2, 1, 1}, {2, 3, -1}}, 0, {3}, 0, true);
  ASSERT_EQ(u.price({100}).size(), 1u);
  EXPECT_EQ(u.engine.getPaths()[0].reducedCost, 1 - 100);
  // A negative self-loop is a negative cycle; a simple path never uses it.
  PricingSetup<Dijkstra> l({{0, 1, 1}, {1, 1, -1}, {1, 2, 1}}, 0, {2}, 0, true);
  EXPECT_THROW(l.price({100}), std::domain_error);
  PricingSetup<Dijkstra> ls({{0, 1, 1}, {1, 1, -1}, {1, 2, 1}}, 0, {2});
  ASSERT_EQ(ls.price({100}).size(), 1u);
  EXPECT_EQ(ls.engine.getPaths()[0].edges, (std::vector<unsigned>{0, 2}));
  // Back to non-negative costs: the heap search again.
  ls.g->edge_table[1]->value.reducedCost = 1;
  ls.engine.getPaths().clear();
  ls.engine.solve();
  EXPECT_FALSE(ls.engine.usedLabelCorrecting());
  EXPECT_FALSE(ls.engine.usedElementarySearch());
}

TYPED_TEST(EngineTest, PathCostOverflowIsRefused) {
  // Two edges of 9e18 units each: each fits, their sum does not.
  SetupOf<TypeParam> s({{0, 1, 0}, {1, 2, 0}}, 0, {2});
  for (auto* e : s.g->edge_table) e->value.reducedCost = 9'000'000'000'000'000'000;
  for (auto& v : s.g->in_graph)
    for (auto& e : v.edges) e.value.reducedCost = 9'000'000'000'000'000'000;
  EXPECT_THROW(s.engine.solve(), std::domain_error);
}

// ---- brute force -----------------------------------------------------------

// The least reduced cost of a simple path from s to every other vertex
// (none when unreachable), and at s itself of a closed tour (a simple path
// from s back to s, a self-loop included), by depth-first enumeration.
// With no negative cycle this is the shortest-path distance.
std::vector<std::optional<int64_t>> bruteForce(const graph::G0& g, uint32_t s) {
  const auto n = g.num_vertices();
  std::vector<std::optional<int64_t>> best(n);
  std::vector<bool> onPath(n, false);
  auto improve = [&](uint32_t v, int64_t cost) {
    if (!best[v] || cost < *best[v]) best[v] = cost;
  };
  std::function<void(uint32_t, int64_t)> dfs = [&](uint32_t v, int64_t cost) {
    if (v != s) improve(v, cost);
    onPath[v] = true;
    for (const auto& e : g.out_edges(v)) {
      if (e.target_id == s) improve(s, cost + e.value.reducedCost);
      else if (!onPath[e.target_id]) dfs(e.target_id, cost + e.value.reducedCost);
    }
    onPath[v] = false;
  };
  dfs(s, 0);
  return best;
}

// Prices one random instance and compares every target's outcome with the
// brute-force distances. The duals are chosen so that the keep rule does
// not depend on which of several shortest paths the engine returns: the
// distance minus the dual is 3, 0, -1 (never kept) or, for half of the
// targets, -(n + 5) (always kept).
// Returns the number of stored paths that were checked.
template <template <class> class Engine>
std::size_t checkAgainstBruteForce(const std::vector<Arc>& arcs, uint32_t source,
                                   const std::vector<uint32_t>& targets, std::mt19937& rng,
                                   const std::string& label) {
  PricingSetup<Engine> s(arcs, source, targets);
  const auto n = s.g->num_vertices();
  const auto best = bruteForce(*s.g, source);
  const int64_t offsets[] = {3, 0, -1, -static_cast<int64_t>(n) - 5};
  std::vector<double> duals;
  std::vector<bool> expectPath;
  for (const auto t : targets) {
    const int64_t off = rng() % 2 ? offsets[3] : offsets[rng() % 3];
    const int64_t base = best[t] ? *best[t] : int64_t(rng() % 50);
    duals.push_back(double(base - off));
    expectPath.push_back(best[t].has_value() && off < -1);
  }
  const auto& paths = s.price(duals);
  std::size_t k = 0;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (!expectPath[i]) continue;
    EXPECT_LT(k, paths.size()) << label << " target index " << i;
    if (k >= paths.size()) return k;
    const auto& p = paths[k++];
    EXPECT_EQ(p.targetIndex, i) << label;
    EXPECT_FALSE(p.edges.empty());
    // A path of graph edges from the source to the target.
    uint32_t at = source;
    int64_t sum = 0;
    for (const auto e : p.edges) {
      EXPECT_EQ(s.g->getFromVertex(model::EdgeId{e}), at) << label;
      at = s.g->getToVertex(model::EdgeId{e});
      sum += s.g->edge(e).value.reducedCost;
    }
    EXPECT_EQ(at, targets[i]) << label;
    EXPECT_EQ(sum, *best[targets[i]]) << label;
    EXPECT_EQ(p.reducedCost, sum - static_cast<int64_t>(duals[i])) << label;
    EXPECT_LT(p.reducedCost, -static_cast<int64_t>(p.edges.size())) << label;
  }
  EXPECT_EQ(k, paths.size()) << label;
  return k;
}

// The vertex count of the G0 graph built from the arcs.
uint32_t vertexCount(const std::vector<Arc>& arcs) {
  uint32_t n = 1;
  for (const auto& a : arcs) n = std::max({n, a.from + 1, a.to + 1});
  return n;
}

std::vector<uint32_t> randomTargets(uint32_t n, std::mt19937& rng) {
  std::vector<uint32_t> targets;
  const unsigned count = 1 + rng() % 4;
  for (unsigned i = 0; i < count; ++i) targets.push_back(rng() % n);  // may repeat or be the source
  return targets;
}

TEST(EnginesBruteForce, RandomAcyclicGraphs) {
  std::mt19937 rng(4);
  std::size_t found = 0;
  for (int round = 0; round < 1000; ++round) {
    const uint32_t n = 2 + rng() % 9;
    // A random permutation as the topological order, so vertex ids are not
    // already sorted; costs of both signs.
    std::vector<uint32_t> perm(n);
    std::iota(perm.begin(), perm.end(), 0u);
    std::shuffle(perm.begin(), perm.end(), rng);
    std::vector<Arc> arcs;
    for (uint32_t i = 0; i < n; ++i)
      for (uint32_t j = i + 1; j < n; ++j)
        if (rng() % 100 < 45) arcs.push_back({perm[i], perm[j], double(int(rng() % 41) - 15)});
    const uint32_t m = vertexCount(arcs);
    const uint32_t source = rng() % 3 == 0 && perm[0] < m ? perm[0] : rng() % m;
    found += checkAgainstBruteForce<DirectedAcyclic>(arcs, source, randomTargets(m, rng), rng,
                                                     "acyclic round " + std::to_string(round));
  }
  EXPECT_GT(found, 300u);
}

TEST(EnginesBruteForce, RandomNonNegativeGraphs) {
  std::mt19937 rng(5);
  std::size_t found = 0;
  for (int round = 0; round < 1000; ++round) {
    const uint32_t n = 2 + rng() % 8;
    std::vector<Arc> arcs;
    for (uint32_t u = 0; u < n; ++u)
      for (uint32_t v = 0; v < n; ++v)
        if (rng() % 100 < 30) arcs.push_back({u, v, double(rng() % 20)});  // zeros and self-loops too
    const uint32_t m = vertexCount(arcs);
    found += checkAgainstBruteForce<Dijkstra>(arcs, rng() % m, randomTargets(m, rng), rng,
                                              "non-negative round " + std::to_string(round));
  }
  EXPECT_GT(found, 600u);
}

TEST(EnginesBruteForce, RandomGraphsWithNegativeArcsNoNegativeCycle) {
  // Costs w(u, v) + p(u) - p(v) with w >= 0: many arcs are negative, every
  // cycle keeps its non-negative length w.
  std::mt19937 rng(6);
  std::size_t found = 0;
  for (int round = 0; round < 1000; ++round) {
    const uint32_t n = 2 + rng() % 8;
    std::vector<int> potential(n);
    for (auto& p : potential) p = int(rng() % 40);
    std::vector<Arc> arcs;
    for (uint32_t u = 0; u < n; ++u)
      for (uint32_t v = 0; v < n; ++v)
        if (u != v && rng() % 100 < 35)
          arcs.push_back({u, v, double(int(rng() % 10) + potential[u] - potential[v])});
    const uint32_t m = vertexCount(arcs);
    found += checkAgainstBruteForce<Dijkstra>(arcs, rng() % m, randomTargets(m, rng), rng,
                                              "negative-arc round " + std::to_string(round));
  }
  EXPECT_GT(found, 600u);
}

TEST(EnginesBruteForce, RandomGraphsWithNegativeCyclesGiveTheBestSimplePath) {
  // Costs of both signs on dense graphs with cycles and self-loops: most
  // rounds have a reachable negative cycle, and the engine must still
  // return the least-cost simple path the enumeration finds.
  std::mt19937 rng(8);
  std::size_t found = 0, elementary = 0;
  for (int round = 0; round < 600; ++round) {
    const uint32_t n = 2 + rng() % 8;
    std::vector<Arc> arcs;
    for (uint32_t u = 0; u < n; ++u)
      for (uint32_t v = 0; v < n; ++v)
        if (rng() % 100 < 35) arcs.push_back({u, v, double(int(rng() % 21) - 8)});
    const uint32_t m = vertexCount(arcs);
    const uint32_t source = rng() % m;
    const auto targets = randomTargets(m, rng);
    PricingSetup<Dijkstra> probe(arcs, source, targets);
    probe.price(std::vector<double>(targets.size(), 0.0));
    elementary += probe.engine.usedElementarySearch() ? 1 : 0;
    found += checkAgainstBruteForce<Dijkstra>(arcs, source, targets, rng,
                                              "negative-cycle round " + std::to_string(round));
  }
  EXPECT_GT(found, 300u);
  EXPECT_GT(elementary, 200u) << elementary;
}

TEST(EnginesBruteForce, RandomAcyclicGraphsPricedByDijkstraToo) {
  // Acyclic graphs with negative arcs have no cycle at all: both engines
  // must agree with the enumeration.
  std::mt19937 rng(7);
  std::size_t found = 0;
  for (int round = 0; round < 1000; ++round) {
    const uint32_t n = 2 + rng() % 8;
    std::vector<Arc> arcs;
    for (uint32_t u = 0; u < n; ++u)
      for (uint32_t v = u + 1; v < n; ++v)
        if (rng() % 100 < 40) arcs.push_back({u, v, double(int(rng() % 31) - 15)});
    const uint32_t m = vertexCount(arcs);
    const auto targets = randomTargets(m, rng);
    const uint32_t source = rng() % m;
    std::mt19937 copy = rng;
    const auto a = checkAgainstBruteForce<Dijkstra>(arcs, source, targets, rng,
                                                    "dag/dijkstra round " + std::to_string(round));
    const auto b = checkAgainstBruteForce<DirectedAcyclic>(arcs, source, targets, copy,
                                                           "dag/acyclic round " + std::to_string(round));
    EXPECT_EQ(a, b);
    found += a;
  }
  EXPECT_GT(found, 150u);
}

}  // namespace
}  // namespace ravlen
