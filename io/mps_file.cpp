/*
 * Converts a LinearProgram to free MPS text and reads MPS files back through CoinUtils. The writer
 * checks all names and values first and then emits the sections in order, so a refused program
 * yields no text. The reader first scans the raw text for what the library cannot handle, then
 * runs the library with its messages captured and standard output silenced, and finally copies the
 * result into a LinearProgram. The row count taken by the scan is compared with the library's,
 * which exposes rows that were dropped on the way.
 */
#include "io/mps_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <CoinError.hpp>
#include <CoinFinite.hpp>
#include <CoinMessageHandler.hpp>
#include <CoinMpsIO.hpp>
#include <CoinPackedMatrix.hpp>

#include "io/text_util.hpp"

namespace ravlen::io {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The N line in ROWS and the cost entries in COLUMNS must use the same name, or the costs would
// refer to an unknown row.
constexpr const char* kObjective = "OBJROW";

// ---- writing -------------------------------------------------------------

[[noreturn]] void cannotCarry(std::string_view what, double value, std::string_view item) {
  std::string message = "Cannot write an MPS file: the ";
  message += what;
  message += ' ';
  message += formatDouble(value);
  message += " of ";
  message += printable(item);
  message += " cannot be carried by MPS (NaN, infinite, or a magnitude outside 1e-290 to 1e290)";
  throw std::domain_error(message);
}

// NaN fails every comparison and infinity exceeds the upper limit, so both give false. Zero of
// either sign is accepted although it lies below the smallest magnitude.
bool carried(double value) {
  const double a = std::abs(value);
  return a == 0.0 || (a >= kMpsMinMagnitude && a <= kMpsMaxMagnitude);
}

void checkValue(std::string_view what, double value, std::string_view item) {
  if (!carried(value)) cannotCarry(what, value, item);
}

// Infinite bounds pass because BOUNDS has its own line types for them. Finite ones have a tighter
// limit than coefficients: -1e26 is a valid magnitude but is refused here, while exactly 1e25 is
// accepted.
void checkBound(std::string_view what, double value, std::string_view item) {
  if (std::isinf(value)) return;
  if (std::isnan(value) || !carried(value)) cannotCarry(what, value, item);
  if (std::abs(value) > kMpsMaxBound) {
    std::string message = "Cannot write an MPS file: the ";
    message += what;
    message += ' ';
    message += formatDouble(value);
    message += " of ";
    message += printable(item);
    message += " would read back as infinite (MPS column bounds beyond 1e25 are infinite)";
    throw std::domain_error(message);
  }
}

void checkName(const std::string& name, std::string_view what) {
  bool bad = name.empty() || name.size() > kMpsMaxField;
  // Free MPS separates fields by blanks, so a name with a blank would read back as two fields. The
  // cast keeps bytes above 0x7f from being negative, which would make them count as control
  // characters.
  for (const char c : name)
    if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') bad = true;
  if (bad)
    throw std::domain_error("Cannot write an MPS file: the " + std::string(what) + " name \"" + printable(name) +
                            "\" is empty, has blanks or is longer than 150 characters");
}

// The leading blanks matter: a line that starts in the first column is taken for a section header,
// by scanMps as well.
void appendLine(std::string& out, std::initializer_list<std::string_view> fields) {
  out += "   ";
  for (const std::string_view f : fields) {
    out += ' ';
    out += f;
  }
  out += '\n';
}

}  // namespace

