// topological_sort and dijkstra of graph::bidirect_dynamic_graph.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <queue>
#include <utility>
#include <vector>

#include "graph/bidirect_graph.hpp"
#include "graph/graph_test_util.hpp"

namespace ravlen {
namespace {

using test::makeG0;
constexpr int64_t kInf = std::numeric_limits<int64_t>::max();

auto costWeight() {
  return [](const graph::G0::edge_type& e) { return static_cast<int64_t>(e.value.cost); };
}

TEST(TopologicalSort, KahnOrderTakesTheLastFreedVertexFirst) {
  auto g = makeG0({{0, 1}, {0, 2}, {1, 3}, {2, 3}});
  std::vector<unsigned> order;
  g->topological_sort(order);
  EXPECT_EQ(order, (std::vector<unsigned>{0, 2, 1, 3}));

  // Two vertices without edges: both on the stack, the larger on top.
  auto two = makeG0({{1, 1}});
  two->out_graph[1].edges.clear();  // remove the self-loop by hand
  two->in_graph[1].edges.clear();
  order.clear();
  two->topological_sort(order);
  EXPECT_EQ(order, (std::vector<unsigned>{1, 0}));
}

TEST(TopologicalSort, SingleVertexAndCycles) {
  std::vector<unsigned> order;
  makeG0({})->topological_sort(order);
  EXPECT_EQ(order, (std::vector<unsigned>{0}));

  order.clear();
  makeG0({{0, 1}, {1, 2}, {2, 1}})->topological_sort(order);
  EXPECT_EQ(order, (std::vector<unsigned>{0}));

  order.clear();
  makeG0({{0, 0}, {1, 0}})->topological_sort(order);  // a self-loop keeps 0 out
  EXPECT_EQ(order, (std::vector<unsigned>{1}));
}

TEST(TopologicalSort, AppendsWithoutClearing) {
  std::vector<unsigned> order{42};
  makeG0({{0, 1}})->topological_sort(order);
  EXPECT_EQ(order, (std::vector<unsigned>{42, 0, 1}));
}

TEST(Dijkstra, SourceWithoutOutEdges) {
  auto g = makeG0({{1, 0, 1}, {1, 2, 1}});
  std::vector<int64_t> dist;
  std::vector<unsigned> pred;
  g->dijkstra(0u, true, costWeight(), dist, pred);
  EXPECT_EQ(dist, (std::vector<int64_t>{0, kInf, kInf}));
  EXPECT_EQ(pred, (std::vector<unsigned>{0, 0, 0}));
}

TEST(Dijkstra, TieKeepsTheFirstPredecessor) {
  // s=0, a=1, b=2, t=3; edges s->a, s->b, a->t, b->t, all of length 1.
  auto g = makeG0({{0, 1, 1}, {0, 2, 1}, {1, 3, 1}, {2, 3, 1}});
  std::vector<int64_t> dist;
  std::vector<unsigned> pred;
  g->dijkstra(0u, true, costWeight(), dist, pred);
  EXPECT_EQ(dist[3], 2);
  EXPECT_EQ(pred[3], 1u);
}

TEST(Dijkstra, HeapDisciplineOnTies) {
  // Many equal offers: the pop order is that of std::priority_queue with a
  // greater-than on distances. Vertex 0 reaches 1..4 at distance 1 and each
  // of them reaches 5 at distance 2: the first vertex popped among 1..4
  // becomes the predecessor of 5.
  auto g = makeG0({{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}, {4, 5, 1}, {3, 5, 1}, {2, 5, 1}, {1, 5, 1}});
  using Pair = std::pair<unsigned, int64_t>;
  struct Greater {
    bool operator()(const Pair& a, const Pair& b) const { return a.second > b.second; }
  };
  std::priority_queue<Pair, std::vector<Pair>, Greater> heap;
  for (unsigned v = 1; v <= 4; ++v) heap.push({v, 1});
  const unsigned first = heap.top().first;

  std::vector<int64_t> dist;
  std::vector<unsigned> pred;
  g->dijkstra(0u, true, costWeight(), dist, pred);
  EXPECT_EQ(dist[5], 2);
  EXPECT_EQ(pred[5], first);
}

TEST(Dijkstra, SecondCallRecomputesDistancesKeepsStalePredecessors) {
  auto g = makeG0({{0, 1, 3}, {1, 2, 4}, {2, 0, 1}});
  std::vector<int64_t> dist;
  std::vector<unsigned> pred;
  g->dijkstra(0u, true, costWeight(), dist, pred);
  EXPECT_EQ(dist, (std::vector<int64_t>{0, 3, 7}));
  EXPECT_EQ(pred[2], 1u);
  // From 1 the search reaches 2 and 0, not 1's own predecessor entry.
  g->dijkstra(1u, true, costWeight(), dist, pred);
  EXPECT_EQ(dist, (std::vector<int64_t>{5, 0, 4}));
  EXPECT_EQ(pred[0], 2u);
  EXPECT_EQ(pred[1], 0u);  // source: kept from the first call

  auto h = makeG0({{0, 1, 3}, {2, 1, 1}});
  h->dijkstra(0u, true, costWeight(), dist, pred);
  pred[2] = 77;
  h->dijkstra(2u, true, costWeight(), dist, pred);
  EXPECT_EQ(dist[0], kInf);
  EXPECT_EQ(pred[1], 2u);
  EXPECT_EQ(pred[2], 77u);  // the source entry is never written
}

TEST(Dijkstra, BackwardGivesDistancesToTheSource) {
  auto g = makeG0({{0, 1, 2}, {1, 3, 2}, {0, 2, 1}, {2, 3, 5}, {3, 4, 1}});
  std::vector<int64_t> dist;
  std::vector<unsigned> pred;
  g->dijkstra(3u, false, costWeight(), dist, pred);
  EXPECT_EQ(dist, (std::vector<int64_t>{4, 2, 5, 0, kInf}));
  EXPECT_EQ(pred[0], 1u);  // the next vertex towards 3
}

TEST(Dijkstra, OverflowIsRefused) {
  auto g = makeG0({{0, 1}, {1, 2}});
  std::vector<int64_t> dist;
  std::vector<unsigned> pred;
  auto huge = [](const graph::G0::edge_type&) { return std::numeric_limits<int64_t>::max() / 2 + 1; };
  EXPECT_THROW(g->dijkstra(0u, true, huge, dist, pred), std::domain_error);
}

}  // namespace
}  // namespace ravlen
