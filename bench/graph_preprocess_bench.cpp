// Times the preparation of graphs for pricing on random graphs of 10^4
// vertices and 10^5 to 10^6 edges (no parallel edges):
//   - preprocessing without resources (dead ends, chains, compaction);
//   - preprocessing with a first-resource window per vertex (bounds, dead
//     ends, compaction), with the two bound searches on one thread and on
//     two tasks of the first pool;
//   - the bucket step sizes of the compacted graph and the cost granularity.
// Each figure is the mean over a few fresh copies of the graph, since
// preprocessing changes the graph it runs on.
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <unordered_set>
#include <vector>

#include "core/exec.hpp"
#include "core/logger.hpp"
#include "core/settings.hpp"
#include "graph/bidirect_graph.hpp"
#include "graph/graph_preprocessor.hpp"
#include "graph/graph_preprocessor_no_resource.hpp"
#include "graph/graph_support.hpp"

using namespace ravlen;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Arcs between random vertices; every vertex gets a position in [0, 1000)
// that its window is built around, so that the bounds cut some arcs.
struct Instance {
  std::vector<std::pair<uint32_t, uint32_t>> arcs;
  std::vector<int> position;
};

Instance randomInstance(uint32_t n, std::size_t m, uint64_t seed) {
  std::mt19937_64 rng(seed);
  Instance inst;
  std::unordered_set<uint64_t> seen;
  inst.position.resize(n);
  for (auto& p : inst.position) p = static_cast<int>(rng() % 1000);
  inst.position[0] = 0;
  inst.position[n - 1] = 999;
  while (inst.arcs.size() < m) {
    const uint32_t u = rng() % n, v = rng() % n;
    if (u == v || u == n - 1 || v == 0) continue;
    if (!seen.insert(uint64_t{u} << 32 | v).second) continue;
    inst.arcs.push_back({u, v});
  }
  return inst;
}

std::unique_ptr<graph::G0> makeG0(const Instance& inst) {
  std::vector<graph::G0::edge_record> edges;
  for (uint32_t i = 0; i < inst.arcs.size(); ++i)
    edges.push_back({inst.arcs[i].first, inst.arcs[i].second, instance::EdgeData0{i, 0, 1.0 + i % 7}});
  return std::make_unique<graph::G0>(edges, model::GraphId{0}, false);
}

std::unique_ptr<graph::Ga2> makeGa2(const Instance& inst) {
  std::vector<graph::Ga2::edge_record> edges;
  for (uint32_t i = 0; i < inst.arcs.size(); ++i) {
    const auto [u, v] = inst.arcs[i];
    const int consumption = 1 + (i * 2654435761u >> 7) % 40;
    edges.push_back({u, v, instance::EdgeDataA1{i, {consumption}, 0, 1.0 + i % 7}});
  }
  std::vector<graph::vertex_descriptor<unsigned, instance::VertexData2>> vertices;
  for (uint32_t v = 0; v < inst.position.size(); ++v)
    vertices.push_back({v, {inst.position[v], inst.position[v] + 120}});
  vertices.front().value = {0, 0};
  vertices.back().value = {0, 2000};
  return std::make_unique<graph::Ga2>(edges, vertices, model::GraphId{0}, false);
}

void noResource(const Instance& inst, Exec& exec, Logger& log, int reps) {
  double pre = 0, gcd = 0;
  uint64_t vertices = 0, edges = 0;
  for (int r = 0; r < reps; ++r) {
    auto g = makeG0(inst);
    const auto n = static_cast<uint32_t>(g->num_vertices());
    model::GraphSourceTargets st{{model::VertexId{n - 1}}, model::VertexId{0}};
    GraphSupportNoResource<graph::G0> sup(log, *g, st, false, model::PathSense::Simple);
    GraphMapper<graph::G0> mapper(&sup, g.get());
    GraphPreprocessorNoResource<graph::G0> p(exec, &sup, &mapper, *g, st, 0, {}, false);
    auto t = Clock::now();
    p.preprocess();
    pre += secondsSince(t);
    t = Clock::now();
    volatile double granularity = p.calcGCD();
    (void)granularity;
    gcd += secondsSince(t);
    vertices = g->num_vertices();
    edges = g->num_edges();
  }
  std::printf("%-34s edges=%8zu  preprocess=%9.3f ms  calcGCD=%8.3f ms  left: %lu vertices, %lu edges\n",
              "without resources", inst.arcs.size(), pre / reps * 1e3, gcd / reps * 1e3,
              static_cast<unsigned long>(vertices), static_cast<unsigned long>(edges));
}

void withResource(const Instance& inst, Exec& exec, Logger& log, bool multiThreading, int reps) {
  double pre = 0, steps = 0;
  uint64_t vertices = 0, edges = 0;
  for (int r = 0; r < reps; ++r) {
    auto g = makeGa2(inst);
    const auto n = static_cast<uint32_t>(g->num_vertices());
    model::GraphSourceTargets st{{model::VertexId{n - 1}}, model::VertexId{0}};
    GraphSupport<graph::Ga2> sup(log, *g, st, false, model::PathSense::Simple);
    GraphMapper<graph::Ga2> mapper(&sup, g.get());
    GraphPreprocessor<graph::Ga2> p(exec, &sup, &mapper, *g, st, 2, {3}, multiThreading, &sup, sup.earliest,
                                    sup.latest);
    auto t = Clock::now();
    p.preprocess();
    pre += secondsSince(t);
    t = Clock::now();
    sup.initializeStepSize();
    steps += secondsSince(t);
    vertices = g->num_vertices();
    edges = g->num_edges();
  }
  std::printf("%-34s edges=%8zu  preprocess=%9.3f ms  steps=%10.3f ms  left: %lu vertices, %lu edges\n",
              multiThreading ? "with a window, bounds in parallel" : "with a window, bounds sequential",
              inst.arcs.size(), pre / reps * 1e3, steps / reps * 1e3, static_cast<unsigned long>(vertices),
              static_cast<unsigned long>(edges));
}

}  // namespace

int main() {
  Logger log(Logger::Level::Off, Logger::Level::Off, "");
  Settings settings;
  settings.NumThreads = 2;
  Exec exec(log, &settings);
  const uint32_t n = 10000;
  for (const std::size_t m : {std::size_t{100000}, std::size_t{1000000}}) {
    const Instance inst = randomInstance(n, m, m);
    noResource(inst, exec, log, 3);
    withResource(inst, exec, log, false, 3);
    withResource(inst, exec, log, true, 3);
  }
}
