/*
 * Turns the LP solution of a node into branching or diving decisions. A scan of the LP columns
 * collects fractional quantities: variables, path columns, and the path totals per vertex, edge,
 * subproblem target or set of edge uses. Branching solves a down and an up trial LP for the
 * shortlisted ones on copies of the LP, scores the pairs and returns two decisions for the winner,
 * while diving tries the rounded-up side alone and ranks the outcomes. Trial gains feed
 * pseudocosts that shorten later lists. The decisions only describe a change; for those that need
 * a row, addBranchRow later enters it in the pool and notes its index in the decision.
 */
#include "solver/brancher.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace ravlen {

namespace {

// Serves both as the integrality tolerance and as the threshold below which an LP value counts as
// zero: 2.00005 is integral, 2.0002 is fractional.
constexpr double kZero = 1e-4;
// A comparison "x > kMaxFinite" holds for plus infinity alone, which is how an infeasible child is
// recognised below.
constexpr double kMaxFinite = std::numeric_limits<double>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();

bool isContinuous(model::Variable::Domain d) { return d == model::Variable::Domain::Continuous; }

// Enters a branching row with the given terms and bounds into the pool and
// records it in the row expression of the item it bounds; the pool row.
template <class Terms, class RowExpr>
unsigned poolBranchRow(DataMapper& mapper, std::pair<double, double> bounds, Terms&& terms, RowExpr& expr) {
  const unsigned k =
      mapper.getRowPool().emplace(Row::Type::Branch, bounds.first, bounds.second, std::forward<Terms>(terms), false);
  expr.terms.push_back({1.0, k});
  return k;
}

// The LP copies of one batch of trials. A task takes a copy of its own
// (made when none is free) and gives it back when its trials are done, so a
// batch makes one copy per task that runs at a time instead of one per
// candidate. Every trial starts from the parent's basis, so its result does
// not depend on the copy it ran on.
class TrialCopies {
 public:
  // The basis is read once here, so every trial of the batch starts from the state the parent had
  // when the batch began.
  TrialCopies(lp::LpInterface& parent, uint64_t iterationLimit)
      : parent_(parent), basis_(parent.getBasis()), iterationLimit_(iterationLimit) {}

  // The lock covers the free list but not the cloning, so tasks that find no free copy do not wait
  // for each other's clone. The parent may therefore be cloned by several tasks at once.
  std::unique_ptr<lp::LpInterface> take() {
    {
      std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        std::unique_ptr<lp::LpInterface> copy = std::move(free_.back());
        free_.pop_back();
        return copy;
      }
    }
    std::unique_ptr<lp::LpInterface> copy = parent_.clone();
    // Set once per copy; the limit stays in force when the copy is handed out again.
    copy->setIterationLimit(iterationLimit_);
    return copy;
  }
  // Only a copy whose trials all ended is given back; a failed task drops
  // its copy.
  void give(std::unique_ptr<lp::LpInterface> copy) {
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(copy));
  }
  // Has to be called before each trial, also between the down and the up trial on one copy,
  // because the first leaves its own final basis behind.
  void start(lp::LpInterface& copy) const { copy.setBasis(basis_); }

 private:
  lp::LpInterface& parent_;
  // The parent is only read while the batch runs, so its record stays valid.
  const void* basis_;
  uint64_t iterationLimit_;
  // Guards the free list; a copy that has been taken belongs to its task and is used without a
  // lock.
  std::mutex mutex_;
  std::vector<std::unique_ptr<lp::LpInterface>> free_;
};

// The indices of the k entries of 0..n-1 that `before` puts first, best
// first; the earlier of equal ones first.
template <class Before>
std::vector<std::size_t> bestIndices(std::size_t n, std::size_t k, Before before) {
  // Sorts positions instead of entries, so `before` receives two indices. With estimates {2, 5, 5}
  // and k = 2 the order is 1, 2, 0 and the result {1, 2}; a k above n returns all n.
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), before);
  order.resize(std::min(k, n));
  return order;
}

// The result follows the order of the indices, so the caller decides whether it is ranked or in
// list order.
std::vector<Brancher::ValuedCandidate> pick(const std::vector<Brancher::ValuedCandidate>& list,
                                            const std::vector<std::size_t>& indices) {
  std::vector<Brancher::ValuedCandidate> out;
  out.reserve(indices.size());
  for (const std::size_t i : indices) out.push_back(list[i]);
  return out;
}

}  // namespace

// The pseudocosts are created here and held by a shared pointer: a copy of the brancher that takes
// the pointer over goes on learning into the same means.
Brancher::Brancher(Logger& log, Settings& settings, Exec& exec, UpperBound& upperBound,
                   std::vector<model::Variable::Domain>& domains, std::vector<model::GraphModel>& graphModels,
                   std::vector<model::GraphData>& graphData, DataMapper& mapper)
    : logger_(log),
      settings_(settings),
      exec_(exec),
      upperBound_(upperBound),
      domains_(domains),
      graphModels_(graphModels),
      graphData_(graphData),
      mapper_(mapper),
      pseudocosts_(std::make_shared<Pseudocosts>()) {}

model::Variable::Domain& Brancher::getMasterVariableDomain(model::VariableId id) const {
  return domains_[model::value(id)];
}

model::GraphModel& Brancher::getGraphModel(model::GraphModelId id) const { return graphModels_[model::value(id)]; }

bool Brancher::isFractional(double x) { return std::abs(std::round(x) - x) > kZero; }

