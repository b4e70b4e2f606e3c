/*
 * Shrinks a network model in place before the search and derives the step between possible costs.
 * Merging, preprocessing and disabling all work on the graph models and graph data, tied together
 * by the use count: merging recomputes it, preprocessing reads it to find graphs with a single
 * user, and disabling counts it down until the graph is released. The mapper keeps the way back
 * from merged models to the original subproblems, which the messages need. Infeasibility travels
 * as text, not as an exception, and constraint rewriting still runs after one is found.
 */
#include "solver/presolve.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/numeric.hpp"
#include "solver/constraint_rewriting.hpp"

namespace ravlen {

PresolveResult presolve(model::NetworkModel& network, GraphModelMapper& mapper, Exec& exec) {
  PresolveResult result;
  collapseGraphModels(network, mapper);
  preprocessGraphModels(network, exec);
  result.infeasibility = disableGraphs(network, mapper);
  mapper.updateInnerTargets(network.graphModels);
  result.granularity = calcGCD(network);
  std::string emptied = updateConstraints(network, mapper, exec);
  // A reason from disableGraphs takes precedence, so the text from the rewriting is used only when
  // there was none.
  if (result.infeasibility.empty()) result.infeasibility = std::move(emptied);
  if (result.infeasibility.empty()) result.infeasibility = checkIntegerBounds(network);
  return result;
}

std::string checkIntegerBounds(const model::NetworkModel& network) {
  for (const model::Variable& v : network.linear.variables) {
    if (v.domain == model::Variable::Domain::Continuous) continue;
    // The tolerance widens the interval at both ends. Bounds [0.2, 0.8] give 1 <= 0 and are
    // reported; [1.0000005, 1.5] gives 1 <= 1 and passes.
    if (std::ceil(v.lb - 1e-6) <= std::floor(v.ub + 1e-6)) continue;
    return fmt::format("variable {} is {}, but no integer lies within its bounds [{}, {}]",
                       model::value(v.id), v.domain == model::Variable::Domain::Binary ? "binary" : "integer",
                       v.lb, v.ub);
  }
  return {};
}

void collapseGraphModels(model::NetworkModel& network, GraphModelMapper& mapper) {
  auto& models = network.graphModels;
  MergeGroups groups;
  std::size_t kept = 0;
  for (const model::GraphModel& gm : models) {
    if (!isMergeable(gm)) {
      ++kept;
      continue;
    }
    groups[mergeKey(gm)].push_back(gm.id);
  }
  // Equality means each group holds a single model, so there is nothing to merge, and the mapper
  // and the use counts stay as they are.
  if (models.size() == kept + groups.size()) return;
  mapper.moveGraphModels(models, kept + groups.size(), groups);
  for (model::GraphData& data : network.graphData)
    if (data.graph) data.useCount = 0;
  for (const model::GraphModel& gm : models)
    if (gm.graph) ++network.graphData[model::value(gm.graph->graph_id)].useCount;
  for (model::GraphData& data : network.graphData)
    if (data.graph) data.graph->shared = data.useCount > 1;
}

void preprocessGraphModels(model::NetworkModel& network, Exec& exec) {
  auto& models = network.graphModels;
  // Tasks run in parallel, but only a model alone on its graph is preprocessed, so no two tasks
  // reduce the same graph.
  exec.runBatch(Exec::Pool::Second, models.size(), [&](std::size_t i) {
    model::GraphModel& gm = models[i];
    if (gm.graph == nullptr || !gm.preprocessor) return;
    const model::GraphData& data = network.graphData[model::value(gm.graph->graph_id)];
    if (data.graph && data.useCount == 1) gm.preprocessor->preprocess();
  });
}

std::string disableGraphs(model::NetworkModel& network, const GraphModelMapper& mapper) {
  std::string reason;
  for (model::GraphModel& gm : network.graphModels) {
    if (!gm.mapper || !gm.preprocessor) continue;
    if (gm.mapper->isConnected(gm.preprocessor->getGraphFilter())) continue;
    // Only the first reason is kept; once it is set this loop is skipped, while later models are
    // still disabled.
    for (std::size_t t = 0; t < gm.lowerBounds.size() && reason.empty(); ++t) {
      if (gm.lowerBounds[t] <= 1e-6) continue;
      const auto outer = mapper.innerToOuterId(gm.id, t);
      reason = "subproblem " + std::to_string(model::value(outer.first)) + " needs at least " +
               numeric::formatDoubleStr(gm.lowerBounds[t]) +
               " paths, but no path leads from its source to its target";
    }
    model::GraphData& data = network.graphData[model::value(gm.graph->graph_id)];
    // The graph data entry owns the graph, so its id is read through gm.graph before the release.
    // The test for a positive count keeps the decrement from going below zero.
    if (data.useCount > 0 && --data.useCount == 0) data.graph.reset();
    gm.disableGraph();
  }
  return reason;
}

double calcGCD(const model::NetworkModel& network) {
  constexpr double kFallback = 1e-6;
  // Scaled magnitudes up to here stay exact in a double and fit int64.
  constexpr double kLargest = 1e15;
  int64_t g = 0;
  bool first = true;
  // False when the value cannot be put on the grid.
  auto add = [&](double v) {
    const std::optional<int64_t> steps = numeric::costGridSteps(v, kLargest);
    if (!steps) return false;
    const int64_t c = *steps;
    // A first value of 0 fixes g at 0 and ends in the fallback, whatever follows. A later 0
    // changes nothing, as gcd(g, 0) is g.
    if (first) {
      g = c;
      first = false;
    } else if (g != 0) {
      g = std::gcd(g, c);
    }
    return true;
  };
  for (const model::GraphModel& gm : network.graphModels) {
    if (gm.domain == model::Variable::Domain::Continuous) return kFallback;
    if (!add(gm.calcGCD())) return kFallback;
    for (const double obj : gm.objective)
      if (!add(obj)) return kFallback;
  }
  for (const model::Variable& v : network.linear.variables) {
    if (v.domain == model::Variable::Domain::Continuous) return kFallback;
    if (!add(v.obj)) return kFallback;
  }
  // Converts grid steps back to a cost: 0.3 and 0.2 are 3000 and 2000 steps, their divisor 1000
  // gives 0.1.
  return g == 0 ? kFallback : static_cast<double>(g) * 1e-4;
}

}  // namespace ravlen
