// Validity of the separated cuts on small random VRPTW models: the LP over
// all elementary routes (set partitioning) is solved in HiGHS and separated
// round after round; every cut must be violated by the LP solution it was
// found in, satisfied by the optimal integer routes (of the route oracle),
// and the bound with cuts never passes the integer optimum.

#include <gtest/gtest.h>

#include <limits>

#include "cuts/separator_test_util.hpp"
#include "master/lp_builder.hpp"

namespace ravlen::cuts {
namespace {

using instance::testing::Route;
using instance::testing::Vrp;
using testing::SepNet;

// 6 to 8 customers with loose windows and room for two to four of them on
// a route: fractional set-partitioning optima are common.
Vrp randomVrp(uint32_t seed) {
  std::mt19937 rng(seed);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Vrp v;
  v.customers = static_cast<unsigned>(uni(6, 8));
  v.capacity = uni(6, 10);
  for (unsigned i = 0; i < v.n(); ++i) {
    const bool depot = i == 0 || i == v.target();
    v.x.push_back(depot ? 10 : uni(0, 20));
    v.y.push_back(depot ? 10 : uni(0, 20));
    v.demand.push_back(depot ? 0 : uni(1, 4));
    v.service.push_back(depot ? 0 : 2);
    const int open = uni(0, 40);
    v.lb.push_back(depot ? 0 : open);
    v.ub.push_back(depot ? 400 : open + uni(20, 80));
  }
  for (unsigned i = 0; i < v.n(); ++i)
    for (unsigned j = 1; j < v.n(); ++j)
      if (i != j && i != v.target() && !(i == 0 && j == v.target())) v.arcs.push_back({i, j});
  return v;
}

TEST(SeparatorValidity, CutsHoldForTheOptimalRoutes) {
  std::size_t cutsSeen = 0, strictRises = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    const Vrp v = randomVrp(seed);
    const std::vector<Route> routes = instance::testing::enumerateRoutes(v);
    double optimum = 0.0;
    const std::vector<std::size_t> best =
        instance::testing::optimalRoutes(v, routes, std::vector<unsigned>(v.customers, 1), optimum);
    if (best.empty()) continue;

    SepNet s(v, 1, true);
    lp::LpInterface& lp = *s.net->lp;
    std::vector<unsigned> pool;
    for (const Route& r : routes) {
      std::vector<int> rows;
      for (auto it = r.vertices.begin() + 1; it != r.vertices.end() - 1; ++it)
        rows.push_back(s.customerRow(*it));
      std::vector<double> vals(rows.size(), 1.0);
      const int start = 0;
      const double lo = 0.0, up = lp.getInfinity();
      lp.addCols(1, &r.cost, &lo, &up, static_cast<int>(rows.size()), &start, rows.data(), vals.data());
      pool.push_back(s.net->mapper.getColumnPool().emplace(
          Column::Type::Path, r.cost, 0.0, up, model::GraphModelId{0}, 0, s.edgesOf(r.vertices), true));
      s.net->mapper.addLpColColIndices(lp.getNumCols() - 1, pool.back());
    }
    LpBuilder builder(s.net->mapper, lp, s.net->graphModels);
    ASSERT_EQ(lp.solve(), lp::LpInterface::LpStatus::Optimal) << seed;
    double bound = lp.getObjectiveValue();
    const double start = bound;
    EXPECT_LE(bound, optimum + 1e-6) << seed;
    for (int round = 0; round < 6; ++round) {
      if (!s.sep->solveRank1()) break;
      const std::vector<double> x = lp.getColSol();
      for (SrCutVariant& cut : s.sep->getResultList()) {
        const double rhs = cuts::getRhs(cut);
        double atLp = 0.0, atOptimum = 0.0;
        std::vector<int> idx;
        std::vector<double> coef;
        for (std::size_t r = 0; r < routes.size(); ++r) {
          const int a = builder.getSrCoef(s.net->mapper.getColumn(pool[r]), cut);
          atLp += a * x[r];
          if (a == 0) continue;
          idx.push_back(static_cast<int>(r));
          coef.push_back(a);
        }
        for (std::size_t r : best) atOptimum += builder.getSrCoef(s.net->mapper.getColumn(pool[r]), cut);
        EXPECT_GT(atLp, rhs + s.settings().Master_Cut_MinViolation - 1e-9) << seed;
        EXPECT_LE(atOptimum, rhs) << seed;
        lp.addRow(-1.0, rhs, static_cast<int>(idx.size()), idx.data(), coef.data());
        ++cutsSeen;
      }
      s.sep->getResultList().clear();
      ASSERT_EQ(lp.solve(), lp::LpInterface::LpStatus::Optimal) << seed;
      EXPECT_GE(lp.getObjectiveValue(), bound - 1e-6) << seed;
      bound = lp.getObjectiveValue();
      EXPECT_LE(bound, optimum + 1e-6) << seed;
    }
    if (bound > start + 1e-6) ++strictRises;
  }
  EXPECT_GT(cutsSeen, 50u);
  EXPECT_GT(strictRises, 5u);
}

}  // namespace
}  // namespace ravlen::cuts
