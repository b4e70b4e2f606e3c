/*
 * Picks the LP or MPS format from a path's extension and carries the linear part of a model
 * through an io::LinearProgram. Writing builds that program from the model and hands it to the
 * writer of the format; reading parses the file into one and then adds it to the model.
 * IModel::read and IModel::write reach these functions through the table that registerModelIO
 * installs, so it has to run first.
 */
#include "io/model_io.hpp"

#include <stdexcept>

#include "io/linear_program.hpp"
#include "io/lp_file.hpp"
#include "io/mps_file.hpp"
#include "io/text_util.hpp"

namespace ravlen {

namespace io {

namespace {

// Position of the extension's dot in the last component, or npos. A dot
// that starts the component (".profile") and the names "." and ".." give none.
std::size_t extensionDot(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view last = path.substr(start);
  if (last == "." || last == "..") return std::string_view::npos;
  const std::size_t dot = last.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
  // dot counts from the start of the last component: "a.b/m.lp" gives start 4 and dot 1, so the
  // result is 5.
  return start + dot;
}

}  // namespace

LinearFormat linearFormat(std::string_view path) {
  checkPath(path);
  const std::size_t dot = extensionDot(path);
  if (dot != std::string_view::npos) {
    // The substring keeps the dot and starts at the last one, so "m.lp.gz" yields ".gz" and is
    // refused.
    const std::string extension = lowerCase(path.substr(dot));
    if (extension == ".lp") return LinearFormat::Lp;
    if (extension == ".mps") return LinearFormat::Mps;
  }
  throw std::domain_error("Model file path must end in .lp or .mps: " + printable(path));
}

std::string graphPath(std::string_view path) {
  const std::size_t dot = extensionDot(path);
  std::string result(path.substr(0, dot == std::string_view::npos ? path.size() : dot));
  result += ".graph";
  return result;
}

void registerModelIO() {
  ModelIOFunctions functions;
  functions.writeGraphs = &ModelIO::writeGraphs;
  functions.writeLinearModel = &ModelIO::writeLinearModel;
  functions.readGraphs = &ModelIO::readGraphs;
  functions.readLinearModel = &ModelIO::readLinearModel;
  setModelIO(functions);
}

}  // namespace io

void ModelIO::writeLinearModel(const IModel& model, std::string_view path) {
  // Throws on a bad extension before the program is built or a file is opened.
  const io::LinearFormat format = io::linearFormat(path);
  const io::LinearProgram lp = io::buildLinearProgram(model);
  const std::string file(path);
  if (format == io::LinearFormat::Lp)
    io::writeLpFile(lp, file);
  else
    io::writeMpsFile(lp, file);
}

void ModelIO::readLinearModel(IModel& model, std::string_view path) {
  const io::LinearFormat format = io::linearFormat(path);
  const std::string file(path);
  // The whole file is parsed before the model is touched, so a file that fails to parse adds
  // nothing to it.
  const io::LinearProgram lp = format == io::LinearFormat::Lp ? io::readLpFile(file) : io::readMpsFile(file);
  io::addLinearProgram(model, lp);
}

}  // namespace ravlen
