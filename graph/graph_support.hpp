#pragma once

// GraphSupport<G>: the graph support of the graph variants with resources.
// On top of GraphSupportNoResource it keeps per vertex the bucket step of the
// first resource, the earliest and latest first-resource values that the
// resource preprocessing computes, and the forward and backward completion
// bounds that the labeling adds to label costs in its bound tests.
//
// Threading: no lock. The arrays are written on the one task that
// preprocesses the graph model or initialises its engines; during pricing
// they are only read.

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "graph/graph_support_no_resource.hpp"

namespace ravlen {

template <class G>
class GraphSupport : public GraphSupportNoResource<G> {
  using Base = GraphSupportNoResource<G>;

 public:
  // The earliest value at a vertex that the forward propagation did not
  // reach (not the largest int, so that a consumption can still be added).
  static constexpr int32_t maxValue = 1073741823;
  // The step of a vertex on no cycle.
  static constexpr int32_t noCycleStep = 536870911;

  GraphSupport(Logger& log, G& g, model::GraphSourceTargets& st, bool isGraphShared, model::PathSense sense)
      : Base(log, g, st, isGraphShared, sense) {
    if (st.targets.size() != 1) throw std::logic_error("Does not support mulitple targets");
    checkRecordSizes();
    // Sized here, not only by the preprocessing, so that a graph model that
    // is never preprocessed (a shared graph) has them as well.
    forwardCompletionBounds.assign(g.num_vertices(), GraphSupportInterface::minCost);
    backwardCompletionBounds.assign(g.num_vertices(), GraphSupportInterface::minCost);
  }

  // Compacts the per-vertex bounds to the vertices that exist in the filter,
  // keeping their order (the order in which the graph reduction renumbers
  // them). The step sizes are computed after compaction and are left alone.
  void updateWeights(const graph::GraphFilter& filter) override {
    for (auto* array : {&earliest, &latest})
      if (!array->empty()) compactVertexArray(filter, *array);
    for (auto* array : {&forwardCompletionBounds, &backwardCompletionBounds})
      if (!array->empty()) compactVertexArray(filter, *array);
  }

  // Computes the steps once; the engines call it while stepSizesSetUp is false.
  void initializeStepSize() {
    this->stepSizesSetUp = true;
    stepSizes.resize(this->graph.num_vertices(), 1);
    calculateStepSize();
  }

  // The step of a vertex i is the least first-resource consumption of an
  // in-edge u -> i with i reaching u, or of an out-edge i -> w with w
  // reaching i; noCycleStep when there is none. Such an edge lies on a cycle
  // through i exactly when its other end is in i's strongly connected
  // component (a self-loop always is), so the components replace a
  // reachability matrix: linear time and memory. A least consumption of 0
  // becomes 1 unless i lies on a cycle that consumes nothing at all: with
  // unit buckets around i every cycle of positive total still moves to a
  // later bucket, while a cycle of zero total keeps step 0.
  void calculateStepSize() {
    const auto& g = this->graph;
    const std::size_t n = g.num_vertices();
    const std::vector<uint32_t> comp = stronglyConnectedComponents(g);
    const std::vector<bool> zero = onZeroCycle(g);
    for (std::size_t i = 0; i < n; ++i) {
      int32_t s = noCycleStep;
      const auto& ins = g.in_graph[i].edges;
      const auto& outs = g.out_graph[i].edges;
      if (!ins.empty() && !outs.empty()) {
        for (const auto& e : ins)
          if (comp[e.target_id] == comp[i]) s = std::min(s, e.value.consumption[0]);
        for (const auto& e : outs)
          if (comp[e.target_id] == comp[i]) s = std::min(s, e.value.consumption[0]);
      }
      if (s == 0 && !zero[i]) s = 1;
      stepSizes[i] = s;
    }
  }

  // Per vertex: whether it lies on a cycle whose edges all have a
  // first-resource consumption of 0 (the components of the zero edges).
  static std::vector<bool> onZeroCycle(const G& g) {
    const auto isZero = [](const auto& value) { return value.consumption[0] == 0; };
    const std::vector<uint32_t> comp = stronglyConnectedComponents(g, isZero);
    std::vector<uint32_t> size(g.num_vertices(), 0);
    for (const uint32_t c : comp) ++size[c];
    std::vector<bool> zero(g.num_vertices(), false);
    for (std::size_t i = 0; i < g.num_vertices(); ++i) {
      zero[i] = size[comp[i]] > 1;
      for (const auto& e : g.out_graph[i].edges)
        if (e.target_id == i && isZero(e.value)) zero[i] = true;
    }
    return zero;
  }
  // Whether the graph holds a cycle of zero first-resource consumption.
  static bool hasZeroCycle(const G& g) {
    const std::vector<bool> zero = onZeroCycle(g);
    return std::find(zero.begin(), zero.end(), true) != zero.end();
  }

