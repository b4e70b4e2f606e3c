// Root relaxations of Solomon VRPTW instances by the master loop: every
// customer left exactly once, any number of vehicles, elementary routes
// through ng-set growth. Prints per instance the bound, the iterations, the
// path columns (made, in the final LP, retired in phase two) and the time
// in LP solves, pricing and separation (ng growth and cuts), the total and
// the processor seconds of all threads (steadier than the wall clock on a
// shared machine). With --cuts 1 the root is solved again with rank-1 cuts
// and a second table prints the bound before and after them, the rounds,
// the cuts added, the time per round and the share of the cut rounds in the
// root. A last table lists per pricing level (only-once, low, medium, high,
// exact) its calls, the calls that found columns and its seconds.
//
//   bench_master_root [--data DIR] [--size 25|50|100] [--names C101,R101,...]
//                     [--ng K] [--threads T] [--cuts 0|1] [--retire 0|1]
//                     [--grow 0|1] [--family solomon|wide|nowindows]
//
// --family wide solves random wide-window instances instead (customers
// around a central depot, windows 200 to 500 wide; solomon::
// wideWindowInstance) of --size customers, one per seed listed in
// --names; nowindows reads the Solomon files and opens every customer's
// window to the depot's, leaving a capacitated problem with a route
// length limit.
//
// DIR defaults to ../shared/data/solomon beside the project (or beside the
// folder of its worktree). --retire 0 keeps every path column in the LP
// (phase-two retirement off). --ng presets each customer's K nearest
// customers as its ng-set (default 0: the master seeds its own); with
// --grow 0 as well the sets keep those K members (Master_NgSet_MaxNeighbours
// = K), so that the plain root bound no longer depends on the columns the
// pricing happened to find on the way: two pricing strategies must then
// reach the same bound.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "bench/timed_separator.hpp"
#include "cuts/separator.hpp"
#include "master/master.hpp"
#include "master/master_test_util.hpp"
#include "model/solomon_data.hpp"

namespace fs = std::filesystem;
using ravlen::bench::CutStats;
using ravlen::bench::TimedSeparator;

