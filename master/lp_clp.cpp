/*
 * Keeps one ClpSimplex as an LP that is edited, re-solved from its current basis and read back
 * through copied vectors. Edits check their input, turn infinities into CLP's largest double,
 * change the model and keep the solution vectors as long as its rows and columns. solve() takes
 * primal or dual simplex from primalPending_, repeats failed runs through runOnce() with fresh
 * seeds, then copySolution() refreshes what the getters return. runOnce() also sets unbounded_,
 * without which getUnboundedRay() returns nothing. Rejected input surfaces as std::domain_error.
 */
#include "master/lp_clp.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <utility>

#include <CoinError.hpp>
#include <CoinFinite.hpp>

namespace ravlen::lp {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

[[noreturn]] void lpError() { throw std::domain_error("LP error"); }

// CLP asserts (and aborts) on objective coefficients of 1e25 and more.
bool isUsableCost(double c) { return std::abs(c) < 1e25; }

// NaN fails both comparisons and would pass through unchanged, so checkBounds() has to run before
// this.
double toCoin(double v) {
  if (v >= COIN_DBL_MAX) return COIN_DBL_MAX;
  if (v <= -COIN_DBL_MAX) return -COIN_DBL_MAX;
  return v;
}
double fromCoin(double v) {
  if (v >= COIN_DBL_MAX) return kInf;
  if (v <= -COIN_DBL_MAX) return -kInf;
  return v;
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
    // The remainder lies in 0..2147483646. A multiplicative engine cannot leave state 0, so a
    // device value of 2147483647, whose remainder is 0, seeds 1 instead.
    auto s = static_cast<std::uint32_t>(device()) % 2147483647u;
    engine.seed(s == 0 ? 1u : s);
    seeded = true;
  }
  // Never negative, so a retry's seed cannot be mistaken for the -1 that Attempt carries on the
  // first run.
  return std::uniform_int_distribution<int>(0, INT_MAX)(engine);
}

// CoinUtils' factorisation writes process-wide state while it factors, so
// simplex runs and copies of different objects must not overlap.
std::mutex& clpMutex() {
  static std::mutex mutex;
  return mutex;
}

// A lower bound of -infinity and an upper bound of +infinity mean "no bound" and pass; the
// opposite infinities admit no value. Finite bounds that cross, such as 3 and 2, also pass and are
// left to the simplex to judge.
void checkBounds(double lower, double upper) {
  if (std::isnan(lower) || std::isnan(upper) || lower == kInf || upper == -kInf) lpError();
}

// Compressed vectors as CLP takes them: count + 1 starts, entries of one
// vector with distinct indices (repeats summed), every index below `limit`.
struct Packed {
  std::vector<CoinBigIndex> starts;
  std::vector<int> indices;
  std::vector<double> values;
};

// Example: count 2, starts {0, 2}, indices {4, 4, 1}, values {1, 2, 5} and limit 5 give starts {0,
// 1, 2}, indices {4, 1}, values {3, 5}: the repeated index 4 is summed, and later starts shift
// down accordingly.
Packed pack(int count, int nonzeros, const int* starts, const int* indices, const double* values, int limit) {
  if (count < 0 || nonzeros < 0) lpError();
  if (nonzeros > 0 && (starts == nullptr || indices == nullptr || values == nullptr)) lpError();
  Packed p;
  p.starts.reserve(static_cast<std::size_t>(count) + 1);
  p.indices.reserve(static_cast<std::size_t>(nonzeros));
  p.values.reserve(static_cast<std::size_t>(nonzeros));
  std::vector<std::pair<int, double>> item;
  for (int i = 0; i < count; ++i) {
    // With no nonzeros the caller's starts are not read, so they may be null.
    const int begin = nonzeros == 0 ? 0 : starts[i];
    // The caller passes count starts without a closing one; the last vector therefore ends at
    // nonzeros.
    const int end = (nonzeros == 0) ? 0 : (i + 1 < count ? starts[i + 1] : nonzeros);
    // Checked before the entries are read, so the loop below stays within the nonzeros the caller
    // announced.
    if (begin < 0 || end < begin || end > nonzeros) lpError();
    p.starts.push_back(static_cast<CoinBigIndex>(p.indices.size()));
    item.clear();
    for (int k = begin; k < end; ++k) {
      if (indices[k] < 0 || indices[k] >= limit || !std::isfinite(values[k])) lpError();
      item.emplace_back(indices[k], values[k]);
    }
    // Sorting puts repeats next to each other, so comparing with the predecessor is enough to find
    // them.
    std::sort(item.begin(), item.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < item.size(); ++k) {
      // The comparison stays inside item, so the first entry of a vector is never merged into the
      // vector before it, even when both have the same index.
      if (k > 0 && item[k].first == item[k - 1].first) {
        // Repeats that cancel, such as 2 and -2, remain as an explicit entry of 0.
        p.values.back() += item[k].second;
      } else {
        p.indices.push_back(item[k].first);
        p.values.push_back(item[k].second);
      }
    }
  }
  p.starts.push_back(static_cast<CoinBigIndex>(p.indices.size()));
  return p;
}

