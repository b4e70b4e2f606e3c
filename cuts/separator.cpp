/*
 * Separates rank-1 cuts from the fractional path columns of the current LP solution, on the
 * vertices of graph 0. A round in solveRank1 resets the work data, collects the paths, numbers the
 * vertices worth combining and packs visit counts and weights into blocks of 16 paths. The
 * searches for each cut shape read these blocks, and postProcess moves the best candidates of a
 * shape into the shared result list. That list is finally cut to the iteration limit. The order is
 * fixed: each step reads what the one before left, and the paths must live until every cut has its
 * neighbours.
 */
#include "cuts/separator.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "master/row.hpp"

namespace ravlen::cuts {

namespace {

// Marks the vertices of graph 0 whose departures the row bounds by 1 in
// every solution. Every term of the row counts something nonnegative
// (departures, edge uses, paths), so when all its coefficients have the
// sign of a finite side, each vertex term alone is bounded by that side.
// Master variables may be negative, so a row with one bounds nothing.
void markBoundedVertices(const Row& row, std::vector<std::uint8_t>& bounded) {
  if (!row.masterTerms.empty()) return;
  // A zero coefficient passes for either sign, so only a truly mixed row fails here.
  auto allOfSign = [&](double sign) {
    auto ok = [&](double coef) { return sign * coef >= 0.0; };
    auto graphOk = [&](const model::LinearGraphExpr& expr) {
      return std::all_of(expr.vertexTerms.terms.begin(), expr.vertexTerms.terms.end(),
                         [&](const auto& t) { return ok(t.coef); }) &&
             std::all_of(expr.edgeTerms.terms.begin(), expr.edgeTerms.terms.end(),
                         [&](const auto& t) { return ok(t.coef); });
    };
    for (const auto& [m, coefs] : row.subproblemCoefs)
      if (!std::all_of(coefs.terms().begin(), coefs.terms().end(), [&](const auto& t) { return ok(t.coef); }))
        return false;
    for (const auto& [g, expr] : row.graphTermsMap)
      if (!graphOk(expr)) return false;
    return std::all_of(row.graphTermsVec.begin(), row.graphTermsVec.end(), graphOk);
  };
  // A row bounded from above is used as it is; one bounded from below with no positive coefficient
  // is negated first. So -x >= -1 becomes x <= 1, while x >= 1 alone bounds nothing from above and
  // returns.
  double sign = 0.0, side = 0.0;
  if (std::isfinite(row.upper) && allOfSign(1.0)) {
    sign = 1.0;
    side = row.upper;
  } else if (std::isfinite(row.lower) && allOfSign(-1.0)) {
    sign = -1.0;
    side = -row.lower;
  } else {
    return;
  }
  const auto expr = row.getGraphExpr(model::GraphId{0});
  if (!expr) return;
  // A vertex may appear in several terms, so its coefficients are summed before the test. With x
  // <= 1 the side 1 is within the coefficient 1 and the vertex is marked; with x <= 2 it is not.
  std::map<std::uint32_t, double> coef;
  for (const auto& t : expr->get().vertexTerms.terms) coef[model::value(t.id)] += sign * t.coef;
  for (const auto& [v, a] : coef)
    if (v < bounded.size() && a > 0.0 && side <= a * (1.0 + 1e-9)) bounded[v] = 1;
}

}  // namespace

Separator::Separator(Logger& logger, Settings& settings, Exec& exec, lp::LpInterface& lp,
                     std::vector<model::GraphModel>& graphModels, DataMapper& mapper)
    : logger_(logger), settings_(settings), exec_(exec), lp_(lp), graphModels_(graphModels), mapper_(mapper) {
  initialize();
}

// The count stays 0 when no graph model uses graph 0, and solveRank1 then finds nothing.
void Separator::initialize() {
  // The vertex numbering is graph 0's; graph model 0 may be disabled.
  numVertices_ = 0;
  for (const model::GraphModel& gm : graphModels_) {
    if (gm.graph != nullptr && model::value(gm.graph->graph_id) == 0) {
      numVertices_ = gm.graph->num_vertices();
      break;
    }
  }
  markEligible();
}

// Decides which vertices may be cut members. It runs again at each round, so rows that joined the
// pool since the last one count too; cut rows are not consulted. The clearing comes after the
// marking, so an exclusion by one graph model overrides any row.
void Separator::markEligible() {
  eligible_.assign(numVertices_, 0);
  for (const Row& row : mapper_.getRowPool())
    if (row.type == Row::Type::Model || row.type == Row::Type::Lazy) markBoundedVertices(row, eligible_);
  for (const model::GraphModel& gm : graphModels_) {
    if (gm.graph == nullptr || model::value(gm.graph->graph_id) != 0) continue;
    auto clear = [&](std::uint32_t v) {
      if (v < numVertices_) eligible_[v] = 0;
    };
    if (gm.sourceTargets != nullptr) {
      clear(model::value(gm.sourceTargets->source));
      for (model::VertexId t : gm.sourceTargets->targets) clear(model::value(t));
    }
    // Rank-1 cuts round down, which holds only when path counts are integers. With a continuous
    // model on the graph, every vertex that has an outgoing edge is therefore ruled out.
    if (gm.domain == model::Variable::Domain::Continuous)
      for (std::uint32_t e = 0; e < gm.graph->num_edges(); ++e)
        clear(gm.graph->getFromVertex(model::EdgeId{e}));
  }
}

const model::GraphModel& Separator::getGraphModel(model::GraphModelId id) const {
  return graphModels_[model::value(id)];
}

// Takes the start vertex of each edge but the first, which leaves out both ends of the path: edges
// 0-3, 3-5, 5-9 give 3, 5. The edges must be in path order. A path of one edge or none gives an
// empty list.
std::vector<model::VertexId> Separator::getVertices(const model::GraphModel& gm,
                                                    const std::vector<unsigned>& edges) const {
  std::vector<model::VertexId> out;
  if (edges.size() > 1) out.reserve(edges.size() - 1);
  for (std::size_t k = 1; k < edges.size(); ++k)
    out.push_back(model::VertexId{gm.graph->getFromVertex(model::EdgeId{edges[k]})});
  return out;
}

// Stores one path and notes its LP column at each eligible vertex, once per visit, so two vertices
// have equal column lists only if every path visits them equally often. Ineligible vertices stay
// in the path, because setNeighbourhoods needs them, but get no column.
void Separator::addPath(std::vector<model::VertexId>&& vertices, double value, int lpCol) {
  std::erase_if(vertices, [&](model::VertexId v) { return model::value(v) >= numVertices_; });
  for (model::VertexId v : vertices) {
    const std::uint32_t id = model::value(v);
    if (eligible_[id] != 0) columnsVertex_[id].columns.push_back(lpCol);
  }
  paths_.push_back(FractionalPath{std::move(vertices), value});
}

// Gives a dense index to each vertex that can matter for a cut. The sort must bring equal column
// lists together and put empty ones last, as the loop stops at the first empty list and compares
// only with the last list kept. If vertices 4 and 7 both hold columns 2 and 9, one gets an index
// and the other stays kNone, since its counts would be identical.
void Separator::calcUsedVertices() {
  std::sort(columnsVertex_.begin(), columnsVertex_.end(), std::greater<>());
  idToIdx_.assign(numVertices_, kNone);
  idxToId_.clear();
  const ColumnsVertex* last = nullptr;
  for (const ColumnsVertex& cv : columnsVertex_) {
    if (cv.columns.empty()) break;
    if (last != nullptr && cv.columns == last->columns) continue;
    idToIdx_[cv.vertex] = static_cast<std::uint32_t>(idxToId_.size());
    idxToId_.push_back(cv.vertex);
    last = &cv;
  }
  for (ColumnsVertex& cv : columnsVertex_) cv.columns.clear();
}

// Builds the visit count table, one run of blocks per used vertex. Path 35 sits in block 2, lane
// 3, and 36 paths need 3 blocks; unused lanes stay 0.
void Separator::createVectors() {
  numPaths_ = paths_.size();
  numBlocks_ = (numPaths_ + 15) / 16;
  numUsed_ = idxToId_.size();
  counts_.assign(numUsed_ * numBlocks_, ByteBlock{});
  weights_.assign(numBlocks_, WeightBlock{});
  irregular_.clear();
  irregularWeights_.clear();
  irregularCounts_.clear();
  irregularOf_.assign(numPaths_, kNone);
  std::vector<std::uint32_t> visits(numUsed_, 0);
  std::vector<unsigned> touched;
  for (std::uint64_t p = 0; p < numPaths_; ++p) {
    touched.clear();
    std::uint32_t most = 0;
    for (model::VertexId v : paths_[p].vertices) {
      const std::uint32_t u = idToIdx_[model::value(v)];
      if (u == kNone) continue;
      if (visits[u]++ == 0) touched.push_back(u);
      most = std::max(most, visits[u]);
    }
    // Weights are in units of 1/128, rounded down: 0.5 becomes 64. The 1e-6 keeps a value such as
    // 0.4999999 at 64 instead of 63. The clamp makes the cast defined for negative or huge values.
    const double scaled = std::floor((paths_[p].value + 1e-6) * 128.0);
    const auto weight = static_cast<std::uint32_t>(std::clamp(scaled, 0.0, 4294967295.0));
    for (unsigned u : touched) {
      const auto count = static_cast<std::uint8_t>(std::min<std::uint32_t>(visits[u], 255));
      counts_[u * numBlocks_ + p / 16].lanes[p % 16] = count;
    }
    // The lanes hold the paths whose member sums fit a byte and whose
    // weights fit their products; the others are summed exactly outside.
    if (most > kLaneVisits || weight > 255) {
      // The lane weight of such a path stays 0, so the lanes add nothing for it and it is not
      // counted twice. A value of 2.0 lands here, as its weight is 256. Its exact counts form one
      // row of numUsed_ entries.
      irregularOf_[p] = static_cast<std::uint32_t>(irregular_.size());
      irregular_.push_back(static_cast<std::uint32_t>(p));
      irregularWeights_.push_back(weight);
      irregularCounts_.resize(irregularCounts_.size() + numUsed_, 0);
      std::uint32_t* row = &irregularCounts_[irregularCounts_.size() - numUsed_];
      for (unsigned u : touched) row[u] = visits[u];
    } else {
      weights_[p / 16].at(p % 16) = static_cast<std::uint16_t>(weight);
    }
    // Only the touched entries are reset, which leaves visits all zero for the next path without a
    // full sweep.
    for (unsigned u : touched) visits[u] = 0;
  }
}

// Drops the work data of the round; result_ stays for the caller to fetch.
void Separator::clearData() {
  counts_.clear();
  counts_.shrink_to_fit();
  weights_.clear();
  irregular_.clear();
  irregularWeights_.clear();
  irregularCounts_.clear();
  irregularOf_.clear();
  paths_.clear();
  paths_.shrink_to_fit();
  idToIdx_.clear();
  idxToId_.clear();
}

void Separator::beginRound() {
  cap_ = 2ull * settings_.Master_Cut_LimitIteration;
  markEligible();
  idToIdx_.assign(numVertices_, kNone);
  idxToId_.clear();
  paths_.clear();
  result_.clear();
  // calcUsedVertices sorts this list, so position and vertex number must be matched up again
  // before addPath indexes it by vertex.
  columnsVertex_.resize(numVertices_);
  for (std::uint64_t v = 0; v < numVertices_; ++v) {
    columnsVertex_[v].columns.clear();
    columnsVertex_[v].vertex = static_cast<std::uint32_t>(v);
  }
}

bool Separator::solveRank1() {
  const unsigned limit = settings_.Master_Cut_LimitIteration;
  if (limit == 0) return false;
  if (numVertices_ == 0) return false;
  beginRound();

  const std::vector<double>& x = lp_.getColSol();
  for (std::size_t i = 0; i < x.size(); ++i) {
    // Only values more than 1e-4 from an integer take part: 0.5 and 1.5 do, 0.99995 does not.
    if (std::abs(std::round(x[i]) - x[i]) <= 1e-4) continue;
    const auto c = mapper_.findLpColIndexToColIndex(static_cast<int>(i));
    if (!c) continue;  // a phase-one artificial column
    const Column& col = mapper_.getColumn(*c);
    if (col.type != Column::Type::Path || !col.graphModel) continue;
    const model::GraphModel& gm = getGraphModel(*col.graphModel);
    // Vertex numbers are comparable only within one graph, so paths on other graphs are left out.
    if (!isSeparatedGraphModel(gm) || model::value(gm.graph->graph_id) != 0) continue;
    addPath(getVertices(gm, col.edges), x[i], static_cast<int>(i));
  }
  if (paths_.empty()) {
    for (ColumnsVertex& cv : columnsVertex_) cv.columns.clear();
    return false;
  }

  calcUsedVertices();
  createVectors();
  result_.clear();
  // The two flags switch their groups of shapes on and off; solveElementary is called whatever
  // they say.
  if (family_[0]) {
    solve12();
    solve32();
    solve52();
  }
  if (family_[1]) {
    solve43();
    solve53_1();
    solve53_2();
  }
  solveElementary();
  // Trimming waits for all shapes, so that they compete for the same places.
  sortAndShrink();
  clearData();
  return !result_.empty();
}

// Gives each cut its memory: the vertices that a fractional path passes from its first to its last
// visit to a member, both included. For members 1, 2, 3 the path 4 1 6 2 9 adds 1, 6 and 2.
// Outside this span the cut has nothing to remember, so its coefficient on these paths is the same
// as with full memory.
template <std::size_t I>
void Separator::setNeighbourhoods(std::vector<SrCutShape<I>>& list) const {
  if (list.empty()) return;
  // The paths through each vertex: a cut scans only the paths that visit
  // one of its members.
  std::vector<std::vector<std::uint32_t>> through(numVertices_);
  for (std::uint32_t p = 0; p < paths_.size(); ++p) {
    for (model::VertexId v : paths_[p].vertices) {
      auto& on = through[model::value(v)];
      // Paths come in ascending order, so a repeated visit finds its own number at the back and
      // the path is listed once.
      if (on.empty() || on.back() != p) on.push_back(p);
    }
  }
  // These marks are shared by all cuts of the list. Each cut must undo its own before the next
  // starts, or foreign vertices and skipped paths would spoil the next memory.
  std::vector<std::uint8_t> seen(numVertices_, 0), member(numVertices_, 0), scanned(paths_.size(), 0);
  std::vector<std::uint32_t> set, scan;
  auto isMember = [&](model::VertexId v) { return member[model::value(v)] != 0; };
  for (auto& cut : list) {
    set.clear();
    scan.clear();
    for (const SrCutMember& m : cut.members) {
      if (m.vertex >= numVertices_) continue;
      member[m.vertex] = 1;
      for (std::uint32_t p : through[m.vertex]) {
        if (scanned[p] != 0) continue;
        scanned[p] = 1;
        scan.push_back(p);
      }
    }
    for (std::uint32_t p : scan) {
      const FractionalPath& path = paths_[p];
      const auto first = std::find_if(path.vertices.begin(), path.vertices.end(), isMember);
      // base() points one past the last member visit, so the loop includes it. Both searches
      // succeed because only paths with a member are scanned.
      const auto last = std::find_if(path.vertices.rbegin(), path.vertices.rend(), isMember).base();
      for (auto it = first; it != last; ++it) {
        const std::uint32_t v = model::value(*it);
        if (seen[v] == 0) {
          seen[v] = 1;
          set.push_back(v);
        }
      }
      scanned[p] = 0;
    }
    for (std::uint32_t v : set) seen[v] = 0;
    for (const SrCutMember& m : cut.members)
      if (m.vertex < numVertices_) member[m.vertex] = 0;
    cut.neighbours.insert(cut.neighbours.end(), set.begin(), set.end());
    std::sort(cut.neighbours.begin(), cut.neighbours.end());
  }
}

// Moves the best candidates of one shape into result_ and leaves its candidate list empty. The
// limit applies to each call, so result_ may exceed it until sortAndShrink.
template <std::size_t I>
void Separator::postProcess() {
  auto& list = std::get<I>(candidates_);
  if (!list.empty()) {
    std::sort(list.begin(), list.end(),
              [](const auto& a, const auto& b) { return a.violation > b.violation; });
    // Keep the L most violated cuts that the result list does not already
    // hold; duplicates would cost label slots and degenerate the LP.
    const std::size_t limit = settings_.Master_Cut_LimitIteration;
    using Key = decltype(cutKey(list.front()));
    std::set<Key> known;
    for (const SrCutVariant& r : result_)
      if (r.index() == I) known.insert(cutKey(std::get<I>(r)));
    std::size_t kept = 0;
    for (std::size_t k = 0; k < list.size() && kept < limit; ++k) {
      // A failed insert means the cut is in result_ or came earlier in this list; as the list is
      // sorted, the more violated copy survives.
      if (!known.insert(cutKey(list[k])).second) continue;
      if (kept != k) list[kept] = std::move(list[k]);
      ++kept;
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
  }
  // Runs after the trimming, so paths are scanned only for cuts that are kept.
  setNeighbourhoods<I>(list);
  for (auto& cut : list) result_.emplace_back(std::in_place_index<I>, std::move(cut));
  list.clear();
}

// Ranks cuts of different shapes by violation per member, so larger sets gain no advantage: 0.3 on
// three members (0.1) beats 0.4 on five (0.08). Only the first k places need an order, as the rest
// is erased.
void Separator::sortAndShrink() {
  const std::size_t k = std::min<std::size_t>(result_.size(), settings_.Master_Cut_LimitIteration);
  auto key = [](const SrCutVariant& c) {
    return std::visit(
        [](const auto& s) {
          constexpr auto n = std::decay_t<decltype(s)>::kNumVertices;
          return static_cast<double>(s.violation) / static_cast<double>(n);
        },
        c);
  };
  std::partial_sort(result_.begin(), result_.begin() + static_cast<std::ptrdiff_t>(k), result_.end(),
                    [&](const SrCutVariant& a, const SrCutVariant& b) { return key(a) > key(b); });
  result_.erase(result_.begin() + static_cast<std::ptrdiff_t>(k), result_.end());
}

SeparatorFactory separatorFactory() {
  return [](Logger& logger, Settings& settings, Exec& exec, lp::LpInterface& lp,
            std::vector<model::GraphModel>& graphModels,
            DataMapper& mapper) -> std::unique_ptr<SeparatorInterface> {
    return std::make_unique<Separator>(logger, settings, exec, lp, graphModels, mapper);
  };
}

bool Separator::hasNumBits(unsigned char bits, const SrCutVariant& cut) {
  // The namespace must be named: a plain hasNumBits would find this member first and call itself.
  return cuts::hasNumBits(bits, cut);
}

// Every shape's selection, for the producers in the other source files.
template void Separator::postProcess<0>();
template void Separator::postProcess<1>();
template void Separator::postProcess<2>();
template void Separator::postProcess<3>();
template void Separator::postProcess<4>();
template void Separator::postProcess<5>();
template void Separator::postProcess<6>();
template void Separator::postProcess<7>();
template void Separator::postProcess<8>();
template void Separator::postProcess<9>();
template void Separator::postProcess<10>();
// Both templates are defined in this source file, so others can link only to the shapes listed. A
// new shape needs a line in each list.
template void Separator::setNeighbourhoods<0>(std::vector<SrCutShape<0>>&) const;
template void Separator::setNeighbourhoods<1>(std::vector<SrCutShape<1>>&) const;
template void Separator::setNeighbourhoods<2>(std::vector<SrCutShape<2>>&) const;
template void Separator::setNeighbourhoods<3>(std::vector<SrCutShape<3>>&) const;
template void Separator::setNeighbourhoods<4>(std::vector<SrCutShape<4>>&) const;
template void Separator::setNeighbourhoods<5>(std::vector<SrCutShape<5>>&) const;
template void Separator::setNeighbourhoods<6>(std::vector<SrCutShape<6>>&) const;
template void Separator::setNeighbourhoods<7>(std::vector<SrCutShape<7>>&) const;
template void Separator::setNeighbourhoods<8>(std::vector<SrCutShape<8>>&) const;
template void Separator::setNeighbourhoods<9>(std::vector<SrCutShape<9>>&) const;
template void Separator::setNeighbourhoods<10>(std::vector<SrCutShape<10>>&) const;

}  // namespace ravlen::cuts
