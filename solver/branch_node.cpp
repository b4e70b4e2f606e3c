#include "solver/branch_node.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <utility>

#include "core/numeric.hpp"

namespace ravlen {

BranchNode::BranchNode(Logger& log, Settings& settings, TimePoint start, Exec& exec, lp::LpInterface& lp,
                       SolutionContainer& solutions, UpperBound& upperBound, LowerBound& lowerBound,
                       std::vector<model::Variable::Domain>& domains, std::vector<model::GraphModel>& graphModels,
                       std::vector<model::GraphData>& graphData, DataMapper& mapper, double granularity,
                       const SeparatorFactory& separatorFactory)
    : logger_(log),
      settings_(settings),
      exec_(exec),
      lp_(lp),
      upperBound_(upperBound),
      lowerBound_(lowerBound),
      mapper_(mapper),
      master_(log, settings, start, exec, lp, solutions, upperBound, lowerBound, domains, graphModels, graphData,
              mapper, *this, granularity, separatorFactory),
      brancher_(log, settings, exec, upperBound, domains, graphModels, graphData, mapper),
      primalHeuristic_(log, settings, start, lp, upperBound, graphModels, mapper, master_, brancher_, *this),
      localLowerBound_(lowerBound.getValue()),
      nodeCount_(std::make_shared<unsigned>(1)) {}

BranchNode::BranchNode(BranchNode& parent, const Brancher::Decision& decision)
    : logger_(parent.logger_),
      settings_(parent.settings_),
      exec_(parent.exec_),
      lp_(parent.lp_),
      upperBound_(parent.upperBound_),
      lowerBound_(parent.lowerBound_),
      mapper_(parent.mapper_),
      master_(parent.master_, *this),
      brancher_(parent.brancher_),
      primalHeuristic_(parent.primalHeuristic_, master_, brancher_, *this),
      localLowerBound_(parent.getLocalLowerBound()),
      decision_(decision),
      parent_(&parent),
      depth_(parent.depth_ + 1),
      id_((*parent.nodeCount_)++),
      nodeCount_(parent.nodeCount_) {
  parent.addChild(*this);
}

bool BranchNode::solveMaster() {
  auto solveTimed = [&] {
    const auto start = std::chrono::steady_clock::now();
    const unsigned r = master_.solve(true);
    solveSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
  };
  unsigned r = solveTimed();
  while (r == Master::PausedForDive) {
    // The dive's solution stays stored; its changes are taken back, and
    // the root goes on from its own LP.
    primalHeuristic_.solve(diveBudget());
    updateStatus();
    if (getStatus() == BranchNodeStatus::Finished) return false;
    r = solveTimed();
  }
  if (r == Master::Infeasible) {
    setLocalLowerBound(std::numeric_limits<double>::infinity());
    setStatus(BranchNodeStatus::Finished);
    return false;
  }
  if (r == Master::TimeLimit) {
    setStatus(BranchNodeStatus::TimeLimitReached);
    return false;
  }
  updateStatus();
  return getStatus() != BranchNodeStatus::Finished;
}

void BranchNode::solve() {
  if (!solveMaster()) return;
  solved_ = true;
  const uint32_t f = settings_.PrimalHeu_DiveFrequency;
  if (f == 0 || id_ % f != 0) return;
  const PrimalHeuristic::Status s = primalHeuristic_.solve(diveBudget());
  dived_ = true;
  updateStatus();
  if (s == PrimalHeuristic::Status::TimeLimitReached && getStatus() != BranchNodeStatus::Finished) {
    diveStoppedAtTimeLimit_ = true;
    setStatus(BranchNodeStatus::TimeLimitReached);
    return;
  }
  // The dive's solution narrows the gap for the node's subtree.
  if (getStatus() != BranchNodeStatus::Finished && !exec_.stop.stopRequested()) master_.eliminateEdgesAfterDive();
}

// A dive may take as long as its node's own solves have taken: a step of
// a dive on wide windows can take as long as a whole root, and 100 steps
// would hold the search for that long.
double BranchNode::diveBudget() const { return std::max(kMinDiveSeconds, solveSeconds_); }

std::vector<std::unique_ptr<BranchNode>> BranchNode::createChildren() {
  std::vector<std::unique_ptr<BranchNode>> children;
  if (!solved_) return children;
  auto decide = [&] {
    const auto start = std::chrono::steady_clock::now();
    // Out of time: the most fractional candidate, without trials.
    std::vector<Brancher::Decision> d = brancher_.getBranchDecisions(lp_, !diveStoppedAtTimeLimit_);
    master_.addBranchingSeconds(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return d;
  };
  std::vector<Brancher::Decision> decisions = decide();
  // Without a candidate the LP solution is integral where branching looks,
  // yet the master stored no solution at the node's bound. A dive leaves
  // the LP re-solved over its columns too, so the master first solves the
  // LP as it stands (storing what it can); then the cycles of its paths on
  // Simple graph models are forbidden and the node is solved again.
  bool again = dived_;
  while (decisions.empty() && (std::exchange(again, false) || master_.forbidCycles())) {
    if (!solveMaster()) return children;
    decisions = decide();
  }
  if (decisions.empty()) {
    logger_.asyncLogger->warn(
        "BranchNode: node {:d} offers no branching candidate (only path columns are fractional, or its paths "
        "repeat vertices that the ng memory cannot hold); it is closed unproven with its lower bound {}",
        id_, numeric::formatDoubleStr(getLocalLowerBound()));
    setStatus(BranchNodeStatus::Finished);
    return children;
  }
  for (const Brancher::Decision& d : decisions) children.push_back(std::make_unique<BranchNode>(*this, d));
  return children;
}

BranchNode::BranchNodeStatus BranchNode::getStatus() const {
  std::shared_lock lock(statusMutex_);
  return status_;
}

void BranchNode::setStatus(BranchNodeStatus s) {
  {
    std::unique_lock lock(statusMutex_);
    status_ = s;
  }
  if (s == BranchNodeStatus::Finished && parent_ != nullptr) parent_->updateStatus(id_, s);
}

bool BranchNode::isGapClosed(const Settings& settings, double upper, double lower) {
  return (upper - lower) - settings.MIPGapAbs <= 1e-6 ||
         numeric::relativeGap(upper, lower) - settings.MIPGap <= 1e-6;
}

void BranchNode::updateStatus() {
  if (isGapClosed(settings_, upperBound_.getValue(), getLocalLowerBound()))
    setStatus(BranchNodeStatus::Finished);
}

void BranchNode::updateStatus(unsigned childId, BranchNodeStatus s) {
  if (s != BranchNodeStatus::Finished) return;
  openChildren_.erase(childId);
  if (openChildren_.empty()) setStatus(BranchNodeStatus::Finished);
}

void BranchNode::setLocalLowerBound(double value) {
  if (value - getLocalLowerBound() <= 1e-6) return;
  localLowerBound_.update(value);
  if (parent_ != nullptr) parent_->updateLocalLowerBound(id_, value);
  else raiseGlobalLowerBound(value);
}

// A node whose edges were eliminated against the upper bound holds only
// the solutions that beat it, so its bound may pass the upper bound while
// the incumbent is optimal: the optimum is at least the smaller of the two.
void BranchNode::raiseGlobalLowerBound(double value) { lowerBound_.update(std::min(value, upperBound_.getValue())); }

void BranchNode::updateLocalLowerBound(unsigned childId, double value) {
  BranchNode* node = this;
  unsigned id = childId;
  double x = value;
  while (node != nullptr) {
    node->childLowerBounds_[id] = x;
    double m = std::numeric_limits<double>::infinity();
    for (const auto& [child, bound] : node->childLowerBounds_) m = std::min(m, bound);
    if (m - node->getLocalLowerBound() <= 1e-6) return;
    node->localLowerBound_.update(m);
    if (node->parent_ == nullptr) {
      raiseGlobalLowerBound(m);
      return;
    }
    id = node->id_;
    x = m;
    node = node->parent_;
  }
}

void BranchNode::addChild(const BranchNode& child) {
  childLowerBounds_[child.id_] = child.getLocalLowerBound();
  openChildren_.insert(child.id_);
}

}  // namespace ravlen