// The kept positions after deleting the marked ones, written over the mask;
// returns the deleted positions in ascending order.
std::vector<int> renumber(std::vector<int>& mask, int size) {
  // Thrown before the mask is touched. Otherwise {0, 1, 0, 0, 1} becomes {0, -1, 1, 2, -1} and {1,
  // 4} is returned.
  if (static_cast<int>(mask.size()) != size) lpError();
  std::vector<int> which;
  int next = 0;
  for (int i = 0; i < size; ++i) {
    if (mask[i] != 0) {
      which.push_back(i);
      mask[i] = -1;
    } else {
      mask[i] = next++;
    }
  }
  return which;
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
    // kept never runs ahead of i, so the shift in place overwrites no value still to be read.
    // Dropping positions {1, 3} from {5, 6, 7, 8} leaves {5, 7}.
    values[kept++] = values[i];
  }
  values.resize(kept);
}

}  // namespace

LpClp::LpClp(Logger& logger, Settings& settings, Exec& exec) : logger_(logger), settings_(settings), exec_(exec) {
  quiet();
}

// The unnamed int sets this apart from the deleted copy constructor. The row bound and basis
// buffers are not copied, since their getters refill them on each call. The caller holds
// clpMutex() while model_ is copied.
LpClp::LpClp(const LpClp& other, int)
    : logger_(other.logger_),
      settings_(other.settings_),
      exec_(other.exec_),
      model_(other.model_),
      colSol_(other.colSol_),
      reducedSol_(other.reducedSol_),
      dualSol_(other.dualSol_),
      objective_(other.objective_),
      unbounded_(other.unbounded_),
      primalPending_(other.primalPending_),
      runHook_(other.runHook_) {
  // The handler is not taken over from the source: the copied model must be pointed at this
  // object's own, or it could outlive the one it prints through.
  quiet();
}

LpClp::~LpClp() = default;

void LpClp::quiet() {
  handler_.setLogLevel(0);
  // The handler goes in first, because the model's log level is set on whichever handler is
  // installed.
  model_.passInMessageHandler(&handler_);
  model_.setLogLevel(0);
}

// The indices are column numbers checked against the present columns, so columns must exist before
// rows refer to them. The checks come before the model changes; input they reject leaves the LP as
// it was.
void LpClp::addRows(int count, const double* lower, const double* upper, int nonzeros, const int* starts,
                    const int* indices, const double* values) {
  Packed p = pack(count, nonzeros, starts, indices, values, model_.numberColumns());
  // Placed after pack(), so a negative nonzero count is still rejected when there are no rows to
  // add.
  if (count == 0) return;
  if (lower == nullptr || upper == nullptr) lpError();
  std::vector<double> lo(lower, lower + count), up(upper, upper + count);
  for (int i = 0; i < count; ++i) {
    checkBounds(lo[i], up[i]);
    lo[i] = toCoin(lo[i]);
    up[i] = toCoin(up[i]);
  }
  try {
    model_.addRows(count, lo.data(), up.data(), p.starts.data(), p.indices.data(), p.values.data());
  } catch (const CoinError&) {
    lpError();
  }
  // New rows get a dual of 0 until the next solve. primalPending_ stays as it is: a new row's
  // basic slack costs nothing, so the reduced costs do not move and the dual simplex can go on
  // from the old basis.
  dualSol_.resize(static_cast<std::size_t>(model_.numberRows()), 0.0);
}