double Brancher::fractionality(double x) {
  const double a = std::abs(x);
  const double f = a - std::floor(a);
  return std::min(f, 1.0 - f);
}

// At least 1, because the scan cuts its list to this length: a setting of 0 would empty the list
// and a dive would look as if nothing were left to round.
uint64_t Brancher::candidateCap() const { return std::max<uint64_t>(1, settings_.Branch_NumStrongBranchCandidates); }

// The decision carries the column's present LP bounds next to the new value, so it must be made
// while the variable has a column in this LP.
Brancher::Decision Brancher::createMasterChild(lp::LpInterface& lp, model::VariableId id, double value,
                                               bool isUpper) const {
  const int c = mapper_.colIndexToLpColIndex(mapper_.varIdToColIndex(id));
  return VariableDecision{lp.getColLower(c), lp.getColUpper(c), value, id, isUpper};
}

Brancher::Decision Brancher::createPathChild(lp::LpInterface& lp, uint32_t columnIndex, double value,
                                             bool isUpper) const {
  const int c = mapper_.colIndexToLpColIndex(columnIndex);
  return PathDecision{lp.getColLower(c), lp.getColUpper(c), value, columnIndex, isUpper};
}

// The empty optional is the row index. It stays empty until addBranchRow has entered the row in
// the pool; the vertex, edge and edge-use decisions work the same way.
Brancher::Decision Brancher::createGraphChild(model::GraphModelId id, uint64_t targetIndex, double value,
                                              bool isUpper) {
  return RowSubproblemDecision{id, targetIndex, value, std::nullopt, isUpper};
}

Brancher::Decision Brancher::createVertexChild(model::GraphId g, model::VertexId v, double value, bool isUpper) {
  return RowVertexDecision{g, v, value, std::nullopt, isUpper};
}

Brancher::Decision Brancher::createEdgeChild(model::GraphId g, model::EdgeId e, double value, bool isUpper) {
  return RowEdgeDecision{g, e, value, std::nullopt, isUpper};
}

// Splits the candidate at its LP value: for 2.4 the first child gets the upper bound 2 and the
// second the lower bound 3, so the value 2.4 is cut off while no integer is lost.
std::vector<Brancher::Decision> Brancher::createChildren(lp::LpInterface& lp, const StrongBranchCandidate& s) const {
  const Candidate& c = s.candidate;
  auto make = [&](double value, bool isUpper) -> Decision {
    switch (c.type) {
      case MasterVariable: return createMasterChild(lp, *c.variableId, value, isUpper);
      case PathColumn: return createPathChild(lp, *c.columnIndex, value, isUpper);
      case Vertex: return createVertexChild(*c.graphId, *c.vertexId, value, isUpper);
      case Edge: return createEdgeChild(*c.graphId, *c.edgeId, value, isUpper);
      case Subproblem: return createGraphChild(*c.graphModelId, *c.targetIndex, value, isUpper);
      case EdgeUse: return RowEdgeUseDecision{c.edgeUse, value, std::nullopt, isUpper};
      default: return std::monostate{};
    }
  };
  // Relies on the order of the enumerators: types after EdgeUse give no children. A new branchable
  // type must come before it, or this check and the ones in both trial loops drop it.
  if (c.type > EdgeUse) return {};
  std::vector<Decision> out;
  out.push_back(make(s.downValue, true));
  out.push_back(make(s.upValue, false));
  return out;
}

// A dive follows one side, so d.value, the LP value rounded up, becomes a lower bound and no down
// child is made.
Brancher::Decision Brancher::createChild(lp::LpInterface& lp, const DiveCandidate& d) const {
  const Candidate& c = d.candidate;
  switch (c.type) {
    case MasterVariable: return createMasterChild(lp, *c.variableId, d.value, false);
    case PathColumn: return createPathChild(lp, *c.columnIndex, d.value, false);
    case Vertex: return createVertexChild(*c.graphId, *c.vertexId, d.value, false);
    case Edge: return createEdgeChild(*c.graphId, *c.edgeId, d.value, false);
    case Subproblem: return createGraphChild(*c.graphModelId, *c.targetIndex, d.value, false);
    case EdgeUse: return RowEdgeUseDecision{c.edgeUse, d.value, std::nullopt, false};
    default: return std::monostate{};
  }
}

// With value 2 and isUpper the row reads (-infinity, 2]; with value 3 and not isUpper it reads [3,
// infinity). The caller passes the LP's own infinity so that the open side is one the LP
// recognises.
std::pair<double, double> Brancher::getBranchBounds(bool isUpper, double value, double infinity) {
  return isUpper ? std::pair{-infinity, value} : std::pair{value, infinity};
}

// The target index is checked by an assertion, so a release build relies on the caller for it. The
// row has coefficient 1 on this one target, which matches the 1 or 0 per path that the trial row
// uses.
void Brancher::addBranchRow(lp::LpInterface& lp, RowSubproblemDecision& d, DataMapper& mapper,
                            [[maybe_unused]] const std::vector<model::GraphModel>& graphModels) {
  assert(d.targetIndex < graphModels[model::value(d.graphModelId)].objective.size());
  model::SubproblemCoefficients map;
  map.emplace(d.graphModelId, model::TargetCoefficients::single(d.targetIndex, 1.0));
  d.rowIndex = poolBranchRow(mapper, getBranchBounds(d.isUpper, d.value, lp.getInfinity()), std::move(map),
                             mapper.getSubproblemTargetIdIndexToRowExpr(d.graphModelId)[d.targetIndex]);
}

