/*
 * Turns a model into a master that is ready to solve, and turns its log back into numbers a test
 * can compare. Control runs from buildNetwork through Network::initialize to makeMaster, whose
 * MasterRun owns the network, bounds, node and solutions that the Master refers to. A test that
 * wants its own LP puts it in the Network between building and initializing. arcFlowOptimum solves
 * the same model without path columns, as an independent check on the bound. CapturedLog collects
 * the status lines, which masked and counts then reduce to stable text and to column counts.
 */
#pragma once

// Shared fixtures of the master tests: a network model built from an IModel
// as the solver builds it (translation, graphs, graph models), the master
// state the initial master fills, and an LP double that records rows,
// columns and coefficients without solving.

#include <algorithm>
#include <array>
#include <regex>
#include <limits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/exec.hpp"
#include "core/settings.hpp"
#include "instance/creators_test_util.hpp"
#include "instance/graph_instance.hpp"
#include "instance/graph_model_creators.hpp"
#include "instance/instance_type.hpp"
#include "instance/linear_model.hpp"
#include "instance/network_model.hpp"
#include "master/data_mapper.hpp"
#include "master/initial_master.hpp"
#include "master/lp_highs.hpp"
#include "master/lp_interface.hpp"
#include "master/master.hpp"
#include "master/solution.hpp"
#include "model/model.hpp"

#include <spdlog/sinks/ostream_sink.h>

namespace ravlen::testing {

using instance::testing::quietLogger;

// The network model of `m`, and everything its graph models refer to. The
// master lists come after the instances, so the graph models go first.
struct Network {
  // The Exec and the instances get the address of this member, so it is declared before them,
  // outlives them, and the Network has to stay where it was allocated.
  Settings settings;
  std::unique_ptr<Exec> exec;
  std::vector<std::unique_ptr<instance::GraphInstance>> graphInstances;
  std::vector<std::unique_ptr<instance::SubproblemInstance>> instances;
  std::unique_ptr<model::NetworkModel> network = std::make_unique<model::NetworkModel>();

  std::unique_ptr<lp::LpInterface> lp;
  DataMapper mapper;
  std::vector<model::Variable::Domain> domains;
  std::vector<model::GraphData> graphData;
  std::vector<model::GraphModel> graphModels;

