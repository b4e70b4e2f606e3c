// Warm re-solves of a master LP the size of a Solomon-100 root: covering
// rows for 100 customers and a vehicle row over a few thousand feasible
// routes. Prints the milliseconds per re-solve after adding 30 columns and
// after adding 10 rows (rank-1 cuts on three customers).
//
//   bench_master_lp [--data FILE] [--columns N] [--rounds N]
//
// FILE defaults to ../shared/data/solomon/100/R101.txt beside the project
// (or beside the folder of its worktree).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/exec.hpp"
#include "core/logger.hpp"
#include "core/settings.hpp"
#include "master/lp_highs.hpp"
#include "model/solomon_data.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Stands for "no upper limit" on the covering rows and on every column.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Holds the instance by reference, so the instance must outlive it. The fixed seed makes the
// routes the same on every run, which keeps timings comparable.
struct Routes {
  explicit Routes(const solomon::Instance& instance) : inst(instance) {}
  const solomon::Instance& inst;
  std::mt19937 rng{7};
  // Every route handed out so far. Its size also counts the one-customer routes while these are
  // dealt out. Routes compare as sequences, so the same customers in another order count as a new
  // route.
  std::set<std::vector<int>> seen;

  // A random time- and capacity-feasible route: extends by one of the three
  // nearest feasible customers not yet visited. The first n are the routes
  // of one customer each.
  std::vector<int> next() {
    const int n = static_cast<int>(inst.rows.size()) - 1;
    // Every customer alone first: every covering row can be met.
    if (static_cast<int>(seen.size()) < n) {
      // With an empty set this gives {1}, then {2}, up to {n}; row 0 of the instance is the depot,
      // so customers start at 1.
      std::vector<int> single{static_cast<int>(seen.size()) + 1};
      seen.insert(single);
      return single;
    }
    // Repeats until a route comes up that was not returned before, so the instance needs more
    // distinct feasible routes than the columns asked for.
    for (;;) {
      std::vector<int> route;
      std::vector<bool> used(n + 1, false);
      int at = 0, load = 0;
      double time = 0;
      for (;;) {
        std::vector<std::pair<double, int>> options;
        for (int j = 1; j <= n; ++j) {
          if (used[j]) continue;
          const auto& a = inst.rows[at];
          const auto& b = inst.rows[j];
          // time is the start of service at the current stop, so its service comes first: start
          // 20, service 10 and 152 tenths of distance give an arrival at 45.2.
          const double arrive = time + a.service + solomon::distanceTenths(a, b) / 10.0;
          const double back = std::max<double>(arrive, b.ready) + b.service +
                              solomon::distanceTenths(b, inst.rows[0]) / 10.0;
          // Testing the return to the depot for every candidate means that the route can be closed
          // after any stop, so the loop below may break anywhere.
          if (arrive > b.due || load + b.demand > inst.capacity || back > inst.rows[0].due) continue;
          // The sort key is the time until service can start at j, waiting included, so "nearest"
          // is meant in time and not in distance.
          options.emplace_back(std::max<double>(arrive, b.ready) - time, j);
        }
        // From three customers on, a route ends with a chance of one in six before each further
        // stop. Below that it ends only when nothing feasible is left.
        if (options.empty() || (route.size() >= 3 && rng() % 6 == 0)) break;
        std::sort(options.begin(), options.end());
        const int j = options[rng() % std::min<std::size_t>(3, options.size())].second;
        const auto& a = inst.rows[at];
        time = std::max<double>(time + a.service + solomon::distanceTenths(a, inst.rows[j]) / 10.0, inst.rows[j].ready);
        load += inst.rows[j].demand;
        used[j] = true;
        route.push_back(j);
        at = j;
      }
      if (!route.empty() && seen.insert(route).second) return route;
    }
  }
  double cost(const std::vector<int>& r) const {
    double c = 0;
    int at = 0;
    for (int j : r) c += solomon::distanceTenths(inst.rows[at], inst.rows[j]) / 10.0, at = j;
    return c + solomon::distanceTenths(inst.rows[at], inst.rows[0]) / 10.0;
  }
};

// Row order is fixed: customer j is row j - 1, the vehicle row is customerRows, and cut q is
// customerRows + 1 + q. The cuts must therefore be listed in the order their rows were added.
// Routes are appended to all in column order, which the cut rows built later rely on.
void addColumns(ravlen::lp::LpInterface& lp, Routes& routes, int count, std::vector<std::vector<int>>& all,
                const std::vector<std::vector<int>>& cuts, int customerRows) {
  std::vector<double> c, lo, up, val;
  std::vector<int> starts, idx;
  for (int k = 0; k < count; ++k) {
    auto r = routes.next();
    c.push_back(routes.cost(r));
    lo.push_back(0);
    up.push_back(kInf);
    // Taken before the entries of the column are added. With 100 customers and no cuts, routes {3,
    // 7} and {5} give the indices 2, 6, 100, 4, 100 and the starts 0, 3.
    starts.push_back(static_cast<int>(idx.size()));
    for (int j : r) idx.push_back(j - 1), val.push_back(1.0);
    idx.push_back(customerRows), val.push_back(1.0);
    for (std::size_t q = 0; q < cuts.size(); ++q) {
      int hits = 0;
      for (int j : r) hits += std::count(cuts[q].begin(), cuts[q].end(), j) > 0;
      // Integer division rounds down: two or three hits give 1, while none or one gives 0 and is
      // left out of the sparse column.
      if (hits / 2 > 0) idx.push_back(customerRows + 1 + static_cast<int>(q)), val.push_back(hits / 2);
    }
    all.push_back(std::move(r));
  }
  lp.addCols(count, c.data(), lo.data(), up.data(), static_cast<int>(idx.size()), starts.data(), idx.data(),
             val.data());
}

}  // namespace

