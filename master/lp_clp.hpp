#pragma once

// LpClp: the master linear programme over one ClpSimplex. CLP prints
// nothing: every object routes its messages into its own silent handler.
// Above this class infinite bounds are +-infinity; CLP's COIN_DBL_MAX never
// leaves it.
//
// Threading: one object is used by one thread at a time. clone() only reads
// this object, so several threads may clone it at once while nobody changes
// it. CoinUtils' factorisation keeps process-wide state, so simplex runs and
// copies of all objects are serialised by one process-wide lock; the
// recovery seeds come from one process-wide generator behind its own lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <ClpSimplex.hpp>
#include <CoinMessageHandler.hpp>

#include "core/exec.hpp"
#include "core/logger.hpp"
#include "core/settings.hpp"
#include "master/lp_interface.hpp"

namespace ravlen::lp {

class LpClp final : public LpInterface {
 public:
  // One run of the simplex inside solve(): attempt 0 is the first run,
  // attempt k + 1 the k-th retry; cleared when the retry started from a
  // slack basis.
  struct Attempt {
    unsigned index = 0;
    bool cleared = false;
    int seed = -1;
  };
  // Test hook: called after every run; returning true turns the run into a
  // numerical failure.
  using RunHook = std::function<bool(const Attempt&)>;

  LpClp(Logger& logger, Settings& settings, Exec& exec);
  ~LpClp() override;
  LpClp(const LpClp&) = delete;
  LpClp& operator=(const LpClp&) = delete;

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
  LpStatus solve() override;
  std::unique_ptr<LpInterface> clone() override;
  // MPS, or CLP's LP format for a name ending in ".lp".
  void writeModel(const std::string& fileName) const override;
  double getInfinity() override;
  double getObjectiveValue() const override { return objective_; }
  const void* getBasis() const override;
  void setBasis(const void* basis) override;
  bool isUnbounded() const override { return unbounded_; }
  // The ray of the last simplex run when it passes the check, else the
  // primal simplex's on a copy of the model, else a ray along the empty
  // columns that improve without limit.
  std::vector<double> getUnboundedRay() override;

  void setRunHook(RunHook hook) { runHook_ = std::move(hook); }

 private:
  class QuietHandler final : public CoinMessageHandler {
   public:
    int print() override { return 0; }
  };
  struct Basis {
    int rows = 0;
    int cols = 0;
    std::vector<unsigned char> status;  // columns first, then rows
  };
  enum class Algorithm : uint8_t { Dual, Primal };

  LpClp(const LpClp& other, int);
  void quiet();
  LpStatus runOnce(Algorithm algorithm, const Attempt& attempt);
  void copySolution();
  bool hasUnboundedEmptyColumn() const;
  // `ray` scaled to a largest entry of 1 when it is a direction of
  // unbounded descent of the model (bounds and rows kept to 1e-7); empty
  // otherwise.
  static std::vector<double> checkedRay(const ClpSimplex& model, const double* ray);

  Logger& logger_;
  Settings& settings_;
  Exec& exec_;
  // Declared before the model: the model refers to it until destroyed.
  QuietHandler handler_;
  ClpSimplex model_;
  std::vector<double> colSol_;
  std::vector<double> reducedSol_;
  std::vector<double> dualSol_;
  mutable std::vector<double> rowLower_;
  mutable std::vector<double> rowUpper_;
  mutable Basis basis_;
  double objective_ = 0.0;
  bool unbounded_ = false;
  // Changes since the last solve: new columns or costs want the primal
  // simplex, new rows, bounds or a basis the dual.
  bool primalPending_ = false;
  RunHook runHook_;
};

}  // namespace ravlen::lp
