// Root bounds of small random VRPTW models against LPs over enumerated
// routes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "instance/creators_test_util.hpp"
#include "master/master.hpp"
#include "master/master_test_util.hpp"
#include "model/model.hpp"
#include "model/solomon_data.hpp"

namespace ravlen {
namespace {

using instance::testing::Route;
using instance::testing::Vrp;
using instance::testing::Walks;
constexpr double kInf = std::numeric_limits<double>::infinity();

// min cost of routes covering every customer at least once, at most 10
// routes; NaN when some customer cannot be served.
double routeLp(const Vrp& v, const std::vector<Route>& routes, testing::Network& net) {
  lp::LpHighs lp(testing::quietLogger(), net.settings, *net.exec);
  std::vector<double> lo(v.customers, 1.0), up(v.customers, kInf);
  lo.push_back(0.0);
  up.push_back(10.0);
  lp.addRows(static_cast<int>(lo.size()), lo.data(), up.data(), 0, nullptr, nullptr, nullptr);
  for (const Route& r : routes) {
    std::vector<int> idx;
    std::vector<double> val;
    for (auto u = r.vertices.begin(); u + 1 != r.vertices.end(); ++u)  // departures
      if (*u >= 1 && *u <= v.customers) idx.push_back(static_cast<int>(*u - 1)), val.push_back(1.0);
    idx.push_back(static_cast<int>(v.customers)), val.push_back(1.0);
    const double c = r.cost, l = 0.0, u = kInf;
    const int start = 0;
    lp.addCols(1, &c, &l, &u, static_cast<int>(idx.size()), &start, idx.data(), val.data());
  }
  if (lp.solve() != lp::LpInterface::LpStatus::Optimal) return std::numeric_limits<double>::quiet_NaN();
  return lp.getObjectiveValue();
}

TEST(MasterVrp, ElementaryBoundAfterNgGrowth) {
  std::size_t removed = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    const Vrp v = instance::testing::randomVrp(seed);
    double first = std::numeric_limits<double>::quiet_NaN();
    for (uint32_t algorithm : {0u, 2u})
      for (uint32_t threads : {1u, 8u})
        for (unsigned seeded : {0u, 2u, Master::kInitialNeighbours}) {
          SCOPED_TRACE(::testing::Message() << "seed " << seed << " algorithm " << algorithm << " threads " << threads
                                            << " seeded ng-sets " << seeded);
          IModel m;
          instance::testing::vrpModel(v, IGraph::PathSense::Simple, algorithm, threads, m);
          instance::testing::addCovering(v, m);
          Settings s;
          s.NumThreads = threads;
          s.Pricer_Algorithm = algorithm;
          testing::CapturedLog log;
          auto run = testing::makeMaster(m, s, *log.logger);
          run->master->initialNeighbours = seeded;
          const unsigned result = run->solve();
          const double want = routeLp(v, instance::testing::enumerateRoutes(v, Walks::Elementary), *run->net);
          if (std::isnan(want)) {
            EXPECT_EQ(result, Master::Infeasible);
            continue;
          }
          ASSERT_EQ(result, Master::Finished);
          EXPECT_NEAR(run->objective(), want, 1e-6);
          if (std::isnan(first)) first = run->objective();
          EXPECT_NEAR(run->objective(), first, 1e-6);
          // The final solution uses elementary routes only.
          const auto& x = run->net->lp->getColSol();
          for (int j = 0; j < run->net->lp->getNumCols(); ++j) {
            if (x[j] <= 1e-6) continue;
            const Column& col = run->net->mapper.getColumn(run->net->mapper.lpColIndexToColIndex(j));
            if (col.type != Column::Type::Path) continue;
            const auto seq = run->master->getVertices(run->net->graphModels[0], col.edges);
            EXPECT_EQ(std::set<model::VertexId>(seq.begin(), seq.end()).size(), seq.size());
          }
          // Stored solutions hold elementary routes only.
          for (const Solution& sol : run->solutions)
            for (const Solution::Path& p : sol.paths) {
              const auto seq2 = run->master->getVertices(run->net->graphModels[0], p.edges);
              EXPECT_EQ(std::set<model::VertexId>(seq2.begin(), seq2.end()).size(), seq2.size());
            }
          run.reset();
          if (seeded == 0)
            for (const auto& c : testing::counts(log.text())) removed += c[1];
        }
  }
  // Without seeded ng-sets some columns held a newly forbidden cycle and
  // left the LP.
  EXPECT_GT(removed, 0u);
}

// Phase-two retirement on at every iteration: columns leave the LP, some
// come back through pricing (as new pool columns with the edges of a
// retired one), the LP maps stay consistent, and the root bound is the one
// reached with every column kept.
TEST(MasterVrp, RetiredColumnsComeBackAndTheBoundHolds) {
  uint64_t retired = 0;
  std::size_t returned = 0;
  for (const char* name : {"R201", "RC201", "C201"}) {
    SCOPED_TRACE(name);
    IModel m;
    solomon::addVrptw(solomon::readInstance(std::string(RAVLEN_DATA_DIR) + "/" + name + "_25.txt"), m);
    Settings s;
    s.NumThreads = 1;
    auto solve = [&](const Master::Retirement& policy) {
      auto run = testing::makeMaster(m, s);
      run->master->retirement = policy;
      EXPECT_EQ(run->solve(), Master::Finished);
      return run;
    };
    Master::Retirement off;
    off.minColumns = UINT32_MAX;
    const double kept = solve(off)->objective();
    const Master::Retirement eager{0, 0, 0, 0.0};
    auto run = solve(eager);
    EXPECT_NEAR(run->objective(), kept, 1e-6);
    retired += run->master->getRunStats()->retiredColumns;

    const DataMapper& mapper = run->net->mapper;
    const lp::LpInterface& lp = *run->net->lp;
    std::size_t inLp = 0;
    std::map<std::tuple<uint32_t, std::size_t, std::vector<unsigned>>, unsigned> first;
    for (unsigned c = 0; c < mapper.getColumnPool().size(); ++c) {
      const Column& col = mapper.getColumn(c);
      ASSERT_EQ(col.inLp, mapper.findColIndexToLpColIndex(c).has_value()) << "column " << c;
      if (col.inLp) {
        ++inLp;
        EXPECT_EQ(mapper.lpColIndexToColIndex(mapper.colIndexToLpColIndex(c)), c);
      }
      if (col.type != Column::Type::Path) continue;
      const auto [at, fresh] = first.try_emplace({model::value(*col.graphModel), *col.targetIndex, col.edges}, c);
      // Pricing finds a path again only once it left the LP.
      if (!fresh) {
        EXPECT_FALSE(mapper.getColumn(at->second).inLp) << "column " << c;
        ++returned;
      }
    }
    EXPECT_EQ(inLp, static_cast<std::size_t>(lp.getNumCols()));
  }
  EXPECT_GT(retired, 0u);
  EXPECT_GT(returned, 0u);
}

// What a dive hands back: every pool path column offered again after the
// root. The LP takes each path once, leaves out the paths the grown
// ng-sets forbid (some of them price below zero, so the LP value would
// fall), and keeps the root's value.
TEST(MasterVrp, ReadmittedColumnsKeepTheRootValue) {
  std::size_t readmitted = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    const Vrp v = instance::testing::randomVrp(seed);
    IModel m;
    instance::testing::vrpModel(v, IGraph::PathSense::Simple, 0, 1, m);
    instance::testing::addCovering(v, m);
    Settings s;
    s.NumThreads = 1;
    auto run = testing::makeMaster(m, s);
    run->master->initialNeighbours = 0;
    run->master->retirement = Master::Retirement{0, 0, 0, 0.0};
    if (run->solve() != Master::Finished) continue;
    const double root = run->objective();
    const DataMapper& mapper = run->net->mapper;
    std::vector<unsigned> all;
    for (unsigned c = 0; c < mapper.getColumnPool().size(); ++c)
      if (mapper.getColumn(c).type == Column::Type::Path) all.push_back(c);
    const std::size_t before = run->master->pathColsInLp().size();
    run->master->readmitCols(all);
    const std::vector<unsigned> now = run->master->pathColsInLp();
    readmitted += now.size() - before;
    std::set<std::vector<unsigned>> paths;
    for (unsigned c : now) EXPECT_TRUE(paths.insert(mapper.getColumn(c).edges).second) << "column " << c;
    ASSERT_EQ(run->net->lp->solve(), lp::LpInterface::LpStatus::Optimal);
    EXPECT_NEAR(run->net->lp->getObjectiveValue(), root, 1e-6);
  }
  EXPECT_GT(readmitted, 0u);
}

