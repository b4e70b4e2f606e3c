// The heuristic arc filter setFilter of GraphSupportNoResource.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "graph/graph_support_no_resource.hpp"
#include "graph/graph_test_util.hpp"

namespace ravlen {
namespace {

using test::Arc;
using test::makeG0;
using test::vid;
using Support = GraphSupportNoResource<graph::G0>;

// Checks which edges setFilter clears for a limit k, first on small graphs with known answers,
// then on random graphs against a separate greedy reference. A test builds a Fixture, may
// overwrite reduced costs, calls setFilter and reads the cleared edge ids back through removed().
// The support object keeps its candidates per k in filterCache across calls, while the filter
// holds the removals, so a test that calls twice with new costs resets the filter in between.
struct Fixture {
  Fixture(const std::vector<Arc>& arcs, uint32_t source, std::vector<uint32_t> targets)
      : g(makeG0(arcs)), sup(test::quietLogger(), *g, st, false, model::PathSense::Simple) {
    st.source = vid(source);
    for (auto t : targets) st.targets.push_back(vid(t));
    sup.setDuals({}, {}, false);  // reduced costs = costs x 1e6
    filter.resize_vertices(g->num_vertices());
    filter.resize_edges(g->num_edges());
  }
  // An edge is stored twice, in its tail's out-list and reversed in its head's in-list. Both
  // copies get the value, or a walk over in-edges would still see the old cost; the in-list copy
  // has no table by id and is found by a scan.
  void setReducedCost(unsigned e, int64_t r) {
    auto& out = g->edge(e);
    out.value.reducedCost = r;
    for (auto& in : g->in_graph[out.target_id].edges)
      if (in.value.id == e) in.value.reducedCost = r;
  }
  // Ids come out in ascending order, so two results can be compared directly with ==.
  std::vector<unsigned> removed() const {
    std::vector<unsigned> r;
    for (unsigned e = 0; e < filter.existing_edges.size(); ++e)
      if (!filter.existing_edges[e]) r.push_back(e);
    return r;
  }