// The pool row is the lasting counterpart of the trial row that createLpRow builds. If the two
// counted vertex visits differently, the child's LP would not be the one the trial measured.
void Brancher::addBranchRow(lp::LpInterface& lp, RowVertexDecision& d, DataMapper& mapper) {
  std::unordered_map<model::GraphId, model::LinearGraphExpr> map;
  map[d.graphId].vertexTerms.terms.push_back({1.0, d.vertexId});
  d.rowIndex = poolBranchRow(mapper, getBranchBounds(d.isUpper, d.value, lp.getInfinity()), std::move(map),
                             mapper.getVertexIdToRowExpr(d.graphId)[d.vertexId]);
}

void Brancher::addBranchRow(lp::LpInterface& lp, RowEdgeDecision& d, DataMapper& mapper) {
  std::unordered_map<model::GraphId, model::LinearGraphExpr> map;
  map[d.graphId].edgeTerms.terms.push_back({1.0, d.edgeId});
  d.rowIndex = poolBranchRow(mapper, getBranchBounds(d.isUpper, d.value, lp.getInfinity()), std::move(map),
                             mapper.getEdgeIdToRowExpr(d.graphId)[d.edgeId]);
}

// An edge-use condition is not a sum over vertices, edges or targets, so the row is entered
// without coefficients and the condition is attached to it afterwards. For lack of a single item
// to bound, the row is listed in getEdgeUseRows instead of an item's row expression.
void Brancher::addBranchRow(lp::LpInterface& lp, RowEdgeUseDecision& d, DataMapper& mapper) {
  const auto [lower, upper] = getBranchBounds(d.isUpper, d.value, lp.getInfinity());
  const unsigned k = mapper.getRowPool().emplace(Row::Type::Branch, lower, upper, model::SubproblemCoefficients{},
                                                 false);
  mapper.getRow(k).edgeUse = d.use;
  mapper.getEdgeUseRows().push_back(k);
  d.rowIndex = k;
}

// Variable and path decisions, like the empty one, match no case and pass through unchanged: they
// bound a column and need no row.
void Brancher::addBranchRow(lp::LpInterface& lp, Decision& d, DataMapper& mapper,
                            const std::vector<model::GraphModel>& graphModels) {
  if (auto* s = std::get_if<RowSubproblemDecision>(&d)) addBranchRow(lp, *s, mapper, graphModels);
  else if (auto* v = std::get_if<RowVertexDecision>(&d)) addBranchRow(lp, *v, mapper);
  else if (auto* e = std::get_if<RowEdgeDecision>(&d)) addBranchRow(lp, *e, mapper);
  else if (auto* u = std::get_if<RowEdgeUseDecision>(&d)) addBranchRow(lp, *u, mapper);
}

// With includePaths, fractional path columns become candidates and rank first, and the edge-use
// fallback is off. The list is ranked only when it has to be cut; a list that fits numCandidates
// comes back in scan order: columns, then vertices and edges graph by graph, then subproblem
// targets.
std::vector<Brancher::ValuedCandidate> Brancher::getFractionalVariables(const lp::LpInterface& lp,
                                                                        uint64_t numCandidates,
                                                                        bool includePaths) const {
  std::vector<std::vector<double>> targetTotals;
  targetTotals.reserve(graphModels_.size());
  for (const model::GraphModel& gm : graphModels_) targetTotals.emplace_back(gm.objective.size(), 0.0);
  // Ordered maps, so that equal fractionalities break the same way in every run.
  std::vector<std::map<uint32_t, double>> vertexTotals(graphData_.size()), edgeTotals(graphData_.size());

  std::vector<ValuedCandidate> out;
  const std::vector<double>& sol = lp.getColSol();
  for (std::size_t i = 0; i < sol.size(); ++i) {
    const double x = sol[i];
    if (std::abs(x) <= kZero) continue;
    const std::optional<unsigned> colIndex = mapper_.findLpColIndexToColIndex(static_cast<int>(i));
    // The LP must carry no value on artificial columns when this is called. getEdgeUseCandidates
    // skips such columns instead, but it runs after this scan.
    if (!colIndex) throw std::domain_error("Artificial variable in strong branching. Cannot happen.");
    const Column& col = mapper_.getColumn(*colIndex);
    if (col.type == Column::Type::Variable) {
      const model::VariableId id = mapper_.colIndexToVarId(*colIndex);
      if (isFractional(x) && !isContinuous(getMasterVariableDomain(id))) {
        Candidate c;
        c.type = MasterVariable;
        c.variableId = id;
        out.emplace_back(x, c);
      }
    } else if (col.type == Column::Type::Path) {
      const model::GraphModel& gm = getGraphModel(*col.graphModel);
      // Continuous graph models must stay out of the totals because getPathCoefficient gives their
      // paths 0 in vertex and edge rows; otherwise a total could be fractional for paths that its
      // branching row does not hold.
      if (isContinuous(gm.domain)) continue;
      if (includePaths && isFractional(x)) {
        Candidate c;
        c.type = PathColumn;
        c.columnIndex = *colIndex;
        out.emplace_back(x, c);
      }
      // Two paths of one target at 0.5 each add up to 1, so the target is no candidate although
      // both columns are fractional. The edges in which the paths differ still total 0.5 and can
      // be branched on.
      targetTotals[model::value(gm.id)][*col.targetIndex] += x;
      // Totals are kept per graph, so graph models that share a graph add to the same vertex and
      // edge sums.
      const uint32_t g = model::value(gm.graph->graph_id);
      // A vertex is counted once per edge that leaves it: a path at 0.5 that leaves a vertex twice
      // adds 1.0, and the end of the last edge is not counted. getPathCoefficient follows the same
      // rule and has to change together with this loop.
      for (unsigned e : col.edges) {
        vertexTotals[g][gm.graph->getFromVertex(model::EdgeId{e})] += x;
        edgeTotals[g][e] += x;
      }
    }
  }
  for (uint32_t g = 0; g < graphData_.size(); ++g) {
    for (const auto& [v, s] : vertexTotals[g]) {
      if (!isFractional(s)) continue;
      Candidate c;
      c.type = Vertex;
      c.graphId = model::GraphId{g};
      c.vertexId = model::VertexId{v};
      out.emplace_back(s, c);
    }
    for (const auto& [e, s] : edgeTotals[g]) {
      if (!isFractional(s)) continue;
      Candidate c;
      c.type = Edge;
      c.graphId = model::GraphId{g};
      c.edgeId = model::EdgeId{e};
      out.emplace_back(s, c);
    }
  }
  for (const model::GraphModel& gm : graphModels_) {
    if (isContinuous(gm.domain)) continue;
    const std::vector<double>& totals = targetTotals[model::value(gm.id)];
    for (uint64_t t = 0; t < totals.size(); ++t) {
      if (!isFractional(totals[t])) continue;
      Candidate c;
      c.type = Subproblem;
      c.graphModelId = gm.id;
      c.targetIndex = t;
      out.emplace_back(totals[t], c);
    }
  }
  // Edge uses are the last resort when nothing else is fractional, or the first choice when
  // edgeUseFirst_ is set. In the latter case the other candidates are kept if no edge use is
  // found.
  if (!includePaths && (out.empty() || edgeUseFirst_)) {
    std::vector<ValuedCandidate> use = getEdgeUseCandidates(lp);
    if (!use.empty() || !edgeUseFirst_) out = std::move(use);
  }
  if (numCandidates >= out.size()) return out;
  // Path columns come before everything else, then values closer to one half: 0.5 before 0.8,
  // whose distance to an integer is 0.2.
  auto before = [includePaths](const ValuedCandidate& a, const ValuedCandidate& b) {
    if (includePaths) {
      const bool pa = a.second.type == PathColumn, pb = b.second.type == PathColumn;
      if (pa != pb) return pa;
    }
    return fractionality(a.first) > fractionality(b.first);
  };
  // The sort is not stable, so the outcome of ties depends on the input order. That is why the
  // totals above must be walked in a fixed order.
  std::partial_sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(numCandidates), out.end(), before);
  out.resize(numCandidates);
  return out;
}

