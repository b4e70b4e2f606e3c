#include "master/lp_highs.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <numeric>
#include <random>
#include <stdexcept>
#include <utility>

namespace ravlen::lp {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// HiGHS drops smaller matrix entries with a warning, which counts as a
// failure; they are dropped here first.
constexpr double kTinyEntry = 1e-9;
// HiGHS refuses larger entries and takes larger costs and bounds as
// infinite.
constexpr double kHugeEntry = 1e15;
constexpr double kHugeCost = 1e20;

[[noreturn]] void lpError() { throw std::domain_error("LP error"); }

LpInterface::LpStatus mapStatus(HighsStatus status) {
  switch (status) {
    case HighsStatus::kOk:
      return LpInterface::LpStatus::Ok;
    case HighsStatus::kWarning:
    case HighsStatus::kError:
      return LpInterface::LpStatus::Error;
  }
  throw std::domain_error("Unknown LP status");
}

void throwStatus(HighsStatus status) {
  if (mapStatus(status) == LpInterface::LpStatus::Error) lpError();
}

// The seed of the next recovery attempt: one minimal-standard engine for the
// whole process, seeded once from the system's random device.
int nextSeed() {
  static std::mutex mutex;
  static std::minstd_rand0 engine;
  static bool seeded = false;
  std::lock_guard lock(mutex);
  if (!seeded) {
    std::random_device device("default");
    auto s = static_cast<std::uint32_t>(device()) % 2147483647u;
    engine.seed(s == 0 ? 1u : s);
    seeded = true;
  }
  return std::uniform_int_distribution<int>(0, INT_MAX)(engine);
}

void checkBounds(double lower, double upper) {
  if (std::isnan(lower) || std::isnan(upper) || lower == kInf || upper == -kInf) lpError();
}

// Compressed vectors as HiGHS takes them: entries of one vector with
// distinct indices (repeats summed, tiny sums dropped), every index below
// `limit`.
struct Packed {
  std::vector<HighsInt> starts;
  std::vector<HighsInt> indices;
  std::vector<double> values;
};

Packed pack(int count, int nonzeros, const int* starts, const int* indices, const double* values, int limit) {
  if (count < 0 || nonzeros < 0) lpError();
  if (nonzeros > 0 && (starts == nullptr || indices == nullptr || values == nullptr)) lpError();
  Packed p;
  p.starts.reserve(static_cast<std::size_t>(count) + 1);
  p.indices.reserve(static_cast<std::size_t>(nonzeros));
  p.values.reserve(static_cast<std::size_t>(nonzeros));
  std::vector<std::pair<int, double>> item;
  for (int i = 0; i < count; ++i) {
    const int begin = nonzeros == 0 ? 0 : starts[i];
    const int end = (nonzeros == 0) ? 0 : (i + 1 < count ? starts[i + 1] : nonzeros);
    if (begin < 0 || end < begin || end > nonzeros) lpError();
    p.starts.push_back(static_cast<HighsInt>(p.indices.size()));
    item.clear();
    for (int k = begin; k < end; ++k) {
      if (indices[k] < 0 || indices[k] >= limit || !std::isfinite(values[k])) lpError();
      item.emplace_back(indices[k], values[k]);
    }
    std::sort(item.begin(), item.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < item.size();) {
      const int index = item[k].first;
      double sum = 0.0;
      for (; k < item.size() && item[k].first == index; ++k) sum += item[k].second;
      if (std::abs(sum) <= kTinyEntry) continue;
      if (std::abs(sum) >= kHugeEntry) lpError();
      p.indices.push_back(index);
      p.values.push_back(sum);
    }
  }
  p.starts.push_back(static_cast<HighsInt>(p.indices.size()));
  return p;
}

// Marks turned into HiGHS's deletion mask; returns the deleted positions in
// ascending order.
std::vector<int> deleted(const std::vector<int>& mask, int size) {
  if (static_cast<int>(mask.size()) != size) lpError();
  std::vector<int> which;
  for (int i = 0; i < size; ++i)
    if (mask[i] != 0) which.push_back(i);
  return which;
}

// The status of a nonbasic entry with these bounds: at its lower bound when
// there is one, else at its upper, else at zero.
HighsBasisStatus nonbasicAt(double lower, double upper) {
  return lower > -kInf ? HighsBasisStatus::kLower : upper < kInf ? HighsBasisStatus::kUpper : HighsBasisStatus::kZero;
}

// The position of the largest entry of v in magnitude above 1e-7, among
// those that `skip` leaves; v.size() when there is none.
template <class Skip>
std::size_t largestPivot(const std::vector<double>& v, Skip skip) {
  std::size_t best = v.size();
  double largest = 1e-7;
  for (std::size_t k = 0; k < v.size(); ++k)
    if (!skip(k) && std::abs(v[k]) > largest) largest = std::abs(v[k]), best = k;
  return best;
}

// The kept positions written over the mask, as HiGHS's mask deletion does.
void renumber(std::vector<int>& mask) {
  int next = 0;
  for (int& m : mask) m = m != 0 ? -1 : next++;
}

// Drops the entries at the ascending positions `which` from a solution
// vector that has one entry per row (column) before the deletion.
void eraseEntries(std::vector<double>& values, const std::vector<int>& which) {
  std::size_t next = 0, kept = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (next < which.size() && static_cast<std::size_t>(which[next]) == i) {
      ++next;
      continue;
    }
    values[kept++] = values[i];
  }
  values.resize(kept);
}

}  // namespace

