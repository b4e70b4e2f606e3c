#pragma once

// RcsppOnlyOnce: the cheapest pricing heuristic. One breadth-first pass
// from the source along out-edges and one from the target along in-edges
// give every vertex at most one label per direction: the label of the
// first edge that reaches it under the hard rules, however costly. The
// passes are then joined over every edge from a forward-labelled tail to a
// backward-labelled head. No dominance, no storage, no bound: one search
// is linear in the size of the graph.
//
// Threading: everything runs on the calling thread; the path store is
// appended without a lock and the support's cost bound is left alone.
//
// With a stop request, the passes and the joining poll it per vertex and
// return early once it is raised (an incomplete store).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "core/logger.hpp"
#include "core/stop_request.hpp"
#include "graph/graph_filter.hpp"
#include "graph/graph_support.hpp"
#include "graph/rcspp_interface.hpp"
#include "labeling/rcspp_common.hpp"
#include "labeling/rule_tuple.hpp"

namespace ravlen {

template <class G, class L, class HardRules, class SoftRules, class UpdateRules>
class RcsppOnlyOnce final : public RcsppInterface {
 public:
  using Graph = G;
  using Label = L;
  using VertexData = typename G::vertex_value_type;
  using EdgeData = typename G::edge_value_type;
  static constexpr std::size_t targetIdIndex_ = 0;

  RcsppOnlyOnce(Logger& log, GraphSupport<G>& support, HardRules hardRules, SoftRules softRules,
                UpdateRules updateRules, std::size_t numResources, const StopRequest* stop = nullptr)
      : logger_(log),
        stop_(stop),
        graphSupport_(support),
        graph_(support.graph),
        source_(support.sourceTargets.source),
        sourceTargets_(support.sourceTargets),
        hardRules_(hardRules),
        softRules_(softRules),
        updateRules_(updateRules),
        numResources_(numResources) {}

  // The ng-set and rank-1 tables must have been prepared through the exact
  // engine's setupData(): the rule objects are shared.
  void solve() override {
    // The filter must be sized before a pass reads it; a caller that
    // skipped initialize() gets it done here rather than an out-of-range
    // read.
    initialize();
    targetDual_ = graphSupport_.getTargetDual(targetIdIndex_);
    const std::size_t n = graph_.num_vertices();
    if (n == 0) return;
    const uint32_t source = model::value(source_);
    const uint32_t targetVertex = model::value(target());
    if (source >= n || targetVertex >= n) throw std::logic_error("Source or target is not a vertex of the graph");
    // The ng-set and rank-1 rules sit among the hard rules.
    if (!labeling::setupReady(hardRules_, n))
      throw std::logic_error("Ng-set and rank-1 tables are not set up for this graph: run setupData() first");

    std::array<std::vector<L>, 2> labels{std::vector<L>(n), std::vector<L>(n)};
    for (auto& side : labels)
      for (L& l : side) l.vertex = L::kNoEdge;
    std::array<std::vector<bool>, 2> reached{std::vector<bool>(n, false), std::vector<bool>(n, false)};

    pass(Direction::Forward, source, labels[0], reached[0]);
    pass(Direction::Backward, targetVertex, labels[1], reached[1]);

    const labeling::PathEnds ends = pathEnds();
    for (uint32_t i = 0; i < n; ++i) {
      if (stopped()) return;
      if (!reached[0][i]) continue;
      const VertexData& iData = vertexData(i);
      for (const auto& e : graph_.out_graph[i].edges) {
        const uint32_t j = e.target_id;
        if (reached[1][j] && ends.mayJoin(labels[0][i], labels[1][j]))
          splice(labels[0][i], labels[1][j], iData, vertexData(j), e.value);
      }
    }
  }

  void clearGraphSupport() override { graphSupport_.clear(); }
  const std::vector<FoundPath>& getPaths() const override { return graphSupport_.paths; }
  std::vector<FoundPath>& getPaths() override { return graphSupport_.paths; }
  void setupData() override {}

  double calculateOriginalCost(const std::vector<unsigned>& edges) const override {
    return labeling::originalPathCost(graph_, edges);
  }
  // Subtracts the target dual read by the last solve.
  int64_t calculateReducedCost(const std::vector<unsigned>& edges, std::size_t /*targetIndex*/) const override {
    return calculateCost(edges, [](const EdgeData& e) { return e.reducedCost; }) - targetDual_;
  }

  void initialize() override {
    if (initialized_) return;
    filter_.resize_vertices(graph_.num_vertices());
    filter_.resize_edges(graph_.num_edges());
    initialized_ = true;
  }

