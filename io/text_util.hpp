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

// The whole file as bytes; std::domain_error "File could not open: <path>"
// when it cannot be opened or read.
std::string readWholeFile(const std::string& path);

// Creates or truncates the file and writes the text; std::domain_error
// "File could not open: <path>" when it cannot be opened, and one naming
// `what` and the path when the write fails.
void writeWholeFile(const std::string& path, std::string_view text, std::string_view what);

[[noreturn]] void throwCannotOpen(std::string_view path);

// Refuses a path that the file system would cut short (a NUL byte).
void checkPath(std::string_view path);

// True for well-formed UTF-8 (no overlong forms, surrogates or values
// beyond U+10FFFF).
bool isValidUtf8(std::string_view text);

// The text with every byte that is not part of valid UTF-8, and every
// control character, written as \xNN: safe to put into an error message
// that must convert to Python text.
std::string printable(std::string_view text);

// Lower-case copy (ASCII).
std::string lowerCase(std::string_view text);

}  // namespace ravlen::io