int main(int argc, char** argv) {
  // The shared data sit beside the project, or beside its worktree folder.
  const fs::path root = fs::path(__FILE__).parent_path().parent_path();
  fs::path data = root / ".." / "shared" / "data" / "solomon" / "100" / "R101.txt";
  if (!fs::exists(data)) data = root / ".." / ".." / "shared" / "data" / "solomon" / "100" / "R101.txt";
  int columns = 3000, rounds = 30;
  for (int i = 1; i < argc; ++i) {
    // An option without a value after it fails this test and ends in the usage message.
    if (!std::strcmp(argv[i], "--data") && i + 1 < argc) data = argv[++i];
    else if (!std::strcmp(argv[i], "--columns") && i + 1 < argc) columns = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: bench_master_lp [--data FILE] [--columns N] [--rounds N]\n");
      return 2;
    }
  }
  const solomon::Instance inst = solomon::readInstance(data.string());
  const int n = static_cast<int>(inst.rows.size()) - 1;

  ravlen::Logger log(ravlen::Logger::Level::Off, ravlen::Logger::Level::Off, "");
  ravlen::Settings settings;
  settings.NumThreads = 1;
  ravlen::Exec exec(log, &settings);
  ravlen::lp::LpHighs lp(log, settings, exec);

  // Covering rows, then the vehicle row (at most one vehicle per customer,
  // so random routes stay feasible); no cuts yet.
  std::vector<double> lo(n, 1.0), up(n, kInf);
  lo.push_back(0), up.push_back(n);
  // The rows start without coefficients; addColumns brings them in with each route.
  lp.addRows(n + 1, lo.data(), up.data(), 0, nullptr, nullptr, nullptr);
  Routes routes(inst);
  std::vector<std::vector<int>> all;
  std::vector<std::vector<int>> cuts;
  addColumns(lp, routes, columns, all, cuts, n);
  auto t0 = Clock::now();
  // Needs at least n columns: the first n routes then cover each customer once and use exactly the
  // n vehicles allowed. With fewer, some covering row stays empty and cannot be met.
  if (lp.solve() != ravlen::lp::LpInterface::LpStatus::Optimal) {
    std::fprintf(stderr, "the initial master is not optimal\n");
    return 1;
  }
  const double coldMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();

  double colMs = 0;
  for (int r = 0; r < rounds; ++r) {
    addColumns(lp, routes, 30, all, cuts, n);
    // The clock starts after the columns are in, so only the solve is timed.
    t0 = Clock::now();
    lp.solve();
    colMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }
  std::mt19937 rng(11);
  double rowMs = 0;
  for (int r = 0; r < rounds; ++r) {
    std::vector<double> rlo, rup, val;
    std::vector<int> starts, idx;
    for (int q = 0; q < 10; ++q) {
      // The three draws may repeat a customer. The count > 0 test below still scores each visited
      // customer once, so {5, 5, 9} can reach two hits at most.
      std::vector<int> members{1 + int(rng() % n), 1 + int(rng() % n), 1 + int(rng() % n)};
      cuts.push_back(members);
      // Coefficients and columns are non-negative, so only the upper side can bind.
      rlo.push_back(-1.0), rup.push_back(1.0);
      starts.push_back(static_cast<int>(idx.size()));
      // Position j in all is the LP column index, since every column was added through addColumns.
      // The entries are gathered by row here, with one start per cut.
      for (std::size_t j = 0; j < all.size(); ++j) {
        int hits = 0;
        for (int v : all[j]) hits += std::count(members.begin(), members.end(), v) > 0;
        if (hits / 2 > 0) idx.push_back(static_cast<int>(j)), val.push_back(hits / 2);
      }
    }
    lp.addRows(10, rlo.data(), rup.data(), static_cast<int>(idx.size()), starts.data(), idx.data(), val.data());
    t0 = Clock::now();
    lp.solve();
    rowMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }
  // With 100 customers and the default options this reports 101 + 30 * 10 = 401 rows and 3000 + 30
  // * 30 = 3900 columns.
  std::printf("%s: %d rows, %d columns at the end; cold solve %.2f ms\n", inst.name.c_str(), lp.getNumRows(),
              lp.getNumCols(), coldMs);
  std::printf("warm re-solve after +30 columns: %.3f ms (mean of %d)\n", colMs / rounds, rounds);
  std::printf("warm re-solve after +10 rows:    %.3f ms (mean of %d)\n", rowMs / rounds, rounds);
  return 0;
}
