/*
 * Runs one solve in two steps. presolve reduces the network model and lets the initial master fill
 * the LP, the domains and the graph data; solve then hands these fields to a tree manager and
 * reads the bounds back to log how the search ended. If presolve finds the model infeasible,
 * presolved_ stays false and solve returns at once.
 */
#include "solver/network_solver.hpp"

#include <cassert>
#include <limits>
#include <utility>

#include "core/numeric.hpp"
#include "cuts/separator.hpp"
#include "master/initial_master.hpp"
#include "master/lp_highs.hpp"
#include "solver/presolve.hpp"
#include "solver/tree_manager.hpp"

namespace ravlen {


NetworkSolver::NetworkSolver(Logger& log, Settings& settings, Exec& exec,
                             std::unique_ptr<model::NetworkModel>&& network)
    : logger_(log),
      settings_(settings),
      exec_(exec),
      network_(std::move(network)),
      upperBound_(std::numeric_limits<double>::infinity()),
      lowerBound_(-std::numeric_limits<double>::infinity()),
      lp_(std::make_unique<lp::LpHighs>(log, settings, exec)) {}

void NetworkSolver::presolve() {
  assert(network_ && "presolve runs once: the initial master releases the network model");
  // The qualified name is needed: inside this method the plain name finds the member itself and
  // hides the free function.
  PresolveResult result = ravlen::presolve(*network_, graphModelMapper_, exec_);
  granularity_ = result.granularity;
  if (!result.infeasibility.empty()) {
    infeasibility_ = std::move(result.infeasibility);
    logger_.asyncLogger->info("Model is infeasible: {}", infeasibility_);
    return;
  }
  // presolved_ is set after this call, so a master whose set-up throws is not searched.
  InitialMaster(exec_, *lp_, dataMapper_, domains_, graphModels_, graphData_).initialize(network_);
  presolved_ = true;
}

void NetworkSolver::solve(TimePoint start) {
  if (!presolved_) return;
  solveTree(start);
}

void NetworkSolver::solveTree(TimePoint start) {
  TreeManager tree(logger_, settings_, start, exec_, *lp_, solutions_, upperBound_, lowerBound_, domains_,
                   graphModels_, graphData_, dataMapper_, granularity_, cuts::separatorFactory());
  tree.solve();
  stopped_ = tree.stopped();
  const double upper = upperBound_.getValue(), lower = lowerBound_.getValue();
  // Every node proved infeasible raises the global lower bound to +inf.
  if (solutions_.empty() && lower == std::numeric_limits<double>::infinity()) {
    // This case comes before the gap test, so an infeasible model gets its own message. A node
    // count of one means that the root alone settled it.
    logger_.asyncLogger->info(tree.getNumNodes() == 1
                                  ? "Model is infeasible: the root node has no feasible master solution"
                                  : "Model is infeasible: no node of the search tree has a feasible master solution");
  } else if (!BranchNode::isGapClosed(settings_, upper, lower)) {
    // The time limit, or a node closed without a branching candidate.
    logger_.asyncLogger->info("Search ended without a proof: lower bound {}, upper bound {}, gap {}%",
                              numeric::formatDoubleStr(lower), numeric::formatDoubleStr(upper),
                              numeric::formatDoubleStr(100.0 * numeric::relativeGap(upper, lower)));
  }
}

}  // namespace ravlen
