// Prices random graphs without resources with both engines and prints the
// time per pricing call (search plus path extraction), so that later
// changes can be compared. Graphs of 10^3 to 10^6 edges, about 8 edges per
// vertex, no parallel edges, four targets whose duals make them price out:
//   - DirectedAcyclic on acyclic graphs (edges from lower to higher ids),
//     costs of both signs;
//   - Dijkstra on graphs with cycles and non-negative costs (heap search);
//   - Dijkstra on the same graphs with potentials added to the costs, so
//     that many arcs are negative but no cycle is (label-correcting search).
// Also prints the time of setDuals, which every pricing call pays first.
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <unordered_set>
#include <vector>

#include "core/logger.hpp"
#include "graph/bidirect_graph.hpp"
#include "graph/graph_support_no_resource.hpp"
#include "graph/shortest_path_engines.hpp"

using namespace ravlen;

namespace {

enum class Kind { Acyclic, NonNegative, NegativeArcs };

std::vector<graph::G0::edge_record> randomEdges(Kind kind, uint32_t n, std::size_t m, std::mt19937_64& rng) {
  std::unordered_set<uint64_t> seen;
  std::vector<graph::G0::edge_record> edges;
  std::vector<int> potential(n);
  for (auto& p : potential) p = static_cast<int>(rng() % 1000);
  while (edges.size() < m) {
    uint32_t u = rng() % n, v = rng() % n;
    if (u == v) continue;
    if (kind == Kind::Acyclic && u > v) std::swap(u, v);
    if (!seen.insert(uint64_t{u} << 32 | v).second) continue;
    double cost = static_cast<double>(rng() % 1000);
    if (kind == Kind::Acyclic) cost -= 300;
    if (kind == Kind::NegativeArcs) cost += potential[u] - potential[v];
    const auto id = static_cast<uint32_t>(edges.size());
    edges.push_back({u, v, instance::EdgeData0{id, 0, cost}});
  }
  return edges;
}

template <template <class> class Engine>
void run(const char* name, Kind kind, std::size_t m, Logger& log) {
  std::mt19937_64 rng(m * 31 + static_cast<int>(kind));
  const uint32_t n = static_cast<uint32_t>(std::max<std::size_t>(m / 8, 16));
  auto edges = randomEdges(kind, n, m, rng);
  graph::G0 g(edges, model::GraphId{0}, false);
  const uint32_t vertices = static_cast<uint32_t>(g.num_vertices());
  model::GraphSourceTargets st;
  st.source = model::VertexId{0};
  for (int i = 0; i < 4; ++i) st.targets.push_back(model::VertexId{vertices - 1 - static_cast<uint32_t>(i)});
  GraphSupportNoResource<graph::G0> support(log, g, st, false, model::PathSense::Simple);
  Engine<graph::G0> engine(log, support, st);

  std::unordered_map<model::VertexId, double> vertexDuals;
  for (uint32_t v = 0; v < vertices; v += 7)
    vertexDuals[model::VertexId{v}] = 0.0;  // zero: keep signs as built

  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  int dualRounds = 0;
  do {
    support.setDuals(vertexDuals, {}, false);
    ++dualRounds;
  } while (Clock::now() - t0 < std::chrono::milliseconds(200));
  const double dualSecs = std::chrono::duration<double>(Clock::now() - t0).count() / dualRounds;

  engine.initialize();
  std::size_t paths = 0;
  int calls = 0;
  const auto t1 = Clock::now();
  do {
    engine.getPaths().clear();
    support.setTargetDuals(std::vector<double>(st.targets.size(), 1e9));
    engine.clearGraphSupport();
    engine.clearFilter();
    engine.setFilter(0xFFFFFFFFu);
    engine.solve();
    paths += engine.getPaths().size();
    ++calls;
  } while (Clock::now() - t1 < std::chrono::milliseconds(500) || calls < 3);
  const double secs = std::chrono::duration<double>(Clock::now() - t1).count() / calls;
  std::printf(
      "%-28s edges=%8zu vertices=%7u calls=%6d  solve=%10.3f us/call  setDuals=%10.3f us  paths/call=%.1f\n",
      name, g.num_edges(), vertices, calls, secs * 1e6, dualSecs * 1e6, static_cast<double>(paths) / calls);
}

}  // namespace

int main() {
  Logger log(Logger::Level::Off, Logger::Level::Off, "");
  for (std::size_t m : {std::size_t{1000}, std::size_t{10000}, std::size_t{100000}, std::size_t{1000000}}) {
    run<DirectedAcyclic>("DirectedAcyclic", Kind::Acyclic, m, log);
    run<Dijkstra>("Dijkstra (non-negative)", Kind::NonNegative, m, log);
    run<Dijkstra>("Dijkstra (negative arcs)", Kind::NegativeArcs, m, log);
  }
}
