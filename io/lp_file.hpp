#pragma once

#include <string>

#include "io/linear_program.hpp"

namespace ravlen::io {

// The first line of every LP file this system writes (40 characters).
inline constexpr const char* kLpHeader = "\\ Ravlen model .lp file, graph in .graph";

// Writes the program in LP format: the header, the objective, the rows,
// explicit bounds for every column (so every column is in the file) and the
// integer columns; numbers in the shortest form that reads back exactly.
// std::domain_error when the file cannot be written.
void writeLpFile(const LinearProgram& lp, const std::string& path);

// Reads the LP subset of these files, in the form our writer produces and
// in the common form of other solvers (min/minimize, st/subject to, bounds,
// bin/binaries, gen/generals/integers, end, backslash comments). The
// objective sense and offset are not kept. std::domain_error, naming the
// line, for anything it cannot read.
LinearProgram readLpFile(const std::string& path);

}  // namespace ravlen::io
