// Ng-set growth: cycles of vertex sequences and the ng-sets they grow.

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "instance/creators_test_util.hpp"
#include "master/master.hpp"
#include "master/master_test_util.hpp"

namespace ravlen {
namespace {

using Cycle = Master::Cycle;

Cycle seq(std::vector<uint32_t> v) {
  Cycle c;
  for (uint32_t x : v) c.push_back(model::VertexId{x});
  return c;
}

struct NgFixture {
  IModel m;
  std::unique_ptr<testing::MasterRun> run;
  explicit NgFixture(Settings s = Settings{}) {
    s.NumThreads = 1;
    instance::testing::vrpModel(instance::testing::randomVrp(3), IGraph::PathSense::Simple, 0, 1, m);
    run = testing::makeMaster(m, s);
  }
  Master& master() { return *run->master; }
};

TEST(NgSet, SmallAndLargeCycles) {
  NgFixture f;
  Master& master = f.master();
  EXPECT_EQ(master.getCycles(seq({2, 3, 7, 9, 3, 5}), 5), (Master::CycleSet{seq({3, 7, 9})}));
  std::vector<std::vector<unsigned>> ng(12);
  EXPECT_TRUE(master.createNgSet(ng, seq({3, 7, 9})));
  EXPECT_EQ(ng[3], (std::vector<unsigned>{7, 9}));
  EXPECT_EQ(ng[7], (std::vector<unsigned>{3, 9}));
  EXPECT_EQ(ng[9], (std::vector<unsigned>{3, 7}));
  EXPECT_FALSE(master.createNgSet(ng, seq({3, 7, 9})));

  // Eight positions from 4: no small cycle; the large one keeps path order
  // and lets the seven others remember 4.
  const Cycle walk = seq({4, 1, 2, 3, 5, 6, 7, 8, 4});
  EXPECT_TRUE(master.getCycles(Cycle(walk), 5).empty());
  const auto large = master.getCycles(Cycle(walk), 100);
  ASSERT_EQ(large.size(), 1u);
  EXPECT_EQ(*large.begin(), seq({4, 1, 2, 3, 5, 6, 7, 8}));
  std::vector<std::vector<unsigned>> ng2(12);
  EXPECT_TRUE(master.createNgSet(ng2, *large.begin()));
  for (unsigned v : {1u, 2u, 3u, 5u, 6u, 7u, 8u}) EXPECT_EQ(ng2[v], std::vector<unsigned>{4});
  EXPECT_TRUE(ng2[4].empty());
  // A return beyond the large bound yields nothing.
  EXPECT_TRUE(master.getCycles(Cycle(walk), 7).empty());
}

// Seeded ng-sets: each customer's nearest customers by edge cost (ties by
// id), never the depot, once per run.
TEST(NgSet, InitialNeighboursAreTheNearestCustomers) {
  NgFixture f;
  const instance::testing::Vrp v = instance::testing::randomVrp(3);
  Master& master = f.master();
  model::GraphModel& gm = f.run->net->graphModels[0];
  std::vector<std::vector<unsigned>>& ng = gm.setup->ngSets;
  for (auto& set : ng) set.clear();
  master.initialNeighbours = 2;
  master.addInitialNeighbours();
  ASSERT_GE(ng.size(), v.n());
  EXPECT_TRUE(ng[0].empty());
  EXPECT_TRUE(ng[v.target()].empty());
  for (unsigned i = 1; i <= v.customers; ++i) {
    std::vector<std::pair<int, unsigned>> near;
    for (unsigned j = 1; j <= v.customers; ++j) {
      const bool arc = std::any_of(v.arcs.begin(), v.arcs.end(), [&](const auto& a) {
        return (a[0] == i && a[1] == j) || (a[0] == j && a[1] == i);
      });
      if (j != i && arc) near.emplace_back(v.distance(i, j), j);
    }
    std::sort(near.begin(), near.end());
    std::vector<unsigned> want;
    for (std::size_t k = 0; k < near.size() && k < 2; ++k) want.push_back(near[k].second);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ng[i], want) << "customer " << i;
  }
  // Sets that hold anything are the run's own: a second call keeps them.
  ng[1] = {2};
  master.addInitialNeighbours();
  EXPECT_EQ(ng[1], std::vector<unsigned>{2});
  // No seed at all.
  for (auto& set : ng) set.clear();
  master.initialNeighbours = 0;
  master.addInitialNeighbours();
  for (const auto& set : ng) EXPECT_TRUE(set.empty());
}

TEST(NgSet, NeighbourLimitAndCap) {
  {
    NgFixture f;
    std::vector<std::vector<unsigned>> ng(40);
    for (unsigned k = 0; k < 23; ++k) ng[0].push_back(10 + k);
    // Four new ids for a list of 23: the 24 smallest stay.
    EXPECT_TRUE(f.master().createNgSet(ng, seq({0, 1, 2, 3, 4})));
    EXPECT_EQ(ng[0].size(), 24u);
    EXPECT_EQ(ng[0].front(), 1u);
    EXPECT_EQ(ng[0].back(), 29u);
    // A full list is not extended.
    f.master().createNgSet(ng, seq({0, 5}));
    EXPECT_EQ(ng[0].size(), 24u);
    EXPECT_EQ(ng[5], std::vector<unsigned>{0});
  }
  Settings s;
  s.Master_NgSet_MaxNeighbours = 40;
  NgFixture f(s);
  std::vector<std::vector<unsigned>> ng(80);
  for (unsigned k = 0; k < 31; ++k) ng[0].push_back(40 + k);
  f.master().createNgSet(ng, seq({0, 1, 2, 3, 4}));
  EXPECT_EQ(ng[0].size(), 32u);  // capped at the 32 bits of the ng memory
}

TEST(NgSet, VerticesIncludeSourceAndFinalVertex) {
  NgFixture f;
  const model::GraphModel& gm = f.run->net->graphModels[0];
  const GraphInterface& g = *gm.graph;
  // Any two consecutive edges from the source.
  std::vector<unsigned> edges;
  for (unsigned e = 0; e < g.num_edges() && edges.size() < 2; ++e) {
    if (edges.empty() ? g.getFromVertex(model::EdgeId{e}) == 0
                      : g.getFromVertex(model::EdgeId{e}) == g.getToVertex(model::EdgeId{edges[0]}))
      edges.push_back(e);
  }
  ASSERT_EQ(edges.size(), 2u);
  const Cycle v = f.master().getVertices(gm, edges);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0], model::VertexId{0});
  EXPECT_EQ(v[2], model::VertexId{g.getToVertex(model::EdgeId{edges[1]})});
  EXPECT_THROW(f.master().getVertices(gm, {}), std::length_error);
}