void LpClp::addRow(double lower, double upper, int nonzeros, const int* indices, const double* values) {
  // One start suffices, since pack() closes the last vector at nonzeros.
  const int start = 0;
  addRows(1, &lower, &upper, nonzeros, &start, indices, values);
}

void LpClp::addCols(int count, const double* costs, const double* lower, const double* upper, int nonzeros,
                    const int* starts, const int* indices, const double* values) {
  Packed p = pack(count, nonzeros, starts, indices, values, model_.numberRows());
  if (count == 0) return;
  if (costs == nullptr || lower == nullptr || upper == nullptr) lpError();
  std::vector<double> lo(lower, lower + count), up(upper, upper + count);
  for (int j = 0; j < count; ++j) {
    checkBounds(lo[j], up[j]);
    // A NaN cost is refused here too, as its comparison with the limit is false.
    if (!isUsableCost(costs[j])) lpError();
    lo[j] = toCoin(lo[j]);
    up[j] = toCoin(up[j]);
  }
  try {
    model_.addColumns(count, lo.data(), up.data(), costs, p.starts.data(), p.indices.data(), p.values.data());
  } catch (const CoinError&) {
    lpError();
  }
  colSol_.resize(static_cast<std::size_t>(model_.numberColumns()), 0.0);
  reducedSol_.resize(colSol_.size(), 0.0);
  // New columns can have reduced costs of the wrong sign, which spoils the dual simplex's starting
  // point, while the old basis may well remain primal feasible.
  primalPending_ = true;
}

int LpClp::getNumRows() const { return model_.numberRows(); }
int LpClp::getNumCols() const { return model_.numberColumns(); }

void LpClp::deleteRows(std::vector<int>& mask) {
  std::vector<int> which = renumber(mask, model_.numberRows());
  // By now the mask has been rewritten, so a caller gets the identity numbering 0, 1, 2, ... even
  // when nothing is deleted.
  if (which.empty()) return;
  model_.deleteRows(static_cast<int>(which.size()), which.data());
  eraseEntries(dualSol_, which);
}

void LpClp::deleteCols(std::vector<int>& mask) {
  std::vector<int> which = renumber(mask, model_.numberColumns());
  if (which.empty()) return;
  model_.deleteColumns(static_cast<int>(which.size()), which.data());
  eraseEntries(colSol_, which);
  eraseEntries(reducedSol_, which);
}

// Both ends are included: 2 and 4 remove three columns, and the former column 5 becomes column 2.
// A reversed pair is an empty range and returns before the range check.
void LpClp::deleteCols(int first, int last) {
  if (first > last) return;
  if (first < 0 || last >= model_.numberColumns()) lpError();
  std::vector<int> which;
  for (int j = first; j <= last; ++j) which.push_back(j);
  model_.deleteColumns(static_cast<int>(which.size()), which.data());
  eraseEntries(colSol_, which);
  eraseEntries(reducedSol_, which);
}

// costs[0] belongs to column first, not to column 0. The costs are checked in a loop of their own,
// so one bad value leaves the whole objective unchanged.
void LpClp::setColObjs(int first, int last, const double* costs) {
  if (first > last) return;
  if (first < 0 || last >= model_.numberColumns() || costs == nullptr) lpError();
  for (int j = first; j <= last; ++j)
    if (!isUsableCost(costs[j - first])) lpError();
  for (int j = first; j <= last; ++j) model_.setObjectiveCoefficient(j, costs[j - first]);
  primalPending_ = true;
}

