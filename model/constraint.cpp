/*
 * Turns comparisons between model expressions into constraints. The comparison operators defined
 * here pass their operands through compare to createConstraint, which subtracts the right side
 * from the left, has sanitize sort and merge the terms, and moves the constant to the right-hand
 * side. createGraphExprs then splits the vertex and edge terms by graph. The order matters: the
 * split walks the lists once and relies on the sorting done before it.
 */
#include "model/constraint.hpp"

#include <algorithm>
#include <utility>

#include "model/expression_detail.hpp"

namespace ravlen {

IConstraint::IConstraint(ConstraintId id_, std::vector<ITerm<VariableId>>&& masterExpr_,
                         std::vector<ITerm<SubproblemId>>&& subproblemExpr_, GraphExprs&& graphExprs_,
                         Sense sense_, double rhs_, bool lazy_)
    : masterExpr(std::move(masterExpr_)),
      subproblemExpr(std::move(subproblemExpr_)),
      graphExprs(std::move(graphExprs_)),
      rhs(rhs_),
      id(id_),
      sense(sense_),
      lazy(lazy_) {}

IConstraint::IConstraint(IConstraint&& other, bool lazy_)
    : masterExpr(std::move(other.masterExpr)),
      subproblemExpr(std::move(other.subproblemExpr)),
      graphExprs(std::move(other.graphExprs)),
      rhs(other.rhs),
      id(other.id),
      sense(other.sense),
      lazy(lazy_) {}

namespace {

// The sort and merge keys, ids compared as unsigned 32 bits.
uint32_t primaryKey(const ITerm<VariableId>&) { return 0; }
uint32_t primaryKey(const ITerm<SubproblemId>&) { return 0; }
// The graph id comes first so that the terms of one graph stand together after sorting, as
// createGraphExprs needs.
uint32_t primaryKey(const ITerm<IVertex>& t) { return idValue(t.item.graphId); }
uint32_t primaryKey(const ITerm<IEdge>& t) { return idValue(t.item.graphId); }
uint32_t secondaryKey(const ITerm<VariableId>& t) { return idValue(t.item); }
uint32_t secondaryKey(const ITerm<SubproblemId>& t) { return idValue(t.item); }
uint32_t secondaryKey(const ITerm<IVertex>& t) { return idValue(t.item.id); }
uint32_t secondaryKey(const ITerm<IEdge>& t) { return idValue(t.item.id); }

// Coefficients and edge endpoints take no part: two edge terms with the same id and graph merge
// whatever their endpoints.
template <class Term>
bool sameKey(const Term& a, const Term& b) {
  return primaryKey(a) == primaryKey(b) && secondaryKey(a) == secondaryKey(b);
}

template <class Term>
bool sortsBefore(const Term& a, const Term& b) {
  if (primaryKey(a) != primaryKey(b)) return primaryKey(a) < primaryKey(b);
  if (secondaryKey(a) != secondaryKey(b)) return secondaryKey(a) < secondaryKey(b);
  // Among equal keys the smallest coefficient goes first, and that term's item survives the merge.
  return a.coef < b.coef;
}

// Sorts, then merges each run of equal keys into its first term, in place.
template <class Term>
void sortAndMerge(std::vector<Term>& terms) {
  // Also keeps an empty list away from the erase below, which would start one past its end.
  if (terms.size() < 2) return;
  std::sort(terms.begin(), terms.end(), sortsBefore<Term>);
  std::size_t last = 0;
  // last marks the merged term being built. Terms 1*x1, 2*x1, 4*x3 become 3*x1, 4*x3 with last at
  // 1, and the erase drops the third slot.
  for (std::size_t i = 1; i < terms.size(); ++i) {
    if (sameKey(terms[last], terms[i]))
      terms[last].coef += terms[i].coef;
    else
      terms[++last] = terms[i];
  }
  terms.erase(terms.begin() + static_cast<std::ptrdiff_t>(last + 1), terms.end());
}

}  // namespace

void sanitize(const Expression& e) {
  Expression::Data& d = detail::dataOf(e);
  sortAndMerge(d.masterExpr);
  sortAndMerge(d.subproblemExpr);
  sortAndMerge(d.vertexTerms);
  sortAndMerge(d.edgeTerms);
}

GraphExprs createGraphExprs(const Expression& e) {
  const Expression::Data& d = detail::dataOf(e);
  const auto& vertices = d.vertexTerms;
  const auto& edges = d.edgeTerms;
  GraphExprs result;
  std::size_t j = 0;  // next vertex term
  std::size_t i = 0;  // next edge term
  while (j < vertices.size() || i < edges.size()) {
    // The unassigned id is the largest 32-bit value, so it stays only if neither list has a term
    // of a real graph next. Vertices on graphs 0 and 2 with edges on 1 and 2 give g the values 0,
    // 1, 2.
    uint32_t g = kUnassignedId;
    if (j < vertices.size()) g = std::min(g, idValue(vertices[j].item.graphId));
    if (i < edges.size()) g = std::min(g, idValue(edges[i].item.graphId));
    if (g == kUnassignedId) break;  // this and all later terms belong to no graph
    LinearGraphExpr expr;
    while (j < vertices.size() && idValue(vertices[j].item.graphId) == g) expr.vertexTerms.push_back(vertices[j++]);
    while (i < edges.size() && idValue(edges[i].item.graphId) == g) expr.edgeTerms.push_back(edges[i++]);
    // Sorted input brings each graph up once. For vertices on graphs 1, 0, 1 the second group of
    // graph 1 would be lost here.
    result.emplace(makeId<GraphId>(g), std::move(expr));  // an existing entry stays
  }
  return result;
}

IConstraint createConstraint(const Expression& lhs, const Expression& rhs, IConstraint::Sense sense) {
  // Reads rhs and takes lhs; nothing below reads rhs, which may be lhs itself.
  Expression difference = lhs - rhs;
  sanitize(difference);
  Expression::Data& d = *difference.data;
  // For x + 2 <= y + 5 the difference holds the constant 2 - 5 = -3, so the right-hand side is 3.
  const double value = -d.constant;
  GraphExprs graphs = createGraphExprs(difference);
  IConstraint result(unassignedId<ConstraintId>(), std::move(d.masterExpr), std::move(d.subproblemExpr),
                     std::move(graphs), sense, value, false);
  // Other handles may share this data and then see these two lists empty; the graph terms were
  // copied, so they remain.
  d.masterExpr.clear();
  d.subproblemExpr.clear();
  return result;
}

namespace {

template <class L, class R>
IConstraint compare(const L& lhs, const R& rhs, IConstraint::Sense sense) {
  return createConstraint(detail::asExpression(lhs), detail::asExpression(rhs), sense);
}

}  // namespace

// The comparison family, generated: for every left-operand class the 18
// members (three senses times six right operands), and the 15 free forms
// with a double on the left. 105 operators in all.
#define RAVLEN_DEFINE_MEMBER_COMPARISON_(OP, SENSE, L, P) \
  IConstraint L::operator OP(P rhs) const { return compare(*this, rhs, IConstraint::Sense::SENSE); }
// The outer macros supply the left class and the right operand, the innermost the operator and its
// sense.
#define RAVLEN_DEFINE_MEMBER_COMPARISONS_FOR_(L, P) RAVLEN_COMPARISONS(RAVLEN_DEFINE_MEMBER_COMPARISON_, L, P)
#define RAVLEN_DEFINE_MEMBER_COMPARISONS_(L) RAVLEN_COMPARISON_OPERANDS(RAVLEN_DEFINE_MEMBER_COMPARISONS_FOR_, L)
RAVLEN_ITEM_KINDS(RAVLEN_DEFINE_MEMBER_COMPARISONS_)
RAVLEN_DEFINE_MEMBER_COMPARISONS_(Expression)

#define RAVLEN_DEFINE_FREE_COMPARISON_(OP, SENSE, P) \
  IConstraint operator OP(double lhs, P rhs) { return compare(lhs, rhs, IConstraint::Sense::SENSE); }
#define RAVLEN_DEFINE_FREE_COMPARISONS_(Y) RAVLEN_COMPARISONS(RAVLEN_DEFINE_FREE_COMPARISON_, const Y&)
RAVLEN_ITEM_KINDS(RAVLEN_DEFINE_FREE_COMPARISONS_)
RAVLEN_DEFINE_FREE_COMPARISONS_(Expression)

}  // namespace ravlen
