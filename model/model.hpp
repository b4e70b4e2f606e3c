#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "core/logger.hpp"
#include "core/settings.hpp"
#include "model/constraint.hpp"
#include "model/expression.hpp"
#include "model/items.hpp"
#include "model/seams.hpp"

namespace ravlen {

// The model facade: owns the items, the settings, the Logger
// and top-level solver of the last solve, and the solutions read from it.
// Items live in double-ended queues that only grow at the back, so a
// reference to an item stays valid until a successful read() or the model's
// destruction; an item's id is its position in its queue. Not copyable, and
// not safe for concurrent calls.
class IModel {
 public:
  IModel();
  virtual ~IModel();

  IModel(const IModel&) = delete;
  IModel& operator=(const IModel&) = delete;

  // Building. Each returns the stored item; a failed add stores nothing and
  // uses no id. Besides the item constructors' checks, the
  // model refuses with std::domain_error:
  //   addGraph: an edge endpoint 4294967295 ("Edge endpoint must be a vertex
  //     id below 4294967295");
  //   addSubproblem: a graph of another model ("Subproblem graph is not a
  //     graph of this model"), a source or target that is no vertex of the
  //     graph ("Subproblem source is not a vertex of its graph", "Subproblem
  //     target is not a vertex of its graph");
  //   addConstraint, operator+=: terms on items the model does not have
  //     (see checkConstraint in model.cpp for the messages).
  IGraph& addGraph(std::vector<IEdge> edges, std::vector<double> edgeCosts,
                   std::vector<double> vertexCosts, std::vector<IResource> resources,
                   IGraph::PathSense pathSense);
  ISubproblem& addSubproblem(const IGraph& graph, VertexId source, VertexId target, double obj,
                             double lb, double ub, IVariable::Domain domain,
                             std::vector<IRule> feasibilityRules, std::vector<IRule> updateRules);
  IVariable& addVariable(double obj, double lb, double ub, IVariable::Domain domain);
  IConstraint& addConstraint(std::vector<ITerm<VariableId>> masterExpr,
                             std::vector<ITerm<SubproblemId>> subproblemExpr, GraphExprs graphExprs,
                             IConstraint::Sense sense, double rhs, bool lazy);
  // Appends a constraint with the next id and the given one's terms (moved
  // from a temporary, copied from a constant reference), sense, rhs and lazy flag.
  IModel& operator+=(IConstraint&& constraint);
  IModel& operator+=(const IConstraint& constraint);

  // Parameters, by name without regard to case (Settings::setParam, which
  // refuses a value outside the key's range).
  void setParam(std::string_view name, bool value);
  void setParam(std::string_view name, int value);
  void setParam(std::string_view name, uint32_t value);
  void setParam(std::string_view name, double value);
  void setParam(std::string_view name, std::string_view value);
  void setParam(std::string_view name, const char* value);

  const std::deque<IGraph>& graphs() const noexcept { return graphs_; }
  const std::deque<ISubproblem>& subproblems() const noexcept { return subproblems_; }
  const std::deque<IVariable>& variables() const noexcept { return variables_; }
  const std::deque<IConstraint>& constraints() const noexcept { return constraints_; }
  const Settings& settings() const noexcept { return *settings_; }
  // The top-level solver of the last solve, or null.
  const SolverInterface* solver() const noexcept { return solver_.get(); }

  // Model files through the registered ModelIO (seams.hpp): write puts out
  // the graph file and then the linear part. read reads into fresh item
  // queues and replaces the items, drops the solver and empties the solution
  // cache only when the whole read succeeded; on failure the model is
  // unchanged. The settings and the Logger are kept. Without a registered
  // ModelIO both throw std::domain_error "Not implemented!".
  void write(std::string_view path) const;
  void read(std::string_view path);

  // Builds a Logger from LogLevel, LogLevelFile and LogFilepath (an error
  // here, such as a log file that cannot be opened, changes nothing and is
  // not logged);
  // tears down the previous solver, then the previous Logger; logs the
  // banner; points the process-wide logger at the new Logger; installs the
  // fatal-signal handlers; watches SIGINT for the rest of the call (an
  // InterruptWatch: when a handler is installed, SIGINT stops the solve,
  // which returns with what it found, and the handler still runs); builds
  // the solver through the registered factory and runs it. Errors of
  // building or running the solver are logged at info ("Exception: {}" or
  // "Unknown exception") and thrown on; a failed build
  // leaves the model without a solver. Without a factory the build fails
  // with std::domain_error "Not implemented!". However it ends, the solve's
  // threads end with it: the solver joins its pools, and the Logger stops
  // its writing thread (Logger::stopThread), so that a solved model, and a
  // process forked after the solve, holds no thread of the solve.
  bool solve();

  // Destroys the solver of the last solve (its pools with it) and then its
  // Logger; the items and the solutions already read stay. For a model that
  // another one replaces while views of its items live on.
  void releaseSolver() noexcept;

  // Solutions of the last solve, lowest cost first, read from the solver on
  // the first read after a solve and cached. Each solve empties the cache;
  // solutions handed out earlier are retired, not freed, so pointers to them
  // stay valid (with the earlier solve's values) until a successful read()
  // or the model's destruction. A model without a solver has no solutions.
  std::size_t getNumSolutions();
  const ISolution* getSolution(std::size_t index);
  const std::vector<ISolution>& getSolutions();

 private:
  void updateSolutions();
  void retireSolutions();
  void checkConstraint(const std::vector<ITerm<VariableId>>& masterExpr,
                       const std::vector<ITerm<SubproblemId>>& subproblemExpr,
                       const GraphExprs& graphExprs) const;

  // Destroyed in reverse order: the solver first (it refers to the items,
  // the Logger and the settings), then the Logger, then the solutions, then
  // the items, and the settings last.
  std::unique_ptr<Settings> settings_;
  std::deque<IGraph> graphs_;
  std::deque<ISubproblem> subproblems_;
  std::deque<IVariable> variables_;
  std::deque<IConstraint> constraints_;
  std::deque<std::vector<ISolution>> retiredSolutions_;
  std::vector<ISolution> solutions_;
  std::unique_ptr<Logger> logger_;
  std::unique_ptr<SolverInterface> solver_;
};

// Fatal-signal handler of a solve (SIGFPE, SIGSEGV): writes "Floating-point
// exception" or "Segmentation violation" and a newline to standard error with
// write(2), then hands the signal on to the action installed before it: it
// puts that action back and lets a fault recur (or sends a signal that a
// process sent once more), so the previous handler (Python's faulthandler,
// say) runs with the signal's own details, and with the default action the
// process ends as it would on that signal. It neither logs nor throws. Any
// other signal returns at once.
void handleSignal(int signal, siginfo_t* info, void* context) noexcept;
// Installs handleSignal for SIGFPE and SIGSEGV, remembering the actions it
// replaces; they stay installed until a signal is handed on. A later call
// reinstalls them where the default action or SIG_IGN has come back, and
// leaves a handler installed after ours in place (it has ours as its own
// previous action).
void installSignalHandlers() noexcept;

}  // namespace ravlen
