// The stop request reaches the long loops of a solve: a time limit far
// shorter than one exact pricing call, or a request from another thread,
// ends the search soon after; the solve is reported as stopped, proves
// nothing and keeps what it found. Strong branching skips its trials once
// the request is raised.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "model/solomon_data.hpp"
#include "solver/ravlen_solver.hpp"
#include "solver/tree_test_util.hpp"

namespace ravlen {
namespace {

using Reason = StopRequest::Reason;

double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// 100 customers with wide windows: exact pricing calls at the root run for
// tens of seconds.
void wideModel(IModel& m) { solomon::addVrptw(solomon::wideWindowInstance(100, 3), m); }

// Stopped, not proven: the bounds still differ, and the incumbent is the
// best stored solution.
void expectStoppedUnproven(const NetworkSolver& solver) {
  EXPECT_TRUE(solver.stopped());
  const double upper = solver.getUpperBound().getValue();
  EXPECT_LT(solver.getLowerBound().getValue(), upper - 1e-6);
  double best = std::numeric_limits<double>::infinity();
  for (const Solution& x : solver.getSolutions()) best = std::min(best, x.cost);
  if (std::isinf(upper)) {
    EXPECT_TRUE(std::isinf(best));
  } else {
    EXPECT_NEAR(best, upper, 1e-6);
  }
}

// The bound on the wall time only catches a solve that goes on for tens of
// seconds past its limit, as whole pricing calls did.
TEST(SolveStop, AOneSecondLimitEndsAWideWindowSolve) {
  for (const uint32_t threads : {1u, 3u}) {
    SCOPED_TRACE(::testing::Message() << "threads " << threads);
    IModel m;
    wideModel(m);
    m.setParam("NumThreads", threads);
    m.setParam("TimeLimit", 1u);
    m.setParam("Master_Cut_UseSubsetRow", true);
    testing::CapturedLog log;
    {
      RavlenSolver solver(m, *log.logger);
      const auto wall = std::chrono::steady_clock::now();
      solver.solve(Timer::now());
      EXPECT_LT(secondsSince(wall), 21.0);
      expectStoppedUnproven(solver.networkSolver());
    }
    EXPECT_NE(log.text().find("TimeLimit reached"), std::string::npos);
  }
}

TEST(SolveStop, ARequestFromAnotherThreadEndsTheSearch) {
  IModel m;
  wideModel(m);
  Settings s;
  s.NumThreads = 2;
  s.Master_PrintFrequency = 0;
  testing::CapturedLog log;
  {
    auto run = testing::makeTree(m, s, *log.logger);
    StopRequest& stop = run->net->exec->stop;
    std::thread requester([&stop] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      stop.request();
    });
    const auto wall = std::chrono::steady_clock::now();
    run->tree->solve();
    requester.join();
    EXPECT_LT(secondsSince(wall), 20.5);
    EXPECT_TRUE(run->tree->stopped());
    EXPECT_EQ(stop.reason(), Reason::Request);
    EXPECT_LT(run->lower.getValue(), run->best() - 1e-6);
  }
  const std::string text = log.text();
  EXPECT_NE(text.find("Master: stop requested"), std::string::npos) << text;
}

// Once the request is raised no trial LP is solved: every candidate keeps
// the score of a skipped trial, and a dive trial counts as failed.
TEST(Brancher, ARaisedStopSkipsTheTrials) {
  bool tried = false;
  for (uint32_t seed = 1; seed <= 12 && !tried; ++seed) {
    Settings s;
    s.Branch_NumStrongBranchCandidates = 8;
    s.PrimalHeu_DiveFrequency = 0;
    const testing::SolvedRoot r = testing::solvedVrpRoot(seed, s);
    lp::LpInterface& lp = r.lp();
    const Brancher& b = r.brancher();
    const auto list = b.getFractionalVariables(lp, 8, false);
    if (list.size() < 2) continue;
    tried = true;
    EXPECT_GT(b.findBestCandidate(lp, list).score, -std::numeric_limits<double>::infinity());
    r.run->net->exec->stop.request();
    EXPECT_EQ(b.findBestCandidate(lp, list).score, -std::numeric_limits<double>::infinity());
    for (const auto& d : b.findDiveCandidates(lp, b.getFractionalVariables(lp, 8, true), 8))
      EXPECT_EQ(d.objective, std::numeric_limits<double>::infinity());
  }
  EXPECT_TRUE(tried) << "no root LP with two candidates";
}

}  // namespace
}  // namespace ravlen