std::string mpsText(const LinearProgram& lp) {
  const std::size_t numCols = lp.colNames.size();
  const std::size_t numRows = lp.rowNames.size();
  for (const std::string& name : lp.colNames) checkName(name, "column");
  for (const std::string& name : lp.rowNames) checkName(name, "row");

  // Row types and right-hand sides; a row without finite bound stays a row
  // as "L" with the largest double, which reads back as infinite.
  std::vector<char> type(numRows);
  std::vector<double> rhs(numRows);
  for (std::size_t i = 0; i < numRows; ++i) {
    const double lower = lp.rowLower[i];
    const double upper = lp.rowUpper[i];
    const std::string& row = lp.rowNames[i];
    if (std::isnan(lower) || std::isnan(upper)) cannotCarry("right-hand side", std::nan(""), "row " + row);
    // Tested before the one-sided cases so that two equal infinities are refused here. Bounds 2
    // and 2 give E with 2, -inf and 7 give L with 7, 3 and inf give G with 3.
    if (lower == upper) {
      if (std::isinf(lower)) cannotCarry("right-hand side", lower, "row " + row);
      type[i] = 'E';
      rhs[i] = lower;
    } else if (lower == -kInf) {
      if (upper == -kInf) cannotCarry("right-hand side", upper, "row " + row);
      type[i] = 'L';
      rhs[i] = upper == kInf ? std::numeric_limits<double>::max() : upper;
    } else if (upper == kInf) {
      if (lower == kInf) cannotCarry("right-hand side", lower, "row " + row);
      type[i] = 'G';
      rhs[i] = lower;
    } else {
      // A row such as 1 <= row <= 3 would need a RANGES section, which this writer does not
      // produce.
      throw std::logic_error("A row with two finite bounds cannot be written");
    }
    // The largest double, about 1.8e308, lies above the 1e290 limit, so the row without finite
    // bound has to bypass the check.
    if (rhs[i] != std::numeric_limits<double>::max()) checkValue("right-hand side", rhs[i], "row " + row);
  }

  // Entries by column, in row order.
  std::vector<std::vector<std::pair<std::size_t, double>>> byColumn(numCols);
  // The program stores its entries by row, but COLUMNS lists them by column. Rows are visited in
  // ascending order, so each column's list is in row order without sorting.
  for (std::size_t i = 0; i < numRows; ++i)
    for (const auto& [col, coef] : lp.rowEntries[i]) {
      const auto j = static_cast<std::size_t>(col);
      if (!carried(coef))
        cannotCarry("coefficient", coef, "column " + lp.colNames[j] + " in row " + lp.rowNames[i]);
      byColumn[j].emplace_back(i, coef);
    }
  for (std::size_t j = 0; j < numCols; ++j) {
    const std::string item = "column " + lp.colNames[j];
    checkValue("objective coefficient", lp.colCost[j], item);
    checkBound("lower bound", lp.colLower[j], item);
    checkBound("upper bound", lp.colUpper[j], item);
    // checkBound lets infinities through, but a lower bound of +inf or an upper bound of -inf
    // leaves no feasible value and has no line type below.
    if (lp.colLower[j] == kInf || lp.colUpper[j] == -kInf) cannotCarry("bound", kInf, item);
  }

  // FREE on the NAME line tells the CoinUtils reader to split fields at blanks instead of at fixed
  // card columns.
  std::string out = "NAME RAVLEN FREE\nROWS\n N  ";
  out += kObjective;
  out += '\n';
  for (std::size_t i = 0; i < numRows; ++i) {
    out += ' ';
    out += type[i];
    out += "  ";
    out += lp.rowNames[i];
    out += '\n';
  }
  out += "COLUMNS\n";
  // True while an integer block is open. For columns continuous, integer, integer, continuous,
  // MARKER0 with INTORG precedes the second and MARKER1 with INTEND the fourth; the counter keeps
  // marker names distinct.
  bool inIntegers = false;
  int marker = 0;
  for (std::size_t j = 0; j < numCols; ++j) {
    const bool integer = lp.colType[j] == LinearProgram::ColumnType::Integer;
    if (integer != inIntegers) {
      appendLine(out, {"MARKER" + std::to_string(marker++), "'MARKER'", integer ? "'INTORG'" : "'INTEND'"});
      inIntegers = integer;
    }
    const std::string& name = lp.colNames[j];
    // The objective entry is written also when zero, so that every column
    // is in the file.
    if (lp.colCost[j] != 0.0 || byColumn[j].empty()) appendLine(out, {name, kObjective, formatDouble(lp.colCost[j])});
    for (const auto& [row, coef] : byColumn[j]) appendLine(out, {name, lp.rowNames[row], formatDouble(coef)});
  }
  // The loop closes a block only when a non-integer column follows, so a block that reaches the
  // last column is closed here.
  if (inIntegers) appendLine(out, {"MARKER" + std::to_string(marker), "'MARKER'", "'INTEND'"});
  out += "RHS\n";
  // A row without an RHS line reads back with right-hand side 0, so zeros are left out.
  for (std::size_t i = 0; i < numRows; ++i)
    if (rhs[i] != 0.0) appendLine(out, {"RHS", lp.rowNames[i], formatDouble(rhs[i])});
  out += "BOUNDS\n";
  for (std::size_t j = 0; j < numCols; ++j) {
    const std::string& name = lp.colNames[j];
    const double lower = lp.colLower[j];
    const double upper = lp.colUpper[j];
    // Integer columns get bound lines even for 0 to inf, because some MPS readers give an integer
    // column without bounds an upper bound of 1. The signbit test below makes a lower bound of
    // -0.0 count as non-default, which == alone would miss.
    const bool integer = lp.colType[j] == LinearProgram::ColumnType::Integer;
    // The default bounds of a continuous column need no line.
    if (!integer && lower == 0.0 && !std::signbit(lower) && upper == kInf) continue;
    // Equal bounds are finite here, since the checks above refused a lower bound of +inf and an
    // upper bound of -inf.
    if (lower == upper) {
      out += " FX BOUND " + name + ' ' + formatDouble(lower) + '\n';
    } else if (lower == -kInf && upper == kInf) {
      out += " FR BOUND " + name + '\n';
    } else {
      // The upper bound first: a negative "UP" on a column whose lower
      // bound is still the default 0 makes readers drop that lower bound.
      out += upper == kInf ? " PL BOUND " + name + '\n' : " UP BOUND " + name + ' ' + formatDouble(upper) + '\n';
      // Bounds -3 and -1 give UP -1 and then LO -3, so the lower bound is set explicitly whatever
      // the reader did on UP. A lower bound of 0 is written too.
      out += lower == -kInf ? " MI BOUND " + name + '\n' : " LO BOUND " + name + ' ' + formatDouble(lower) + '\n';
    }
  }
  out += "ENDATA\n";
  return out;
}

