/*
 * Builds small graphs, through makeG0 or the constructors that take a vertex list, and checks how
 * edges, vertex values and error texts come out. An edge is stored twice, in its tail's out-list
 * and its head's in-list, while the edge table leads from an edge id to the out-list entry.
 * expectConsistent compares these three structures; it runs after the four variant builds and at
 * the end of the tests that add or reorder edges.
 */
#include "graph/bidirect_graph.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "graph/graph_test_util.hpp"

namespace ravlen {
namespace {

using test::Arc;
using test::eid;
using test::makeG0;

// Keeps the message but loses the exception's type, so tests that care about the type run the same
// call again under EXPECT_THROW. Anything not derived from std::exception passes through to the
// test.
template <class Fn>
std::string errorOf(Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

std::string printed(const GraphInterface& g) {
  std::ostringstream os;
  g.print(os);
  return os.str();
}

// Every edge's table entry is its out-list entry, and its in-list twin
// carries an equal value.
template <class G>
void expectConsistent(const G& g) {
  // The table is indexed by edge id below, so a wrong size ends the check here. ASSERT leaves only
  // this helper; the calling test goes on.
  ASSERT_EQ(g.edge_table.size(), g.num_edges());
  std::size_t inCount = 0;
  for (unsigned u = 0; u < g.num_vertices(); ++u) {
    for (const auto& e : g.out_graph[u].edges) {
      // Compares addresses, not values: the table points into the out-lists, so an entry that
      // moves leaves its pointer stale until it is refreshed.
      ASSERT_EQ(g.edge_table[e.value.id], &e);
      EXPECT_EQ(e.source_id, u);
    }
    for (const auto& e : g.in_graph[u].edges) {
      ++inCount;
      // In-list entries are reversed: source_id is the head that owns the list and target_id the
      // tail. Edge 2 -> 0 sits in in_graph[0] as source 0, target 2.
      const auto& twin = *g.edge_table[e.value.id];
      EXPECT_EQ(twin.source_id, e.target_id);
      EXPECT_EQ(twin.target_id, u);
      EXPECT_EQ(twin.value.reducedCost, e.value.reducedCost);
      EXPECT_EQ(twin.value.cost, e.value.cost);
    }
  }
  // The loop above sees only entries that exist, so a missing in-list entry shows up only in this
  // count.
  EXPECT_EQ(inCount, g.num_edges());
}

TEST(BidirectGraph, AllFourVariantsBuild) {
  auto g0 = makeG0({{0, 1, 1.5}, {1, 2, 2.5}, {2, 0, 3.5}}, 3, true);
  EXPECT_EQ(g0->num_vertices(), 3u);
  EXPECT_EQ(g0->num_edges(), 3u);
  EXPECT_EQ(model::value(g0->graph_id), 3u);
  EXPECT_TRUE(g0->shared);
  EXPECT_FALSE(g0->costs_updated);
  EXPECT_EQ(g0->getFromVertex(eid(1)), 1u);
  EXPECT_EQ(g0->getToVertex(eid(1)), 2u);
  EXPECT_EQ(g0->edge(2).value.cost, 3.5);
  expectConsistent(*g0);

  using instance::EdgeDataA1;
  graph::Ga2 ga2({{0, 1, EdgeDataA1{0, {7}, 0, 1.0}}, {1, 2, EdgeDataA1{1, {8}, 0, 2.0}}},
                 std::vector<graph::vertex_descriptor<unsigned, instance::VertexData2>>{
                     {0, {0, 10}}, {1, {1, 11}}, {2, {2, 12}}, {3, {3, 13}}},
                 model::GraphId{1}, false);
  EXPECT_EQ(ga2.num_vertices(), 4u);  // the vertex list decides
  EXPECT_EQ(ga2.num_edges(), 2u);
  EXPECT_EQ(ga2.edge(1).value.consumption[0], 8);
  EXPECT_EQ(ga2.vertex_value(2), (instance::VertexData2{2, 12}));
  // Vertex values are kept on the in side too, even for vertex 3, which no edge touches.
  EXPECT_EQ(ga2.in_graph[3].value, (instance::VertexData2{3, 13}));
  expectConsistent(ga2);

  // Vertex 1 is listed before vertex 0: a value goes to the id in its record, not to the record's
  // position.
  graph::Ga4 ga4({{1, 0, EdgeDataA1{0, {5}, 0, 1.0}}},
                 std::vector<graph::vertex_descriptor<unsigned, instance::VertexData4>>{{1, {1, 2, 3, 4}},
                                                                                        {0, {5, 6, 7, 8}}},
                 model::GraphId{2}, false);
  EXPECT_EQ(ga4.num_vertices(), 2u);
  EXPECT_EQ(ga4.vertex_value(1), (instance::VertexData4{1, 2, 3, 4}));
  EXPECT_EQ(ga4.getFromVertex(eid(0)), 1u);
  expectConsistent(ga4);

  using instance::EdgeDataV;
  graph::Gv gv({{0, 1, EdgeDataV{0, {1, 2, 3}, 0, 4.0}}},
               std::vector<graph::vertex_descriptor<unsigned, instance::VertexDataV>>{
                   {0, {0, 9, 1}}, {1, {0, 9, 2}}, {1, {4, 5}}},  // a later record overwrites
               model::GraphId{4}, false);
  // Three records name only ids 0 and 1, yet the count is the number of records, so vertex 2
  // exists with an empty value.
  EXPECT_EQ(gv.num_vertices(), 3u);
  EXPECT_EQ(gv.vertex_value(1), (instance::VertexDataV{4, 5}));
  EXPECT_EQ(gv.in_graph[1].value, (instance::VertexDataV{4, 5}));
  EXPECT_TRUE(gv.vertex_value(2).empty());
  EXPECT_EQ(gv.edge(0).value.consumption, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(gv.in_graph[1].edges[0].value.consumption, (std::vector<int>{1, 2, 3}));
  expectConsistent(gv);

  EXPECT_EQ(g0->getScaleFactor(), 1000000);
  EXPECT_EQ(ga2.getScaleFactor(), 1000000);
  EXPECT_EQ(ga4.getScaleFactor(), 1000000);
  EXPECT_EQ(gv.getScaleFactor(), 1000000);
}

TEST(BidirectGraph, EmptyG0HasOneVertex) {
  // Without a vertex list or edges the largest endpoint counts as 0, which gives 0 + 1 = 1 vertex.
  auto g = makeG0({});
  EXPECT_EQ(g->num_vertices(), 1u);
  EXPECT_EQ(g->num_edges(), 0u);
  EXPECT_EQ(g->in_graph.size(), 1u);
  EXPECT_EQ(printed(*g), "Graph: \n0 -> {}\n");
}

TEST(BidirectGraph, VertexCountIsLargestEndpointPlusOne) {
  auto g = makeG0({{0, 5}, {5, 2}});
  EXPECT_EQ(g->num_vertices(), 6u);
  for (unsigned v : {1u, 3u, 4u}) {
    EXPECT_TRUE(g->out_edges(v).empty());
    EXPECT_TRUE(g->in_edges(v).empty());
  }
}

TEST(BidirectGraph, PrintListsTheOutNeighboursOfEachVertex) {
  auto g = makeG0({{0, 1}, {0, 2}});
  // The separator follows each neighbour, the last one included.
  EXPECT_EQ(printed(*g), "Graph: \n0 -> {1, 2, }\n1 -> {}\n2 -> {}\n");
}

TEST(BidirectGraph, ResourceVariantRangeErrors) {
  using instance::EdgeDataA1;
  using Vertices = std::vector<graph::vertex_descriptor<unsigned, instance::VertexData2>>;
  EXPECT_EQ(errorOf([] { graph::Ga2({{0, 0, EdgeDataA1{}}}, Vertices{}, model::GraphId{0}, false); }),
            "source id exceeds the number of vertices in load_edges");
  EXPECT_THROW(graph::Ga2({{0, 0, EdgeDataA1{}}}, Vertices{}, model::GraphId{0}, false), std::runtime_error);
  // With a vertex list, no records means no vertices, unlike makeG0, which yields one for an empty
  // edge list.
  graph::Ga2 empty(std::vector<graph::Ga2::edge_record>{}, Vertices{}, model::GraphId{0}, false);
  EXPECT_EQ(empty.num_vertices(), 0u);
  EXPECT_EQ(empty.num_edges(), 0u);
  const Vertices two{{0, {}}, {1, {}}};
  // The edges are tested in list order, each tail before its head.
  EXPECT_EQ(errorOf([&] {
              // Tail 0 passes and head 9 fails against two vertices. Had the second edge been
              // tested first, its tail 9 would have given the source message.
              graph::Ga2({{0, 9, EdgeDataA1{0, {}, 0, 0}}, {9, 0, EdgeDataA1{1, {}, 0, 0}}}, two,
                         model::GraphId{0}, false);
            }),
            "target id exceeds the number of vertices in load_edges");
  EXPECT_EQ(errorOf([&] {
              graph::Ga2({{0, 1, EdgeDataA1{0, {}, 0, 0}}, {7, 8, EdgeDataA1{1, {}, 0, 0}}}, two,
                         model::GraphId{0}, false);
            }),
            "source id exceeds the number of vertices in load_edges");
}

TEST(BidirectGraph, ParallelEdgeErrorReportsThePair) {
  // Only the ordered pair counts as a repetition: 2 -> 3 and 3 -> 2 may coexist, and so may a
  // self-loop and another edge from the same tail.
  EXPECT_EQ(errorOf([] { makeG0({{2, 3}, {2, 3}}); }), "Multigraph not supported. Edge 2 -> 3 added twice.");
  EXPECT_THROW(makeG0({{2, 3}, {2, 3}}), std::logic_error);
  EXPECT_NO_THROW(makeG0({{2, 3}, {3, 2}}));
  EXPECT_NO_THROW(makeG0({{4, 4}, {4, 1}}));
  // Tails are checked in id order: vertex 0's repetition is reported even
  // though vertex 5's comes first in the list.
  EXPECT_EQ(errorOf([] { makeG0({{5, 1}, {5, 1}, {0, 12}, {0, 3}, {0, 12}}); }),
            "Multigraph not supported. Edge 0 -> 12 added twice.");
  using instance::EdgeDataV;
  // The two edges have different ids, 0 and 1, so the equal endpoints alone cause the error.
  EXPECT_EQ(errorOf([] {
              graph::Gv(
                  {{1, 0, EdgeDataV{0, {}, 0, 0}}, {1, 0, EdgeDataV{1, {}, 0, 0}}},
                  std::vector<graph::vertex_descriptor<unsigned, instance::VertexDataV>>{{0, {}}, {1, {}}},
                  model::GraphId{0}, false);
            }),
            "Multigraph not supported. Edge 1 -> 0 added twice.");
}

TEST(BidirectGraph, InListsHoldTailsInInsertionOrder) {
  // The last edge is a self-loop, which appears in vertex 1's in-list like any other edge.
  auto g = makeG0({{3, 1}, {0, 1}, {2, 1}, {1, 1}});
  std::vector<unsigned> tails;
  for (const auto& e : g->in_edges(1)) {
    tails.push_back(e.target_id);
    EXPECT_EQ(e.source_id, 1u);
  }
  EXPECT_EQ(tails, (std::vector<unsigned>{3, 0, 2, 1}));
}

TEST(BidirectGraph, AddEdgeNeedsTheNextId) {
  auto g = makeG0({{0, 1}, {1, 2}});
  // Ids 0 and 1 are taken, so the next id equals the edge count, 2. Below, 7 would leave a gap and
  // 2 would be used twice; both are refused.
  g->add_edge(2, 0, instance::EdgeData0{2, 0, 4.0});
  EXPECT_EQ(g->num_edges(), 3u);
  EXPECT_EQ(g->getFromVertex(eid(2)), 2u);
  EXPECT_EQ(g->getToVertex(eid(2)), 0u);
  EXPECT_EQ(g->in_edges(0).back().value.cost, 4.0);
  EXPECT_EQ(errorOf([&] { g->add_edge(0, 2, instance::EdgeData0{7, 0, 0}); }), "Must be next id");
  EXPECT_THROW(g->add_edge(0, 2, instance::EdgeData0{2, 0, 0}), std::domain_error);
  EXPECT_EQ(g->num_edges(), 3u);
  // Only 1 -> 2 is here: a refused edge leaves no trace in the head's in-list.
  EXPECT_TRUE(g->in_edges(2).size() == 1);
  expectConsistent(*g);
}

TEST(BidirectGraph, EdgeTableSurvivesThousandAddsOnOneTail) {
  // Vertex 1000 -> 0 is edge 0; then 1000 edges 0 -> h are added.
  auto g = makeG0({{1000, 0}, {3, 7}});
  // Edges 0 and 1 exist already, so head h gets id h + 1, up to 1001 for h = 1000. Growing one
  // out-list this far moves its entries repeatedly, and the table must follow each move.
  for (unsigned h = 1; h <= 1000; ++h) g->add_edge(0, h, instance::EdgeData0{h + 1, 0, double(h)});
  ASSERT_EQ(g->num_edges(), 1002u);
  EXPECT_EQ(g->getFromVertex(eid(0)), 1000u);
  EXPECT_EQ(g->getFromVertex(eid(1)), 3u);
  EXPECT_EQ(g->getToVertex(eid(1)), 7u);
  for (unsigned h = 1; h <= 1000; ++h) {
    ASSERT_EQ(g->getFromVertex(eid(h + 1)), 0u);
    ASSERT_EQ(g->getToVertex(eid(h + 1)), h);
    ASSERT_EQ(g->edge(h + 1).value.cost, double(h));
  }
  expectConsistent(*g);
}

TEST(BidirectGraph, RebuildEdgeTableAfterRearrangement) {
  auto g = makeG0({{0, 1}, {0, 2}, {0, 3}, {2, 3}});
  auto& out = g->out_graph[0].edges;
  // After the swap the table's pointer for id 0 leads to the entry of edge 2 and the reverse, so
  // lookups by id are wrong until the rebuild.
  std::swap(out[0], out[2]);
  g->rebuild_edge_table();
  EXPECT_EQ(g->getToVertex(eid(0)), 1u);
  EXPECT_EQ(g->getToVertex(eid(2)), 3u);
  EXPECT_EQ(&g->edge(2), &out[0]);
  expectConsistent(*g);
}

TEST(BidirectGraph, UsableThroughGraphInterface) {
  // The calls below go through the base class, which offers endpoints and counts without knowing
  // the edge data type.
  std::unique_ptr<GraphInterface> g = makeG0({{0, 1}, {1, 2}}, 9);
  EXPECT_EQ(g->num_vertices(), 3u);
  EXPECT_EQ(g->num_edges(), 2u);
  EXPECT_EQ(g->getToVertex(eid(1)), 2u);
  EXPECT_EQ(model::value(g->graph_id), 9u);
}

}  // namespace
}  // namespace ravlen
