#pragma once

// Helpers of the engine tests only: small graphs of every layout with
// their support, rules and setup data, random instances from a seed, and a
// brute-force oracle over the relaxation the engines solve (ng-routes with
// limited-memory rank-1 costs, found by plain forward enumeration).

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <type_traits>
#include <vector>

#include "core/exec.hpp"
#include "core/logger.hpp"
#include "core/settings.hpp"
#include "graph/bidirect_graph.hpp"
#include "graph/graph_support.hpp"
#include "labeling/layouts.hpp"
#include "labeling/rcspp_common.hpp"
#include "labeling/rule_tuple.hpp"
#include "labeling/subproblem_instance_data.hpp"

namespace ravlen::testing {

inline Logger& quietLogger() {
  static Logger log(Logger::Level::Off, Logger::Level::Off, "");
  return log;
}

struct Arc {
  unsigned from;
  unsigned to;
  int consumption = 1;
  int64_t reducedCost = 0;
  double cost = 0.0;
};

// One cut given by its shape index, members (numerator 1, or 2 where the
// shape allows) and memory.
struct Cut {
  std::size_t shape = 0;
  std::vector<uint32_t> members;
  std::vector<uint32_t> memory;
  int64_t dual = 0;
};

struct Instance {
  // Per vertex: window lb, ub, then (VE_GV layouts) the vertex consumption
  // and the global bound.
  std::vector<std::vector<int>> vertices;
  std::vector<Arc> arcs;
  unsigned source = 0;
  unsigned target = 0;
  int64_t targetDual = 0;  // 1e-6 units
  std::vector<std::vector<unsigned>> ngSets;
  std::vector<Cut> cuts;
  // Per vertex the bits of the general layouts' set rule (0 where absent).
  std::vector<int> sets;
};

// What randomInstance builds beyond the vehicle-routing shape.
struct Shape {
  bool sourceInEdges = false;   // edges back into the source
  bool targetOutEdges = false;  // edges leaving the target
  bool zeroEdges = false;       // edges that consume nothing (cycles of zero total among them)
  bool sets = false;            // set bits for the general layouts' set rule
  bool closed = false;          // the source is the target
  bool selfLoops = false;       // edges from a vertex to itself
};
inline constexpr Shape kVrpShape{};
inline constexpr Shape kAnyShape{true, true, true, true};
inline constexpr Shape kClosedShape{false, false, false, false, true, true};
inline constexpr Shape kSelfLoopShape{true, true, false, true, false, true};

template <class Layout>
constexpr bool kHasNgRank1 = std::is_same_v<Layout, LayoutVE_S> || std::is_same_v<Layout, LayoutVE_GV_S> ||
                             std::is_same_v<Layout, LayoutGeneral_S>;
template <class Layout>
constexpr bool kHasBound = std::is_same_v<Layout, LayoutVE_GV> || std::is_same_v<Layout, LayoutVE_GV_S>;
template <class Layout>
constexpr bool kIsGeneral = std::is_same_v<Layout, LayoutGeneral> || std::is_same_v<Layout, LayoutGeneral_S>;

// A random instance: source 0, target n - 1, reduced costs and duals in
// multiples of 100 (so "below minus the edge count" is "below 0" for every
// path of fewer than 100 edges). In the vehicle-routing shape the source
// has no in-edges, the target no out-edges and every edge consumes 2 to 5,
// so every walk is finite; the other shapes add what the shape names.
inline Instance randomInstance(uint32_t seed, bool bound, bool ngRank1, Shape shape = kVrpShape) {
  std::mt19937 rng(seed);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Instance in;
  const unsigned n = static_cast<unsigned>(uniform(5, 8));
  in.source = 0;
  in.target = shape.closed ? in.source : n - 1;
  const int horizon = 20;
  for (unsigned v = 0; v < n; ++v) {
    int lb = uniform(0, 10), ub = lb + uniform(0, 12);
    if (v == in.source) lb = uniform(0, 3), ub = lb + uniform(0, 6);
    if (v == in.target) lb = uniform(0, 8), ub = horizon;
    if (v != in.source && v != in.target && uniform(0, 9) == 0) ub = lb - 1;  // empty window
    std::vector<int> data{lb, ub};
    if (bound) data.insert(data.end(), {uniform(0, 3), 7});
    in.vertices.push_back(data);
  }
  // Bits that often nest, bit 31 among them, so the set rule both passes
  // and refuses.
  if (shape.sets) {
    const int masks[] = {0, 1, 1, 3, 3, 7, 2, static_cast<int>(0x80000007u)};
    for (unsigned v = 0; v < n; ++v) in.sets.push_back(masks[uniform(0, 7)]);
  }
  for (unsigned u = 0; u < n; ++u)
    for (unsigned v = 0; v < n; ++v) {
      if ((u == v && (!shape.selfLoops || uniform(0, 1) == 0)) || uniform(0, 9) >= 4) continue;
      if (!shape.closed && u == in.target && (!shape.targetOutEdges || uniform(0, 1) == 0)) continue;
      if (!shape.closed && v == in.source && (!shape.sourceInEdges || uniform(0, 1) == 0)) continue;
      int consumption = uniform(2, 5);
      if (shape.zeroEdges && uniform(0, 5) == 0) consumption = 0;
      in.arcs.push_back(Arc{u, v, consumption, 100 * int64_t{uniform(-9, 5)}, uniform(-20, 40) * 0.25});
    }
  in.targetDual = 100 * int64_t{uniform(-6, 6)};
  if (ngRank1) {
    in.ngSets.resize(n);
    for (unsigned v = 0; v < n; ++v)
      for (unsigned w = 0; w < n; ++w)
        if (w != v && uniform(0, 2) == 0) in.ngSets[v].push_back(w);
    // Cuts of each state width: members get memory, plus a few more.
    const std::size_t shapes[] = {0, 1, 3, 4, 6};
    const std::size_t sizes[] = {1, 3, 4, 5, 5};
    const int count = uniform(0, 4);
    for (int k = 0; k < count; ++k) {
      const int pick = uniform(0, 4);
      Cut c;
      c.shape = shapes[pick];
      // Members are inner vertices, as the separator makes them: the
      // start labels carry no cut state, so a visit of the source or the
      // target counts for no cut.
      std::vector<uint32_t> all;
      for (unsigned v = 1; v + 1 < n; ++v) all.push_back(v);
      std::shuffle(all.begin(), all.end(), rng);
      if (all.size() < sizes[pick]) continue;
      c.members.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(sizes[pick]));
      c.memory = c.members;
      for (std::size_t j = sizes[pick]; j < all.size(); ++j)
        if (uniform(0, 1) == 0) c.memory.push_back(all[j]);
      if (uniform(0, 1) == 0) c.memory.push_back(in.target);
      std::sort(c.memory.begin(), c.memory.end());
      c.dual = 100 * int64_t{uniform(1, 6)};
      in.cuts.push_back(c);
    }
  }
  return in;
}

