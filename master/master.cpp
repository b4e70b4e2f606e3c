#include "master/master.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/numeric.hpp"

namespace ravlen {
namespace {

using Status = lp::LpInterface::LpStatus;

// A new column enters only with an LP reduced cost below this: the LP
// solver's own optimality tolerance is finer, and the node bound allows
// for paths left out by this much (pricingSlack).
constexpr double kEnteringTolerance = 1e-6;
// Edges are eliminated only within this share of the upper bound's size.
constexpr double kEliminationGapShare = 0.05;

// Adds the seconds of its lifetime to one timer entry (and to a second
// total when given).
class Timed {
 public:
  Timed(Timer* timer, Timer::Type type, double* also = nullptr)
      : timer_(timer), type_(type), also_(also), start_(std::chrono::steady_clock::now()) {}
  ~Timed() {
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (timer_ != nullptr) timer_->durations[type_] += s;
    if (also_ != nullptr) *also_ += s;
  }
  Timed(const Timed&) = delete;
  Timed& operator=(const Timed&) = delete;

 private:
  Timer* timer_;
  Timer::Type type_;
  double* also_;
  std::chrono::steady_clock::time_point start_;
};

constexpr const char* kHeader =
    "  It|         GUB|         GLB|         LLB|         LLP|        LGap|  #col|  #row| #bind| #var+| #var-| "
    "#cut+| #cut-|    LPtime|  PricTime|  SepaTime|  NodeTime| TotalTime";

}  // namespace

Master::Master(Logger& log, Settings& settings, TimePoint runStart, Exec& exec, lp::LpInterface& lp,
               SolutionContainer& solutions, UpperBound& upperBound, LowerBound& lowerBound,
               std::vector<model::Variable::Domain>& domains, std::vector<model::GraphModel>& graphModels,
               std::vector<model::GraphData>& graphData, DataMapper& mapper, BranchNodeInterface& node,
               double granularity, const SeparatorFactory& separatorFactory)
    : logger_(log),
      settings_(settings),
      runStart_(runStart),
      exec_(exec),
      lp_(lp),
      solutions_(solutions),
      upperBound_(upperBound),
      lowerBound_(lowerBound),
      domains_(domains),
      graphModels_(graphModels),
      graphData_(graphData),
      mapper_(mapper),
      builder_(mapper, lp, graphModels),
      pricer_(log, settings, exec, graphModels, graphData),
      node_(node),
      granularity_(granularity),
      idle_(std::make_shared<std::vector<uint32_t>>()),
      cutUsage_(std::make_shared<CutUsage>()),
      runStats_(std::make_shared<RunStats>()) {
  if (settings_.Master_NgSet_MaxNeighbours > 32)
    logger_.asyncLogger->info("Master_NgSet_MaxNeighbours {} is capped at 32, the size of the ng memory",
                              settings_.Master_NgSet_MaxNeighbours);
  if (separatorFactory) separator_ = separatorFactory(logger_, settings_, exec_, lp_, graphModels_, mapper_);
}

Master::Master(Master& parent, BranchNodeInterface& node)
    : logger_(parent.logger_),
      settings_(parent.settings_),
      runStart_(parent.runStart_),
      exec_(parent.exec_),
      lp_(parent.lp_),
      solutions_(parent.solutions_),
      upperBound_(parent.upperBound_),
      lowerBound_(parent.lowerBound_),
      domains_(parent.domains_),
      graphModels_(parent.graphModels_),
      graphData_(parent.graphData_),
      mapper_(parent.mapper_),
      builder_(parent.mapper_, parent.lp_, parent.graphModels_),
      pricer_(parent.pricer_),
      node_(node),
      granularity_(parent.granularity_),
      separator_(parent.separator_ ? parent.separator_->clone() : nullptr),
      idle_(parent.idle_),
      cutUsage_(parent.cutUsage_),
      runStats_(parent.runStats_) {
  initialNeighbours = parent.initialNeighbours;
  retirement = parent.retirement;
  cutIdle = parent.cutIdle;
  eliminateBelowGap_ = parent.eliminateBelowGap_;
}

// --- LP solves and phases -----------------------------------------------------

Status Master::solveLp(Timer* timer, Timer::Type type, bool phaseTwoCheck) {
  Status status;
  for (;;) {
    {
      Timed t(timer, type);
      status = lp_.solve();
    }
    if (status == Status::Error) {
      if (lp_.interrupted()) throw LpInterrupted{};
      throw std::domain_error("LP error in master");
    }
    if (!phaseTwoCheck || status == Status::Optimal || !lp_.isUnbounded()) break;
    // The lazy rows are part of the model although the LP leaves them out
    // until violated: one of them may bound the ray.
    if (!addLazyRowsAgainstRay()) throw std::domain_error("Master LP is unbounded");
  }
  lastStatus_ = status;
  return status;
}

bool Master::addLazyRowsAgainstRay() {
  const std::vector<double> ray = lp_.getUnboundedRay();
  if (ray.empty()) return false;
  storeAggregates(ray);
  const double inf = lp_.getInfinity();
  std::vector<unsigned> rows;
  for (unsigned r = 0; r < mapper_.rowPoolSize(); ++r) {
    const Row& row = mapper_.getRow(r);
    if (row.type != Row::Type::Lazy || row.inLp) continue;
    const double a = rowActivity(row);
    if ((row.upper != inf && a > 1e-9) || (row.lower != -inf && a < -1e-9)) rows.push_back(r);
  }
  if (rows.empty()) return false;
  builder_.addRows(rows, iteration_);
  return true;
}

void Master::changeToPhaseI() {
  const int n = lp_.getNumCols();
  if (n > 0) {
    const std::vector<double> zeros(static_cast<std::size_t>(n), 0.0);
    lp_.setColObjs(0, n - 1, zeros.data());
  }
  const std::vector<double> lower = lp_.getRowLower();
  const std::vector<double> upper = lp_.getRowUpper();
  const double inf = lp_.getInfinity();
  std::vector<double> costs, lo, up, values;
  std::vector<int> starts, rows;
  auto add = [&](int row, double coef) {
    starts.push_back(static_cast<int>(rows.size()));
    rows.push_back(row);
    values.push_back(coef);
    costs.push_back(1.0);
    lo.push_back(0.0);
    up.push_back(inf);
  };
  for (std::size_t r = 0; r < lower.size(); ++r) {
    if (lower[r] != -inf && !std::isnan(lower[r])) add(static_cast<int>(r), 1.0);
    if (upper[r] != inf && !std::isnan(upper[r])) add(static_cast<int>(r), -1.0);
  }
  const int k = static_cast<int>(costs.size());
  lp_.addCols(k, costs.data(), lo.data(), up.data(), k, starts.data(), rows.data(), values.data());
  artificialFirst_ = n;
  artificialLast_ = n + k - 1;
  phaseOne_ = true;
  retireValue_ = std::numeric_limits<double>::infinity();
}

void Master::changeToPhaseII() {
  const int first = artificialFirst_;
  const int d = artificialLast_ - artificialFirst_ + 1;
  if (d > 0) lp_.deleteCols(first, artificialLast_);
  const int m = lp_.getNumCols();
  std::vector<double> costs(static_cast<std::size_t>(m), 0.0);
  for (int i = 0; i < m; ++i) {
    const int old = i < first ? i : i + d;
    const unsigned c = mapper_.lpColIndexToColIndex(old);
    costs[static_cast<std::size_t>(i)] = mapper_.getColumn(c).cost;
    if (i >= first && d > 0) {
      mapper_.removeLpColumnOnly(old);
      mapper_.addLpColColIndices(i, c);
    }
  }
  if (m > 0) lp_.setColObjs(0, m - 1, costs.data());
  // An empty block: a second call changes nothing.
  artificialFirst_ = m;
  artificialLast_ = m - 1;
  phaseOne_ = false;
}

bool Master::isArtificial(int lpCol) const {
  return phaseOne_ && artificialFirst_ <= lpCol && lpCol <= artificialLast_;
}

// --- duals, usage and columns ---------------------------------------------------

std::vector<Pricer::RowDual> Master::getDuals() const {
  std::vector<Pricer::RowDual> duals;
  const std::vector<double>& y = lp_.getDualSol();
  for (std::size_t i = 0; i < y.size(); ++i) {
    if (std::isnan(y[i])) throw std::domain_error("LP error in master");
    if (std::abs(y[i]) > 1e-6) duals.push_back({mapper_.lpRowIndexToRowIndex(static_cast<int>(i)), y[i]});
  }
  return duals;
}

void Master::registerRowUsage(const std::vector<Pricer::RowDual>& duals) {
  for (const auto& d : duals) mapper_.getRow(d.row).lastUsed = iteration_;
  // A dive's duals and phase one's say nothing of the node's use of a cut.
  if (diving_ || phaseOne_) return;
  // Every cut row in the LP counts one more idle iteration, unless it has
  // a dual in the list.
  std::vector<uint32_t>& idle = cutUsage_->idle;
  idle.resize(mapper_.rowPoolSize(), 0);
  for (int i = 0; i < lp_.getNumRows(); ++i) {
    const unsigned r = mapper_.lpRowIndexToRowIndex(i);
    if (mapper_.getRow(r).type == Row::Type::Cut) ++idle[r];
  }
  for (const auto& d : duals)
    if (mapper_.getRow(d.row).type == Row::Type::Cut) idle[d.row] = 0;
}

void Master::registerColUsage() {
  const int n = lp_.getNumCols();
  std::vector<char> basic(static_cast<std::size_t>(n), 0);
  for (int j : lp_.getBasicVariables()) basic[static_cast<std::size_t>(j)] = 1;
  std::vector<uint32_t>& idle = *idle_;
  idle.resize(mapper_.getColumnPool().size(), 0);
  for (int j = 0; j < n; ++j) {
    if (isArtificial(j)) continue;
    const auto c = mapper_.findLpColIndexToColIndex(j);
    if (!c) continue;
    if (basic[static_cast<std::size_t>(j)] != 0) {
      mapper_.getColumn(*c).lastUsed = iteration_;
      idle[*c] = 0;
    } else {
      ++idle[*c];
    }
  }
}

void Master::findUnusedColsToRemove(std::vector<unsigned>& out) const {
  const uint32_t k = settings_.Master_MinColInactivity;
  const std::vector<double>& x = lp_.getColSol();
  for (std::size_t j = 0; j < x.size(); ++j) {
    const int lpCol = static_cast<int>(j);
    if (isArtificial(lpCol) || std::abs(x[j]) > 1e-6) continue;
    const auto c = mapper_.findLpColIndexToColIndex(lpCol);
    if (!c) continue;
    const Column& col = mapper_.getColumn(*c);
    if (col.type == Column::Type::Path && static_cast<uint32_t>(k + col.lastUsed) < iteration_) out.push_back(*c);
  }
}

void Master::findColsToRetire(std::vector<unsigned>& out) {
  const Retirement& p = retirement;
  const int cols = lp_.getNumCols();
  const int rows = lp_.getNumRows();
  const uint64_t limit = std::max<uint64_t>(p.minColumns, uint64_t{p.perRow} * static_cast<uint64_t>(rows));
  if (static_cast<uint64_t>(cols) <= limit) return;
  const double z = lp_.getObjectiveValue();
  if (!(z < retireValue_ - 1e-9 * std::max(1.0, std::abs(z)))) return;
  const double threshold = std::max(kEnteringTolerance, p.reducedCost * std::abs(z) / std::max(rows, 1));
  const std::vector<double>& x = lp_.getColSol();
  const std::vector<double>& d = lp_.getReducedSol();
  const std::vector<uint32_t>& idle = *idle_;
  const std::size_t before = out.size();
  for (int j = 0; j < cols; ++j) {
    const auto c = mapper_.findLpColIndexToColIndex(j);
    if (!c || *c >= idle.size() || idle[*c] <= p.idle || mapper_.getColumn(*c).type != Column::Type::Path) continue;
    const auto k = static_cast<std::size_t>(j);
    if (std::abs(x[k]) <= 1e-6 && d[k] > threshold) out.push_back(*c);
  }
  if (out.size() == before) return;
  retireValue_ = z;
  runStats_->retiredColumns += out.size() - before;
}

std::vector<unsigned> Master::pathColsInLp() const {
  std::vector<unsigned> cols;
  const int n = lp_.getNumCols();
  for (int j = 0; j < n; ++j) {
    if (isArtificial(j)) continue;
    const auto c = mapper_.findLpColIndexToColIndex(j);
    if (c && mapper_.getColumn(*c).type == Column::Type::Path) cols.push_back(*c);
  }
  return cols;
}

std::vector<unsigned> Master::generateColumns(const std::vector<Pricer::RowDual>& duals) {
  std::vector<unsigned> added;
  if (graphModels_.empty()) return added;
  // A dive's LP values bound nothing, so its pricing stops at the heuristic
  // levels: the exact level can take minutes in a dive on wide windows or
  // after fixings far from the node's optimum, and the dive only needs
  // columns good enough to round. Phase one is the exception: there an
  // empty answer ends the dive as infeasible, and the heuristic levels
  // often miss the columns that a fixing calls for (the root dive of
  // R210-50 ended so at its first step).
  const Pricer::HeuristicLevel maxLevel =
      diving_ && !phaseOne_ ? Pricer::HeuristicLevel::High : Pricer::HeuristicLevel::Exact;
  const std::vector<Pricer::PricerPath> paths = pricer_.solve(duals, mapper_.getRowPool(), maxLevel, phaseOne_);
  for (model::GraphModel& gm : graphModels_) {
    if (gm.setup == nullptr) continue;
    std::apply([](auto&... lists) { ((std::for_each(lists.begin(), lists.end(), [](auto& c) { c.violation = 0; })), ...); },
               gm.setup->cuts);
  }
  std::set<std::tuple<uint32_t, std::size_t, std::vector<unsigned>>> seen;
  const std::vector<double>& y = lp_.getDualSol();
  std::vector<int> rows;
  std::vector<double> values;
  for (const Pricer::PricerPath& p : paths) {
    const model::GraphModel& gm = graphModels_[model::value(p.graphModelId)];
    const std::size_t t = p.path->targetIndex;
    if (!seen.emplace(model::value(p.graphModelId), t, p.path->edges).second) continue;
    const double cost = gm.engines.exact()->calculateOriginalCost(p.path->edges) + gm.objective[t];
    const double upper = gm.domain == model::Variable::Domain::Binary ? 2.0 : 1.0 + gm.upperBounds[t];
    Column col(Column::Type::Path, cost, 0.0, upper, p.graphModelId, t, p.path->edges, false);
    // Pricing works on rounded duals and leaves the smallest out, so a path
    // it finds can price out in the LP itself. Such a column would not enter
    // the basis and the loop would find it again: keep it out.
    rows.clear();
    values.clear();
    int count = 0;
    builder_.addPathCol(col, rows, values, count);
    double reduced = phaseOne_ ? 0.0 : cost;
    for (int k = 0; k < count; ++k) reduced -= y[static_cast<std::size_t>(rows[k])] * values[k];
    if (reduced >= -kEnteringTolerance) continue;
    added.push_back(mapper_.getColumnPool().emplace(std::move(col)));
  }
  return added;
}

// --- bounds -------------------------------------------------------------------

double Master::pricingSlack() const {
  double slack = 0.0;
  for (const model::GraphModel& gm : graphModels_) {
    if (gm.graph == nullptr) continue;
    // Walks have no longest one.
    if (gm.pathSense != model::PathSense::Simple) return std::numeric_limits<double>::infinity();
    const double edges = static_cast<double>(gm.graph->num_vertices()) - 1.0;
    for (const double ub : gm.upperBounds) slack += std::max(ub, 0.0) * (2.0 * edges + 1.0) * 1e-6;
  }
  return slack;
}

double Master::granularityStep() const {
  return granularity_ > 0.0 && std::isfinite(granularity_) ? granularity_ : 0.0;
}

double Master::roundUpBound(double bound) const {
  const double g = granularityStep();
  return g > 0.0 ? g * std::ceil(bound / g - 1e-6) : bound;
}

void Master::updateLowerBound() {
  if (diving_) return;
  const double z = lp_.getObjectiveValue();
  // Rounding up is only valid from a bound: the LP value less what the
  // pricing may have left out. The LP value itself stays the bound when it
  // is higher, as everywhere within the tolerance of 1e-6.
  const double slack = pricingSlack();
  const double b = std::isfinite(slack) ? std::max(z, roundUpBound(z - slack)) : z;
  node_.setLocalLowerBound(std::max(node_.getLocalLowerBound(), b));
}

// Any solution of the node costs at least the LP value plus, for each
// path it uses, that path's reduced cost: with every graph model priced
// exactly, the least reduced cost times the path bound of each target. On
// the tail of a node, where the pricing finds paths of tiny reduced cost
// for many iterations, this closes the gap to the upper bound early.
bool Master::raiseExactBound() {
  if (diving_ || phaseOne_) return false;
  const std::optional<double> shift = pricer_.getExactShift();
  const double slack = pricingSlack();
  if (!shift || !std::isfinite(slack)) return false;
  const double bound = lp_.getObjectiveValue() + *shift - slack;
  if (!std::isfinite(bound)) return false;
  const double b = roundUpBound(bound);
  if (b > node_.getLocalLowerBound()) node_.setLocalLowerBound(b);
  return isGapClosed();
}

bool Master::isGapClosed() const { return node_.getLocalLowerBound() - upperBound_.getValue() >= -1e-6; }

bool Master::shouldPrune() const { return isGapClosed(); }

void Master::printStatus(const Timer& timer, unsigned long addedCols, unsigned long removedCols,
                         unsigned long addedRows, unsigned long removedRows) {
  const uint32_t p = settings_.Master_PrintFrequency;
  if (diving_ || (settings_.Master_PrintOnlyRoot && node_.getId() != 0) || p == 0 || iteration_ % p != 0) return;
  if ((iteration_ / p) % 20 == 0) {
    if (iteration_ != 0) logger_.asyncLogger->info("");
    logger_.asyncLogger->info(kHeader);
  }
  const double gub = upperBound_.getValue();
  const double llb = node_.getLocalLowerBound();
  const std::string gap = phaseOne_ ? "phase1" : numeric::formatDoubleStr(100.0 * numeric::relativeGap(gub, llb)) + "%";
  const std::vector<double>& y = lp_.getDualSol();
  const auto bind = std::count_if(y.begin(), y.end(), [](double v) { return v != 0.0; });
  const auto now = Timer::now();
  logger_.asyncLogger->info(
      fmt::format("{:4d}|{: >12}|{: >12}|{: >12}|{: >12}|{: >11}|{:6d}|{:6d}|{:6d}|{:6d}|{:6d}|{:6d}|{:6d}|{: >10}|{: >10}|{: "
                  ">10}|{: >10}|{: >10}",
                  iteration_, numeric::formatDoubleStr(gub), numeric::formatDoubleStr(lowerBound_.getValue()),
                  numeric::formatDoubleStr(llb), numeric::formatDoubleStr(lp_.getObjectiveValue()), gap,
                  lp_.getNumCols(), lp_.getNumRows(), bind, addedCols, removedCols, addedRows, removedRows,
                  timer.getDurationStr(Timer::Type::LP), timer.getDurationStr(Timer::Type::PR),
                  timer.getDurationStr(Timer::Type::SEP),
                  Timer::getDurationStr(std::chrono::duration<double>(now - solveStart_)),
                  Timer::getDurationStr(std::chrono::duration<double>(now - runStart_))));
}

void Master::finish(const Timer& timer, std::size_t addedCols, std::size_t addedRows, bool noChange) {
  if (noChange) {
    storeSolution();
    // The phase-one objective bounds nothing of the real costs.
    if (!phaseOne_) updateLowerBound();
  }
  printStatus(timer, addedCols, 0, addedRows, 0);
}

// --- the loop -------------------------------------------------------------------

unsigned Master::solve(bool mayPauseForDive) {
  mayPauseForDive_ = mayPauseForDive;
  pricer_.checkSettings();
  solveStart_ = Timer::now();
  phaseOne_ = false;
  retireValue_ = std::numeric_limits<double>::infinity();
  Timer timer;
  try {
    return solveLoop(timer);
  } catch (const LpInterrupted&) {
    // The LP holds no solution: nothing of this solve is kept.
    return stopAtRequest(timer);
  }
}

unsigned Master::solveLoop(Timer& timer) {
  auto enterPhaseOne = [&] {
    changeToPhaseI();
    solveLp(&timer, Timer::Type::LP1, false);
  };
  if (solveLp(nullptr, Timer::Type::LP, true) != Status::Optimal) enterPhaseOne();

  const bool lazy = hasLazyRows();
  const uint32_t frequency = settings_.Master_SepFrequency;
  if (!lazy && !phaseOne_) storeSolution();
  addInitialNeighbours();

  enum class End { None, NoChange, Pruned, GapClosed };
  for (;;) {
    // Artificial columns meet every row, so a phase-one LP without a
    // solution has conflicting column bounds (a branch past a variable's
    // bounds): no column can mend that.
    if (phaseOne_ && lastStatus_ != Status::Optimal) break;
    if (isGapClosed()) break;
    if (exec_.stop.stopRequested()) return stopAtRequest(timer);
    // A dive past its time budget ends its step with the LP it has; the
    // heuristic then ends the dive.
    if (diving_ && Timer::now() >= diveDeadline_) break;
    if (earlyDiveDue()) {
      pausedForDive_ = true;
      logger_.asyncLogger->debug("Master: the root pauses for a dive after {:d} cut rounds", cutRounds_);
      recordRun(timer);
      return PausedForDive;
    }
    const std::vector<Pricer::RowDual> duals = getDuals();
    registerRowUsage(duals);
    registerColUsage();
    std::vector<unsigned> removedCols, newCols, newRows, removedRows;
    if (phaseOne_) findUnusedColsToRemove(removedCols);
    {
      Timed t(&timer, Timer::Type::PR);
      newCols = generateColumns(duals);
    }
    // The pricing stopped part-way: its empty answer proves nothing.
    if (pricer_.getStatus() == 2) return stopAtRequest(timer);
    if (pricer_.getStatus() == 1) {
      updateProblematicCuts();
      retireValue_ = std::numeric_limits<double>::infinity();
      if (solveLp(&timer, Timer::Type::LP, !phaseOne_) != Status::Optimal && !phaseOne_) enterPhaseOne();
      continue;
    }

    const bool found = !newCols.empty();
    End end = End::None;
    if (phaseOne_) {
      if (!found) pricedOut_ = true;
      if (!lazy) {
        storeSolution();
        if (isGapClosed()) end = End::GapClosed;
      }
      if (end == End::None && !found) end = End::NoChange;
    } else {
      if (found && !lazy && raiseExactBound()) end = End::Pruned;
      if (!found && !lazy) {
        updateLowerBound();
        if (shouldPrune()) end = End::Pruned;
        else eliminateEdges(duals, timer);
      }
      if (end == End::None) {
        if (!found) pricedOut_ = true;
        const bool due = frequency != 0 && (iteration_ - lastUpdateIteration_) % frequency == 0;
        const bool ngStep = !found || (due && pricedOut_);
        const bool lazyStep = lazy && (ngStep || due);
        bool changed = false;
        if (ngStep) {
          Timed t(&timer, Timer::Type::SEP, &runStats_->ngSeconds);
          changed = updateNgSet(removedCols);
          lastUpdateIteration_ = iteration_;
        }
        if (lazyStep) {
          {
            Timed t(&timer, Timer::Type::SEP, &runStats_->lazySeconds);
            addRemoveLazyRows(newRows, removedRows);
          }
          lastUpdateIteration_ = iteration_;
          if (newRows.empty()) {
            if (!found) updateLowerBound();
            storeSolution();
            if (isGapClosed()) end = End::GapClosed;
          }
        }
        if (end == End::None && !lazy) {
          storeSolution();
          if (isGapClosed()) end = End::GapClosed;
        }
        if (end == End::None) {
          if (ngStep && !changed && !found) ngSetsStable_ = true;
          if ((ngStep || due) && !changed && ngSetsStable_) {
            Timed t(&timer, Timer::Type::SEP, &runStats_->cutSeconds);
            // newRows may hold lazy rows already; cuts leave only in rounds
            // that add cuts.
            const std::size_t lazyRows = newRows.size();
            if (node_.getId() == 0 && !diving_) ++cutRounds_;
            separateRank1(newRows);
            if (newRows.size() > lazyRows) findIdleCuts(removedRows);
            lastUpdateIteration_ = iteration_;
          }
          if (newRows.empty() && !found && !(ngStep && changed)) {
            // A separation cut short by the stop proves no convergence.
            if (exec_.stop.stopRequested()) return stopAtRequest(timer);
            end = End::NoChange;
          }
        }
      }
    }
    if (end != End::None) {
      finish(timer, newCols.size(), newRows.size(), end == End::NoChange);
      break;
    }

    if (!phaseOne_) {
      // Changed rows, and columns the ng-sets forbid, make another LP,
      // whose value may rise: its retirement rounds count afresh.
      if (!removedCols.empty() || !newRows.empty() || !removedRows.empty())
        retireValue_ = std::numeric_limits<double>::infinity();
      else
        findColsToRetire(removedCols);
    }
    // Columns removed in front of the artificial block move the block.
    if (phaseOne_) {
      int before = 0;
      for (unsigned c : removedCols)
        if (mapper_.colIndexToLpColIndex(c) < artificialFirst_) ++before;
      builder_.removeRows(removedRows);
      builder_.removeCols(removedCols);
      artificialFirst_ -= before;
      artificialLast_ -= before;
    } else {
      builder_.removeRows(removedRows);
      builder_.removeCols(removedCols);
    }
    builder_.addRows(newRows, iteration_);
    builder_.addCols(newCols, iteration_, phaseOne_);

    const Status status = solveLp(&timer, Timer::Type::LP, !phaseOne_);
    if (!phaseOne_ && status != Status::Optimal) {
      enterPhaseOne();
    } else if (phaseOne_ && status == Status::Optimal && std::abs(lp_.getObjectiveValue()) <= 1e-6) {
      changeToPhaseII();
      if (solveLp(&timer, Timer::Type::LP2, true) != Status::Optimal) enterPhaseOne();
    }
    if (!lazy && !phaseOne_) {
      storeSolution();
      if (isGapClosed()) {
        finish(timer, newCols.size(), newRows.size(), false);
        break;
      }
    }
    printStatus(timer, newCols.size(), removedCols.size(), newRows.size(), removedRows.size());
    ++iteration_;
  }

  recordRun(timer);
  if (settings_.Master_PrintTimingDetails) logger_.asyncLogger->info("Totals: {}", timer.getTotalStr());
  // The LP goes back to phase two: later reads of this master (a dive's
  // node storing its LP solution) see real costs.
  if (phaseOne_) {
    changeToPhaseII();
    return Infeasible;
  }
  // The root's bound, and when its column and cut generation closed since
  // the solve began: the figures a run at scale is judged by.
  if (node_.getId() == 0 && !diving_)
    logger_.asyncLogger->info("Root node: lower bound {}, time {}",
                              numeric::formatDoubleStr(node_.getLocalLowerBound()),
                              Timer::getDurationStr(std::chrono::duration<double>(Timer::now() - runStart_)));
  return Finished;
}

// Runs where the exact pricing has just found no path with these duals,
// in phase two, without lazy rows: then any integral solution costs at
// least the LP value plus the reduced cost of each path it uses, and an
// edge on which every path's reduced cost reaches the gap to the upper
// bound carries no better solution in this node's subtree. A search costs
// a few exact pricings, so it runs again only once the gap has shrunk by a
// tenth since the last one, or by half after one that switched off few
// edges.
void Master::eliminateEdges(const std::vector<Pricer::RowDual>& duals, Timer& timer) {
  if (diving_ || phaseOne_) return;
  const double upper = upperBound_.getValue();
  const double z = lp_.getObjectiveValue();
  const double slack = pricingSlack();
  if (!std::isfinite(upper) || !std::isfinite(z) || !std::isfinite(slack)) return;
  const double gap = upper - z;
  if (!eliminationDue(gap, upper)) return;
  eliminateBelowGap_ = 0.9 * gap;
  // Costs are multiples of the granularity, so a better solution costs at
  // most the upper bound less one step. The margin allows for the paths
  // the pricing leaves out (pricingSlack), for the path's own rounded costs
  // and for the LP's tolerances.
  const double step = granularityStep();
  const double margin = gap - step + 2.0 * slack + 1e-6 * std::max(1.0, std::abs(upper));
  std::size_t removed = 0;
  {
    Timed t(&timer, Timer::Type::PR, &runStats_->eliminationSeconds);
    removed = pricer_.eliminateEdges(duals, mapper_.getRowPool(), margin);
  }
  ++runStats_->eliminations;
  runStats_->eliminatedEdges += removed;
  std::size_t edges = 0;
  for (const model::GraphModel& gm : graphModels_)
    if (gm.graph != nullptr && gm.domain != model::Variable::Domain::Continuous) edges += gm.graph->num_edges();
  const std::size_t left = edges - std::min(edges, pricer_.eliminatedEdgeCount() - removed);
  if (50 * removed < left) eliminateBelowGap_ = 0.5 * gap;
  logger_.asyncLogger->debug("Master: node {:d} eliminated {:d} edges at gap {}, {:d} in all", node_.getId(),
                             removed, numeric::formatDoubleStr(gap), pricer_.eliminatedEdgeCount());
}

// Far from the optimum nearly every edge carries a path within the gap,
// and the searches keep most labels.
bool Master::eliminationDue(double gap, double upper) const {
  return std::isfinite(upper) && gap > 0.0 && gap < eliminateBelowGap_ &&
         gap <= kEliminationGapShare * std::max(1.0, std::abs(upper));
}

bool Master::earlyDiveDue() const {
  if (!mayPauseForDive_ || pausedForDive_ || diving_ || phaseOne_ || node_.getId() != 0 ||
      lastStatus_ != Status::Optimal)
    return false;
  if (settings_.PrimalHeu_DiveFrequency == 0 || settings_.PrimalHeu_DiveMaxIterations == 0) return false;
  if (cutRounds_ < earlyDiveRounds &&
      std::chrono::duration<double>(Timer::now() - runStart_).count() < earlyDiveSeconds)
    return false;
  return numeric::relativeGap(upperBound_.getValue(), lp_.getObjectiveValue()) > 0.01;
}

bool Master::hasLazyRows() const {
  for (const Row& row : mapper_.getRowPool())
    if (row.type == Row::Type::Lazy) return true;
  return false;
}

void Master::eliminateEdgesAfterDive() {
  if (diving_ || phaseOne_ || graphModels_.empty() || hasLazyRows()) return;
  // Checked before the pricing, and again with the LP solved anew.
  const double upper = upperBound_.getValue();
  if (!eliminationDue(upper - lp_.getObjectiveValue(), upper)) return;
  Timer timer;
  try {
    if (solveLp(nullptr, Timer::Type::LP, true) != Status::Optimal) return;
    const std::vector<Pricer::RowDual> duals = getDuals();
    {
      Timed t(&timer, Timer::Type::PR);
      if (!pricer_.solve(duals, mapper_.getRowPool(), Pricer::HeuristicLevel::Exact, false).empty()) return;
    }
    if (pricer_.getStatus() != 0) return;
    eliminateEdges(duals, timer);
  } catch (const LpInterrupted&) {
    // Stopped: the node ends with what it had.
  }
}

unsigned Master::stopAtRequest(const Timer& timer) {
  logger_.asyncLogger->critical("Master: {}", StopRequest::describe(exec_.stop.reason()));
  recordRun(timer);
  if (phaseOne_) changeToPhaseII();
  return TimeLimit;
}

void Master::recordRun(const Timer& timer) {
  lastTimer_ = timer;
  for (const auto& [type, seconds] : timer.durations) runStats_->timer.durations[type] += seconds;
  if (diving_) runStats_->divingSeconds += std::chrono::duration<double>(Timer::now() - solveStart_).count();
  ++runStats_->solves;
}

// --- rank-1 cuts ----------------------------------------------------------------

void Master::separateRank1(std::vector<unsigned>& newRows) {
  if (!settings_.Master_Cut_UseSubsetRow || separator_ == nullptr) return;
  std::vector<const model::GraphModel*> covered;
  for (const model::GraphModel& gm : graphModels_) {
    // Cuts are rows over graph 0's vertices: other graphs' paths never visit
    // them, so their models take no part and the cuts stay valid.
    if (!isSeparatedGraphModel(gm) || model::value(gm.graph->graph_id) != 0) continue;
    covered.push_back(&gm);
  }
  if (covered.empty()) return;
  // One round covers the whole LP solution, so every separated graph model
  // at once: a round per graph model would add the same cuts again.
  if (!separator_->solveRank1()) return;
  std::vector<cuts::SrCutVariant>& found = separator_->getResultList();
  if (found.empty()) return;
  for (const model::GraphModel* gm : covered) pricer_.resetHeuristicLevel(*gm);
  // Rows are listed for graph 0 before the builder adds them: it computes
  // cut coefficients only for listed rows.
  std::vector<unsigned>& listed = mapper_.getSrCutInfos(model::GraphId{0});
  for (cuts::SrCutVariant& cut : found) {
    const unsigned r = mapper_.getRowPool().emplace(std::move(cut));
    newRows.push_back(r);
    listed.push_back(r);
  }
  found.clear();
  pricer_.enableSoftDominance();
}

void Master::findIdleCuts(std::vector<unsigned>& out) {
  if (diving_ || cutIdle == std::numeric_limits<uint32_t>::max() || mapper_.getSrCutInfos().empty()) return;
  CutUsage& usage = *cutUsage_;
  const std::size_t before = out.size();
  std::vector<lp::LpInterface::VarStatus> cols, rows;
  bool read = false;
  for (unsigned r : mapper_.getSrCutInfos(model::GraphId{0})) {
    const Row& row = mapper_.getRow(r);
    if (!row.inLp || r >= usage.idle.size() || usage.idle[r] <= cutIdle) continue;
    if (!read) {
      lp_.getStatuses(cols, rows);
      read = true;
    }
    // A row with a nonbasic slack may hold the LP's value up even without
    // a dual; one with a basic slack leaves the solution optimal. Without
    // statuses nothing is known.
    const auto i = static_cast<std::size_t>(mapper_.rowIndexToLpRowIndex(r));
    if (i >= rows.size() || rows[i] != lp::LpInterface::VarStatus::Basic) continue;
    // A cut leaves once; the copy that comes back stays.
    if (!usage.removed.insert(cuts::cutKey(row.cut)).second) continue;
    out.push_back(r);
  }
  runStats_->removedCuts += out.size() - before;
}

void Master::updateProblematicCuts() {
  // Every graph model's rows are chosen before any row leaves the LP: the
  // separator ranks them by the duals of the pricing that overflowed, which
  // the LP holds only while its rows stay as they were.
  std::vector<unsigned> rebuild, drop;
  for (model::GraphModel& gm : graphModels_) {
    if (gm.setup == nullptr) continue;
    unsigned char width = 0;
    for (unsigned char w = 1; w <= 3 && width == 0; ++w)
      if (!gm.setup->overflow(w).empty()) width = w;
    if (width == 0) continue;
    if (gm.graph == nullptr || model::value(gm.graph->graph_id) != 0)
      throw std::domain_error("Master::updateProblematicCuts() - graphId != 0; Not implemented!");
    GraphSetupData::OverflowMap& overflow = gm.setup->overflow(width);
    std::vector<unsigned> shrunk, dropped;
    const bool met =
        separator_ != nullptr && separator_->unsolveRank1(model::GraphId{0}, overflow, width, shrunk, dropped);
    rebuild.insert(rebuild.end(), shrunk.begin(), shrunk.end());
    drop.insert(drop.end(), dropped.begin(), dropped.end());
    if (met) continue;
    logger_.asyncLogger->warn("Master: rank-1 cut rows of width {} left {} vertices over the label capacity; "
                              "the cut rows of that width remembering them are dropped",
                              static_cast<unsigned>(width), overflow.size());
    for (unsigned r : mapper_.getSrCutInfos(model::GraphId{0})) {
      const Row& row = mapper_.getRow(r);
      if (!row.inLp || !cuts::hasNumBits(width, row.cut)) continue;
      const bool remembers = std::visit(
          [&](const auto& c) {
            return std::any_of(c.neighbours.begin(), c.neighbours.end(),
                               [&](std::uint32_t v) { return overflow.count(v) != 0; });
          },
          row.cut);
      if (remembers) drop.push_back(r);
    }
    overflow.clear();
  }
  std::sort(drop.begin(), drop.end());
  drop.erase(std::unique(drop.begin(), drop.end()), drop.end());
  std::sort(rebuild.begin(), rebuild.end());
  rebuild.erase(std::unique(rebuild.begin(), rebuild.end()), rebuild.end());
  std::erase_if(rebuild, [&](unsigned r) { return std::binary_search(drop.begin(), drop.end(), r); });
  updateDeleteRows(rebuild, drop);
}

void Master::updateDeleteRows(std::vector<unsigned>& rebuild, std::vector<unsigned>& remove) {
  builder_.removeRows(rebuild);
  builder_.removeRows(remove);
  builder_.addRows(rebuild, iteration_);
}

}  // namespace ravlen
