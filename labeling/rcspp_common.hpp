#pragma once

// What the labeling engines share beside the labels and rules: the fold
// over a rule tuple, the graph type of each layout, the rounding of edge
// costs onto the integer cost scale, the after-the-fact replay of a path's
// cost, and the guarded arithmetic and bound reads of the searches.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "graph/bidirect_graph.hpp"
#include "graph/graph_support_interface.hpp"
#include "graph/rcspp_interface.hpp"
#include "labeling/layouts.hpp"
#include "labeling/rule_tuple.hpp"

namespace ravlen {

// pred(rule) for each rule in tuple order; false at the first refusal (the
// later rules are not asked), true for an empty tuple.
template <class Pred, class... Rules>
bool all_of(Pred&& pred, const std::tuple<Rules...>& rules) {
  return std::apply([&](auto&... r) { return (pred(r) && ...); }, rules);
}

// The graph variant each layout labels.
template <class Layout>
struct GraphOfLayout;
template <>
struct GraphOfLayout<LayoutVE> {
  using type = graph::Ga2;
};
template <>
struct GraphOfLayout<LayoutVE_S> {
  using type = graph::Ga2;
};
template <>
struct GraphOfLayout<LayoutVE_GV> {
  using type = graph::Ga4;
};
template <>
struct GraphOfLayout<LayoutVE_GV_S> {
  using type = graph::Ga4;
};
template <>
struct GraphOfLayout<LayoutGeneral> {
  using type = graph::Gv;
};
template <>
struct GraphOfLayout<LayoutGeneral_S> {
  using type = graph::Gv;
};

namespace labeling {

// The scale of the labeling's integer costs.
inline constexpr int32_t kCostMultiplier = 1000000;

// cost x 1000000 rounded half away from zero (0.49999999999999994 added
// with the sign of the product, then truncated), so 0.5 -> 1, -0.5 -> -1.
// A product outside the 64-bit range is refused rather than wrapped.
inline int64_t roundEdgeCost(double cost) {
  const double x = cost * kCostMultiplier;
  const double r = x + (x < 0 ? -0.49999999999999994 : 0.49999999999999994);
  if (!(r > -9223372036854775808.0 && r < 9223372036854775808.0))
    throw std::domain_error("Edge cost does not fit the integer cost scale");
  return static_cast<int64_t>(r);
}

// a + b clamped to the 64-bit range: bound tests add completion bounds of
// -2^62 to label costs, which must not wrap for extreme costs.
inline int64_t addSaturated(int64_t a, int64_t b) noexcept {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return r;
}
inline int64_t subSaturated(int64_t a, int64_t b) noexcept {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return r;
}

// Relaxed reads and writes of a 64-bit bound that another thread may
// write: the unlocked pre-test of a bound never races with its update.
inline int64_t loadRelaxed(const int64_t& v) noexcept {
  return std::atomic_ref<int64_t>(const_cast<int64_t&>(v)).load(std::memory_order_relaxed);
}
inline void storeRelaxed(int64_t& v, int64_t x) noexcept {
  std::atomic_ref<int64_t>(v).store(x, std::memory_order_relaxed);
}
// Lowers v to x unless v is already at most x, from any thread.
inline void lowerRelaxed(int64_t& v, int64_t x) noexcept {
  std::atomic_ref<int64_t> a(v);
  int64_t current = a.load(std::memory_order_relaxed);
  while (x < current && !a.compare_exchange_weak(current, x, std::memory_order_relaxed)) {
  }
}

// The keep rule of the labeling engines: a path is stored when its cost
// minus the target dual is below minus its edge count. A kept path lowers
// the cost bound to its cost (not to its reduced cost), atomically and
// without a lock (the bound only falls, so a reader that sees an older
// value is only less strict), and is appended under the path mutex. With
// a path quota k above 1 the bound follows the k-th least cost kept so
// far instead, so that one search hands back its k best paths rather than
// a chain of ever cheaper ones.
inline void keepPath(GraphSupportInterface& support, std::mutex& pathMutex, int64_t targetDual,
                     std::size_t targetIndex, int64_t cost, std::vector<unsigned>&& edges) {
  const int64_t d = subSaturated(cost, targetDual);
  if (!(d < -static_cast<int64_t>(edges.size()))) return;
  int64_t& costBound = support.costBound;
  const std::size_t quota = support.pathQuota;
  if (quota <= 1) {
    lowerRelaxed(costBound, cost);
    std::lock_guard lock(pathMutex);
    support.paths.push_back(FoundPath{d, targetIndex, std::move(edges)});
    return;
  }
  int64_t kth = 0;
  {
    std::lock_guard lock(pathMutex);
    support.paths.push_back(FoundPath{d, targetIndex, std::move(edges)});
    std::vector<int64_t>& costs = support.quotaCosts;
    costs.push_back(cost);
    std::push_heap(costs.begin(), costs.end());
    if (costs.size() > quota) {
      std::pop_heap(costs.begin(), costs.end());
      costs.pop_back();
    }
    if (costs.size() < quota) return;
    kth = costs.front();
  }
  lowerRelaxed(costBound, kth);
}

// The edge ids of a forward label's chain, from the source.
template <class L>
std::vector<unsigned> forwardEdges(const L& fw) {
  std::vector<unsigned> path;
  for (const L* p = &fw; p->parent != nullptr; p = p->parent) path.push_back(p->edge);
  std::reverse(path.begin(), path.end());
  return path;
}

// The edges of a forward label at an edge's tail joined across the edge
// with a backward label at its head, from the source to the target.
template <class L>
std::vector<unsigned> joinedEdges(const L& fw, unsigned edge, const L& bw) {
  std::vector<unsigned> path = forwardEdges(fw);
  path.push_back(edge);
  for (const L* p = &bw; p->parent != nullptr; p = p->parent) path.push_back(p->edge);
  return path;
}

// Where the paths of a graph model may meet their source and target.
// Walks (NoneType) pass through both ends as often as edges allow. A
// simple path leaves its source once and reaches its target once: a label
// never re-enters the end its search started from, is complete at its far
// end, and never repeats its vertex over a self-loop. A closed tour
// (source = target) returns to its source as its end, and its start may
// take a self-loop at the source as the whole tour.
struct PathEnds {
  uint32_t source = 0;
  uint32_t target = 0;
  bool simple = false;