// The two optionals are tested before they are read, so a column without a graph model or target
// gets 0.
int32_t Brancher::getPathCoefficient(model::GraphModelId m, uint64_t targetIndex, const Column& col) const {
  return col.graphModel && *col.graphModel == m && col.targetIndex && *col.targetIndex == targetIndex ? 1 : 0;
}

// Vertex and edge totals leave Continuous graph models out, and so do
// their branching rows (Row::countsGraphTermsOf).
int32_t Brancher::getPathCoefficient(model::GraphId g, model::VertexId v, const Column& col) const {
  // Reads the column's graph model without a check, so the column must be a path; createLpRow
  // filters for that.
  const model::GraphModel& gm = getGraphModel(*col.graphModel);
  if (gm.graph == nullptr || gm.graph->graph_id != g || isContinuous(gm.domain)) return 0;
  int32_t n = 0;
  for (unsigned e : col.edges)
    if (gm.graph->getFromVertex(model::EdgeId{e}) == model::value(v)) ++n;
  return n;
}

int32_t Brancher::getPathCoefficient(model::GraphId g, model::EdgeId e, const Column& col) const {
  const model::GraphModel& gm = getGraphModel(*col.graphModel);
  if (gm.graph == nullptr || gm.graph->graph_id != g || isContinuous(gm.domain)) return 0;
  // Counts repetitions, as the edge totals do: a path that takes the edge twice gets coefficient
  // 2.
  return static_cast<int32_t>(std::count(col.edges.begin(), col.edges.end(), model::value(e)));
}

int32_t Brancher::getPathCoefficient(const Row::EdgeUse& use, const Column& col) { return use.counts(col) ? 1 : 0; }

