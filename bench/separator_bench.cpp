// Rank-1 separation on synthetic fractional master solutions of
// Solomon-100 size: a few hundred fractional routes over 100 customers,
// each route a run of customers near one another (so that routes overlap
// as in a root LP). Prints the milliseconds of every producer and of whole
// rounds, with the cuts found and a digest of them in their order (members,
// violations and memories), to compare builds.
//
//   bench_separator [--customers N] [--paths N] [--threads N] [--rounds N] [--fixed 0|1]
//                   [--repeats P]
//
// --repeats P: the share of routes (0 to 1) that visit a customer twice,
// as non-elementary ng-routes do; 0 gives elementary routes only.
// --fixed 1 also times the producers that a round does not call on their
// own (every placement of five members; slow at this size).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cuts/separator_test_util.hpp"

using namespace ravlen;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// FNV-1a over the cuts in list order.
std::uint64_t digest(const std::vector<cuts::SrCutVariant>& list, std::uint64_t h = 14695981039346656037ull) {
  auto put = [&](std::uint64_t x) {
    for (int k = 0; k < 8; ++k) h = (h ^ ((x >> (8 * k)) & 0xFF)) * 1099511628211ull;
  };
  for (const cuts::SrCutVariant& c : list) {
    put(c.index());
    std::visit(
        [&](const auto& cut) {
          for (const cuts::SrCutMember& m : cut.members) put((std::uint64_t{m.vertex} << 8) | m.numerator);
          put(static_cast<std::uint64_t>(cut.violation));
          for (std::uint32_t v : cut.neighbours) put(v);
        },
        c);
  }
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned customers = 100, count = 300, threads = 8, rounds = 5;
  bool fixed = false;
  double repeats = 0.1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const unsigned v = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    if (!std::strcmp(argv[i], "--customers")) customers = v;
    else if (!std::strcmp(argv[i], "--repeats")) repeats = std::strtod(argv[i + 1], nullptr);
    else if (!std::strcmp(argv[i], "--paths")) count = v;
    else if (!std::strcmp(argv[i], "--threads")) threads = v;
    else if (!std::strcmp(argv[i], "--rounds")) rounds = v;
    else if (!std::strcmp(argv[i], "--fixed")) fixed = v != 0;
  }
  cuts::testing::SepNet s(cuts::testing::wideVrp(customers), threads);
  cuts::Separator& sep = *s.sep;
  auto routes = [&](std::mt19937& rng) {
    auto out = cuts::testing::layeredRoutes(rng, customers, count, false);
    cuts::testing::setRepeats(rng, out, repeats);
    return out;
  };

  // Producers one by one on one round's data, without the cap.
  std::mt19937 rng(7);
  const auto paths = routes(rng);
  const auto repeated = std::count_if(paths.begin(), paths.end(), [](const cuts::testing::RefPath& p) {
    return std::set<unsigned>(p.vertices.begin(), p.vertices.end()).size() < p.vertices.size();
  });
  std::printf("customers %u, fractional paths %zu (%td with a repeated customer), threads %u\n", customers,
              paths.size(), repeated, threads);
  s.settings().Master_Cut_LimitIteration = 1u << 30;
  auto t = Clock::now();
  cuts::testing::load(sep, paths);
  std::printf("round data: %.2f ms, used vertices %llu\n", msSince(t),
              static_cast<unsigned long long>(sep.usedCount()));
  struct Named {
    const char* name;
    void (cuts::Separator::*run)();
  };
  std::vector<Named> producers{{"solve12", &cuts::Separator::solve12},
                               {"solve32", &cuts::Separator::solve32},
                               {"solve43", &cuts::Separator::solve43},
                               {"elementary", &cuts::Separator::solveElementary}};
  if (fixed) {
    producers.insert(producers.end(), {{"solve52", &cuts::Separator::solve52},
                                       {"solve53_1", &cuts::Separator::solve53_1},
                                       {"solve54_2", &cuts::Separator::solve54_2}});
  }
  for (const Named& p : producers) {
    sep.getResultList().clear();
    t = Clock::now();
    (sep.*p.run)();
    const double ms = msSince(t);
    std::printf("%-11s %10.2f ms, %zu violated, digest %016llx\n", p.name, ms, sep.getResultList().size(),
                static_cast<unsigned long long>(digest(sep.getResultList())));
  }

  // Whole rounds as the master runs them (default limit of 10 cuts).
  s.settings().Master_Cut_LimitIteration = 10;
  double total = 0.0;
  std::size_t found = 0;
  std::uint64_t roundDigest = digest({});
  for (unsigned r = 0; r < rounds; ++r) {
    cuts::testing::SepNet net(cuts::testing::wideVrp(customers), threads);
    std::mt19937 g(100 + r);
    for (const auto& p : routes(g)) {
      std::vector<unsigned> walk{0};
      walk.insert(walk.end(), p.vertices.begin(), p.vertices.end());
      walk.push_back(customers + 1);
      net.addColumn(walk, p.value);
    }
    t = Clock::now();
    net.sep->solveRank1();
    total += msSince(t);
    found += net.sep->getResultList().size();
    roundDigest = digest(net.sep->getResultList(), roundDigest);
  }
  std::printf("round: %.2f ms on average over %u rounds, %.1f cuts per round, digest %016llx\n",
              total / rounds, rounds, static_cast<double>(found) / rounds,
              static_cast<unsigned long long>(roundDigest));
  return 0;
}
