#pragma once

// LpHighs: the master linear programme over one Highs object. HiGHS prints
// nothing and runs on the calling thread only: its scheduler is per thread,
// so objects on different threads never share solver state.
//
// Threading: one object is used by one thread at a time. clone() only reads
// this object, so several threads may clone it at once while nobody changes
// it. The recovery seeds come from one process-wide generator behind a lock.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Highs.h>

#include "core/exec.hpp"
#include "core/logger.hpp"
#include "core/settings.hpp"
#include "master/lp_interface.hpp"

namespace ravlen::lp {

class LpHighs final : public LpInterface {
 public:
  // One run inside solve(): attempt 0 is the first run, attempt k + 1 the
  // k-th retry; cleared when the retry started from a cleared solver.
  struct Attempt {
    unsigned index = 0;
    bool cleared = false;
    int seed = -1;
  };
  // Test hook: called after every run; returning true turns the run into a
  // numerical failure.
  using RunHook = std::function<bool(const Attempt&)>;

  LpHighs(Logger& logger, Settings& settings, Exec& exec);
  ~LpHighs() override;
  LpHighs(const LpHighs&) = delete;
  LpHighs& operator=(const LpHighs&) = delete;

  void addRows(int count, const double* lower, const double* upper, int nonzeros, const int* starts,
               const int* indices, const double* values) override;
  void addRow(double lower, double upper, int nonzeros, const int* indices, const double* values) override;
  void addCols(int count, const double* costs, const double* lower, const double* upper, int nonzeros,
               const int* starts, const int* indices, const double* values) override;
  int getNumRows() const override;
  int getNumCols() const override;
  void deleteRows(std::vector<int>& mask) override;
  void deleteCols(std::vector<int>& mask) override;
  void deleteCols(int first, int last) override;
  void setColObjs(int first, int last, const double* costs) override;
  void setColBounds(int column, double lower, double upper) override;
  double getColLower(int column) const override;
  double getColUpper(int column) const override;
  const std::vector<double>& getColSol() const override { return colSol_; }
  std::vector<int> getBasicVariables() const override;
  const std::vector<double>& getReducedSol() const override { return reducedSol_; }
  const std::vector<double>& getDualSol() const override { return dualSol_; }
  const std::vector<double>& getRowLower() const override;
  const std::vector<double>& getRowUpper() const override;
  // The recovery retries' seeds hold for the retries only: every solve
  // starts with the seed this object had.
  LpStatus solve() override;
  void setIterationLimit(uint64_t iterations) override;
  bool stoppedDualFeasible() const override { return stoppedDualFeasible_; }
  // The simplex polls the stop request of Exec at every iteration.
  bool interrupted() const override { return interrupted_; }
  // The copy solves its model once from the source's basis: HiGHS fixes an
  // LP's scaling on its first solve, so later rows or bounds a copy solves
  // with never change how it solves its model.
  std::unique_ptr<LpInterface> clone() override;
  // HiGHS picks the format from the extension (".mps", ".lp").
  void writeModel(const std::string& fileName) const override;
  double getInfinity() override;
  double getObjectiveValue() const override { return objective_; }
  // Valid until this object next changes; calls that only read keep it.
  const void* getBasis() const override;
  void getStatuses(std::vector<VarStatus>& cols, std::vector<VarStatus>& rows) const override;
  void setStatuses(const std::vector<VarStatus>& cols, const std::vector<VarStatus>& rows) override;
  void setBasis(const void* basis) override;
  bool isUnbounded() const override { return unbounded_; }
  // HiGHS's primal ray when it passes the check, else a ray along the empty
  // columns that improve without limit.
  std::vector<double> getUnboundedRay() override;

  void setRunHook(RunHook hook) { runHook_ = std::move(hook); }
  // Test hook: the iteration count at which a run counts as stalled; 0
  // for the default, which grows with the programme's size.
  void setStallLimit(uint64_t iterations) { stallLimit_ = iterations; }

 private:
  LpStatus runOnce(const Attempt& attempt);
  // The iterations at which a run counts as stalled; each run stops at it,
  // or at the caller's limit where that is lower.
  uint64_t stallCap() const;
  // Before the rows `rows` or the columns `cols` (ascending) are deleted.
  void keepBasisThroughDeletion(const std::vector<int>& rows, const std::vector<int>& cols);
  void copySolution();
  bool emptyColumnRay(std::vector<double>& ray) const;
  // The row activities of the column values `x`.
  std::vector<double> activity(const std::vector<double>& x) const;

  Logger& logger_;
  Settings& settings_;
  Exec& exec_;
  // Mutable: HiGHS's writeModel is not const.
  mutable Highs highs_;
  std::vector<double> colSol_;
  std::vector<double> reducedSol_;
  std::vector<double> dualSol_;
  double objective_ = 0.0;
  bool unbounded_ = false;
  bool stoppedDualFeasible_ = false;
  bool interrupted_ = false;
  // Changes since the last solve: new columns or costs want the primal
  // simplex, as long as the basis stays primal feasible; otherwise the dual.
  bool primalPending_ = false;
  // The last solve ended primal feasible, and no new row, bound or basis
  // has changed that since. Entering phase one changes the costs of an
  // infeasible basis, which the primal simplex takes thousands of
  // iterations to mend while the basis is dual feasible for the new costs.
  bool primalFeasible_ = false;
  RunHook runHook_;
  // The caller's iteration limit; 0 for none.
  uint64_t iterationLimit_ = 0;
  uint64_t stallLimit_ = 0;
};

}  // namespace ravlen::lp
