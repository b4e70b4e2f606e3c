// The producers with 1 and 8 threads on the first pool: the same cuts.

#include <gtest/gtest.h>

#include "cuts/separator_test_util.hpp"

namespace ravlen::cuts {
namespace {

using testing::CutKey;
using testing::difference;
using testing::keys;
using testing::load;
using testing::randomPaths;
using testing::SepNet;

// Loads the same random paths into one separator twice, with 1 and then 8 threads, runs the ten
// producers and solveElementary in the same order, and compares the collected cuts as sets, so
// their order of arrival does not count.
TEST(SeparatorThreads, OneAndEightThreadsGiveTheSameCuts) {
  SepNet s(testing::wideVrp(11), 8);
  s.settings().Master_Cut_LimitIteration = 1000000;
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    std::mt19937 rng(900 + seed);
    const auto paths = randomPaths(rng, 30, false, 11);
    std::array<std::set<CutKey>, 2> got;
    for (unsigned threads : {1u, 8u}) {
      s.settings().NumThreads = threads;
      load(*s.sep, paths);
      for (auto run : {&Separator::solve12, &Separator::solve32, &Separator::solve52, &Separator::solve43,
                       &Separator::solve53_1, &Separator::solve53_2, &Separator::solve54_1, &Separator::solve54_2,
                       &Separator::solve54_3, &Separator::solve55})
        (s.sep.get()->*run)();
      s.sep->solveElementary();
      // threads == 8 is the index: slot 0 gets the single-thread cuts, slot 1 those of eight
      // threads.
      got[threads == 8] = keys(s.sep->getResultList());
    }
    EXPECT_TRUE(got[0] == got[1]) << difference(got[0], got[1]);
    // Two empty sets would also compare equal.
    EXPECT_FALSE(got[0].empty());
  }
}

}  // namespace
}  // namespace ravlen::cuts
