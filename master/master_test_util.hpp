#pragma once

// Shared fixtures of the master tests: a network model built from an IModel
// as the solver builds it (translation, graphs, graph models), the master
// state the initial master fills, and an LP double that records rows,
// columns and coefficients without solving.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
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
#include "master/lp_clp.hpp"
#include "master/lp_interface.hpp"
#include "model/model.hpp"

namespace ravlen::testing {

using instance::testing::quietLogger;

// The network model of `m`, and everything its graph models refer to. The
// master lists come after the instances, so the graph models go first.
struct Network {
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

  // Runs the initial master on a CLP programme.
  void initialize() {
    if (!lp) lp = std::make_unique<lp::LpClp>(quietLogger(), settings, *exec);
    InitialMaster(*exec, *lp, mapper, domains, graphModels, graphData).initialize(network);
  }
};

inline std::unique_ptr<Network> buildNetwork(const IModel& m, const Settings& s = Settings{}) {
  auto n = std::make_unique<Network>();
  n->settings = s;
  n->exec = std::make_unique<Exec>(quietLogger(), &n->settings);
  model::NetworkModel& net = *n->network;
  for (const IVariable& v : m.variables())
    net.linear.variables.push_back(model::Variable{static_cast<model::VariableId>(idValue(v.id)),
                                                   model::Variable::convert(v.domain), v.obj, v.lb, v.ub});
  for (const IConstraint& c : m.constraints()) {
    model::TranslatedConstraint t = model::translateConstraint(c, m.graphs().size());
    if (t.dense) net.linear.denseConstraints.push_back(std::move(*t.dense));
    if (t.sparse) net.linear.sparseConstraints.push_back(std::move(*t.sparse));
  }
  for (const IGraph& g : m.graphs()) {
    const auto type = instance::Factory::getInstanceType(g, m.subproblems(), m.constraints());
    n->graphInstances.push_back(std::make_unique<instance::GraphInstance>(&quietLogger(), &n->settings, type));
    model::GraphData data;
    data.graph = n->graphInstances.back()->createGraph(g, m.subproblems());
    data.useCount = static_cast<uint32_t>(std::count_if(m.subproblems().begin(), m.subproblems().end(),
                                                        [&](const ISubproblem& sp) { return sp.graph == &g; }));
    net.graphData.push_back(std::move(data));
  }
  for (const ISubproblem& sp : m.subproblems()) {
    const std::size_t g = idValue(sp.graph->id);
    n->instances.push_back(std::make_unique<instance::SubproblemInstance>(
        quietLogger(), &n->settings, n->exec.get(), *n->graphInstances[g], net.graphData[g].useCount > 1));
    net.graphModels.push_back(n->instances.back()->createGraphModel(sp, *net.graphData[g].graph));
  }
  return n;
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
  int addRowsCalls = 0;
  int addColsCalls = 0;

  void addRows(int count, const double* lower, const double* upper, int nonzeros, const int* starts,
               const int* indices, const double* values) override {
    ++addRowsCalls;
    const int base = static_cast<int>(rows.size());
    for (int i = 0; i < count; ++i) {
      rows.emplace_back(lower[i], upper[i]);
      if (nonzeros == 0) continue;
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
      for (int k = starts[j]; k < end; ++k) put(indices[k], base + j, values[k]);
    }
  }
  int getNumRows() const override { return static_cast<int>(rows.size()); }
  int getNumCols() const override { return static_cast<int>(cols.size()); }
  void deleteRows(std::vector<int>& mask) override { erase(mask, true); }
  void deleteCols(std::vector<int>& mask) override { erase(mask, false); }
  void deleteCols(int first, int last) override {
    std::vector<int> mask(cols.size(), 0);
    for (int j = first; j <= last; ++j) mask[static_cast<std::size_t>(j)] = 1;
    erase(mask, false);
  }
  void setColObjs(int first, int last, const double* costs) override {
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
  LpStatus solve() override { throw std::logic_error("RecordingLp does not solve"); }
  std::unique_ptr<lp::LpInterface> clone() override { throw std::logic_error("RecordingLp does not clone"); }
  void writeModel(const std::string&) const override {}
  double getInfinity() override { return std::numeric_limits<double>::infinity(); }
  double getObjectiveValue() const override { return 0.0; }
  const void* getBasis() const override { return nullptr; }
  void setBasis(const void*) override {}
  bool isUnbounded() const override { return false; }

 private:
  void put(int r, int c, double v) {
    if (r < 0 || r >= getNumRows() || c < 0 || c >= getNumCols()) throw std::domain_error("LP error");
    matrix[{r, c}] += v;
  }
  void erase(std::vector<int>& mask, bool rowsMask) {
    int next = 0;
    for (int& m : mask) m = m != 0 ? -1 : next++;
    std::map<std::pair<int, int>, double> kept;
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
  std::vector<double> empty_;
};

}  // namespace ravlen::testing
