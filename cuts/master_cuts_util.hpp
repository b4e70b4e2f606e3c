#pragma once

// Root masters with the rank-1 cut separator: shared by the cut tests of
// the master loop.

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cuts/separator.hpp"
#include "master/master.hpp"
#include "master/master_test_util.hpp"
#include "model/solomon_data.hpp"

namespace ravlen::cuts::testing {

// A root master like ravlen::testing::makeMaster, with the separator made
// by `factory` (none when empty).
inline std::unique_ptr<ravlen::testing::MasterRun> makeCutMaster(const IModel& m, const Settings& s,
                                                                 const SeparatorFactory& factory) {
  auto run = std::make_unique<ravlen::testing::MasterRun>();
  run->net = ravlen::testing::buildNetwork(m, s);
  run->net->initialize();
  ravlen::testing::Network& n = *run->net;
  run->master = std::make_unique<Master>(ravlen::testing::quietLogger(), n.settings, Timer::now(), *n.exec, *n.lp,
                                         run->solutions, run->upper, run->lower, n.domains, n.graphModels,
                                         n.graphData, n.mapper, run->node, 1e-6, factory);
  return run;
}

// Customers 1..customers of graph 0 left exactly once, customer 1 exactly
// `first` times (constraint i - 1 for customer i): rows that make the
// customers left once members of cuts.
inline void addPartitioning(unsigned customers, IModel& m, double first = 1.0) {
  for (unsigned i = 1; i <= customers; ++i)
    m.addConstraint({}, {}, {{makeId<GraphId>(0), {{{1.0, IVertex{makeId<VertexId>(i), makeId<GraphId>(0)}}}, {}}}},
                    IConstraint::Sense::Equal, i == 1 ? first : 1.0, false);
}

struct Route {
  std::vector<unsigned> edges;
  unsigned customers = 0;  // bit i - 1 for customer i
  double cost = 0.0;
};

// Every elementary route from the depot to its copy under the windows and
// the capacity (edge ids are positions in v.arcs, as vrpModel builds them).
inline std::vector<Route> enumerateRoutes(const instance::testing::Vrp& v) {
  std::vector<std::vector<std::pair<unsigned, unsigned>>> out(v.n());
  for (unsigned k = 0; k < v.arcs.size(); ++k) out[v.arcs[k][0]].push_back({v.arcs[k][1], k});
  std::vector<Route> routes;
  struct State {
    unsigned at;
    int time, load;
    Route route;
  };
  std::vector<State> stack{{0, v.lb[0], 0, {}}};
  while (!stack.empty()) {
    State s = std::move(stack.back());
    stack.pop_back();
    if (s.at == v.target()) {
      routes.push_back(s.route);
      continue;
    }
    for (const auto& [w, k] : out[s.at]) {
      if (w == 0 || (w <= v.customers && (s.route.customers >> (w - 1) & 1u))) continue;
      const int arrive = s.time + v.travel(s.at, w);
      const int load = s.load + v.demand[w];
      if (arrive > v.ub[w] || load > v.capacity) continue;
      State t{w, std::max(arrive, v.lb[w]), load, s.route};
      t.route.edges.push_back(k);
      t.route.cost += v.distance(s.at, w);
      if (w <= v.customers) t.route.customers |= 1u << (w - 1);
      stack.push_back(std::move(t));
    }
  }
  return routes;
}

// The cheapest routes that leave customer i exactly times[i - 1] times (1
// or 2), by dynamic programming over the visit counts reached (one digit
// per customer, base times + 1), each step serving the first customer
// still short: the routes of an optimal solution, empty when there is none.
inline std::vector<Route> optimalRoutes(const instance::testing::Vrp& v, const std::vector<Route>& routes,
                                        const std::vector<unsigned>& times, double& cost) {
  const unsigned sets = 1u << v.customers;
  std::vector<int> best(sets, -1);  // cheapest route per customer set
  for (std::size_t i = 0; i < routes.size(); ++i) {
    int& b = best[routes[i].customers];
    if (routes[i].customers != 0 && (b < 0 || routes[i].cost < routes[static_cast<std::size_t>(b)].cost))
      b = static_cast<int>(i);
  }
  std::vector<unsigned> base(v.customers + 1, 1);
  for (unsigned c = 0; c < v.customers; ++c) base[c + 1] = base[c] * (times[c] + 1);
  const unsigned states = base[v.customers];
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::vector<double> f{0.0};  // least cost per state
  f.resize(states, inf);
  std::vector<int> pick(states, -1);
  std::vector<unsigned> from(states, 0);
  for (unsigned s = 0; s + 1 < states; ++s) {
    if (f[s] == inf) continue;
    unsigned first = v.customers;
    for (unsigned c = 0; c < v.customers && first == v.customers; ++c)
      if (s / base[c] % (times[c] + 1) < times[c]) first = c;
    for (unsigned set = 1; set < sets; ++set) {
      if (!(set >> first & 1u) || best[set] < 0) continue;
      unsigned t = s;
      bool fits = true;
      for (unsigned c = 0; c < v.customers && fits; ++c) {
        if (!(set >> c & 1u)) continue;
        fits = t / base[c] % (times[c] + 1) < times[c];
        t += base[c];
      }
      const double next = f[s] + routes[static_cast<std::size_t>(best[set])].cost;
      if (fits && next < f[t]) f[t] = next, pick[t] = best[set], from[t] = s;
    }
  }
  cost = f[states - 1];
  std::vector<Route> out;
  if (cost == inf) return out;
  for (unsigned s = states - 1; s != 0; s = from[s]) out.push_back(routes[static_cast<std::size_t>(pick[s])]);
  return out;
}

// The Solomon file's VRPTW: every customer left exactly once, any number
// of vehicles, distances truncated to one decimal.
inline void solomonModel(const std::string& path, IModel& m) {
  const solomon::Instance inst = solomon::readInstance(path);
  const solomon::PricingProblem p = solomon::makePricingProblem(inst, 0.0, 0);
  solomon::addToModel(m, p, IGraph::PathSense::Simple);
  addPartitioning(p.numVertices - 2, m);
}

// The cut rows in the pool and whether each is in the LP.
inline std::vector<std::pair<unsigned, bool>> cutRows(const DataMapper& mapper) {
  std::vector<std::pair<unsigned, bool>> out;
  for (unsigned r = 0; r < mapper.rowPoolSize(); ++r)
    if (mapper.getRow(r).type == Row::Type::Cut) out.emplace_back(r, mapper.getRow(r).inLp);
  return out;
}

}  // namespace ravlen::cuts::testing
