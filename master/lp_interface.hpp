#pragma once

// LpInterface: every operation on the master linear programme. Rows and
// columns are addressed by their current position (0-based); matrix
// arguments are compressed (count + 1 starts are not required: starts[i] is
// the first entry of item i, the last item ends at the nonzero count).
// Infinite bounds are +-getInfinity(), which is +-infinity.
//
// Threading: one object is used by one thread at a time; clone() may be
// called by several threads at once while nobody changes the object.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ravlen::lp {

class LpInterface {
 public:
  // IterationLimit: the simplex stopped at the cap of setIterationLimit
  // before it proved anything.
  enum class LpStatus : int { Ok = 0, Error = 1, Optimal = 2, NotOptimal = 3, IterationLimit = 4 };

  virtual ~LpInterface() = default;

  virtual void addRows(int count, const double* lower, const double* upper, int nonzeros, const int* starts,
                       const int* indices, const double* values) = 0;
  virtual void addRow(double lower, double upper, int nonzeros, const int* indices, const double* values) = 0;
  virtual void addCols(int count, const double* costs, const double* lower, const double* upper, int nonzeros,
                       const int* starts, const int* indices, const double* values) = 0;
  virtual int getNumRows() const = 0;
  virtual int getNumCols() const = 0;
  // On entry 1 marks a row (column) to delete and 0 one to keep, one entry
  // per current row (column); on return each entry holds the new position of
  // a kept row (column) or -1.
  virtual void deleteRows(std::vector<int>& mask) = 0;
  virtual void deleteCols(std::vector<int>& mask) = 0;
  // Both ends included.
  virtual void deleteCols(int first, int last) = 0;
  virtual void setColObjs(int first, int last, const double* costs) = 0;
  virtual void setColBounds(int column, double lower, double upper) = 0;
  virtual double getColLower(int column) const = 0;
  virtual double getColUpper(int column) const = 0;
  // Values of the last solve. The three solution vectors keep one entry per
  // current column (row): a deletion takes the entries of the deleted items
  // with it, and items added since the solve read 0.
  virtual const std::vector<double>& getColSol() const = 0;
  // Positions of the basic columns; shorter than the row count when slacks
  // are basic.
  virtual std::vector<int> getBasicVariables() const = 0;
  virtual const std::vector<double>& getReducedSol() const = 0;
  // Row duals of the last solve, minimisation sign convention: a binding
  // <= row has a dual <= 0, a binding >= row a dual >= 0.
  virtual const std::vector<double>& getDualSol() const = 0;
  virtual const std::vector<double>& getRowLower() const = 0;
  virtual const std::vector<double>& getRowUpper() const = 0;
  // Optimal, NotOptimal (infeasible, unbounded, limits), IterationLimit or
  // Error (numerical failure after the retries); never throws on solver
  // failure.
  virtual LpStatus solve() = 0;
  // Caps the simplex iterations of every later solve; 0 lifts the cap.
  virtual void setIterationLimit(uint64_t iterations) = 0;
  // After a solve that stopped at the iteration limit: true when it stopped
  // on a dual feasible basis, whose objective (getObjectiveValue) is then a
  // lower bound of the optimum. False after any other solve.
  virtual bool stoppedDualFeasible() const = 0;
  // After a solve that returned Error: true when the stop request ended it
  // part-way, not a numerical failure. Its solution vectors then mean
  // nothing, and no bound or infeasibility may be drawn from it.
  virtual bool interrupted() const { return false; }
  // An independent copy with the same model, basis and options (the
  // iteration limit included).
  virtual std::unique_ptr<LpInterface> clone() = 0;
  virtual void writeModel(const std::string& fileName) const = 0;
  virtual double getInfinity() = 0;
  virtual double getObjectiveValue() const = 0;
  // An opaque basis record, valid until the next call on this object.
  virtual const void* getBasis() const = 0;
  // A record from getBasis of any instance with the same dimensions. The
  // next solve starts from it with nothing kept from earlier solves, as on
  // a fresh copy of this model: two instances with the same model, given
  // the same record, solve alike whatever each solved before.
  virtual void setBasis(const void* basis) = 0;
  // The status of every column and row in the basis of the last solve, by
  // position; both empty when the solver keeps none. With setStatuses, a
  // basis survives changes of the programme's rows and columns.
  enum class VarStatus : uint8_t { Basic, AtLower, AtUpper, Free };
  virtual void getStatuses(std::vector<VarStatus>& cols, std::vector<VarStatus>& rows) const {
    cols.clear();
    rows.clear();
  }
  // The next solve starts from these statuses, one per column and row (a
  // list of another size is ignored). The solver mends a basis with too
  // few or too many basic entries, or a singular one.
  virtual void setStatuses(const std::vector<VarStatus>& cols, const std::vector<VarStatus>& rows) {
    static_cast<void>(cols);
    static_cast<void>(rows);
  }
  // True when the last solve proved the programme unbounded (dual
  // infeasible); its status was then NotOptimal.
  virtual bool isUnbounded() const = 0;
  // After a solve that proved the programme unbounded: a direction of the
  // columns along which every row and column bound keeps holding and the
  // objective falls, scaled to a largest entry of 1; empty when the
  // solver has none to give.
  virtual std::vector<double> getUnboundedRay() { return {}; }
};

}  // namespace ravlen::lp
