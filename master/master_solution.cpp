// Master: integral solutions, the solution aggregates and the lazy rows.

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_set>

#include "master/master.hpp"

namespace ravlen {

bool Master::isFeasibleLpCol(int lpCol) const {
  const auto c = mapper_.findLpColIndexToColIndex(lpCol);
  if (!c) return true;
  const Column& col = mapper_.getColumn(*c);
  if (col.type == Column::Type::Variable)
    return getMasterVariableDomain(mapper_.colIndexToVarId(*c)) == model::Variable::Domain::Continuous;
  if (col.type == Column::Type::Path)
    return getGraphModel(*col.graphModel).domain == model::Variable::Domain::Continuous;
  return true;
}

bool Master::isElementary(const Column& col) const {
  const model::GraphModel& gm = getGraphModel(*col.graphModel);
  if (gm.pathSense != model::PathSense::Simple || gm.graph == nullptr || col.edges.empty()) return true;
  const Cycle vertices = getNgVertices(gm, col.edges);
  std::unordered_set<uint32_t> seen;
  for (model::VertexId v : vertices)
    if (!seen.insert(model::value(v)).second) return false;
  return true;
}

bool Master::isFeasibleSolution() const {
  if (phaseOne_) return false;
  const std::vector<double>& x = lp_.getColSol();
  for (std::size_t j = 0; j < x.size(); ++j) {
    const double r = std::round(x[j]);
    const bool integral = !std::isnan(x[j]) && std::abs(r - x[j]) <= 1e-4;
    if (!integral && !isFeasibleLpCol(static_cast<int>(j))) return false;
    // A path that repeats a vertex is no solution of a model of simple paths.
    if (x[j] > 1e-6) {
      const auto c = mapper_.findLpColIndexToColIndex(static_cast<int>(j));
      if (c && mapper_.getColumn(*c).type == Column::Type::Path && !isElementary(mapper_.getColumn(*c))) return false;
    }
  }
  return true;
}

void Master::storeSolution() {
  if (!isFeasibleSolution()) return;
  const double cost = lp_.getObjectiveValue();
  upperBound_.update(cost);
  std::vector<Solution::Path> paths;
  std::vector<Solution::Variable> variables;
  const std::vector<double>& x = lp_.getColSol();
  for (std::size_t j = 0; j < x.size(); ++j) {
    const auto c = mapper_.findLpColIndexToColIndex(static_cast<int>(j));
    if (!c) continue;
    const Column& col = mapper_.getColumn(*c);
    if (col.type == Column::Type::Path && x[j] >= 1e-4) {
      paths.push_back(Solution::Path{x[j], *col.graphModel, *col.targetIndex, col.cost, col.edges});
    } else if (col.type == Column::Type::Variable && std::abs(x[j]) > 1e-6) {
      variables.push_back(Solution::Variable{x[j], mapper_.colIndexToVarId(*c)});
    }
  }
  solutions_.emplace(Solution(cost, std::move(paths), std::move(variables)));
}

void Master::storeLpSolution() { storeAggregates(lp_.getColSol()); }

void Master::storeAggregates(const std::vector<double>& x) {
  masterValues_.clear();
  pathValues_.resize(graphModels_.size());
  for (std::size_t m = 0; m < graphModels_.size(); ++m) pathValues_[m].assign(graphModels_[m].objective.size(), 0.0);
  edgeValues_.resize(graphData_.size());
  vertexValues_.resize(graphData_.size());
  for (std::size_t g = 0; g < graphData_.size(); ++g) {
    const GraphInterface* graph = graphData_[g].graph.get();
    edgeValues_[g].assign(graph ? graph->num_edges() : 0, 0.0);
    vertexValues_[g].assign(graph ? graph->num_vertices() : 0, 0.0);
  }
  for (std::size_t j = 0; j < x.size(); ++j)
    if (std::abs(x[j]) > 1e-6) storeLpColContribution(static_cast<int>(j), x[j]);
}

void Master::storeLpColContribution(int lpCol, double value) {
  const auto c = mapper_.findLpColIndexToColIndex(lpCol);
  if (!c) return;
  const Column& col = mapper_.getColumn(*c);
  if (col.type == Column::Type::Variable) storeMasterContribution(*c, value);
  if (col.type == Column::Type::Path) storePathContribution(col, value);
}

void Master::storeMasterContribution(unsigned colIndex, double value) {
  const model::VariableId id = mapper_.colIndexToVarId(colIndex);
  for (MasterValue& m : masterValues_)
    if (m.id == id) {
      m.value += value;
      return;
    }
  masterValues_.push_back({id, value});
}

// A vertex is charged at the path's departures from it (the tails of its
// edges), as the master rows and the pricing duals count it.
void Master::storePathContribution(const Column& col, double value) {
  const model::GraphModel& gm = getGraphModel(*col.graphModel);
  if (gm.graph != nullptr) {
    const model::GraphId g = gm.graph->graph_id;
    for (unsigned e : col.edges) {
      getVertexValue(g, static_cast<model::VertexId>(gm.graph->getFromVertex(static_cast<model::EdgeId>(e)))) += value;
      getEdgeValue(g, static_cast<model::EdgeId>(e)) += value;
    }
  }
  pathValues_[model::value(*col.graphModel)][*col.targetIndex] += value;
}

model::Variable::Domain Master::getMasterVariableDomain(model::VariableId id) const {
  return domains_[model::value(id)];
}
double& Master::getVertexValue(model::GraphId g, model::VertexId v) {
  return vertexValues_[model::value(g)][model::value(v)];
}
double& Master::getEdgeValue(model::GraphId g, model::EdgeId e) { return edgeValues_[model::value(g)][model::value(e)]; }
const model::GraphModel& Master::getGraphModel(model::GraphModelId id) const { return graphModels_[model::value(id)]; }

// --- lazy rows --------------------------------------------------------------------

double Master::rowActivity(const Row& row) const {
  double x = 0.0;
  for (const auto& t : row.masterTerms.terms)
    for (const MasterValue& m : masterValues_)
      if (m.id == t.id) {
        x += t.coef * m.value;
        break;
      }
  for (std::size_t g = 0; g < graphData_.size(); ++g) {
    if (!graphData_[g].graph) continue;
    const auto expr = row.getGraphExpr(static_cast<model::GraphId>(g));
    if (!expr) continue;
    const std::vector<double>& vertices = vertexValues_[g];
    const std::vector<double>& edges = edgeValues_[g];
    for (const auto& t : expr->get().vertexTerms.terms) {
      const auto v = static_cast<std::size_t>(model::value(t.id));
      if (v < vertices.size()) x += t.coef * vertices[v];
    }
    for (const auto& t : expr->get().edgeTerms.terms) {
      const auto e = static_cast<std::size_t>(model::value(t.id));
      if (e < edges.size()) x += t.coef * edges[e];
    }
  }
  for (const auto& [m, coefs] : row.subproblemCoefs) {
    const auto mi = static_cast<std::size_t>(model::value(m));
    if (mi >= pathValues_.size()) continue;
    const std::vector<double>& values = pathValues_[mi];
    for (const auto& t : coefs.terms())
      if (t.target < values.size()) x += t.coef * values[t.target];
  }
  return x;
}

bool Master::isViolated(const Row& row, double x) const { return x - row.upper >= 1e-6 || row.lower - x >= 1e-6; }

bool Master::isUnused(const Row& row, double x) const {
  const double t = settings_.Master_UnusedThreshold;
  const double lb = row.lower, ub = row.upper;
  const double inf = lp_.getInfinity();
  if (lb == ub || std::abs(x - lb) <= 1e-6 || std::abs(x - ub) <= 1e-6) return false;
  if (lb == -inf) {
    if (ub >= 1e-6) return x < t * ub;
    if (ub <= -1e-6) return x * t < ub;
    return false;
  }
  if (ub == inf) {
    if (lb >= 1e-6) return x * t > lb;
    if (lb <= -1e-6) return x > t * lb;
    return false;
  }
  const double w = (ub - lb) * t;
  return x - ub + w > -1e-6 && x - lb - w < 1e-6;
}

void Master::addRemoveLazyRows(std::vector<unsigned>& toAdd, std::vector<unsigned>& toRemove) {
  const uint32_t k = settings_.Master_MinRowInactivity;
  storeLpSolution();
  struct Item {
    unsigned row;
    bool add;
  };
  std::vector<Item> items;
  for (unsigned r = 0; r < mapper_.rowPoolSize(); ++r) {
    const Row& row = mapper_.getRow(r);
    if (row.type != Row::Type::Lazy) continue;
    if (!row.inLp) {
      items.push_back({r, true});
    } else if (static_cast<uint32_t>(k + row.lastUsed) < iteration_) {
      items.push_back({r, false});
    }
  }
  std::mutex addMutex, removeMutex;
  exec_.runBatch(Exec::Pool::First, items.size(), [&](std::size_t i) {
    const Row& row = mapper_.getRow(items[i].row);
    const double x = rowActivity(row);
    if (items[i].add && isViolated(row, x)) {
      std::lock_guard lock(addMutex);
      toAdd.push_back(items[i].row);
    } else if (!items[i].add && isUnused(row, x)) {
      std::lock_guard lock(removeMutex);
      toRemove.push_back(items[i].row);
    }
  });
  // Tasks finish in any order; the lists go to the LP in pool order.
  std::sort(toAdd.begin(), toAdd.end());
  std::sort(toRemove.begin(), toRemove.end());
}

}  // namespace ravlen