// The bound from exact pricings that still find paths never passes the
// LP optimum the column generation reaches; with an upper bound below that
// optimum it prunes the root, and far enough below before the pricing runs
// dry.
TEST(MasterVrp, ExactShiftBoundsTheRootFromBelow) {
  std::size_t early = 0;
  for (const char* name : {"R201", "RC201", "C201", "R101"}) {
    SCOPED_TRACE(name);
    IModel m;
    solomon::addVrptw(solomon::readInstance(std::string(RAVLEN_DATA_DIR) + "/" + name + "_25.txt"), m);
    Settings s;
    s.NumThreads = 1;
    // Every pricing exact.
    s.Pricer_HeuristicLowFilter = 0;
    s.Pricer_HeuristicHighFilter = 0;
    auto full = testing::makeMaster(m, s);
    ASSERT_EQ(full->solve(), Master::Finished);
    const double z = full->objective();
    EXPECT_LE(full->node.getLocalLowerBound(), z + 1e-6);
    for (const double below : {0.5, 5.0, 50.0}) {
      auto pruned = testing::makeMaster(m, s);
      pruned->upper.update(z - below);
      ASSERT_EQ(pruned->solve(), Master::Finished);
      EXPECT_GE(pruned->node.getLocalLowerBound(), z - below - 1e-6);
      EXPECT_LE(pruned->node.getLocalLowerBound(), z + 1e-6);
      EXPECT_LE(pruned->master->getIteration(), full->master->getIteration());
      early += pruned->master->getIteration() < full->master->getIteration() ? 1 : 0;
    }
  }
  EXPECT_GT(early, 2u);
}

