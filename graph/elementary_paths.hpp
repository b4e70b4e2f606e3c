#pragma once

// ElementaryPaths: least-cost elementary paths from one source to several
// targets on a graph whose edge lengths may form negative cycles, by
// decremental state-space relaxation. Each round labels walks of at most
// n - 1 edges (n the vertex count) that enter no vertex of the critical set
// twice; a label dominates another at the same vertex when its cost, its
// edge count and its set of visited critical vertices are all no larger.
// Every elementary path is such a walk, so a round's best walk to a target
// is a lower bound; when it repeats a vertex, the repeated vertices join the
// critical set and the round is run again, else it is the best elementary
// path. Each round adds at least one vertex, so there are at most n rounds.
// The critical set is kept from call to call: the same cycles tend to
// return with the next duals.
//
// The hop limit keeps every round finite whatever the cycles; the work grows
// with the size of the critical set, so this search is meant for the calls
// where a cheaper search has found a negative cycle, and it polls the stop
// request.
//
// Threading: no lock; one search at a time per object. The graph is only
// read.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "core/stop_request.hpp"
#include "graph/scaled_cost.hpp"
#include "graph/types.hpp"

namespace ravlen::graph {

template <class G>
class ElementaryPaths {
 public:
  struct Best {
    bool found = false;
    int64_t cost = 0;
    std::vector<unsigned> edges;  // source to target
  };

  // For every target index i: the least-cost elementary path from the
  // source to targets[i] when one costs less than limits[i] (found set,
  // cost the sum of the lengths), else nothing. A target equal to the
  // source yields the closed tour: an elementary path back to the source
  // (a self-loop at the source included). length(edge entry) gives an edge's length;
  // sums that leave 64 bits raise std::domain_error naming graphId.
  // A raised stop request ends the search with nothing found.
  template <class Length>
  std::vector<Best> solve(const G& graph, uint32_t source, const std::vector<uint32_t>& targets,
                          const std::vector<int64_t>& limits, uint32_t graphId, Length length,
                          const StopRequest* stop = nullptr) {
    const std::size_t n = graph.num_vertices();
    bitOf_.resize(n, kNone);
    if (source < n) makeCritical(source);
    std::vector<Best> best(targets.size());
    for (;;) {
      if (!label(graph, source, targets, graphId, length, stop)) return std::vector<Best>(targets.size());
      bool refined = false;
      for (std::size_t i = 0; i < targets.size(); ++i) {
        best[i] = Best{};
        const uint32_t t = targets[i];
        if (t >= n) continue;
        if (t == source) {
          const Tour tour = cheapestTour(graph, source, graphId, length);
          if (tour.label < 0 || tour.cost >= limits[i]) continue;
          std::vector<uint32_t> repeated;
          std::vector<unsigned> edges = walkOf(graph, tour.label, source, repeated);
          if (!repeated.empty()) {
            for (const uint32_t v : repeated) makeCritical(v);
            refined = true;
            continue;
          }
          edges.push_back(tour.edge);
          best[i] = Best{true, tour.cost, std::move(edges)};
          continue;
        }
        const int index = cheapestAt(t);
        if (index < 0 || labels_[static_cast<std::size_t>(index)].cost >= limits[i]) continue;
        std::vector<uint32_t> repeated;
        std::vector<unsigned> edges = walkOf(graph, index, source, repeated);
        if (!repeated.empty()) {
          for (const uint32_t v : repeated) makeCritical(v);
          refined = true;
          continue;
        }
        best[i] = Best{true, labels_[static_cast<std::size_t>(index)].cost, std::move(edges)};
      }
      if (!refined) return best;
    }
  }

  // Vertices of the critical set (tests, diagnostics).
  std::size_t criticalCount() const { return critical_.size(); }

 private:
  static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

  struct Label {
    int64_t cost;
    uint32_t vertex;
    uint32_t hops;
    int parent;     // label index, -1 at the source
    unsigned edge;  // edge id from the parent
    bool alive;
  };

  void makeCritical(uint32_t v) {
    if (bitOf_[v] != kNone) return;
    bitOf_[v] = static_cast<uint32_t>(critical_.size());
    critical_.push_back(v);
  }

  const uint64_t* maskOf(std::size_t label) const { return masks_.data() + label * words_; }

  bool hasBit(std::size_t label, uint32_t bit) const { return (maskOf(label)[bit / 64] >> (bit % 64)) & 1u; }

  // Whether the mask of label a is a subset of the mask of label b.
  bool subset(std::size_t a, std::size_t b) const {
    const uint64_t* x = maskOf(a);
    const uint64_t* y = maskOf(b);
    for (std::size_t w = 0; w < words_; ++w)
      if ((x[w] & ~y[w]) != 0) return false;
    return true;
  }

