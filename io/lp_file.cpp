/*
 * Turns a LinearProgram into LP text and parses such text back. Writing is one pass, lpText, that
 * builds the whole file in memory before it is stored. Reading uses a single-use LpReader:
 * tokenize splits the text into tokens and sorts them into one list per section, then the parsers
 * fill lp_ from these lists, sharing the name-to-index map through column(). Line breaks are gone
 * by then, so statements are told apart by tokens alone, such as a name followed by a colon. Bad
 * input ends in a std::domain_error that names the line.
 */
#include "io/lp_file.hpp"

#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "io/text_util.hpp"

namespace ravlen::io {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- writing -------------------------------------------------------------

// Appends " + 3 name" / " - 3 name"; signs are written apart from the number.
void appendTerm(std::string& out, double coef, const std::string& name) {
  // The sign bit, unlike a test for coef < 0, also catches negative zero. A NaN gets a plus
  // whatever its sign bit.
  const bool negative = std::signbit(coef) && !std::isnan(coef);
  out += negative ? " - " : " + ";
  out += formatDouble(negative ? -coef : coef);
  out += ' ';
  out += name;
}

// The break goes in before the 9th, 17th and so on term, not after the last one. The continuation
// line then opens with a sign, which keyword() sees as an empty word, so a column name cannot be
// taken for a section heading there.
void appendEntries(std::string& out, const std::vector<std::pair<int, double>>& entries,
                   const std::vector<std::string>& names) {
  std::size_t onLine = 0;
  for (const auto& [col, coef] : entries) {
    if (onLine == 8) {  // keep lines readable for long rows
      out += "\n   ";
      onLine = 0;
    }
    appendTerm(out, coef, names[static_cast<std::size_t>(col)]);
    ++onLine;
  }
}

std::string lpText(const LinearProgram& lp) {
  std::string out;
  out += kLpHeader;
  out += "\nminimize\n obj:";
  std::vector<std::pair<int, double>> objective;
  // Zero costs are left out; such a column shows up later, in a row or at the latest in the bounds
  // section. A NaN cost differs from 0.0 and is written.
  for (std::size_t j = 0; j < lp.colNames.size(); ++j)
    if (lp.colCost[j] != 0.0 || std::signbit(lp.colCost[j])) objective.emplace_back(static_cast<int>(j), lp.colCost[j]);
  appendEntries(out, objective, lp.colNames);
  out += "\nsubject to\n";
  for (std::size_t i = 0; i < lp.rowNames.size(); ++i) {
    out += ' ';
    out += lp.rowNames[i];
    out += ':';
    // The constant 0 stands for the missing expression: a lower bound of 3 gives "0 >= 3", which
    // parseConstraints recognises as a row without entries.
    if (lp.rowEntries[i].empty()) out += " 0";
    appendEntries(out, lp.rowEntries[i], lp.colNames);
    const double lower = lp.rowLower[i];
    const double upper = lp.rowUpper[i];
    // Equality comes first so that two equal infinite bounds are written with "=" and not in a
    // one-sided form. NaN is unequal to itself and needs its own test. A row from -inf to inf
    // takes the next branch and becomes "<= inf".
    if (lower == upper || (std::isnan(lower) && std::isnan(upper))) {
      out += " = " + formatDouble(lower);
    } else if (lower == -kInf) {
      out += " <= " + formatDouble(upper);
    } else if (upper == kInf) {
      out += " >= " + formatDouble(lower);
    } else {
      throw std::logic_error("A row with two finite bounds cannot be written");
    }
    out += '\n';
  }
  out += "bounds\n";
  for (std::size_t j = 0; j < lp.colNames.size(); ++j) {
    out += ' ';
    // Both bounds are spelled out, even the 0 and inf that column() starts with, so reading does
    // not lean on those defaults.
    if (lp.colLower[j] == -kInf && lp.colUpper[j] == kInf) {
      out += lp.colNames[j];
      out += " free\n";
      continue;
    }
    out += formatDouble(lp.colLower[j]);
    out += " <= ";
    out += lp.colNames[j];
    out += " <= ";
    out += formatDouble(lp.colUpper[j]);
    out += '\n';
  }
  std::size_t onLine = 0;
  bool any = false;
  for (std::size_t j = 0; j < lp.colNames.size(); ++j) {
    if (lp.colType[j] != LinearProgram::ColumnType::Integer) continue;
    if (!any) out += "general\n";
    any = true;
    out += ' ';
    out += lp.colNames[j];
    if (++onLine == 10) {
      out += '\n';
      onLine = 0;
    }
  }
  // Closes a part-filled line: 20 integer columns leave onLine at 0, while 23 leave 3 names on an
  // open line. Without the break "end" would run into the last name and the reader would report a
  // truncated file.
  if (onLine != 0) out += '\n';
  out += "end\n";
  return out;
}

// ---- reading -------------------------------------------------------------

enum class Section { None, Objective, Constraints, Bounds, General, Binary, End };

// The text is a view into LpReader::text_, so tokens are valid only while that string stays in
// place. The line is kept because the parsers find errors long after the lines have been joined.
struct Token {
  enum class Kind { Name, Number, Sign, Op, Colon } kind;
  std::string_view text;
  double number = 0.0;
  std::size_t line = 0;
};

// The dot and the brackets are not listed, so "s.t." and "x[1]" each stay one name. The minus does
// end a name: "a-b" is a, a sign and b.
bool isNameStop(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '+' || c == '-' || c == '<' || c == '>' || c == '=' || c == ':';
}

class LpReader {
 public:
  LpReader(std::string path, std::string text) : path_(std::move(path)), text_(std::move(text)) {}