void writeMpsFile(const LinearProgram& lp, const std::string& path) {
  // The text is complete before writeWholeFile is called, so a program that is refused leaves an
  // existing file untouched.
  writeWholeFile(path, mpsText(lp), "MPS file");
}

// ---- reading -------------------------------------------------------------

namespace {

// line is empty for failures that belong to no single line. The reason can quote bytes of the
// file, so it goes through printable like the path.
[[noreturn]] void failRead(const std::string& path, std::optional<std::size_t> line, std::string_view why) {
  std::string message = "Could not read the MPS file ";
  message += printable(path);
  if (line) {
    message += ", line ";
    message += std::to_string(*line);
  }
  message += ": ";
  message += printable(why);
  throw std::domain_error(message);
}

// What the scan before the library learns of the file.
struct MpsScan {
  std::size_t constraintRows = 0;  // E, L and G rows of the ROWS section
};

// Refuses what the library would crash on, drop silently or misread.
MpsScan scanMps(const std::string& path, const std::string& text) {
  MpsScan scan;
  std::string section;
  std::size_t lineNumber = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\n', pos);
    // A last line without newline ends at the end of the text; pos then becomes size + 1 and the
    // loop stops.
    if (end == std::string::npos) end = text.size();
    ++lineNumber;
    std::string_view line = std::string_view(text).substr(pos, end - pos);
    pos = end + 1;
    // The length includes trailing blanks and a carriage return. This check and the NUL check come
    // before the comment test, so they apply to lines starting with '*' as well.
    if (line.size() > kMpsMaxLine) failRead(path, lineNumber, "a line longer than 512 characters");
    if (line.find('\0') != std::string_view::npos) failRead(path, lineNumber, "a NUL byte");
    if (line.empty() || line.front() == '*') continue;
    const std::vector<std::string_view> fields = splitFields(line);
    for (const std::string_view f : fields)
      if (f.size() > kMpsMaxField) failRead(path, lineNumber, "a field longer than 150 characters");
    if (fields.empty()) continue;
    if (line.front() != ' ' && line.front() != '\t') {
      const std::string_view word = fields.front();
      // The objective sense may stand unindented on its own line. It is no section header, so
      // section stays OBJSENSE and the word is not refused below.
      if (section == "OBJSENSE" &&
          (word == "MAX" || word == "MIN" || word == "MAXIMIZE" || word == "MINIMIZE"))
        continue;
      // A closed list, compared in upper case only: "rows" is refused just like an unknown
      // section.
      if (word != "NAME" && word != "ROWS" && word != "COLUMNS" && word != "RHS" && word != "RANGES" &&
          word != "BOUNDS" && word != "ENDATA" && word != "OBJSENSE")
        failRead(path, lineNumber, "section \"" + std::string(word) + "\" is not supported");
      section = std::string(word);
      continue;
    }
    if (section == "ROWS") {
      const std::string_view kind = fields.front();
      // N rows are not counted, because the number is compared with getNumRows, which leaves out
      // the objective.
      if (kind == "E" || kind == "L" || kind == "G" || kind == "e" || kind == "l" || kind == "g")
        ++scan.constraintRows;
    }
  }
  return scan;
}

// Keeps the first error (else the first warning) of the library; prints
// nothing.
class CapturingHandler : public CoinMessageHandler {
 public:
  // Each severity has its own slot, filled once. An error that comes after a warning is therefore
  // still kept, and reason() prefers it; messages of other severities go to ignored_, which is not
  // reported.
  int print() override {
    const char severity = currentMessage().severity();
    std::string& slot = severity == 'E' || severity == 'S' ? error_ : severity == 'W' ? warning_ : ignored_;
    if (slot.empty()) {
      std::string_view text = messageBuffer();
      // "Coin3001E Bad image ..." without the message code.
      const std::size_t blank = text.find(' ');
      if (text.starts_with("Coin") && blank != std::string_view::npos) text.remove_prefix(blank + 1);
      slot = std::string(text);
    }
    return 0;
  }
  // Empty when neither an error nor a warning was captured; readMpsFile then reports the error
  // count instead.
  std::string reason() const { return !error_.empty() ? error_ : warning_; }

