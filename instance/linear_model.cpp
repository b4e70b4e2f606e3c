/*
 * Translates user constraints into the solver's rows and renumbers their graph terms afterwards.
 * translateConstraint drives the translation: it checks the sense, sums repeated master,
 * subproblem, vertex and edge terms, then uses isDensePlacement to build either a ConstraintDense,
 * whose vector is indexed by graph id, or a ConstraintSparse, keyed by graph id. Both kinds offer
 * the same lookup, erase, renumber and resize operations, but treat ids they do not hold
 * differently. TargetCoefficients keeps its terms nonzero and sorted by target, which its binary
 * search depends on.
 */
#include "instance/linear_model.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace ravlen::model {

// The number is carried over unchanged, so both enums must number their domains alike. The check
// covers both ends: -1 and 3 throw, while 0 to 2 pass.
Variable::Domain Variable::convert(IVariable::Domain domain) {
  const auto v = static_cast<int>(domain);
  if (v < 0 || v > 2) throw std::logic_error("Non-existing Domain");
  return static_cast<Domain>(v);
}

// Chosen for braces, so TargetCoefficients{6.0} means coefficient 6.0 for target 0, not a size.
TargetCoefficients::TargetCoefficients(std::initializer_list<double> dense)
    : TargetCoefficients(std::vector<double>(dense)) {}

TargetCoefficients::TargetCoefficients(const std::vector<double>& dense) {
  // Walking by index yields the terms already sorted, so no sort is needed; {0, 3, 0} becomes the
  // single term (1, 3.0).
  for (std::size_t t = 0; t < dense.size(); ++t)
    if (dense[t] != 0.0) terms_.push_back({t, dense[t]});
}

TargetCoefficients TargetCoefficients::single(std::size_t target, double coef) {
  TargetCoefficients out;
  // A zero coefficient gives an empty list, keeping the rule that stored terms are nonzero.
  if (coef != 0.0) out.terms_.push_back({target, coef});
  return out;
}

TargetCoefficients TargetCoefficients::fromTerms(std::vector<Term> terms) {
  // Zeros go first so that the sort handles only the terms that stay. Equal targets would not be
  // summed here, and at() would find just one of them.
  std::erase_if(terms, [](const Term& t) { return t.coef == 0.0; });
  std::sort(terms.begin(), terms.end(), [](const Term& a, const Term& b) { return a.target < b.target; });
  TargetCoefficients out;
  out.terms_ = std::move(terms);
  return out;
}

double TargetCoefficients::at(std::size_t target) const noexcept {
  // Finds the first term whose target is not below the one asked for. That may be the end or a
  // larger target, hence the equality test: with targets 3, 7 and 100000, asking for 8 lands on
  // 100000 and returns 0.
  const auto it = std::lower_bound(terms_.begin(), terms_.end(), target,
                                   [](const Term& t, std::size_t value) { return t.target < value; });
  return it != terms_.end() && it->target == target ? it->coef : 0.0;
}

Constraint::Constraint(ConstraintId cid, LinearExpr<VariableId>&& master,
                       SubproblemCoefficients&& subproblems, Sense s, double r, bool isLazy)
    : masterTerms(std::move(master)),
      subproblemTerms(std::move(subproblems)),
      rhs(r),
      id(cid),
      sense(s),
      lazy(isLazy) {}

// The reference points into the map, so changes through it alter the row, and it lasts until that
// entry is erased.
std::optional<std::reference_wrapper<TargetCoefficients>> Constraint::getSubproblemExpr(GraphModelId gm) {
  const auto it = subproblemTerms.find(gm);
  if (it == subproblemTerms.end()) return std::nullopt;
  return std::ref(it->second);
}

std::optional<std::reference_wrapper<const TargetCoefficients>> Constraint::getSubproblemExpr(
    GraphModelId gm) const {
  const auto it = subproblemTerms.find(gm);
  if (it == subproblemTerms.end()) return std::nullopt;
  return std::cref(it->second);
}

Constraint::Sense Constraint::convert(IConstraint::Sense sense) {
  // Same scheme as Variable::convert: the numeric values of the two enums must match, and values
  // outside 0 to 2 throw.
  const auto v = static_cast<int>(sense);
  if (v < 0 || v > 2) throw std::logic_error("Non-existing Sense");
  return static_cast<Sense>(v);
}

