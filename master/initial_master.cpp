/*
 * Takes a presolved network model apart and feeds it into the caller's lists, the DataMapper's
 * pools and a first LP. Columns are made before rows because row terms are looked up through the
 * variable-to-column map, and the edge and vertex index comes last because it is read back from
 * the finished row pool. The constraint pass and the convexity pass fill the same bounds and
 * starts arrays one after the other, and one LP call then sends them. nextLpRow_ runs through both
 * passes, so LP positions are recorded in the mapper before the LP holds the rows.
 */
#include "master/initial_master.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace ravlen {
namespace {

// Turns a sense into an interval for the row's activity: with rhs 2, LessEqual gives [-inf, 2] and
// Equal gives [2, 2]. The caller passes the LP's own infinity for the open side.
std::pair<double, double> senseBounds(model::Constraint::Sense sense, double rhs, double inf) {
  switch (sense) {
    case model::Constraint::Sense::GreaterEqual:
      return {rhs, inf};
    case model::Constraint::Sense::LessEqual:
      return {-inf, rhs};
    case model::Constraint::Sense::Equal:
      return {rhs, rhs};
  }
  // The switch has no default, so a value cast from outside the enumerators ends up here.
  throw std::domain_error("Unknown sense type");
}

// Sorts a term list by row and merges the terms of one row into one, sums
// of zero included.
void sortAndMerge(DataMapper::RowExpr& list) {
  auto& terms = list.terms;
  std::sort(terms.begin(), terms.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  // Length of the merged prefix. It never passes i, so writing in place overwrites only terms
  // already read. Rows 0, 3, 0 with coefficients 2, -1, 3 are sorted to 0, 0, 3 and end as 5 for
  // row 0 and -1 for row 3.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (kept > 0 && terms[kept - 1].id == terms[i].id) {
      terms[kept - 1].coef += terms[i].coef;
    } else {
      terms[kept++] = terms[i];
    }
  }
  terms.resize(kept);
}

}  // namespace

// Only references are kept, so all six arguments must outlive this object.
InitialMaster::InitialMaster(Exec& exec, lp::LpInterface& lp, DataMapper& mapper,
                             std::vector<model::Variable::Domain>& domains,
                             std::vector<model::GraphModel>& graphModels, std::vector<model::GraphData>& graphData)
    : exec_(exec), lp_(lp), mapper_(mapper), domains_(domains), graphModels_(graphModels), graphData_(graphData) {}

void InitialMaster::initialize(std::unique_ptr<model::NetworkModel>& network) {
  graphModels_ = std::move(network->graphModels);
  graphData_ = std::move(network->graphData);
  // Domains are appended in variable order; position i matches variable i when the caller's list
  // starts empty.
  for (const model::Variable& v : network->linear.variables) domains_.push_back(v.domain);
  // The list is filled above and not resized below, so the element each task refers to stays in
  // place.
  exec_.runBatch(Exec::Pool::Second, graphModels_.size(), [&](std::size_t i) { graphModels_[i].initializeRcspp(); });
  initilizeMasterCols(network->linear.variables);
  initilizeRows(network->linear.denseConstraints, network->linear.sparseConstraints);
  buildEdgeToRowExpressionMap();
  // Every graph gets its own list of cut rows; LpBuilder treats a graph past the end of this list
  // as having no cuts.
  mapper_.getSrCutInfos().resize(graphData_.size());
  // Must stay last: the calls above work on variables and constraints that the network model still
  // owns.
  network.reset();
}

void InitialMaster::initilizeMasterCols(std::vector<model::Variable>& variables) {
  if (variables.empty()) return;
  // Read before the LP call, so variable i gets LP position first + i.
  const int first = lp_.getNumCols();
  std::vector<double> costs, lower, upper;
  for (std::size_t i = 0; i < variables.size(); ++i) {
    const auto [id, domain, obj, lb, ub] = variables[i].getBunch();
    const unsigned c = mapper_.getColumnPool().emplace(Column::Type::Variable, obj, lb, ub, true);
    mapper_.addVarIdColIndex(id, c);
    costs.push_back(obj);
    lower.push_back(lb);
    upper.push_back(ub);
    mapper_.addLpColColIndices(first + static_cast<int>(i), c);
  }
  // No matrix entries are passed because the coefficients of these columns arrive with the rows.
  lp_.addCols(static_cast<int>(variables.size()), costs.data(), lower.data(), upper.data(), 0, nullptr, nullptr,
              nullptr);
}

void InitialMaster::initilizeRows(std::vector<model::ConstraintDense>& dense,
                                  std::vector<model::ConstraintSparse>& sparse) {
  std::vector<double> lower, upper, values;
  std::vector<int> starts, indices;
  int numNz = 0;
  // New rows go behind any the LP already has.
  nextLpRow_ = lp_.getNumRows();
  initilizeMasterRows(dense, sparse, lower, upper, numNz, starts, indices, values);
  initilizeGraphConvexityRows(lower, upper, numNz, starts);
  lp_.addRows(static_cast<int>(lower.size()), lower.data(), upper.data(), numNz, starts.data(), indices.data(),
              values.data());
}