LpHighs::LpHighs(Logger& logger, Settings& settings, Exec& exec)
    : logger_(logger), settings_(settings), exec_(exec) {
  highs_.setOptionValue("output_flag", false);
  // The calling thread solves alone: no worker threads of HiGHS's own.
  highs_.setOptionValue("threads", 1);
  // A long run (a dive's LP, a retry after a stall) would otherwise go on
  // past the time limit: the callers poll the stop only between solves.
  highs_.setCallback(
      [](int, const std::string&, const HighsCallbackOutput*, HighsCallbackInput* in, void* self) {
        in->user_interrupt = static_cast<LpHighs*>(self)->exec_.stop.stopRequested();
      },
      this);
  highs_.startCallback(kCallbackSimplexInterrupt);
}

LpHighs::~LpHighs() = default;

void LpHighs::addRows(int count, const double* lower, const double* upper, int nonzeros, const int* starts,
                      const int* indices, const double* values) {
  Packed p = pack(count, nonzeros, starts, indices, values, getNumCols());
  if (count == 0) return;
  if (lower == nullptr || upper == nullptr) lpError();
  for (int i = 0; i < count; ++i) checkBounds(lower[i], upper[i]);
  throwStatus(highs_.addRows(count, lower, upper, static_cast<HighsInt>(p.indices.size()), p.starts.data(),
                             p.indices.data(), p.values.data()));
  dualSol_.resize(static_cast<std::size_t>(getNumRows()), 0.0);
  primalFeasible_ = false;
}

void LpHighs::addRow(double lower, double upper, int nonzeros, const int* indices, const double* values) {
  const int start = 0;
  addRows(1, &lower, &upper, nonzeros, &start, indices, values);
}

void LpHighs::addCols(int count, const double* costs, const double* lower, const double* upper, int nonzeros,
                      const int* starts, const int* indices, const double* values) {
  Packed p = pack(count, nonzeros, starts, indices, values, getNumRows());
  if (count == 0) return;
  if (costs == nullptr || lower == nullptr || upper == nullptr) lpError();
  for (int j = 0; j < count; ++j) {
    checkBounds(lower[j], upper[j]);
    if (!(std::abs(costs[j]) < kHugeCost)) lpError();
  }
  throwStatus(highs_.addCols(count, costs, lower, upper, static_cast<HighsInt>(p.indices.size()), p.starts.data(),
                             p.indices.data(), p.values.data()));
  colSol_.resize(static_cast<std::size_t>(getNumCols()), 0.0);
  reducedSol_.resize(colSol_.size(), 0.0);
  primalPending_ = true;
}