namespace {

struct Root {
  double bound = 0.0;
  double seconds = 0.0;
  double cpuSeconds = 0.0;
  unsigned result = 0;
  uint32_t iterations = 0;
  std::size_t columns = 0;
  int lpColumns = 0;
  uint64_t retired = 0;
  ravlen::Timer timer;
  ravlen::Pricer::LevelStats levels;
  CutStats cuts;
};

// Seconds of processor time of all threads of the process: on a shared
// machine a steadier figure than the wall clock.
double cpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

Root solveRoot(const ravlen::IModel& m, const solomon::PricingProblem& p, uint32_t threads, std::size_t ng,
               bool cuts, bool retire, bool grow) {
  ravlen::Settings s;
  s.NumThreads = threads;
  s.Master_Cut_UseSubsetRow = cuts;
  if (!grow) s.Master_NgSet_MaxNeighbours = static_cast<uint32_t>(ng);
  Root out;
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = cpuNow();
  auto run = std::make_unique<ravlen::testing::MasterRun>();
  run->net = ravlen::testing::buildNetwork(m, s);
  run->net->initialize();
  ravlen::testing::Network& n = *run->net;
  if (ng > 0)
    for (auto& gm : n.graphModels)
      if (gm.setup != nullptr) gm.setup->ngSets = p.ngSets;
  ravlen::SeparatorFactory factory;
  if (cuts)
    factory = [&out](ravlen::Logger& log, ravlen::Settings& set, ravlen::Exec& exec, ravlen::lp::LpInterface& lp,
                     std::vector<ravlen::model::GraphModel>& gms, ravlen::DataMapper& mapper) {
      return std::make_unique<TimedSeparator>(ravlen::cuts::separatorFactory()(log, set, exec, lp, gms, mapper),
                                              out.cuts);
    };
  run->master = std::make_unique<ravlen::Master>(ravlen::testing::quietLogger(), n.settings, ravlen::Timer::now(),
                                                 *n.exec, *n.lp, run->solutions, run->upper, run->lower, n.domains,
                                                 n.graphModels, n.graphData, n.mapper, run->node, 1e-6, factory);
  if (!retire) run->master->retirement.minColumns = UINT32_MAX;
  out.result = run->solve();
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  out.cpuSeconds = cpuNow() - cpuStart;
  out.bound = run->objective();
  out.iterations = run->master->getIteration();
  out.columns = n.mapper.getColumnPool().size();
  out.lpColumns = n.lp->getNumCols();
  out.retired = run->master->getRunStats()->retiredColumns;
  out.timer = run->master->getLastTimer();
  out.levels = *run->master->getPricer().getLevelStats();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path root = fs::path(__FILE__).parent_path().parent_path();
  fs::path data = root / ".." / "shared" / "data" / "solomon";
  if (!fs::exists(data)) data = root / ".." / ".." / "shared" / "data" / "solomon";
  std::string size = "25";
  std::string names = "C101,R101,RC101";
  std::size_t ng = 0;
  uint32_t threads = 1;
  bool cuts = false;
  std::string family = "solomon";
  bool retire = true;
  bool grow = true;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--data")) data = argv[i + 1];
    else if (!std::strcmp(argv[i], "--size")) size = argv[i + 1];
    else if (!std::strcmp(argv[i], "--names")) names = argv[i + 1];
    else if (!std::strcmp(argv[i], "--ng")) ng = std::strtoul(argv[i + 1], nullptr, 10);
    else if (!std::strcmp(argv[i], "--threads")) threads = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (!std::strcmp(argv[i], "--cuts")) cuts = std::strtoul(argv[i + 1], nullptr, 10) != 0;
    else if (!std::strcmp(argv[i], "--family")) family = argv[i + 1];
    else if (!std::strcmp(argv[i], "--retire")) retire = std::strtoul(argv[i + 1], nullptr, 10) != 0;
    else if (!std::strcmp(argv[i], "--grow")) grow = std::strtoul(argv[i + 1], nullptr, 10) != 0;
    else {
      std::fprintf(stderr,
                   "usage: bench_master_root [--data DIR] [--size N] [--names A,B] [--ng K] [--threads T] "
                   "[--cuts 0|1] [--retire 0|1] [--grow 0|1] [--family solomon|wide|nowindows]\n");
      return 2;
    }
  }
  if (!grow && ng == 0) {
    std::fprintf(stderr, "--grow 0 needs --ng K with K at least 1\n");
    return 2;
  }
  if (family != "solomon" && family != "wide" && family != "nowindows") {
    std::fprintf(stderr, "unknown family %s\n", family.c_str());
    return 2;
  }
  std::printf("%-8s %4s %14s %6s %8s %8s %8s %9s %9s %9s %9s %9s\n", "name", "n", "bound", "iter", "columns", "in LP",
              "retired", "LP s", "pricing s", "sep s", "total s", "cpu s");
  struct CutRow {
    std::string name;
    Root plain, withCuts;
  };
  std::vector<CutRow> cutRows;
  std::vector<std::pair<std::string, ravlen::Pricer::LevelStats>> levelRows;
  auto print = [](const std::string& name, uint32_t n, const Root& r) {
    const ravlen::Timer& t = r.timer;
    std::printf("%-8s %4u %14.6f %6u %8zu %8d %8llu %9.3f %9.3f %9.3f %9.3f %9.3f%s\n", name.c_str(), n, r.bound,
                r.iterations, r.columns, r.lpColumns, static_cast<unsigned long long>(r.retired),
                t.getDuration(ravlen::Timer::Type::LP) + t.getDuration(ravlen::Timer::Type::LP1) +
                    t.getDuration(ravlen::Timer::Type::LP2),
                t.getDuration(ravlen::Timer::Type::PR), t.getDuration(ravlen::Timer::Type::SEP), r.seconds,
                r.cpuSeconds, r.result == 0 ? "" : " (not finished)");
    std::fflush(stdout);
  };
  std::stringstream list(names);
  std::string name;
  while (std::getline(list, name, ',')) {
    solomon::Instance inst;
    if (family == "wide") {
      inst = solomon::wideWindowInstance(static_cast<unsigned>(std::stoul(size)),
                                         static_cast<uint32_t>(std::stoul(name)));
      inst.name += "-" + name;
    } else {
      inst = solomon::readInstance((data / size / (name + ".txt")).string());
    }
    if (family == "nowindows") {
      solomon::openWindows(inst);
      inst.name += "-nw";
    }
    const solomon::PricingProblem p = solomon::makePricingProblem(inst, 0.0, ng);
    ravlen::IModel m;
    solomon::addToModel(m, p, ravlen::IGraph::PathSense::Simple);
    for (uint32_t i = 1; i + 1 < p.numVertices; ++i)
      m.addConstraint({}, {},
                      {{ravlen::makeId<ravlen::GraphId>(0),
                        {{{1.0, ravlen::IVertex{ravlen::makeId<ravlen::VertexId>(i), ravlen::makeId<ravlen::GraphId>(0)}}},
                         {}}}},
                      ravlen::IConstraint::Sense::Equal, 1.0, false);
    CutRow row{inst.name, solveRoot(m, p, threads, ng, false, retire, grow), {}};
    print(inst.name, p.numVertices - 2, row.plain);
    levelRows.emplace_back(inst.name, row.plain.levels);
    if (cuts) {
      row.withCuts = solveRoot(m, p, threads, ng, true, retire, grow);
      print(inst.name + "+cuts", p.numVertices - 2, row.withCuts);
      levelRows.emplace_back(inst.name + "+cuts", row.withCuts.levels);
      cutRows.push_back(std::move(row));
    }
  }
  if (cuts) {
    std::printf("\n%-8s %14s %14s %7s %6s %11s %9s %9s\n", "name", "bound", "with cuts", "rounds", "cuts",
                "s / round", "root s", "cut share");
    for (const CutRow& r : cutRows) {
      const CutStats& c = r.withCuts.cuts;
      std::printf("%-8s %14.6f %14.6f %7u %6zu %11.4f %9.3f %8.1f%%\n", r.name.c_str(), r.plain.bound,
                  r.withCuts.bound, c.rounds, c.cuts, c.rounds ? c.seconds / c.rounds : 0.0, r.withCuts.seconds,
                  r.withCuts.seconds > 0 ? 100.0 * c.seconds / r.withCuts.seconds : 0.0);
    }
  }
  std::printf("\n%-8s", "levels");
  for (const char* level : {"once", "low", "medium", "high", "exact"}) std::printf(" %20s", level);
  std::printf("\n%-8s", "");
  for (int k = 0; k < 5; ++k) std::printf(" %6s %6s %6s", "calls", "found", "s");
  std::printf("\n");
  for (const auto& [label, l] : levelRows) {
    std::printf("%-8s", label.c_str());
    for (std::size_t k = 0; k < 5; ++k)
      std::printf(" %6llu %6llu %6.2f", static_cast<unsigned long long>(l.calls[k]),
                  static_cast<unsigned long long>(l.found[k]), l.seconds[k]);
    std::printf("\n");
  }
  return 0;
}
