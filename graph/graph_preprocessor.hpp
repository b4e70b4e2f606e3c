#pragma once

// GraphPreprocessor<G>: the preprocessor of the graph variants with
// resources. Before the dead-end sweep, chain contraction and compaction
// of its base it bounds the first resource: the earliest value at which a
// path from the source can be at each vertex and the latest value from
// which the target can still be reached, both within the vertex windows.
// Vertices outside either search and edges that no path between the bounds
// can use are switched off, and every window is narrowed to the bounds.
//
// Threading: the two searches may run as two tasks of the first pool; each
// only reads the graph and the filter and writes its own array, and the
// filter is narrowed on the calling thread after both have ended.

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/exec.hpp"
#include "graph/graph_preprocessor_no_resource.hpp"
#include "graph/graph_support.hpp"

namespace ravlen {

template <class G>
class GraphPreprocessor final : public GraphPreprocessorNoResource<G> {
  using Base = GraphPreprocessorNoResource<G>;

 public:
  GraphPreprocessor(Exec& ex, GraphSupport<G>* sup, GraphMapper<G>* map, G& g, model::GraphSourceTargets& st,
                    int32_t negCostPropType, std::vector<int32_t> rules, bool multiThread,
                    GraphSupport<G>* resSupport, std::vector<int32_t>& earliestValues,
                    std::vector<int32_t>& latestValues)
      : Base(ex, sup, map, g, st, negCostPropType, std::move(rules), multiThread),
        resourceSupport(resSupport),
        earliest(earliestValues),
        latest(latestValues) {}

  // Picks the pipeline from the classification values; throws
  // std::domain_error "Missing implementation" before any change when no
  // pipeline fits.
  void preprocess() override {
    const auto& rules = this->ruleProps;
    if (rules.empty()) throw std::domain_error("Missing implementation");
    const int32_t type = this->negativeCostPropType;
    if (type < 0 || type > 2) throw std::domain_error("Missing implementation");
    if (this->sourceTargets.targets.size() != 1) return;
    if (type == 0 && rules.size() == 1 && (rules[0] == 0 || rules[0] == 1)) {
      preprocess_None_GE();
      return;
    }
    preprocess_base();
    this->removeDeadends(false);
    std::vector<typename Base::Chain> none;
    this->mapper->reduceGraph(this->filter, none);
  }

  // Resource bounds: the two searches, the edge test, the window update.
  void preprocess_base() {
    auto& g = this->graph;
    auto& flt = this->filter;
    const std::size_t n = g.num_vertices();
    if (!this->boundsSized) {
      this->boundsSized = true;
      earliest.resize(n, GraphSupport<G>::maxValue);
      latest.resize(n, -GraphSupport<G>::maxValue);
    }
    resourceSupport->forwardCompletionBounds.assign(n, GraphSupportInterface::minCost);
    resourceSupport->backwardCompletionBounds.assign(n, GraphSupportInterface::minCost);

    const bool parallel = this->multiThreading && this->exec.settings->NumThreads >= 2;
    if (parallel) {
      // Both searches read the filter as it stood before either; the
      // narrowing waits for the join so that no search reads a mask that is
      // being written.
      std::vector<bool> reached[2];
      this->exec.runBatch(Exec::Pool::First, 2, [&](std::size_t i) {
        reached[i] = i == 0 ? propagateBounds(Direction::Forward, earliest)
                            : propagateBounds(Direction::Backward, latest);
      });
      flt.update_is_existing_vertices(reached[0]);
      flt.update_is_existing_vertices(reached[1]);
    } else {
      flt.update_is_existing_vertices(propagateBounds(Direction::Forward, earliest));
      flt.update_is_existing_vertices(propagateBounds(Direction::Backward, latest));
    }

    auto& edges = flt.is_existing_edges();
    std::vector<uint32_t> unusable;
    for (std::size_t i = 0; i < n; ++i) {
      if (!flt.is_existing_vertex(i)) continue;
      unusable.clear();
      for (const auto& e : g.out_graph[i].edges)
        if (edges[e.value.id] && int64_t{latest[e.target_id]} < int64_t{earliest[i]} + consumption(e))
          unusable.push_back(e.value.id);
      for (const uint32_t e : unusable) edges[e] = false;
    }
    for (std::size_t v = 0; v < n; ++v) {
      g.out_graph[v].value[0] = earliest[v];
      g.out_graph[v].value[1] = latest[v];
    }
  }

