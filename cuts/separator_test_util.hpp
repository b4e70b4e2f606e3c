#pragma once

// Shared fixtures of the separator tests: a VRPTW network whose graph model
// 0 is separated, an LP double with settable column values and row duals,
// and scalar references of the cut arithmetic.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cuts/master_cuts_util.hpp"
#include "cuts/separator.hpp"
#include "instance/creators_test_util.hpp"
#include "master/master_test_util.hpp"
#include "master/row.hpp"

namespace ravlen::cuts::testing {

using instance::testing::addPartitioning;
using instance::testing::edge;
using instance::testing::Vrp;

// An LP that holds given column values and row duals and nothing else.
class FakeLp final : public lp::LpInterface {
 public:
  std::vector<double> colSol;
  std::vector<double> duals;

  // Rows and columns only take a zero dual or value.
  void addRows(int count, const double*, const double*, int, const int*, const int*, const double*) override {
    duals.resize(duals.size() + static_cast<std::size_t>(count), 0.0);
  }
  void addRow(double, double, int, const int*, const double*) override { duals.push_back(0.0); }
  void addCols(int count, const double*, const double*, const double*, int, const int*, const int*,
               const double*) override {
    colSol.resize(colSol.size() + static_cast<std::size_t>(count), 0.0);
  }
  int getNumRows() const override { return static_cast<int>(duals.size()); }
  int getNumCols() const override { return static_cast<int>(colSol.size()); }
  void deleteRows(std::vector<int>&) override {}
  void deleteCols(std::vector<int>&) override {}
  void deleteCols(int, int) override {}
  void setColObjs(int, int, const double*) override {}
  void setColBounds(int, double, double) override {}
  double getColLower(int) const override { return 0.0; }
  double getColUpper(int) const override { return 0.0; }
  const std::vector<double>& getColSol() const override { return colSol; }
  std::vector<int> getBasicVariables() const override { return {}; }
  const std::vector<double>& getReducedSol() const override { return colSol; }
  const std::vector<double>& getDualSol() const override { return duals; }
  const std::vector<double>& getRowLower() const override { return duals; }
  const std::vector<double>& getRowUpper() const override { return duals; }
  LpStatus solve() override { return LpStatus::Optimal; }
  void setIterationLimit(uint64_t) override {}
  bool stoppedDualFeasible() const override { return false; }
  std::unique_ptr<lp::LpInterface> clone() override { return std::make_unique<FakeLp>(*this); }
  void writeModel(const std::string&) const override {}
  double getInfinity() override { return std::numeric_limits<double>::infinity(); }
  double getObjectiveValue() const override { return 0.0; }
  const void* getBasis() const override { return nullptr; }
  void setBasis(const void*) override {}
  bool isUnbounded() const override { return false; }
};

// A VRPTW model on one graph with resources (depot 0, customers 1..n,
// depot copy n + 1), as one elementary subproblem.
inline void addVrp(const Vrp& v, IModel& m) {
  std::vector<IEdge> edges;
  std::vector<double> costs;
  std::vector<int> time;
  for (unsigned k = 0; k < v.arcs.size(); ++k) {
    const auto [i, j] = v.arcs[k];
    edges.push_back(edge(k, i, j));
    costs.push_back(v.distance(i, j));
    time.push_back(v.travel(i, j));
  }
  using CT = IResource::ConsumptionType;
  using BT = IResource::BoundsType;
  std::vector<IResource> rs{IResource(CT::Edge, time, BT::Vertex, v.lb, v.ub, "time"),
                            IResource(CT::Vertex, v.demand, BT::Global, v.capacity, "load")};
  IGraph& g = m.addGraph(edges, costs, {}, rs, IGraph::PathSense::Simple);
  m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(v.target()), 0.0, 0.0, 10.0, IVariable::Domain::Integer,
                  {}, {});
}

// Customers on a line with wide windows: every walk is feasible.
inline Vrp wideVrp(unsigned customers) {
  Vrp v;
  v.customers = customers;
  v.capacity = 1000;
  for (unsigned i = 0; i < v.n(); ++i) {
    const bool depot = i == 0 || i == v.target();
    v.x.push_back(depot ? 0 : static_cast<int>(i));
    v.y.push_back(0);
    v.demand.push_back(depot ? 0 : 1);
    v.service.push_back(0);
    v.lb.push_back(0);
    v.ub.push_back(100000);
  }
  for (unsigned i = 0; i < v.n(); ++i)
    for (unsigned j = 1; j < v.n(); ++j)
      if (i != j && i != v.target() && !(i == 0 && j == v.target())) v.arcs.push_back({i, j});
  return v;
}

// A network for the VRP with a separator over it, on a fake LP unless a
// real one is given. The model gets its constraints (and any more items)
// from `more`, by default every customer left exactly once.
struct SepNet {
  using More = std::function<void(IModel&)>;
  IModel model;
  std::unique_ptr<ravlen::testing::Network> net;
  std::unique_ptr<Separator> sep;