  bool closed() const noexcept { return source == target; }
  uint32_t farEnd(Direction d) const noexcept { return d == Direction::Forward ? target : source; }

  // A label of direction d at vertex `at` (a start label when `start`)
  // extended to `next`.
  bool mayExtend(Direction d, uint32_t at, bool start, uint32_t next) const noexcept {
    if (!simple) return true;
    const uint32_t far = farEnd(d);
    if (at == far && !start) return false;
    if (next == (d == Direction::Forward ? source : target) && !closed()) return false;
    return next != at || (start && next == far);
  }

  // A forward label at an edge's tail joined with a backward label at its
  // head.
  template <class L>
  bool mayJoin(const L& fw, const L& bw) const noexcept {
    if (!simple) return true;
    const bool fwStart = fw.parent == nullptr, bwStart = bw.parent == nullptr;
    if ((fw.vertex == target && !fwStart) || (bw.vertex == source && !bwStart)) return false;
    return fw.vertex != bw.vertex || (fwStart && bwStart);
  }
};

// A vertex whose window is empty can hold no label: no engine creates,
// stores or starts one there.
template <class VD>
bool emptyWindow(const VD& data) noexcept {
  return data[1] < data[0];
}

// The out-list entry of an edge id, refused when the id is not an edge of
// the graph.
template <class G>
const typename G::edge_type& edgeById(const G& g, unsigned id) {
  if (id >= g.edge_table.size() || g.edge_table[id] == nullptr)
    throw std::domain_error("Edge id " + std::to_string(id) + " is not an edge of the graph");
  return *g.edge_table[id];
}

// The path replayed from the source as one forward label through the
// update rules (no hard rule, no bound): each edge adds cost(edge value),
// and the rank-1 rules add their cut duals. Only the final cost counts.
template <class L, class G, class UpdateRules, class CostFn>
int64_t replayPathCost(const G& g, uint32_t source, const UpdateRules& updateRules, std::size_t numResources,
                       const std::vector<unsigned>& edges, CostFn cost) {
  if (edges.empty()) return 0;
  if (source >= g.num_vertices()) throw std::logic_error("Source is not a vertex of the graph");
  L working = makeStartLabel<L>(updateRules, Direction::Forward, source, g.out_graph[source].value, numResources);
  for (const unsigned id : edges) {
    const auto& e = edgeById(g, id);
    L next = extendLabel<L>(updateRules, Direction::Forward, working, e.target_id, g.out_graph[e.source_id].value,
                            g.out_graph[e.target_id].value, e.value);
    // extendLabel charged the stored reduced cost; swap in this cost.
    next.cost += cost(e.value) - e.value.reducedCost;
    next.parent = nullptr;
    working = std::move(next);
  }
  return working.cost;
}

// Whether the edges lead from the source to the target and every hard rule
// accepts each forward extension along them, the label replayed through the
// update rules as a forward search builds it.
template <class L, class G, class HardRules, class UpdateRules>
bool replayPathAccepted(const G& g, uint32_t source, uint32_t target, const HardRules& hardRules,
                        const UpdateRules& updateRules, std::size_t numResources,
                        const std::vector<unsigned>& edges) {
  const std::size_t n = g.num_vertices();
  if (edges.empty() || source >= n || target >= n || emptyWindow(g.out_graph[source].value)) return false;
  L working =
      makeStartLabel<L>(updateRules, Direction::Forward, source, g.out_graph[source].value, numResources);
  uint32_t at = source;
  for (const unsigned id : edges) {
    if (id >= g.edge_table.size() || g.edge_table[id] == nullptr) return false;
    const auto& e = *g.edge_table[id];
    if (e.source_id != at) return false;
    const auto& from = g.out_graph[at].value;
    const auto& to = g.out_graph[e.target_id].value;
    if (emptyWindow(to)) return false;
    auto accepts = [&](const auto& r) {
      return r.isFeasible(Direction::Forward, e.target_id, working, from, to, e.value);
    };
    if (!all_of(accepts, hardRules)) return false;
    L next = extendLabel<L>(updateRules, Direction::Forward, working, e.target_id, from, to, e.value);
    next.parent = nullptr;
    working = std::move(next);
    at = e.target_id;
  }
  return at == target;
}

// The plain sum of the edges' costs, each rounded onto the integer scale,
// in model units.
template <class G>
double originalPathCost(const G& g, const std::vector<unsigned>& edges) {
  int64_t sum = 0;
  for (const unsigned id : edges) sum += roundEdgeCost(edgeById(g, id).value.cost);
  return static_cast<double>(sum) / kCostMultiplier;
}

// setupData() of every rule of a set-up tuple, in tuple order.
template <class Tuple>
void setupAll(const Tuple& rules) {
  std::apply([](auto&... r) { (r.setupData(), ...); }, rules);
}

// Whether the tables of every rule of a set-up tuple are sized to n
// vertices: a search on tables that setupData() never built would read out
// of range.
template <class Tuple>
bool setupReady(const Tuple& rules, std::size_t n) {
  auto ready = [n](const auto& r) {
    if constexpr (requires { r.bitPositions; }) return r.bitPositions.size() == n;
    if constexpr (requires { r.slots; }) return r.slots.size() == n;
    return true;
  };
  return std::apply([&](const auto&... r) { return (ready(r) && ...); }, rules);
}

}  // namespace labeling
}  // namespace ravlen
