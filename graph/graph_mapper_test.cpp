// GraphMapper: identity answers, reduction of a filtered graph, chains,
// composition of a second reduction.
#include <gtest/gtest.h>

#include <stdexcept>

#include "graph/graph_mapper.hpp"
#include "graph/graph_support_no_resource.hpp"
#include "graph/graph_test_util.hpp"

namespace ravlen {
namespace {

using test::eid;
using test::vid;
using Mapper = GraphMapper<graph::G0>;
using Support = GraphSupportNoResource<graph::G0>;

// Members are built in declaration order, and each depends on the one before: the support takes
// the graph and st, the mapper takes the support and the graph. Reordering the fields would hand
// out objects not yet constructed.
struct Fixture {
  explicit Fixture(const std::vector<test::Arc>& arcs, uint32_t s, uint32_t t)
      : g(test::makeG0(arcs)),
        st{{vid(t)}, vid(s)},
        sup(test::quietLogger(), *g, st, false, model::PathSense::Simple),
        mapper(&sup, g.get()) {
    // The filter starts with every vertex and edge present, so its counts equal the graph's and a
    // test switches off only what it wants removed.
    filter.resize_vertices(g->num_vertices());
    filter.resize_edges(g->num_edges());
  }
  std::unique_ptr<graph::G0> g;
  model::GraphSourceTargets st;
  Support sup;
  Mapper mapper;
  graph::GraphFilter filter;
  // reduceGraph takes the chains by non-const reference, so an empty list needs a named object.
  std::vector<Mapper::Chain> noChains;
};

// The graph's lists and table agree with each other after a reduction.
void expectConsistent(const graph::G0& g, const graph::GraphFilter& filter) {
  EXPECT_EQ(filter.num_existing_vertices(), g.num_vertices());
  EXPECT_EQ(filter.num_existing_edges(), g.num_edges());
  ASSERT_EQ(g.edge_table.size(), g.num_edges());
  for (unsigned e = 0; e < g.num_edges(); ++e) {
    const auto& out = g.edge(e);
    EXPECT_EQ(out.value.id, e);
    int copies = 0;
    // An in-list entry stores the tail of the edge as its target_id, hence the crossed comparison
    // with source_id below.
    for (const auto& in : g.in_edges(out.target_id))
      if (in.value.id == e) {
        ++copies;
        EXPECT_EQ(in.target_id, out.source_id);
        EXPECT_EQ(in.value.cost, out.value.cost);
      }
    // Zero copies would mean the in-list lost the edge, two that an id was given out twice.
    EXPECT_EQ(copies, 1) << "edge " << e;
  }
}

// 0 -> 1 -> 2 -> 3 -> 4 -> 5 plus 0 -> 3 and 3 -> 5.
std::vector<test::Arc> line() {
  // Each cost is the edge id plus one, so a cost still identifies the edge after renumbering: cost
  // 5 is edge 4.
  return {{0, 1, 1}, {1, 2, 2}, {2, 3, 3}, {3, 4, 4}, {4, 5, 5}, {0, 3, 6}, {3, 5, 7}};
}

TEST(GraphMapper, IdentityBeforeAnyReduction) {
  Fixture f(line(), 0, 5);
  // The graph has only vertices 0 to 5; before a reduction the id comes back without a range
  // check.
  EXPECT_EQ(f.mapper.vertexOuterToInnerId(vid(7)), vid(7));
  EXPECT_FALSE(f.mapper.vertexOuterToEdgeInnerId(vid(7)));
  EXPECT_EQ(f.mapper.vertexInnerToOuterId(vid(3)), vid(3));
  EXPECT_EQ(f.mapper.edgeOuterToInnerId(eid(9)), eid(9));
  EXPECT_EQ(f.mapper.edgeInnerToOuterId(eid(4)), std::vector<model::EdgeId>{eid(4)});
  EXPECT_TRUE(f.mapper.edgeInnerToVertexOuter(eid(4)).empty());
  // Nothing switched off: the reduction changes nothing.
  f.mapper.reduceGraph(f.filter, f.noChains);
  EXPECT_FALSE(f.mapper.isReduced);
  EXPECT_EQ(f.g->num_edges(), 7u);
  EXPECT_EQ(f.mapper.vertexOuterToInnerId(vid(7)), vid(7));
}

TEST(GraphMapper, RemovedVertexShiftsTheLaterOnes) {
  Fixture f(line(), 0, 5);
  // Only the vertex bit is cleared. Edges 2, 3, 5 and 6 keep their bits and are dropped because
  // one of their ends is missing.
  f.filter.is_existing_vertices()[3] = false;
  f.mapper.reduceGraph(f.filter, f.noChains);
  ASSERT_TRUE(f.mapper.isReduced);
  EXPECT_FALSE(f.mapper.vertexOuterToInnerId(vid(3)));
  EXPECT_EQ(f.mapper.vertexOuterToInnerId(vid(2)), vid(2));
  // Vertices 0, 1, 2, 4, 5 are numbered 0 to 4 in order, so outer 5 becomes 4.
  EXPECT_EQ(f.mapper.vertexOuterToInnerId(vid(5)), vid(4));
  EXPECT_EQ(f.mapper.vertexInnerToOuterId(vid(4)), vid(5));
  EXPECT_EQ(f.st.targets[0], vid(4));
  EXPECT_EQ(f.st.source, vid(0));
  // Left: 0 -> 1 -> 2 and 4 -> 5 (outer ids).
  EXPECT_EQ(f.g->num_vertices(), 5u);
  EXPECT_EQ(f.g->num_edges(), 3u);
  for (const unsigned gone : {2u, 3u, 5u, 6u}) EXPECT_FALSE(f.mapper.edgeOuterToInnerId(eid(gone))) << gone;
  const auto inner = f.mapper.edgeOuterToInnerId(eid(4));
  ASSERT_TRUE(inner);
  EXPECT_EQ(f.g->edge(model::value(*inner)).value.cost, 5);
  EXPECT_EQ(f.g->edge(model::value(*inner)).source_id, 3u);
  EXPECT_EQ(f.g->edge(model::value(*inner)).target_id, 4u);
  expectConsistent(*f.g, f.filter);
}

TEST(GraphMapper, RemovedEdgesOnlyKeepTheVertexIds) {
  Fixture f(line(), 0, 5);
  // The vertex count still matches, so the reduction goes ahead on the edge count alone, 6 against
  // 7.
  f.filter.is_existing_edges()[1] = false;
  f.mapper.reduceGraph(f.filter, f.noChains);
  EXPECT_TRUE(f.mapper.isReduced);
  EXPECT_EQ(f.g->num_vertices(), 6u);
  for (uint32_t v = 0; v < 6; ++v) EXPECT_EQ(f.mapper.vertexOuterToInnerId(vid(v)), vid(v));
  EXPECT_FALSE(f.mapper.edgeOuterToInnerId(eid(1)));
  // Inner edges follow tail order: edge 5 (0 -> 3) becomes inner edge 1.
  EXPECT_EQ(f.mapper.edgeOuterToInnerId(eid(5)), eid(1));
  expectConsistent(*f.g, f.filter);
}

TEST(GraphMapper, SourceOrTargetGoneLeavesEverything) {
  // Both ends are checked before anything is changed, so the graph keeps its six vertices although
  // vertex 2 is switched off as well.
  for (const unsigned gone : {0u, 5u}) {
    Fixture f(line(), 0, 5);
    f.filter.is_existing_vertices()[gone] = false;
    f.filter.is_existing_vertices()[2] = false;
    f.mapper.reduceGraph(f.filter, f.noChains);
    EXPECT_FALSE(f.mapper.isReduced);
    EXPECT_EQ(f.g->num_vertices(), 6u);
    EXPECT_FALSE(f.mapper.isConnected(f.filter));
  }
}

TEST(GraphMapper, SecondReductionComposes) {
  Fixture f(line(), 0, 5);
  f.filter.is_existing_vertices()[1] = false;
  f.mapper.reduceGraph(f.filter, f.noChains);
  // Inner vertex 3 is outer 4.
  ASSERT_EQ(f.mapper.vertexInnerToOuterId(vid(3)), vid(4));
  // The first reduction resized the filter to the compacted graph, so this index is an inner id.
  f.filter.is_existing_vertices()[3] = false;
  f.mapper.reduceGraph(f.filter, f.noChains);
  EXPECT_FALSE(f.mapper.vertexOuterToInnerId(vid(1)));
  EXPECT_FALSE(f.mapper.vertexOuterToInnerId(vid(4)));
  // Outer 5 was inner 4 after the first pass; dropping inner 3 moves it to 3. The maps must still
  // be keyed by outer ids, not by those of the first pass.
  EXPECT_EQ(f.mapper.vertexOuterToInnerId(vid(5)), vid(3));
  EXPECT_EQ(f.mapper.vertexInnerToOuterId(f.st.targets[0]), vid(5));
  EXPECT_EQ(f.mapper.vertexInnerToOuterId(f.st.source), vid(0));
  // Left: 2 -> 3 (edge 2), 0 -> 3 (edge 5) and 3 -> 5 (edge 6), outer ids.
  ASSERT_EQ(f.g->num_edges(), 3u);
  for (const unsigned e : {2u, 5u, 6u}) {
    const auto inner = f.mapper.edgeOuterToInnerId(eid(e));
    ASSERT_TRUE(inner) << e;
    EXPECT_EQ(f.mapper.edgeInnerToOuterId(*inner), std::vector<model::EdgeId>{eid(e)});
  }
  expectConsistent(*f.g, f.filter);
  // Chains cannot be added to a reduced graph.
  f.filter.is_existing_edges()[0] = false;
  // Clearing an edge keeps reduceGraph from returning early. The throw depends on isReduced alone,
  // so the ids in this chain do not matter.
  std::vector<Mapper::Chain> chains{{0, {0, 1}}};
  EXPECT_THROW(f.mapper.reduceGraph(f.filter, chains), std::logic_error);
}

TEST(GraphMapper, IsConnectedReadsSourceAndFirstTargetOnly) {
  // The fixture takes a single target, so this test builds its own parts. The filter gets no edges
  // because isConnected reads only vertex bits.
  auto g = test::makeG0(line());
  model::GraphSourceTargets st{{vid(5), vid(4)}, vid(0)};
  Support sup(test::quietLogger(), *g, st, false, model::PathSense::Simple);
  Mapper mapper(&sup, g.get());
  graph::GraphFilter filter;
  filter.resize_vertices(6);
  // Vertex 4 is the second target, so losing it leaves the answer true; losing vertex 5, the first
  // target, turns it false.
  filter.is_existing_vertices()[4] = false;
  EXPECT_TRUE(mapper.isConnected(filter));
  filter.is_existing_vertices()[5] = false;
  EXPECT_FALSE(mapper.isConnected(filter));
}

}  // namespace
}  // namespace ravlen
