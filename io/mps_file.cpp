#include "io/mps_file.hpp"

#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>

#include <CoinError.hpp>
#include <CoinFinite.hpp>
#include <CoinMessageHandler.hpp>
#include <CoinMpsIO.hpp>
#include <CoinPackedMatrix.hpp>

namespace ravlen::io {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Swallows every message, errors included: failures come back as return
// codes and become exceptions here.
class QuietHandler : public CoinMessageHandler {
 public:
  int print() override { return 0; }
};

// CoinUtils marks infinity by COIN_DBL_MAX; values at or beyond it are infinite.
double fromCoin(double value) {
  if (value >= COIN_DBL_MAX) return kInf;
  if (value <= -COIN_DBL_MAX) return -kInf;
  return value;
}

// Name of the helper row that keeps empty columns in the file. It is free,
// and CoinMpsIO drops free rows other than the objective when reading.
constexpr const char* kKeepRow = "keep_columns";

}  // namespace

void writeMpsFile(const LinearProgram& lp, const std::string& path) {
  const int numCols = static_cast<int>(lp.colNames.size());
  CoinPackedMatrix matrix(false, 0, 0);  // row-ordered
  matrix.setDimensions(0, numCols);
  std::vector<double> rowLower = lp.rowLower;
  std::vector<double> rowUpper = lp.rowUpper;
  std::vector<std::string> rowNames = lp.rowNames;
  std::vector<bool> used(static_cast<std::size_t>(numCols), false);
  for (std::size_t i = 0; i < lp.rowEntries.size(); ++i) {
    std::vector<int> index;
    std::vector<double> value;
    for (const auto& [col, coef] : lp.rowEntries[i]) {
      index.push_back(col);
      value.push_back(coef);
      if (coef != 0.0) used[static_cast<std::size_t>(col)] = true;
    }
    matrix.appendRow(static_cast<int>(index.size()), index.data(), value.data());
    // A row without finite bound would be written as a free row and dropped
    // on reading; an upper bound of COIN_DBL_MAX keeps it a row and still
    // reads back as infinite.
    if (rowLower[i] == -kInf && rowUpper[i] == kInf) rowUpper[i] = COIN_DBL_MAX;
  }
  // The writer leaves out columns with neither entries nor cost.
  std::vector<int> keep;
  for (int j = 0; j < numCols; ++j)
    if (!used[static_cast<std::size_t>(j)]) keep.push_back(j);
  if (!keep.empty()) {
    const std::vector<double> ones(keep.size(), 1.0);
    matrix.appendRow(static_cast<int>(keep.size()), keep.data(), ones.data());
    rowLower.push_back(-kInf);
    rowUpper.push_back(kInf);
    rowNames.emplace_back(kKeepRow);
  }

  std::vector<char> integer(lp.colType.size());
  for (std::size_t j = 0; j < integer.size(); ++j)
    integer[j] = lp.colType[j] == LinearProgram::ColumnType::Integer ? 1 : 0;

  QuietHandler handler;
  CoinMpsIO writer;
  writer.passInMessageHandler(&handler);
  // The true infinity as the library's infinity keeps COIN_DBL_MAX finite
  // for the row trick above.
  // The overload taking string vectors leaks the names; this one does not.
  std::vector<const char*> colNamePtrs;
  std::vector<const char*> rowNamePtrs;
  for (const std::string& n : lp.colNames) colNamePtrs.push_back(n.c_str());
  for (const std::string& n : rowNames) rowNamePtrs.push_back(n.c_str());
  writer.setMpsData(matrix, kInf, lp.colLower.data(), lp.colUpper.data(), lp.colCost.data(), integer.data(),
                    rowLower.data(), rowUpper.data(), colNamePtrs.data(), rowNamePtrs.data());
  int errors = 0;
  try {
    errors = writer.writeMps(path.c_str(), 0, 1, 2);
  } catch (const CoinError& e) {
    throw std::domain_error("Could not write the MPS file " + path + ": " + e.message());
  }
  if (errors != 0) throw std::domain_error("Could not write the MPS file " + path);
}

LinearProgram readMpsFile(const std::string& path) {
  // Open it here first: the library would otherwise try other names (".gz").
  if (!std::ifstream(path).is_open()) throw std::domain_error("File could not open");

  QuietHandler handler;
  CoinMpsIO reader;
  reader.passInMessageHandler(&handler);
  reader.setSmallElementValue(0.0);  // keep tiny coefficients as written
  int errors = 0;
  try {
    errors = reader.readMps(path.c_str(), "");
  } catch (const CoinError& e) {
    throw std::domain_error("Could not read the MPS file " + path + ": " + e.message());
  }
  if (errors != 0) throw std::domain_error("Could not read the MPS file " + path);

  LinearProgram lp;
  const int numCols = reader.getNumCols();
  const int numRows = reader.getNumRows();
  for (int j = 0; j < numCols; ++j) {
    const int kind = reader.isIntegerOrSemiContinuous(j);
    const auto type = kind == 0   ? LinearProgram::ColumnType::Continuous
                      : kind == 1 ? LinearProgram::ColumnType::Integer
                                  : LinearProgram::ColumnType::Other;
    const char* name = reader.columnName(j);
    lp.addColumn(name ? name : "", fromCoin(reader.getObjCoefficients()[j]), fromCoin(reader.getColLower()[j]),
                 fromCoin(reader.getColUpper()[j]), type);
  }
  const CoinPackedMatrix* rows = reader.getMatrixByRow();
  for (int i = 0; i < numRows; ++i) {
    const char* name = reader.rowName(i);
    lp.rowNames.emplace_back(name ? name : "");
    lp.rowLower.push_back(fromCoin(reader.getRowLower()[i]));
    lp.rowUpper.push_back(fromCoin(reader.getRowUpper()[i]));
    std::vector<std::pair<int, double>> entries;
    if (rows != nullptr && i < rows->getMajorDim()) {
      const CoinShallowPackedVector row = rows->getVector(i);
      for (int k = 0; k < row.getNumElements(); ++k) entries.emplace_back(row.getIndices()[k], row.getElements()[k]);
    }
    lp.rowEntries.push_back(std::move(entries));
  }
  return lp;
}

}  // namespace ravlen::io
