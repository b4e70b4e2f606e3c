// GraphPreprocessorNoResource: dead ends, chains, the cost granularity and
// the whole pipeline against a brute-force oracle.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>

#include "core/exec.hpp"
#include "core/settings.hpp"
#include "graph/graph_preprocessor_no_resource.hpp"
#include "graph/graph_test_util.hpp"

namespace ravlen {
namespace {

using test::Arc;
using test::eid;
using test::vid;
using Support = GraphSupportNoResource<graph::G0>;
using Mapper = GraphMapper<graph::G0>;
using Preprocessor = GraphPreprocessorNoResource<graph::G0>;

Exec& exec() {
  static Settings settings = [] {
    Settings s;
    s.NumThreads = 1;
    return s;
  }();
  static Exec ex(test::quietLogger(), &settings);
  return ex;
}

struct Fixture {
  Fixture(const std::vector<Arc>& arcs, uint32_t s, std::vector<model::VertexId> targets,
          model::PathSense sense = model::PathSense::Simple)
      : g(test::makeG0(arcs)),
        st{std::move(targets), vid(s)},
        sup(test::quietLogger(), *g, st, false, sense),
        mapper(&sup, g.get()),
        pre(exec(), &sup, &mapper, *g, st, 0, {}, false) {}
  Fixture(const std::vector<Arc>& arcs, uint32_t s, uint32_t t,
          model::PathSense sense = model::PathSense::Simple)
      : Fixture(arcs, s, std::vector<model::VertexId>{vid(t)}, sense) {}
  bool has(uint32_t v) const { return pre.filter.is_existing_vertex(v); }
  std::unique_ptr<graph::G0> g;
  model::GraphSourceTargets st;
  Support sup;
  Mapper mapper;
  Preprocessor pre;
};

TEST(RemoveDeadends, LocalRules) {
  // s = 0, t = 9.
  //  1: two active in-edges (from 0 and 2), no out-edge  -> stays
  //  3 -> 4 -> 5: 5 has one in-edge and no out-edge       -> 5, then 4 and 3 go
  //  6: in from 0, out to 9 (different neighbours)         -> stays
  //  7: in from 0, out to 0 (a detour)                     -> goes under Simple
  //  edge 9 -> 6 leaves the target and 6 -> 0 enters the source: both off
  //  8: no edge at all                                      -> goes
  Fixture f({{0, 1}, {2, 1}, {0, 2}, {2, 9}, {0, 3}, {3, 4}, {4, 5}, {0, 6}, {6, 9}, {0, 7}, {7, 0}, {9, 6},
             {6, 0}},
            0, 9);
  f.pre.removeDeadends(false);
  for (const uint32_t v : {0u, 1u, 2u, 6u, 9u}) EXPECT_TRUE(f.has(v)) << v;
  for (const uint32_t v : {3u, 4u, 5u, 7u, 8u}) EXPECT_FALSE(f.has(v)) << v;
  EXPECT_FALSE(f.pre.filter.is_existing_edge(11));  // 9 -> 6
  EXPECT_FALSE(f.pre.filter.is_existing_edge(12));  // 6 -> 0
  EXPECT_FALSE(f.pre.filter.is_existing_edge(10));  // 7 -> 0
}

TEST(RemoveDeadends, DetourUnderNoneTypePaths) {
  const std::vector<Arc> arcs{{0, 1}, {1, 3}, {1, 2}, {2, 1}};
  for (const bool removeDetours : {false, true}) {
    Fixture f(arcs, 0, 3, model::PathSense::NoneType);
    f.pre.removeDeadends(removeDetours);
    EXPECT_EQ(f.has(2), !removeDetours);
  }
  Fixture simple(arcs, 0, 3);
  simple.pre.removeDeadends(false);
  EXPECT_FALSE(simple.has(2));
}

TEST(FindChains, ChainsCyclesAndParallelRuns) {
  // a = 0, x = 1, b = 2, y = 3 (two runs a, x, b and a, y, b); 2 -> 4 -> 5 -> 6
  // is a chain of three edges; 7 <-> 8 is a closed cycle.
  Fixture f({{0, 1}, {1, 2}, {0, 3}, {3, 2}, {2, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 7}, {6, 9}, {7, 9}},
            0, 9);
  // Cut 6 off from the cycle so that 7, 8 form an isolated loop.
  f.pre.filter.is_existing_edges()[7] = false;
  f.pre.filter.is_existing_edges()[11] = false;
  auto chains = f.pre.findChains();
  ASSERT_EQ(chains.size(), 4u);
  EXPECT_EQ(chains[0].edges, (std::deque<unsigned>{0, 1}));
  EXPECT_EQ(chains[1].edges, (std::deque<unsigned>{2, 3}));
  EXPECT_EQ(chains[2].edges, (std::deque<unsigned>{4, 5, 6, 10}));
  EXPECT_EQ(chains[3].edges, (std::deque<unsigned>{9, 8, 9}));
  const auto edgesBefore = f.g->num_edges();
  f.pre.removeChains(chains, [](auto&, const auto&) {});
  // The first a-b run is contracted, the second finds its edge; the cycle's
  // first vertex already links to its last.
  ASSERT_EQ(chains.size(), 2u);
  EXPECT_EQ(chains[0].newEdgeId, static_cast<int>(edgesBefore));
  EXPECT_EQ(chains[1].newEdgeId, static_cast<int>(edgesBefore + 1));
  EXPECT_FALSE(f.has(1));
  EXPECT_TRUE(f.has(3));
  EXPECT_TRUE(f.pre.filter.is_existing_edge(2));
  EXPECT_TRUE(f.pre.filter.is_existing_edge(edgesBefore));
  EXPECT_EQ(f.g->edge(edgesBefore).source_id, 0u);
  EXPECT_EQ(f.g->edge(edgesBefore).target_id, 2u);
  EXPECT_EQ(f.g->edge(edgesBefore + 1).source_id, 2u);
  EXPECT_EQ(f.g->edge(edgesBefore + 1).target_id, 9u);
  EXPECT_TRUE(f.has(7));
}

TEST(RemoveChains, SumsCostsAndRefusesShortChains) {
  Fixture f({{0, 1, 1.25}, {1, 2, 2.5}}, 0, 2);
  f.g->edge(0).value.reducedCost = 7;
  f.g->edge(1).value.reducedCost = -3;
  auto chains = f.pre.findChains();
  ASSERT_EQ(chains.size(), 1u);
  f.pre.removeChains(chains, [](auto&, const auto&) {});
  EXPECT_EQ(f.g->edge(2).value.cost, 3.75);
  EXPECT_EQ(f.g->edge(2).value.reducedCost, 4);
  EXPECT_FALSE(f.has(1));
  EXPECT_FALSE(f.pre.filter.is_existing_edge(0));
  EXPECT_FALSE(f.pre.filter.is_existing_edge(1));

  std::vector<Mapper::Chain> shortChain{{-1, {0}}};
  try {
    f.pre.removeChains(shortChain, [](auto&, const auto&) {});
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Chain too short. size=1");
  }
}

TEST(RemoveChains, LoopBackToTheStartBecomesASelfLoop) {
  // t = 0 -> 1 -> 2 -> 0 with 0 linked otherwise to 3 and 4.
  Fixture f({{3, 0}, {0, 1}, {1, 2}, {2, 0}, {0, 4}}, 3, 4);
  auto chains = f.pre.findChains();
  ASSERT_EQ(chains.size(), 1u);
  f.pre.removeChains(chains, [](auto&, const auto&) {});
  ASSERT_EQ(chains.size(), 1u);
  EXPECT_EQ(f.g->edge(5).source_id, 0u);
  EXPECT_EQ(f.g->edge(5).target_id, 0u);
}

TEST(CalcGCD, Table) {
  struct Case {
    std::vector<double> costs;
    double expected;
  };
  const Case cases[] = {
      {{1.5, 2.25}, 0.75},   {{0.0001, 0.3}, 0.0001}, {{0.0, 1.5, 3.0}, 1e-6}, {{1.5, 0.0, 3.0}, 1.5},
      {{-2.5}, 2.5},         {{-2.5, 1.0}, 0.5},      {{2.5, -1.0}, 0.5},      {{}, 1e-6},
      {{0.07, 0.14}, 0.07},  {{0.57}, 0.57},          {{1e9}, 1e-6},           {{std::nan(""), 1.0}, 1e-6},
      // Off the grid: rounding a bound up to 1.0001 would pass a path of 1.00003.
      {{1.00003}, 1e-6},     {{2.0, -1.00003}, 1e-6}, {{0.5, 1e-10}, 0.5},
  };
  for (const auto& c : cases) {
    std::vector<Arc> arcs;
    for (unsigned i = 0; i < c.costs.size(); ++i) arcs.push_back({i, i + 1, c.costs[i]});
    Fixture f(arcs, 0, static_cast<uint32_t>(arcs.size()));
    EXPECT_NEAR(f.pre.calcGCD(), c.expected, 1e-12) << c.costs.size() << " costs, first "
                                                    << (c.costs.empty() ? 0 : c.costs[0]);
  }
}

TEST(Preprocess, MultipleTargetsSkipThePipeline) {
  // 1 would be a dead end for target 3 alone, and 2 a chain vertex; as a
  // target of its own each must survive.
  Fixture f({{0, 1}, {0, 2}, {2, 3}, {1, 4}}, 0, {vid(3), vid(1)});
  f.pre.preprocess();
  EXPECT_EQ(f.pre.filter.num_existing_vertices(), 5u);
  EXPECT_FALSE(f.mapper.isReduced);
  EXPECT_EQ(f.st.targets, (std::vector<model::VertexId>{vid(3), vid(1)}));
  std::vector<Mapper::Chain> none;
  EXPECT_THROW(f.mapper.reduceGraph(f.pre.filter, none), std::logic_error);
}

// --- brute force ------------------------------------------------------------

struct Path {
  std::vector<unsigned> edges;
  int64_t reducedCost = 0;
};

// Every elementary path from s to t (edges of the whole graph); for s = t
// every closed tour, a self-loop at s among them.
template <class G>
std::vector<Path> allPaths(const G& g, uint32_t s, uint32_t t) {
  std::vector<Path> paths;
  std::vector<bool> on(g.num_vertices(), false);
  Path cur;
  std::function<void(uint32_t)> dfs = [&](uint32_t v) {
    if (v == t && !cur.edges.empty()) {
      paths.push_back(cur);
      return;
    }
    on[v] = true;
    for (const auto& e : g.out_edges(v)) {
      if (on[e.target_id] && e.target_id != t) continue;
      cur.edges.push_back(e.value.id);
      cur.reducedCost += e.value.reducedCost;
      dfs(e.target_id);
      cur.reducedCost -= e.value.reducedCost;
      cur.edges.pop_back();
    }
    on[v] = false;
  };
  dfs(s);
  return paths;
}

template <class G>
std::optional<int64_t> best(const G& g, uint32_t s, uint32_t t) {
  std::optional<int64_t> b;
  for (const auto& p : allPaths(g, s, t)) b = b ? std::min(*b, p.reducedCost) : p.reducedCost;
  return b;
}

// Paths from 0 to n - 1, or closed tours at 0 on graphs with self-loops
// (only one at 0 can be part of a tour, as the whole tour).
TEST(Preprocess, RandomGraphsKeepTheBestPathAndExpandThroughTheMapper) {
  for (const bool closed : {false, true}) {
    std::mt19937 rng(closed ? 12 : 11);
    int reduced = 0, contracted = 0;
    for (int round = 0; round < 300; ++round) {
      const unsigned n = 3 + rng() % 7;
      const unsigned target = closed ? 0 : n - 1;
      std::set<std::pair<unsigned, unsigned>> seen{{n - 1, n - 1}};
      std::vector<Arc> arcs;
      const unsigned m = rng() % (2 * n + 2);
      for (unsigned k = 0; k < m; ++k) {
        const unsigned u = rng() % n, v = rng() % n;
        if ((u != v || closed) && seen.insert({u, v}).second)
          arcs.push_back({u, v, static_cast<double>(rng() % 20)});
      }
      arcs.push_back({n - 1, n - 1, 1.0});  // every vertex exists
      Fixture f(arcs, 0, target);
      std::unordered_map<model::VertexId, double> vduals;
      std::unordered_map<model::EdgeId, double> eduals;
      for (uint32_t v = 0; v < n; ++v) vduals[vid(v)] = static_cast<double>(rng() % 9);
      for (uint32_t e = 0; e < arcs.size(); e += 3) eduals[eid(e)] = 0.5;
      f.sup.setDuals(vduals, eduals, false);
      std::vector<int64_t> outerRc(arcs.size());
      std::vector<double> outerCost(arcs.size());
      for (unsigned e = 0; e < arcs.size(); ++e) {
        outerRc[e] = f.g->edge(e).value.reducedCost;
        outerCost[e] = f.g->edge(e).value.cost;
      }
      const auto before = best(*f.g, 0, target);

      f.pre.preprocess();
      if (!f.mapper.isConnected(f.pre.filter)) {
        EXPECT_FALSE(before) << "round " << round << " closed " << closed;
        continue;
      }
      reduced += f.mapper.isReduced;
      contracted += !f.mapper.edgeInnerToVerticesOuter.empty();
      const uint32_t s = model::value(f.st.source), t = model::value(f.st.targets[0]);
      EXPECT_EQ(f.mapper.vertexInnerToOuterId(vid(s)), vid(0));
      EXPECT_EQ(f.mapper.vertexInnerToOuterId(vid(t)), vid(target));
      EXPECT_EQ(best(*f.g, s, t), before) << "round " << round << " closed " << closed;
      for (const auto& p : allPaths(*f.g, s, t)) {
        // Expand and walk the original arcs.
        uint32_t at = 0;
        int64_t rc = 0;
        double cost = 0, innerCost = 0;
        for (const unsigned e : p.edges) {
          innerCost += f.g->edge(e).value.cost;
          for (const auto o : f.mapper.edgeInnerToOuterId(eid(e))) {
            const auto& a = arcs.at(model::value(o));
            ASSERT_EQ(a.from, at) << "round " << round << " closed " << closed;
            at = a.to;
            rc += outerRc[model::value(o)];
            cost += outerCost[model::value(o)];
          }
        }
        EXPECT_EQ(at, target);
        EXPECT_EQ(rc, p.reducedCost) << "round " << round << " closed " << closed;
        EXPECT_NEAR(cost, innerCost, 1e-9);
      }
      // The duals moved onto inner ids as the master's rows are rewritten: a
      // vertex keeps its dual, an absorbed vertex's dual goes onto its chain
      // edge, edge duals follow their edges (summed on a chain edge).
      std::unordered_map<model::VertexId, double> innerVertexDuals;
      std::unordered_map<model::EdgeId, double> innerEdgeDuals;
      for (const auto& [v, d] : vduals) {
        if (const auto inner = f.mapper.vertexOuterToInnerId(v)) {
          innerVertexDuals[*inner] += d;
        } else if (const auto chainEdge = f.mapper.vertexOuterToEdgeInnerId(v)) {
          innerEdgeDuals[*chainEdge] += d;
        }
      }
      for (const auto& [e, d] : eduals)
        if (const auto inner = f.mapper.edgeOuterToInnerId(e)) innerEdgeDuals[*inner] += d;
      f.sup.setDuals(innerVertexDuals, innerEdgeDuals, false);
      EXPECT_EQ(best(*f.g, s, t), before)
          << "round " << round << " closed " << closed << " with rewritten duals";
    }
    EXPECT_GT(reduced, 50) << closed;
    EXPECT_GT(contracted, 10) << closed;
  }
}

}  // namespace
}  // namespace ravlen