int LpHighs::getNumRows() const { return static_cast<int>(highs_.getNumRow()); }
int LpHighs::getNumCols() const { return static_cast<int>(highs_.getNumCol()); }

void LpHighs::deleteRows(std::vector<int>& mask) {
  std::vector<int> which = deleted(mask, getNumRows());
  if (which.empty()) {
    renumber(mask);
    return;
  }
  keepBasisThroughDeletion(which, {});
  throwStatus(highs_.deleteRows(mask.data()));
  eraseEntries(dualSol_, which);
}

void LpHighs::deleteCols(std::vector<int>& mask) {
  std::vector<int> which = deleted(mask, getNumCols());
  if (which.empty()) {
    renumber(mask);
    return;
  }
  keepBasisThroughDeletion({}, which);
  throwStatus(highs_.deleteCols(mask.data()));
  eraseEntries(colSol_, which);
  eraseEntries(reducedSol_, which);
}

void LpHighs::deleteCols(int first, int last) {
  if (first > last) return;
  if (first < 0 || last >= getNumCols()) lpError();
  {
    std::vector<int> which(static_cast<std::size_t>(last - first + 1));
    std::iota(which.begin(), which.end(), first);
    keepBasisThroughDeletion({}, which);
  }
  throwStatus(highs_.deleteCols(first, last));
  colSol_.erase(colSol_.begin() + first, colSol_.begin() + last + 1);
  reducedSol_.erase(reducedSol_.begin() + first, reducedSol_.begin() + last + 1);
}

void LpHighs::setColObjs(int first, int last, const double* costs) {
  if (first > last) return;
  if (first < 0 || last >= getNumCols() || costs == nullptr) lpError();
  for (int j = first; j <= last; ++j)
    if (!(std::abs(costs[j - first]) < kHugeCost)) lpError();
  throwStatus(highs_.changeColsCost(first, last, costs));
  primalPending_ = true;
}

void LpHighs::setColBounds(int column, double lower, double upper) {
  if (column < 0 || column >= getNumCols()) lpError();
  checkBounds(lower, upper);
  highs_.changeColBounds(column, lower, upper);
  primalFeasible_ = false;
}

double LpHighs::getColLower(int column) const { return highs_.getLp().col_lower_[static_cast<std::size_t>(column)]; }
double LpHighs::getColUpper(int column) const { return highs_.getLp().col_upper_[static_cast<std::size_t>(column)]; }

std::vector<int> LpHighs::getBasicVariables() const {
  // Read from the basis record, not from HiGHS's factorisation: that one
  // can lag behind the model after a solve that presolve finished alone.
  std::vector<int> basic;
  const HighsBasis& b = highs_.getBasis();
  if (!b.valid || b.col_status.size() != static_cast<std::size_t>(getNumCols())) return basic;
  for (std::size_t j = 0; j < b.col_status.size(); ++j)
    if (b.col_status[j] == HighsBasisStatus::kBasic) basic.push_back(static_cast<int>(j));
  return basic;
}

const std::vector<double>& LpHighs::getRowLower() const { return highs_.getLp().row_lower_; }
const std::vector<double>& LpHighs::getRowUpper() const { return highs_.getLp().row_upper_; }

std::vector<double> LpHighs::activity(const std::vector<double>& x) const {
  const HighsLp& lp = highs_.getLp();
  std::vector<double> a(static_cast<std::size_t>(lp.num_row_), 0.0);
  const HighsSparseMatrix& m = lp.a_matrix_;
  if (m.isColwise()) {
    for (HighsInt j = 0; j < lp.num_col_; ++j)
      for (HighsInt k = m.start_[j]; k < m.start_[j + 1]; ++k) a[m.index_[k]] += m.value_[k] * x[j];
  } else {
    for (HighsInt i = 0; i < lp.num_row_; ++i)
      for (HighsInt k = m.start_[i]; k < m.start_[i + 1]; ++k) a[i] += m.value_[k] * x[m.index_[k]];
  }
  return a;
}

