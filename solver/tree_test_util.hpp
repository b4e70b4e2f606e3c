#pragma once

// Fixtures of the search-tree tests: a network model built from an IModel,
// its initial master and a TreeManager over it, as the network solver holds
// them.

#include <limits>
#include <memory>

#include "core/numeric.hpp"
#include "core/timer.hpp"
#include "instance/creators_test_util.hpp"
#include "master/master_test_util.hpp"
#include "solver/tree_manager.hpp"

namespace ravlen::testing {

struct TreeRun {
  std::unique_ptr<Network> net;
  SolutionContainer solutions;
  UpperBound upper{std::numeric_limits<double>::infinity()};
  LowerBound lower{-std::numeric_limits<double>::infinity()};
  std::unique_ptr<TreeManager> tree;

  double best() const { return upper.getValue(); }
};

// lp: the programme to use (HiGHS when null); separators: the rank-1 cut
// separator of the nodes' masters (none when empty).
inline std::unique_ptr<TreeRun> makeTree(const IModel& m, const Settings& s, Logger& log = quietLogger(),
                                         double granularity = 1e-6, Timer::TimePoint start = Timer::now(),
                                         std::unique_ptr<lp::LpInterface> lp = nullptr,
                                         const SeparatorFactory& separators = {}) {
  auto run = std::make_unique<TreeRun>();
  run->net = buildNetwork(m, s);
  run->net->lp = std::move(lp);
  run->net->initialize();
  Network& n = *run->net;
  n.exec->stop.setTimeLimit(start, n.settings.TimeLimit);
  run->tree = std::make_unique<TreeManager>(log, n.settings, start, *n.exec, *n.lp, run->solutions, run->upper,
                                            run->lower, n.domains, n.graphModels, n.graphData, n.mapper,
                                            granularity, separators);
  return run;
}

}  // namespace ravlen::testing