  // realLp: a real HiGHS programme instead of the fake one.
  explicit SepNet(const Vrp& v, unsigned threads = 1, bool realLp = false, const More& more = {}) {
    addVrp(v, model);
    if (more)
      more(model);
    else
      addPartitioning(v.customers, model);
    Settings s;
    s.NumThreads = threads;
    net = ravlen::testing::buildNetwork(model, s);
    if (!realLp) net->lp = std::make_unique<FakeLp>();
    net->initialize();
    sep = std::make_unique<Separator>(instance::testing::quietLogger(), net->settings, *net->exec, *net->lp,
                                      net->graphModels, net->mapper);
  }
  Settings& settings() { return net->settings; }
  FakeLp& fake() { return static_cast<FakeLp&>(*net->lp); }
  const GraphInterface& graph() const { return *net->graphModels[0].graph; }
  // The LP row of customer c's partitioning row.
  int customerRow(unsigned c) const {
    return net->mapper.rowIndexToLpRowIndex(net->mapper.conIdToRowIndex(model::ConstraintId{c - 1}));
  }

  // The graph's edge ids of the walk through the given vertices.
  std::vector<unsigned> edgesOf(const std::vector<unsigned>& walk) const {
    std::vector<unsigned> out;
    for (std::size_t k = 0; k + 1 < walk.size(); ++k) {
      bool found = false;
      for (unsigned e = 0; e < graph().num_edges() && !found; ++e) {
        const model::EdgeId id{e};
        if (graph().getFromVertex(id) == walk[k] && graph().getToVertex(id) == walk[k + 1]) {
          out.push_back(e);
          found = true;
        }
      }
      if (!found) throw std::logic_error("no such edge");
    }
    return out;
  }

  // A path column of graph model 0 with value x in the next LP column.
  void addColumn(const std::vector<unsigned>& walk, double x) {
    const unsigned c = net->mapper.getColumnPool().emplace(Column::Type::Path, 1.0, 0.0, 10.0,
                                                           model::GraphModelId{0}, 0, edgesOf(walk), true);
    net->mapper.addLpColColIndices(static_cast<int>(fake().colSol.size()), c);
    fake().colSol.push_back(x);
  }
  // A cut row with the given dual in the next LP row; its pool index.
  unsigned addCutRow(SrCutVariant cut, double dual) {
    const unsigned r = net->mapper.getRowPool().emplace(std::move(cut));
    net->mapper.addLpRowRowIndices(static_cast<int>(fake().duals.size()), r);
    fake().duals.push_back(dual);
    return r;
  }
};

// A cut of alternative I with members (vertex, numerator) and memory.
template <std::size_t I>
SrCutVariant makeCut(const std::vector<std::pair<std::uint32_t, std::uint8_t>>& members,
                     std::vector<std::uint32_t> memory = {}, std::int64_t violation = 0) {
  SrCutShape<I> c;
  for (std::size_t k = 0; k < members.size(); ++k) c.members[k] = {members[k].first, members[k].second};
  c.neighbours = std::move(memory);
  c.violation = violation;
  return SrCutVariant(std::in_place_index<I>, std::move(c));
}

// Members of a cut as sorted (vertex, numerator) pairs with the shape index.
using CutKey = std::vector<std::uint64_t>;
inline CutKey keyOf(const SrCutVariant& cut) {
  CutKey key{cut.index()};
  std::visit(
      [&](const auto& c) {
        for (const SrCutMember& m : c.members) key.push_back((std::uint64_t{m.vertex} << 8) | m.numerator);
      },
      cut);
  std::sort(key.begin() + 1, key.end());
  return key;
}

// The subset-row left-hand side in double of members (vertex, numerator)
// with denominator m over paths given as vertex sequences with values.
struct RefPath {
  std::vector<unsigned> vertices;
  double value;
};
inline double refLhs(const std::vector<std::pair<unsigned, unsigned>>& members, unsigned m,
                     const std::vector<RefPath>& paths) {
  double lhs = 0.0;
  for (const RefPath& p : paths) {
    unsigned t = 0;
    for (unsigned v : p.vertices)
      for (const auto& [u, num] : members)
        if (u == v) t += num;
    lhs += std::floor(static_cast<double>(t / m)) * p.value;
  }
  return lhs;
}

// Random paths over the customers. exact: values are multiples of 1/128,
// so the lanes' weights are the values and every comparison is exact.
inline std::vector<RefPath> randomPaths(std::mt19937& rng, std::size_t count, bool exact, unsigned customers) {
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<RefPath> paths;
  for (std::size_t p = 0; p < count; ++p) {
    RefPath path;
    const int length = uni(1, 6);
    for (int k = 0; k < length; ++k) path.vertices.push_back(static_cast<unsigned>(uni(1, static_cast<int>(customers))));
    if (uni(0, 3) == 0) path.vertices.push_back(path.vertices[0]);  // a repeated visit
    const int kind = uni(0, 9);
    const int units = kind < 8 ? uni(1, 127) : uni(129, 330);  // some above 1, up to 2.58
    path.value = exact ? units / 128.0 : units / 128.0 + std::uniform_real_distribution<double>(0.0, 0.0077)(rng);
    paths.push_back(std::move(path));
  }
  return paths;
}