void LpClp::setColBounds(int column, double lower, double upper) {
  if (column < 0 || column >= model_.numberColumns()) lpError();
  checkBounds(lower, upper);
  // Moving a bound leaves the reduced costs alone, so this asks for no primal run; a primal run
  // already pending from new columns or costs stays pending.
  model_.setColumnBounds(column, toCoin(lower), toCoin(upper));
}

// The column must exist; unlike setColBounds(), the getters do not check the index.
double LpClp::getColLower(int column) const { return fromCoin(model_.getColLower()[column]); }
double LpClp::getColUpper(int column) const { return fromCoin(model_.getColUpper()[column]); }

std::vector<int> LpClp::getBasicVariables() const {
  std::vector<int> basic;
  // CLP stores columns before rows and keeps the status in the low three bits, hence the mask with
  // 7. Basic row slacks are not reported, so the result can be shorter than the number of rows.
  const unsigned char* status = model_.statusArray();
  if (status == nullptr) return basic;
  for (int j = 0; j < model_.numberColumns(); ++j)
    if ((status[j] & 7) == ClpSimplex::basic) basic.push_back(j);
  return basic;
}

const std::vector<double>& LpClp::getRowLower() const {
  const double* lo = model_.getRowLower();
  // The returned reference is to a buffer that the next call overwrites.
  rowLower_.resize(static_cast<std::size_t>(model_.numberRows()));
  for (std::size_t i = 0; i < rowLower_.size(); ++i) rowLower_[i] = fromCoin(lo[i]);
  return rowLower_;
}

const std::vector<double>& LpClp::getRowUpper() const {
  const double* up = model_.getRowUpper();
  rowUpper_.resize(static_cast<std::size_t>(model_.numberRows()));
  for (std::size_t i = 0; i < rowUpper_.size(); ++i) rowUpper_[i] = fromCoin(up[i]);
  return rowUpper_;
}

bool LpClp::hasUnboundedEmptyColumn() const {
  const CoinPackedMatrix* matrix = model_.matrix();
  const int* lengths = matrix != nullptr ? matrix->getVectorLengths() : nullptr;
  const double* cost = model_.objective();
  for (int j = 0; j < model_.numberColumns(); ++j) {
    // No row restrains an empty column, so cost and bounds decide alone: cost -2 with no upper
    // bound lowers the objective forever.
    if (lengths != nullptr && lengths[j] > 0) continue;
    if ((cost[j] < 0 && model_.getColUpper()[j] >= COIN_DBL_MAX) ||
        (cost[j] > 0 && model_.getColLower()[j] <= -COIN_DBL_MAX))
      return true;
  }
  return false;
}

std::vector<double> LpClp::checkedRay(const ClpSimplex& model, const double* ray) {
  const int n = model.numberColumns();
  if (ray == nullptr) return {};
  double scale = 0.0;
  for (int j = 0; j < n; ++j) {
    if (!std::isfinite(ray[j])) return {};
    scale = std::max(scale, std::abs(ray[j]));
  }
  if (scale == 0.0) return {};
  std::vector<double> r(ray, ray + n);
  // Scaling first makes the tolerance relative to the largest entry: {0, -4, 2} becomes {0, -1,
  // 0.5}.
  for (double& v : r) v /= scale;
  constexpr double kTol = 1e-7;
  const double* lower = model.getColLower();
  const double* upper = model.getColUpper();
  const double* cost = model.objective();
  double descent = 0.0;
  for (int j = 0; j < n; ++j) {
    // A ray must be followable for any distance, so a finite lower bound forbids a negative entry
    // and a finite upper bound a positive one.
    if ((lower[j] > -COIN_DBL_MAX && r[j] < -kTol) || (upper[j] < COIN_DBL_MAX && r[j] > kTol)) return {};
    descent += cost[j] * r[j];
  }
  // Written as a negation so that a NaN sum is rejected as well. With costs {1, 3, 2} the scaled
  // ray {0, -1, 0.5} sums to -2 and passes.
  if (!(descent < -kTol)) return {};
  std::vector<double> activity(static_cast<std::size_t>(model.numberRows()), 0.0);
  // The product is the change of each row's activity per unit step. An equality row has two finite
  // sides, so its change must be zero within the tolerance.
  model.matrix()->times(r.data(), activity.data());
  const double* rowLower = model.getRowLower();
  const double* rowUpper = model.getRowUpper();
  for (std::size_t i = 0; i < activity.size(); ++i) {
    if (rowLower[i] > -COIN_DBL_MAX && activity[i] < -kTol) return {};
    if (rowUpper[i] < COIN_DBL_MAX && activity[i] > kTol) return {};
  }
  return r;
}

