// Master: integral solutions, the solution aggregates and the lazy rows.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "master/master.hpp"

namespace ravlen {

namespace {

// Tour entries that are no edges: a return from the target to the source,
// and the start.
constexpr unsigned kReturn = 0xFFFFFFFFu;
constexpr unsigned kStart = 0xFFFFFFFEu;

bool isIntegral(double x) { return !std::isnan(x) && std::abs(std::round(x) - x) <= 1e-4; }

// An Euler tour from the source of the flow and of count returns from the
// target to the source. Empty when the flow is no such union.
std::vector<unsigned> eulerTour(const GraphInterface& g, uint32_t source, uint32_t target, unsigned count,
                                const std::map<unsigned, unsigned>& flow) {
  std::unordered_map<uint32_t, std::vector<unsigned>> out;
  std::unordered_map<uint32_t, int64_t> balance;
  std::size_t total = count;
  for (const auto& [e, k] : flow) {
    const uint32_t u = g.getFromVertex(model::EdgeId{e});
    out[u].insert(out[u].end(), k, e);
    balance[u] += k;
    balance[g.getToVertex(model::EdgeId{e})] -= k;
    total += k;
  }
  out[target].insert(out[target].end(), count, kReturn);
  balance[target] += count;
  balance[source] -= count;
  for (const auto& [v, b] : balance)
    if (b != 0) return {};
  std::vector<std::pair<uint32_t, unsigned>> stack{{source, kStart}};
  std::vector<unsigned> tour;
  tour.reserve(total);
  while (!stack.empty()) {
    const auto [v, arrivedBy] = stack.back();
    std::vector<unsigned>& next = out[v];
    if (!next.empty()) {
      const unsigned e = next.back();
      next.pop_back();
      stack.emplace_back(e == kReturn ? source : g.getToVertex(model::EdgeId{e}), e);
    } else {
      stack.pop_back();
      if (arrivedBy != kStart) tour.push_back(arrivedBy);
    }
  }
  // A part of the flow that the tour from the source never reaches.
  if (tour.size() != total) return {};
  std::reverse(tour.begin(), tour.end());
  return tour;
}

// Walks from the source to another target, count of them, that together
// use each edge as often as its flow says: the Euler tour cut at its
// returns. None when the flow is no such union.
std::vector<std::vector<unsigned>> decomposeFlow(const GraphInterface& g, uint32_t source, uint32_t target,
                                                 unsigned count, const std::map<unsigned, unsigned>& flow) {
  std::vector<unsigned> tour = eulerTour(g, source, target, count, flow);
  if (tour.empty()) return {};
  // Start right after a return, at the source.
  const auto first = std::find(tour.begin(), tour.end(), kReturn);
  std::rotate(tour.begin(), first + 1, tour.end());
  std::vector<std::vector<unsigned>> walks(1);
  for (const unsigned e : tour) {
    if (e != kReturn) {
      walks.back().push_back(e);
    } else if (walks.back().empty()) {
      return {};
    } else {
      walks.emplace_back();
    }
  }
  walks.pop_back();
  return walks;
}

// Walks from the source to the target (the source itself for closed walks),
// count of them, that use each edge as often as its flow says and that
// accept takes, by a bounded search edge by edge. The Euler tour cuts the
// flow one way only: where walks pass cycles (loops at the source or the
// target), it can give one walk every pass while a split among the walks
// keeps each within its resources; where closed tours share a vertex, it
// can send one tour through it twice. None when the search finds no such
// walks.
template <class Accept>
std::vector<std::vector<unsigned>> searchFlow(const GraphInterface& g, uint32_t source, uint32_t target,
                                              unsigned count, const std::map<unsigned, unsigned>& flow,
                                              Accept&& accept) {
  std::unordered_map<uint32_t, std::vector<std::pair<unsigned, unsigned>>> out;
  std::size_t remaining = 0;
  for (const auto& [e, k] : flow) {
    out[g.getFromVertex(model::EdgeId{e})].emplace_back(e, k);
    remaining += k;
  }
  std::vector<std::vector<unsigned>> walks;
  std::vector<unsigned> walk;
  std::size_t budget = 10000;
  std::function<bool(uint32_t)> search = [&](uint32_t v) -> bool {
    if (budget == 0) return false;
    --budget;
    if (v == target && !walk.empty() && accept(walk)) {
      const bool last = walks.size() + 1 == count;
      if (!last || remaining == 0) {
        walks.push_back(std::exchange(walk, {}));
        if (last || search(source)) return true;
        walk = std::move(walks.back());
        walks.pop_back();
      }
    }
    const auto it = out.find(v);
    if (it == out.end()) return false;
    for (auto& [e, k] : it->second) {
      if (k == 0) continue;
      --k;
      --remaining;
      walk.push_back(e);
      const bool found = search(g.getToVertex(model::EdgeId{e}));
      ++k;
      ++remaining;
      if (found) return true;
      walk.pop_back();
    }
    return false;
  };
  if (count == 0 || !search(source)) return {};
  return walks;
}

// Closed walks at the source, count of them, that use each edge as often as
// its flow says and that accept takes. The Euler tour of the flow falls
// into tours at each pass through the source; a walk of a closed tour may
// pass its source in the middle, so tours are joined into count walks by a
// bounded search. None when the search finds no such join.
template <class Accept>
std::vector<std::vector<unsigned>> decomposeClosedFlow(const GraphInterface& g, uint32_t source, unsigned count,
                                                       const std::map<unsigned, unsigned>& flow, Accept&& accept) {
  std::map<std::vector<unsigned>, unsigned> left;
  std::size_t remaining = 0;
  std::vector<unsigned> part;
  for (const unsigned e : eulerTour(g, source, source, 0, flow)) {
    part.push_back(e);
    if (g.getToVertex(model::EdgeId{e}) != source) continue;
    ++left[std::exchange(part, {})];
    ++remaining;
  }
  if (remaining < count) return {};
  std::vector<std::vector<unsigned>> walks;
  std::vector<unsigned> walk;
  std::size_t budget = 10000;
  // Extends or ends the current walk; each walk so far is accepted.
  std::function<bool()> search = [&]() -> bool {
    if (budget == 0) return false;
    --budget;
    const std::size_t after = count - walks.size() - 1;
    if (!walk.empty() && (after == 0 ? remaining == 0 : remaining >= after)) {
      walks.push_back(std::exchange(walk, {}));
      if (after == 0 || search()) return true;
      walk = std::move(walks.back());
      walks.pop_back();
    }
    if (remaining == after) return false;
    for (auto& [tour, k] : left) {
      if (k == 0) continue;
      const std::size_t size = walk.size();
      walk.insert(walk.end(), tour.begin(), tour.end());
      --k;
      --remaining;
      const bool found = accept(walk) && search();
      ++k;
      ++remaining;
      if (found) return true;
      walk.resize(size);
    }
    return false;
  };
  if (!search()) return {};
  return walks;
}

}  // namespace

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
  return isElementary(getGraphModel(*col.graphModel), col.edges);
}