// s -> a -> t with unit consumptions, edge reduced costs and target dual
// as given.
inline Instance chain(std::vector<int64_t> costs, int64_t targetDual) {
  Instance in;
  in.vertices = {{0, 10}, {0, 10}, {0, 10}};
  in.source = 0;
  in.target = 2;
  in.arcs = {Arc{0, 1, 1, costs[0], 0.0}, Arc{1, 2, 1, costs[1], 0.0}};
  in.targetDual = targetDual;
  return in;
}

// Graph, support, rules and setup data of one layout for one instance.
template <class Layout>
struct EngineFixture {
  using G = typename GraphOfLayout<Layout>::type;
  using L = typename Layout::Label;
  using VD = typename Layout::VertexData;
  using ED = typename Layout::EdgeData;

  explicit EngineFixture(const Instance& inst, uint32_t threads = 4) : instance(inst) {
    settings.NumThreads = threads;
    exec = std::make_unique<Exec>(quietLogger(), &settings);
    std::vector<typename G::edge_record> edges;
    for (unsigned i = 0; i < inst.arcs.size(); ++i) {
      const Arc& a = inst.arcs[i];
      ED value{};
      value.id = i;
      value.consumption = {a.consumption};
      value.reducedCost = a.reducedCost;
      value.cost = a.cost;
      edges.push_back({a.from, a.to, value});
    }
    std::vector<graph::vertex_descriptor<unsigned, VD>> vertices;
    for (unsigned v = 0; v < inst.vertices.size(); ++v) {
      VD value{};
      if constexpr (kIsGeneral<Layout>) {
        value = {inst.vertices[v][0], inst.vertices[v][1], v < inst.sets.size() ? inst.sets[v] : 0};
      } else {
        for (std::size_t k = 0; k < value.size(); ++k) value[k] = inst.vertices[v][k];
      }
      vertices.push_back({v, value});
    }
    graph = std::make_unique<G>(edges, vertices, model::GraphId{0}, false);
    st.source = model::VertexId{inst.source};
    st.targets = {model::VertexId{inst.target}};
    support = std::make_unique<GraphSupport<G>>(quietLogger(), *graph, st, false,
                                                kHasNgRank1<Layout> ? model::PathSense::Simple
                                                                    : model::PathSense::NoneType);
    support->setTargetDuals({static_cast<double>(inst.targetDual) / 1e6});
    support->clear();

    auto& sd = data.setupData;
    sd.vertexCount = inst.vertices.size();
    sd.ngSets = inst.ngSets;
    sd.ngSets.resize(sd.vertexCount);
    for (const Cut& c : inst.cuts) addCut(c);
    if constexpr (kIsGeneral<Layout>) {
      // A window resource (int 0) on the first resource and a set rule
      // (int 1) on the vertices' set bits.
      data.hard.rules.emplace_back(typename Layout::HardWindowVE{0, 0, 1, 0, "hardVE0"});
      data.hard.rules.emplace_back(HardMutuallyExclusiveSetRuleVV<L, VD, ED>{1, 2, "hardMaxVV1"});
      data.update.rules.emplace_back(typename Layout::UpdateWindowVE{0, 0, 1, 0, "updateVE0"});
      data.update.rules.emplace_back(UpdateMutuallyExclusiveSetRuleVV<L, VD, ED>{1, 2, "updateMaxVV1"});
      data.dominanceTypesForward = {DominanceType::LessEqual, DominanceType::Subset};
      data.dominanceTypesBackward = {DominanceType::GreaterEqual, DominanceType::Subset};
      if constexpr (kHasNgRank1<Layout>) {
        data.ngGeneral = std::make_unique<typename Layout::NgSet>(2, "Ng", &sd);
        data.sr1General = std::make_unique<typename Layout::Rank1Bits1>(3, 4, sd.vertexCount, "Sr1", sd);
        data.sr2General = std::make_unique<typename Layout::Rank1Bits2>(5, 6, sd.vertexCount, "Sr2", sd);
        data.sr3General = std::make_unique<typename Layout::Rank1Bits3>(7, 8, sd.vertexCount, "Sr3", sd);
        data.hardRulesGeneral_S = std::make_unique<typename Layout::HardRules>(
            data.hard, *data.ngGeneral, *data.sr1General, *data.sr2General, *data.sr3General);
        data.softRulesGeneral_S =
            std::make_unique<typename Layout::SoftRules>(*data.sr1General, *data.sr2General, *data.sr3General);
        data.updateRulesGeneral_S = std::make_unique<typename Layout::UpdateRules>(
            data.update, *data.ngGeneral, *data.sr1General, *data.sr2General, *data.sr3General);
        data.setupDataRulesGeneral_S = std::make_unique<typename Layout::SetupDataRules>(
            *data.ngGeneral, *data.sr1General, *data.sr2General, *data.sr3General);
        data.dominanceTypesForward.insert(data.dominanceTypesForward.end(), kNgRank1DominanceTypes.begin(),
                                          kNgRank1DominanceTypes.end());
        data.dominanceTypesBackward.insert(data.dominanceTypesBackward.end(), kNgRank1DominanceTypes.begin(),
                                           kNgRank1DominanceTypes.end());
      }
    }
  }

