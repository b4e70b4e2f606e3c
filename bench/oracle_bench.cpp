// Runs the solve oracle on many seeds and prints every mismatch: a worse
// or missing optimum, an unsound solution, an error or a hang.
//   bench_oracle [--from N] [--count N] [--time-limit S]
//   bench_oracle --show SEED   (the model of one seed and its optimum)
//   bench_oracle --log SEED    (one seed solved with the debug log on the console)

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "solver/oracle_models.hpp"

int main(int argc, char** argv) {
  uint32_t from = 1, count = 2000;
  double limit = 30.0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--from")) from = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (!std::strcmp(argv[i], "--count")) count = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (!std::strcmp(argv[i], "--time-limit")) limit = std::strtod(argv[i + 1], nullptr);
    else if (!std::strcmp(argv[i], "--log")) {
      const auto seed = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
      const auto r = ravlen::oracle::runSeed(seed, limit, ravlen::Logger::Level::Debug);
      std::printf("%s\n", r.mismatch.empty() ? "agrees" : r.mismatch.c_str());
      return r.mismatch.empty() ? 0 : 1;
    }
    else if (!std::strcmp(argv[i], "--show")) {
      const auto seed = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
      std::printf("%s", ravlen::oracle::describe(ravlen::oracle::randomSpec(seed)).c_str());
      std::printf("optimum %g\n", ravlen::oracle::optimum(ravlen::oracle::randomSpec(seed)));
      return 0;
    }
    else {
      std::fprintf(stderr, "usage: %s [--from N] [--count N] [--time-limit S] | [--time-limit S] --log SEED | --show SEED\n", argv[0]);
      return 2;
    }
  }
  int mismatches = 0, feasible = 0;
  std::map<std::string, int> classes, bad;
  for (uint32_t seed = from; seed < from + count; ++seed) {
    const ravlen::oracle::SeedResult r = ravlen::oracle::runSeed(seed, limit);
    if (!std::isinf(r.want)) ++feasible;
    std::istringstream words(ravlen::oracle::randomSpec(seed).classes);
    for (std::string w; words >> w;) {
      ++classes[w];
      if (!r.mismatch.empty()) ++bad[w];
    }
    if (!r.mismatch.empty()) {
      ++mismatches;
      std::printf("%s\n", r.mismatch.c_str());
      std::fflush(stdout);
    }
  }
  std::printf("%u seeds from %u: %d feasible, %d mismatches\n", count, from, feasible, mismatches);
  for (const auto& [c, n] : classes) std::printf("  %-15s %5d models, %d mismatches\n", c.c_str(), n, bad[c]);
  return mismatches == 0 ? 0 : 1;
}