// Puts every constraint in the row pool and the non-lazy ones in the LP arrays, row by row. Each
// start is the entry count before its row, so rows with 0, 2 and 0 entries give starts 0, 0, 2.
template <class Lower, class Upper, class Count, class Starts, class Indices, class Values>
void InitialMaster::initilizeMasterRows(std::vector<model::ConstraintDense>& dense,
                                        std::vector<model::ConstraintSparse>& sparse, Lower& lower, Upper& upper,
                                        Count& numNz, Starts& starts, Indices& indices, Values& values) {
  const double inf = lp_.getInfinity();
  auto step = [&](auto& constraint) {
    const auto [lo, up] = senseBounds(constraint.sense, constraint.rhs, inf);
    const bool lazy = constraint.lazy;
    // The constraint's terms are moved away here, which is why the loop below reads them from the
    // pool row.
    const unsigned r = mapper_.getRowPool().emplace(lazy ? Row::Type::Lazy : Row::Type::Model, lo, up,
                                                    std::move(constraint.masterTerms),
                                                    std::move(constraint.subproblemTerms),
                                                    std::move(constraint.graphTerms), !lazy);
    mapper_.addConIdRowIndex(constraint.id, r);
    // Leaving before the arrays and nextLpRow_ change keeps LP positions free of gaps.
    if (lazy) return;
    lower.push_back(lo);
    upper.push_back(up);
    starts.push_back(numNz);
    // Repeated variables are summed; a zero coefficient makes no entry.
    std::vector<std::pair<int, double>> entries;
    for (const auto& t : mapper_.getRow(r).masterTerms.terms) {
      const unsigned c = mapper_.varIdToColIndex(t.id);
      if (!mapper_.findColIndexToLpColIndex(c)) continue;
      entries.emplace_back(mapper_.colIndexToLpColIndex(c), t.coef);
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < entries.size(); ++k) {
      if (k + 1 < entries.size() && entries[k + 1].first == entries[k].first) {
        // The sum is carried to the last entry of a run: 2 and 0 on one column become a single 2.
        entries[k + 1].second += entries[k].second;
        continue;
      }
      if (entries[k].second == 0.0) continue;
      indices.push_back(entries[k].first);
      values.push_back(entries[k].second);
      ++numNz;
    }
    mapper_.addLpRowRowIndices(nextLpRow_++, r);
  };
  for (auto& c : dense) step(c);
  for (auto& c : sparse) step(c);
}

// Row j carries coefficient 1 for target j alone, so it bounds how many paths to that target are
// used. No path columns exist yet, so numNz stays put and the starts repeat it.
template <class Lower, class Upper, class Count, class Starts>
void InitialMaster::initilizeGraphConvexityRows(Lower& lower, Upper& upper, Count& numNz, Starts& starts) {
  for (const model::GraphModel& gm : graphModels_) {
    if (gm.graph == nullptr) continue;
    const std::size_t targets = gm.sourceTargets->targets.size();
    for (std::size_t j = 0; j < targets; ++j) {
      lower.push_back(gm.lowerBounds[j]);
      upper.push_back(gm.upperBounds[j]);
      starts.push_back(numNz);
      model::SubproblemCoefficients coefs;
      coefs.emplace(gm.id, model::TargetCoefficients::single(j, 1.0));
      const unsigned r = mapper_.getRowPool().emplace(Row::Type::Model, gm.lowerBounds[j], gm.upperBounds[j],
                                                      std::move(coefs), true);
      mapper_.addLpRowRowIndices(nextLpRow_++, r);
    }
  }
}

void InitialMaster::buildEdgeToRowExpressionMap() {
  const std::size_t numGraphs = graphData_.size();
  const std::size_t numModels = graphModels_.size();
  auto& edgeMaps = mapper_.getEdgeIdToRowExprs();
  auto& vertexMaps = mapper_.getVertexIdToRowExprs();
  auto& targetLists = mapper_.getSubproblemIdToRowExprs();
  edgeMaps.assign(numGraphs, {});
  vertexMaps.assign(numGraphs, {});
  targetLists.assign(numModels, {});

  auto addGraphTerms = [&](std::size_t g, const model::LinearGraphExpr& expr, unsigned k) {
    if (g >= numGraphs) return;
    for (const auto& t : expr.edgeTerms.terms) edgeMaps[g][t.id].terms.push_back({t.coef, k});
    for (const auto& t : expr.vertexTerms.terms) vertexMaps[g][t.id].terms.push_back({t.coef, k});
  };
  for (unsigned k = 0; k < mapper_.rowPoolSize(); ++k) {
    const Row& row = mapper_.getRow(k);
    // A row holds its graph terms either in a map by graph id or in a vector whose position is the
    // graph id.
    if (!row.graphTermsMap.empty()) {
      for (const auto& [g, expr] : row.graphTermsMap) addGraphTerms(model::value(g), expr, k);
    } else {
      for (std::size_t g = 0; g < row.graphTermsVec.size(); ++g) addGraphTerms(g, row.graphTermsVec[g], k);
    }
    for (const auto& [m, coefs] : row.subproblemCoefs) {
      const auto mi = static_cast<std::size_t>(model::value(m));
      if (mi >= numModels) continue;
      // Target lists are sized by the objective's length, so it has to cover every target.
      const std::size_t targets = graphModels_[mi].objective.size();
      auto& lists = targetLists[mi];
      lists.resize(targets);
      for (const auto& t : coefs.terms())
        if (t.target < targets && std::abs(t.coef) > 1e-6) lists[t.target].terms.push_back({t.coef, k});
    }
  }
  // One row may name an edge or vertex several times; coefficients 2 and 3 on the same edge become
  // one term of 5.
  for (auto& map : edgeMaps)
    for (auto& [e, list] : map) sortAndMerge(list);
  for (auto& map : vertexMaps)
    for (auto& [v, list] : map) sortAndMerge(list);
}

}  // namespace ravlen