// --- dense ------------------------------------------------------------------

ConstraintDense::ConstraintDense(ConstraintId cid, LinearExpr<VariableId>&& master,
                                 SubproblemCoefficients&& subproblems, std::vector<LinearGraphExpr>&& graphs,
                                 Sense s, double r, bool isLazy)
    : Constraint(cid, std::move(master), std::move(subproblems), s, r, isLazy),
      graphTerms(std::move(graphs)) {}

std::optional<std::reference_wrapper<LinearGraphExpr>> ConstraintDense::getGraphExpr(GraphId g) {
  // An id past the end is a normal answer here, unlike in eraseGraphExpr and updateGraphId, which
  // index without a check. A returned reference is invalidated when resizeGraphExpr reallocates
  // the vector.
  if (value(g) >= graphTerms.size()) return std::nullopt;
  return std::ref(graphTerms[value(g)]);
}

void ConstraintDense::eraseGraphExpr(GraphId g) { graphTerms[value(g)].release(); }

void ConstraintDense::updateGraphId(GraphId from, GraphId to) {
  // Without this return the entry would be assigned to itself and then released, losing its terms.
  if (from == to) return;
  LinearGraphExpr& src = graphTerms[value(from)];
  // Replaces whatever the target entry held; the two expressions are not added up. The source slot
  // stays in the vector, empty, so other ids keep their positions.
  graphTerms[value(to)] = src;
  src.release();
}

// Growing appends empty entries; shrinking drops those from n upwards, so entries to be kept must
// be renumbered below n first.
void ConstraintDense::resizeGraphExpr(std::size_t n) { graphTerms.resize(n); }

bool ConstraintDense::isEmpty() const { return Constraint::isEmpty() && graphTerms.empty(); }

// --- sparse -----------------------------------------------------------------

ConstraintSparse::ConstraintSparse(ConstraintId cid, LinearExpr<VariableId>&& master,
                                   SubproblemCoefficients&& subproblems,
                                   std::unordered_map<GraphId, LinearGraphExpr>&& graphs, Sense s, double r,
                                   bool isLazy)
    : Constraint(cid, std::move(master), std::move(subproblems), s, r, isLazy),
      graphTerms(std::move(graphs)) {}

std::optional<std::reference_wrapper<LinearGraphExpr>> ConstraintSparse::getGraphExpr(GraphId g) {
  const auto it = graphTerms.find(g);
  if (it == graphTerms.end()) return std::nullopt;
  return std::ref(it->second);
}

void ConstraintSparse::eraseGraphExpr(GraphId g) { graphTerms.erase(g); }

void ConstraintSparse::updateGraphId(GraphId from, GraphId to) {
  if (from == to) return;
  const auto it = graphTerms.find(from);
  // An absent source leaves the entry of the target id as it was, rather than clearing it.
  if (it == graphTerms.end()) return;
  // Copied before the entry of `to` is created: the insertion may rehash.
  LinearGraphExpr copy = it->second;
  graphTerms.erase(from);
  // Creates the entry or overwrites the one there, without merging terms, as in the dense kind.
  graphTerms[to] = std::move(copy);
}

void ConstraintSparse::resizeGraphExpr(std::size_t n) {
  // Only removes: a larger n adds no keys, whereas the dense kind grows to length n.
  std::erase_if(graphTerms, [n](const auto& entry) { return value(entry.first) >= n; });
}

bool ConstraintSparse::isEmpty() const { return Constraint::isEmpty() && graphTerms.empty(); }

// --- translation ------------------------------------------------------------

bool isDensePlacement(std::size_t numGraphs, std::size_t graphsWithTerms) noexcept {
  // With one touched graph, 31 graphs give 31 < 32 and dense, while 32 graphs give sparse.
  return numGraphs < 32 * graphsWithTerms;
}

std::size_t countGraphsWithTerms(const IConstraint& constraint) noexcept {
  std::size_t k = 0;
  // Unassigned ids and entries with two empty lists are skipped, so merely creating a map entry
  // does not influence the placement.
  for (const auto& [g, expr] : constraint.graphExprs)
    if (isAssigned(g) && (!expr.vertexTerms.empty() || !expr.edgeTerms.empty())) ++k;
  return k;
}

