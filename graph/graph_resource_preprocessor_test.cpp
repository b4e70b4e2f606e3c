// GraphPreprocessor<G>: the first-resource bounds, the choice of pipeline,
// the summed consumption of chains, and brute-force checks that no
// feasible path is lost, in the sequential and the parallel form.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>

#include "core/exec.hpp"
#include "core/settings.hpp"
#include "graph/graph_preprocessor.hpp"
#include "graph/graph_resource_test_util.hpp"

namespace ravlen {

// Every variant with resources compiles in full.
template class GraphSupport<graph::Ga2>;
template class GraphSupport<graph::Ga4>;
template class GraphSupport<graph::Gv>;
template class GraphMapper<graph::Ga4>;
template class GraphPreprocessor<graph::Ga2>;
template class GraphPreprocessor<graph::Ga4>;
template class GraphPreprocessor<graph::Gv>;
template class GraphPreprocessorNoResource<graph::G0>;

namespace test {
// Both operators sit in the namespace of Window so that argument-dependent lookup finds them from
// inside the gtest templates; EXPECT_EQ needs the first to compare and the second to print a
// mismatch.
bool operator==(const Window& a, const Window& b) { return a.lb == b.lb && a.ub == b.ub; }
std::ostream& operator<<(std::ostream& os, const Window& w) {
  return os << "[" << w.lb << ", " << w.ub << "]";
}
}  // namespace test
namespace {

using test::eid;
using test::ResArc;
using test::vid;
using test::Window;

// Any count above 1 gives the four-thread Exec. Each Settings is constructed before the Exec that
// takes its address, and since statics are destroyed in reverse order it also outlives that Exec.
Exec& exec(uint32_t threads) {
  static Settings one = [] {
    Settings s;
    s.NumThreads = 1;
    return s;
  }();
  static Settings four = [] {
    Settings s;
    s.NumThreads = 4;
    return s;
  }();
  static Exec sequential(test::quietLogger(), &one);
  static Exec parallel(test::quietLogger(), &four);
  return threads <= 1 ? sequential : parallel;
}

template <class G = graph::Ga2>
struct Fixture {
  // Members are initialised in their declaration order, not in the order of this list: sup
  // dereferences g, mapper takes sup and g, and pre takes all of them along with sup.earliest and
  // sup.latest. Reordering the declarations below would hand out members that are not constructed
  // yet.
  Fixture(std::unique_ptr<G> graph, uint32_t s, uint32_t t, int32_t negType, std::vector<int32_t> rules,
          uint32_t threads = 1, model::PathSense sense = model::PathSense::Simple)
      : g(std::move(graph)),
        st{{vid(t)}, vid(s)},
        sup(test::quietLogger(), *g, st, false, sense),
        mapper(&sup, g.get()),
        pre(exec(threads), &sup, &mapper, *g, st, negType, std::move(rules), true, &sup, sup.earliest,
            sup.latest) {}
  Fixture(const std::vector<ResArc>& arcs, const std::vector<Window>& windows, uint32_t s, uint32_t t,
          int32_t negType = 2, std::vector<int32_t> rules = {3}, uint32_t threads = 1,
          model::PathSense sense = model::PathSense::Simple)
      : Fixture(test::makeGa2(arcs, windows), s, t, negType, std::move(rules), threads, sense) {}
  // Reads the graph as it stands now, so after preprocess() the argument has to be an inner id,
  // while after preprocess_base() the tests still use the original numbers.
  Window window(uint32_t v) const { return {g->out_graph[v].value[0], g->out_graph[v].value[1]}; }
  std::unique_ptr<G> g;
  model::GraphSourceTargets st;
  GraphSupport<G> sup;
  GraphMapper<G> mapper;
  GraphPreprocessor<G> pre;
};


// s = 0, a = 1, t = 2, b = 3.
const std::vector<Window> exampleWindows{{0, 0}, {5, 10}, {0, 20}, {0, 30}};

// Forward, a is reached at max(5, 0 + 3) = 5 and t at max(0, 5 + 4) = 9. Backward, a must be left
// by min(10, 20 - 4) = 10 and s by min(0, 10 - 3) = 0. These bounds then become the windows, so t
// shrinks from [0, 20] to [9, 20].
TEST(PreprocessBase, BoundsAndWindows) {
  for (const uint32_t threads : {1u, 4u}) {
    Fixture<> f({{0, 1, 3}, {1, 2, 4}}, {exampleWindows.begin(), exampleWindows.end() - 1}, 0, 2, 2, {3},
                threads);
    f.pre.preprocess_base();
    EXPECT_EQ(f.sup.earliest, (std::vector<int32_t>{0, 5, 9}));
    EXPECT_EQ(f.sup.latest, (std::vector<int32_t>{0, 10, 20}));
    EXPECT_EQ(f.pre.filter.num_existing_edges(), 2u);
    EXPECT_EQ(f.window(2), (Window{9, 20}));
    EXPECT_EQ(f.window(1), (Window{5, 10}));
    EXPECT_EQ(f.sup.forwardCompletionBounds, std::vector<int64_t>(3, GraphSupportInterface::minCost));
  }
}

TEST(PreprocessBase, UnusableEdgesAndUnreachedVertices) {
  for (const uint32_t threads : {1u, 4u}) {
    // As above plus b with s -> b (25) and b -> t (1), and c = 4, reached
    // from a only above its window.
    auto windows = exampleWindows;
    // The earliest arrival at c is 5 + 2 = 7, one above this upper bound of 6, so c counts as
    // unreached.
    windows.push_back({0, 6});
    Fixture<> f({{0, 1, 3}, {1, 2, 4}, {0, 3, 25}, {3, 2, 1}, {1, 4, 2}, {4, 2, 1}}, windows, 0, 2, 2, {3},
                threads);
    f.pre.preprocess_base();
    // b is reached at 0 + 25 = 25, inside its own window, but has to be left by 20 - 1 = 19.
    // Neither of its edges can be used: 25 is past 19 on the way in, and 25 + 1 = 26 is past the
    // 20 of t on the way out.
    EXPECT_EQ(f.sup.earliest[3], 25);
    EXPECT_EQ(f.sup.latest[3], 19);
    EXPECT_EQ(f.sup.earliest[2], 9);
    EXPECT_FALSE(f.pre.filter.is_existing_edge(2));
    EXPECT_FALSE(f.pre.filter.is_existing_edge(3));
    // b was reached, so the base step leaves the vertex on although both its edges are off, and
    // its window ends up inverted. Only the unreached c is switched off, with maxValue as its
    // lower bound.
    EXPECT_TRUE(f.pre.filter.is_existing_vertex(3));
    EXPECT_EQ(f.window(3), (Window{25, 19}));
    EXPECT_FALSE(f.pre.filter.is_existing_vertex(4));
    EXPECT_EQ(f.window(4).lb, GraphSupport<graph::Ga2>::maxValue);
  }
}

// Forward gives max(-8, -10 + 3) = -7 and max(-5, -7 + 2) = -5; backward gives min(-3, 0 - 2) = -3
// and min(-10, -3 - 3) = -10. A search that took 0 as its floor or as a marker for "not reached"
// would fail here.
TEST(PreprocessBase, NegativeWindowsAreFollowed) {
  Fixture<> f({{0, 1, 3}, {1, 2, 2}}, {{-10, -10}, {-8, -3}, {-5, 0}}, 0, 2);
  f.pre.preprocess_base();
  EXPECT_EQ(f.sup.earliest, (std::vector<int32_t>{-10, -7, -5}));
  EXPECT_EQ(f.sup.latest, (std::vector<int32_t>{-10, -3, 0}));
  EXPECT_EQ(f.pre.filter.num_existing_vertices(), 3u);
  EXPECT_EQ(f.pre.filter.num_existing_edges(), 2u);
}

TEST(PreprocessBase, SourceAlreadyOffSwitchesEverythingOff) {
  Fixture<> f({{0, 1, 1}, {1, 2, 1}}, {{0, 9}, {0, 9}, {0, 9}}, 0, 2);
  // The windows alone would let every vertex be reached, so the empty result comes from the source
  // being off.
  f.pre.filter.is_existing_vertices()[0] = false;
  f.pre.preprocess_base();
  EXPECT_EQ(f.pre.filter.num_existing_vertices(), 0u);
}

TEST(PreprocessBase, ZeroConsumptionCycleEnds) {
  // 1 <-> 2 with consumption 0 both ways, negative and zero steps elsewhere.
  Fixture<> f({{0, 1, 1}, {1, 2, 0}, {2, 1, 0}, {2, 3, 2}, {3, 2, -1}}, {{0, 0}, {0, 9}, {0, 9}, {0, 9}}, 0,
              3);
  f.pre.preprocess();
  EXPECT_TRUE(f.mapper.isConnected(f.pre.filter));
  f.sup.initializeStepSize();
  // preprocess() may renumber the vertices, so the original 1 is translated first. The dereference
  // relies on vertex 1 surviving as a vertex, not being absorbed into a chain edge.
  const uint32_t one = model::value(*f.mapper.vertexOuterToInnerId(vid(1)));
  EXPECT_EQ(f.sup.stepSizes[one], 0);
  EXPECT_EQ(f.sup.roundToStep(*f.g, one, 7), f.window(one).lb);
}

TEST(Preprocess, ChoiceOfPipeline) {
  // 0 -> 1 -> 2: a chain that only the chain pipeline contracts.
  struct Case {
    int32_t negType;
    std::vector<int32_t> rules;
    int outcome;  // 0 throws, 1 general, 2 chains
  };
  // In this table the chain pipeline is expected only for negType 0 with the single rule 0 or 1. A
  // second rule, or negType 1 or 2, leads to the general pipeline; an empty rule list or a negType
  // of 3 or -1 throws.
  const Case cases[] = {{0, {}, 0}, {3, {0}, 0}, {-1, {0}, 0}, {0, {0, 2}, 1},
                        {0, {1}, 2}, {0, {0}, 2}, {2, {0}, 1},  {1, {3}, 1}};
  for (const auto& c : cases) {
    Fixture<> f({{0, 1, 2}, {1, 2, 5}, {2, 3, 1}}, {{0, 20}, {0, 20}, {0, 20}, {0, 20}}, 0, 2, c.negType,
                c.rules);
    if (c.outcome == 0) {
      try {
        f.pre.preprocess();
        ADD_FAILURE() << "no exception";
      } catch (const std::domain_error& e) {
        EXPECT_STREQ(e.what(), "Missing implementation");
      }
      // The exception has to come before anything is changed: vertex 3, a dead end behind the
      // target, is still on, and the target's window has not been tightened to its earliest
      // arrival of 2 + 5 = 7.
      EXPECT_EQ(f.pre.filter.num_existing_vertices(), 4u);
      EXPECT_EQ(f.window(2), (Window{0, 20}));
      continue;
    }
    f.pre.preprocess();
    ASSERT_TRUE(f.mapper.isConnected(f.pre.filter));
    if (c.outcome == 1) {
      // Only vertex 3 goes; vertex 1 stays although it is a chain vertex.
      EXPECT_EQ(f.g->num_vertices(), 3u) << c.negType;
      EXPECT_EQ(f.g->num_edges(), 2u);
    } else {
      ASSERT_EQ(f.g->num_vertices(), 2u) << c.negType;
      ASSERT_EQ(f.g->num_edges(), 1u);
      // The two edges become one with consumption 2 + 5 = 7, and vertex 1 is now found through
      // that edge.
      EXPECT_EQ(f.g->edge(0).value.consumption[0], 7);
      EXPECT_EQ(f.mapper.edgeInnerToOuterId(eid(0)), (std::vector<model::EdgeId>{eid(0), eid(1)}));
      EXPECT_EQ(f.mapper.vertexOuterToEdgeInnerId(vid(1)), eid(0));
    }
    // The per-vertex bounds must match the reduced graph, 3 or 2 entries here, since they are
    // indexed by inner ids.
    EXPECT_EQ(f.sup.earliest.size(), f.g->num_vertices());
    EXPECT_EQ(f.sup.backwardCompletionBounds.size(), f.g->num_vertices());
  }
}

TEST(Preprocess, VectorConsumptionIsSummedPerEntry) {
  std::vector<graph::Gv::edge_record> edges{{0, 1, instance::EdgeDataV{0, {2, 1}, 0, 1.0}},
                                            {1, 2, instance::EdgeDataV{1, {5, 0}, 0, 2.0}}};
  std::vector<graph::vertex_descriptor<unsigned, instance::VertexDataV>> vertices{
      {0, {0, 20, 4}}, {1, {0, 20, 4}}, {2, {0, 20, 4}}};
  // negType 0 with rule 0 selects the chain pipeline, so {2, 1} and {5, 0} merge into {7, 1} and
  // the costs add up to 3.
  Fixture<graph::Gv> f(std::make_unique<graph::Gv>(edges, vertices, model::GraphId{0}, false), 0, 2, 0, {0});
  f.pre.preprocess();
  ASSERT_EQ(f.g->num_edges(), 1u);
  EXPECT_EQ(f.g->edge(0).value.consumption, (std::vector<int>{7, 1}));
  EXPECT_EQ(f.g->edge(0).value.cost, 3.0);
}

// --- brute force ------------------------------------------------------------

struct Walk {
  // Holds one entry fewer than arrivals: edges[k] ends at the vertex whose arrival is arrivals[k +
  // 1].
  std::vector<unsigned> edges;
  std::vector<int32_t> arrivals;  // at each vertex of the path, source first
  int64_t reducedCost = 0;
};

// Every elementary path from s to t that keeps every arrival (the larger of
// the vertex's lb and the previous arrival plus the consumption) within
// the windows, starting at lb(s); with maxEdges set, every such walk of at
// most maxEdges edges instead, through s and t as well.
template <class G>
std::vector<Walk> feasiblePaths(const G& g, uint32_t s, uint32_t t, std::size_t maxEdges = 0) {
  std::vector<Walk> walks;
  std::vector<bool> on(g.num_vertices(), false);
  Walk cur;
  std::function<void(uint32_t, int64_t)> dfs = [&](uint32_t v, int64_t x) {
    const auto& w = g.out_graph[v].value;
    x = std::max<int64_t>(x, w[0]);
    // Returning before the push keeps arrivals balanced, as the matching pop is at the end of the
    // function.
    if (x > w[1]) return;
    cur.arrivals.push_back(static_cast<int32_t>(x));
    if (v == t) walks.push_back(cur);
    // A simple path ends at t. A walk is recorded at t and may still go on, so the edge limit is
    // what ends the recursion, even on cycles that consume nothing.
    if (maxEdges == 0 ? v != t : cur.edges.size() < maxEdges) {
      // In walk mode this stores false, so the check below never rejects a vertex that is visited
      // again.
      on[v] = maxEdges == 0;
      for (const auto& e : g.out_edges(v)) {
        if (on[e.target_id]) continue;
        cur.edges.push_back(e.value.id);
        cur.reducedCost += e.value.reducedCost;
        dfs(e.target_id, x + e.value.consumption[0]);
        cur.reducedCost -= e.value.reducedCost;
        cur.edges.pop_back();
      }
      on[v] = false;
    }
    cur.arrivals.pop_back();
  };
  dfs(s, g.out_graph[s].value[0]);
  return walks;
}

template <class G>
std::optional<int64_t> bestFeasible(const G& g, uint32_t s, uint32_t t, std::size_t maxEdges = 0) {
  // Stays empty if there is no feasible path, which keeps "none" distinct from a best reduced cost
  // of 0.
  std::optional<int64_t> b;
  for (const auto& w : feasiblePaths(g, s, t, maxEdges)) b = b ? std::min(*b, w.reducedCost) : w.reducedCost;
  return b;
}

struct RandomInstance {
  std::vector<ResArc> arcs;
  std::vector<Window> windows;
};

// Capacity-like instances (every lb 0) when `capacity`, else random windows.
// Windows moved by `shift`: feasibility does not change, so a negative
// shift checks that the searches follow values below 0.
RandomInstance randomInstance(std::mt19937& rng, unsigned n, bool capacity, int shift) {
  // The position in arcs serves as the edge id and the position in windows as the vertex id;
  // checkRandom looks arcs up that way.
  RandomInstance r;
  std::set<std::pair<unsigned, unsigned>> seen;
  const unsigned m = rng() % (3 * n);
  for (unsigned k = 0; k < m; ++k) {
    const unsigned u = rng() % n, v = rng() % n;
    // Loops and repeated pairs are dropped, so m is only an upper limit on the arcs drawn.
    if (u != v && seen.insert({u, v}).second)
      r.arcs.push_back({u, v, static_cast<int>(rng() % 6), static_cast<double>(rng() % 10)});
  }
  // This self-loop sits at the target. Simple paths stop there and never take it, but walks can.
  r.arcs.push_back({n - 1, n - 1, 1, 1.0});
  for (unsigned v = 0; v < n; ++v) {
    if (capacity) {
      r.windows.push_back({0, static_cast<int>(6 + rng() % 16)});
    } else {
      const int lb = static_cast<int>(rng() % 12);
      r.windows.push_back({lb, lb + static_cast<int>(rng() % 20)});
    }
  }
  // The source gets a single admissible value, the one feasiblePaths starts from. Consumptions are
  // never negative here, so a walk can return to the source only if it arrives at exactly that
  // value.
  r.windows[0].ub = r.windows[0].lb;
  for (auto& w : r.windows) {
    w.lb += shift;
    w.ub += shift;
  }
  return r;
}

// Walks (NoneType, up to maxEdges edges) where maxEdges is set, else
// simple paths.
void checkRandom(bool capacity, uint32_t threads, unsigned seed, int shift = 0, std::size_t maxEdges = 0) {
  const model::PathSense sense = maxEdges > 0 ? model::PathSense::NoneType : model::PathSense::Simple;
  std::mt19937 rng(seed);
  int survivors = 0;
  int contracted = 0;
  for (int round = 0; round < 600; ++round) {
    const unsigned n = 3 + rng() % 6;
    const auto inst = randomInstance(rng, n, capacity, shift);
    // The parameters select the pipeline: negType 0 with rule 0 contracts chains, negType 2 with
    // rule 3 runs the general one.
    Fixture<> f(inst.arcs, inst.windows, 0, n - 1, capacity ? 0 : 2, capacity ? std::vector<int32_t>{0}
                                                                              : std::vector<int32_t>{3},
                threads, sense);
    std::unordered_map<model::VertexId, double> vduals;
    for (uint32_t v = 0; v < n; ++v) vduals[vid(v)] = static_cast<double>(rng() % 9);
    f.sup.setDuals(vduals, {}, false);
    // Paths and optimum are taken after the duals are set, so that they enter the reduced costs,
    // and before preprocess(), which rewrites the graph in place.
    const auto paths = feasiblePaths(*f.g, 0, n - 1, maxEdges);
    const auto before = bestFeasible(*f.g, 0, n - 1, maxEdges);
    f.pre.preprocess();
    if (!f.mapper.isConnected(f.pre.filter)) {
      // Losing the connection is accepted only if there was no feasible path to begin with.
      EXPECT_TRUE(paths.empty()) << "round " << round;
      continue;
    }
    contracted += !f.mapper.edgeInnerToVerticesOuter.empty();
    const uint32_t s = model::value(f.st.source), t = model::value(f.st.targets[0]);
    EXPECT_EQ(bestFeasible(*f.g, s, t, maxEdges), before) << "round " << round;
    for (const auto& p : paths) {
      ++survivors;
      // Walk the path through the mapper: every outer edge must still be
      // represented, a chain edge by its whole run; arrivals at surviving
      // vertices lie inside the new windows.
      uint32_t at = s;
      for (std::size_t k = 0; k < p.edges.size(); ++k) {
        const auto inner = f.mapper.edgeOuterToInnerId(eid(p.edges[k]));
        ASSERT_TRUE(inner) << "round " << round << " lost edge " << p.edges[k];
        const auto& entry = f.g->edge(model::value(*inner));
        const auto outer = f.mapper.edgeInnerToOuterId(*inner);
        // Only the first outer edge of a run is checked against the current vertex and only the
        // last one moves it on. For a run 4, 5, 6, edge 4 checks the source, 5 does neither and 6
        // steps to the target; an uncontracted edge is both first and last.
        if (outer.front() == eid(p.edges[k])) {
          ASSERT_EQ(entry.source_id, at) << "round " << round;
        }
        if (outer.back() == eid(p.edges[k])) at = entry.target_id;
        const uint32_t head = inst.arcs[p.edges[k]].to;
        // A vertex absorbed into a chain edge has no inner id and no window left, so its arrival
        // is not checked.
        if (const auto v = f.mapper.vertexOuterToInnerId(vid(head))) {
          const Window w = f.window(model::value(*v));
          EXPECT_LE(w.lb, p.arrivals[k + 1]) << "round " << round;
          EXPECT_GE(w.ub, p.arrivals[k + 1]) << "round " << round;
        }
      }
      EXPECT_EQ(at, t);
    }
  }
  // Guards against passing emptily: with too few feasible paths or contractions over the 600
  // rounds, the checks above would prove little.
  EXPECT_GT(survivors, 150);
  if (capacity) {
    EXPECT_GT(contracted, 20);
  }
}

// The sequential and the parallel run share a seed, and the draws do not depend on the thread
// count, so both see the same instances. The same holds for the chain pipeline below.
TEST(PreprocessRandom, GeneralPipelineSequential) { checkRandom(false, 1, 3); }
TEST(PreprocessRandom, GeneralPipelineParallel) { checkRandom(false, 4, 3); }
// Unshifted bounds reach at most 11 + 19 = 30, so a shift of -40 puts every window wholly below 0.
TEST(PreprocessRandom, NegativeWindows) { checkRandom(false, 1, 7, -40); }
TEST(PreprocessRandom, ChainPipelineSequential) { checkRandom(true, 1, 5); }
TEST(PreprocessRandom, ChainPipelineParallel) { checkRandom(true, 4, 5); }
// Walks keep the edges into the source and out of the target, and the
// detours.
TEST(PreprocessRandom, WalksThroughTheSourceAndTheTarget) { checkRandom(false, 1, 9, 0, 5); }

}  // namespace
}  // namespace ravlen
