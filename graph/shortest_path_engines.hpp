#pragma once

// The resource-free pricing engines: DirectedAcyclic
// (instance type 0) relaxes the out-edges in a topological order computed
// once; Dijkstra (instance type 1) runs the heap search of the graph container --
// or, on a call whose graph has a negative reduced cost, a label-correcting
// search that is exact while no negative cycle is reachable. When one is,
// a graph of simple paths is priced by the elementary search of
// graph/elementary_paths.hpp (branching rows can make such cycles on a graph
// that had none), while a graph of walks raises std::domain_error naming the
// graph: its walks are unbounded. Both search from the
// source to all vertices at once and report one path for every target that
// prices out. Class templates over the graph type, used with graph::G0.
//
// Threading: no lock. One task at a time drives an engine; its appends to
// the support's path store need no lock. The reduced costs are written
// before solve runs.
//
// The label-correcting search, the only one that can take long (up to
// vertices times edges relaxations), polls the stop request it was given
// and then returns without paths.

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/logger.hpp"
#include "core/stop_request.hpp"
#include "graph/elementary_paths.hpp"
#include "graph/graph_filter.hpp"
#include "graph/graph_support_no_resource.hpp"
#include "graph/rcspp_interface.hpp"
#include "graph/scaled_cost.hpp"
#include "graph/types.hpp"

namespace ravlen {

namespace detail {

// What the two engines share: every operation except the search.
template <class G>
class NoResourceEngine : public RcsppInterface {
 public:
  // The largest signed 64-bit value: a vertex the search did not reach.
  static constexpr int64_t unreached = std::numeric_limits<int64_t>::max();

  NoResourceEngine(Logger& log, GraphSupportNoResource<G>& sup, model::GraphSourceTargets& st,
                   const StopRequest* stopRequest = nullptr)
      : logger(log),
        support(sup),
        graph(sup.getGraph()),
        source(st.source),
        sourceTargets(st),
        stop(stopRequest) {}

  void clearGraphSupport() override { support.clear(); }
  const std::vector<FoundPath>& getPaths() const override { return support.paths; }
  std::vector<FoundPath>& getPaths() override { return support.paths; }
  void setupData() override {}
  bool hasResources() const override { return false; }
  // Without resources every walk along the graph from the source to the
  // target is one.
  bool acceptsPath(const std::vector<unsigned>& edges, std::size_t targetIndex) const override {
    if (edges.empty() || targetIndex >= sourceTargets.targets.size()) return false;
    uint32_t at = model::value(source);
    for (const unsigned e : edges) {
      if (e >= graph.edge_table.size() || graph.edge_table[e] == nullptr) return false;
      if (graph.edge_table[e]->source_id != at) return false;
      at = graph.edge_table[e]->target_id;
    }
    return at == model::value(sourceTargets.targets[targetIndex]);
  }
  void enableSoftDominance() override {}
  void setLabelLimit(uint32_t) override {}
  void clearFilter() override { filter.reset(); }
  bool setFilter(unsigned k) override { return support.setFilter(k, filter); }
  void removeEdges(const std::vector<uint8_t>& mask) override { graph::removeMaskedEdges(filter, mask); }
  bool boundPathsByEdge(int64_t, std::vector<int64_t>&) override { return false; }
  bool pricesEdgeUse() const override { return false; }

  // The plain sum of the edges' costs, in list order from 0.
  double calculateOriginalCost(const std::vector<unsigned>& edges) const override {
    double sum = 0.0;
    for (const unsigned e : edges) sum += graph.edge_table[e]->value.cost;
    return sum;
  }

  // The sum of the edges' reduced costs minus the scaled dual of the target.
  int64_t calculateReducedCost(const std::vector<unsigned>& edges, std::size_t targetIndex) const override {
    return subChecked(sumReducedCost(edges), support.getTargetDual(targetIndex), "calculateReducedCost");
  }

  // Read access to the result of the last search (tests, diagnostics).
  const std::vector<int64_t>& getDistances() const { return distances; }
  const std::vector<uint32_t>& getPredecessors() const { return predecessors; }
  const graph::GraphFilter& getFilter() const { return filter; }