  bool hasResources() const override { return true; }
  bool acceptsPath(const std::vector<unsigned>& edges, std::size_t targetIndex) const override {
    return targetIndex == targetIdIndex_ &&
           labeling::replayPathAccepted<L>(graph_, model::value(source_), model::value(target()), hardRules_,
                                           updateRules_, numResources_, edges);
  }
  void enableSoftDominance() override {}
  void setLabelLimit(uint32_t) override {}
  void clearFilter() override { filter_.reset(); }
  bool setFilter(unsigned k) override { return graphSupport_.setFilter(k, filter_); }
  void removeEdges(const std::vector<uint8_t>& mask) override { graph::removeMaskedEdges(filter_, mask); }
  bool boundPathsByEdge(int64_t, std::vector<int64_t>&) override { return false; }
  bool pricesEdgeUse() const override { return false; }

  template <class CostFn>
  int64_t calculateCost(const std::vector<unsigned>& edges, CostFn cost) const {
    return labeling::replayPathCost<L>(graph_, model::value(source_), updateRules_, numResources_, edges, cost);
  }

  // For tests and diagnostics.
  graph::GraphFilter& filter() noexcept { return filter_; }
  int64_t targetDual() const noexcept { return targetDual_; }

 private:
  model::VertexId target() const { return sourceTargets_.targets.front(); }
  labeling::PathEnds pathEnds() const {
    const bool simple = graphSupport_.pathSense == model::PathSense::Simple;
    return {model::value(source_), model::value(target()), simple};
  }
  const VertexData& vertexData(uint32_t v) const { return graph_.out_graph[v].value; }
  bool stopped() const { return stop_ != nullptr && stop_->stopRequested(); }

  // Breadth-first from s: every vertex gets the first accepted extension
  // that reaches it and is expanded once. A vertex with an empty window is
  // never labelled, nor is s when its own window is empty.
  void pass(Direction d, uint32_t s, std::vector<L>& labels, std::vector<bool>& reached) {
    const VertexData& sData = vertexData(s);
    if (labeling::emptyWindow(sData)) return;
    const bool forward = d == Direction::Forward;
    labels[s] = makeStartLabel<L>(updateRules_, d, s, sData, numResources_);
    reached[s] = true;
    std::deque<unsigned> queue{s};
    const labeling::PathEnds ends = pathEnds();
    while (!queue.empty()) {
      if (stopped()) return;
      const uint32_t v = queue.front();
      queue.pop_front();
      const L& parent = labels[v];
      const VertexData& vData = vertexData(v);
      const auto& edges = forward ? graph_.out_graph[v].edges : graph_.in_graph[v].edges;
      for (const auto& e : edges) {
        const uint32_t w = e.target_id;
        if (!filter_.is_existing_edge(e.value.id)) continue;
        if (reached[w] || w == s || !ends.mayExtend(d, v, v == s, w)) continue;
        const VertexData& wData = vertexData(w);
        if (labeling::emptyWindow(wData)) continue;
        if (!all_of([&](const auto& r) { return r.isFeasible(d, w, parent, vData, wData, e.value); }, hardRules_))
          continue;
        labels[w] = extendLabel<L>(updateRules_, d, parent, w, vData, wData, e.value);
        reached[w] = true;
        queue.push_back(w);
      }
    }
  }

  // The joint hard test (no rank-1 joining cost: each half carries only its
  // own cut terms), then the keep rule.
  void splice(const L& fw, const L& bw, const VertexData& tailData, const VertexData& headData, const EdgeData& edge) {
    bool ok = true;
    isFeasibleSpliceAll(hardRules_, ok, fw, bw, tailData, headData, edge);
    if (!ok) return;
    std::vector<unsigned> path = labeling::joinedEdges(fw, edge.id, bw);
    const int64_t c = labeling::addSaturated(labeling::addSaturated(fw.cost, bw.cost), edge.reducedCost);
    const int64_t d = labeling::subSaturated(c, targetDual_);
    if (!(d < -static_cast<int64_t>(path.size()))) return;
    graphSupport_.paths.push_back(FoundPath{d, targetIdIndex_, std::move(path)});
  }

  Logger& logger_;
  const StopRequest* stop_;
  GraphSupport<G>& graphSupport_;
  const G& graph_;
  graph::GraphFilter filter_;
  const model::VertexId& source_;
  // The target is read through the record each time: its list may still
  // grow, so no reference into it is kept.
  const model::GraphSourceTargets& sourceTargets_;
  int64_t targetDual_ = 0;
  HardRules hardRules_;
  SoftRules softRules_;
  UpdateRules updateRules_;
  std::size_t numResources_;
  bool initialized_ = false;
};

// The one-pass heuristic of a layout.
template <class Layout>
using RcsppOnlyOnceOf = RcsppOnlyOnce<typename GraphOfLayout<Layout>::type, typename Layout::Label,
                                      typename Layout::HardRules, typename Layout::SoftRules,
                                      typename Layout::UpdateRules>;

}  // namespace ravlen