  // Reachability along out-lists (direction 0: R[i][x] when x is reached
  // from i by one or more edges) or in-lists (direction 1) by Warshall's
  // closure: n^2 bits and n^3 time, for small graphs only (it checks the
  // component method above).
  static std::vector<std::vector<bool>> transitiveClosure(const G& g, int direction) {
    const std::size_t n = g.num_vertices();
    std::vector<std::vector<bool>> r(n, std::vector<bool>(n, false));
    const auto& lists = direction == 0 ? g.out_graph : g.in_graph;
    for (std::size_t i = 0; i < n; ++i)
      for (const auto& e : lists[i].edges) r[i][e.target_id] = true;
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t k = 0; k < n; ++k) {
        if (k == j || !r[k][j]) continue;
        for (std::size_t l = 0; l < n; ++l)
          if (l != j && l != k && r[j][l]) r[k][l] = true;
      }
    return r;
  }

  // The largest value of the grid lb, lb + s, lb + 2s, ... (s the vertex's
  // step, by magnitude) that is at most min(value, ub); lb when that is at
  // most lb or the step is 0, so a zero step never divides.
  int32_t roundToStep(const G& g, uint32_t v, int32_t value) const {
    const auto& window = g.out_graph[v].value;
    const int64_t lb = window[0];
    const int64_t h = std::min<int64_t>(value, window[1]);
    const int64_t s = stepSizes[v];
    if (lb < h && s != 0) return static_cast<int32_t>(h - (h - lb) % s);
    return static_cast<int32_t>(lb);
  }

  // Keeps entry i for every vertex i that exists in the filter, in order.
  template <class T>
  static void compactVertexArray(const graph::GraphFilter& filter, std::vector<T>& array) {
    std::size_t k = 0;
    const std::size_t n = std::min(array.size(), filter.is_existing_vertices().size());
    for (std::size_t i = 0; i < n; ++i)
      if (filter.is_existing_vertex(i)) array[k++] = array[i];
    array.resize(k);
  }

  // Component number of every vertex over the edges whose value passes
  // keep (iterative Tarjan, no recursion, so long paths cannot overflow the
  // stack).
  static std::vector<uint32_t> stronglyConnectedComponents(const G& g) {
    return stronglyConnectedComponents(g, [](const auto&) { return true; });
  }
  template <class Keep>
  static std::vector<uint32_t> stronglyConnectedComponents(const G& g, Keep&& keep) {
    const std::size_t n = g.num_vertices();
    constexpr uint32_t unset = 0xFFFFFFFFu;
    std::vector<uint32_t> index(n, unset), low(n, 0), comp(n, unset);
    std::vector<uint32_t> stack;
    std::vector<bool> onStack(n, false);
    std::vector<std::pair<uint32_t, std::size_t>> calls;  // vertex, next out-edge
    uint32_t counter = 0, components = 0;
    for (std::size_t root = 0; root < n; ++root) {
      if (index[root] != unset) continue;
      calls.push_back({static_cast<uint32_t>(root), 0});
      while (!calls.empty()) {
        auto& [v, next] = calls.back();
        if (next == 0 && index[v] == unset) {
          index[v] = low[v] = counter++;
          stack.push_back(v);
          onStack[v] = true;
        }
        const auto& outs = g.out_graph[v].edges;
        if (next < outs.size()) {
          const auto& edge = outs[next++];
          if (!keep(edge.value)) continue;
          const uint32_t w = edge.target_id;
          if (index[w] == unset) {
            calls.push_back({w, 0});
          } else if (onStack[w]) {
            low[v] = std::min(low[v], index[w]);
          }
          continue;
        }
        const uint32_t done = v;
        calls.pop_back();
        if (low[done] == index[done]) {
          uint32_t w;
          do {
            w = stack.back();
            stack.pop_back();
            onStack[w] = false;
            comp[w] = components;
          } while (w != done);
          ++components;
        }
        if (!calls.empty()) low[calls.back().first] = std::min(low[calls.back().first], low[done]);
      }
    }
    return comp;
  }

  std::vector<int32_t> stepSizes;
  std::vector<int32_t> earliest;
  std::vector<int32_t> latest;
  // Added to the cost of forward and of backward labels in the labeling's
  // bound tests; minCost everywhere, so they never prune by themselves.
  std::vector<int64_t> forwardCompletionBounds;
  std::vector<int64_t> backwardCompletionBounds;

 private:
  // Every vertex value must hold a window and every edge a first-resource
  // consumption (only the vector variant can lack them).
  void checkRecordSizes() const {
    const auto& g = this->graph;
    for (std::size_t v = 0; v < g.num_vertices(); ++v) {
      if (std::size(g.out_graph[v].value) < 2)
        throw std::logic_error("Vertex " + std::to_string(v) + " has no first-resource window");
      for (const auto& e : g.out_graph[v].edges)
        if (std::size(e.value.consumption) < 1)
          throw std::logic_error("Edge " + std::to_string(e.value.id) + " has no first-resource consumption");
    }
  }
};

}  // namespace ravlen