 protected:
  uint32_t graphId() const { return model::value(graph.user_graph_id); }

  int64_t addChecked(int64_t a, int64_t b, const char* where) const {
    return graph::addChecked(a, b, graphId(), where);
  }
  int64_t subChecked(int64_t a, int64_t b, const char* where) const {
    return graph::subChecked(a, b, graphId(), where);
  }

  int64_t sumReducedCost(const std::vector<unsigned>& edges) const {
    int64_t sum = 0;
    for (const unsigned e : edges) sum = addChecked(sum, graph.edge_table[e]->value.reducedCost, "a path");
    return sum;
  }

  // The source as an index; a source outside the graph is an internal
  // error of the caller, refused instead of read out of range.
  uint32_t checkedSource() const {
    const uint32_t s = model::value(source);
    if (s >= graph.num_vertices())
      throw std::logic_error(fmt::format("Source vertex {} is not a vertex of graph {}", s, graphId()));
    return s;
  }

  // The filter sized to the graph: every vertex and edge exists.
  void sizeFilter() {
    filter.resize_vertices(graph.num_vertices());
    filter.resize_edges(graph.num_edges());
  }

  // For every target index in order: a target that the search did not
  // reach, or whose distance is not below its scaled dual, yields nothing;
  // otherwise its path (n edges) is stored when distance - dual < -n. A
  // target that is the source is a closed tour: its distance is that of the
  // cheapest return to the source over an in-edge from a reached vertex.
  void extractPaths() {
    const uint32_t s = model::value(source);
    const std::size_t n = distances.size();
    for (std::size_t i = 0; i < sourceTargets.targets.size(); ++i) {
      const uint32_t t = model::value(sourceTargets.targets[i]);
      if (t >= n) continue;
      const int64_t b = support.getTargetDual(i);
      const auto [dist, closing] = t == s ? cheapestReturn() : std::pair{distances[t], unreachedEdge};
      if (dist == unreached || !(dist < b)) continue;
      std::vector<unsigned> edges;
      if (t != s) {
        edges = edgeList(t);
      } else {
        const uint32_t tail = graph.edge_table[closing]->source_id;
        if (tail != s) edges = edgeList(tail);
        edges.push_back(closing);
      }
      const int64_t below = subChecked(dist, b, "path extraction");
      if (!(below < -static_cast<int64_t>(edges.size()))) continue;
      const int64_t rc = subChecked(sumReducedCost(edges), b, "path extraction");
      support.paths.push_back(FoundPath{rc, i, std::move(edges)});
    }
  }

  static constexpr unsigned unreachedEdge = std::numeric_limits<unsigned>::max();

  // The cheapest closed tour: the distance of a reached vertex plus the
  // reduced cost of its edge into the source, with that edge's id; a
  // self-loop at the source is a tour of one edge. unreached when no
  // in-edge of the source leaves a reached vertex.
  std::pair<int64_t, unsigned> cheapestReturn() const {
    const uint32_t s = model::value(source);
    std::pair<int64_t, unsigned> best{unreached, unreachedEdge};
    for (const auto& e : graph.in_graph[s].edges) {
      const int64_t d = distances[e.target_id];
      if (d == unreached) continue;
      const int64_t x = addChecked(d, e.value.reducedCost, "a closed tour");
      if (x < best.first) best = {x, e.value.id};
    }
    return best;
  }

  // The edges of the path to t (reached, not the source) from the source,
  // by the predecessor links. Each step follows the first out-edge of the
  // predecessor whose head is the current vertex ("Missing edge" when there
  // is none). The links of one search form a tree rooted at the source, so
  // at most n - 1 steps are taken; more would mean corrupt links and raise
  // std::logic_error instead of looping.
  std::vector<unsigned> edgeList(uint32_t t) const {
    const uint32_t s = model::value(source);
    const std::size_t n = predecessors.size();
    std::vector<unsigned> edges;
    uint32_t v = t;
    for (;;) {
      if (edges.size() >= n)
        throw std::logic_error(
            fmt::format("Predecessor links of the search in graph {} do not lead to the source", graphId()));
      const uint32_t u = predecessors[v];
      const auto& out = graph.out_graph[u].edges;
      auto it = out.begin();
      while (it != out.end() && it->target_id != v) ++it;
      if (it == out.end()) throw std::logic_error("Missing edge");
      edges.push_back(it->value.id);
      if (u == s) break;
      v = u;
    }
    std::reverse(edges.begin(), edges.end());
    return edges;
  }

