#pragma once

#include <string>
#include <utility>
#include <vector>

#include "model/model.hpp"

namespace ravlen::io {

// The linear part of a model as the LP and MPS files hold it: named columns
// with cost, bounds and integrality, and named rows with bounds and
// entries. Infinite bounds are +-infinity.
struct LinearProgram {
  enum class ColumnType : char { Continuous = 0, Integer = 1, Other = 2 };

  std::vector<std::string> colNames;
  std::vector<double> colCost;
  std::vector<double> colLower;
  std::vector<double> colUpper;
  std::vector<ColumnType> colType;

  std::vector<std::string> rowNames;
  std::vector<double> rowLower;
  std::vector<double> rowUpper;
  std::vector<std::vector<std::pair<int, double>>> rowEntries;  // (column, coefficient)

  int addColumn(std::string name, double cost, double lower, double upper, ColumnType type);
};

// One column per master variable ("y<id>"), per vertex ("xv<g>_<v>"), per
// edge ("xe<g>_<s>_<t>_<e>") and per subproblem ("xk<k>"); one row per
// constraint ("c<id>", "_lazy" appended for lazy ones), with repeated items
// summed into one entry. Throws std::logic_error for a domain or sense
// outside its enumerators.
LinearProgram buildLinearProgram(const IModel& model);

// Adds the master variables and constraints of the program to a model that
// already holds the graphs and subproblems of the file pair. Every name is
// checked against the model; throws std::domain_error on anything that does
// not fit (the model may then hold part of it: IModel::read discards it).
void addLinearProgram(IModel& model, const LinearProgram& lp);

}  // namespace ravlen::io
