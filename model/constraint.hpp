#pragma once

#include <unordered_map>
#include <vector>

#include "model/expression.hpp"

namespace ravlen {

// The part of one constraint on one graph.
struct LinearGraphExpr {
  std::vector<ITerm<IVertex>> vertexTerms;
  std::vector<ITerm<IEdge>> edgeTerms;
};

using GraphExprs = std::unordered_map<GraphId, LinearGraphExpr>;

// A linear constraint of a model: the sum of coefficient times
// item over masterExpr, subproblemExpr and every entry of graphExprs, in
// relation sense to rhs. A plain class, copied and moved member by member.
class IConstraint {
 public:
  enum class Sense : int { GreaterEqual = 0, LessEqual = 1, Equal = 2 };

  std::vector<ITerm<VariableId>> masterExpr;
  std::vector<ITerm<SubproblemId>> subproblemExpr;
  GraphExprs graphExprs;
  double rhs = 0.0;
  ConstraintId id = unassignedId<ConstraintId>();  // set when a model stores it
  Sense sense = Sense::GreaterEqual;
  bool lazy = false;  // kept out of the master until a master solution violates it

  IConstraint() = default;
  // Takes over the three containers; note the sense comes before rhs here.
  IConstraint(ConstraintId id, std::vector<ITerm<VariableId>>&& masterExpr,
              std::vector<ITerm<SubproblemId>>&& subproblemExpr, GraphExprs&& graphExprs, Sense sense,
              double rhs, bool lazy);
  // Takes over other's containers, copies rhs, id and sense, sets lazy.
  IConstraint(IConstraint&& other, bool lazy);
};

// Sorts and merges, in place, the four term lists of the data behind the
// handle (the handle is const, the shared data changes). Terms with equal
// keys become one term whose coefficient is the sum; zero coefficients stay.
void sanitize(const Expression& e);

// Groups the vertex and edge terms, sorted by graph id as sanitize leaves
// them, by graph; terms of the unassigned graph id go into no entry. The
// expression is not changed.
GraphExprs createGraphExprs(const Expression& e);

// lhs - rhs, sanitised, as a constraint of the given sense with rhs equal to
// minus the difference's constant, an unassigned id and lazy false. Takes
// lhs's data (lhs is left invalid); rhs is only read.
IConstraint createConstraint(const Expression& lhs, const Expression& rhs, IConstraint::Sense sense);

// d <= y, d >= y, d == y for every non-double right operand: -y compared
// with -d. (The member comparisons are declared in the operand classes.)
#define RAVLEN_DECLARE_FREE_COMPARISON_(OP, SENSE, P) IConstraint operator OP(double lhs, P rhs);
#define RAVLEN_DECLARE_FREE_COMPARISONS_(Y) RAVLEN_COMPARISONS(RAVLEN_DECLARE_FREE_COMPARISON_, const Y&)
RAVLEN_ITEM_KINDS(RAVLEN_DECLARE_FREE_COMPARISONS_)
RAVLEN_DECLARE_FREE_COMPARISONS_(Expression)
#undef RAVLEN_DECLARE_FREE_COMPARISONS_
#undef RAVLEN_DECLARE_FREE_COMPARISON_

}  // namespace ravlen