bool LpHighs::emptyColumnRay(std::vector<double>& ray) const {
  const HighsLp& lp = highs_.getLp();
  std::vector<char> used(static_cast<std::size_t>(lp.num_col_), 0);
  const HighsSparseMatrix& m = lp.a_matrix_;
  if (m.isColwise()) {
    for (HighsInt j = 0; j < lp.num_col_; ++j) used[j] = m.start_[j + 1] > m.start_[j];
  } else {
    for (HighsInt k = 0; k < m.numNz(); ++k) used[m.index_[k]] = 1;
  }
  ray.assign(used.size(), 0.0);
  bool any = false;
  for (HighsInt j = 0; j < lp.num_col_; ++j) {
    if (used[j]) continue;
    if (lp.col_cost_[j] < 0 && lp.col_upper_[j] == kInf) ray[j] = 1.0, any = true;
    if (lp.col_cost_[j] > 0 && lp.col_lower_[j] == -kInf) ray[j] = -1.0, any = true;
  }
  if (!any) ray.clear();
  return any;
}

std::vector<double> LpHighs::getUnboundedRay() {
  if (!unbounded_) return {};
  const HighsLp& lp = highs_.getLp();
  const auto n = static_cast<std::size_t>(lp.num_col_);
  std::vector<double> ray(n, 0.0);
  bool has = false;
  if (n > 0 && highs_.getPrimalRay(has, ray.data()) == HighsStatus::kOk && has) {
    double scale = 0.0;
    for (double v : ray) scale = std::isfinite(v) ? std::max(scale, std::abs(v)) : kInf;
    if (scale > 0.0 && std::isfinite(scale)) {
      for (double& v : ray) v /= scale;
      // A direction of unbounded descent: bounds and rows kept to 1e-7.
      constexpr double kTol = 1e-7;
      bool ok = true;
      double descent = 0.0;
      for (std::size_t j = 0; j < n && ok; ++j) {
        ok = !((lp.col_lower_[j] > -kInf && ray[j] < -kTol) || (lp.col_upper_[j] < kInf && ray[j] > kTol));
        descent += lp.col_cost_[j] * ray[j];
      }
      ok = ok && descent < -kTol;
      if (ok) {
        std::vector<double> a = activity(ray);
        for (std::size_t i = 0; i < a.size() && ok; ++i)
          ok = !((lp.row_lower_[i] > -kInf && a[i] < -kTol) || (lp.row_upper_[i] < kInf && a[i] > kTol));
      }
      if (ok) return ray;
    }
  }
  emptyColumnRay(ray);
  return ray;
}

LpInterface::LpStatus LpHighs::runOnce(const Attempt& attempt) {
  const HighsStatus run = highs_.run();
  const HighsModelStatus model = highs_.getModelStatus();
  unbounded_ = false;
  stoppedDualFeasible_ = false;
  interrupted_ = model == HighsModelStatus::kInterrupt;
  // HiGHS warns when it stops at the iteration limit.
  const bool atLimit = run != HighsStatus::kError && model == HighsModelStatus::kIterationLimit;
  LpStatus status = atLimit ? LpStatus::Ok : mapStatus(run);
  // Stopped at the stall limit, not at the caller's: the simplex went
  // round in circles (a master LP of R112-100 ran for minutes in HiGHS's
  // primal clean-up), and a retry with another seed takes another path.
  if (const uint64_t stall = stallCap(); atLimit && (iterationLimit_ == 0 || stall < iterationLimit_)) {
    logger_.asyncLogger->debug("LP stalled after {} iterations", stall);
    status = LpStatus::Error;
  }
  if (runHook_ && runHook_(attempt)) status = LpStatus::Error;
  if (status == LpStatus::Error || interrupted_) return LpStatus::Error;
  if (atLimit) {
    // HiGHS removes its cost perturbations before it reports the duals:
    // a dual feasible basis then bounds the optimum.
    stoppedDualFeasible_ = highs_.getInfo().dual_solution_status == kSolutionStatusFeasible;
    return LpStatus::IterationLimit;
  }
  if (model == HighsModelStatus::kModelEmpty) {
    // No columns: feasible exactly when every row admits an activity of 0.
    const HighsLp& lp = highs_.getLp();
    for (HighsInt i = 0; i < lp.num_row_; ++i)
      if (lp.row_lower_[i] > 0.0 || lp.row_upper_[i] < 0.0) return LpStatus::NotOptimal;
    return LpStatus::Optimal;
  }
  unbounded_ = model == HighsModelStatus::kUnbounded;
  return model == HighsModelStatus::kOptimal ? LpStatus::Optimal : LpStatus::NotOptimal;
}