  // Can be called once, as it moves lp_ out. The parse order is fixed whatever the order of
  // sections in the file: column indices follow first mention, and binaries come last so that
  // their bounds 0 and 1 replace those from the bounds section.
  LinearProgram read() {
    tokenize();
    // A file cut inside its last line may end in "e", which is no heading, so ended_ stays false
    // and the partial program is refused.
    if (!ended_) failAt(lastLine_, "the file ends without \"end\" (truncated?)");
    parseObjective();
    parseConstraints();
    parseBounds();
    parseIntegers(general_, false);
    parseIntegers(binary_, true);
    return std::move(lp_);
  }

 private:
  [[noreturn]] void failAt(std::size_t line, std::string_view why) const {
    std::string message = "LP file ";
    message += printable(path_);
    message += ", line ";
    message += std::to_string(line);
    message += ": ";
    message += printable(why);
    throw std::domain_error(message);
  }

  // When a statement breaks off, pos lies past the last token; the line of that token is reported
  // then, or the last line read if the list is empty.
  [[noreturn]] void fail(const std::vector<Token>& tokens, std::size_t pos, std::string_view why) const {
    failAt(pos < tokens.size() ? tokens[pos].line : (tokens.empty() ? lastLine_ : tokens.back().line), why);
  }

  // Expects lower-case words. Gives a section to switch to, Section::None for a heading that is
  // recognised but refused, or nullopt for an ordinary line. The caller strips as many words as
  // used says, 2 for "subject to".
  static std::optional<Section> keyword(const std::vector<std::string>& words, std::size_t& used) {
    if (words.empty()) return std::nullopt;
    const std::string& w = words[0];
    used = 1;
    if (w == "min" || w == "minimize" || w == "minimise" || w == "minimum" || w == "max" || w == "maximize" ||
        w == "maximise" || w == "maximum")
      return Section::Objective;
    if (w == "st" || w == "s.t." || w == "st.") return Section::Constraints;
    if ((w == "subject" && words.size() > 1 && words[1] == "to") ||
        (w == "such" && words.size() > 1 && words[1] == "that")) {
      used = 2;
      return Section::Constraints;
    }
    if (w == "bounds" || w == "bound") return Section::Bounds;
    if (w == "general" || w == "generals" || w == "gen" || w == "integer" || w == "integers") return Section::General;
    if (w == "binary" || w == "binaries" || w == "bin") return Section::Binary;
    if (w == "end") return Section::End;
    if (w == "semi" || w == "semis" || w == "semi-continuous" || w == "sos" || w == "sos1" || w == "sos2")
      return Section::None;  // known but not supported
    return std::nullopt;
  }

  std::vector<Token>* sectionTokens(Section s) {
    switch (s) {
      case Section::Objective: return &objective_;
      case Section::Constraints: return &constraints_;
      case Section::Bounds: return &bounds_;
      case Section::General: return &general_;
      case Section::Binary: return &binary_;
      default: return nullptr;
    }
  }