// Walks of NoneType models whose source has in-arcs and whose target has
// out-arcs: the bound equals the LP over every walk the windows and the
// capacity allow.
void walkBound(uint32_t algorithm) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " algorithm " << algorithm);
    Vrp v = instance::testing::randomVrp(seed);
    v.arcs.push_back({1, 0});
    v.arcs.push_back({2, 0});
    v.arcs.push_back({v.target(), 1});
    v.arcs.push_back({v.target(), 3});
    IModel m;
    instance::testing::vrpModel(v, IGraph::PathSense::NoneType, algorithm, 1, m);
    instance::testing::addCovering(v, m);
    Settings s;
    s.NumThreads = 1;
    s.Pricer_Algorithm = algorithm;
    auto run = testing::makeMaster(m, s);
    const unsigned result = run->solve();
    const double want = routeLp(v, instance::testing::enumerateRoutes(v, Walks::Any), *run->net);
    if (std::isnan(want)) {
      EXPECT_EQ(result, Master::Infeasible);
      continue;
    }
    ASSERT_EQ(result, Master::Finished);
    EXPECT_NEAR(run->objective(), want, 1e-6);
  }
}

TEST(MasterVrp, WalkBoundThroughSourceAndTargetPush) { walkBound(2); }

TEST(MasterVrp, WalkBoundThroughSourceAndTargetBucket) {
  walkBound(0);
  walkBound(1);
}

// Routes under a mutually exclusive sets rule: each vertex carries a set of
// bits and a route may only enter a vertex whose bits cover those of every
// vertex it reached before.
std::vector<Route> enumerateSets(const Vrp& v, const std::vector<int>& bits) {
  std::vector<Route> routes;
  instance::testing::forEachRoute(v, Walks::Elementary, [&](const Route& r) {
    int seen = bits[r.vertices[0]];
    bool ok = true;
    for (std::size_t k = 1; k < r.vertices.size() && ok; ++k) {
      ok = (seen & ~bits[r.vertices[k]]) == 0;
      seen |= bits[r.vertices[k]];
    }
    if (ok) routes.push_back(r);
  });
  return routes;
}

void setRuleBound(uint32_t algorithm) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " algorithm " << algorithm);
    const Vrp v = instance::testing::randomVrp(seed);
    std::vector<int> bits(v.n(), 0);
    for (unsigned i = 1; i <= v.customers; ++i) bits[i] = 1 + static_cast<int>((i * 5 + seed) % 7);
    bits[v.target()] = 7;
    IModel m;
    std::vector<IEdge> edges;
    std::vector<double> costs;
    std::vector<int> time;
    for (unsigned k = 0; k < v.arcs.size(); ++k) {
      const auto [i, j] = v.arcs[k];
      edges.push_back(instance::testing::edge(k, i, j));
      costs.push_back(v.distance(i, j));
      time.push_back(v.travel(i, j));
    }
    using CT = IResource::ConsumptionType;
    using BT = IResource::BoundsType;
    std::vector<IResource> rs{IResource(CT::Edge, time, BT::Vertex, v.lb, v.ub, "time"),
                              IResource(CT::Vertex, v.demand, BT::Global, v.capacity, "load"),
                              IResource(CT::Vertex, bits, BT::Vertex, std::vector<int>(v.n(), 0), bits, "sets")};
    const IGraph& g = m.addGraph(edges, costs, {}, rs, IGraph::PathSense::Simple);
    std::vector<IRule> updates{IRule(IRule::Type::Window, {"time"}, "time window"),
                               IRule(IRule::Type::Capacity, {"load"}, "capacity"),
                               IRule(IRule::Type::MutuallyExclusiveSets, {"sets"}, "sets")};
    m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(v.target()), 0.0, 0.0, 10.0,
                    IVariable::Domain::Integer, {}, updates);
    instance::testing::addCovering(v, m);
    Settings s;
    s.NumThreads = 1;
    s.Pricer_Algorithm = algorithm;
    auto run = testing::makeMaster(m, s);
    const unsigned result = run->solve();
    const double want = routeLp(v, enumerateSets(v, bits), *run->net);
    if (std::isnan(want)) {
      EXPECT_EQ(result, Master::Infeasible);
      continue;
    }
    EXPECT_EQ(result, Master::Finished);
    if (result == Master::Finished) {
      EXPECT_NEAR(run->objective(), want, 1e-6);
    }
  }
}

TEST(MasterVrp, SetRuleBoundPush) { setRuleBound(2); }

TEST(MasterVrp, SetRuleBoundBucket) {
  setRuleBound(0);
}

}  // namespace
}  // namespace ravlen