// Finds a fractional quantity when the simple totals are integral. Paths at 0.5 with the edges
// {1,2}, {3,4}, {1,4} and {2,3} give each edge the total 1, yet the paths that use both 1 and 2
// total 0.5. Each graph model offers at most one candidate.
std::vector<Brancher::ValuedCandidate> Brancher::getEdgeUseCandidates(const lp::LpInterface& lp) const {
  using Counts = std::map<unsigned, uint32_t>;
  // Per graph model, the LP value of the paths of each count vector.
  std::vector<std::map<Counts, double>> classes(graphModels_.size());
  const std::vector<double>& sol = lp.getColSol();
  for (std::size_t i = 0; i < sol.size(); ++i) {
    const double x = sol[i];
    if (std::abs(x) <= kZero) continue;
    const std::optional<unsigned> colIndex = mapper_.findLpColIndexToColIndex(static_cast<int>(i));
    if (!colIndex) continue;
    const Column& col = mapper_.getColumn(*colIndex);
    if (col.type != Column::Type::Path) continue;
    const model::GraphModel& gm = getGraphModel(*col.graphModel);
    // A graph model without an edge-use engine gets no such candidate.
    if (isContinuous(gm.domain) || gm.graph == nullptr || gm.engines.edgeUseEngine() == nullptr) continue;
    Counts counts;
    // The order of the edges is dropped, so paths that use the same edges equally often fall into
    // one class, whatever their sequence or target. Two of them at 0.5 form a class of value 1,
    // which is integral.
    for (unsigned e : col.edges) ++counts[e];
    classes[model::value(gm.id)][counts] += x;
  }
  // Whether counts c use each edge of the (edge, uses) list at least so often.
  auto meets = [](const Counts& c, const auto& atLeast) {
    for (const auto& [e, times] : atLeast) {
      const auto it = c.find(e);
      if (it == c.end() || it->second < times) return false;
    }
    return true;
  };
  std::vector<ValuedCandidate> out;
  for (std::size_t m = 0; m < classes.size(); ++m) {
    const auto& byCounts = classes[m];
    // Looks for a fractional class that no other fractional class meets. Its total is then its own
    // fractional value plus integral ones, so it stays fractional up to the tolerance. Such a
    // class exists whenever one is fractional, because "meets" orders the distinct count vectors
    // partially.
    const Counts* top = nullptr;
    for (const auto& [v, x] : byCounts) {
      if (!isFractional(x)) continue;
      const bool exceeded = std::any_of(byCounts.begin(), byCounts.end(), [&](const auto& w) {
        return &w.first != &v && isFractional(w.second) && meets(w.first, v);
      });
      if (!exceeded) {
        top = &v;
        break;
      }
    }
    if (top == nullptr) continue;
    std::vector<std::pair<unsigned, uint32_t>> atLeast(top->begin(), top->end());
    // Sums over integral classes too, since the branching row will hold their paths as well.
    auto total = [&](const std::vector<std::pair<unsigned, uint32_t>>& conditions) {
      double sum = 0.0;
      for (const auto& [c, x] : byCounts)
        if (meets(c, conditions)) sum += x;
      return sum;
    };
    // Fewer conditions and fewer uses make smaller pricing states.
    for (std::size_t k = 0; k < atLeast.size() && atLeast.size() > 1;) {
      // Tries the list without condition k. After a success k stays, because the next condition
      // has moved into its place. With {1,2} and {1,3} at 0.5 each, {1,2} drops edge 1, as edge 2
      // alone still totals 0.5. One condition is kept at least, since an empty list would be met
      // by every path.
      auto fewer = atLeast;
      fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(k));
      if (isFractional(total(fewer))) atLeast = std::move(fewer);
      else ++k;
    }
    for (auto& condition : atLeast) {
      const uint32_t most = condition.second;
      // Takes the smallest number of uses that leaves the total fractional: for 3 uses it tries 1,
      // then 2, and puts 3 back if neither works. Later conditions are judged with the earlier
      // ones already lowered.
      for (uint32_t t = 1; t < most; ++t) {
        condition.second = t;
        if (isFractional(total(atLeast))) break;
        condition.second = most;
      }
    }
    // Computed again because the reductions may have let in more classes, and before the list is
    // moved into the candidate.
    const double value = total(atLeast);
    Candidate c;
    c.type = EdgeUse;
    c.edgeUse = Row::EdgeUse{model::GraphModelId{static_cast<uint32_t>(m)}, std::move(atLeast)};
    out.emplace_back(value, std::move(c));
  }
  return out;
}

// Appends to the caller's arrays, which must start empty with a count of 0. The indices are LP
// columns of lp, so the row fits this LP and its copies while their columns agree.
void Brancher::createLpRow(const lp::LpInterface& lp, const Candidate& c, int& count, std::vector<int>& indices,
                           std::vector<double>& values) const {
  for (int i = 0; i < lp.getNumCols(); ++i) {
    const std::optional<unsigned> colIndex = mapper_.findLpColIndexToColIndex(i);
    if (!colIndex) continue;
    const Column& col = mapper_.getColumn(*colIndex);
    if (col.type != Column::Type::Path) continue;
    int32_t coef = 0;
    switch (c.type) {
      case Edge: coef = getPathCoefficient(*c.graphId, *c.edgeId, col); break;
      case Subproblem: coef = getPathCoefficient(*c.graphModelId, *c.targetIndex, col); break;
      case Vertex: coef = getPathCoefficient(*c.graphId, *c.vertexId, col); break;
      case EdgeUse: coef = getPathCoefficient(c.edgeUse, col); break;
      default: break;
    }
    if (coef == 0) continue;
    ++count;
    indices.push_back(i);
    values.push_back(static_cast<double>(coef));
  }
}

// Without trials, or with the setting at 0, the scan returns the one most fractional candidate,
// and a single candidate is accepted without solving an LP. An empty result tells
// BranchNode::createChildren that there is nothing to branch on.
std::vector<Brancher::Decision> Brancher::getBranchDecisions(lp::LpInterface& lp, bool trials) const {
  const bool strong = trials && settings_.Branch_NumStrongBranchCandidates > 0;
  const std::vector<ValuedCandidate> list = getFractionalVariables(lp, strong ? candidateCap() : 1, false);
  if (list.empty()) return {};
  return createChildren(lp, findBestCandidate(lp, selectTrialCandidates(list)));
}

std::vector<Brancher::ValuedCandidate> Brancher::selectTrialCandidates(const std::vector<ValuedCandidate>& list) const {
  if (list.size() <= kTrialCandidates) return list;
  // Estimated once per candidate up front, because the sort compares entries many times and each
  // estimate needs a lookup.
  std::vector<double> estimate;
  estimate.reserve(list.size());
  for (const auto& [x, c] : list) estimate.push_back(pseudocosts_->estimate(c, x));
  return pick(list, bestIndices(list.size(), kTrialCandidates,
                                [&estimate](std::size_t a, std::size_t b) { return estimate[a] > estimate[b]; }));
}

