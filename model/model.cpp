#include "model/model.hpp"

#include <stdexcept>
#include <string>
#include <utility>

#include "core/stop_request.hpp"
#include "core/timer.hpp"

#ifndef RAVLEN_VERSION
#error "RAVLEN_VERSION must be defined (the ravlen_options target defines it)"
#endif

namespace ravlen {

namespace {

// The id of the next item of a queue; refuses a queue that is full.
template <ModelId Id, class Queue>
Id nextId(const Queue& queue, const char* what) {
  if (queue.size() >= kUnassignedId) throw std::domain_error(std::string("Too many ") + what);
  return makeId<Id>(static_cast<uint32_t>(queue.size()));
}

Logger::Level logLevel(uint32_t setting) { return static_cast<Logger::Level>(static_cast<uint8_t>(setting)); }

}  // namespace

IModel::IModel() : settings_(std::make_unique<Settings>()) {}

IModel::~IModel() {
  // The solver refers to the items, the Logger and the settings: it goes
  // first (joining its pools), then the Logger; the rest follows in reverse
  // member order.
  solver_.reset();
  logger_.reset();
}

IGraph& IModel::addGraph(std::vector<IEdge> edges, std::vector<double> edgeCosts,
                         std::vector<double> vertexCosts, std::vector<IResource> resources,
                         IGraph::PathSense pathSense) {
  const auto id = nextId<GraphId>(graphs_, "graphs");
  for (const IEdge& e : edges)
    if (!isAssigned(e.source) || !isAssigned(e.target))
      throw std::domain_error("Edge endpoint must be a vertex id below 4294967295");
  for (IEdge& e : edges) e.graphId = id;
  // emplace_back at the end of a deque stores nothing when the constructor throws.
  return graphs_.emplace_back(id, std::move(edges), std::move(edgeCosts), std::move(vertexCosts),
                              std::move(resources), pathSense);
}

ISubproblem& IModel::addSubproblem(const IGraph& graph, VertexId source, VertexId target, double obj,
                                   double lb, double ub, IVariable::Domain domain,
                                   std::vector<IRule> feasibilityRules, std::vector<IRule> updateRules) {
  const auto id = nextId<SubproblemId>(subproblems_, "subproblems");
  const uint32_t g = idValue(graph.id);
  if (g >= graphs_.size() || &graphs_[g] != &graph)
    throw std::domain_error("Subproblem graph is not a graph of this model");
  if (idValue(source) >= graph.vertices.size())
    throw std::domain_error("Subproblem source is not a vertex of its graph");
  if (idValue(target) >= graph.vertices.size())
    throw std::domain_error("Subproblem target is not a vertex of its graph");
  return subproblems_.emplace_back(id, &graph, source, target, obj, lb, ub, domain,
                                   std::move(feasibilityRules), std::move(updateRules));
}

IVariable& IModel::addVariable(double obj, double lb, double ub, IVariable::Domain domain) {
  const auto id = nextId<VariableId>(variables_, "variables");
  return variables_.emplace_back(id, obj, lb, ub, domain);
}

void IModel::checkConstraint(const std::vector<ITerm<VariableId>>& masterExpr,
                             const std::vector<ITerm<SubproblemId>>& subproblemExpr,
                             const GraphExprs& graphExprs) const {
  for (const auto& t : masterExpr)
    if (idValue(t.item) >= variables_.size())
      throw std::domain_error("Constraint refers to a master variable that the model does not have");
  for (const auto& t : subproblemExpr)
    if (idValue(t.item) >= subproblems_.size())
      throw std::domain_error("Constraint refers to a subproblem that the model does not have");
  for (const auto& [graphId, expr] : graphExprs) {
    if (idValue(graphId) >= graphs_.size())
      throw std::domain_error("Constraint refers to a graph that the model does not have");
    const IGraph& graph = graphs_[idValue(graphId)];
    for (const auto& t : expr.vertexTerms)
      if (t.item.graphId != graphId || idValue(t.item.id) >= graph.vertices.size())
        throw std::domain_error("Constraint refers to a vertex that its graph does not have");
    for (const auto& t : expr.edgeTerms)
      if (t.item.graphId != graphId || idValue(t.item.id) >= graph.edges.size())
        throw std::domain_error("Constraint refers to an edge that its graph does not have");
  }
}

IConstraint& IModel::addConstraint(std::vector<ITerm<VariableId>> masterExpr,
                                   std::vector<ITerm<SubproblemId>> subproblemExpr, GraphExprs graphExprs,
                                   IConstraint::Sense sense, double rhs, bool lazy) {
  const auto id = nextId<ConstraintId>(constraints_, "constraints");
  checkConstraint(masterExpr, subproblemExpr, graphExprs);
  return constraints_.emplace_back(id, std::move(masterExpr), std::move(subproblemExpr),
                                   std::move(graphExprs), sense, rhs, lazy);
}

IModel& IModel::operator+=(IConstraint&& c) {
  addConstraint(std::move(c.masterExpr), std::move(c.subproblemExpr), std::move(c.graphExprs), c.sense, c.rhs,
                c.lazy);
  return *this;
}

IModel& IModel::operator+=(const IConstraint& c) { return *this += IConstraint(c); }

void IModel::setParam(std::string_view name, bool value) { settings_->setParam(name, value); }
void IModel::setParam(std::string_view name, int value) { settings_->setParam(name, value); }
void IModel::setParam(std::string_view name, uint32_t value) { settings_->setParam(name, value); }
void IModel::setParam(std::string_view name, double value) { settings_->setParam(name, value); }
void IModel::setParam(std::string_view name, std::string_view value) { settings_->setParam(name, value); }
void IModel::setParam(std::string_view name, const char* value) { settings_->setParam(name, value); }

void IModel::write(std::string_view path) const {
  const ModelIOFunctions io = modelIO();
  if (!io.writeGraphs || !io.writeLinearModel) throw std::domain_error("Not implemented!");
  io.writeGraphs(*this, path);
  io.writeLinearModel(*this, path);
}

void IModel::read(std::string_view path) {
  const ModelIOFunctions io = modelIO();
  if (!io.readGraphs || !io.readLinearModel) throw std::domain_error("Not implemented!");
  // Read into fresh queues; any failure leaves this model as it was.
  IModel fresh;
  io.readGraphs(fresh, path);
  io.readLinearModel(fresh, path);

  // Success: the solver (which refers to the old items) goes first, then
  // the solutions (which point at them), then the old items themselves.
  solver_.reset();
  solutions_.clear();
  retiredSolutions_.clear();
  // Swapping deques keeps every element at its address, so the subproblems'
  // graph pointers now point into this model's graphs.
  graphs_.swap(fresh.graphs_);
  subproblems_.swap(fresh.subproblems_);
  variables_.swap(fresh.variables_);
  constraints_.swap(fresh.constraints_);
  // fresh now holds the old items and destroys them, subproblems before graphs.
}

void IModel::retireSolutions() {
  if (solutions_.empty()) return;
  // Moving the vector keeps its elements at their addresses.
  retiredSolutions_.push_back(std::move(solutions_));
  solutions_.clear();
}

bool IModel::solve() {
  // 1. A Logger that cannot be built changes nothing and is not logged.
  auto newLogger = std::make_unique<Logger>(logLevel(settings_->LogLevel), logLevel(settings_->LogLevelFile),
                                            settings_->LogFilepath);
  // The previous solver's pools refer to the previous Logger: tear the
  // solver down before that Logger. Its solutions are retired.
  solver_.reset();
  retireSolutions();
  logger_ = std::move(newLogger);  // destroys the previous Logger, which clears ravlen::logger

  // The solver joins its pools when its solve ends; the logging thread
  // goes last, after the lines below, so that a solved model holds no thread.
  struct StopLoggerThread {
    Logger& log;
    ~StopLoggerThread() { log.stopThread(); }
  } stopLoggerThread{*logger_};

  // 2.-4. Banner, process-wide logger, fatal-signal handlers.
  logger_->asyncLogger->info("Ravlen Optimisation Solver, version {}", RAVLEN_VERSION);
  ravlen::logger.store(logger_.get());
  installSignalHandlers();

  // SIGINT stops the solve (and still reaches the handler before ours)
  // from here to the end of the solve.
  const InterruptWatch interrupts;

  // 5.-6. Build and run the solver; log and pass on what it throws.
  try {
    const Timer::TimePoint start = Timer::now();
    const SolverFactory factory = solverFactory();
    if (factory == nullptr) throw std::domain_error("Not implemented!");
    std::unique_ptr<SolverInterface> built = factory(*this, *logger_);
    if (!built) throw std::logic_error("Solver factory built no solver");
    solver_ = std::move(built);
    return solver_->solve(start);
  } catch (const std::exception& e) {
    logger_->asyncLogger->info("Exception: {}", e.what());
    throw;
  } catch (...) {
    logger_->asyncLogger->info("Unknown exception");
    throw;
  }
}

void IModel::releaseSolver() noexcept {
  solver_.reset();
  logger_.reset();
}

void IModel::updateSolutions() {
  if (solutions_.empty() && solver_) solutions_ = solver_->getISolutions();
}

std::size_t IModel::getNumSolutions() {
  updateSolutions();
  return solutions_.size();
}

const ISolution* IModel::getSolution(std::size_t index) {
  updateSolutions();
  return index < solutions_.size() ? &solutions_[index] : nullptr;
}

const std::vector<ISolution>& IModel::getSolutions() {
  updateSolutions();
  return solutions_;
}

}  // namespace ravlen
