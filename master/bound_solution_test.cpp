#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "master/bound.hpp"
#include "master/solution.hpp"

namespace ravlen {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Bound, OnlyStrictImprovementsAreStoredAndAnnounced) {
  UpperBound upper(kInf);
  std::vector<int> order;
  std::vector<double> seen;
  upper.addListener([&](double x) {
    order.push_back(1);
    seen.push_back(x);
  });
  upper.addListener([&](double) { order.push_back(2); });
  upper.update(10.0);
  upper.update(10.0);
  upper.update(12.0);
  upper.update(std::nan(""));
  upper.update(9.5);
  EXPECT_EQ(upper.getValue(), 9.5);
  EXPECT_EQ(seen, (std::vector<double>{10.0, 9.5}));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 1, 2}));

  LowerBound lower(-kInf);
  lower.update(3.0);
  lower.update(2.0);
  lower.update(std::nan(""));
  EXPECT_EQ(lower.getValue(), 3.0);
  EXPECT_THROW(LowerBound(std::nan("")), std::domain_error);
}

// Many threads offer interleaved values: the best one stays, and each
// listener call announces a value that was stored, so the calls come in
// strictly improving order.
TEST(Bound, ConcurrentOffersKeepTheBest) {
  UpperBound upper(kInf);
  std::vector<double> announced;
  upper.addListener([&](double x) { announced.push_back(x); });  // runs under the exclusive lock
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int k = 1000; k >= 0; --k) upper.update(k * 8 + t);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(upper.getValue(), 0.0);
  ASSERT_FALSE(announced.empty());
  for (std::size_t i = 1; i < announced.size(); ++i) EXPECT_LT(announced[i], announced[i - 1]);
  EXPECT_EQ(announced.back(), 0.0);
}

Solution sol(double cost, std::vector<Solution::Path> paths, std::vector<Solution::Variable> vars = {}) {
  return Solution(cost, std::move(paths), std::move(vars));
}
Solution::Path p(double x, std::vector<unsigned> edges, uint32_t gm = 0, double cost = 1.0) {
  return Solution::Path{x, model::GraphModelId{gm}, 0, cost, std::move(edges)};
}

TEST(SolutionContainer, KeepsEqualSolutionsOnceAndSortsLowestFirst) {
  SolutionContainer store;
  EXPECT_TRUE(store.empty());
  const Solution& first = store.emplace(sol(5.0, {p(0.5, {1, 2})}, {{1.0, model::VariableId{3}}}));
  // Within 1e-6 in cost and path value: the same solution.
  const Solution& again = store.emplace(sol(5.0 + 5e-7, {p(0.4999995, {1, 2})}, {{1.0, model::VariableId{3}}}));
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(store.size(), 1u);
  store.emplace(sol(5.0, {p(0.4, {1, 2})}));
  store.emplace(sol(3.0, {p(1.0, {1, 2, 3})}));
  store.emplace(sol(3.0, {p(1.0, {1, 2})}));
  store.emplace(sol(4.0, {p(1.0, {4}, 1), p(1.0, {5})}));
  EXPECT_EQ(store.size(), 5u);
  store.sort();
  std::vector<double> costs;
  for (const Solution& s : store) costs.push_back(s.cost);
  EXPECT_EQ(costs, (std::vector<double>{3.0, 3.0, 4.0, 5.0, 5.0}));
  EXPECT_EQ(store[0].paths[0].edges, (std::vector<unsigned>{1, 2}));  // a proper prefix is less
  EXPECT_EQ(store[3].paths[0].x, 0.4);
}

TEST(Solution, ToleranceOrderAndPrefixes) {
  EXPECT_TRUE(sol(1.0, {p(1.0, {1, 2})}) < sol(1.0, {p(1.0, {1, 2, 3})}));
  EXPECT_TRUE(sol(1.0, {p(1.0, {1, 2})}) < sol(1.0, {p(1.0, {1, 2}), p(1.0, {3})}));
  EXPECT_TRUE(p(1.0, {9}, 0) < p(1.0, {1}, 1));  // graph model before edges
  EXPECT_TRUE(sol(1.0, {}) == sol(1.0 + 1e-7, {}));
  EXPECT_FALSE(sol(1.0, {}) == sol(1.0 + 1e-5, {}));
}

// Values spread within the tolerance chain into "equal" pairs that are not
// transitive; sorting still gives a consistent order.
TEST(SolutionContainer, SortIsExactOnTolerantChains) {
  SolutionContainer store;
  for (int k = 0; k < 200; ++k) store.emplace(sol(1.0 + (k % 50) * 1.5e-6, {p(1.0, {unsigned(k)})}));
  store.sort();
  double last = -kInf;
  for (const Solution& s : store) {
    EXPECT_GE(s.cost, last);
    last = s.cost;
  }
}

}  // namespace
}  // namespace ravlen
