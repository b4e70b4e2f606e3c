// Branch-and-price on Solomon VRPTW instances (every customer left exactly
// once) from the initial master: per instance the time to proven optimality (or to the time limit), the
// nodes created, the final gap and the cost against the known optimum;
// totals per class (C1, C2, R1, R2, RC1, RC2) and size. A second table
// splits each run's seconds into LP solves, pricing by heuristic level
// (only-once, low, medium, high arc filters, exact), ng-set growth, cut
// rounds, branching (choosing branching and dive candidates, their
// trials included) and the rest (node switches, set-up), summed over every master
// solve of the tree, dives included (their share is listed too).
//
//   bench_tree [--data DIR] [--sizes 25,50] [--names C101,R101,...]
//              [--time-limit SECONDS] [--threads T] [--cuts 0|1]
//              [--seed-ng K] [--cut-idle K] [--log LEVEL]
//              [--family solomon|wide|nowindows] [--set KEY=VALUE]...
//
// --set sets any solver setting by its key (Master_Cut_LimitIteration=30).
// --log prints the solver's log at that level (0 trace to 6 off, the
// default) on the console.
// --seed-ng sets how many nearest customers seed each empty ng-set (the
// master's default when not given; 0 lets them grow from cycles only).
// --cut-idle sets the iterations a cut row may go without a dual before it
// may leave the LP (the master's default when not given; 4294967295 keeps
// every cut).
// --family wide solves random instances in the manner of the R2 class
// (solomon::wideWindowInstance) of each size in --sizes, one per seed
// listed in --names; nowindows reads the Solomon files and opens every
// customer's window to the depot's, leaving a capacitated problem with a
// route length limit. Neither has a known optimum: their status says
// whether the solve proved one, and the class column groups them by
// family ("wide", "nw") and size.
//
// DIR defaults to ../shared/data/solomon beside the project (or beside the
// folder of its worktree); solomon_optimal.csv in DIR gives the optima.

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/timed_separator.hpp"
#include "core/numeric.hpp"
#include "cuts/separator.hpp"
#include "model/solomon_data.hpp"
#include "solver/tree_test_util.hpp"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(item);
  return out;
}

std::string classOf(const std::string& name) {
  std::string letters;
  for (char c : name)
    if (!std::isdigit(static_cast<unsigned char>(c))) letters += c;
  const std::size_t digit = name.find_first_of("0123456789");
  return letters + name.substr(digit, 1);
}

struct Phases {
  std::string name;
  double seconds = 0.0, lp = 0.0, ng = 0.0, cuts = 0.0, diving = 0.0, branching = 0.0, elimination = 0.0;
  uint64_t eliminations = 0, eliminatedEdges = 0, removedCuts = 0;
  std::array<double, 5> levels{};
  std::array<uint64_t, 5> calls{}, found{};
};

struct Total {
  int count = 0, optimal = 0, matched = 0;
  double seconds = 0.0;
  uint64_t nodes = 0;
};

