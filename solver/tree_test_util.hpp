#pragma once

// Fixtures of the search-tree tests: a network model built from an IModel,
// its initial master and a TreeManager over it, as the network solver holds
// them.

#include <limits>
#include <memory>

#include "core/numeric.hpp"
#include "core/timer.hpp"
#include "instance/creators_test_util.hpp"
#include "instance/vrp_test_util.hpp"
#include "master/master_test_util.hpp"
#include "solver/branch_node.hpp"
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

// The covering VRP of a random instance (simple paths), a tree over it,
// and its root node popped and solved.
struct SolvedRoot {
  std::unique_ptr<IModel> model;
  std::unique_ptr<TreeRun> run;
  std::unique_ptr<BranchNode> root;
  lp::LpInterface& lp() const { return *run->net->lp; }
  const Brancher& brancher() const { return root->getBrancher(); }
};
inline SolvedRoot solvedVrpRoot(uint32_t seed, const Settings& s) {
  SolvedRoot r;
  r.model = std::make_unique<IModel>();
  const instance::testing::Vrp v = instance::testing::randomVrp(seed);
  instance::testing::vrpModel(v, IGraph::PathSense::Simple, 0, 1, *r.model);
  instance::testing::addCovering(v, *r.model);
  r.run = makeTree(*r.model, s);
  r.root = r.run->tree->popNode();
  r.root->solve();
  return r;
}

}  // namespace ravlen::testing