// The type is part of the key, so vertex 3 and edge 3 of one graph keep separate means. Edge-use
// lists are folded into a number: the single condition (edge 5, 2 uses) gives 5 * 256 + 2 = 1282.
// Different lists can in principle meet in one key and then share their means, which affects the
// ranking but not the validity of a branch.
Brancher::Pseudocosts::Key Brancher::Pseudocosts::keyOf(const Candidate& c) {
  uint32_t where = 0;
  if (c.graphId) where = model::value(*c.graphId);
  else if (c.graphModelId) where = model::value(*c.graphModelId);
  else if (c.type == EdgeUse) where = model::value(c.edgeUse.graphModel);
  uint64_t what = 0;
  if (c.vertexId) what = model::value(*c.vertexId);
  else if (c.edgeId) what = model::value(*c.edgeId);
  else if (c.targetIndex) what = *c.targetIndex;
  else if (c.variableId) what = model::value(*c.variableId);
  else if (c.columnIndex) what = *c.columnIndex;
  for (const auto& [e, times] : c.edgeUse.atLeast) what = (what * 1000003u) ^ (uint64_t{e} << 8 | times);
  return {c.type, where, what};
}

// Stores the gain per unit of rounding. For x = 2.4, a parent of 100 and children of 102 and 109,
// down gets 2 / 0.4 = 5 and up gets 9 / 0.6 = 15. An infinite side, from an infeasible or failed
// trial, has no usable rate and is left out.
void Brancher::Pseudocosts::record(const Candidate& c, double x, double parent, double down, double up) {
  const double f = x - std::floor(x);
  // Keeps the division below away from zero, and drops a NaN as well.
  if (!(f > 0.0)) return;
  // The entry is created even if both sides are infinite, so a reader has to check the counts
  // before dividing.
  Means& m = byCandidate_[keyOf(c)];
  // A gain below the node's objective is rounding noise.
  if (std::isfinite(down)) {
    const double gain = std::max(down - parent, 0.0) / f;
    m.down += gain, ++m.numDown;
    all_.down += gain, ++all_.numDown;
  }
  if (std::isfinite(up)) {
    const double gain = std::max(up - parent, 0.0) / (1.0 - f);
    m.up += gain, ++m.numUp;
    all_.up += gain, ++all_.numUp;
  }
}

// Each side falls back separately from the candidate's own mean to the mean of all candidates and
// then to 1. With rates of 5 down and 15 up, x = 2.5 gives 2.5 * 7.5 = 18.75; with nothing
// recorded the score is f * (1 - f), highest at one half.
double Brancher::Pseudocosts::estimate(const Candidate& c, double x) const {
  const double f = x - std::floor(x);
  double down = all_.numDown > 0 ? all_.down / static_cast<double>(all_.numDown) : 1.0;
  double up = all_.numUp > 0 ? all_.up / static_cast<double>(all_.numUp) : 1.0;
  if (const auto it = byCandidate_.find(keyOf(c)); it != byCandidate_.end()) {
    if (it->second.numDown > 0) down = it->second.down / static_cast<double>(it->second.numDown);
    if (it->second.numUp > 0) up = it->second.up / static_cast<double>(it->second.numUp);
  }
  // Without this floor a side with no gain would make the product zero and hide how much the other
  // side gains.
  constexpr double kMinGain = 1e-6;
  return productRule(0.0, std::max(down * f, kMinGain), std::max(up * (1.0 - f), kMinGain));
}

// Tasks write to their own slots of results and bounds and read lp without changing it. The basis
// and the column bounds that the trials start from come from lp, so it must not be modified before
// runTrials returns.
Brancher::StrongBranchCandidate Brancher::findBestCandidate(lp::LpInterface& lp,
                                                            const std::vector<ValuedCandidate>& list) const {
  const double parent = lp.getObjectiveValue();
  const double inf = lp.getInfinity();
  std::vector<StrongBranchCandidate> results(list.size());
  // The children's objectives (or bounds) of each candidate tried.
  std::vector<std::optional<std::pair<double, double>>> bounds(list.size());
  TrialCopies copies(lp, kTrialIterationLimit);
  runTrials(list.size(), [&](std::size_t i) {
    const auto& [x, c] = list[i];
    StrongBranchCandidate& r = results[i];
    r.candidate = c;
    r.downValue = std::floor(x);
    r.upValue = std::ceil(x);
    // There is nothing to compare, so no LP is solved and the score is a placeholder; bounds stays
    // empty and the pseudocosts learn nothing.
    if (list.size() == 1) {
      r.score = 1.0;
      r.numFractional = 1;
      return;
    }
    // Stopping: the trials left are never chosen over tried ones.
    if (exec_.stop.stopRequested()) {
      r.score = -kInf;
      return;
    }
    // getBranchDecisions scans without path columns, so its lists hold none.
    if (c.type == PathColumn) throw std::logic_error("Branching on path variables not implemented");
    if (c.type > EdgeUse) return;
    TrialResult down, up;
    std::unique_ptr<lp::LpInterface> copy = copies.take();
    if (c.type == MasterVariable) {
      const int j = mapper_.colIndexToLpColIndex(mapper_.varIdToColIndex(*c.variableId));
      // A trial moves one bound and keeps the other from the node's LP: with bounds [0, 5] and x =
      // 2.4 the trials use [0, 2] and [3, 5].
      const double lo = lp.getColLower(j), hi = lp.getColUpper(j);
      copies.start(*copy);
      down = strongBranchColumnBoundCandidate(*copy, *this, j, lo, r.downValue);
      copies.start(*copy);
      up = strongBranchColumnBoundCandidate(*copy, *this, j, r.upValue, hi);
    } else {
      int count = 0;
      std::vector<int> indices;
      std::vector<double> values;
      createLpRow(lp, c, count, indices, values);
      copies.start(*copy);
      down = strongBranchRowCandidate(*copy, *this, count, indices.data(), values.data(), -inf, r.downValue);
      copies.start(*copy);
      up = strongBranchRowCandidate(*copy, *this, count, indices.data(), values.data(), r.upValue, inf);
    }
    copies.give(std::move(copy));
    // The stop cuts trial LPs short: such trials measured nothing.
    if (exec_.stop.stopRequested()) {
      r.score = -kInf;
      return;
    }
    // Set only when both trials ran without a stop, and stored as measured: record handles gains
    // below the parent and infinite values itself.
    bounds[i] = {down.objective, up.objective};
    // A child's objective is at least the node's.
    auto bound = [parent](const TrialResult& t) { return t.finished ? t.objective : std::max(t.objective, parent); };
    r.score = productRule(parent, bound(down), bound(up));
    r.numFractional = down.numFractional + up.numFractional;
  });
  if (results.empty()) throw std::logic_error("No strong branch candidate");
  // Recorded after all tasks have ended and in list order, so the means need no lock here and do
  // not depend on which trial finished first.
  for (std::size_t i = 0; i < list.size(); ++i)
    if (bounds[i]) pseudocosts_->record(list[i].second, list[i].first, parent, bounds[i]->first, bounds[i]->second);
  return results[pickStrongBranchCandidate(results)];
}

