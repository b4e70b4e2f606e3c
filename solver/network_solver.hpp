#pragma once

// NetworkSolver: one solve below the top-level solver. It takes over the
// network model, presolves it (merging, preprocessing, constraint rewriting,
// then the initial master, which moves the graph models and graph data into
// this object and releases the network model), runs the search on the
// master and keeps the solution store and the two global bounds that the
// top-level solver reads afterwards.
//
// Lifetime: the graph models' engines point into the rule data of the
// subproblem instances that built them, so this object must be destroyed
// before those instances. Fields go in reverse declaration order: the LP
// first, the network model (with whatever presolve left in it) last.
//
// Threading: used on the calling thread; its steps spread their own work
// over the pools of Exec.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/exec.hpp"
#include "core/logger.hpp"
#include "core/settings.hpp"
#include "instance/graph_model.hpp"
#include "instance/network_model.hpp"
#include "master/bound.hpp"
#include "master/data_mapper.hpp"
#include "master/lp_interface.hpp"
#include "master/solution.hpp"
#include "solver/graph_model_mapper.hpp"

namespace ravlen {

class NetworkSolver {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  NetworkSolver(Logger& log, Settings& settings, Exec& exec, std::unique_ptr<model::NetworkModel>&& network);
  NetworkSolver(const NetworkSolver&) = delete;
  NetworkSolver& operator=(const NetworkSolver&) = delete;

  // Once, before solve. When the model turns out infeasible it logs
  // "Model is infeasible: " with the reason and sets up no master; solve
  // then finds nothing.
  void presolve();
  // The search; `start` is the start of the whole solve (time limit).
  void solve(TimePoint start);

  // After presolve, in merged numbering; no range test.
  const model::GraphModel& getGraphModel(model::GraphModelId id) const {
    return graphModels_[model::value(id)];
  }
  const GraphModelMapper& getGraphModelMapper() const noexcept { return graphModelMapper_; }
  SolutionContainer& getSolutions() noexcept { return solutions_; }
  const SolutionContainer& getSolutions() const noexcept { return solutions_; }
  const UpperBound& getUpperBound() const noexcept { return upperBound_; }
  const LowerBound& getLowerBound() const noexcept { return lowerBound_; }
  double getGranularity() const noexcept { return granularity_; }
  // Empty unless presolve proved that no solution exists.
  const std::string& getInfeasibility() const noexcept { return infeasibility_; }
  // Whether the search ended at the stop request (TreeManager::stopped):
  // the bounds are then only what was reached, not a proof.
  bool stopped() const noexcept { return stopped_; }

 private:
  // Best-bound branch-and-price from the root, with rank-1 cuts when they
  // are switched on.
  void solveTree(TimePoint start);

  Logger& logger_;
  Settings& settings_;
  Exec& exec_;
  bool stopped_ = false;
  std::unique_ptr<model::NetworkModel> network_;
  std::vector<model::Variable::Domain> domains_;
  std::vector<model::GraphModel> graphModels_;
  std::vector<model::GraphData> graphData_;
  SolutionContainer solutions_;
  UpperBound upperBound_;
  LowerBound lowerBound_;
  DataMapper dataMapper_;
  GraphModelMapper graphModelMapper_;
  std::unique_ptr<lp::LpInterface> lp_;
  double granularity_ = 1e-6;
  std::string infeasibility_;
  // The master is set up: presolve found no reason why the model is infeasible.
  bool presolved_ = false;
};

}  // namespace ravlen