// No simplex run of a sound programme comes near 10 iterations per row and
// column; HiGHS counts its iterations per run.
uint64_t LpHighs::stallCap() const {
  return stallLimit_ != 0 ? stallLimit_ : uint64_t{20000} + 10 * static_cast<uint64_t>(getNumRows() + getNumCols());
}

LpInterface::LpStatus LpHighs::solve() {
  const uint64_t stall = stallCap();
  const uint64_t limit = iterationLimit_ != 0 ? std::min(iterationLimit_, stall) : stall;
  highs_.setOptionValue("simplex_iteration_limit",
                        static_cast<HighsInt>(std::min<uint64_t>(limit, static_cast<uint64_t>(kHighsIInf))));
  highs_.setOptionValue("simplex_strategy",
                        primalPending_ && primalFeasible_ ? kSimplexStrategyPrimal : kSimplexStrategyDual);
  LpStatus status = runOnce(Attempt{});
  if (status == LpStatus::Error && !interrupted_) {
    logger_.asyncLogger->debug("LP numerical instability detected");
    const HighsInt seed = highs_.getOptions().random_seed;
    const unsigned n = settings_.Lp_MaxIterationsRecover;
    const unsigned firstClear = n * 8u / 10u;
    for (unsigned k = 0; k < n && status == LpStatus::Error && !interrupted_; ++k) {
      Attempt attempt{k + 1, k >= firstClear, nextSeed()};
      if (attempt.cleared) highs_.clearSolver();
      highs_.setOptionValue("random_seed", attempt.seed);
      status = runOnce(attempt);
    }
    highs_.setOptionValue("random_seed", seed);
  }
  copySolution();
  primalPending_ = false;
  primalFeasible_ = status != LpStatus::Error && highs_.getInfo().primal_solution_status == kSolutionStatusFeasible;
  return status;
}

void LpHighs::copySolution() {
  const auto rows = static_cast<std::size_t>(getNumRows());
  const auto cols = static_cast<std::size_t>(getNumCols());
  const HighsSolution& s = highs_.getSolution();
  auto take = [](std::vector<double>& to, const std::vector<double>& from, bool valid, std::size_t size) {
    if (valid && from.size() == size)
      to = from;
    else
      to.assign(size, 0.0);
  };
  take(colSol_, s.col_value, s.value_valid, cols);
  take(reducedSol_, s.col_dual, s.dual_valid, cols);
  take(dualSol_, s.row_dual, s.dual_valid, rows);
  objective_ = s.value_valid ? highs_.getInfo().objective_function_value : 0.0;
}

