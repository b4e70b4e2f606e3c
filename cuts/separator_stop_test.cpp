// A separation round polls the stop request of Exec: once it is raised the
// producers confirm no further cut, so a round on an LP solution with a
// violated cut ends with none.

#include <gtest/gtest.h>

#include "cuts/separator.hpp"
#include "cuts/separator_test_util.hpp"

namespace ravlen::cuts {
namespace {

using testing::SepNet;

TEST(SeparatorStop, ARaisedRequestEndsTheRound) {
  for (const unsigned threads : {1u, 3u})
    for (const bool stop : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "threads " << threads << (stop ? ", stopped" : ""));
      SepNet s(testing::wideVrp(6), threads);
      // Three half paths over 1, 2, 3 pairwise: the <3,2> cut, lhs 1.5.
      s.addColumn({0, 1, 2, 7}, 0.5);
      s.addColumn({0, 2, 3, 7}, 0.5);
      s.addColumn({0, 1, 3, 7}, 0.5);
      if (stop) s.net->exec->stop.request();
      EXPECT_EQ(s.sep->solveRank1(), !stop);
      EXPECT_EQ(s.sep->getResultList().empty(), stop);
    }
}

// Each producer on its own: the fixed shapes (pooled tasks), the single
// vertex and the elementary search.
TEST(SeparatorStop, EveryProducerStops) {
  const std::vector<testing::RefPath> paths{{{1, 2}, 0.5}, {{2, 3}, 0.5}, {{1, 3}, 0.5}, {{4, 4}, 0.5}};
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "running");
    SepNet s(testing::wideVrp(6), 2);
    testing::load(*s.sep, paths);
    if (stop) s.net->exec->stop.request();
    s.sep->solve12();
    EXPECT_EQ(s.sep->getResultList().size(), stop ? 0u : 1u);
    s.sep->solve32();
    EXPECT_EQ(s.sep->getResultList().size(), stop ? 0u : 2u);
    SepNet e(testing::wideVrp(6), 2);
    testing::load(*e.sep,
                  {{{1, 2}, 0.5}, {{1, 2}, 0.5}, {{2, 1}, 0.5}, {{1, 2, 3}, 0.5}, {{3}, 0.5}, {{1}, 0.5}});
    if (stop) e.net->exec->stop.request();
    e.sep->solveElementary();
    EXPECT_EQ(e.sep->getResultList().empty(), stop);
  }
}

}  // namespace
}  // namespace ravlen::cuts
