// Master: ng-set growth from the cycles of the paths the master solution
// uses.

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>
#include <unordered_set>

#include "master/master.hpp"

namespace ravlen {
namespace {

// Only graph models whose exact engine labels with resources read ng-sets;
// the resource-free ones carry setup data but ignore it.
bool readsNgSets(const model::GraphModel& gm) {
  // Callers use this as their guard: once it holds, they dereference the setup, the graph and the
  // exact engine without further tests. The null tests must stay ahead of hasResources().
  return gm.setup != nullptr && gm.graph != nullptr && gm.engines.exact() != nullptr &&
         gm.engines.exact()->hasResources();
}

// A path column as pricing tells columns apart: graph model, target and
// edges (the edges by pointer into the pool, compared by value).
using PathKey = std::tuple<uint32_t, std::size_t, const std::vector<unsigned>*>;
struct PathLess {
  bool operator()(const PathKey& a, const PathKey& b) const {
    // The tuples hold references, so comparing two keys copies no edge list. The pointers must
    // stay valid for as long as a set of keys is in use.
    return std::forward_as_tuple(std::get<0>(a), std::get<1>(a), *std::get<2>(a)) <
           std::forward_as_tuple(std::get<0>(b), std::get<1>(b), *std::get<2>(b));
  }
};
// The graph model must be set, so callers test it first. A column without a target gets the same
// key as one for target 0.
PathKey pathKey(const Column& col) {
  return {model::value(*col.graphModel), col.targetIndex.value_or(0), &col.edges};
}

}  // namespace

bool Master::hasSetupModels() const { return std::any_of(graphModels_.begin(), graphModels_.end(), readsNgSets); }

// Takes the tail of each edge and then the head of the last one, so n edges give n + 1 vertices.
// Consecutive edges are assumed to join; nothing here checks it.
Master::Cycle Master::getVertices(const model::GraphModel& gm, const std::vector<unsigned>& edges) const {
  if (edges.empty()) throw std::length_error("A path has at least one edge");
  Cycle vertices;
  vertices.reserve(edges.size() + 1);
  for (unsigned e : edges)
    vertices.push_back(static_cast<model::VertexId>(gm.graph->getFromVertex(static_cast<model::EdgeId>(e))));
  vertices.push_back(static_cast<model::VertexId>(gm.graph->getToVertex(static_cast<model::EdgeId>(edges.back()))));
  return vertices;
}

// Edges 0-3, 3-5, 5-0 give 0, 3, 5 rather than 0, 3, 5, 0. Only the last entry is dropped, so a
// pass through the source in the middle still counts as a repeat.
Master::Cycle Master::getNgVertices(const model::GraphModel& gm, const std::vector<unsigned>& edges) const {
  Cycle vertices = getVertices(gm, edges);
  // A closed path returns to its source by design: that return is no cycle.
  if (vertices.size() > 1 && vertices.front() == vertices.back()) vertices.pop_back();
  return vertices;
}

// The range starts at the first visit of the repeated vertex and stops before the second. A small
// cycle becomes a sorted set, so 5, 2, 7 and 2, 7, 5 are one key. A large one keeps its order,
// because createNgSet reads the repeated vertex from its front.
Master::Cycle Master::createCycle(Cycle::const_iterator first, Cycle::const_iterator last) const {
  Cycle cycle(first, last);
  if (cycle.size() > settings_.Master_NgSet_MaxSmallCycleSize) return cycle;
  std::sort(cycle.begin(), cycle.end());
  cycle.erase(std::unique(cycle.begin(), cycle.end()), cycle.end());
  return cycle;
}

// Pairs each repeated vertex with its nearest earlier visit, at most maxLength positions back. In
// 1, 2, 3, 2, 1 a maxLength of 2 finds only the cycle 2, 3; a maxLength of 4 also finds the one
// that starts at the first 1.
Master::CycleSet Master::getCycles(Cycle&& vertices, unsigned maxLength) const {
  CycleSet cycles;
  std::unordered_set<uint32_t> seen;
  for (std::size_t p = 0; p < vertices.size(); ++p) {
    // A first visit closes no cycle, so the backward scan runs for repeats only.
    if (seen.insert(model::value(vertices[p])).second) continue;
    // Clamped at 0, since p - maxLength would wrap around for positions near the start.
    const std::size_t stop = p > maxLength ? p - maxLength : 0;
    for (std::size_t q = p; q-- > stop;) {
      if (vertices[q] != vertices[p]) continue;
      cycles.insert(createCycle(vertices.begin() + static_cast<std::ptrdiff_t>(q),
                                vertices.begin() + static_cast<std::ptrdiff_t>(p)));
      break;
    }
  }
  return cycles;
}

// Extends the ng-sets so that the cycle's repeated vertex is still remembered when the path comes
// back to it. Returns true only if some set grew; full sets and vertices without a set are passed
// over.
bool Master::createNgSet(std::vector<std::vector<unsigned>>& ngSets, const Cycle& cycle) {
  const std::size_t limit =
      ngCapLifted_ ? 32u : std::min<uint32_t>(settings_.Master_NgSet_MaxNeighbours, 32u);
  bool changed = false;
  auto extend = [&](unsigned d, auto&& add) {
    if (d >= ngSets.size()) return;
    std::vector<unsigned>& set = ngSets[d];
    if (set.size() >= limit) return;
    const std::size_t before = set.size();
    add(set);
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    // A set enters below the limit and is cut to no less than the limit, so it never shrinks here
    // and comparing sizes is enough to detect growth.
    if (set.size() > limit) set.resize(limit);
    changed = changed || set.size() != before;
  };
  // In a small cycle every vertex joins the sets of all the others, which forbids it from any
  // starting point: 2, 5, 7 puts 5 and 7 into the set of 2, and so on.
  if (cycle.size() <= settings_.Master_NgSet_MaxSmallCycleSize) {
    for (model::VertexId d : cycle)
      extend(model::value(d), [&](std::vector<unsigned>& set) {
        for (model::VertexId other : cycle)
          if (other != d) set.push_back(model::value(other));
      });
  } else {
    // A large cycle adds only its repeated vertex to the sets of the vertices in between, which
    // keeps the growth to one entry per set.
    const model::VertexId v = cycle.front();
    for (std::size_t i = 1; i < cycle.size(); ++i)
      if (cycle[i] != v) extend(model::value(cycle[i]), [&](std::vector<unsigned>& set) { set.push_back(model::value(v)); });
  }
  return changed;
}

// Grows the model's ng-sets in place from one path and records in forbidden each cycle that made a
// set grow. The caller passes the same forbidden set for all paths of a model, so a cycle handled
// for one path is skipped for the next.
void Master::updateNgSet(model::GraphModel& gm, Cycle&& vertices, CycleSet& forbidden) {
  std::vector<std::vector<unsigned>>& ngSets = gm.setup->ngSets;
  // The source and the targets never join an ng-set: reaching them again
  // ends a path (a closed tour's return to its source) or continues a walk,
  // and the labeling keeps simple paths off them in between.
  auto atEnd = [&gm](model::VertexId v) {
    const model::GraphSourceTargets* st = gm.sourceTargets.get();
    return st != nullptr &&
           (v == st->source || std::find(st->targets.begin(), st->targets.end(), v) != st->targets.end());
  };
  auto pass = [&](unsigned maxLength) {
    bool changed = false;
    for (;;) {
      bool any = false;
      // Works on a copy because later rounds and the second pass need the path again. A further
      // round follows only after a new cycle was recorded, so the loop ends.
      for (const Cycle& c : getCycles(Cycle(vertices), maxLength)) {
        if (forbidden.count(c) || std::any_of(c.begin(), c.end(), atEnd)) continue;
        if (createNgSet(ngSets, c)) {
          forbidden.insert(c);
          any = true;
        }
      }
      changed = changed || any;
      if (!any) return changed;
    }
  };
  // Longer cycles are tried only when the small ones made no set grow.
  if (!pass(settings_.Master_NgSet_MaxSmallCycleSize)) pass(settings_.Master_NgSet_MaxLargeCycleSize);
}

// Using the path's own length as the bound lifts the distance limit, so each repeat is matched to
// its nearest earlier visit.
bool Master::containForbiddenCycle(Cycle&& vertices, const CycleSet& forbidden) const {
  const auto n = static_cast<unsigned>(vertices.size());
  for (const Cycle& c : getCycles(std::move(vertices), n))
    if (forbidden.count(c)) return true;
  return false;
}

// Replays the labeling's memory: on reaching w, only w and those remembered vertices that are in
// the set of w survive. For 1, 2, 3, 1 the return to 1 is refused only if 1 is in the sets of both
// 2 and 3; if either lacks it, 1 is forgotten on the way.
bool Master::isNgFeasible(const model::GraphModel& gm, const Cycle& vertices) const {
  const std::vector<std::vector<unsigned>>& ngSets = gm.setup->ngSets;
  std::vector<unsigned> memory;
  for (std::size_t p = 0; p < vertices.size(); ++p) {
    const unsigned w = model::value(vertices[p]);
    if (std::find(memory.begin(), memory.end(), w) != memory.end()) return false;
    std::vector<unsigned> next{w};
    // A vertex without a set forgets everything but itself.
    if (w < ngSets.size())
      for (unsigned u : memory)
        if (std::find(ngSets[w].begin(), ngSets[w].end(), u) != ngSets[w].end()) next.push_back(u);
    memory = std::move(next);
  }
  return true;
}

// Lists the LP columns of the graph model that hold a forbidden cycle or
// break the current ng-sets in any other way: an ng-set grown for one
// cycle can forbid a different cycle that an older column still holds.
void Master::findColsContainingForbiddenCycle(model::GraphModel& gm, std::vector<unsigned>& removeCols,
                                              const CycleSet& forbidden) const {
  for (const unsigned c : pathColsInLp()) {
    const Column& col = mapper_.getColumn(c);
    if (*col.graphModel != gm.id) continue;
    Cycle vertices = getNgVertices(gm, col.edges);
    // The feasibility test must come first, as the second call takes the vertices over.
    if (!isNgFeasible(gm, vertices) || containForbiddenCycle(std::move(vertices), forbidden)) removeCols.push_back(c);
  }
}

void Master::readmitCols(const std::vector<unsigned>& cols) {
  if (phaseOne_) return;
  // Pricing may have found a retired path again as a new pool column.
  std::set<PathKey, PathLess> inLp;
  for (unsigned c : pathColsInLp()) {
    const Column& col = mapper_.getColumn(c);
    if (col.graphModel) inLp.insert(pathKey(col));
  }
  std::vector<unsigned> back;
  for (unsigned c : cols) {
    const Column& col = mapper_.getColumn(c);
    if (col.inLp || col.type != Column::Type::Path || !col.graphModel) continue;
    const model::GraphModel& gm = graphModels_[model::value(*col.graphModel)];
    // The guard also protects isNgFeasible, which reads the setup without a null test.
    if (readsNgSets(gm) && !isNgFeasible(gm, getNgVertices(gm, col.edges))) continue;
    // The insert is both test and record, so two equal paths within cols are added once.
    if (inLp.insert(pathKey(col)).second) back.push_back(c);
  }
  if (back.empty()) return;
  builder_.addCols(back, iteration_, false);
  retireValue_ = std::numeric_limits<double>::infinity();
}

// Seeds empty ng-sets with up to k nearest neighbours per vertex; a k of 0 turns this off.
void Master::addInitialNeighbours() {
  const unsigned k = std::min({initialNeighbours, settings_.Master_NgSet_MaxNeighbours, 32u});
  if (k == 0) return;
  for (model::GraphModel& gm : graphModels_) {
    if (!readsNgSets(gm) || gm.sourceTargets == nullptr) continue;
    std::vector<std::vector<unsigned>>& ngSets = gm.setup->ngSets;
    // One filled set leaves the whole model as it is, so existing sets are kept and a repeated
    // call adds nothing.
    if (std::any_of(ngSets.begin(), ngSets.end(), [](const auto& set) { return !set.empty(); })) continue;
    const auto n = static_cast<unsigned>(ngSets.size());
    std::vector<uint8_t> terminal(n, 0);
    auto mark = [&](model::VertexId v) {
      if (model::value(v) < n) terminal[model::value(v)] = 1;
    };
    mark(gm.sourceTargets->source);
    for (model::VertexId t : gm.sourceTargets->targets) mark(t);
    // Nearest first, ties by vertex id, so the seed does not depend on the
    // edge order.
    std::vector<std::vector<std::pair<double, unsigned>>> near(n);
    const uint64_t m = gm.graph->num_edges();
    const RcsppInterface& exact = *gm.engines.exact();
    std::vector<unsigned> edge(1);
    for (uint64_t e = 0; e < m; ++e) {
      const auto id = static_cast<model::EdgeId>(e);
      const unsigned a = gm.graph->getFromVertex(id), b = gm.graph->getToVertex(id);
      if (a == b || a >= n || b >= n || terminal[a] || terminal[b]) continue;
      edge[0] = static_cast<unsigned>(e);
      const double c = exact.calculateOriginalCost(edge);
      // An edge makes its ends neighbours of each other, whatever its direction.
      near[a].emplace_back(c, b);
      near[b].emplace_back(c, a);
    }
    for (unsigned v = 0; v < n; ++v) {
      std::vector<std::pair<double, unsigned>>& list = near[v];
      std::sort(list.begin(), list.end());
      std::vector<unsigned>& set = ngSets[v];
      for (const auto& [cost, w] : list) {
        if (set.size() >= k) break;
        // Parallel or opposite edges list w more than once; the cheapest counts. With k = 2, (1,
        // 4), (1, 4), (2, 9), (3, 5) gives 4 and 9.
        if (std::find(set.begin(), set.end(), w) == set.end()) set.push_back(w);
      }
      std::sort(set.begin(), set.end());
    }
  }
}

// First grows the sets from every path column in use, then scans the LP columns, so that the scan
// sees the final sets. Returns true if a model's sets grew or a column must go; removing the
// columns is left to the caller.
bool Master::updateNgSet(std::vector<unsigned>& removeCols) {
  if (!hasSetupModels()) return false;
  std::map<uint32_t, CycleSet> forbidden;
  const std::vector<double>& x = lp_.getColSol();
  for (std::size_t j = 0; j < x.size(); ++j) {
    if (x[j] < 1e-4 || isArtificial(static_cast<int>(j))) continue;
    const auto c = mapper_.findLpColIndexToColIndex(static_cast<int>(j));
    if (!c) continue;
    const Column& col = mapper_.getColumn(*c);
    if (col.type != Column::Type::Path || !col.graphModel) continue;
    model::GraphModel& gm = graphModels_[model::value(*col.graphModel)];
    if (!readsNgSets(gm)) continue;
    // The lookup creates an entry even if no cycle is found, so the model's columns are still
    // checked below.
    updateNgSet(gm, getNgVertices(gm, col.edges), forbidden[model::value(gm.id)]);
  }
  bool result = false;
  for (auto& [m, cycles] : forbidden) {
    model::GraphModel& gm = graphModels_[m];
    // removeCols collects over all models, so only its growth tells whether this one lost columns.
    const std::size_t before = removeCols.size();
    findColsContainingForbiddenCycle(gm, removeCols, cycles);
    if (cycles.empty() && removeCols.size() == before) continue;
    pricer_.resetHeuristicLevel(gm);
    result = true;
  }
  return result;
}

// Runs the same update with the neighbour setting replaced by the fixed limit of 32, for this one
// call, and takes the offending columns out of the LP. False means that nothing changed even so.
bool Master::forbidCycles() {
  std::vector<unsigned> removeCols;
  ngCapLifted_ = true;
  const bool changed = updateNgSet(removeCols);
  ngCapLifted_ = false;
  if (!changed) return false;
  builder_.removeCols(removeCols);
  return true;
}

}  // namespace ravlen
