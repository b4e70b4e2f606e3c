/*
 * Connects the user's model with the network solver. The constructor translates the model and
 * hands the result to the NetworkSolver, solve() runs presolve and search under the time limit,
 * and getISolutions() turns the stored solutions back into the user's edges, subproblems and
 * variables. Conversion needs the builder's lookup and the network solver's graph models, so both
 * stay alive after the search.
 */
#include "solver/ravlen_solver.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/numeric.hpp"
#include "core/timer.hpp"
#include "instance/network_model.hpp"
#include "solver/solution_values.hpp"

namespace ravlen {

namespace {

// Scales the tick count by the clock's period in floating point: with nanosecond ticks, 1500000000
// becomes 1.5.
std::chrono::duration<double> seconds(Timer::TimePoint from, Timer::TimePoint to) {
  return std::chrono::duration<double>(static_cast<double>((to - from).count()) *
                                       (static_cast<double>(Timer::TimePoint::period::num) /
                                        static_cast<double>(Timer::TimePoint::period::den)));
}

std::unique_ptr<SolverInterface> makeSolver(const IModel& model, Logger& log) {
  return std::make_unique<RavlenSolver>(model, log);
}

}  // namespace

// The members initialise in declaration order, which matters here: exec_ takes the address of the
// copied settings_, and builder_ takes exec_.
RavlenSolver::RavlenSolver(const IModel& model, Logger& log)
    : model_(&model), logger_(&log), settings_(model.settings()), exec_(log, &settings_), builder_(exec_) {
  // On failure the partly filled network model goes before the instances
  // its graph models point into.
  auto network = std::make_unique<model::NetworkModel>();
  builder_.initializeModel(model, *network);
  networkSolver_ = std::make_unique<NetworkSolver>(log, settings_, exec_, std::move(network));
}

bool RavlenSolver::solve(Timer::TimePoint start) {
  // However the solve ends, its threads end with it: the solver lives on
  // only for its solutions (and a process forked later has no threads to
  // join when it drops the solver).
  struct ReleasePools {
    Exec& exec;
    ~ReleasePools() { exec.release(); }
  } releasePools{exec_};
  // The limit counts from the caller's start, not from this call, so time already spent since then
  // uses it up.
  exec_.stop.setTimeLimit(start, settings_.TimeLimit);
  const Timer::TimePoint initialised = Timer::now();
  networkSolver_->presolve();
  const Timer::TimePoint presolved = Timer::now();
  logger_->asyncLogger->info("Initialise time: {}, Presolve time: {}",
                             Timer::getDurationStr(seconds(start, initialised)),
                             Timer::getDurationStr(seconds(initialised, presolved)));
  networkSolver_->solve(start);
  const Timer::TimePoint end = Timer::now();
  logger_->asyncLogger->info("Total time: {}, Objective value: {}", Timer::getDurationStr(seconds(start, end)),
                             numeric::formatDoubleStr(networkSolver_->getUpperBound().getValue()));
  // True says that a solution is stored, not that it was proved optimal.
  return !networkSolver_->getSolutions().empty();
}

// Sorts the network solver's own store in place on each call and returns a reference to it.
SolutionContainer& RavlenSolver::getSolutions() {
  SolutionContainer& store = networkSolver_->getSolutions();
  store.sort();
  return store;
}

std::vector<ISolution> RavlenSolver::getISolutions() {
  const SolutionContainer& store = getSolutions();
  std::vector<ISolution> out;
  out.reserve(store.size());
  for (const Solution& s : store) out.push_back(convertSolution(s));
  // The store's order is by the master's costs; the settled costs may
  // order nearly equal solutions the other way.
  std::stable_sort(out.begin(), out.end(),
                   [](const ISolution& a, const ISolution& b) { return a.cost < b.cost; });
  return out;
}

// Stored paths use inner ids, which are translated here. The result holds pointers into the
// model's edges and variables, so it must not outlive them.
ISolution RavlenSolver::convertSolution(const Solution& solution) const {
  ISolution out;
  out.paths.reserve(solution.paths.size());
  const auto& graphs = model_->graphs();
  for (const Solution::Path& path : solution.paths) {
    const model::GraphModel& gm = networkSolver_->getGraphModel(path.graphModelId);
    const IGraph& graph = graphs[model::value(gm.graph->user_graph_id)];
    model::VertexId target = gm.sourceTargets->targets[path.target];
    std::vector<const IEdge*> edges;
    edges.reserve(path.edges.size());
    // With a mapper, one inner edge may stand for several user edges: if 4 maps to 2, 3 and 7 maps
    // to 9, the path 4, 7 becomes 2, 3, 9. Without one, the ids are used as they are.
    if (gm.mapper) {
      target = gm.mapper->vertexInnerToOuterId(target);
      for (const unsigned e : path.edges)
        for (const model::EdgeId outer : gm.mapper->edgeInnerToOuterId(model::EdgeId{e}))
          edges.push_back(&graph.edges.at(model::value(outer)));
    } else {
      for (const unsigned e : path.edges) edges.push_back(&graph.edges.at(e));
    }
    // The lookup takes path.target as stored, while getSubproblem() needs the target vertex
    // already translated above.
    const auto outer = networkSolver_->getGraphModelMapper().innerToOuterId(path.graphModelId, path.target);
    const ISubproblem* subproblem = getSubproblem(outer.first, target);
    out.paths.emplace_back(*subproblem, std::move(edges), path.x);
  }
  out.variables.reserve(solution.variables.size());
  const auto& variables = model_->variables();
  for (const Solution::Variable& v : solution.variables)
    out.variables.push_back(IVariableX{&variables.at(model::value(v.variableId)), v.x});
  // Runs last, since it settles values and cost on the complete set of paths and variables.
  settleSolutionValues(out);
  return out;
}

// Only stores the factory; a RavlenSolver is built when the factory is called.
void registerSolver() noexcept { setSolverFactory(&makeSolver); }

}  // namespace ravlen