std::vector<double> LpClp::getUnboundedRay() {
  if (!unbounded_) return {};
  std::vector<double> ray;
  {
    // CLP hands over an array allocated with new[], which the caller must free.
    std::unique_ptr<double[]> own(model_.unboundedRay());
    ray = checkedRay(model_, own.get());
  }
  if (ray.empty()) {
    // Covers both the copying of the model and the run on the copy.
    std::lock_guard lock(clpMutex());
    try {
      // The copy prints through this object's silent handler.
      ClpSimplex copy(model_);
      // Run on the copy so that the basis, status and solution of model_ survive the query.
      copy.primal();
      std::unique_ptr<double[]> own(copy.status() == 2 ? copy.unboundedRay() : nullptr);
      ray = checkedRay(copy, own.get());
    } catch (const CoinError&) {
      ray.clear();
    }
  }
  // The last resort. If this fails too, the result is empty although unbounded_ is set, so callers
  // must be ready for an empty ray.
  if (ray.empty() && hasUnboundedEmptyColumn()) {
    const CoinPackedMatrix* matrix = model_.matrix();
    const int* lengths = matrix != nullptr ? matrix->getVectorLengths() : nullptr;
    const double* cost = model_.objective();
    ray.assign(static_cast<std::size_t>(model_.numberColumns()), 0.0);
    for (int j = 0; j < model_.numberColumns(); ++j) {
      if (lengths != nullptr && lengths[j] > 0) continue;
      if (cost[j] < 0 && model_.getColUpper()[j] >= COIN_DBL_MAX) ray[static_cast<std::size_t>(j)] = 1.0;
      if (cost[j] > 0 && model_.getColLower()[j] <= -COIN_DBL_MAX) ray[static_cast<std::size_t>(j)] = -1.0;
    }
  }
  return ray;
}

LpInterface::LpStatus LpClp::runOnce(Algorithm algorithm, const Attempt& attempt) {
  bool failed = false;
  try {
    // The lock ends with the simplex run; the status is read and the hook called without it.
    std::lock_guard lock(clpMutex());
    if (algorithm == Algorithm::Primal)
      model_.primal();
    else
      model_.dual();
  } catch (const CoinError&) {
    failed = true;
  }
  const int status = model_.status();
  const int secondary = model_.secondaryStatus();
  // A failed empty-problem check (an empty row out of its bounds, an empty
  // column improving without limit) is an answer, not numerical trouble.
  const bool emptyCheck = status == 4 && secondary == 6;
  // Status 4 is a run stopped by errors. Status 0 with a secondary status of 2 to 4 is optimal for
  // the scaled problem only, with infeasibilities left after unscaling, so it is retried as well.
  failed = failed || (status == 4 && !emptyCheck) || (status == 0 && secondary >= 2 && secondary <= 4);
  // The hook can turn a success into a failure but not the reverse.
  if (runHook_ && runHook_(attempt)) failed = true;
  // An infeasible LP also returns NotOptimal; this flag is what tells the two apart.
  unbounded_ = !failed && (status == 2 || (emptyCheck && hasUnboundedEmptyColumn()));
  if (failed) return LpStatus::Error;
  return status == 0 ? LpStatus::Optimal : LpStatus::NotOptimal;
}