  void tokenize() {
    std::size_t pos = 0;
    std::size_t lineNumber = 0;
    bool inBlockComment = false;
    Section section = Section::None;
    while (pos < text_.size() && !ended_) {
      std::size_t end = text_.find('\n', pos);
      if (end == std::string::npos) end = text_.size();
      ++lineNumber;
      lastLine_ = lineNumber;
      std::string_view line = std::string_view(text_).substr(pos, end - pos);
      pos = end + 1;
      if (inBlockComment) {
        const std::size_t close = line.find("*\\");
        if (close == std::string_view::npos) continue;
        line.remove_prefix(close + 2);
        inBlockComment = false;
      }
      const std::size_t backslash = line.find('\\');
      if (backslash != std::string_view::npos) {
        // The search starts two characters on so that the star of the opener cannot also begin the
        // close: "\*\" leaves the comment open. If the close is on the same line, text behind it
        // is dropped too, as the line is cut at its first backslash.
        if (line.substr(backslash).starts_with("\\*") &&
            line.find("*\\", backslash + 2) == std::string_view::npos)
          inBlockComment = true;
        line = line.substr(0, backslash);
      }
      std::vector<Token> tokens = lineTokens(line, lineNumber);
      if (tokens.empty()) continue;

      std::vector<std::string> words;
      // Two words are enough for the longest heading. A token that is not a name becomes an empty
      // string, which matches no keyword. "semi-continuous" arrives as "semi", since the minus
      // ends a name.
      for (std::size_t i = 0; i < tokens.size() && i < 2; ++i)
        words.push_back(tokens[i].kind == Token::Kind::Name ? lowerCase(tokens[i].text) : std::string());
      // A line starting "s.t." or "semi-continuous" tokenizes in pieces.
      std::size_t used = 0;
      std::optional<Section> next = keyword(words, used);
      if (next && tokens.size() > used && tokens[used].kind == Token::Kind::Colon) next.reset();  // a row named "bin:"
      if (next) {
        if (*next == Section::None) failAt(lineNumber, "semi-continuous and SOS sections are not supported");
        section = *next;
        if (section == Section::End) {
          ended_ = true;
          break;
        }
        // The rest of a heading line belongs to the new section: "st c1: x <= 4" leaves "c1: x <=
        // 4" for constraints_.
        tokens.erase(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(used));
      }
      if (tokens.empty()) continue;
      std::vector<Token>* target = sectionTokens(section);
      if (target == nullptr) failAt(lineNumber, "text before the objective section");
      target->insert(target->end(), tokens.begin(), tokens.end());
    }
  }