  void addCut(const Cut& c) {
    auto fill = [&](auto& list) {
      typename std::remove_reference_t<decltype(list)>::value_type cut{};
      for (std::size_t k = 0; k < c.members.size(); ++k) cut.members[k] = {c.members[k], 1};
      cut.neighbours = c.memory;
      cut.violation = c.dual;
      list.push_back(cut);
    };
    auto& sd = data.setupData;
    switch (c.shape) {
      case 0: fill(sd.template cutList<0>()); break;
      case 1: fill(sd.template cutList<1>()); break;
      case 3: fill(sd.template cutList<3>()); break;
      case 4: fill(sd.template cutList<4>()); break;
      case 6: fill(sd.template cutList<6>()); break;
      default: break;
    }
  }

  std::size_t numResources() const {
    if constexpr (kIsGeneral<Layout>) return data.dominanceTypesForward.size();
    return 0;
  }

  const typename Layout::HardRules& hardRules() const {
    if constexpr (std::is_same_v<Layout, LayoutVE>) return data.hardRulesVE;
    else if constexpr (std::is_same_v<Layout, LayoutVE_GV>) return data.hardRulesVE_GV;
    else if constexpr (std::is_same_v<Layout, LayoutVE_S>) return data.hardRulesVE_S;
    else if constexpr (std::is_same_v<Layout, LayoutVE_GV_S>) return data.hardRulesVE_GV_S;
    else if constexpr (std::is_same_v<Layout, LayoutGeneral>) return data.hardRulesGeneral;
    else return *data.hardRulesGeneral_S;
  }
  const typename Layout::SoftRules& softRules() const {
    if constexpr (std::is_same_v<Layout, LayoutVE_S>) return data.softRulesVE_S;
    else if constexpr (std::is_same_v<Layout, LayoutVE_GV_S>) return data.softRulesVE_GV_S;
    else if constexpr (std::is_same_v<Layout, LayoutGeneral_S>) return *data.softRulesGeneral_S;
    else return instance::SubproblemInstanceData::softRules;
  }
  const typename Layout::UpdateRules& updateRules() const {
    if constexpr (std::is_same_v<Layout, LayoutVE>) return data.updateRulesVE;
    else if constexpr (std::is_same_v<Layout, LayoutVE_GV>) return data.updateRulesVE_GV;
    else if constexpr (std::is_same_v<Layout, LayoutVE_S>) return data.updateRulesVE_S;
    else if constexpr (std::is_same_v<Layout, LayoutVE_GV_S>) return data.updateRulesVE_GV_S;
    else if constexpr (std::is_same_v<Layout, LayoutGeneral>) return data.updateRulesGeneral;
    else return *data.updateRulesGeneral_S;
  }
  const typename Layout::SetupDataRules& setupDataRules() const {
    if constexpr (std::is_same_v<Layout, LayoutVE_S>) return data.setupDataRulesVE_S;
    else if constexpr (std::is_same_v<Layout, LayoutVE_GV_S>) return data.setupDataRulesVE_GV_S;
    else if constexpr (std::is_same_v<Layout, LayoutGeneral_S>) return *data.setupDataRulesGeneral_S;
    else return instance::SubproblemInstanceData::setupDataRules;
  }
  const typename Layout::DominanceTypes& dominanceTypes(Direction d) const {
    using S = instance::SubproblemInstanceData;
    const bool fw = d == Direction::Forward;
    if constexpr (std::is_same_v<Layout, LayoutVE>) return fw ? S::dominanceTypesForward_VE : S::dominanceTypesBackward_VE;
    else if constexpr (std::is_same_v<Layout, LayoutVE_GV>)
      return fw ? S::dominanceTypesForward_VE_GV : S::dominanceTypesBackward_VE_GV;
    else if constexpr (std::is_same_v<Layout, LayoutVE_S>)
      return fw ? S::dominanceTypesForward_VE_S : S::dominanceTypesBackward_VE_S;
    else if constexpr (std::is_same_v<Layout, LayoutVE_GV_S>)
      return fw ? S::dominanceTypesForward_VE_GV_S : S::dominanceTypesBackward_VE_GV_S;
    else return fw ? data.dominanceTypesForward : data.dominanceTypesBackward;
  }