LpInterface::LpStatus LpClp::solve() {
  const Algorithm algorithm = primalPending_ ? Algorithm::Primal : Algorithm::Dual;
  LpStatus status = runOnce(algorithm, Attempt{});
  if (status == LpStatus::Error) {
    logger_.asyncLogger->debug("LP numerical instability detected");
    const unsigned n = settings_.Lp_MaxIterationsRecover;
    // With n = 10 this is 8: retries 1 to 8 keep the current basis and change the seed, 9 and 10
    // start from the slack basis. With n = 1 it is 0, so the single retry starts clean; with n = 0
    // there is none.
    const unsigned firstClear = n * 8u / 10u;
    for (unsigned k = 0; k < n && status == LpStatus::Error; ++k) {
      Attempt attempt{k + 1, k >= firstClear, nextSeed()};
      if (attempt.cleared) model_.allSlackBasis(true);
      model_.setRandomSeed(attempt.seed);
      status = runOnce(attempt.cleared ? Algorithm::Dual : algorithm, attempt);
    }
  }
  // Done after a failure too, so the vectors always match the model's size; their values are then
  // those of the last failed run.
  copySolution();
  primalPending_ = false;
  return status;
}

void LpClp::copySolution() {
  const auto rows = static_cast<std::size_t>(model_.numberRows());
  const auto cols = static_cast<std::size_t>(model_.numberColumns());
  const double* x = model_.primalColumnSolution();
  const double* d = model_.dualColumnSolution();
  const double* y = model_.dualRowSolution();
  // Copied because the arrays belong to the model, which may replace them when it is changed or
  // solved again.
  colSol_.assign(x, x + cols);
  reducedSol_.assign(d, d + cols);
  dualSol_.assign(y, y + rows);
  objective_ = model_.objectiveValue();
}

std::unique_ptr<LpInterface> LpClp::clone() {
  std::lock_guard lock(clpMutex());
  // make_unique cannot reach the private constructor. The clone takes over solution, objective and
  // flags without solving again.
  return std::unique_ptr<LpInterface>(new LpClp(*this, 0));
}

void LpClp::writeModel(const std::string& fileName) const {
  const std::string ext = ".lp";
  // A name that is just ".lp" has no stem and is written as MPS.
  if (fileName.size() > ext.size() && fileName.compare(fileName.size() - ext.size(), ext.size(), ext) == 0) {
    // writeLp() appends the extension itself, so "a.lp" is passed as "a" and "lp".
    model_.writeLp(fileName.substr(0, fileName.size() - ext.size()).c_str(), "lp");
  } else if (model_.writeMps(fileName.c_str()) != 0) {
    throw std::domain_error("File could not open");
  }
}

double LpClp::getInfinity() { return kInf; }

// Returns a pointer to a record inside this object, which the next call rewrites.
const void* LpClp::getBasis() const {
  basis_.rows = model_.numberRows();
  basis_.cols = model_.numberColumns();
  const auto size = static_cast<std::size_t>(basis_.rows + basis_.cols);
  const unsigned char* status = model_.statusArray();
  if (status != nullptr) {
    basis_.status.assign(status, status + size);
  } else {
    // Without statuses the slack basis is reported: 2 columns and 3 rows give two entries at lower
    // bound, then three basic ones.
    basis_.status.assign(size, static_cast<unsigned char>(ClpSimplex::basic));
    std::fill_n(basis_.status.begin(), basis_.cols, static_cast<unsigned char>(ClpSimplex::atLowerBound));
  }
  return &basis_;
}

void LpClp::setBasis(const void* basis) {
  // The cast is unchecked, so the pointer must come from getBasis() of an LpClp. The size test
  // matters because copyinStatus() gets no length and reads one byte per column and row.
  const auto* b = static_cast<const Basis*>(basis);
  if (b == nullptr || b->rows != model_.numberRows() || b->cols != model_.numberColumns() ||
      b->status.size() != static_cast<std::size_t>(b->rows + b->cols))
    throw std::domain_error("Basis does not fit the LP");
  model_.copyinStatus(b->status.data());
}

}  // namespace ravlen::lp