// HiGHS keeps its basis through a deletion only when every deleted row is
// basic and every deleted column nonbasic; otherwise it builds a basis
// afresh, which on a master LP after a branch row or a cut is removed costs
// thousands of iterations. So each other deleted entry is first pivoted
// out, on the current factorization: a deleted nonbasic row's logical
// enters where its column of the basis inverse is largest, and a deleted
// basic column leaves for the nonbasic logical with the largest entry in
// its row of the inverse. The entries chosen apart can still make a
// singular basis; the factorization then puts logicals in, as for any
// basis set from outside. Only the starting point of the next solve
// changes.
void LpHighs::keepBasisThroughDeletion(const std::vector<int>& rows, const std::vector<int>& cols) {
  const HighsBasis& current = highs_.getBasis();
  const auto m = static_cast<std::size_t>(getNumRows());
  if (!current.valid || m == 0) return;
  bool needed = false;
  for (int r : rows) needed = needed || current.row_status[static_cast<std::size_t>(r)] != HighsBasisStatus::kBasic;
  for (int j : cols) needed = needed || current.col_status[static_cast<std::size_t>(j)] == HighsBasisStatus::kBasic;
  if (!needed) return;
  std::vector<HighsInt> basic(m);
  if (highs_.getBasicVariables(basic.data()) != HighsStatus::kOk) return;
  const HighsLp& lp = highs_.getLp();
  HighsBasis b = current;
  std::vector<uint8_t> deletedRow(m, 0), taken(m, 0);
  for (int r : rows) deletedRow[static_cast<std::size_t>(r)] = 1;
  std::vector<double> v(m);
  bool changed = false;
  for (int r : rows) {
    const auto ri = static_cast<std::size_t>(r);
    if (b.row_status[ri] == HighsBasisStatus::kBasic) continue;
    if (highs_.getBasisInverseCol(r, v.data()) != HighsStatus::kOk) return;
    // A deleted row's logical that is basic stays so.
    const std::size_t best = largestPivot(v, [&](std::size_t k) {
      return taken[k] || (basic[k] < 0 && deletedRow[static_cast<std::size_t>(-basic[k] - 1)]);
    });
    if (best == m) return;
    taken[best] = 1;
    if (const HighsInt var = basic[best]; var >= 0) {
      const auto j = static_cast<std::size_t>(var);
      b.col_status[j] = nonbasicAt(lp.col_lower_[j], lp.col_upper_[j]);
    } else {
      const auto q = static_cast<std::size_t>(-var - 1);
      b.row_status[q] = nonbasicAt(lp.row_lower_[q], lp.row_upper_[q]);
    }
    b.row_status[ri] = HighsBasisStatus::kBasic;
    changed = true;
  }
  if (!cols.empty()) {
    std::vector<std::size_t> position(static_cast<std::size_t>(getNumCols()), m);
    for (std::size_t k = 0; k < m; ++k)
      if (basic[k] >= 0) position[static_cast<std::size_t>(basic[k])] = k;
    std::vector<uint8_t> entered(m, 0);
    for (int j : cols) {
      const auto ji = static_cast<std::size_t>(j);
      if (b.col_status[ji] != HighsBasisStatus::kBasic || position[ji] == m) continue;
      if (highs_.getBasisInverseRow(static_cast<HighsInt>(position[ji]), v.data()) != HighsStatus::kOk) return;
      const std::size_t best =
          largestPivot(v, [&](std::size_t q) { return entered[q] || b.row_status[q] == HighsBasisStatus::kBasic; });
      if (best == m) return;
      entered[best] = 1;
      b.row_status[best] = HighsBasisStatus::kBasic;
      b.col_status[ji] = nonbasicAt(lp.col_lower_[ji], lp.col_upper_[ji]);
      changed = true;
    }
  }
  if (!changed) return;
  primalFeasible_ = false;
  b.alien = false;
  b.valid = true;
  // A refused basis leaves HiGHS's own, and its own rebuild.
  static_cast<void>(highs_.setBasis(b, ""));
}