  // Runs the initial master on a HiGHS programme.
  void initialize() {
    // An LP that is already set is kept, which is how a test runs the initial master on a wrapper
    // such as FaultyLp.
    if (!lp) lp = std::make_unique<lp::LpHighs>(quietLogger(), settings, *exec);
    // The InitialMaster is a temporary; what it produces stays in the mapper, the domains and the
    // graph lists of this struct.
    InitialMaster(*exec, *lp, mapper, domains, graphModels, graphData).initialize(network);
  }
};

// Translates in dependency order: variables, constraints, graphs, then subproblems, whose graph
// models need the finished graphs. The LP and the mapper are untouched until initialize() runs.
inline std::unique_ptr<Network> buildNetwork(const IModel& m, const Settings& s = Settings{}) {
  auto n = std::make_unique<Network>();
  // Copied before the Exec is made, because the Exec is given the address of this copy and not of
  // the caller's settings.
  n->settings = s;
  n->exec = std::make_unique<Exec>(quietLogger(), &n->settings);
  model::NetworkModel& net = *n->network;
  for (const IVariable& v : m.variables())
    net.linear.variables.push_back(model::Variable{static_cast<model::VariableId>(idValue(v.id)),
                                                   model::Variable::convert(v.domain), v.obj, v.lb, v.ub});
  for (const IConstraint& c : m.constraints()) {
    model::TranslatedConstraint t = model::translateConstraint(c, m.graphs().size());
    // The dense and sparse parts are tested independently, so a constraint is stored in whichever
    // lists its translation fills.
    if (t.dense) net.linear.denseConstraints.push_back(std::move(*t.dense));
    if (t.sparse) net.linear.sparseConstraints.push_back(std::move(*t.sparse));
  }
  for (const IGraph& g : m.graphs()) {
    // The type depends on all subproblems and constraints of the model, not on the graph alone.
    const auto type = instance::Factory::getInstanceType(g, m.subproblems(), m.constraints());
    n->graphInstances.push_back(std::make_unique<instance::GraphInstance>(&quietLogger(), &n->settings, type));
    model::GraphData data;
    data.graph = n->graphInstances.back()->createGraph(g, m.subproblems());
    // Subproblems are matched by the address of their graph, so `g` must be a reference into
    // m.graphs(); a copy would give a count of 0.
    data.useCount = static_cast<uint32_t>(std::count_if(m.subproblems().begin(), m.subproblems().end(),
                                                        [&](const ISubproblem& sp) { return sp.graph == &g; }));
    net.graphData.push_back(std::move(data));
  }
  for (const ISubproblem& sp : m.subproblems()) {
    // The graph id serves as a position in both graph lists, so ids must run 0, 1, ... in the
    // order of m.graphs().
    const std::size_t g = idValue(sp.graph->id);
    // The last argument says whether the graph is shared: two subproblems on graph 0 give useCount
    // 2 and thus true. The counts must therefore be complete before this loop.
    n->instances.push_back(std::make_unique<instance::SubproblemInstance>(
        quietLogger(), &n->settings, n->exec.get(), *n->graphInstances[g], net.graphData[g].useCount > 1));
    net.graphModels.push_back(n->instances.back()->createGraphModel(sp, *net.graphData[g].graph));
  }
  return n;
}

// The arc-flow LP of the model built directly: per subproblem a flow value
// and one flow per edge, conservation at every vertex.
inline double arcFlowOptimum(const IModel& m, Network& net) {
  // Works on a private LP, so the programme held by `net` is unchanged; only its settings and Exec
  // are borrowed.
  lp::LpHighs lp(quietLogger(), net.settings, *net.exec);
  // Every subproblem is given the edges of graph 0, so the result is meaningful only for models
  // with that single graph. Resources and integrality are not modelled.
  const IGraph& g = m.graphs()[0];
  const int numV = static_cast<int>(m.variables().size()), numE = static_cast<int>(g.edges.size());
  const int numK = static_cast<int>(m.subproblems().size());
  // Columns are the master variables, then one block per subproblem: its flow value followed by
  // its edges. With 1 variable and 5 edges, subproblem 0 has its flow in column 1 and edges in 2
  // to 6, and subproblem 1 starts at column 7.
  auto flowCol = [&](int k) { return numV + k * (numE + 1); };
  auto edgeCol = [&](int k, int e) { return flowCol(k) + 1 + e; };
  std::vector<double> c, lo, up;
  for (const IVariable& v : m.variables()) c.push_back(v.obj), lo.push_back(v.lb), up.push_back(v.ub);
  for (const ISubproblem& sp : m.subproblems()) {
    // Pushed in the order flowCol and edgeCol assume: the flow value first, then the edges. The
    // subproblem's bounds on its number of paths become bounds on the flow.
    c.push_back(sp.obj), lo.push_back(sp.lb), up.push_back(sp.ub);
    for (int e = 0; e < numE; ++e) c.push_back(g.edgeCosts[e]), lo.push_back(0), up.push_back(std::numeric_limits<double>::infinity());
  }
  // The columns enter without coefficients; the rows added below bring them.
  lp.addCols(static_cast<int>(c.size()), c.data(), lo.data(), up.data(), 0, nullptr, nullptr, nullptr);
  const unsigned numVertices = static_cast<unsigned>(g.vertices.size());
  for (int k = 0; k < numK; ++k) {
    const ISubproblem& sp = m.subproblems()[k];
    for (unsigned v = 0; v < numVertices; ++v) {
      std::vector<int> idx;
      std::vector<double> val;
      for (int e = 0; e < numE; ++e) {
        // Each row reads outflow minus inflow, corrected by the flow value at the two ends, equals
        // 0. With a flow of 2, the source has 2 - 2 = 0 and the target -2 + 2 = 0.
        if (idValue(g.edges[e].source) == v) idx.push_back(edgeCol(k, e)), val.push_back(1.0);
        if (idValue(g.edges[e].target) == v) idx.push_back(edgeCol(k, e)), val.push_back(-1.0);
      }
      if (v == idValue(sp.source)) idx.push_back(flowCol(k)), val.push_back(-1.0);
      if (v == idValue(sp.target)) idx.push_back(flowCol(k)), val.push_back(1.0);
      lp.addRow(0, 0, static_cast<int>(idx.size()), idx.data(), val.data());
    }
  }
  for (const IConstraint& con : m.constraints()) {
    // Lazy constraints are left out, so the optimum is that of the model before any of them is
    // enforced.
    if (con.lazy) continue;
    std::vector<int> idx;
    std::vector<double> val;
    for (const auto& t : con.masterExpr) idx.push_back(idValue(t.item)), val.push_back(t.coef);
    for (const auto& t : con.subproblemExpr) idx.push_back(flowCol(idValue(t.item))), val.push_back(t.coef);
    if (auto it = con.graphExprs.find(g.id); it != con.graphExprs.end())
      for (int k = 0; k < numK; ++k) {
        // The terms are repeated for each subproblem, since a constraint on the graph limits the
        // flow of all of them together.
        for (const auto& t : it->second.edgeTerms) idx.push_back(edgeCol(k, idValue(t.item.id))), val.push_back(t.coef);
        // A vertex term counts departures: every out-edge of the vertex.
        for (const auto& t : it->second.vertexTerms)
          for (int e = 0; e < numE; ++e)
            if (g.edges[e].source == t.item.id) idx.push_back(edgeCol(k, e)), val.push_back(t.coef);
      }
    // An equality takes the right-hand side in both bounds: rhs 1 gives [1, 1], while LessEqual
    // with 2.5 gives [-inf, 2.5].
    const double lower = con.sense == IConstraint::Sense::LessEqual ? -std::numeric_limits<double>::infinity() : con.rhs;
    const double upper = con.sense == IConstraint::Sense::GreaterEqual ? std::numeric_limits<double>::infinity() : con.rhs;
    lp.addRow(lower, upper, static_cast<int>(idx.size()), idx.data(), val.data());
  }
  // Throwing keeps a test from comparing against the objective of an infeasible or failed solve.
  if (lp.solve() != lp::LpInterface::LpStatus::Optimal) throw std::logic_error("arc-flow LP not optimal");
  return lp.getObjectiveValue();
}


// A node whose rises go straight to the global lower bound.
class FakeNode final : public BranchNodeInterface {
 public:
  // Keeps a reference to the global bound, which must outlive the node.
  explicit FakeNode(LowerBound& global, unsigned id = 0) : global_(global), id_(id) {}
  double getLocalLowerBound() const override { return local_.getValue(); }
  void setLocalLowerBound(double value) override {
    // Rises of at most 1e-6 are ignored, and the negated comparison also rejects NaN. From 5.0, a
    // value of 5.0000005 changes nothing and 5.1 is taken; from the initial -inf any finite value
    // is.
    if (!(value > local_.getValue() + 1e-6)) return;
    local_.update(value);
    global_.update(value);
  }
  unsigned getId() const override { return id_; }