  // One search; returns the vertices it reached (the caller narrows the
  // filter with them). Forward: the least arrival value at every vertex
  // within the windows, from lb(source). Backward: the largest value at
  // every vertex from which the target is reached within the windows, from
  // ub(target), into negative values as well. A value is expanded again
  // only when it improved, so the searches end on zero-consumption cycles
  // and stay exact with negative consumptions; sums are taken in 64 bits.
  std::vector<bool> propagateBounds(Direction direction, std::vector<int32_t>& values) const {
    const auto& g = this->graph;
    const auto& flt = this->filter;
    const std::size_t n = g.num_vertices();
    const bool forward = direction == Direction::Forward;
    std::vector<bool> visited(n, false);
    std::vector<bool> labelled(n, false);
    for (std::size_t j = 0; j < n; ++j)
      if (flt.is_existing_vertex(j))
        values[j] = forward ? GraphSupport<G>::maxValue : -GraphSupport<G>::maxValue;
    using Pair = std::pair<uint32_t, int32_t>;
    std::vector<Pair> heap;
    // Smallest value on top forward, largest backward.
    auto after = [forward](const Pair& a, const Pair& b) {
      return forward ? a.second > b.second : a.second < b.second;
    };
    const uint32_t start = forward ? this->sourceId() : this->targetId();
    if (start >= n) return visited;
    values[start] = forward ? lb(start) : ub(start);
    labelled[start] = true;
    heap.push_back({start, values[start]});
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), after);
      const auto [v, x] = heap.back();
      heap.pop_back();
      if (x != values[v] || !flt.is_existing_vertex(v)) continue;
      visited[v] = true;
      const auto& lists = forward ? g.out_graph : g.in_graph;
      for (const auto& e : lists[v].edges) {
        const uint32_t w = e.target_id;
        if (!flt.is_existing_vertex(w) || !flt.is_existing_edge(e.value.id)) continue;
        const int64_t c = consumption(e);
        int32_t y;
        if (forward) {
          const int64_t arrival = std::max<int64_t>(lb(w), values[v] + c);
          if (ub(w) < arrival) continue;
          y = static_cast<int32_t>(arrival);
          if (labelled[w] && y >= values[w]) continue;
        } else {
          const int64_t departure = std::min<int64_t>(ub(w), values[v] - c);
          if (lb(w) > departure) continue;
          y = static_cast<int32_t>(departure);
          if (labelled[w] && y <= values[w]) continue;
        }
        values[w] = y;
        labelled[w] = true;
        heap.push_back({w, y});
        std::push_heap(heap.begin(), heap.end(), after);
      }
    }
    return visited;
  }

  // Bounds, dead ends and chains with the consumption summed along each
  // chain, compaction.
  void preprocess_None_GE() {
    preprocess_base();
    this->removeDeadends(true);
    std::vector<typename Base::Chain> chains = this->findChains();
    auto& g = this->graph;
    this->removeChains(chains, [&g](auto& value, const auto& chainEdges) {
      const uint32_t first = chainEdges.front();
      for (const uint32_t e : chainEdges) {
        if (e == first) continue;
        const auto& add = g.edge_table[e]->value.consumption;
        const std::size_t k = std::min(std::size(add), std::size(value.consumption));
        for (std::size_t r = 0; r < k; ++r) value.consumption[r] += add[r];
      }
    });
    this->mapper->reduceGraph(this->filter, chains);
  }

  GraphSupport<G>* resourceSupport;
  std::vector<int32_t>& earliest;
  std::vector<int32_t>& latest;

 private:
  int32_t lb(uint32_t v) const { return this->graph.out_graph[v].value[0]; }
  int32_t ub(uint32_t v) const { return this->graph.out_graph[v].value[1]; }
  template <class Entry>
  static int64_t consumption(const Entry& e) {
    return e.value.consumption[0];
  }
};

}  // namespace ravlen