std::unique_ptr<LpInterface> LpHighs::clone() {
  auto copy = std::make_unique<LpHighs>(logger_, settings_, exec_);
  copy->highs_.passModel(highs_.getLp());
  copy->highs_.setBasis(highs_.getBasis(), "");
  copy->highs_.passOptions(highs_.getOptions());
  copy->primalPending_ = primalPending_;
  copy->primalFeasible_ = primalFeasible_;
  copy->iterationLimit_ = iterationLimit_;
  copy->stallLimit_ = stallLimit_;
  copy->solve();
  copy->runHook_ = runHook_;
  return copy;
}

void LpHighs::setIterationLimit(uint64_t iterations) { iterationLimit_ = iterations; }

void LpHighs::writeModel(const std::string& fileName) const {
  if (highs_.writeModel(fileName) == HighsStatus::kError) throw std::domain_error("File could not open");
}

double LpHighs::getInfinity() { return kInf; }

const void* LpHighs::getBasis() const { return &highs_.getBasis(); }

void LpHighs::getStatuses(std::vector<VarStatus>& cols, std::vector<VarStatus>& rows) const {
  cols.clear();
  rows.clear();
  const HighsBasis& b = highs_.getBasis();
  if (!b.valid) return;
  auto of = [](HighsBasisStatus s) {
    switch (s) {
      case HighsBasisStatus::kBasic: return VarStatus::Basic;
      case HighsBasisStatus::kUpper: return VarStatus::AtUpper;
      case HighsBasisStatus::kZero: return VarStatus::Free;
      default: return VarStatus::AtLower;
    }
  };
  for (HighsBasisStatus s : b.col_status) cols.push_back(of(s));
  for (HighsBasisStatus s : b.row_status) rows.push_back(of(s));
}

void LpHighs::setStatuses(const std::vector<VarStatus>& cols, const std::vector<VarStatus>& rows) {
  if (cols.size() != static_cast<std::size_t>(getNumCols()) || rows.size() != static_cast<std::size_t>(getNumRows()))
    return;
  const HighsLp& lp = highs_.getLp();
  // A bound that is not there cannot hold a nonbasic entry.
  auto to = [](VarStatus s, double lower, double upper) {
    if (s == VarStatus::Basic) return HighsBasisStatus::kBasic;
    if (s == VarStatus::AtUpper && upper < kInf) return HighsBasisStatus::kUpper;
    if (s != VarStatus::Free) return nonbasicAt(lower, upper);
    return upper < kInf ? HighsBasisStatus::kUpper : HighsBasisStatus::kZero;
  };
  HighsBasis b;
  b.col_status.resize(cols.size());
  b.row_status.resize(rows.size());
  for (std::size_t j = 0; j < cols.size(); ++j) b.col_status[j] = to(cols[j], lp.col_lower_[j], lp.col_upper_[j]);
  for (std::size_t i = 0; i < rows.size(); ++i) b.row_status[i] = to(rows[i], lp.row_lower_[i], lp.row_upper_[i]);
  // Alien: HiGHS factors the basic entries it is given and mends the rest.
  b.alien = true;
  b.valid = false;
  primalFeasible_ = false;
  highs_.clearSolver();
  if (highs_.setBasis(b, "") != HighsStatus::kOk) highs_.setBasis();
}

void LpHighs::setBasis(const void* basis) {
  const auto* b = static_cast<const HighsBasis*>(basis);
  if (b == nullptr) throw std::domain_error("Basis does not fit the LP");
  if (b->valid && (b->col_status.size() != static_cast<std::size_t>(getNumCols()) ||
                   b->row_status.size() != static_cast<std::size_t>(getNumRows())))
    throw std::domain_error("Basis does not fit the LP");
  // A copy first: the record may be this object's own.
  const HighsBasis record = *b;
  primalFeasible_ = false;
  // HiGHS's simplex keeps a random stream, edge weights and more across
  // solves; clearing it leaves the next solve to the model and the basis.
  highs_.clearSolver();
  if (record.valid)
    highs_.setBasis(record, "");
  else
    // A record taken before any solve: start again from the slack basis.
    highs_.setBasis();
}

}  // namespace ravlen::lp
