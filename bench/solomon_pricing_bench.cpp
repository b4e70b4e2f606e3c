// Pricing problems of the 100-customer Solomon instances: every ravlen
// engine that applies, for paths with cycles allowed (NoneType) and for
// ng-routes (Simple), side by side with Boost.Graph's r_c_shortest_paths on
// the problem both solve (cycles allowed, time windows, capacity). Checks
// that Boost and the exact engines agree on the best reduced cost and
// prints the time ratio per instance. Exit code 1 on any mismatch.
//
//   bench_solomon_pricing [--data DIR] [--per-class N | --all] [--limit N]
//                         [--filter TEXT] [--dual-factor F] [--ng K]
//                         [--threads T] [--boost-time-limit S] [--no-simple]
//                         [--direct] [--no-push] [--repeat N] [--no-none]
//                         [--cuts N] [--cut-dual F]
//
// DIR defaults to ../shared/data/solomon/100 beside the project root; a
// missing instance file is skipped with a message. By default the first
// instance of each class runs (a couple of minutes in all); the wide
// windows of the later instances, class 2 above all, make the relaxation
// with cycles much harder for every solver (minutes per instance), so
// --per-class N or --all take them on request. --filter keeps instances
// whose name contains TEXT. --no-push leaves the push solver out of the
// graph models from instance building; --repeat N solves each exact engine
// N times and reports the fastest, then the median wall and processor
// seconds (all threads) per solve. Every engine line prints a digest of its
// sorted (reduced cost, edges) list, so runs with equal path sets print
// equal digests, and the bucket solver prints how many labels it stored.
// --no-none prices the ng-routes only (no relaxation with cycles, no
// Boost). --cuts N adds N subset-row cuts on three customers to the
// ng-route problem, each costing F (--cut-dual, 0.2 by default) times a
// member's dual, with soft dominance on as the solver has it once cuts are
// separated. --direct builds the engines from the graph and
// labeling layers instead of through instance building.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/solomon_boost.hpp"
#include "core/exec.hpp"
#include "core/logger.hpp"
#include "core/settings.hpp"
#include "instance/solomon_pricing.hpp"
#include "model/model.hpp"
#include "model/solomon_data.hpp"

namespace fs = std::filesystem;
using namespace solomon;

namespace {

struct Options {
  fs::path data;
  std::size_t limit = 0;     // 0: all
  std::size_t perClass = 1;  // 0: all
  bool direct = false;
  std::string filter;
  double dualFactor = 0.9;
  std::size_t ngSize = 8;
  uint32_t threads = 1;
  double boostTimeLimit = 20;
  bool simple = true;
  bool push = true;
  std::size_t repeats = 1;
  bool none = true;
  std::size_t cuts = 0;
  double cutDual = 0.2;
};

fs::path defaultDataDir() {
  const fs::path root = fs::path(__FILE__).parent_path().parent_path();
  return root / ".." / "shared" / "data" / "solomon" / "100";
}

[[noreturn]] void usage(const char* what) {
  std::fprintf(
      stderr,
      "%s\nusage: bench_solomon_pricing [--data DIR] [--per-class N | --all] [--limit N] [--filter TEXT]\n"
      "       [--dual-factor F] [--ng K] [--threads T] [--boost-time-limit S] [--no-simple] [--direct]\n"
      "       [--no-push] [--repeat N] [--no-none] [--cuts N] [--cut-dual F]\n",
      what);
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  o.data = defaultDataDir();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(("missing value after " + a).c_str());
      return argv[++i];
    };
    try {
      if (a == "--data")
        o.data = value();
      else if (a == "--limit")
        o.limit = std::stoul(value());
      else if (a == "--per-class")
        o.perClass = std::stoul(value());
      else if (a == "--all")
        o.perClass = 0;
      else if (a == "--direct")
        o.direct = true;
      else if (a == "--filter")
        o.filter = value();
      else if (a == "--dual-factor")
        o.dualFactor = std::stod(value());
      else if (a == "--ng")
        o.ngSize = std::stoul(value());
      else if (a == "--threads")
        o.threads = static_cast<uint32_t>(std::stoul(value()));
      else if (a == "--boost-time-limit")
        o.boostTimeLimit = std::stod(value());
      else if (a == "--no-simple")
        o.simple = false;
      else if (a == "--no-push")
        o.push = false;
      else if (a == "--repeat")
        o.repeats = std::stoul(value());
      else if (a == "--no-none")
        o.none = false;
      else if (a == "--cuts")
        o.cuts = std::stoul(value());
      else if (a == "--cut-dual")
        o.cutDual = std::stod(value());
      else if (a == "--help" || a == "-h")
        usage("Solomon pricing benchmark");
      else
        usage(("unknown argument " + a).c_str());
    } catch (const std::logic_error&) {
      usage(("bad value for " + a).c_str());
    }
  }
  return o;
}

