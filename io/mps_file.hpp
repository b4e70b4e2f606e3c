#pragma once

#include <string>

#include "io/linear_program.hpp"

namespace ravlen::io {

// MPS through CoinUtils' CoinMpsIO, in its extra-accuracy mode (16
// significant digits), with its messages silenced. Every column is kept in
// the file, also one without entries and cost. std::domain_error when the
// library reports an error or the file cannot be opened. The library writes
// column bounds of magnitude 1e30 and above as infinite.
void writeMpsFile(const LinearProgram& lp, const std::string& path);
LinearProgram readMpsFile(const std::string& path);

}  // namespace ravlen::io
