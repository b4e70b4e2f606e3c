/*
 * Turns numbers, fields and whole files into text and back, and makes arbitrary bytes fit for
 * error messages. The parse functions return nullopt for a bad token, while the file functions
 * throw std::domain_error. isValidUtf8 and printable both step through their text with
 * utf8Sequence, and the paths in error messages go through printable.
 */
#include "io/text_util.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace ravlen::io {

std::string formatDouble(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // 64 characters hold any double in shortest form (at most 24, as in -2.2250738585072014e-308),
  // so result.ec needs no check.
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

std::optional<double> parseDouble(std::string_view token) {
  if (token.empty()) return std::nullopt;
  // from_chars takes no leading '+'; a lone sign is no number.
  bool negative = false;
  if (token.front() == '+' || token.front() == '-') {
    negative = token.front() == '-';
    token.remove_prefix(1);
    // from_chars itself takes a '-', so without this test "--5" would lose one sign above and come
    // out as 5.
    if (token.empty() || token.front() == '+' || token.front() == '-') return std::nullopt;
  }
  double value = 0.0;
  const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
  // from_chars leaves value untouched here but still sets ptr behind the number, so the trailing
  // check below works: 1e999 gives inf, 1e999x gives nullopt.
  if (result.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: keep what strtod would give (inf or a tiny value).
    value = std::strtod(std::string(token).c_str(), nullptr);
  } else if (result.ec != std::errc()) {
    return std::nullopt;
  }
  if (result.ptr != token.data() + token.size()) return std::nullopt;
  return negative ? -value : value;
}

namespace {

template <class T>
std::optional<T> parseInteger(std::string_view token) {
  if (token.empty()) return std::nullopt;
  if (token.front() == '+') token.remove_prefix(1);
  T value{};
  const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
  // Unlike in parseDouble, a value out of range is refused: 4294967296 is no uint32_t. A lone '+'
  // leaves an empty token, which from_chars rejects.
  if (result.ec != std::errc() || result.ptr != token.data() + token.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<uint32_t> parseUint32(std::string_view token) {
  if (!token.empty() && token.front() == '-') return std::nullopt;
  return parseInteger<uint32_t>(token);
}

std::optional<uint64_t> parseUint64(std::string_view token) {
  if (!token.empty() && token.front() == '-') return std::nullopt;
  return parseInteger<uint64_t>(token);
}

std::optional<int32_t> parseInt32(std::string_view token) { return parseInteger<int32_t>(token); }

// The fields are views into line, so its storage must outlive them. Runs of separators give no
// empty field: "a \t b\r" yields a and b.
std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r')) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t' && line[pos] != '\r') ++pos;
    if (pos > start) fields.push_back(line.substr(start, pos - start));
  }
  return fields;
}

void throwCannotOpen(std::string_view path) {
  throw std::domain_error("File could not open: " + printable(path));
}

void checkPath(std::string_view path) {
  if (path.find('\0') != std::string_view::npos)
    throw std::domain_error("Model file path contains a NUL byte: " + printable(path));
}

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) throwCannotOpen(path);
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) throwCannotOpen(path);
  return std::move(content).str();
}

void writeWholeFile(const std::string& path, std::string_view text, std::string_view what) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) throwCannotOpen(path);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Buffered bytes may be written only now, so fail() is read after close() to catch a late error
  // as well as one from write().
  out.close();
  if (out.fail()) throw std::domain_error("Could not write the " + std::string(what) + " " + printable(path));
}

namespace {

// Length of the UTF-8 sequence at the start of text, or 0 when it is not
// one.
std::size_t utf8Sequence(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return 1;
  std::size_t n = 0;
  // Only the second byte has a narrowed range: e0 80 80 fails because 80 lies below a0.
  unsigned char lo = 0x80;
  unsigned char hi = 0xbf;
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    n = 2;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    n = 3;
    if (b0 == 0xe0) lo = 0xa0;  // overlong
    if (b0 == 0xed) hi = 0x9f;  // surrogates
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    n = 4;
    if (b0 == 0xf0) lo = 0x90;  // overlong
    if (b0 == 0xf4) hi = 0x8f;  // beyond U+10FFFF
  } else {
    return 0;
  }
  // Has to come before the reads below, which would run past the end of a sequence that text cuts
  // off.
  if (text.size() < n) return 0;
  if (byte(1) < lo || byte(1) > hi) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  return n;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = utf8Sequence(text);
    if (n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t n = utf8Sequence(text);
    const auto b0 = static_cast<unsigned char>(text.front());
    // A broken sequence gives up one byte at a time, so the scan resumes at the very next one:
    // byte e2 followed by A becomes \xe2A. A newline becomes \x0a.
    if (n == 0 || (n == 1 && (b0 < 0x20 || b0 == 0x7f))) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[b0 >> 4];
      out += kHex[b0 & 0xf];
      text.remove_prefix(1);
      continue;
    }
    out += text.substr(0, n);
    text.remove_prefix(n);
  }
  return out;
}

// Bytes above 0x7f stay as they are, so valid UTF-8 remains valid.
std::string lowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace ravlen::io
