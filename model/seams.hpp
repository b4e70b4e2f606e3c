#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "core/logger.hpp"
#include "core/timer.hpp"
#include "model/items.hpp"

namespace ravlen {

class IModel;

// The seams between the model facade and the higher folders.
// model/ never depends on solver/ or io/: those folders implement the
// interfaces below and register them here, and the facade calls whatever is
// registered. Until something is registered, IModel::solve, IModel::read and
// IModel::write throw std::domain_error "Not implemented!".
//
// Registration is process-wide and meant to happen once at start-up (the
// Python module's initialisation, or a test); it is safe from any thread.

// The top-level solver of one solve as the facade sees it (RavlenSolver).
// Built by the registered factory for a model and the solve's
// Logger, owned by the model, destroyed before that Logger.
class SolverInterface {
 public:
  virtual ~SolverInterface() = default;
  // Presolve and search; true when at least one solution was stored.
  virtual bool solve(Timer::TimePoint start) = 0;
  // The stored solutions converted to the model's solution objects, lowest
  // cost first; repeated calls give equal results.
  virtual std::vector<ISolution> getISolutions() = 0;
};

// Builds the top-level solver; throws what the translation throws.
using SolverFactory = std::unique_ptr<SolverInterface> (*)(const IModel& model, Logger& logger);

// Installs the factory (nullptr removes it) and returns the previous one.
SolverFactory setSolverFactory(SolverFactory factory) noexcept;
SolverFactory solverFactory() noexcept;

// The four operations of the model files (ModelIO).
struct ModelIOFunctions {
  void (*writeGraphs)(const IModel& model, std::string_view path) = nullptr;
  void (*writeLinearModel)(const IModel& model, std::string_view path) = nullptr;
  void (*readGraphs)(IModel& model, std::string_view path) = nullptr;
  void (*readLinearModel)(IModel& model, std::string_view path) = nullptr;
};

// Installs the functions (all null removes them) and returns the previous ones.
ModelIOFunctions setModelIO(const ModelIOFunctions& functions);
ModelIOFunctions modelIO();

}  // namespace ravlen
