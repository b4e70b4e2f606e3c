#pragma once

#include <cstddef>
#include <string>

#include "io/linear_program.hpp"

namespace ravlen::io {

// What an MPS file read back through CoinUtils can carry. Its card reader
// copies every field into a fixed buffer, so longer fields and lines are
// refused before it sees the file. Its number reader drops magnitudes below
// about 1e-299 and loses precision near 1e300, and it reads column bounds
// beyond 1e25 as infinite; the writer refuses such values instead of
// writing what reads back differently.
inline constexpr std::size_t kMpsMaxField = 150;
inline constexpr std::size_t kMpsMaxLine = 512;
inline constexpr double kMpsMinMagnitude = 1e-290;
inline constexpr double kMpsMaxMagnitude = 1e290;
inline constexpr double kMpsMaxBound = 1e25;

// The program as free MPS text: every column (also one without entries or
// cost), integer columns between markers, explicit bounds, numbers in the
// shortest form that reads back exactly. Throws std::domain_error, naming
// the column or row, for a value MPS cannot carry (NaN, an infinite
// coefficient or cost, a magnitude outside the limits above) and for a
// name longer than kMpsMaxField.
std::string mpsText(const LinearProgram& lp);

void writeMpsFile(const LinearProgram& lp, const std::string& path);

// Reads free or fixed MPS through CoinUtils' CoinMpsIO. Over-long lines or
// fields, NUL bytes and sections it would drop (quadratic, SOS and other
// extensions) are refused first; its messages never reach standard output.
// std::domain_error naming the file, with the line and reason where the
// library gives them; a row the library drops is an error too.
LinearProgram readMpsFile(const std::string& path);

}  // namespace ravlen::io