 private:
  std::string error_;
  std::string warning_;
  std::string ignored_;
};

// Sends standard output to /dev/null while alive. CoinMpsIO prints some
// notices with printf, past the message handler (on an objective sense, on
// repeated names). Reads run on the calling thread and take milliseconds;
// what other threads print to standard output meanwhile is lost too. The
// mutex keeps two silenced reads from mixing up the saved descriptor.
class SilencedStdout {
 public:
  // The lock is taken before the descriptor is changed. As a member, it is released only after the
  // destructor's body has restored standard output.
  SilencedStdout() : lock_(mutex()) {
    // Text already buffered belongs to the real standard output and must leave before the
    // descriptor is switched.
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    // Without a saved copy the output could not be restored, so nothing is redirected then; the
    // read goes on with its notices visible.
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDOUT_FILENO);
    if (null >= 0) ::close(null);
  }
  ~SilencedStdout() {
    // The library's printf text may still sit in the buffer. Flushing before the restore sends it
    // to /dev/null; afterwards it would appear on the real output.
    std::fflush(stdout);
    if (saved_ >= 0) {
      ::dup2(saved_, STDOUT_FILENO);
      ::close(saved_);
    }
  }
  SilencedStdout(const SilencedStdout&) = delete;
  SilencedStdout& operator=(const SilencedStdout&) = delete;

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  std::lock_guard<std::mutex> lock_;
  int saved_ = -1;
};

// CoinUtils marks infinity by COIN_DBL_MAX; values at or beyond it are infinite.
double fromCoin(double value) {
  // COIN_DBL_MAX is the largest double, so an "L" row written with that value gets an infinite
  // upper bound again. A true infinity takes the same path, and NaN passes unchanged.
  if (value >= COIN_DBL_MAX) return kInf;
  if (value <= -COIN_DBL_MAX) return -kInf;
  return value;
}

}  // namespace

LinearProgram readMpsFile(const std::string& path) {
  // Reading it here first also keeps the library from trying other names (".gz").
  const MpsScan scan = scanMps(path, readWholeFile(path));

  // Declared before the reader, which keeps a pointer to it, so that it is destroyed after the
  // reader.
  CapturingHandler handler;
  CoinMpsIO reader;
  reader.passInMessageHandler(&handler);
  reader.setSmallElementValue(0.0);  // keep tiny coefficients as written
  // Infinities may arrive as this value or as COIN_DBL_MAX; fromCoin turns both into kInf.
  reader.setInfinity(kInf);
  int errors = 0;
  {
    // The silence lasts for this block only. If failRead throws from the catch clause, unwinding
    // restores standard output too.
    const SilencedStdout silence;
    try {
      errors = reader.readMps(path.c_str(), "");
    } catch (const CoinError& e) {
      failRead(path, std::nullopt, e.message());
    }
  }
  if (errors != 0) {
    const std::string reason = handler.reason();
    failRead(path, std::nullopt, reason.empty() ? "the library reports " + std::to_string(errors) + " errors" : reason);
  }
  const int numCols = reader.getNumCols();
  const int numRows = reader.getNumRows();
  // The library can drop a row and still report no error. If the scan saw five E, L and G rows and
  // only four arrive, the read fails rather than returning a smaller program.
  if (static_cast<std::size_t>(numRows) != scan.constraintRows)
    failRead(path, std::nullopt,
             "the ROWS section has " + std::to_string(scan.constraintRows) + " constraint rows but " +
                 std::to_string(numRows) + " could be read (a row with an invalid bound?)");

  LinearProgram lp;
  for (int j = 0; j < numCols; ++j) {
    // Kinds other than 0 and 1, such as semi-continuous, become Other, so they stay
    // distinguishable from plain continuous and integer columns.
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
    // With no matrix, or one with fewer rows than numRows, the row gets an empty list. One list is
    // pushed per row in any case, which keeps rowEntries parallel to rowNames.
    if (rows != nullptr && i < rows->getMajorDim()) {
      const CoinShallowPackedVector row = rows->getVector(i);
      for (int k = 0; k < row.getNumElements(); ++k) entries.emplace_back(row.getIndices()[k], row.getElements()[k]);
    }
    lp.rowEntries.push_back(std::move(entries));
  }
  return lp;
}

}  // namespace ravlen::io