std::vector<std::string> instanceNames(std::size_t perClass) {
  std::vector<std::string> names;
  const std::pair<const char*, int> classes[] = {{"C1", 9},  {"C2", 8},  {"R1", 12},
                                                 {"R2", 11}, {"RC1", 8}, {"RC2", 8}};
  for (const auto& [cls, count] : classes)
    for (int k = 1; k <= count && (perClass == 0 || k <= static_cast<int>(perClass)); ++k) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%s%02d", cls, k);
      names.emplace_back(buf);
    }
  return names;
}

std::string costText(const std::optional<int64_t>& c) {
  if (!c) return "none";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(*c) / 1e6);
  return buf;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Whether an exact engine agrees with Boost. The engines keep only paths
// whose reduced cost lies below minus their edge count (1e-6 units), so
// when Boost's best path falls short of that the engine may keep nothing,
// but never anything better than Boost's best.
bool agrees(const EngineRun& r, const BoostResult& b) {
  if (b.best && *b.best < -static_cast<int64_t>(b.bestEdges)) return r.best == b.best;
  return !r.best || (b.best && *r.best >= *b.best);
}

struct Totals {
  double ravlen = 0;
  double boost = 0;
  int compared = 0;
  int mismatches = 0;
  int boostTimeouts = 0;
};

void printRuns(const char* sense, const PricingSide& side, double preprocessSeconds,
               const std::vector<EngineRun>& runs) {
  std::printf("  %-8s graph %zu vertices %zu edges after preprocessing (%.3fs)\n", sense, side.numVertices(),
              side.numEdges(), preprocessSeconds);
  for (const EngineRun& r : runs)
    std::printf("    %-16s %9.4fs  median %9.4fs  cpu %9.4fs  best %12s  paths %6zu  digest %016llx%s%s\n",
                r.name.c_str(), r.seconds, r.medianSeconds, r.medianCpuSeconds, costText(r.best).c_str(), r.paths,
                static_cast<unsigned long long>(r.digest), r.exact ? "" : "  (heuristic)",
                r.labels ? ("  labels " + std::to_string(*r.labels)).c_str() : "");
}

// Builds, preprocesses and prices one subproblem; returns the runs.
std::vector<EngineRun> priceSubproblem(const Options& o, const char* sense, ravlen::Logger& log,
                                       ravlen::Exec& exec, const ravlen::IModel& model,
                                       const ravlen::ISubproblem& sub, const PricingProblem& p, bool simple) {
  std::unique_ptr<PricingSide> side;
  if (!o.direct) {
    auto creators = std::make_unique<CreatorPricingSide>(log, exec, model, sub, o.push);
    if (creators->instanceType() != ravlen::instance::InstanceType::VE_GV)
      std::printf("    instance type %d, not the window-and-capacity type 7\n",
                  static_cast<int>(creators->instanceType()));
    side = std::move(creators);
  } else if (simple) {
    side = std::make_unique<DirectPricingSide<ravlen::LayoutVE_GV_S>>(log, exec, sub);
  } else {
    side = std::make_unique<DirectPricingSide<ravlen::LayoutVE_GV>>(log, exec, sub);
  }
  const auto start = std::chrono::steady_clock::now();
  side->preprocess();
  const double pre = seconds(start);
  side->setDuals(p);
  side->repeats = o.repeats;
  std::vector<EngineRun> runs = side->run();
  printRuns(sense, *side, pre, runs);
  // Every engine's best path, replayed on the problem itself. The one-pass
  // heuristic leaves the cuts' join cost out (the pricer re-evaluates its
  // paths), so with cuts only its path's feasibility is checked.
  const bool cutsCharged = simple && !p.cuts.empty();
  for (EngineRun& r : runs) {
    if (!r.best) continue;
    const PathCheck c = checkPath(p, r.bestPath, simple);
    if (!c.ok || (c.reducedCost != *r.best && (r.exact || !cutsCharged))) {
      std::printf("    %-16s MISMATCH: best path %s\n", r.name.c_str(),
                  c.ok ? ("has reduced cost " + costText(c.reducedCost)).c_str() : c.error.c_str());
      r.pathChecked = false;
    }
  }
  // The exact engines solve the same relaxation and keep paths by the same
  // rule: their bests must be equal.
  for (EngineRun& r : runs) {
    if (!r.exact || r.best == runs.back().best) continue;
    std::printf("    %-16s MISMATCH: best differs from %s\n", r.name.c_str(), runs.back().name.c_str());
    r.pathChecked = false;
  }
  return runs;
}