inline void load(Separator& sep, const std::vector<RefPath>& paths) {
  sep.beginRound();
  int col = 0;
  for (const RefPath& p : paths) {
    std::vector<model::VertexId> seq;
    for (unsigned v : p.vertices) seq.push_back(model::VertexId{v});
    sep.addPath(std::move(seq), p.value, col++);
  }
  sep.calcUsedVertices();
  sep.createVectors();
}

// Layers of routes that each cover every customer once, as in a set
// partitioning LP: a layer cuts a random tour of the customers (nearby
// customers close together) into routes of 5 to 11; the layer weights sum
// to 1, so every customer is covered exactly once. Layers are added until
// the path count is reached; one route in ten has an ng-route cycle.
// exact: values rounded to multiples of 1/128.
inline std::vector<RefPath> layeredRoutes(std::mt19937& rng, unsigned customers, unsigned count, bool exact) {
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<std::vector<unsigned>> layers;
  std::size_t made = 0;
  while (made < count) {
    std::vector<unsigned> tour(customers);
    for (unsigned c = 0; c < customers; ++c) tour[c] = c + 1;
    // Local shuffles keep neighbours near each other.
    for (unsigned k = 0; k + 1 < customers; ++k)
      if (uni(0, 2) == 0) std::swap(tour[k], tour[std::min<unsigned>(customers - 1, k + unsigned(uni(1, 4)))]);
    std::rotate(tour.begin(), tour.begin() + uni(0, static_cast<int>(customers) - 1), tour.end());
    layers.push_back(std::move(tour));
    made += customers / 8;
  }
  std::vector<double> weight;
  double sum = 0.0;
  for (std::size_t l = 0; l < layers.size(); ++l) {
    weight.push_back(std::exponential_distribution<double>(1.0)(rng));
    sum += weight.back();
  }
  std::vector<RefPath> paths;
  for (std::size_t l = 0; l < layers.size(); ++l) {
    std::size_t k = 0;
    while (k < layers[l].size()) {
      const std::size_t len = std::min<std::size_t>(layers[l].size() - k, std::size_t(uni(5, 11)));
      RefPath path;
      path.vertices.assign(layers[l].begin() + std::ptrdiff_t(k), layers[l].begin() + std::ptrdiff_t(k + len));
      if (len > 2 && uni(0, 9) == 0) path.vertices.push_back(path.vertices[1]);
      path.value = weight[l] / sum;
      if (exact) path.value = std::max(1.0, std::round(path.value * 128.0)) / 128.0;
      paths.push_back(std::move(path));
      k += len;
    }
  }
  return paths;
}

// Sets the share of paths that visit a customer twice, as non-elementary
// ng-routes do: every repeat is removed first, then each path of three or
// more customers, with probability `share`, returns to one of its
// customers after two to four others.
inline void setRepeats(std::mt19937& rng, std::vector<RefPath>& paths, double share) {
  auto uni = [&](std::size_t lo, std::size_t hi) {
    return std::uniform_int_distribution<std::size_t>(lo, hi)(rng);
  };
  std::bernoulli_distribution repeat(share);
  for (RefPath& p : paths) {
    std::set<unsigned> seen;
    std::erase_if(p.vertices, [&](unsigned v) { return !seen.insert(v).second; });
    const std::size_t len = p.vertices.size();
    if (len < 3 || !repeat(rng)) continue;
    const std::size_t k = uni(0, len - 3);
    const std::size_t d = uni(2, std::min<std::size_t>(4, len - 1 - k));
    p.vertices.insert(p.vertices.begin() + static_cast<std::ptrdiff_t>(k + d + 1), p.vertices[k]);
  }
}

// The keys only one of the two sets holds, for readable failures.
inline std::string difference(const std::set<CutKey>& a, const std::set<CutKey>& b) {
  std::ostringstream out;
  auto put = [&](const char* tag, const std::set<CutKey>& x, const std::set<CutKey>& y) {
    for (const CutKey& k : x) {
      if (y.count(k)) continue;
      out << tag;
      for (std::uint64_t e : k) out << ' ' << (e >> 8) << ':' << (e & 0xFF);
      out << '\n';
    }
  };
  put("only first:", a, b);
  put("only second:", b, a);
  return out.str();
}

inline std::set<CutKey> keys(const std::vector<SrCutVariant>& cuts) {
  std::set<CutKey> out;
  for (const SrCutVariant& c : cuts) out.insert(keyOf(c));
  return out;
}

}  // namespace ravlen::cuts::testing