// A setting by key from text, typed as the settings table types it; text
// that is not wholly a value of that type is refused.
void setSetting(ravlen::Settings& s, const std::string& key, const std::string& value) {
  const std::string_view type = ravlen::Settings::keyType(key);
  auto refuse = [&] { throw std::invalid_argument(key + " takes " + std::string(type) + " values, not '" + value + "'"); };
  auto parse = [&](auto& out) {
    const char* end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, out);
    if (value.empty() || ec != std::errc{} || ptr != end) refuse();
  };
  if (type == "bool") {
    if (value != "0" && value != "1" && value != "true" && value != "false") refuse();
    s.setParam(key, value == "1" || value == "true");
  } else if (type == "unsigned") {
    uint32_t v = 0;
    parse(v);
    s.setParam(key, v);
  } else if (type == "double") {
    double v = 0.0;
    parse(v);
    s.setParam(key, v);
  } else {
    s.setParam(key, value);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path root = fs::path(__FILE__).parent_path().parent_path();
  fs::path data = root / ".." / "shared" / "data" / "solomon";
  if (!fs::exists(data)) data = root / ".." / ".." / "shared" / "data" / "solomon";
  std::string sizes = "25,50", names;
  uint32_t timeLimit = 60, threads = 4;
  bool cuts = false;
  int seedNg = -1;
  long long cutIdle = -1;
  std::string family = "solomon";
  unsigned logLevel = 6;
  std::vector<std::pair<std::string, std::string>> overrides;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--data")) data = argv[i + 1];
    else if (!std::strcmp(argv[i], "--sizes")) sizes = argv[i + 1];
    else if (!std::strcmp(argv[i], "--names")) names = argv[i + 1];
    else if (!std::strcmp(argv[i], "--time-limit")) timeLimit = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (!std::strcmp(argv[i], "--threads")) threads = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (!std::strcmp(argv[i], "--cuts")) cuts = std::strtoul(argv[i + 1], nullptr, 10) != 0;
    else if (!std::strcmp(argv[i], "--seed-ng")) seedNg = static_cast<int>(std::strtol(argv[i + 1], nullptr, 10));
    else if (!std::strcmp(argv[i], "--cut-idle")) cutIdle = std::strtoll(argv[i + 1], nullptr, 10);
    else if (!std::strcmp(argv[i], "--family")) family = argv[i + 1];
    else if (!std::strcmp(argv[i], "--log")) logLevel = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (!std::strcmp(argv[i], "--set") && std::strchr(argv[i + 1], '=')) {
      const std::string kv = argv[i + 1];
      overrides.emplace_back(kv.substr(0, kv.find('=')), kv.substr(kv.find('=') + 1));
    } else {
      std::fprintf(stderr,
                   "usage: bench_tree [--data DIR] [--sizes 25,50] [--names A,B] [--time-limit S] [--threads T] "
                   "[--cuts 0|1] [--seed-ng K] [--cut-idle K] [--log LEVEL] [--family solomon|wide|nowindows] "
                   "[--set KEY=VALUE]...\n");
      return 2;
    }
  }
  try {
    ravlen::Settings check;
    for (const auto& [key, value] : overrides) setSetting(check, key, value);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "--set: %s\n", e.what());
    return 2;
  }
  if (family != "solomon" && family != "wide" && family != "nowindows") {
    std::fprintf(stderr, "unknown family %s\n", family.c_str());
    return 2;
  }
  if (family == "wide" && names.empty()) {
    std::fprintf(stderr, "--family wide takes its seeds from --names\n");
    return 2;
  }
  ravlen::Logger console(static_cast<ravlen::Logger::Level>(std::min(logLevel, 6u)), ravlen::Logger::Level::Off, "");
  std::map<std::string, double> optimum;
  {
    std::ifstream csv(data / "solomon_optimal.csv");
    std::string line;
    std::getline(csv, line);
    while (std::getline(csv, line)) {
      const std::vector<std::string> f = split(line);
      if (f.size() >= 4 && !f[3].empty()) optimum[f[0] + "/" + f[1]] = std::stod(f[3]);
    }
  }
  std::printf("%-8s %4s %10s %10s %8s %8s %9s %s\n", "name", "n", "cost", "optimum", "nodes", "gap %", "time s",
              "status");
  std::map<std::string, Total> totals;
  std::vector<Phases> phases;
  for (const std::string& size : split(sizes)) {
    std::vector<std::string> list = names.empty() ? std::vector<std::string>{} : split(names);
    if (list.empty())
      for (const auto& entry : fs::directory_iterator(data / size))
        if (entry.path().extension() == ".txt") list.push_back(entry.path().stem().string());
    std::sort(list.begin(), list.end());
    for (const std::string& entry : list) {
      solomon::Instance inst;
      std::string name = entry;
      if (family == "wide") {
        inst = solomon::wideWindowInstance(static_cast<unsigned>(std::stoul(size)),
                                           static_cast<uint32_t>(std::stoul(entry)));
        name = "wide-" + entry;
      } else {
        inst = solomon::readInstance((data / size / (entry + ".txt")).string());
      }
      if (family == "nowindows") {
        solomon::openWindows(inst);
        name += "-nw";
      }
      ravlen::IModel m;
      solomon::addVrptw(inst, m, ravlen::IConstraint::Sense::Equal);
      ravlen::Settings s;
      s.NumThreads = threads;
      s.TimeLimit = timeLimit;
      s.Master_Cut_UseSubsetRow = cuts;
      for (const auto& [key, value] : overrides) setSetting(s, key, value);
      const auto start = std::chrono::steady_clock::now();
      ravlen::bench::CutStats cutStats;
      ravlen::SeparatorFactory factory;
      if (cuts)
        factory = [&cutStats](ravlen::Logger& log, ravlen::Settings& set, ravlen::Exec& exec,
                              ravlen::lp::LpInterface& lp, std::vector<ravlen::model::GraphModel>& gms,
                              ravlen::DataMapper& mapper) {
          return std::make_unique<ravlen::bench::TimedSeparator>(
              ravlen::cuts::separatorFactory()(log, set, exec, lp, gms, mapper), cutStats);
        };
      auto run = ravlen::testing::makeTree(m, s, console, 0.1, ravlen::Timer::now(), nullptr,
                                           factory);
      // The root's master shares its totals with every master of the tree.
      ravlen::Master& rootMaster = run->tree->getOpenNodes().front()->getMaster();
      if (seedNg >= 0) rootMaster.initialNeighbours = static_cast<unsigned>(seedNg);
      if (cutIdle >= 0) rootMaster.cutIdle = static_cast<uint32_t>(std::min<long long>(cutIdle, UINT32_MAX));
      const auto runStats = rootMaster.getRunStats();
      const auto levelStats = rootMaster.getPricer().getLevelStats();
      std::string error;
      try {
        run->tree->solve();
      } catch (const std::exception& e) {
        error = e.what();
      }
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const double cost = run->best(), gap = ravlen::numeric::relativeGap(cost, run->lower.getValue());
      const bool proven = error.empty() && gap - s.MIPGap <= 1e-6;
      // Only the Solomon files themselves have known optima.
      const auto it = family == "solomon" ? optimum.find(name + "/" + size) : optimum.end();
      const bool matched = it != optimum.end() && std::abs(std::round(cost * 10.0) / 10.0 - it->second) < 1e-6;
      const std::string status = !error.empty() ? "error: " + error
                                 : proven        ? (matched || it == optimum.end() ? "optimal" : "optimal (differs)")
                                                 : "time limit";
      std::printf("%-8s %4s %10.1f %10.1f %8llu %8.3f %9.2f %s\n", name.c_str(), size.c_str(), cost,
                  it != optimum.end() ? it->second : NAN, static_cast<unsigned long long>(run->tree->getNumNodes()),
                  100.0 * gap, seconds, status.c_str());
      std::fflush(stdout);
      const ravlen::Master::RunStats& rs = *runStats;
      Phases ph;
      ph.name = name + "/" + size;
      ph.seconds = seconds;
      for (auto type : {ravlen::Timer::Type::LP, ravlen::Timer::Type::LP1, ravlen::Timer::Type::LP2})
        ph.lp += rs.timer.getDuration(type);
      ph.ng = rs.ngSeconds;
      ph.cuts = rs.cutSeconds;
      ph.diving = rs.divingSeconds;
      ph.branching = rs.branchingSeconds;
      ph.elimination = rs.eliminationSeconds;
      ph.eliminations = rs.eliminations;
      ph.eliminatedEdges = rs.eliminatedEdges;
      ph.removedCuts = rs.removedCuts;
      ph.levels = levelStats->seconds;
      ph.calls = levelStats->calls;
      ph.found = levelStats->found;
      phases.push_back(ph);
      const std::string group = family == "wide" ? "wide" : classOf(entry) + (family == "nowindows" ? "-nw" : "");
      Total& t = totals[group + "/" + size];
      ++t.count;
      t.optimal += proven;
      t.matched += matched;
      t.seconds += seconds;
      t.nodes += run->tree->getNumNodes();
    }
  }
  std::printf("\n%-10s %8s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s\n", "seconds", "total", "LP", "once",
              "low", "medium", "high", "exact", "elim", "ng", "cuts", "branch", "other", "diving");
  for (const Phases& p : phases) {
    double pricing = 0.0;
    for (double x : p.levels) pricing += x;
    std::printf("%-10s %8.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f\n",
                p.name.c_str(), p.seconds, p.lp, p.levels[0], p.levels[1], p.levels[2], p.levels[3], p.levels[4],
                p.elimination, p.ng, p.cuts, p.branching,
                p.seconds - p.lp - pricing - p.elimination - p.ng - p.cuts - p.branching, p.diving);
  }
  // Edge elimination by reduced cost: searches and the edges they switched
  // off, summed over the nodes (a child's count adds to its parent's); and
  // the cut rows that left the LP unused.
  std::printf("\n%-10s %12s %12s %12s\n", "eliminate", "searches", "edges", "cuts out");
  for (const Phases& p : phases)
    std::printf("%-10s %12llu %12llu %12llu\n", p.name.c_str(), static_cast<unsigned long long>(p.eliminations),
                static_cast<unsigned long long>(p.eliminatedEdges), static_cast<unsigned long long>(p.removedCuts));
  std::printf("\n%-10s %12s %12s %12s %12s %12s\n", "calls/found", "once", "low", "medium", "high", "exact");
  for (const Phases& p : phases) {
    std::printf("%-10s", p.name.c_str());
    for (std::size_t k = 0; k < 5; ++k) {
      char cell[32];
      std::snprintf(cell, sizeof cell, "%llu/%llu", static_cast<unsigned long long>(p.calls[k]),
                    static_cast<unsigned long long>(p.found[k]));
      std::printf(" %12s", cell);
    }
    std::printf("\n");
  }
  std::printf("\n%-10s %6s %8s %8s %10s %10s\n", "class", "count", "proven", "matched", "nodes", "time s");
  for (const auto& [key, t] : totals)
    std::printf("%-10s %6d %8d %8d %10llu %10.2f\n", key.c_str(), t.count, t.optimal, t.matched,
                static_cast<unsigned long long>(t.nodes), t.seconds);
  return 0;
}
