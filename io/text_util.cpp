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
    if (token.empty() || token.front() == '+' || token.front() == '-') return std::nullopt;
  }
  double value = 0.0;
  const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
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

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) throw std::domain_error("File could not open");
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) throw std::domain_error("File could not open");
  return std::move(content).str();
}

std::string lowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace ravlen::io
