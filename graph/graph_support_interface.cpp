/*
 * Turns target duals into scaled integer costs, resets the path search state and sums the charges
 * of edge-use rows. Duals are stored unscaled and scaled at each lookup, so the setter checks the
 * range of all of them first. New duals move the max path cost, and the search bound takes that
 * value at the next clear().
 */
#include "graph/graph_support_interface.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "graph/scaled_cost.hpp"

namespace ravlen {

namespace {
// An index past the last target still gets a message, with "?" as its vertex.
std::string targetName(const GraphInterface& g, const model::GraphSourceTargets& st, std::size_t i) {
  const auto vertex = i < st.targets.size() ? std::to_string(model::value(st.targets[i])) : std::string("?");
  return fmt::format("Dual of target {} (vertex {}) in graph {}", i, vertex, model::value(g.user_graph_id));
}
}  // namespace

int64_t GraphSupportInterface::getTargetDual(std::size_t i) const {
  // A target without a dual (none set yet) costs nothing.
  if (i >= targetDuals.size()) return 0;
  const double dual = targetDuals[i];
  // The error label is formatted only when rounding yields no value, which keeps the usual lookup
  // free of string work.
  if (const auto r = graph::roundToInt64(static_cast<double>(graphInterface.getScaleFactor()) * dual))
    return *r;
  return graph::scaleChecked(dual, graphInterface.getScaleFactor(),
                             targetName(graphInterface, sourceTargets, i));
}

void GraphSupportInterface::clear() {
  costBound = maxPathCost;
  quotaCosts.clear();
  paths.clear();  // destroys the records and with them their edge vectors
}

void GraphSupportInterface::setMaxCost(double maxCostValue) {
  maxPathCost =
      graph::scaleChecked(maxCostValue, graphInterface.getScaleFactor(),
                          fmt::format("Max path cost in graph {}", model::value(graphInterface.user_graph_id)));
}

void GraphSupportInterface::setTargetDuals(std::vector<double> duals) {
  if (!duals.empty()) {
    // All values are checked before any member changes, so a throw leaves the old duals and max
    // cost together.
    for (std::size_t i = 0; i < duals.size(); ++i)
      graph::scaleChecked(duals[i], graphInterface.getScaleFactor(),
                          targetName(graphInterface, sourceTargets, i));
    double largest = duals.front();
    for (const double d : duals)
      if (d > largest) largest = d;
    setMaxCost(largest);
  }
  targetDuals = std::move(duals);
}

// An empty list holds for every path. With {5, 2} the path 5, 7 fails and 5, 7, 5 passes.
bool usesEdgesAtLeast(const std::vector<unsigned>& edges, const std::vector<std::pair<unsigned, uint32_t>>& atLeast) {
  for (const auto& [edge, times] : atLeast)
    if (static_cast<std::size_t>(std::count(edges.begin(), edges.end(), edge)) < times) return false;
  return true;
}

int64_t GraphSupportInterface::edgeUseCharge(const std::vector<unsigned>& edges) const {
  int64_t sum = 0;
  for (const EdgeUseRow& row : edgeUse)
    if (usesEdgesAtLeast(edges, row.atLeast)) sum += row.charge;
  return sum;
}

}  // namespace ravlen
