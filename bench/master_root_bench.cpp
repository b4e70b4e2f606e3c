// Root relaxations of Solomon VRPTW instances by the master loop: every
// customer left at least once, any number of vehicles, elementary routes
// through ng-set growth. Prints per instance the bound, the iterations, the
// path columns and the time in LP solves, pricing and ng growth.
//
//   bench_master_root [--data DIR] [--size 25|50|100] [--names C101,R101,...]
//                     [--ng K] [--threads T]
//
// DIR defaults to ../shared/data/solomon beside the project (or beside the
// folder of its worktree). --ng presets each customer's K nearest
// customers as its ng-set (default 0: the sets grow from cycles only).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/solomon_data.hpp"
#include "master/master.hpp"
#include "master/master_test_util.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const fs::path root = fs::path(__FILE__).parent_path().parent_path();
  fs::path data = root / ".." / "shared" / "data" / "solomon";
  if (!fs::exists(data)) data = root / ".." / ".." / "shared" / "data" / "solomon";
  std::string size = "25";
  std::string names = "C101,R101,RC101";
  std::size_t ng = 0;
  uint32_t threads = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--data")) data = argv[i + 1];
    else if (!std::strcmp(argv[i], "--size")) size = argv[i + 1];
    else if (!std::strcmp(argv[i], "--names")) names = argv[i + 1];
    else if (!std::strcmp(argv[i], "--ng")) ng = std::strtoul(argv[i + 1], nullptr, 10);
    else if (!std::strcmp(argv[i], "--threads")) threads = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    else {
      std::fprintf(stderr, "usage: bench_master_root [--data DIR] [--size N] [--names A,B] [--ng K] [--threads T]\n");
      return 2;
    }
  }
  std::printf("%-8s %4s %12s %6s %8s %9s %9s %9s %9s\n", "name", "n", "bound", "iter", "columns", "LP s",
              "pricing s", "ng s", "total s");
  std::stringstream list(names);
  std::string name;
  while (std::getline(list, name, ',')) {
    const solomon::Instance inst = solomon::readInstance((data / size / (name + ".txt")).string());
    const solomon::PricingProblem p = solomon::makePricingProblem(inst, 0.0, ng);
    ravlen::IModel m;
    solomon::addToModel(m, p, ravlen::IGraph::PathSense::Simple);
    for (uint32_t i = 1; i + 1 < p.numVertices; ++i)
      m.addConstraint({}, {},
                      {{ravlen::makeId<ravlen::GraphId>(0),
                        {{{1.0, ravlen::IVertex{ravlen::makeId<ravlen::VertexId>(i), ravlen::makeId<ravlen::GraphId>(0)}}},
                         {}}}},
                      ravlen::IConstraint::Sense::GreaterEqual, 1.0, false);
    ravlen::Settings s;
    s.NumThreads = threads;
    const auto start = std::chrono::steady_clock::now();
    auto run = ravlen::testing::makeMaster(m, s);
    if (ng > 0)
      for (auto& gm : run->net->graphModels)
        if (gm.setup != nullptr) gm.setup->ngSets = p.ngSets;
    const unsigned result = run->solve();
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const ravlen::Timer& t = run->master->getLastTimer();
    std::printf("%-8s %4u %12.4f %6u %8zu %9.3f %9.3f %9.3f %9.3f%s\n", inst.name.c_str(), p.numVertices - 2,
                run->objective(), run->master->getIteration(), run->net->mapper.getColumnPool().size(),
                t.getDuration(ravlen::Timer::Type::LP) + t.getDuration(ravlen::Timer::Type::LP1) +
                    t.getDuration(ravlen::Timer::Type::LP2),
                t.getDuration(ravlen::Timer::Type::PR), t.getDuration(ravlen::Timer::Type::SEP), total,
                result == 0 ? "" : " (not finished)");
    std::fflush(stdout);
  }
  return 0;
}