 private:
  LowerBound local_{-std::numeric_limits<double>::infinity()};
  LowerBound& global_;
  unsigned id_;
};

// A logger whose info lines are kept as bare text.
struct CapturedLog {
  // The sink writes through a reference to this stream, so it is declared first and destroyed
  // last.
  std::ostringstream out;
  // Held here so that the sink dies after the logging thread was joined
  // (spdlog is not instrumented: its reference counts order nothing for
  // ThreadSanitizer).
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink;
  std::unique_ptr<Logger> logger;
  CapturedLog() : logger(std::make_unique<Logger>(Logger::Level::Off, Logger::Level::Off, "")) {
    sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    // Only the message itself is written, without time or level, so that text can be compared
    // between runs.
    sink->set_pattern("%v");
    logger->asyncLogger->sinks().push_back(sink);
    // The logger is created with its levels off; this lets info messages through to the sink added
    // above.
    logger->asyncLogger->set_level(spdlog::level::info);
  }
  // Waits for the logging thread: the logger is gone afterwards.
  std::string text() {
    // Must come before the read, or queued lines could be missing. A Master that logs here has to
    // be destroyed first, which is why tests reset their run before calling this. A second call
    // returns the same text.
    logger.reset();
    return out.str();
  }
};

// A root master over the initial master of a model.
struct MasterRun {
  // Destruction runs upwards from `master`, so the master goes while the network, bounds and node
  // it refers to are still alive. `node` follows `lower` because it binds to it.
  std::unique_ptr<Network> net;
  SolutionContainer solutions;
  UpperBound upper{std::numeric_limits<double>::infinity()};
  LowerBound lower{-std::numeric_limits<double>::infinity()};
  FakeNode node{lower};
  std::unique_ptr<Master> master;