  // Forward enumeration of every walk from the source that the hard rules
  // accept (the start and every vertex with a non-empty window), calling
  // visit(label, edges) at each arrival at the target; the layouts with
  // ng-set and rank-1 rules serve simple paths, which meet the source and
  // the target only at their ends (labeling::PathEnds). A walk that comes
  // back to a vertex with the same resource ints as before has gone round
  // a cycle that changed nothing: at no lower cost it is cut off (the
  // earlier label continues at most as cheaply), at a lower cost the cycle
  // repeats forever and the result is unbounded.
  template <class Visit>
  bool enumerate(Visit&& visit) const {
    const auto& g = *graph;
    const VD& sData = g.out_graph[instance.source].value;
    if (labeling::emptyWindow(sData)) return false;
    const L start = makeStartLabel<L>(updateRules(), Direction::Forward, instance.source, sData, numResources());
    std::vector<unsigned> path;
    std::vector<const L*> trail{&start};
    bool unbounded = false;
    walk(start, path, trail, unbounded, visit);
    return unbounded;
  }

  // The best cost minus target dual of any walk the oracle finds (the
  // ng-set and rank-1 tables must be set up); nullopt for none.
  struct Oracle {
    std::optional<int64_t> best;
    bool unbounded = false;
  };
  Oracle oracle() const {
    Oracle o;
    o.unbounded = enumerate([&](const L& l, const std::vector<unsigned>&) {
      const int64_t rc = l.cost - instance.targetDual;
      if (!o.best || rc < *o.best) o.best = rc;
    });
    return o;
  }
  std::optional<int64_t> oracleBest() const { return oracle().best; }

