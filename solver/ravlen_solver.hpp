#pragma once

// RavlenSolver: the top-level solver of one IModel::solve. It copies the
// settings, builds the two pools, translates the model into the network
// model (linear part, graphs, graph models), hands it to the NetworkSolver,
// runs presolve and search, and turns the stored solutions back into the
// model's solution objects.
//
// Lifetime: the object never moves (the pools, the instances and the
// network solver keep references into it) and outlives the solve so that
// solutions can be read. Teardown goes: the network solver (its engines
// point into the instances' rule data), the subproblem instances, the graph
// instances, the subproblem lookup, the second pool, the first pool, the
// settings. It touches neither the Logger nor the model, which may already
// be gone.
//
// Threading: every call on the caller's thread; the pools work only while
// the constructor or solve waits for them, and solve joins their threads
// before it returns or throws.

#include <memory>
#include <vector>

#include "core/exec.hpp"
#include "core/logger.hpp"
#include "core/settings.hpp"
#include "master/solution.hpp"
#include "model/model.hpp"
#include "model/seams.hpp"
#include "solver/network_model_builder.hpp"
#include "solver/network_solver.hpp"

namespace ravlen {

class RavlenSolver final : public SolverInterface {
 public:
  // Throws what translation, set-up or the network solver's constructor
  // throw, with everything built so far released.
  RavlenSolver(const IModel& model, Logger& log);
  RavlenSolver(const RavlenSolver&) = delete;
  RavlenSolver& operator=(const RavlenSolver&) = delete;

  // Presolve and search; true when a solution was stored.
  bool solve(Timer::TimePoint start) override;
  // Sorted lowest cost first.
  SolutionContainer& getSolutions();
  // The converted solutions, lowest settled cost first.
  std::vector<ISolution> getISolutions() override;
  // The solution in the user's items, its values and cost settled by
  // settleSolutionValues. std::logic_error "Non-existing subproblem with
  // GraphModelId=..." for a path whose subproblem is unknown.
  ISolution convertSolution(const Solution& solution) const;
  const ISubproblem* getSubproblem(model::GraphModelId graphModel, model::VertexId target) const {
    return builder_.getSubproblem(graphModel, target);
  }

  const NetworkSolver& networkSolver() const noexcept { return *networkSolver_; }
  const NetworkModelBuilder& builder() const noexcept { return builder_; }

 private:
  const IModel* model_;
  Logger* logger_;
  Settings settings_;
  Exec exec_;
  NetworkModelBuilder builder_;
  std::unique_ptr<NetworkSolver> networkSolver_;
};

// Installs RavlenSolver as the model's solver.
void registerSolver() noexcept;

}  // namespace ravlen
