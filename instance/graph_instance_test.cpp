#include "instance/graph_instance.hpp"

#include <gtest/gtest.h>

#include "instance/test_util.hpp"

#include <deque>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "graph/bidirect_graph.hpp"
#include "model/model.hpp"

namespace ravlen::instance {
namespace {

using testing::BT;
using testing::CT;
using testing::RT;
using testing::edge;
using T = InstanceType;

// Four vertices; edges 0: 0->1, 1: 1->2, 2: 2->3, 3: 3->0, listed out of
// id order.
std::vector<IEdge> ring() { return {edge(2, 2, 3), edge(0, 0, 1), edge(3, 3, 0), edge(1, 1, 2)}; }

IGraph graphOf(std::vector<IResource> rs, std::vector<double> edgeCosts = {},
               std::vector<double> vertexCosts = {}) {
  return IGraph(makeId<GraphId>(3), ring(), std::move(edgeCosts), std::move(vertexCosts), std::move(rs),
                IGraph::PathSense::Simple);
}

// Consumption 10 * id + 1 per vertex or edge; vertex bounds 100 + v and
// 200 + v.
IResource windowRes(CT c, std::string name) {
  std::vector<int> cons{1, 11, 21, 31};
  return IResource(c, cons, BT::Vertex, {100, 101, 102, 103}, {200, 201, 202, 203}, std::move(name));
}
IResource capacityRes(CT c, std::string name, int bound) {
  return IResource(c, {2, 12, 22, 32}, BT::Global, bound, std::move(name));
}

GraphInstance::SlotMap slots(std::initializer_list<std::pair<const std::string, std::size_t>> l) { return l; }

template <class G>
const G& as(const std::unique_ptr<GraphInterface>& g) {
  const auto* p = dynamic_cast<const G*>(g.get());
  if (p == nullptr) throw std::runtime_error("unexpected graph variant");
  return *p;
}

template <class G>
auto edgeInts(const G& g, unsigned id) {
  const auto& c = g.edge(id).value.consumption;
  return std::vector<int>(c.begin(), c.end());
}
template <class G>
std::vector<int> vertexInts(const G& g, unsigned v) {
  const auto& value = g.vertex_value(v);
  return std::vector<int>(value.begin(), value.end());
}

TEST(GraphInstance, GeneralLayoutOfThreeResources) {
  // First and third resources: vertex consumption, vertex bounds; second:
  // edge consumption, global bound.
  const IGraph ig =
      graphOf({windowRes(CT::Vertex, "a"), capacityRes(CT::Edge, "b", 50), windowRes(CT::Vertex, "c")});
  GraphInstance gi(nullptr, nullptr, T::General);
  const auto built = gi.createGraph(ig);
  const auto& g = as<graph::Gv>(built);
  ASSERT_EQ(g.num_vertices(), 4u);
  ASSERT_EQ(g.num_edges(), 4u);
  // Edge int 0: the first resource's consumption at the tail; 1: the
  // second resource's own edge consumption.
  EXPECT_EQ(edgeInts(g, 2), (std::vector<int>{21, 22}));
  EXPECT_EQ(edgeInts(g, 3), (std::vector<int>{31, 32}));
  // Vertex ints: a's bounds, b's global window, c's consumption, c's bounds.
  EXPECT_EQ(vertexInts(g, 1), (std::vector<int>{101, 201, 0, 50, 11, 101, 201}));
  EXPECT_EQ(gi.getVertexSlotMap(), slots({{"a", 0}, {"b", 2}, {"c", 4}}));
  EXPECT_EQ(gi.getEdgeSlotMap(), slots({{"a", 0}, {"b", 1}}));
  ASSERT_EQ(gi.getResourceMap().size(), 3u);
  EXPECT_EQ(gi.getResourceMap().at("c"), &ig.resources[2]);
  EXPECT_EQ(gi.getInstanceType(), T::General);
  EXPECT_EQ(g.graph_id, model::GraphId{3});
}

TEST(GraphInstance, FixedLayouts) {
  {
    // Type 5: the window's bounds only on the vertices, each vertex's
    // consumption on every edge leaving it.
    GraphInstance gi(nullptr, nullptr, T::VV);
    const auto built = gi.createGraph(graphOf({windowRes(CT::Vertex, "t")}));
    const auto& g = as<graph::Ga2>(built);
    for (unsigned v = 0; v < 4; ++v) {
      EXPECT_EQ(vertexInts(g, v), (std::vector<int>{100 + int(v), 200 + int(v)}));
      for (const auto& e : g.out_edges(v)) EXPECT_EQ(e.value.consumption[0], 10 * int(v) + 1);
    }
    EXPECT_EQ(gi.getVertexSlotMap(), slots({{"t", 0}}));
    EXPECT_EQ(gi.getEdgeSlotMap(), slots({{"t", 0}}));
  }
  {
    // Type 2: the global bound as a window on every vertex.
    GraphInstance gi(nullptr, nullptr, T::NonNegativeGE);
    const auto built = gi.createGraph(graphOf({capacityRes(CT::Edge, "q", 40)}));
    const auto& g = as<graph::Ga2>(built);
    EXPECT_EQ(vertexInts(g, 2), (std::vector<int>{0, 40}));
    EXPECT_EQ(g.edge(1).value.consumption[0], 12);
  }
  {
    // Type 7: the second resource's vertex consumption and its upper bound.
    GraphInstance gi(nullptr, nullptr, T::VE_GV);
    const auto built = gi.createGraph(graphOf({windowRes(CT::Edge, "t"), capacityRes(CT::Vertex, "q", 40)}));
    const auto& g = as<graph::Ga4>(built);
    EXPECT_EQ(vertexInts(g, 3), (std::vector<int>{103, 203, 32, 40}));
    EXPECT_EQ(g.edge(3).value.consumption[0], 31);
    EXPECT_EQ(gi.getVertexSlotMap(), slots({{"t", 0}, {"q", 2}}));
    EXPECT_EQ(gi.getEdgeSlotMap(), slots({{"t", 0}}));
    EXPECT_EQ(gi.getInstanceType(), T::VE_GV);
  }
}

TEST(GraphInstance, CostsAndEdgeOrder) {
  struct Case {
    std::vector<double> edgeCosts, vertexCosts;
    std::vector<double> expected;  // by edge id
  };
  const std::vector<Case> cases{
      {{}, {}, {0, 0, 0, 0}},
      {{}, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {{10, 20, 30, 40}, {}, {10, 20, 30, 40}},
      {{10, 20, 30, 40}, {1, 2, 3, 4}, {11, 22, 33, 44}},
  };
  for (const Case& c : cases) {
    GraphInstance plain(nullptr, nullptr, T::NoResource);
    const auto g0 = plain.createGraph(graphOf({}, c.edgeCosts, c.vertexCosts));
    GraphInstance general(nullptr, nullptr, T::General);
    const auto gv = general.createGraph(graphOf({windowRes(CT::Edge, "t")}, c.edgeCosts, c.vertexCosts));
    for (unsigned id = 0; id < 4; ++id) {
      const auto& e0 = as<graph::G0>(g0).edge(id);
      EXPECT_EQ(e0.value.id, id);
      EXPECT_EQ(e0.source_id, id);  // edge id k leaves vertex k
      EXPECT_DOUBLE_EQ(e0.value.cost, c.expected[id]);
      EXPECT_EQ(e0.value.reducedCost, 0);
      EXPECT_DOUBLE_EQ(as<graph::Gv>(gv).edge(id).value.cost, c.expected[id]);
    }
    // Descriptors go in id order, so out-lists follow the ids.
    EXPECT_EQ(as<graph::G0>(g0).out_edges(0).front().value.id, 0u);
  }
}

TEST(GraphInstance, ResourceFreeTypesFillNoMap) {
  for (T type : {T::DirectedAcyclicNoResource, T::NoResource}) {
    GraphInstance gi(nullptr, nullptr, type);
    const auto built = gi.createGraph(graphOf({}));
    EXPECT_NE(dynamic_cast<const graph::G0*>(built.get()), nullptr);
    EXPECT_TRUE(gi.getVertexSlotMap().empty());
    EXPECT_TRUE(gi.getEdgeSlotMap().empty());
    EXPECT_TRUE(gi.getResourceMap().empty());
  }
}

TEST(GraphInstance, LaterResourcesAndRepeatedNames) {
  // A later resource summed at vertices under a global bound takes two
  // vertex ints (consumption, upper bound); a repeated name keeps the first
  // resource's entries.
  GraphInstance gi(nullptr, nullptr, T::General);
  const auto built = gi.createGraph(
      graphOf({capacityRes(CT::Edge, "a", 7), capacityRes(CT::Vertex, "b", 9), windowRes(CT::Edge, "b")}));
  const auto& g = as<graph::Gv>(built);
  EXPECT_EQ(vertexInts(g, 0), (std::vector<int>{0, 7, 2, 9, 100, 200}));
  EXPECT_EQ(edgeInts(g, 0), (std::vector<int>{2, 1}));
  EXPECT_EQ(gi.getVertexSlotMap(), slots({{"a", 0}, {"b", 2}}));
  EXPECT_EQ(gi.getEdgeSlotMap(), slots({{"a", 0}}));
  EXPECT_EQ(gi.getResourceMap().size(), 2u);
}

// The vertex ints of a fixed layout cannot hold bounds per vertex on the
// second resource: the graph is built with the general layout instead.
TEST(GraphInstance, OverfullFixedLayoutFallsBackToGeneral) {
  GraphInstance gi(nullptr, nullptr, T::VE_GV);
  const auto built = gi.createGraph(graphOf({windowRes(CT::Edge, "t"), windowRes(CT::Vertex, "q")}));
  EXPECT_EQ(gi.getInstanceType(), T::General);
  const auto& g = as<graph::Gv>(built);
  EXPECT_EQ(vertexInts(g, 2), (std::vector<int>{102, 202, 21, 102, 202}));
  EXPECT_EQ(gi.getVertexSlotMap(), slots({{"t", 0}, {"q", 2}}));
}

TEST(GraphInstance, EdgeBoundsAreRefused) {
  for (T type : {T::NonNegativeGE, T::VE_GV, T::General}) {
    GraphInstance gi(nullptr, nullptr, type);
    const IGraph ig = graphOf({windowRes(CT::Edge, "t"),
                               IResource(CT::Edge, {1, 1, 1, 1}, BT::Edge, {0, 0, 0, 0}, {5, 5, 5, 5}, "e")});
    try {
      gi.createGraph(ig);
      ADD_FAILURE() << "no exception";
    } catch (const std::domain_error& e) {
      EXPECT_NE(std::string(e.what()).find("Resource 'e' has bounds per edge"), std::string::npos)
          << e.what();
    }
    EXPECT_TRUE(gi.getResourceMap().empty());
  }
}

// The first rule works on the second resource: that resource takes the
// positions of the first (edge int 0, vertex ints 0 and 1), which buckets,
// step sizes and preprocessing read.
TEST(GraphInstance, FirstRuleResourceIsLaidOutFirst) {
  const IGraph ig = graphOf({capacityRes(CT::Vertex, "load", 30), windowRes(CT::Edge, "time")});
  std::deque<ISubproblem> sps;
  sps.emplace_back(
      makeId<SubproblemId>(0), &ig, makeId<VertexId>(0), makeId<VertexId>(0), 0.0, 0.0, 1.0,
      IVariable::Domain::Binary, std::vector<IRule>{},
      std::vector<IRule>{IRule(RT::Window, {"time"}, "tw"), IRule(RT::Capacity, {"load"}, "cap")});
  EXPECT_EQ(Factory::getInstanceType(ig, sps, {}), T::General);
  EXPECT_EQ(firstRuleResource(ig, sps), 1u);

  GraphInstance gi(nullptr, nullptr, T::General);
  const auto built = gi.createGraph(ig, sps);
  const auto& g = as<graph::Gv>(built);
  // time: edge int 0 and window at vertex ints 0, 1; load (now a later
  // resource summed at vertices): consumption and upper bound.
  EXPECT_EQ(edgeInts(g, 1), (std::vector<int>{11}));
  EXPECT_EQ(vertexInts(g, 1), (std::vector<int>{101, 201, 12, 30}));
  EXPECT_EQ(gi.getVertexSlotMap(), slots({{"time", 0}, {"load", 2}}));
  EXPECT_EQ(gi.getEdgeSlotMap(), slots({{"time", 0}}));

  // In list order instead, load would take edge int 0.
  GraphInstance listOrder(nullptr, nullptr, T::General);
  const auto plain = listOrder.createGraph(ig);
  EXPECT_EQ(edgeInts(as<graph::Gv>(plain), 1), (std::vector<int>{12, 11}));
}

// Seeded random graphs of one or two resources: whenever the
// classification picks a fixed layout, the fixed graph holds exactly the
// ints that the general layout would give, so the fixed rules read the same
// data as the general ones.
TEST(GraphInstance, FixedLayoutsAgreeWithTheGeneralLayout) {
  std::mt19937 rng(20261215);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::set<T> seen;
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<IResource> rs;
    std::vector<IRule> rules;
    const int r = 1 + pick(2);
    for (int i = 0; i < r; ++i) {
      const auto c = pick(2) ? CT::Vertex : CT::Edge;
      std::vector<int> cons(4);
      for (int& x : cons) x = pick(10);
      const std::string name = "r" + std::to_string(i);
      if (pick(2)) {
        rs.emplace_back(c, cons, BT::Global, 10 + pick(30), name);
      } else {
        std::vector<int> lbs(4), ubs(4);
        for (int v = 0; v < 4; ++v) lbs[v] = pick(10), ubs[v] = lbs[v] + pick(30);
        rs.emplace_back(c, cons, BT::Vertex, lbs, ubs, name);
      }
      rules.emplace_back(pick(2) ? RT::Window : RT::Capacity, std::vector<std::string>{name}, "u" + name);
    }
    std::vector<double> costs{1, pick(3) ? 2.0 : -2.0, 3, 4};
    const IGraph ig = graphOf(rs, costs);
    std::deque<ISubproblem> sps;
    sps.emplace_back(makeId<SubproblemId>(0), &ig, makeId<VertexId>(0), makeId<VertexId>(2), 0.0, 0.0, 1.0,
                     IVariable::Domain::Binary, std::vector<IRule>{}, rules);
    const T type = Factory::getInstanceType(ig, sps, {});
    seen.insert(type);
    if (type == T::General) continue;

    GraphInstance fixed(nullptr, nullptr, type), general(nullptr, nullptr, T::General);
    const auto gf = fixed.createGraph(ig, sps);
    const auto gg = general.createGraph(ig, sps);
    ASSERT_EQ(fixed.getInstanceType(), type);
    EXPECT_EQ(fixed.getVertexSlotMap(), general.getVertexSlotMap());
    EXPECT_EQ(fixed.getEdgeSlotMap(), general.getEdgeSlotMap());
    const auto& v = as<graph::Gv>(gg);
    // What the fixed rules read: the window of resource 0 at vertex ints 0
    // and 1, its consumption at edge int 0 (edge k leaves vertex k), and for
    // two resources the second one's consumption and bound.
    auto expectedVertex = [&](unsigned w) {
      const bool global = rs[0].boundsType == BT::Global;
      std::vector<int> x{global ? rs[0].lbs[0] : rs[0].lbs[w], global ? rs[0].ubs[0] : rs[0].ubs[w]};
      if (type == T::VE_GV) x.insert(x.end(), {rs[1].consumption[w], rs[1].ubs[0]});
      return x;
    };
    auto compare = [&](const auto& f) {
      for (unsigned w = 0; w < 4; ++w) {
        EXPECT_EQ(vertexInts(f, w), expectedVertex(w)) << trial;
        EXPECT_EQ(vertexInts(f, w), vertexInts(v, w)) << trial;
      }
      for (unsigned e = 0; e < 4; ++e) {
        EXPECT_EQ(edgeInts(f, e), (std::vector<int>{rs[0].consumption[e]})) << trial;
        EXPECT_EQ(edgeInts(f, e), edgeInts(v, e)) << trial;
      }
    };
    if (type == T::VE_GV)
      compare(as<graph::Ga4>(gf));
    else
      compare(as<graph::Ga2>(gf));
  }
  for (T t : {T::NonNegativeGE, T::GV, T::GE, T::VV, T::VE, T::VE_GV, T::General})
    EXPECT_TRUE(seen.count(t)) << static_cast<int>(t);
}

// Through the model facade: each graph is classified with its own
// subproblem's rules and the model's constraints.
TEST(GraphInstance, ModelGraphs) {
  IModel m;
  std::vector<IEdge> edges{edge(0, 0, 1), edge(1, 1, 2), edge(2, 2, 0)};
  const IGraph& routes =
      m.addGraph(edges, {1, 2, 3}, {},
                 {IResource(CT::Edge, {4, 5, 6}, BT::Vertex, {0, 0, 0}, {50, 50, 50}, "time"),
                  IResource(CT::Vertex, {1, 2, 3}, BT::Global, 5, "load")},
                 IGraph::PathSense::Simple);
  const IGraph& plainGraph = m.addGraph(edges, {1, 2, 3}, {}, {}, IGraph::PathSense::NoneType);
  m.addSubproblem(routes, makeId<VertexId>(0), makeId<VertexId>(0), 0.0, 0.0, 2.0, IVariable::Domain::Integer,
                  {}, {});
  m.addSubproblem(plainGraph, makeId<VertexId>(0), makeId<VertexId>(2), 0.0, 0.0, 1.0,
                  IVariable::Domain::Binary, {}, {});
  EXPECT_EQ(Factory::getInstanceType(routes, m.subproblems(), m.constraints()), T::VE_GV);
  EXPECT_EQ(Factory::getInstanceType(plainGraph, m.subproblems(), m.constraints()), T::NoResource);

  GraphInstance gi(nullptr, &m.settings(), T::VE_GV);
  const auto built = gi.createGraph(routes, m.subproblems());
  EXPECT_EQ(vertexInts(as<graph::Ga4>(built), 1), (std::vector<int>{0, 50, 2, 5}));

  // A covering constraint on a vertex of the cyclic graph: its dual can
  // make reduced costs negative.
  m += plainGraph.vertices[1] * 1.0 >= 1.0;
  EXPECT_THROW(Factory::getInstanceType(plainGraph, m.subproblems(), m.constraints()), std::domain_error);
  EXPECT_EQ(Factory::getInstanceType(routes, m.subproblems(), m.constraints()), T::VE_GV);
}

TEST(GraphInstance, Errors) {
  {
    GraphInstance gi(nullptr, nullptr, static_cast<T>(9));
    try {
      gi.createGraph(graphOf({}));
      ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "Graph type not supported");
    }
  }
  {
    // Edge ids must number the edges from 0.
    const IGraph gaps(makeId<GraphId>(0), {edge(0, 0, 1), edge(5, 1, 2)}, {}, {}, {},
                      IGraph::PathSense::Simple);
    const IGraph twice(makeId<GraphId>(0), {edge(1, 0, 1), edge(1, 1, 2)}, {}, {}, {},
                       IGraph::PathSense::Simple);
    for (T type : {T::NoResource, T::General}) {
      GraphInstance gi(nullptr, nullptr, type);
      EXPECT_THROW(gi.createGraph(gaps), std::domain_error);
      EXPECT_THROW(gi.createGraph(twice), std::domain_error);
    }
  }
  {
    const IGraph multi(makeId<GraphId>(0), {edge(0, 0, 1), edge(1, 0, 1)}, {}, {}, {},
                       IGraph::PathSense::Simple);
    GraphInstance gi(nullptr, nullptr, T::NoResource);
    try {
      gi.createGraph(multi);
      ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "Multigraph not supported. Edge 0 -> 1 added twice.");
    }
  }
}

}  // namespace
}  // namespace ravlen::instance