 public:
  // Shared by both engines (the acyclic engine adds its order).
  Logger& logger;
  GraphSupportNoResource<G>& support;
  G& graph;
  graph::GraphFilter filter;
  const model::VertexId& source;
  model::GraphSourceTargets& sourceTargets;
  std::vector<int64_t> distances;
  std::vector<uint32_t> predecessors;
  bool initialized = false;
  const StopRequest* stop;
};

}  // namespace detail

template <class G>
class Dijkstra final : public detail::NoResourceEngine<G> {
  using Base = detail::NoResourceEngine<G>;

 public:
  // walks: the user graph's paths may repeat vertices (path sense N), so
  // a negative cycle makes the pricing unbounded.
  Dijkstra(Logger& log, GraphSupportNoResource<G>& sup, model::GraphSourceTargets& st, bool walks = false,
           const StopRequest* stopRequest = nullptr)
      : Base(log, sup, st, stopRequest), walks_(walks) {}

  void initialize() override {
    if (this->initialized) return;
    this->initialized = true;
    this->sizeFilter();
  }

  void solve() override {
    initialize();
    const uint32_t s = this->checkedSource();
    if (hasNegativeArc()) {
      if (!loggedFallback) {
        loggedFallback = true;
        this->logger.asyncLogger->debug(
            "Dijkstra: negative reduced costs in graph {}, pricing with a label-correcting search",
            this->graphId());
      }
      const Search result = labelCorrecting(s);
      // Links of a search cut short need not lead to the source.
      if (result == Search::Stopped) return;
      if (result == Search::NegativeCycle) {
        if (walks_)
          throw std::domain_error(fmt::format(
              "Dijkstra: graph {} has a cycle of negative reduced cost reachable from source vertex {}; "
              "walks through it make the pricing unbounded",
              this->graphId(), s));
        priceElementary(s);
        return;
      }
    } else {
      this->graph.dijkstra(
          s, true, [](const auto& e) { return e.value.reducedCost; }, this->distances, this->predecessors);
    }
    this->extractPaths();
  }

  // Whether the last solve used the label-correcting search, and whether
  // it went on to the elementary search.
  bool usedLabelCorrecting() const { return lastLabelCorrecting; }
  bool usedElementarySearch() const { return lastElementary; }

 private:
  // Branching rows and equality rows can make reduced costs negative on a
  // graph that was non-negative when it was classified; the heap search is
  // not exact then.
  bool hasNegativeArc() {
    lastElementary = false;
    for (const auto& v : this->graph.out_graph)
      for (const auto& e : v.edges)
        if (e.value.reducedCost < 0) return lastLabelCorrecting = true;
    return lastLabelCorrecting = false;
  }

  // FIFO label-correcting search (Bellman-Ford with a queue). Every label
  // of a vertex is the cost of a walk from the source; with no negative
  // cycle reachable these walks are simple, so a walk of n edges proves a
  // negative cycle. Same result conventions as the heap search: distances
  // of unreached vertices are `unreached`, their predecessors keep their
  // old entries; only strict improvements change a predecessor.
  enum class Search { Done, NegativeCycle, Stopped };
  Search labelCorrecting(uint32_t s) {
    const std::size_t n = this->graph.num_vertices();
    auto& dist = this->distances;
    auto& pred = this->predecessors;
    dist.assign(n, Base::unreached);
    pred.resize(n, 0);
    hops.assign(n, 0);
    inQueue.assign(n, 0);
    queue.clear();
    dist[s] = 0;
    queue.push_back(s);
    inQueue[s] = 1;
    std::optional<StopPoll> poll;
    if (this->stop != nullptr) poll.emplace(*this->stop);
    while (!queue.empty()) {
      if (poll && (*poll)()) return Search::Stopped;
      const uint32_t u = queue.front();
      queue.pop_front();
      inQueue[u] = 0;
      const int64_t du = dist[u];
      for (const auto& e : this->graph.out_graph[u].edges) {
        const int64_t d = this->addChecked(du, e.value.reducedCost, "the label-correcting search");
        const uint32_t h = e.target_id;
        if (d < dist[h]) {
          dist[h] = d;
          pred[h] = u;
          hops[h] = hops[u] + 1;
          if (hops[h] >= n) return Search::NegativeCycle;
          if (!inQueue[h]) {
            inQueue[h] = 1;
            queue.push_back(h);
          }
        }
      }
    }
    return Search::Done;
  }