// The highest score wins, then the fewest fractional columns, then the earlier entry. Two infinite
// scores count as equal, so among candidates with an infeasible child the fractional count
// decides. The list must not be empty.
std::size_t Brancher::pickStrongBranchCandidate(const std::vector<StrongBranchCandidate>& results) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < results.size(); ++i) {
    const double a = results[i].score, b = results[best].score;
    if (a > b || (!(a < b) && !(a > b) && results[i].numFractional < results[best].numFractional)) best = i;
  }
  return best;
}

namespace {

Brancher::TrialResult evaluateTrial(lp::LpInterface& lp, const Brancher& b) {
  using Status = lp::LpInterface::LpStatus;
  switch (lp.solve()) {
    case Status::Optimal: return {b.getNumFractional(lp), lp.getObjectiveValue(), true};
    case Status::IterationLimit:
      // The objective at a dual feasible stop bounds the child's optimum from below; at other
      // stops it proves nothing, hence minus infinity.
      return {b.getNumFractional(lp), lp.stoppedDualFeasible() ? lp.getObjectiveValue() : -kInf, false};
    case Status::Error: return {0, -kInf, false};
    // Any other status counts as a child without solutions. It is marked finished, so its infinite
    // objective is taken at face value and makes the branching score infinite.
    default: return {0, kInf, true};
  }
}

}  // namespace

// The bounds are put back because the copy is reused for further trials. The basis is not restored
// here; TrialCopies::start does that.
Brancher::TrialResult Brancher::strongBranchColumnBoundCandidate(lp::LpInterface& lp, const Brancher& b, int lpCol,
                                                                 double lower, double upper) {
  const double savedLower = lp.getColLower(lpCol), savedUpper = lp.getColUpper(lpCol);
  lp.setColBounds(lpCol, lower, upper);
  const TrialResult r = evaluateTrial(lp, b);
  lp.setColBounds(lpCol, savedLower, savedUpper);
  return r;
}

Brancher::TrialResult Brancher::strongBranchRowCandidate(lp::LpInterface& lp, const Brancher& b, int count,
                                                         const int* indices, const double* values, double lower,
                                                         double upper) {
  lp.addRow(lower, upper, count, indices, values);
  const TrialResult r = evaluateTrial(lp, b);
  // The trial row was appended last, so marking the last entry removes it and leaves the copy with
  // the parent's rows. The solution has to be read before this, as evaluateTrial does.
  std::vector<int> mask(static_cast<std::size_t>(lp.getNumRows()), 0);
  mask.back() = 1;
  lp.deleteRows(mask);
  return r;
}

double Brancher::productRule(double parent, double down, double up) {
  // Tested before multiplying, because infinity times a zero gain would give NaN. For a parent of
  // 100, children of 102 and 109 score 2 * 9 = 18.
  if (down > kMaxFinite || up > kMaxFinite) return kInf;
  return (down - parent) * (up - parent);
}

// Counts LP columns, not vertex or edge totals, so two paths at 0.5 count as 2 even where their
// totals are integral.
uint64_t Brancher::getNumFractional(const lp::LpInterface& lp) const {
  const std::vector<double>& sol = lp.getColSol();
  uint64_t n = 0;
  for (std::size_t i = 0; i < sol.size(); ++i)
    if (isFractional(sol[i]) && !isFeasibleLpCol(static_cast<int>(i))) ++n;
  return n;
}

// Tells whether a fractional value is acceptable in this column: it is for continuous variables,
// paths of Continuous graph models and columns the mapper does not know, such as artificial ones.
bool Brancher::isFeasibleLpCol(int lpCol) const {
  const std::optional<unsigned> colIndex = mapper_.findLpColIndexToColIndex(lpCol);
  if (!colIndex) return true;
  const Column& col = mapper_.getColumn(*colIndex);
  if (col.type == Column::Type::Variable) return isContinuous(getMasterVariableDomain(mapper_.colIndexToVarId(*colIndex)));
  if (col.type == Column::Type::Path) return isContinuous(getGraphModel(*col.graphModel).domain);
  return true;
}

