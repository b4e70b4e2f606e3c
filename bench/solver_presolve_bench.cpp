// Initialisation (translation of the linear part, classification and
// construction of the graph, the graph model) and presolve (merging,
// preprocessing, disabling, granularity, constraint rewriting) of the
// Solomon VRPTW models: one graph with a time window and a capacity, one
// subproblem for the routes, one visit constraint per customer. The last
// column times the network solver's whole presolve: the steps above plus
// the initial master (engines, master rows and columns, row index).
//
// usage: bench_solver_presolve [--data DIR] [--threads T] [--repeat R]
// DIR defaults to ../shared/data/solomon/100 beside the project root.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/exec.hpp"
#include "core/logger.hpp"
#include "core/settings.hpp"
#include "model/model.hpp"
#include "model/solomon_data.hpp"
#include "solver/graph_model_mapper.hpp"
#include "solver/network_model_builder.hpp"
#include "solver/network_solver.hpp"
#include "solver/presolve.hpp"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed seconds from a to b; the caller passes both points, so one clock reading can end one
// phase and start the next.
double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Fills m with the route subproblem of one instance, then ties the customers to it by one equality
// row each. It runs once per file, outside every timed section.
void buildModel(ravlen::IModel& m, const solomon::Instance& inst) {
  using namespace ravlen;
  // 0.9 is the dual factor and 8 the ng size.
  const solomon::PricingProblem p = solomon::makePricingProblem(inst, 0.9, 8);
  const ISubproblem& routes = solomon::addToModel(m, p, IGraph::PathSense::Simple);
  const IGraph& g = *routes.graph;
  for (uint32_t v = 0; v < p.numVertices; ++v) {
    // The source and target are the ends of the routes, not customers, so they get no visit row.
    if (v == p.source || v == p.target) continue;
    GraphExprs expr;
    // Coefficient 1 on the customer's vertex with right-hand side 1: the visits to it, summed over
    // the routes, must equal one.
    expr[g.id].vertexTerms = {{1.0, g.vertices[v]}};
    m.addConstraint({}, {}, std::move(expr), IConstraint::Sense::Equal, 1.0, false);
  }
}

// Results for one instance. The times start at 1e300 so that the first repetition replaces them
// through std::min; the sizes and the granularity are overwritten by each repetition.
struct Figures {
  double init = 1e300;
  double presolve = 1e300;
  double master = 1e300;
  std::size_t verticesAfter = 0;
  std::size_t edgesAfter = 0;
  std::size_t constraintsAfter = 0;
  double granularity = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // Two parent_path calls lead from bench/ to the project root, starting from the source path
  // recorded at compile time.
  fs::path data =
      fs::path(__FILE__).parent_path().parent_path() / ".." / "shared" / "data" / "solomon" / "100";
  uint32_t threads = 1;
  int repeat = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--data") {
      data = argv[i + 1];
    } else if (a == "--threads") {
      threads = static_cast<uint32_t>(std::stoul(argv[i + 1]));
    } else if (a == "--repeat") {
      // At least one repetition must run, or the times would stay at 1e300; --repeat 0 therefore
      // runs once.
      repeat = std::max(1, std::stoi(argv[i + 1]));
    } else {
      std::fprintf(stderr, "usage: bench_solver_presolve [--data DIR] [--threads T] [--repeat R]\n");
      return 2;
    }
  }
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(data))
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  // directory_iterator gives no particular order, so sorting keeps the table rows in the same
  // order between runs.
  std::sort(files.begin(), files.end());
  // Leaving here also keeps the means at the end from dividing by zero.
  if (files.empty()) {
    std::fprintf(stderr, "no Solomon files in %s\n", data.c_str());
    return 1;
  }

  ravlen::Logger logger(ravlen::Logger::Level::Off, ravlen::Logger::Level::Off, "");
  std::printf("Initialisation and presolve, %u thread(s), best of %d\n", threads, repeat);
  std::printf("%-8s %6s %8s %10s %12s %7s %8s %6s %6s %10s\n", "name", "verts", "edges", "init ms",
              "presolve ms", "verts'", "edges'", "cons'", "grid", "+master ms");
  double totalInit = 0;
  double totalPresolve = 0;
  double totalMaster = 0;
  for (const fs::path& file : files) {
    const solomon::Instance inst = solomon::readInstance(file.string());
    ravlen::IModel m;
    buildModel(m, inst);
    Figures f;
    for (int r = 0; r < repeat; ++r) {
      ravlen::Settings settings;
      settings.NumThreads = threads;
      ravlen::Exec exec(logger, &settings);
      ravlen::NetworkModelBuilder builder(exec);
      {
        // Each repetition needs a fresh network and mapper, because presolve changes the network
        // in place.
        ravlen::model::NetworkModel network;
        ravlen::GraphModelMapper mapper;
        const auto t0 = Clock::now();
        builder.initializeModel(m, network);
        // t1 ends the initialisation and starts the presolve, so nothing between the two goes
        // untimed.
        const auto t1 = Clock::now();
        const ravlen::PresolveResult result = ravlen::presolve(network, mapper, exec);
        const auto t2 = Clock::now();
        // The fastest repetition counts: times of 4, 3 and 5 ms leave 3 ms.
        f.init = std::min(f.init, seconds(t0, t1));
        f.presolve = std::min(f.presolve, seconds(t1, t2));
        // Read after presolve, so these are the reduced sizes; buildModel adds a single graph,
        // hence front().
        f.verticesAfter = network.graphModels.front().graph->num_vertices();
        f.edgesAfter = network.graphModels.front().graph->num_edges();
        f.constraintsAfter = network.linear.denseConstraints.size() + network.linear.sparseConstraints.size();
        f.granularity = result.granularity;
      }
      {
        // The network above is already presolved, so the solver gets a newly initialised one and
        // takes ownership of it. This initialisation stays outside the clock.
        auto network = std::make_unique<ravlen::model::NetworkModel>();
        ravlen::NetworkModelBuilder again(exec);
        again.initializeModel(m, *network);
        ravlen::NetworkSolver solver(logger, settings, exec, std::move(network));
        const auto t0 = Clock::now();
        solver.presolve();
        f.master = std::min(f.master, seconds(t0, Clock::now()));
      }
    }
    totalInit += f.init;
    totalPresolve += f.presolve;
    totalMaster += f.master;
    // The input model still has the original sizes, printed beside the reduced ones in the primed
    // columns.
    const ravlen::IGraph& g = m.graphs().front();
    std::printf("%-8s %6zu %8zu %10.3f %12.3f %7zu %8zu %6zu %6g %10.3f\n", inst.name.c_str(),
                g.vertices.size(), g.edges.size(), 1e3 * f.init, 1e3 * f.presolve, f.verticesAfter, f.edgesAfter,
                f.constraintsAfter, f.granularity, 1e3 * f.master);
  }
  // Means of the per-instance best times, in milliseconds: the totals are in seconds, hence the
  // factor 1e3.
  std::printf("%-8s %6s %8s %10.3f %12.3f %7s %8s %6s %6s %10.3f   (mean over %zu models)\n", "mean", "", "",
              1e3 * totalInit / files.size(), 1e3 * totalPresolve / files.size(), "", "", "", "",
              1e3 * totalMaster / files.size(), files.size());
  return 0;
}