  // The best elementary path to every target, kept by the rule of
  // extractPaths.
  void priceElementary(uint32_t s) {
    if (!loggedElementary) {
      loggedElementary = true;
      this->logger.asyncLogger->debug(
          "Dijkstra: a cycle of negative reduced cost in graph {}, pricing elementary paths",
          this->graphId());
    }
    lastElementary = true;
    const auto& targets = this->sourceTargets.targets;
    std::vector<uint32_t> ids;
    std::vector<int64_t> limits;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      ids.push_back(model::value(targets[i]));
      limits.push_back(this->support.getTargetDual(i));
    }
    auto best = elementary.solve(
        this->graph, s, ids, limits, this->graphId(), [](const auto& e) { return e.value.reducedCost; },
        this->stop);
    for (std::size_t i = 0; i < best.size(); ++i) {
      if (!best[i].found) continue;
      const int64_t rc = this->subChecked(best[i].cost, limits[i], "path extraction");
      if (!(rc < -static_cast<int64_t>(best[i].edges.size()))) continue;
      this->support.paths.push_back(FoundPath{rc, i, std::move(best[i].edges)});
    }
  }

  std::vector<std::size_t> hops;
  std::vector<uint8_t> inQueue;
  std::deque<uint32_t> queue;
  graph::ElementaryPaths<G> elementary;
  bool walks_;
  bool loggedFallback = false;
  bool loggedElementary = false;
  bool lastLabelCorrecting = false;
  bool lastElementary = false;
};

template <class G>
class DirectedAcyclic final : public detail::NoResourceEngine<G> {
  using Base = detail::NoResourceEngine<G>;

 public:
  using Base::Base;

  void initialize() override {
    if (this->initialized) return;
    this->initialized = true;
    this->graph.topological_sort(topologicalOrder);
    inOrder.assign(this->graph.num_vertices(), 0);
    for (const uint32_t v : topologicalOrder) inOrder[v] = 1;
    this->sizeFilter();
  }

  void solve() override {
    initialize();
    const std::size_t n = this->graph.num_vertices();
    auto& dist = this->distances;
    auto& pred = this->predecessors;
    const uint32_t s = this->checkedSource();
    dist.assign(n, Base::unreached);
    pred.resize(n, 0);
    dist[s] = 0;
    for (const uint32_t b : topologicalOrder) {
      const int64_t db = dist[b];
      if (db == Base::unreached) continue;
      for (const auto& e : this->graph.out_graph[b].edges) {
        const int64_t d = this->addChecked(db, e.value.reducedCost, "the acyclic search");
        if (d < dist[e.target_id]) {
          dist[e.target_id] = d;
          pred[e.target_id] = b;
        }
      }
    }
    // A reached vertex missing from the order lies on (or behind) a cycle:
    // its out-edges were never relaxed and the distances would be wrong.
    if (topologicalOrder.size() < n)
      for (std::size_t v = 0; v < n; ++v)
        if (!inOrder[v] && dist[v] != Base::unreached)
          throw std::domain_error(
              fmt::format("DirectedAcyclic: graph {} has a cycle reachable from source vertex {} (vertex {})",
                          this->graphId(), s, v));
    this->extractPaths();
  }

  // The vertices in topological order, computed once at initialisation.
  std::vector<uint32_t> topologicalOrder;

 private:
  std::vector<uint8_t> inOrder;
};

}  // namespace ravlen