// A closed tour on a graph whose source is also its target: its return to
// the source is no cycle for ng growth, and a cycle through the source
// never puts it into an ng-set (the labeling would then refuse the return).
TEST(NgSet, ClosedToursEndWithoutACycle) {
  IModel m;
  const IGraph& g = m.addGraph({instance::testing::edge(0, 0, 1), instance::testing::edge(1, 1, 2),
                                instance::testing::edge(2, 2, 0)},
                               {1, 1, 1}, {}, {}, IGraph::PathSense::Simple);
  m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(0), 0.0, 0.0, 1.0, IVariable::Domain::Binary, {}, {});
  Settings s;
  s.NumThreads = 1;
  auto run = testing::makeMaster(m, s);
  model::GraphModel& gm = run->net->graphModels[0];
  EXPECT_EQ(run->master->getVertices(gm, {0, 1, 2}), seq({0, 1, 2, 0}));
  EXPECT_EQ(run->master->getNgVertices(gm, {0, 1, 2}), seq({0, 1, 2}));
  EXPECT_TRUE(run->master->getCycles(run->master->getNgVertices(gm, {0, 1, 2}), 100).empty());

  std::vector<std::vector<unsigned>>& ng = gm.setup->ngSets;
  ng.assign(3, {});
  Master::CycleSet forbidden;
  run->master->updateNgSet(gm, seq({0, 1, 2, 1, 0, 2}), forbidden);
  EXPECT_EQ(ng, (std::vector<std::vector<unsigned>>{{}, {2}, {1}}));
  EXPECT_EQ(forbidden, (Master::CycleSet{seq({1, 2})}));
}

TEST(NgSet, NgRouteRule) {
  NgFixture f;
  model::GraphModel& gm = f.run->net->graphModels[0];
  gm.setup->ngSets.assign(10, {});
  EXPECT_TRUE(f.master().isNgFeasible(gm, seq({0, 2, 5, 2, 8})));
  gm.setup->ngSets[5] = {2};
  EXPECT_FALSE(f.master().isNgFeasible(gm, seq({0, 2, 5, 2, 8})));
  // 2 is forgotten at 6, which does not list it.
  EXPECT_TRUE(f.master().isNgFeasible(gm, seq({0, 2, 6, 5, 2, 8})));
}

}  // namespace
}  // namespace ravlen