  std::vector<Token> lineTokens(std::string_view line, std::size_t lineNumber) const {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
      const char c = line[i];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i;
        continue;
      }
      if (c == '<' || c == '>' || c == '=') {
        std::size_t j = i + 1;
        if (j < line.size() && (line[j] == '<' || line[j] == '>' || line[j] == '=')) ++j;
        const std::string_view op = line.substr(i, j - i);
        if (op != "<" && op != ">" && op != "=" && op != "<=" && op != ">=" && op != "=<" && op != "=>")
          failAt(lineNumber, "unknown operator \"" + std::string(op) + "\"");
        tokens.push_back({Token::Kind::Op, op, 0.0, lineNumber});
        i = j;
        continue;
      }
      if (c == '+' || c == '-') {
        tokens.push_back({Token::Kind::Sign, line.substr(i, 1), 0.0, lineNumber});
        ++i;
        continue;
      }
      if (c == ':') {
        tokens.push_back({Token::Kind::Colon, line.substr(i, 1), 0.0, lineNumber});
        ++i;
        continue;
      }
      // A number needs no blank behind it, so "3x" gives 3 and x. A leading sign is a token of its
      // own, but one in the exponent is part of the number, as in 1e-20.
      if ((c >= '0' && c <= '9') || c == '.') {
        double value = 0.0;
        const char* first = line.data() + i;
        auto result = std::from_chars(first, line.data() + line.size(), value);
        if (result.ec == std::errc::invalid_argument) failAt(lineNumber, "malformed number");
        // from_chars leaves value untouched when the number does not fit a double, so strtod
        // supplies it: "1e999" becomes infinity. The copy adds the terminating NUL that strtod
        // needs.
        if (result.ec == std::errc::result_out_of_range)
          value = std::strtod(std::string(first, result.ptr).c_str(), nullptr);
        const auto length = static_cast<std::size_t>(result.ptr - first);
        tokens.push_back({Token::Kind::Number, line.substr(i, length), value, lineNumber});
        i += length;
        continue;
      }
      if (c == '[' || c == ']' || c == '^' || c == '*' || c == '/')
        failAt(lineNumber, "quadratic terms are not supported");
      std::size_t j = i;
      while (j < line.size() && !isNameStop(line[j])) ++j;
      tokens.push_back({Token::Kind::Name, line.substr(i, j - i), 0.0, lineNumber});
      i = j;
    }
    return tokens;
  }

  // Finds the column or creates it. Indices follow first mention and can differ from those of the
  // program that was written: if only column 2 has a cost, it is read back as index 0. Any section
  // can introduce a column. Names are case-sensitive, unlike keywords.
  int column(std::string_view name) {
    const auto it = columns_.find(std::string(name));
    if (it != columns_.end()) return it->second;
    const int j = lp_.addColumn(std::string(name), 0.0, 0.0, kInf, LinearProgram::ColumnType::Continuous);
    columns_.emplace(std::string(name), j);
    return j;
  }

  // "inf", "infinity" and "nan" stand for numbers.
  static std::optional<double> specialValue(const Token& t) {
    if (t.kind != Token::Kind::Name) return std::nullopt;
    const std::string w = lowerCase(t.text);
    if (w == "inf" || w == "infinity") return kInf;
    if (w == "nan") return std::numeric_limits<double>::quiet_NaN();
    return std::nullopt;
  }

  // [signs] (number | inf), if one stands at pos.
  static bool constantAt(const std::vector<Token>& tokens, std::size_t pos) {
    while (pos < tokens.size() && tokens[pos].kind == Token::Kind::Sign) ++pos;
    return pos < tokens.size() && (tokens[pos].kind == Token::Kind::Number || specialValue(tokens[pos]));
  }

  // Moves pos past what it read. Signs multiply, so "- - 3" is 3.
  double constant(const std::vector<Token>& tokens, std::size_t& pos) const {
    double sign = 1.0;
    while (pos < tokens.size() && tokens[pos].kind == Token::Kind::Sign) {
      if (tokens[pos].text == "-") sign = -sign;
      ++pos;
    }
    if (pos >= tokens.size()) fail(tokens, pos, "a number is missing");
    const Token& t = tokens[pos];
    if (t.kind == Token::Kind::Number) {
      ++pos;
      return sign * t.number;
    }
    if (const auto special = specialValue(t)) {
      ++pos;
      return sign * *special;
    }
    fail(tokens, pos, "expected a number, found \"" + std::string(t.text) + "\"");
  }

  // Tells a row name from a column, and so where the next row begins. In "3 c2: x" the 3 is a
  // constant and c2 is not its column.
  static bool statementStart(const std::vector<Token>& tokens, std::size_t pos) {
    return pos + 1 < tokens.size() && tokens[pos].kind == Token::Kind::Name && tokens[pos + 1].kind == Token::Kind::Colon;
  }

  // A linear expression up to an operator, the next "name:" or the end.
  // Entries go to `entries` (summed per column), constants to `offset`.
  void expression(const std::vector<Token>& tokens, std::size_t& pos, std::vector<std::pair<int, double>>& entries,
                  double& offset) {
    // Maps a column to its place in entries, so "x + 2 x" becomes one entry with 3. Terms that
    // cancel, as in "x - x", keep an entry with coefficient 0.
    std::unordered_map<int, std::size_t> slot;
    for (std::size_t k = 0; k < entries.size(); ++k) slot.emplace(entries[k].first, k);
    bool first = true;
    while (pos < tokens.size() && tokens[pos].kind != Token::Kind::Op && !statementStart(tokens, pos)) {
      double coef = 1.0;
      bool sawSign = false;
      while (pos < tokens.size() && tokens[pos].kind == Token::Kind::Sign) {
        if (tokens[pos].text == "-") coef = -coef;
        sawSign = true;
        ++pos;
      }
      // Only the first term may lack a sign; "x 3 y" fails at the 3 instead of being read as a
      // sum.
      if (!sawSign && !first) fail(tokens, pos, "a term without a sign");
      first = false;
      if (pos >= tokens.size()) fail(tokens, pos, "a term is missing after a sign");
      bool haveNumber = false;
      if (tokens[pos].kind == Token::Kind::Number) {
        coef *= tokens[pos].number;
        haveNumber = true;
        ++pos;
      } else if (const auto special = specialValue(tokens[pos])) {
        // "inf y0" is a coefficient, a lone "inf" a constant.
        coef *= *special;
        haveNumber = true;
        ++pos;
      }
      if (pos < tokens.size() && tokens[pos].kind == Token::Kind::Name && !statementStart(tokens, pos)) {
        const int j = column(tokens[pos].text);
        ++pos;
        const auto [it, inserted] = slot.emplace(j, entries.size());
        if (inserted)
          entries.emplace_back(j, coef);
        else
          entries[it->second].second += coef;
      } else if (haveNumber) {
        offset += coef;
      } else {
        fail(tokens, pos, "expected a term");
      }
    }
  }

  void parseObjective() {
    std::size_t pos = 0;
    if (statementStart(objective_, pos)) pos += 2;
    std::vector<std::pair<int, double>> entries;
    double offset = 0.0;
    expression(objective_, pos, entries, offset);
    // An operator or a second "name:" stops expression() early, so leftover tokens mean that the
    // section is not one linear expression.
    if (pos < objective_.size()) fail(objective_, pos, "unexpected text in the objective");
    for (const auto& [col, coef] : entries) lp_.colCost[static_cast<std::size_t>(col)] += coef;
  }

  // Strict "<" and ">" count as "<=" and ">=".
  static int relation(const Token& t) {  // -1 for <=, 1 for >=, 0 for =
    if (t.text == "=") return 0;
    return t.text.front() == '<' || t.text == "=<" ? -1 : 1;
  }

  // A row without a name gets an empty one. Its end needs no marker when a constant closes it: "x
  // <= 4 y >= 1" gives two rows.
  void parseConstraints() {
    const std::vector<Token>& t = constraints_;
    std::size_t pos = 0;
    while (pos < t.size()) {
      std::string name;
      if (statementStart(t, pos)) {
        name = std::string(t[pos].text);
        pos += 2;
      }
      double lower = -kInf;
      double upper = kInf;
      std::vector<std::pair<int, double>> entries;
      double offset = 0.0;
      std::optional<std::pair<double, int>> left;  // "constant op" before the expression
      if (constantAt(t, pos)) {
        // Looks ahead with a copy of pos, since a leading number may be a coefficient, as in "3 x
        // <= 6". The real pos moves only once the number is known to be a left bound.
        std::size_t p = pos;
        const double value = constant(t, p);
        if (p < t.size() && t[p].kind == Token::Kind::Op) {
          // "0 >= 3" is a row without entries, not a bound on an expression.
          std::size_t q = p + 1;
          bool constantRow = false;
          if (constantAt(t, q)) {
            constant(t, q);
            // "0 >= 3" is a row without entries, while in "6 >= 3 x" a column follows, so the 3 is
            // a coefficient and 6 a left bound.
            constantRow = q >= t.size() || t[q].kind != Token::Kind::Name || statementStart(t, q);
          }
          if (!constantRow) {
            left.emplace(value, relation(t[p]));
            pos = p + 1;
          }
        }
      }
      expression(t, pos, entries, offset);
      if (entries.empty() && offset == 0.0 && !left && (pos >= t.size() || t[pos].kind != Token::Kind::Op))
        fail(t, pos, "expected a constraint");
      std::optional<std::pair<int, double>> right;
      if (pos < t.size() && t[pos].kind == Token::Kind::Op) {
        const int op = relation(t[pos]);
        ++pos;
        right.emplace(op, constant(t, pos));
      }
      if (pos < t.size() && t[pos].kind == Token::Kind::Op)
        fail(t, pos, "a constraint with more relations than the ranged form \"a <= expression <= b\"");
      if (!left && !right) fail(t, pos, "a constraint without a relation");
      // Constants on the expression side move to the bounds.
      if (left) {
        // For "2 <= x + 5 <= 9" the offset is 5, so lower becomes 2 - 5 = -3 and, further down,
        // upper becomes 9 - 5 = 4. A "<=" behind a left constant limits the expression from below,
        // the reverse of the right side.
        const double v = left->first - offset;
        if (left->second == 0) lower = upper = v;
        else if (left->second < 0) lower = v;
        else upper = v;
      }
      if (right) {
        const double v = right->second - offset;
        if (right->first == 0) lower = upper = v;
        else if (right->first < 0) upper = v;
        else lower = v;
      }
      // "1 <= x <= 4" has -1 twice and passes. "1 <= x >= 1" has -1 and 1, and both would set the
      // lower bound.
      if (left && right && (left->second != right->first || left->second == 0))
        fail(t, pos, "a ranged constraint needs two relations of the same direction");
      lp_.rowNames.push_back(std::move(name));
      lp_.rowLower.push_back(lower);
      lp_.rowUpper.push_back(upper);
      lp_.rowEntries.push_back(std::move(entries));
    }
  }

  // Changes just the side that the relation names, or both for "=". With the column on the right
  // the relation is mirrored: "3 >= x" has op 1, so dir is -1 and 3 becomes the upper bound. A
  // later bound replaces an earlier one.
  void setBound(int col, int op, double value, bool columnOnLeft) {
    const auto j = static_cast<std::size_t>(col);
    // "x <= v" and "v >= x" give an upper bound.
    const int dir = columnOnLeft ? op : -op;
    if (dir == 0) {
      lp_.colLower[j] = value;
      lp_.colUpper[j] = value;
    } else if (dir < 0) {
      lp_.colUpper[j] = value;
    } else {
      lp_.colLower[j] = value;
    }
  }

  void parseBounds() {
    const std::vector<Token>& t = bounds_;
    std::size_t pos = 0;
    while (pos < t.size()) {
      if (constantAt(t, pos)) {
        const double value = constant(t, pos);
        if (pos >= t.size() || t[pos].kind != Token::Kind::Op) fail(t, pos, "expected a relation in a bound");
        const int op = relation(t[pos]);
        ++pos;
        if (pos >= t.size() || t[pos].kind != Token::Kind::Name) fail(t, pos, "expected a column in a bound");
        const int col = column(t[pos].text);
        ++pos;
        setBound(col, op, value, false);
        // In the second half of "0 <= x <= 5" the column stands on the left, so the relation is
        // used as it is and sets the upper bound 5.
        if (pos < t.size() && t[pos].kind == Token::Kind::Op) {
          const int op2 = relation(t[pos]);
          ++pos;
          setBound(col, op2, constant(t, pos), true);
        }
        continue;
      }
      if (t[pos].kind != Token::Kind::Name) fail(t, pos, "expected a bound");
      const int col = column(t[pos].text);
      ++pos;
      if (pos < t.size() && t[pos].kind == Token::Kind::Name && lowerCase(t[pos].text) == "free") {
        lp_.colLower[static_cast<std::size_t>(col)] = -kInf;
        lp_.colUpper[static_cast<std::size_t>(col)] = kInf;
        ++pos;
        continue;
      }
      if (pos >= t.size() || t[pos].kind != Token::Kind::Op) fail(t, pos, "expected a relation in a bound");
      const int op = relation(t[pos]);
      ++pos;
      setBound(col, op, constant(t, pos), true);
    }
  }

  // General columns keep their bounds, 0 to inf if none were given. A name not seen before becomes
  // a new column here too.
  void parseIntegers(const std::vector<Token>& t, bool binary) {
    for (std::size_t pos = 0; pos < t.size(); ++pos) {
      if (t[pos].kind != Token::Kind::Name) fail(t, pos, "expected a column name");
      const auto j = static_cast<std::size_t>(column(t[pos].text));
      lp_.colType[j] = LinearProgram::ColumnType::Integer;
      if (binary) {
        lp_.colLower[j] = 0.0;
        lp_.colUpper[j] = 1.0;
      }
    }
  }

  std::string path_;
  std::string text_;
  bool ended_ = false;
  std::size_t lastLine_ = 0;
  std::vector<Token> objective_, constraints_, bounds_, general_, binary_;
  LinearProgram lp_;
  // column() is the one place that adds to this map, which keeps it in step with the columns of
  // lp_.
  std::unordered_map<std::string, int> columns_;
};

}  // namespace

// The text is complete before writeWholeFile is called, so the std::logic_error for a row with two
// finite bounds comes before the file is touched.
void writeLpFile(const LinearProgram& lp, const std::string& path) {
  writeWholeFile(path, lpText(lp), "LP file");
}

LinearProgram readLpFile(const std::string& path) { return LpReader(path, readWholeFile(path)).read(); }

}  // namespace ravlen::io