  unsigned solve() { return master->solve(); }
  // Reads the objective of the LP as last solved, which is separate from the bound stored in the
  // node.
  double objective() const { return net->lp->getObjectiveValue(); }
};

inline std::unique_ptr<MasterRun> makeMaster(const IModel& m, const Settings& s, Logger& log = quietLogger(),
                                             double granularity = 1e-6, Timer::TimePoint start = Timer::now()) {
  // Allocated before the Master is built, since the Master is bound to members of this object and
  // they must not move.
  auto run = std::make_unique<MasterRun>();
  run->net = buildNetwork(m, s);
  run->net->initialize();
  Network& n = *run->net;
  // The limit counts from `start`, so a start 2 seconds in the past with a limit of 1 has already
  // expired when solve() is called.
  n.exec->stop.setTimeLimit(start, n.settings.TimeLimit);
  run->master = std::make_unique<Master>(log, n.settings, start, *n.exec, *n.lp, run->solutions, run->upper,
                                         run->lower, n.domains, n.graphModels, n.graphData, n.mapper, run->node,
                                         granularity);
  return run;
}

// Status lines with their durations masked.
inline std::string masked(std::string text) {
  // Matches exactly three decimals followed by "s": "12.045s" becomes "T", while "12.5s" stays.
  return std::regex_replace(text, std::regex("[0-9]+\\.[0-9]{3}s"), "T");
}

// The status-line columns of every iteration line: #var+, #var-, #cut+, #cut-.
inline std::vector<std::array<int, 4>> counts(const std::string& text) {
  std::vector<std::array<int, 4>> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '|')) cells.push_back(cell);
    // Iteration lines split into 18 cells at '|'. Phase messages and other text fail the count,
    // and the heading is recognised by "It" in its first cell.
    if (cells.size() != 18 || cells[0].find("It") != std::string::npos) continue;
    // std::stoi skips the padding in front of a number but throws on a blank cell, so a changed
    // table layout fails the test loudly.
    out.push_back({std::stoi(cells[9]), std::stoi(cells[10]), std::stoi(cells[11]), std::stoi(cells[12])});
  }
  return out;
}

// An LP that only records: rows, columns and a sparse coefficient matrix,
// with the mask deletions of the real wrapper. solve() is not supported.
class RecordingLp final : public lp::LpInterface {
 public:
  struct Col {
    double cost, lower, upper;
  };
  std::vector<std::pair<double, double>> rows;
  std::vector<Col> cols;
  // (LP row, LP column) -> coefficient.
  std::map<std::pair<int, int>, double> matrix;
  // Also rises for addRow, which forwards to addRows.
  int addRowsCalls = 0;
  int addColsCalls = 0;