  labeling::PathEnds pathEnds() const { return {instance.source, instance.target, kHasNgRank1<Layout>}; }

  // Whether the path runs from the source to the target over accepted
  // extensions (the oracle's feasibility).
  bool feasible(const std::vector<unsigned>& edges) const {
    const auto& g = *graph;
    const VD& sData = g.out_graph[instance.source].value;
    if (labeling::emptyWindow(sData)) return false;
    L cur = makeStartLabel<L>(updateRules(), Direction::Forward, instance.source, sData, numResources());
    for (const unsigned id : edges) {
      const auto& e = *g.edge_table[id];
      if (e.source_id != cur.vertex) return false;
      const VD& from = g.out_graph[e.source_id].value;
      const VD& to = g.out_graph[e.target_id].value;
      if (labeling::emptyWindow(to)) return false;
      if (!pathEnds().mayExtend(Direction::Forward, cur.vertex, cur.edge == L::kNoEdge, e.target_id))
        return false;
      if (!all_of([&](const auto& r) { return r.isFeasible(Direction::Forward, e.target_id, cur, from, to, e.value); },
                  hardRules()))
        return false;
      L next = extendLabel<L>(updateRules(), Direction::Forward, cur, e.target_id, from, to, e.value);
      next.parent = nullptr;
      cur = std::move(next);
    }
    return !edges.empty() && cur.vertex == instance.target;
  }

  Instance instance;
  Settings settings;
  std::unique_ptr<Exec> exec;
  instance::SubproblemInstanceData data;
  std::unique_ptr<G> graph;
  model::GraphSourceTargets st;
  std::unique_ptr<GraphSupport<G>> support;

 private:
  template <class Visit>
  void walk(const L& label, std::vector<unsigned>& path, std::vector<const L*>& trail, bool& unbounded,
            Visit& visit) const {
    const auto& g = *graph;
    const VD& from = g.out_graph[label.vertex].value;
    for (const auto& e : g.out_graph[label.vertex].edges) {
      if (unbounded) return;
      const uint32_t w = e.target_id;
      const VD& to = g.out_graph[w].value;
      if (labeling::emptyWindow(to)) continue;
      if (!pathEnds().mayExtend(Direction::Forward, label.vertex, label.parent == nullptr, w)) continue;
      if (!all_of([&](const auto& r) { return r.isFeasible(Direction::Forward, w, label, from, to, e.value); },
                  hardRules()))
        continue;
      const L next = extendLabel<L>(updateRules(), Direction::Forward, label, w, from, to, e.value);
      const auto repeat = std::find_if(trail.begin(), trail.end(), [&](const L* a) {
        return a->vertex == next.vertex && std::equal(std::begin(a->resources), std::end(a->resources),
                                                      std::begin(next.resources), std::end(next.resources));
      });
      if (repeat != trail.end()) {
        if (next.cost < (*repeat)->cost) unbounded = true;
        continue;
      }
      path.push_back(e.value.id);
      trail.push_back(&next);
      if (w == instance.target) visit(next, path);
      walk(next, path, trail, unbounded, visit);
      trail.pop_back();
      path.pop_back();
    }
  }
};

// The first seed from `from` on whose instance some path prices out.
template <class Layout>
uint32_t pricedSeed(uint32_t from = 1) {
  for (uint32_t seed = from;; ++seed) {
    EngineFixture<Layout> f(randomInstance(seed, kHasBound<Layout>, kHasNgRank1<Layout>), 1);
    labeling::setupAll(f.setupDataRules());
    if (const auto best = f.oracleBest(); best && *best < 0) return seed;
  }
}

// An engine of the layout over a fixture.
template <class Engine, class Layout>
std::unique_ptr<Engine> makePush(EngineFixture<Layout>& f, bool parallel = true) {
  return std::make_unique<Engine>(quietLogger(), *f.exec, *f.support, f.hardRules(), f.softRules(), f.updateRules(),
                                  f.setupDataRules(), f.dominanceTypes(Direction::Forward),
                                  f.dominanceTypes(Direction::Backward), f.numResources(), parallel);
}

}  // namespace ravlen::testing