  // One round from the source over hop levels 0, 1, ..., n - 2; false when
  // the stop request cut it short.
  template <class Length>
  bool label(const G& graph, uint32_t source, const std::vector<uint32_t>& targets, uint32_t graphId,
             Length length, const StopRequest* stop) {
    const std::size_t n = graph.num_vertices();
    words_ = std::max<std::size_t>(1, (critical_.size() + 63) / 64);
    labels_.clear();
    masks_.clear();
    atVertex_.assign(n, {});
    if (source >= n) return true;
    std::optional<StopPoll> poll;
    if (stop != nullptr) poll.emplace(*stop);
    // Leaving the only target is of no use to any path, unless it is the
    // source, where a closed tour starts.
    const uint32_t stopAt = targets.size() == 1 && targets.front() != source ? targets.front() : kNone;
    addLabel(Label{0, source, 0, -1, 0, true}, -1);
    masks_[bitOf_[source] / 64] |= uint64_t{1} << (bitOf_[source] % 64);
    std::vector<std::size_t> level{0}, next;
    for (uint32_t hops = 0; hops + 1 < n && !level.empty(); ++hops) {
      next.clear();
      for (const std::size_t k : level) {
        if (poll && (*poll)()) return false;
        if (!labels_[k].alive || labels_[k].vertex == stopAt) continue;
        const uint32_t u = labels_[k].vertex;
        for (const auto& e : graph.out_graph[u].edges) {
          const uint32_t h = e.target_id;
          const uint32_t bit = bitOf_[h];
          if (bit != kNone && hasBit(k, bit)) continue;
          const int64_t cost = addChecked(labels_[k].cost, length(e), graphId, "the elementary search");
          extend(k, Label{cost, h, hops + 1, static_cast<int>(k), e.value.id, true}, bit, next);
        }
      }
      level.swap(next);
    }
    return true;
  }

  // The new label's mask starts as a copy of its parent's (by index: the
  // resize may move the masks).
  void addLabel(const Label& l, int parent) {
    labels_.push_back(l);
    const std::size_t at = masks_.size();
    masks_.resize(at + words_, 0);
    if (parent >= 0) {
      const auto from = masks_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(parent) * words_);
      std::copy(from, from + static_cast<std::ptrdiff_t>(words_), masks_.begin() + static_cast<std::ptrdiff_t>(at));
    }
    atVertex_[l.vertex].push_back(labels_.size() - 1);
  }

  // The extension of label `from` to l.vertex, unless a label there
  // dominates it; labels of the same hop count that it dominates die.
  void extend(std::size_t from, const Label& l, uint32_t bit, std::vector<std::size_t>& next) {
    addLabel(l, static_cast<int>(from));
    const std::size_t k = labels_.size() - 1;
    if (bit != kNone) masks_[k * words_ + bit / 64] |= uint64_t{1} << (bit % 64);
    std::vector<std::size_t>& here = atVertex_[l.vertex];
    for (std::size_t j = 0; j + 1 < here.size(); ++j) {
      const std::size_t o = here[j];
      if (!labels_[o].alive) continue;
      if (labels_[o].cost <= l.cost && labels_[o].hops <= l.hops && subset(o, k)) {
        labels_[k].alive = false;
        here.pop_back();
        return;
      }
    }
    for (std::size_t j = 0; j + 1 < here.size(); ++j) {
      const std::size_t o = here[j];
      if (labels_[o].alive && labels_[o].hops == l.hops && l.cost <= labels_[o].cost && subset(k, o))
        labels_[o].alive = false;
    }
    std::erase_if(here, [&](std::size_t o) { return !labels_[o].alive; });
    next.push_back(k);
  }

  struct Tour {
    int label = -1;  // the walk before the return, or -1 for none
    unsigned edge = 0;  // the edge back to the source
    int64_t cost = 0;
  };

  // The cheapest return to the source over any label's last vertex: labels
  // never enter the source, so each return closes a tour.
  template <class Length>
  Tour cheapestTour(const G& graph, uint32_t source, uint32_t graphId, Length length) const {
    Tour best;
    for (std::size_t k = 0; k < labels_.size(); ++k) {
      const Label& l = labels_[k];
      if (!l.alive) continue;
      for (const auto& e : graph.out_graph[l.vertex].edges) {
        if (e.target_id != source) continue;
        const int64_t cost = addChecked(l.cost, length(e), graphId, "the elementary search");
        if (best.label < 0 || cost < best.cost) best = Tour{static_cast<int>(k), e.value.id, cost};
      }
    }
    return best;
  }

  // The cheapest label at v (fewest edges among equal costs), or -1.
  int cheapestAt(uint32_t v) const {
    int best = -1;
    for (const std::size_t k : atVertex_[v]) {
      const Label& l = labels_[k];
      if (!l.alive) continue;
      if (best < 0) {
        best = static_cast<int>(k);
        continue;
      }
      const Label& b = labels_[static_cast<std::size_t>(best)];
      if (l.cost < b.cost || (l.cost == b.cost && l.hops < b.hops)) best = static_cast<int>(k);
    }
    return best;
  }

  // The edges of the label's walk from the source; the vertices it enters
  // more than once (the source counted as entered) go to `repeated`.
  std::vector<unsigned> walkOf(const G& graph, int index, uint32_t source,
                               std::vector<uint32_t>& repeated) const {
    std::vector<unsigned> edges;
    std::vector<uint8_t> seen(graph.num_vertices(), 0);
    seen[source] = 1;
    for (const Label* l = &labels_[static_cast<std::size_t>(index)]; l->parent >= 0;
         l = &labels_[static_cast<std::size_t>(l->parent)])
      edges.push_back(l->edge);
    std::reverse(edges.begin(), edges.end());
    for (const unsigned e : edges) {
      const uint32_t h = graph.getToVertex(model::EdgeId{e});
      if (seen[h] == 1) repeated.push_back(h);
      if (seen[h] < 2) ++seen[h];
    }
    return edges;
  }

  std::vector<uint32_t> critical_;
  std::vector<uint32_t> bitOf_;
  std::size_t words_ = 1;
  std::vector<Label> labels_;
  std::vector<uint64_t> masks_;
  std::vector<std::vector<std::size_t>> atVertex_;
};

}  // namespace ravlen::graph