namespace {

// Appends (coef, id) or adds coef to the term of id already there, keeping
// the order of first appearance.
template <class Id, class Terms, class IdOf>
LinearExpr<Id> summedTerms(const Terms& in, IdOf idOf) {
  LinearExpr<Id> out;
  out.terms.reserve(in.size());
  std::unordered_map<uint32_t, std::size_t> position;
  position.reserve(in.size());
  for (const auto& t : in) {
    const uint32_t key = idOf(t);
    // The size is read before the term is appended, so it is the index the new term will get. For
    // (1.0, 2), (3.0, 0), (-0.5, 2), id 2 gets position 0 and id 0 position 1; the third term then
    // adds to position 0, giving 0.5. A sum that reaches zero stays as a term.
    const auto [it, fresh] = position.try_emplace(key, out.terms.size());
    if (fresh) {
      out.terms.push_back({t.coef, static_cast<Id>(key)});
    } else {
      out.terms[it->second].coef += t.coef;
    }
  }
  return out;
}

}  // namespace

LinearExpr<VariableId> translateMasterTerms(const std::vector<ITerm<ravlen::VariableId>>& terms) {
  return summedTerms<VariableId>(terms, [](const auto& t) { return idValue(t.item); });
}

SubproblemCoefficients translateSubproblemTerms(const std::vector<ITerm<SubproblemId>>& terms) {
  std::unordered_map<GraphModelId, double> sums;
  sums.reserve(terms.size());
  // A new key starts at 0.0, so the first coefficient is added to zero.
  for (const auto& t : terms) sums[static_cast<GraphModelId>(idValue(t.item))] += t.coef;
  SubproblemCoefficients out;
  out.reserve(sums.size());
  // Each graph model has just one target at this stage, hence index 0. A sum of zero still keeps
  // its key, with an empty coefficient list.
  for (const auto& [gm, sum] : sums) out.emplace(gm, TargetCoefficients::single(0, sum));
  return out;
}

LinearGraphExpr translateGraphTerms(const ravlen::LinearGraphExpr& terms) {
  LinearGraphExpr out;
  out.vertexTerms =
      summedTerms<VertexId>(terms.vertexTerms, [](const auto& t) { return idValue(t.item.id); });
  out.edgeTerms = summedTerms<EdgeId>(terms.edgeTerms, [](const auto& t) { return idValue(t.item.id); });
  return out;
}

TranslatedConstraint translateConstraint(const IConstraint& c, std::size_t numGraphs) {
  const ConstraintId cid{idValue(c.id)};
  // Converted before the terms, so a bad sense throws before that work is done.
  const Constraint::Sense sense = Constraint::convert(c.sense);
  LinearExpr<VariableId> master = translateMasterTerms(c.masterExpr);
  SubproblemCoefficients subproblems = translateSubproblemTerms(c.subproblemExpr);
  TranslatedConstraint out;
  if (isDensePlacement(numGraphs, countGraphsWithTerms(c))) {
    std::size_t length = 0;
    for (const auto& [g, expr] : c.graphExprs)
      if (isAssigned(g) && (!expr.vertexTerms.empty() || !expr.edgeTerms.empty()))
        length = std::max<std::size_t>(length, std::size_t{idValue(g)} + 1);
    std::vector<LinearGraphExpr> graphs(length);
    for (const auto& [g, expr] : c.graphExprs)
      if (isAssigned(g) && idValue(g) < length) graphs[idValue(g)] = translateGraphTerms(expr);
    out.dense.emplace(cid, std::move(master), std::move(subproblems), std::move(graphs), sense, c.rhs,
                      c.lazy);
  } else {
    // Holds only graphs with terms, so a constraint without them gets an empty map.
    std::unordered_map<GraphId, LinearGraphExpr> graphs;
    for (const auto& [g, expr] : c.graphExprs)
      if (isAssigned(g) && (!expr.vertexTerms.empty() || !expr.edgeTerms.empty()))
        graphs.emplace(GraphId{idValue(g)}, translateGraphTerms(expr));
    out.sparse.emplace(cid, std::move(master), std::move(subproblems), std::move(graphs), sense, c.rhs,
                       c.lazy);
  }
  return out;
}

}  // namespace ravlen::model
