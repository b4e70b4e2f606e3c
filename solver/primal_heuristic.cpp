/*
 * Dives from a node's solved LP towards integral solutions. Each round of solve() takes one
 * decision from the brancher, applies it as a row or a raised column bound, lets the master
 * re-solve, and tests whether to go on. The lists rows and bounds record what was changed, and
 * restore() works from them together with the basis and columns captured before the first change.
 * While a dive runs, the master carries its flag and deadline, and both are reset after restore().
 */
#include "solver/primal_heuristic.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <variant>

#include "core/numeric.hpp"
#include "core/timer.hpp"

namespace ravlen {

// lpBuilder_ is built on the same LP, mapper and graph models that the class itself refers to, so
// rows added through it and bounds set directly meet in one LP.
PrimalHeuristic::PrimalHeuristic(Logger& log, Settings& settings, TimePoint start, lp::LpInterface& lp,
                                 UpperBound& upperBound, std::vector<model::GraphModel>& graphModels,
                                 DataMapper& mapper, Master& master, Brancher& brancher, BranchNodeInterface& node)
    : logger_(log),
      settings_(settings),
      start_(start),
      lp_(lp),
      upperBound_(upperBound),
      graphModels_(graphModels),
      mapper_(mapper),
      master_(master),
      brancher_(brancher),
      lpBuilder_(mapper, lp, graphModels),
      node_(node) {}

// Delegating gives the child an LpBuilder of its own instead of a copy of the parent's.
PrimalHeuristic::PrimalHeuristic(const PrimalHeuristic& other, Master& master, Brancher& brancher,
                                 BranchNodeInterface& node)
    : PrimalHeuristic(other.logger_, other.settings_, other.start_, other.lp_, other.upperBound_, other.graphModels_,
                      other.mapper_, master, brancher, node) {}

PrimalHeuristic::Status PrimalHeuristic::solve(double budgetSeconds) {
  const uint32_t maxIterations = settings_.PrimalHeu_DiveMaxIterations;
  // Returns before the master or the LP is touched, so there is nothing to restore.
  if (maxIterations == 0) return Status::IterationLimit;
  if (settings_.PrimalHeu_DivePrintFrequency != 0) logger_.asyncLogger->info("Diving...");
  master_.diving_ = true;
  const Master::TimePoint now = Timer::now();
  const auto budget = std::chrono::duration<double>(std::max(0.0, budgetSeconds));
  // The default budget is infinite, and casting that to clock ticks would be undefined, so the
  // size is compared first and an oversized budget becomes the largest time point. A negative
  // budget was raised to 0 and gives a deadline of now.
  master_.diveDeadline_ = budget < Master::TimePoint::max() - now
                              ? now + std::chrono::duration_cast<Master::TimePoint::duration>(budget)
                              : Master::TimePoint::max();
  std::vector<unsigned> rows;
  std::vector<SavedBounds> bounds;
  // Both snapshots must precede the first decision, since restore() returns the LP to exactly this
  // state.
  const LpBuilder::PoolBasis nodeBasis = lpBuilder_.captureBasis();
  const std::vector<unsigned> nodeCols = master_.pathColsInLp();
  Status result = Status::NoImprovement;
  // The loop has no condition and is left by break, so that each outcome passes through restore()
  // below.
  for (unsigned i = 0;; ++i) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<Brancher::Decision> decisions = brancher_.getDiveDecisions(lp_, 1);
    master_.addBranchingSeconds(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (decisions.empty()) {
      // Integral but not storable, or only path flows fractional below
      // integral totals: nothing left to fix.
      printStatus(i, true);
      break;
    }
    Brancher::Decision& d = decisions.front();
    Brancher::addBranchRow(lp_, d, mapper_, graphModels_);
    // A decision without a row index adds no row and leaves nothing to undo.
    auto applyRow = [&](const std::optional<uint32_t>& r) {
      if (!r) return;
      rows.push_back(*r);
      lpBuilder_.addRows({*r}, 0);
    };
    // Raises the lower bound and keeps the upper one: a column in [0, 3] with value 2 becomes [2,
    // 3], and [0, 3] is saved. The LP and the mapper's Column are changed together so that they
    // agree.
    auto applyColumn = [&](unsigned c, double lower, double upper, double value) {
      lp_.setColBounds(mapper_.colIndexToLpColIndex(c), value, upper);
      bounds.push_back({c, lower, upper});
      Column& col = mapper_.getColumn(c);
      col.lower = value;
      col.upper = upper;
    };
    if (auto* s = std::get_if<Brancher::RowSubproblemDecision>(&d)) applyRow(s->rowIndex);
    else if (auto* v = std::get_if<Brancher::RowVertexDecision>(&d)) applyRow(v->rowIndex);
    else if (auto* e = std::get_if<Brancher::RowEdgeDecision>(&d)) applyRow(e->rowIndex);
    else if (auto* u = std::get_if<Brancher::RowEdgeUseDecision>(&d)) applyRow(u->rowIndex);
    else if (auto* x = std::get_if<Brancher::VariableDecision>(&d))
      applyColumn(mapper_.varIdToColIndex(x->variableId), x->lower, x->upper, x->value);
    else if (auto* p = std::get_if<Brancher::PathDecision>(&d))
      applyColumn(p->columnIndex, p->lower, p->upper, p->value);

    const unsigned r = master_.solve();
    // The budget is tested before infeasibility, so a step that ends past the deadline reports
    // TimeBudget whatever else it found. Only the overall time limit takes precedence.
    if (r != Master::TimeLimit && Timer::now() >= master_.diveDeadline_) {
      printStatus(i, true);
      result = Status::TimeBudget;
      break;
    }
    if (r == Master::Infeasible) {
      printStatus(i, true);
      result = Status::Infeasible;
      break;
    }
    if (r == Master::TimeLimit) {
      printStatus(i, true);
      result = Status::TimeLimitReached;
      break;
    }
    const double obj = lp_.getObjectiveValue(), u = upperBound_.getValue();
    // The dive cannot beat the incumbent once the LP objective has reached it. An objective above
    // it stops the dive too: 103 against 100 gives -3, which is below the tolerance.
    if (u - obj <= 1e-6 || numeric::relativeGap(u, obj) <= 1e-6) {
      printStatus(i, true);
      result = Status::NoImprovement;
      break;
    }
    // Tested last, so the final permitted step can still report a more specific outcome. With a
    // maximum of 3, the dive stops after the step with i = 2.
    if (i + 1 == maxIterations) {
      printStatus(i, true);
      result = Status::IterationLimit;
      break;
    }
    printStatus(i, false);
  }
  restore(rows, bounds, nodeCols, nodeBasis);
  master_.diving_ = false;
  master_.diveDeadline_ = Master::TimePoint::max();
  printStatusReason(result);
  return result;
}

void PrimalHeuristic::restore(const std::vector<unsigned>& rows, const std::vector<SavedBounds>& bounds,
                              const std::vector<unsigned>& nodeCols, const LpBuilder::PoolBasis& basis) {
  lpBuilder_.removeRows(rows);
  // Undone newest first, because one column may have been raised twice. Saved as [0, 3] and then
  // as [2, 3], it ends at lower bound 0; oldest first would leave it at 2.
  for (auto it = bounds.rbegin(); it != bounds.rend(); ++it) {
    Column& col = mapper_.getColumn(it->colIndex);
    col.lower = it->lower;
    col.upper = it->upper;
    // A column without an LP index gets its bounds back in the mapper alone.
    if (const std::optional<int> lpCol = mapper_.findColIndexToLpColIndex(it->colIndex))
      lp_.setColBounds(*lpCol, it->lower, it->upper);
  }
  // The node's columns return after the bounds are reset and before the basis is restored, as that
  // basis was captured with them in the LP.
  master_.readmitCols(nodeCols);
  // From the node's own basis: the dive's last one lies far from it.
  lpBuilder_.restoreBasis(basis);
  // Cut short by the stop, the node's LP is solved no further: the search
  // ends, and nothing reads its solution as the node's again.
  if (lp_.solve() == lp::LpInterface::LpStatus::Error && !lp_.interrupted())
    throw std::domain_error("LP error in primal heuristic");
}

// Prints iteration 0, each f-th iteration and the final one: with f = 5 a dive ending at 7 prints
// 0, 5 and 7. A frequency of 0 silences it.
void PrimalHeuristic::printStatus(unsigned iteration, bool final) const {
  const uint32_t f = settings_.PrimalHeu_DivePrintFrequency;
  if (f == 0) return;
  if (!final && iteration != 0 && iteration % f != 0) return;
  // In the line below, GLB is the node's own lower bound and LLB the objective of the LP as the
  // dive has left it.
  const double u = upperBound_.getValue(), l = node_.getLocalLowerBound(), obj = lp_.getObjectiveValue();
  logger_.asyncLogger->info(
      "Dive {:d}({:d}), GUB={:}, GLB={:}, GGap={:}%, LLB={:}, LGap={:}%, #col={:d}, #row={:d}, TotalTime={:}",
      node_.getId(), iteration, numeric::formatDoubleStr(u), numeric::formatDoubleStr(l),
      numeric::formatDoubleStr(100.0 * numeric::relativeGap(u, l)), numeric::formatDoubleStr(obj),
      numeric::formatDoubleStr(100.0 * numeric::relativeGap(u, obj)), lp_.getNumCols(), lp_.getNumRows(),
      Timer::getDurationStr(Timer::now() - start_));
}

// NoImprovement is the ordinary end of a dive and gets no message.
void PrimalHeuristic::printStatusReason(Status result) const {
  if (settings_.PrimalHeu_DivePrintFrequency == 0) return;
  switch (result) {
    case Status::NoImprovement: break;
    case Status::TimeLimitReached: logger_.asyncLogger->info("Dive aborting due to timelimit."); break;
    case Status::Infeasible: logger_.asyncLogger->info("Dive aborting due to infeasibility."); break;
    case Status::IterationLimit: logger_.asyncLogger->info("Dive aborting due to iteration limit."); break;
    case Status::TimeBudget: logger_.asyncLogger->info("Dive aborting due to its time budget."); break;
  }
}

}  // namespace ravlen