// Boost on the relaxation with cycles, compared with the exact engines'
// runs of it; returns the first exact run, the reference for the ng-routes.
const EngineRun* compareWithBoost(const Options& o, const PricingProblem& p, const std::vector<EngineRun>& runs,
                                  Totals& totals) {
  const BoostResult b = solveBoost(p, o.boostTimeLimit);
  std::printf("    %-16s %9.4fs  best %12s  pareto %5zu%s\n", "boost r_c_sp", b.seconds,
              costText(b.best).c_str(), b.paretoPaths, b.timedOut ? "  (time limit)" : "");

  const EngineRun* reference = nullptr;
  for (const EngineRun& r : runs) {
    if (!r.exact) continue;
    if (!reference) reference = &r;
    if (b.timedOut) continue;
    const bool ok = agrees(r, b);
    std::printf("    %-16s %s  boost/ravlen time %.1f\n", r.name.c_str(), ok ? "OK" : "MISMATCH",
                r.seconds > 0 ? b.seconds / r.seconds : 0.0);
    totals.mismatches += ok ? 0 : 1;
  }
  if (b.timedOut) {
    ++totals.boostTimeouts;
    std::printf("    boost stopped at its time limit: not compared\n");
  } else if (reference) {
    ++totals.compared;
    totals.ravlen += reference->seconds;
    totals.boost += b.seconds;
  }
  return reference;
}

void benchInstance(const Options& o, const Instance& inst, ravlen::Logger& log, ravlen::Exec& exec,
                   Totals& totals) {
  PricingProblem p = makePricingProblem(inst, o.dualFactor, o.ngSize);
  if (o.simple) addRank1Cuts(p, o.cuts, o.cutDual);
  std::printf("%s: %u vertices, %zu edges, capacity %d, %zu cuts\n", p.name.c_str(), p.numVertices,
              p.arcs.size(), p.capacity, p.cuts.size());

  ravlen::IModel model;
  const ravlen::ISubproblem& none = addToModel(model, p, ravlen::IGraph::PathSense::NoneType);
  const ravlen::ISubproblem* simple =
      o.simple ? &addToModel(model, p, ravlen::IGraph::PathSense::Simple) : nullptr;

  std::vector<EngineRun> runs;
  const EngineRun* reference = nullptr;
  if (o.none) {
    runs = priceSubproblem(o, "NoneType", log, exec, model, none, p, false);
    for (const EngineRun& r : runs) totals.mismatches += r.pathChecked ? 0 : 1;
    reference = compareWithBoost(o, p, runs, totals);
  }

  if (simple) {
    const std::vector<EngineRun> ng = priceSubproblem(o, "Simple", log, exec, model, *simple, p, true);
    for (const EngineRun& r : ng) totals.mismatches += r.pathChecked ? 0 : 1;
    // ng-routes are a restriction of the walks: never better than NoneType.
    for (const EngineRun& r : ng) {
      if (!r.exact || !reference || !reference->best || !r.best || *r.best >= *reference->best) continue;
      std::printf("    %-16s MISMATCH: ng-route best below the NoneType best\n", r.name.c_str());
      ++totals.mismatches;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  ravlen::Logger log(ravlen::Logger::Level::Off, ravlen::Logger::Level::Off, "");
  ravlen::Settings settings;
  settings.NumThreads = o.threads;
  ravlen::Exec exec(log, &settings);

  std::printf("Solomon pricing benchmark: data %s, dual factor %.3g, ng size %zu, %u thread(s), %s\n",
              o.data.string().c_str(), o.dualFactor, o.ngSize, o.threads,
              o.direct ? "engines built directly" : "graph models from instance building");
  std::printf("Reduced costs in cost units (truncated tenths); times in seconds\n");
  Totals totals;
  std::size_t done = 0;
  for (const std::string& name : instanceNames(o.perClass)) {
    if (o.limit != 0 && done >= o.limit) break;
    if (!o.filter.empty() && name.find(o.filter) == std::string::npos) continue;
    const fs::path file = o.data / (name + ".txt");
    if (!fs::exists(file)) {
      std::printf("%s: %s missing, skipped\n", name.c_str(), file.string().c_str());
      continue;
    }
    try {
      benchInstance(o, readInstance(file.string()), log, exec, totals);
    } catch (const std::exception& e) {
      std::printf("%s: ERROR: %s\n", name.c_str(), e.what());
      ++totals.mismatches;
    }
    ++done;
    std::fflush(stdout);
  }
  std::printf(
      "Summary: %zu instances, %d compared with boost (%d boost time limits), %d mismatches or errors\n",
      done, totals.compared, totals.boostTimeouts, totals.mismatches);
  if (totals.ravlen > 0)
    std::printf("Summary: exact engine %.3fs, boost %.3fs, boost/ravlen time %.1f over compared instances\n",
                totals.ravlen, totals.boost, totals.boost / totals.ravlen);
  return totals.mismatches == 0 ? 0 : 1;
}