  void addRows(int count, const double* lower, const double* upper, int nonzeros, const int* starts,
               const int* indices, const double* values) override {
    ++addRowsCalls;
    // New rows are numbered after the existing ones, whereas `indices` holds absolute column
    // numbers, so those columns must already exist.
    const int base = static_cast<int>(rows.size());
    for (int i = 0; i < count; ++i) {
      rows.emplace_back(lower[i], upper[i]);
      // With no coefficients the three arrays are not read and may be null.
      if (nonzeros == 0) continue;
      // `starts` has one entry per row and no closing one, so the last row ends at `nonzeros`.
      // Starts {0, 3} with 5 nonzeros give entries 0 to 2 and 3 to 4.
      const int end = i + 1 < count ? starts[i + 1] : nonzeros;
      for (int k = starts[i]; k < end; ++k) put(base + i, indices[k], values[k]);
    }
  }
  void addRow(double lower, double upper, int nonzeros, const int* indices, const double* values) override {
    const int start = 0;
    addRows(1, &lower, &upper, nonzeros, &start, indices, values);
  }
  void addCols(int count, const double* costs, const double* lower, const double* upper, int nonzeros,
               const int* starts, const int* indices, const double* values) override {
    ++addColsCalls;
    const int base = static_cast<int>(cols.size());
    for (int j = 0; j < count; ++j) {
      cols.push_back({costs[j], lower[j], upper[j]});
      if (nonzeros == 0) continue;
      const int end = j + 1 < count ? starts[j + 1] : nonzeros;
      // The mirror of addRows: here `indices` are LP rows, which must exist before the columns
      // that use them.
      for (int k = starts[j]; k < end; ++k) put(indices[k], base + j, values[k]);
    }
  }
  int getNumRows() const override { return static_cast<int>(rows.size()); }
  int getNumCols() const override { return static_cast<int>(cols.size()); }
  void deleteRows(std::vector<int>& mask) override { erase(mask, true); }
  void deleteCols(std::vector<int>& mask) override { erase(mask, false); }
  void deleteCols(int first, int last) override {
    std::vector<int> mask(cols.size(), 0);
    // `last` is included; a range with first > last deletes nothing.
    for (int j = first; j <= last; ++j) mask[static_cast<std::size_t>(j)] = 1;
    erase(mask, false);
  }
  void setColObjs(int first, int last, const double* costs) override {
    // `costs` begins at the entry for column `first`, not for column 0.
    for (int j = first; j <= last; ++j) cols[static_cast<std::size_t>(j)].cost = costs[j - first];
  }
  void setColBounds(int column, double lower, double upper) override {
    cols[static_cast<std::size_t>(column)].lower = lower;
    cols[static_cast<std::size_t>(column)].upper = upper;
  }
  double getColLower(int column) const override { return cols[static_cast<std::size_t>(column)].lower; }
  double getColUpper(int column) const override { return cols[static_cast<std::size_t>(column)].upper; }
  const std::vector<double>& getColSol() const override { return empty_; }
  std::vector<int> getBasicVariables() const override { return {}; }
  const std::vector<double>& getReducedSol() const override { return empty_; }
  const std::vector<double>& getDualSol() const override { return empty_; }
  const std::vector<double>& getRowLower() const override { return empty_; }
  const std::vector<double>& getRowUpper() const override { return empty_; }
  // Throws so that a test reaching a solve by accident fails there and does not go on with empty
  // solution vectors.
  LpStatus solve() override { throw std::logic_error("RecordingLp does not solve"); }
  void setIterationLimit(uint64_t) override {}
  bool stoppedDualFeasible() const override { return false; }
  std::unique_ptr<lp::LpInterface> clone() override { throw std::logic_error("RecordingLp does not clone"); }
  void writeModel(const std::string&) const override {}
  double getInfinity() override { return std::numeric_limits<double>::infinity(); }
  double getObjectiveValue() const override { return 0.0; }
  const void* getBasis() const override { return nullptr; }
  void setBasis(const void*) override {}
  bool isUnbounded() const override { return false; }

 private:
  void put(int r, int c, double v) {
    // An index outside the current programme throws, but the row or column being added has already
    // been recorded by then.
    if (r < 0 || r >= getNumRows() || c < 0 || c >= getNumCols()) throw std::domain_error("LP error");
    // Repeated entries for one cell add up: 1.0 given twice is recorded as 2.0.
    matrix[{r, c}] += v;
  }
  void erase(std::vector<int>& mask, bool rowsMask) {
    int next = 0;
    // Rewrites the caller's mask from delete flags to new positions, with -1 for deleted: {0, 1,
    // 0, 0} becomes {0, -1, 1, 2}. The caller can use the result to renumber its own indices.
    for (int& m : mask) m = m != 0 ? -1 : next++;
    std::map<std::pair<int, int>, double> kept;
    // Coefficients are keyed by position, so the survivors must be moved to their new row or
    // column; those of a deleted one are dropped.
    for (const auto& [key, v] : matrix) {
      const int r = rowsMask ? mask[static_cast<std::size_t>(key.first)] : key.first;
      const int c = rowsMask ? key.second : mask[static_cast<std::size_t>(key.second)];
      if (r >= 0 && c >= 0) kept[{r, c}] = v;
    }
    matrix = std::move(kept);
    if (rowsMask) {
      std::vector<std::pair<double, double>> r;
      for (std::size_t i = 0; i < rows.size(); ++i)
        if (mask[i] >= 0) r.push_back(rows[i]);
      rows = std::move(r);
    } else {
      std::vector<Col> c;
      for (std::size_t j = 0; j < cols.size(); ++j)
        if (mask[j] >= 0) c.push_back(cols[j]);
      cols = std::move(c);
    }
  }
  // A member because the solution accessors return references, which need an object that outlives
  // the call.
  std::vector<double> empty_;
};

}  // namespace ravlen::testing