// Works like getBranchDecisions but with path columns included and rounding up only. It returns up
// to numDecisions decisions, best first; an empty result means that the scan found nothing
// fractional.
std::vector<Brancher::Decision> Brancher::getDiveDecisions(lp::LpInterface& lp, uint64_t numDecisions) const {
  const std::vector<ValuedCandidate> list = selectDiveCandidates(getFractionalVariables(lp, candidateCap(), true));
  if (list.empty()) return {};
  std::vector<Decision> out;
  for (const DiveCandidate& d : findDiveCandidates(lp, list, numDecisions)) out.push_back(createChild(lp, d));
  return out;
}

// Prefers path columns and then the largest fractional part, because a dive rounds up: 0.9 is
// closer to its target than 0.6. This differs from the branching order, which prefers values near
// one half.
std::vector<Brancher::ValuedCandidate> Brancher::selectDiveCandidates(const std::vector<ValuedCandidate>& list) {
  if (list.size() <= kDiveTrials) return list;
  auto up = [&list](std::size_t i) { return list[i].first - std::floor(list[i].first); };
  auto path = [&list](std::size_t i) { return list[i].second.type == PathColumn; };
  std::vector<std::size_t> kept = bestIndices(list.size(), kDiveTrials, [&](std::size_t a, std::size_t b) {
    if (path(a) != path(b)) return path(a);
    return up(a) > up(b);
  });
  // Goes back to list order, so that ties between trial results are broken by the position in the
  // scan and not by this preselection.
  std::sort(kept.begin(), kept.end());
  return pick(list, kept);
}

// Usable trials come before failed ones, then fewer fractional columns, then the smaller
// objective. Two failed trials are equivalent and must both yield false, since the sort needs a
// strict ordering.
bool Brancher::divePrecedes(const DiveCandidate& a, const DiveCandidate& b) {
  const bool fa = !(a.objective > kMaxFinite), fb = !(b.objective > kMaxFinite);
  if (fa != fb) return fa;
  if (!fa) return false;
  if (a.numFractional != b.numFractional) return a.numFractional < b.numFractional;
  return a.objective < b.objective;
}

std::vector<Brancher::DiveCandidate> Brancher::findDiveCandidates(lp::LpInterface& lp,
                                                                  const std::vector<ValuedCandidate>& list,
                                                                  uint64_t numDecisions) const {
  const double inf = lp.getInfinity();
  std::vector<DiveCandidate> results(list.size());
  TrialCopies copies(lp, 0);
  runTrials(list.size(), [&](std::size_t i) {
    const auto& [x, c] = list[i];
    DiveCandidate& r = results[i];
    r.candidate = c;
    r.value = std::ceil(x);
    // A lone candidate is returned without a trial, so it is not known here whether rounding it up
    // leaves the LP feasible.
    if (list.size() == 1) {
      r.objective = 1.0;
      r.numFractional = 1;
      return;
    }
    // Stopping: the trials left count as failed ones.
    if (exec_.stop.stopRequested()) {
      r.objective = kInf;
      return;
    }
    if (c.type > EdgeUse) return;
    TrialResult t;
    std::unique_ptr<lp::LpInterface> copy = copies.take();
    copies.start(*copy);
    if (c.type == PathColumn || c.type == MasterVariable) {
      const int j = c.type == PathColumn ? mapper_.colIndexToLpColIndex(*c.columnIndex)
                                         : mapper_.colIndexToLpColIndex(mapper_.varIdToColIndex(*c.variableId));
      // Raises the lower bound to the rounded value and keeps the column's upper bound from the
      // node's LP.
      t = strongBranchColumnBoundCandidate(*copy, *this, j, r.value, lp.getColUpper(j));
    } else {
      int count = 0;
      std::vector<int> indices;
      std::vector<double> values;
      createLpRow(lp, c, count, indices, values);
      t = strongBranchRowCandidate(*copy, *this, count, indices.data(), values.data(), r.value, inf);
    }
    copies.give(std::move(copy));
    // A trial that failed numerically counts as a failed one.
    r.numFractional = t.finished ? t.numFractional : 0;
    // Infinity moves the candidate behind the usable ones in divePrecedes but does not remove it:
    // it is still returned when fewer usable results than numDecisions exist.
    r.objective = t.finished ? t.objective : kInf;
  });
  // Reached with an empty list or with numDecisions equal to 0; past this check at least one
  // result is kept.
  if (std::min<std::size_t>(numDecisions, results.size()) == 0) throw std::logic_error("No strong branch candidate");
  return pickDiveCandidates(std::move(results), numDecisions);
}

std::vector<Brancher::DiveCandidate> Brancher::pickDiveCandidates(std::vector<DiveCandidate> results,
                                                                  uint64_t numDecisions) {
  const std::size_t keep = std::min<std::size_t>(numDecisions, results.size());
  // One scan finds the same entry that the stable sort would put first, because an equal later
  // entry does not replace the best.
  if (keep == 1) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < results.size(); ++i)
      if (divePrecedes(results[i], results[best])) best = i;
    return {results[best]};
  }
  std::stable_sort(results.begin(), results.end(), divePrecedes);
  results.resize(keep);
  return results;
}

}  // namespace ravlen
