#include "solver/network_solver.hpp"

#include <cassert>
#include <limits>
#include <utility>

#include "cuts/separator.hpp"
#include "master/branch_node_interface.hpp"
#include "master/initial_master.hpp"
#include "master/lp_clp.hpp"
#include "master/master.hpp"
#include "solver/presolve.hpp"

namespace ravlen {

namespace {

// The root of the search: its rises are rises of the global lower bound.
class RootNode final : public BranchNodeInterface {
 public:
  explicit RootNode(LowerBound& global) : global_(global) {}
  double getLocalLowerBound() const override { return local_.getValue(); }
  void setLocalLowerBound(double value) override {
    if (!(value > local_.getValue() + 1e-6)) return;
    local_.update(value);
    global_.update(value);
  }
  unsigned getId() const override { return 0; }

 private:
  LowerBound local_{-std::numeric_limits<double>::infinity()};
  LowerBound& global_;
};

}  // namespace

NetworkSolver::NetworkSolver(Logger& log, Settings& settings, Exec& exec,
                             std::unique_ptr<model::NetworkModel>&& network)
    : logger_(log),
      settings_(settings),
      exec_(exec),
      network_(std::move(network)),
      upperBound_(std::numeric_limits<double>::infinity()),
      lowerBound_(-std::numeric_limits<double>::infinity()),
      lp_(std::make_unique<lp::LpClp>(log, settings, exec)) {}

void NetworkSolver::presolve() {
  assert(network_ && !presolveRan_ && "presolve runs once");
  presolveRan_ = true;
  PresolveResult result = ravlen::presolve(*network_, graphModelMapper_, exec_);
  granularity_ = result.granularity;
  if (!result.infeasibility.empty()) {
    infeasibility_ = std::move(result.infeasibility);
    logger_.asyncLogger->info("Model is infeasible: {}", infeasibility_);
    return;
  }
  InitialMaster(exec_, *lp_, dataMapper_, domains_, graphModels_, graphData_).initialize(network_);
  presolved_ = true;
}

void NetworkSolver::solve(TimePoint start) {
  if (!presolved_) return;
  solveRoot(start);
}

void NetworkSolver::solveRoot(TimePoint start) {
  RootNode root(lowerBound_);
  Master master(logger_, settings_, start, exec_, *lp_, solutions_, upperBound_, lowerBound_, domains_,
                graphModels_, graphData_, dataMapper_, root, granularity_, cuts::separatorFactory());
  if (master.solve() == Master::Infeasible)
    logger_.asyncLogger->info("Model is infeasible: the root node has no feasible master solution");
}

}  // namespace ravlen
