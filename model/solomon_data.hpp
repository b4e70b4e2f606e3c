#pragma once

// Solomon vehicle-routing instances for the tests and the benchmarks, as
// pricing problems of a route-based column generation: the reader of the
// instance files, the pricing graph with integer times, and its model
// through IModel.
//
// Conventions (the ones exact solvers use for the published optima):
//   d(i, j) = floor(10 * euclid(i, j)) / 10, held here in tenths as the
//   integer D(i, j) = floor(sqrt(100 * ((xi - xj)^2 + (yi - yj)^2)));
//   travelling i -> j takes service(i) + d(i, j) and may wait for the ready
//   time of j; arrival no later than due(j); load of a route at most Q.
// All times are kept in tenths, so every time, window and consumption is an
// exact integer.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/model.hpp"

namespace solomon {

struct Customer {
  double x = 0;
  double y = 0;
  int demand = 0;
  int ready = 0;
  int due = 0;
  int service = 0;
};

struct Instance {
  std::string name;
  int vehicles = 0;
  int capacity = 0;
  std::vector<Customer> rows;  // row 0 is the depot
};

// Reads a Solomon file; std::domain_error on anything malformed.
inline Instance readInstance(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::domain_error("Cannot open " + path);
  Instance inst;
  std::string word;
  in >> inst.name;
  // Skip to the line with the vehicle count and capacity.
  while (in >> word && word != "CAPACITY") {
  }
  if (!(in >> inst.vehicles >> inst.capacity)) throw std::domain_error("No vehicle line in " + path);
  while (in >> word && word != "TIME") {
  }
  if (!in) throw std::domain_error("No customer table in " + path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    double id = 0;
    Customer c;
    double demand = 0, ready = 0, due = 0, service = 0;
    if (!(ls >> id)) continue;  // blank line
    if (!(ls >> c.x >> c.y >> demand >> ready >> due >> service))
      throw std::domain_error("Malformed customer row in " + path + ": " + line);
    if (id != static_cast<double>(inst.rows.size()))
      throw std::domain_error("Customer rows out of order in " + path);
    c.demand = static_cast<int>(demand);
    c.ready = static_cast<int>(ready);
    c.due = static_cast<int>(due);
    c.service = static_cast<int>(service);
    if (c.demand != demand || c.ready != ready || c.due != due || c.service != service)
      throw std::domain_error("Non-integer demand or time in " + path);
    inst.rows.push_back(c);
  }
  if (inst.rows.size() < 2) throw std::domain_error("No customers in " + path);
  return inst;
}

// A random instance in the manner of the R2 class: customers spread over
// a 100 x 100 square around a central depot, windows 200 to 500 wide over
// a horizon of 1000, capacity 1000. At duals near the out-and-back route
// costs exact labeling of 100 customers runs for tens of seconds, of 150
// for minutes.
inline Instance wideWindowInstance(unsigned customers, uint32_t seed) {
  std::mt19937 rng(seed);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Instance inst;
  inst.name = "wide" + std::to_string(customers);
  inst.vehicles = static_cast<int>(customers);
  inst.capacity = 1000;
  inst.rows.push_back({50, 50, 0, 0, 1000, 0});
  for (unsigned i = 0; i < customers; ++i) {
    const int ready = uniform(0, 600);
    const auto x = static_cast<double>(uniform(0, 100)), y = static_cast<double>(uniform(0, 100));
    inst.rows.push_back({x, y, uniform(1, 40), ready, std::min(900, ready + uniform(200, 500)), 10});
  }
  return inst;
}

// Opens every customer's window to the depot's: a capacitated problem
// with a route length limit is left.
inline void openWindows(Instance& inst) {
  for (std::size_t c = 1; c < inst.rows.size(); ++c) {
    inst.rows[c].ready = inst.rows[0].ready;
    inst.rows[c].due = inst.rows[0].due;
  }
}

// Distance in tenths, truncated. Integer coordinates (every Solomon file)
// take an exact integer square root, so no value lands a hair below a
// whole tenth.
inline int64_t distanceTenths(const Customer& a, const Customer& b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  if (a.x == std::floor(a.x) && a.y == std::floor(a.y) && b.x == std::floor(b.x) && b.y == std::floor(b.y)) {
    const auto s = static_cast<int64_t>(100 * (dx * dx + dy * dy));
    auto r = static_cast<int64_t>(std::sqrt(static_cast<double>(s)));
    while (r * r > s) --r;
    while ((r + 1) * (r + 1) <= s) ++r;
    return r;
  }
  return static_cast<int64_t>(std::floor(10 * std::sqrt(dx * dx + dy * dy)));
}

// The pricing graph of one instance. Vertex 0 is the depot as source,
// 1..n the customers, n + 1 the depot copy as target. An edge i -> j exists
// when j can be reached in time leaving i at its ready time; there is no
// edge into the source, none out of the target and no empty route.
struct Arc {
  uint32_t from = 0;
  uint32_t to = 0;
  int64_t distance = 0;  // tenths
  int time = 0;          // tenths: service(from) + distance
};

struct PricingProblem {
  std::string name;
  uint32_t numVertices = 0;
  uint32_t source = 0;
  uint32_t target = 0;
  int capacity = 0;
  std::vector<int> lb, ub, demand;  // per vertex; times in tenths
  std::vector<Arc> arcs;            // in edge-id order
  // Customer duals in tenths (even, so that half of one is whole), 0 at
  // the depot vertices.
  std::vector<int64_t> dualTenths;
  // Per vertex its ng neighbourhood (customers only; empty at the depot).
  std::vector<std::vector<unsigned>> ngSets;
  // Limited-memory subset-row cuts on three customers (multipliers 1/2)
  // with their duals in 1e-6 units, charged on the ng-route side only.
  struct Cut {
    std::array<uint32_t, 3> members{};
    std::vector<uint32_t> memory;  // ascending, holds the members
    int64_t dual = 0;
  };
  std::vector<Cut> cuts;
};

// The duals: pi(i) = the even number of tenths nearest to dualFactor times
// twice the depot distance of i, i.e. a fixed fraction of the cost of the
// out-and-back route to i. With a factor near 1 the single-customer routes
// cost about 0 and routes through neighbouring customers price out, as in
// the early iterations of a column generation. Even tenths keep every
// half-dual a whole tenth, so the engines' integer reduced costs (units of
// 1e-6, rounded per edge) are exact and reproducible everywhere.
inline PricingProblem makePricingProblem(const Instance& inst, double dualFactor, std::size_t ngSize) {
  PricingProblem p;
  p.name = inst.name;
  const uint32_t n = static_cast<uint32_t>(inst.rows.size()) - 1;
  p.numVertices = n + 2;
  p.source = 0;
  p.target = n + 1;
  p.capacity = inst.capacity;
  auto row = [&](uint32_t v) -> const Customer& { return inst.rows[v == p.target ? 0 : v]; };
  for (uint32_t v = 0; v < p.numVertices; ++v) {
    const Customer& c = row(v);
    p.lb.push_back(10 * c.ready);
    p.ub.push_back(10 * c.due);
    p.demand.push_back(c.demand);
    p.dualTenths.push_back(
        v == p.source || v == p.target
            ? 0
            : 2 * std::llround(dualFactor * static_cast<double>(distanceTenths(inst.rows[0], c))));
  }
  for (uint32_t i = 0; i < p.numVertices; ++i) {
    if (i == p.target) continue;
    for (uint32_t j = 1; j < p.numVertices; ++j) {
      if (i == j) continue;
      const int64_t d = distanceTenths(row(i), row(j));
      const int time = 10 * row(i).service + static_cast<int>(d);
      if (i == p.source && j == p.target) continue;
      if (static_cast<int64_t>(p.lb[i]) + time > p.ub[j]) continue;
      if (p.demand[i] + p.demand[j] > p.capacity) continue;
      p.arcs.push_back({i, j, d, time});
    }
  }
  p.ngSets.resize(p.numVertices);
  for (uint32_t i = 1; i <= n; ++i) {
    std::vector<uint32_t> others;
    for (uint32_t j = 1; j <= n; ++j)
      if (j != i) others.push_back(j);
    std::stable_sort(others.begin(), others.end(), [&](uint32_t a, uint32_t b) {
      return distanceTenths(inst.rows[i], inst.rows[a]) < distanceTenths(inst.rows[i], inst.rows[b]);
    });
    others.resize(std::min(others.size(), ngSize));
    p.ngSets[i].assign(others.begin(), others.end());
  }
  return p;
}

// Adds `count` subset-row cuts: cut k takes customer i = 1 + 7k mod n and
// the two nearest members of its ng-set, remembers the three and the rest
// of i's ng-set, and costs dualFactor times i's dual (rounded to tenths).
// Clustered members and memories make the rank-1 states of nearby labels
// differ, as those of separated cuts do.
inline void addRank1Cuts(PricingProblem& p, std::size_t count, double dualFactor) {
  const uint32_t n = p.numVertices - 2;
  for (std::size_t k = 0; k < count; ++k) {
    const auto i = static_cast<uint32_t>(1 + (7 * k) % n);
    const auto& ng = p.ngSets[i];
    if (ng.size() < 2) continue;
    PricingProblem::Cut c;
    c.members = {i, ng[0], ng[1]};
    c.memory.assign(ng.begin(), ng.end());
    c.memory.push_back(i);
    std::sort(c.memory.begin(), c.memory.end());
    c.dual = 100000 * std::llround(dualFactor * static_cast<double>(p.dualTenths[i]));
    if (c.dual > 0) p.cuts.push_back(std::move(c));
  }
}

// Adds the pricing problem to a model as one graph and one subproblem: edge
// costs are the distances, resource "time" (window, consumed on edges,
// bounds per vertex) and resource "load" (capacity, consumed at vertices,
// one global bound); the update rules name them in this order, the
// feasibility rules follow from them.
inline ravlen::ISubproblem& addToModel(ravlen::IModel& model, const PricingProblem& p,
                                       ravlen::IGraph::PathSense sense) {
  using namespace ravlen;
  std::vector<IEdge> edges;
  std::vector<double> costs;
  std::vector<int> times;
  for (std::size_t e = 0; e < p.arcs.size(); ++e) {
    IEdge edge;
    edge.id = makeId<EdgeId>(static_cast<uint32_t>(e));
    edge.source = makeId<VertexId>(p.arcs[e].from);
    edge.target = makeId<VertexId>(p.arcs[e].to);
    edges.push_back(edge);
    costs.push_back(static_cast<double>(p.arcs[e].distance) / 10.0);
    times.push_back(p.arcs[e].time);
  }
  std::vector<IResource> resources;
  resources.emplace_back(IResource::ConsumptionType::Edge, times, IResource::BoundsType::Vertex, p.lb, p.ub,
                         "time");
  resources.emplace_back(IResource::ConsumptionType::Vertex, p.demand, IResource::BoundsType::Global,
                         p.capacity, "load");
  const IGraph& graph = model.addGraph(std::move(edges), std::move(costs), {}, std::move(resources), sense);
  std::vector<IRule> updates;
  updates.emplace_back(IRule::Type::Window, std::vector<std::string>{"time"}, "time window");
  updates.emplace_back(IRule::Type::Capacity, std::vector<std::string>{"load"}, "capacity");
  return model.addSubproblem(graph, makeId<VertexId>(p.source), makeId<VertexId>(p.target), 0.0, 0.0,
                             static_cast<double>(p.numVertices), IVariable::Domain::Integer, {},
                             std::move(updates));
}

// The VRPTW of an instance: one routing graph (distances truncated to
// tenths, time windows, capacity), any number of vehicles, every customer
// left at least once (or exactly once, which rank-1 cuts need).
inline void addVrptw(const Instance& inst, ravlen::IModel& m,
                     ravlen::IConstraint::Sense sense = ravlen::IConstraint::Sense::GreaterEqual) {
  using namespace ravlen;
  const PricingProblem p = makePricingProblem(inst, 0.0, 0);
  addToModel(m, p, IGraph::PathSense::Simple);
  for (uint32_t i = 1; i + 1 < p.numVertices; ++i)
    m.addConstraint({}, {},
                    {{makeId<GraphId>(0), {{{1.0, IVertex{makeId<VertexId>(i), makeId<GraphId>(0)}}}, {}}}},
                    sense, 1.0, false);
}

// The reduced cost of every path in 1e-6 units is the sum over its edges
// of 100000 * (D(i, j) - pi(i)): each customer dual charged once per
// departure, as the master counts a vertex.
inline int64_t edgeReducedCost(const PricingProblem& p, const Arc& a) {
  return 100000 * (a.distance - p.dualTenths[a.from]);
}

// Replays a path of edge ids on the problem itself: it must run from the
// source to the target, keep every window and the capacity, and with
// ngSets also the ng-route rule (a vertex remembered along the way, as
// long as every later vertex lists it in its ng-set, is not entered
// again) and the charges of the cuts. Returns the path's reduced cost, or the reason it fails.
struct PathCheck {
  bool ok = false;
  int64_t reducedCost = 0;
  std::string error;
};

inline PathCheck checkPath(const PricingProblem& p, const std::vector<uint32_t>& edges, bool ngRoute) {
  PathCheck c;
  uint32_t at = p.source;
  int64_t time = p.lb[p.source];
  int64_t load = 0;
  std::vector<uint32_t> memory;
  std::vector<int> cutStates(ngRoute ? p.cuts.size() : 0, 0);
  for (const uint32_t id : edges) {
    if (id >= p.arcs.size()) return {false, 0, "edge " + std::to_string(id) + " does not exist"};
    const Arc& a = p.arcs[id];
    if (a.from != at) return {false, 0, "edges do not join at vertex " + std::to_string(at)};
    if (ngRoute) {
      if (std::find(memory.begin(), memory.end(), a.to) != memory.end())
        return {false, 0, "ng-route enters remembered vertex " + std::to_string(a.to)};
      const auto& next = p.ngSets[a.to];
      auto listed = [&](uint32_t v) { return std::find(next.begin(), next.end(), v) != next.end(); };
      std::erase_if(memory, [&](uint32_t v) { return !listed(v); });
      if (listed(a.from)) memory.push_back(a.from);
    }
    time = std::max<int64_t>(time + a.time, p.lb[a.to]);
    load += p.demand[a.to];
    if (time > p.ub[a.to]) return {false, 0, "late at vertex " + std::to_string(a.to)};
    if (load > p.capacity) return {false, 0, "over capacity at vertex " + std::to_string(a.to)};
    c.reducedCost += edgeReducedCost(p, a);
    // A cut forgets its state where it does not remember the vertex; two
    // member visits in memory charge its dual.
    for (std::size_t k = 0; k < cutStates.size(); ++k) {
      const PricingProblem::Cut& cut = p.cuts[k];
      if (!std::binary_search(cut.memory.begin(), cut.memory.end(), a.to)) {
        cutStates[k] = 0;
        continue;
      }
      if (std::find(cut.members.begin(), cut.members.end(), a.to) == cut.members.end()) continue;
      if (++cutStates[k] == 2) {
        c.reducedCost += cut.dual;
        cutStates[k] = 0;
      }
    }
    at = a.to;
  }
  if (at != p.target) return {false, 0, "path does not end at the target"};
  c.ok = true;
  return c;
}

}  // namespace solomon