  // Members are constructed in this order: st and g must stand before sup, whose initializer takes
  // st and dereferences g.
  model::GraphSourceTargets st;
  std::unique_ptr<graph::G0> g;
  Support sup;
  graph::GraphFilter filter;
};

// 0 is the source, 5 the target, 12 edges.
std::vector<Arc> smallArcs() {
  return {{0, 1, 1}, {0, 2, 1}, {1, 2, 5}, {1, 3, 9}, {1, 4, 2}, {2, 3, 1},
          {2, 4, 3}, {3, 5, 1}, {4, 5, 1}, {3, 4, 7}, {4, 2, 8}, {0, 3, 1}};
}

TEST(ArcFilter, NoFilterValues) {
  Fixture f(smallArcs(), 0, {5});
  // The graph has 12 edges, so 12 is the smallest k refused for being too large; 11 would still be
  // looked at.
  for (uint32_t k : {0u, 0xFFFFFFFFu, 12u, 13u, 1000u}) {
    EXPECT_FALSE(f.sup.setFilter(k, f.filter)) << k;
    EXPECT_EQ(f.filter.num_existing_edges(), f.g->num_edges());
  }
  EXPECT_TRUE(f.sup.filterCache.empty());
  EXPECT_FALSE(f.sup.degreesComputed);
}

TEST(ArcFilter, EmptyCandidateSetIsCached) {
  // Every tail has at most 2 out-edges: nothing for k = 2.
  Fixture f({{0, 1}, {0, 2}, {1, 3}, {2, 3}, {1, 2}, {2, 1}}, 0, {3});
  EXPECT_FALSE(f.sup.setFilter(2, f.filter));
  // An empty candidate list still gets its cache entry, unlike the refused values of k above,
  // which leave none.
  ASSERT_EQ(f.sup.filterCache.count(2), 1u);
  EXPECT_TRUE(f.sup.filterCache.at(2).candidates.empty());
  EXPECT_FALSE(f.sup.setFilter(2, f.filter));
  EXPECT_EQ(f.filter.num_existing_edges(), f.g->num_edges());
}

TEST(ArcFilter, SourceAndTargetArcsStay) {
  // A hub: the source and the target have many expensive arcs.
  std::vector<Arc> arcs;
  for (unsigned v = 1; v <= 6; ++v) arcs.push_back({0, v, 100});
  for (unsigned v = 1; v <= 6; ++v) arcs.push_back({v, 7, 100});
  for (unsigned u = 1; u <= 6; ++u)
    for (unsigned v = 1; v <= 6; ++v)
      if (u != v) arcs.push_back({u, v, double(u + v)});
  Fixture f(arcs, 0, {7});
  EXPECT_TRUE(f.sup.setFilter(2, f.filter));
  // Ids 0 to 5 leave the source and 6 to 11 enter the target. At cost 100 against at most 11 for
  // the inner arcs they would be the first to go if they were candidates.
  for (unsigned e = 0; e < 12; ++e) EXPECT_TRUE(f.filter.is_existing_edge(e)) << e;
  EXPECT_FALSE(f.removed().empty());
  EXPECT_EQ(f.filter.num_existing_vertices(), 8u);
}

TEST(ArcFilter, VertexWithKPlusOneOutEdgesLosesAtMostOne) {
  // 1 has 3 out-edges to 2, 3, 4, which each have 3 in-edges (from 1, 5, 6).
  std::vector<Arc> arcs{{0, 1}, {1, 2, 3}, {1, 3, 9}, {1, 4, 5}};
  for (unsigned v : {2u, 3u, 4u})
    for (unsigned u : {5u, 6u}) arcs.push_back({u, v, 0});
  for (unsigned v : {2u, 3u, 4u}) arcs.push_back({v, 7});
  Fixture f(arcs, 0, {7});
  EXPECT_TRUE(f.sup.setFilter(2, f.filter));
  const auto r = f.removed();
  std::set<unsigned> fromOne;
  for (auto e : r)
    if (f.g->getFromVertex(test::eid(e)) == 1) fromOne.insert(e);
  // With k = 2, 1 -> 3 at cost 9 goes first and brings vertex 1 from 3 out-edges down to 2, so 1
  // -> 4 and 1 -> 2 must stay. The edges out of 5 and 6 tie at cost 0, which is why only those out
  // of 1 are compared.
  EXPECT_EQ(fromOne, (std::set<unsigned>{2}));  // 1 -> 3, the costliest
}

TEST(ArcFilter, CandidatesFixedOrderFollowsReducedCosts) {
  Fixture f(smallArcs(), 0, {5});
  ASSERT_TRUE(f.sup.setFilter(1, f.filter));
  const auto first = f.removed();
  const auto candidates = std::set<uint32_t>(f.sup.filterCache.at(1).candidates.begin(),
                                             f.sup.filterCache.at(1).candidates.end());
  // New reduced costs: the cheapest become the costliest.
  for (unsigned e = 0; e < f.g->num_edges(); ++e) f.setReducedCost(e, -f.g->edge(e).value.reducedCost);
  f.filter.reset();
  ASSERT_TRUE(f.sup.setFilter(1, f.filter));
  // By the greedy rule the first call removes edges 2, 3, 6, 9 and 10. With the signs turned, 2 ->
  // 3 and 1 -> 4 come first and the removals become 2, 4, 5, 9 and 10, drawn from the same seven
  // candidates.
  EXPECT_NE(f.removed(), first);
  EXPECT_EQ(std::set<uint32_t>(f.sup.filterCache.at(1).candidates.begin(),
                               f.sup.filterCache.at(1).candidates.end()),
            candidates);
}

TEST(ArcFilter, TrueWithCandidatesAndTheFirstCandidateAlwaysGoes) {
  // "True although every candidate is blocked" looks like a case, but it
  // cannot arise: a candidate's endpoints have more than k arcs, and the
  // remaining counts start at those degrees, so the costliest candidate is
  // always removed. Checked here on the one-candidate graph: 1 -> 2 with
  // out(1) = 2 and in(2) = 2 for k = 1.
  Fixture f({{0, 1}, {0, 2}, {1, 2, 5}, {1, 3}, {2, 3}}, 0, {3});
  ASSERT_TRUE(f.sup.setFilter(1, f.filter));
  EXPECT_EQ(f.sup.filterCache.at(1).candidates, (std::vector<uint32_t>{2}));
  EXPECT_EQ(f.removed(), (std::vector<unsigned>{2}));
}

// A reference of the greedy rule with distinct reduced costs, so the order
// is fixed.
std::set<unsigned> referenceRemoval(const graph::G0& g, uint32_t k, uint32_t s,
                                    const std::set<uint32_t>& targets) {
  const auto n = g.num_vertices();
  std::vector<uint64_t> out(n), in(n);
  for (unsigned v = 0; v < n; ++v) {
    out[v] = g.out_edges(v).size();
    in[v] = g.in_edges(v).size();
  }
  std::vector<unsigned> cand;
  for (unsigned e = 0; e < g.num_edges(); ++e) {
    const auto& en = g.edge(e);
    // Candidates are chosen by the full degrees, before any removal.
    if (en.source_id != s && !targets.count(en.target_id) && out[en.source_id] > k && in[en.target_id] > k)
      cand.push_back(e);
  }
  std::sort(cand.begin(), cand.end(), [&](unsigned a, unsigned b) {
    return g.edge(a).value.reducedCost > g.edge(b).value.reducedCost;
  });
  std::set<unsigned> removed;
  for (auto e : cand) {
    const auto& en = g.edge(e);
    // Earlier removals may have lowered either count, so both are tested again. Removing only
    // above k means that neither end drops below k: with k = 2, a tail with 4 out-edges loses at
    // most two.
    if (out[en.source_id] > k && in[en.target_id] > k) {
      --out[en.source_id];
      --in[en.target_id];
      removed.insert(e);
    }
  }
  return removed;
}

TEST(ArcFilter, RandomGraphInvariants) {
  std::mt19937 rng(20261215);
  for (int round = 0; round < 300; ++round) {
    unsigned n = 3 + rng() % 12;
    std::vector<Arc> arcs;
    std::vector<int64_t> costs;
    // Each ordered pair is drawn at most once, since the graph constructor throws on parallel
    // edges. Self-loops can occur.
    for (unsigned u = 0; u < n; ++u)
      for (unsigned v = 0; v < n; ++v)
        if (rng() % 100 < 35) arcs.push_back({u, v, 0});
    if (arcs.empty()) continue;
    n = 0;  // the graph's vertices: up to the largest endpoint
    for (const auto& a : arcs) n = std::max({n, a.from + 1, a.to + 1});
    // Distinct reduced costs in random order.
    std::vector<int64_t> rcs(arcs.size());
    // Five arcs, for example, get the values -2 to 2, so both signs are covered.
    std::iota(rcs.begin(), rcs.end(), -int64_t(arcs.size()) / 2);
    std::shuffle(rcs.begin(), rcs.end(), rng);
    const uint32_t s = rng() % n;
    std::set<uint32_t> targets{static_cast<uint32_t>(rng() % n)};
    // The second target may equal the first, which the set absorbs, and a target may also be the
    // source.
    if (rng() % 2) targets.insert(rng() % n);
    Fixture f(arcs, s, std::vector<uint32_t>(targets.begin(), targets.end()));
    // Must follow the construction of the Fixture, whose setDuals call sets the reduced costs from
    // the arc costs.
    for (unsigned e = 0; e < arcs.size(); ++e) f.setReducedCost(e, rcs[e]);
    const uint32_t k = 1 + rng() % 4;
    const bool applied = f.sup.setFilter(k, f.filter);
    const auto expected = referenceRemoval(*f.g, k, s, targets);
    const auto removedList = f.removed();
    const std::set<unsigned> removed(removedList.begin(), removedList.end());
    // No vertex can have more than k edges on one side here, so the reference is empty too and the
    // comparison below still holds.
    if (k >= arcs.size()) {
      EXPECT_FALSE(applied);
      EXPECT_TRUE(f.sup.filterCache.empty());
    } else {
      EXPECT_EQ(applied, !f.sup.filterCache.at(k).candidates.empty());
      EXPECT_EQ(applied, !expected.empty());
    }
    EXPECT_EQ(removed, expected) << "round " << round;
    EXPECT_EQ(f.filter.num_existing_vertices(), n);
    for (unsigned v = 0; v < n; ++v) {
      unsigned outKept = 0, inKept = 0;
      for (const auto& e : f.g->out_edges(v)) outKept += f.filter.is_existing_edge(e.value.id);
      for (const auto& e : f.g->in_edges(v)) inKept += f.filter.is_existing_edge(e.value.id);
      // A vertex with fewer than k edges on a side must keep them all: degree 2 with k = 3
      // requires 2, not 3.
      EXPECT_GE(outKept, std::min<std::size_t>(k, f.g->out_edges(v).size())) << "round " << round;
      EXPECT_GE(inKept, std::min<std::size_t>(k, f.g->in_edges(v).size())) << "round " << round;
    }
    for (auto e : removed) {
      EXPECT_NE(f.g->edge(e).source_id, s);
      EXPECT_EQ(targets.count(f.g->edge(e).target_id), 0u);
    }
  }
}

}  // namespace
}  // namespace ravlen
