#pragma once

// Small random VRPTW instances for the tests: the enumeration of their
// routes, the exact optima over them, and the rows on the customers'
// departures.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "model/model.hpp"

namespace ravlen::instance::testing {

// Depot 0, customers 1..customers, depot copy customers + 1; Manhattan
// distances, travel time the distance plus the service at the tail.
struct Vrp {
  unsigned customers = 0;
  std::vector<int> x, y, demand, service, lb, ub;
  int capacity = 0;
  std::vector<double> duals;  // per vertex; depots 0
  std::vector<std::vector<unsigned>> ngSets;
  std::vector<std::array<unsigned, 2>> arcs;

  unsigned target() const { return customers + 1; }
  unsigned n() const { return customers + 2; }
  int distance(unsigned i, unsigned j) const { return std::abs(x[i] - x[j]) + std::abs(y[i] - y[j]); }
  int travel(unsigned i, unsigned j) const { return distance(i, j) + service[i]; }
};

// Beyond the routing shape: edges from customers back into the depot and
// out of its copy; customers 1 and 2 at one place, 1 served in no time (a
// zero-time edge 1 -> 2 on cycles of positive total), or both (a cycle of
// zero time).
struct VrpShape {
  bool walks = false;
  bool zeroTimeEdge = false;
  bool zeroTimeCycle = false;
};

inline Vrp randomVrp(uint32_t seed, VrpShape shape = {}) {
  std::mt19937 rng(seed);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Vrp v;
  v.customers = static_cast<unsigned>(uni(5, 7));
  const unsigned n = v.n();
  v.capacity = uni(6, 10);
  for (unsigned i = 0; i < n; ++i) {
    const bool depot = i == 0 || i == v.target();
    v.x.push_back(depot ? 5 : uni(0, 10));
    v.y.push_back(depot ? 5 : uni(0, 10));
    v.demand.push_back(depot ? 0 : uni(1, 4));
    v.service.push_back(depot ? 0 : 1);
    const int start = uni(0, 20);
    v.lb.push_back(depot ? 0 : start);
    v.ub.push_back(depot ? 60 : start + uni(4, 15));
    v.duals.push_back(depot ? 0.0 : 2.0 * uni(2, 9));
  }
  if (shape.zeroTimeEdge || shape.zeroTimeCycle) {
    v.x[2] = v.x[1];
    v.y[2] = v.y[1];
    v.service[1] = 0;
    if (shape.zeroTimeCycle) v.service[2] = 0;
  }
  for (unsigned i = 0; i < n; ++i)
    for (unsigned j = 0; j < n; ++j) {
      if (i == j || (i == 0 && j == v.target()) || (i == v.target() && j == 0)) continue;
      const bool depotEdge = i == v.target() || j == 0;
      if (depotEdge && (!shape.walks || uni(0, 1) == 0)) continue;
      v.arcs.push_back({i, j});
    }
  v.ngSets.resize(n);
  for (unsigned i = 1; i <= v.customers; ++i)
    for (unsigned j = 1; j <= v.customers; ++j)
      if (j != i && uni(0, 2) != 0) v.ngSets[i].push_back(j);
  return v;
}

// A walk from the depot to its copy.
struct Route {
  std::vector<unsigned> vertices;  // the depot first, its copy last
  std::vector<unsigned> edges;     // positions in Vrp::arcs, the edge ids vrpModel gives
  unsigned customers = 0;          // bit i - 1 for each customer i on it
  double cost = 0.0;
};

// Which walks the enumeration yields. Elementary and ng-routes meet the
// depots only at their ends; Any walks may pass through both depots.
enum class Walks {
  Elementary,  // no vertex entered twice
  Ng,          // no vertex entered that the ng memory holds (Vrp::ngSets)
  Any,         // cycles too, as far as the windows and the capacity allow
};

// Calls visit(route) for every walk of the kind from the depot to its
// copy that keeps the windows (waiting for a window to open) and the
// capacity. Every customer has a demand, so the capacity ends every walk.
template <class Visit>
void forEachRoute(const Vrp& v, Walks kind, Visit&& visit) {
  std::vector<std::vector<std::pair<unsigned, unsigned>>> out(v.n());  // (head, edge)
  for (unsigned k = 0; k < v.arcs.size(); ++k) out[v.arcs[k][0]].push_back({v.arcs[k][1], k});
  Route route;
  route.vertices.push_back(0);
  // load: the demands of the vertices entered, the depot's included;
  // memory: the vertices an ng-route may not enter next.
  auto step = [&](auto& self, unsigned at, int time, int load, double cost,
                  const std::vector<unsigned>& memory) -> void {
    if (at == v.target()) {
      route.cost = cost;
      visit(std::as_const(route));
      if (kind != Walks::Any) return;
    }
    for (const auto& [w, k] : out[at]) {
      const auto& seen = kind == Walks::Ng ? memory : route.vertices;
      if (kind != Walks::Any && (w == 0 || std::find(seen.begin(), seen.end(), w) != seen.end())) continue;
      const int arrive = time + v.travel(at, w);
      if (arrive > v.ub[w] || load + v.demand[w] > v.capacity) continue;
      std::vector<unsigned> next;
      if (kind == Walks::Ng)
        for (const unsigned m : v.ngSets[w])
          if (m == at || std::find(memory.begin(), memory.end(), m) != memory.end()) next.push_back(m);
      const unsigned customers = route.customers;
      route.vertices.push_back(w);
      route.edges.push_back(k);
      if (w >= 1 && w <= v.customers) route.customers |= 1u << (w - 1);
      self(self, w, std::max(arrive, v.lb[w]), load + v.demand[w], cost + v.distance(at, w), next);
      route.vertices.pop_back();
      route.edges.pop_back();
      route.customers = customers;
    }
  };
  step(step, 0, v.lb[0], v.demand[0], 0.0, {});
}

inline std::vector<Route> enumerateRoutes(const Vrp& v, Walks kind = Walks::Elementary) {
  std::vector<Route> routes;
  forEachRoute(v, kind, [&](const Route& r) { routes.push_back(r); });
  return routes;
}

// The route's cost less the dual of every vertex it leaves.
inline double reducedCost(const Vrp& v, const Route& r) {
  double cost = 0.0;
  for (const unsigned k : r.edges) {
    const auto [i, j] = v.arcs[k];
    cost = cost + double(v.distance(i, j)) - v.duals[i];
  }
  return cost;
}

// The least reduced cost (1e-6 units) over every ng-route (ng) or every
// walk (not ng) at the duals; empty ng-sets allow every cycle the windows
// allow. INT64_MAX when there is none.
inline int64_t bruteForce(const Vrp& v, bool ng) {
  int64_t best = INT64_MAX;
  forEachRoute(v, ng ? Walks::Ng : Walks::Any, [&](const Route& r) {
    best = std::min<int64_t>(best, std::llround(reducedCost(v, r) * 1e6));
  });
  return best;
}

// The cheapest routes that leave customer i exactly times[i - 1] times (1
// or 2), by dynamic programming over the visit counts reached (one digit
// per customer, base times + 1), each step serving the first customer
// still short: the positions in `routes` (elementary ones) of an optimal
// solution, empty when there is none.
inline std::vector<std::size_t> optimalRoutes(const Vrp& v, const std::vector<Route>& routes,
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
  std::vector<std::size_t> out;
  if (cost == inf) return out;
  for (unsigned s = states - 1; s != 0; s = from[s]) out.push_back(static_cast<std::size_t>(pick[s]));
  return out;
}

// The least cost of elementary routes that leave every customer at least
// once, at most maxRoutes of them: the cheapest route per customer set,
// then a covering recursion over customer subsets. +inf when none.
inline double vrpOptimum(const Vrp& v, unsigned maxRoutes) {
  const unsigned full = (1u << v.customers) - 1;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  std::vector<double> route(full + 1, kInf);
  forEachRoute(v, Walks::Elementary, [&](const Route& r) {
    if (r.customers != 0) route[r.customers] = std::min(route[r.customers], r.cost);
  });
  // best[S] after k rounds: S covered by at most k routes.
  std::vector<double> best(full + 1, kInf);
  best[0] = 0.0;
  for (unsigned k = 0; k < maxRoutes; ++k) {
    std::vector<double> next = best;
    for (unsigned covered = 0; covered <= full; ++covered) {
      if (best[covered] == kInf) continue;
      for (unsigned r = 1; r <= full; ++r)
        if (route[r] < kInf) next[covered | r] = std::min(next[covered | r], best[covered] + route[r]);
    }
    best = std::move(next);
  }
  return best[full];
}

// One row per customer 1..customers of graph 0 on its departures, with
// right-hand side 1 (customer 1: `first`).
inline void addCustomerRows(unsigned customers, IModel& m, IConstraint::Sense sense, double first = 1.0) {
  for (unsigned i = 1; i <= customers; ++i)
    m.addConstraint({}, {},
                    {{makeId<GraphId>(0), {{{1.0, IVertex{makeId<VertexId>(i), makeId<GraphId>(0)}}}, {}}}},
                    sense, i == 1 ? first : 1.0, false);
}

// Every customer left at least once.
inline void addCovering(const Vrp& v, IModel& m) {
  addCustomerRows(v.customers, m, IConstraint::Sense::GreaterEqual);
}

// Every customer left exactly once, customer 1 exactly `first` times: rows
// that make the customers left once members of cuts.
inline void addPartitioning(unsigned customers, IModel& m, double first = 1.0) {
  addCustomerRows(customers, m, IConstraint::Sense::Equal, first);
}

}  // namespace ravlen::instance::testing
