#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravlen::io {

// The shortest decimal form that reads back as exactly the same double;
// "inf", "-inf" and "nan" for the special values.
std::string formatDouble(double value);

// Whole-token conversions: the token must be a number and nothing else.
// parseDouble accepts "inf", "-inf", "infinity" and "nan" in any case.
std::optional<double> parseDouble(std::string_view token);
std::optional<uint32_t> parseUint32(std::string_view token);
std::optional<uint64_t> parseUint64(std::string_view token);
std::optional<int32_t> parseInt32(std::string_view token);

// Splits at blanks, tabs and carriage returns.
std::vector<std::string_view> splitFields(std::string_view line);

// The whole file as bytes; std::domain_error "File could not open" when it
// cannot be opened or read.
std::string readWholeFile(const std::string& path);

// Lower-case copy (ASCII).
std::string lowerCase(std::string_view text);

}  // namespace ravlen::io
