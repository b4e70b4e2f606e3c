#pragma once

#include <string>
#include <string_view>

#include "model/model.hpp"

namespace ravlen {

// Reading and writing a model as a pair of files: the linear part (master
// variables and constraints, LP or MPS by the extension) at the given path,
// and the graphs and subproblems in a ".graph" text file beside it. Every
// failure (bad path or extension, unreadable or malformed file, failed
// write) is a std::domain_error, or a std::logic_error for an enumeration
// value that cannot be written.
class ModelIO {
 public:
  static void writeGraphs(const IModel& model, std::string_view path);
  static void readGraphs(IModel& model, std::string_view path);
  static void writeLinearModel(const IModel& model, std::string_view path);
  static void readLinearModel(IModel& model, std::string_view path);
};

namespace io {

enum class LinearFormat { Lp, Mps };

// The format of the linear part by its extension, ".lp" or ".mps" in any
// letter case; anything else throws std::domain_error.
LinearFormat linearFormat(std::string_view path);

// The path with the extension of its last component replaced by ".graph"
// (appended when there is none).
std::string graphPath(std::string_view path);

// Installs ModelIO behind IModel::read and IModel::write. The libraries are
// static, so every program that reads or writes model files calls this once.
void registerModelIO();

}  // namespace io
}  // namespace ravlen