bool Master::isElementary(const model::GraphModel& gm, const std::vector<unsigned>& edges) const {
  if (gm.pathSense != model::PathSense::Simple || gm.graph == nullptr || edges.empty()) return true;
  const Cycle vertices = getNgVertices(gm, edges);
  std::unordered_set<uint32_t> seen;
  for (model::VertexId v : vertices)
    if (!seen.insert(model::value(v)).second) return false;
  return true;
}

bool Master::isFeasibleSolution() const {
  if (phaseOne_) return false;
  const std::vector<double>& x = lp_.getColSol();
  for (std::size_t j = 0; j < x.size(); ++j) {
    if (!isIntegral(x[j]) && !isFeasibleLpCol(static_cast<int>(j))) return false;
    // A path that repeats a vertex is no solution of a model of simple paths.
    if (x[j] > 1e-6) {
      const auto c = mapper_.findLpColIndexToColIndex(static_cast<int>(j));
      if (c && mapper_.getColumn(*c).type == Column::Type::Path && !isElementary(mapper_.getColumn(*c))) return false;
    }
  }
  return true;
}

void Master::storeSolution() {
  if (!isFeasibleSolution()) {
    storeRecombinedSolution();
    return;
  }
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

void Master::storeRecombinedSolution() {
  if (phaseOne_) return;
  struct Flow {
    double count = 0.0;
    std::map<unsigned, double> edges;
  };
  std::map<std::pair<uint32_t, std::size_t>, Flow> flows;
  std::vector<Solution::Path> paths;
  std::vector<Solution::Variable> variables;
  double cost = 0.0;
  const std::vector<double>& x = lp_.getColSol();
  // The path counts first: most LP solutions fail there, before any flow
  // is summed.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t j = 0; j < x.size(); ++j) {
      if (std::abs(x[j]) <= 1e-6) continue;
      const auto c = mapper_.findLpColIndexToColIndex(static_cast<int>(j));
      if (!c) return;
      const Column& col = mapper_.getColumn(*c);
      if (col.type == Column::Type::Variable) {
        if (pass == 0) continue;
        const model::VariableId id = mapper_.colIndexToVarId(*c);
        if (!isIntegral(x[j]) && getMasterVariableDomain(id) != model::Variable::Domain::Continuous) return;
        variables.push_back(Solution::Variable{x[j], id});
        cost += col.cost * x[j];
        continue;
      }
      const model::GraphModel& gm = getGraphModel(*col.graphModel);
      if (gm.domain == model::Variable::Domain::Continuous) {
        if (pass == 0) continue;
        if (!isElementary(col)) return;
        if (x[j] >= 1e-4)
          paths.push_back(Solution::Path{x[j], *col.graphModel, *col.targetIndex, col.cost, col.edges});
        cost += col.cost * x[j];
        continue;
      }
      Flow& f = flows[{model::value(gm.id), *col.targetIndex}];
      if (pass == 0) {
        f.count += x[j];
      } else {
        for (const unsigned e : col.edges) f.edges[e] += x[j];
      }
    }
    if (pass == 0)
      for (const auto& [key, f] : flows)
        if (!isIntegral(f.count)) return;
  }
  using Key = std::pair<uint32_t, std::size_t>;
  // The flows of one group are cut into paths together, each path going to
  // a member that accepts it while the member's path count lasts.
  auto recombine = [&](const std::vector<std::vector<Key>>& groups) {
    std::vector<Solution::Path> out = paths;
    double total = cost;
    for (const std::vector<Key>& group : groups) {
      std::map<unsigned, double> edges;
      double sum = 0.0;
      for (const Key& key : group) {
        const Flow& f = flows.at(key);
        sum += f.count;
        for (const auto& [e, v] : f.edges) edges[e] += v;
      }
      std::map<unsigned, unsigned> rounded;
      for (const auto& [e, v] : edges) {
        if (!isIntegral(v)) return false;
        if (std::round(v) >= 1.0) rounded[e] = static_cast<unsigned>(std::round(v));
      }
      const auto count = static_cast<unsigned>(std::round(sum));
      if (count == 0) {
        if (!rounded.empty()) return false;
        continue;
      }
      auto accepts = [&](const Key& key, const std::vector<unsigned>& w) {
        const model::GraphModel& gm = graphModels_[key.first];
        return gm.engines.exact()->acceptsPath(w, key.second) && isElementary(gm, w);
      };
      auto accepted = [&](const std::vector<unsigned>& w) {
        return std::any_of(group.begin(), group.end(), [&](const Key& key) { return accepts(key, w); });
      };
      const model::GraphModel& first = graphModels_[group.front().first];
      const uint32_t source = model::value(first.sourceTargets->source);
      const uint32_t target = model::value(first.sourceTargets->targets[group.front().second]);
      std::vector<unsigned> left;
      for (const Key& key : group) left.push_back(static_cast<unsigned>(std::round(flows.at(key).count)));
      std::map<std::pair<std::size_t, std::vector<unsigned>>, unsigned> walks;
      unsigned found = 0;
      std::vector<std::vector<unsigned>> cut =
          source == target ? decomposeClosedFlow(*first.graph, source, count, rounded, accepted)
                           : decomposeFlow(*first.graph, source, target, count, rounded);
      // The Euler tour picks one way on at each vertex; where that repeats a
      // vertex of a tour or breaks a resource, another way may not.
      const bool retry =
          source == target ? cut.empty() : !cut.empty() && !std::all_of(cut.begin(), cut.end(), accepted);
      if (retry) cut = searchFlow(*first.graph, source, target, count, rounded, accepted);
      for (std::vector<unsigned>& w : cut) {
        std::size_t m = 0;
        while (m < group.size() && (left[m] == 0 || !accepts(group[m], w))) ++m;
        if (m == group.size()) return false;
        --left[m];
        ++found;
        ++walks[{m, std::move(w)}];
      }
      if (found != count) return false;
      for (const auto& [mw, k] : walks) {
        const Key& key = group[mw.first];
        const model::GraphModel& gm = graphModels_[key.first];
        const double c = gm.engines.exact()->calculateOriginalCost(mw.second) + gm.objective[key.second];
        out.push_back(Solution::Path{static_cast<double>(k), gm.id, key.second, c, mw.second});
        total += c * k;
      }
    }
    upperBound_.update(total);
    solutions_.emplace(Solution(total, std::move(out), std::move(variables)));
    return true;
  };
  std::vector<std::vector<Key>> single;
  for (const auto& entry : flows) single.push_back({entry.first});
  if (recombine(single)) return;
  // Graph models that share a graph and its ends may split their paths so
  // that each one's own flows are fractional while its path counts and the
  // graph's flows, which the branching reads, are integral: their flows are
  // then cut into paths together.
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::vector<Key>> shared;
  for (const auto& entry : flows) {
    const model::GraphModel& gm = graphModels_[entry.first.first];
    shared[{model::value(gm.graph->graph_id), model::value(gm.sourceTargets->source),
            model::value(gm.sourceTargets->targets[entry.first.second])}]
        .push_back(entry.first);
  }
  if (shared.size() == single.size()) return;
  std::vector<std::vector<Key>> groups;
  for (auto& entry : shared) groups.push_back(std::move(entry.second));
  recombine(groups);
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
