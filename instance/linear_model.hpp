#pragma once

// The linear part of the solver's network model: master variables and the
// model constraints, each stored dense (one graph-term entry per graph id up
// to the largest it touches) or sparse (a map holding only the graphs it
// touches), with the renumbering operations presolve applies when graph
// models merge and graphs are released.
//
// Threading: no locks. Translation and presolve give each constraint to one
// task; nothing here is safe on a shared object.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "graph/types.hpp"
#include "model/constraint.hpp"
#include "model/items.hpp"

namespace ravlen::model {

// The solver's own ids next to GraphId, VertexId and EdgeId of the graph
// layer: distinct types, so that a graph-model id never passes for a
// variable id.
enum class GraphModelId : uint32_t {};
enum class VariableId : uint32_t {};
enum class ConstraintId : uint32_t {};

// A master variable.
struct Variable {
  enum class Domain : uint32_t { Binary = 0, Integer = 1, Continuous = 2 };

  VariableId id{};
  Domain domain = Domain::Continuous;
  double obj = 0.0;
  double lb = 0.0;
  double ub = 0.0;

  // id, domain, objective, lower bound, upper bound.
  std::tuple<VariableId, Domain, double, double, double> getBunch() const {
    return {id, domain, obj, lb, ub};
  }

  // std::logic_error "Non-existing Domain" above Continuous.
  static Domain convert(IVariable::Domain domain);
};

// Terms (coefficient, id) over one id type.
template <class Id>
struct LinearExpr {
  struct Term {
    double coef = 0.0;
    Id id{};
    bool operator==(const Term&) const = default;
  };
  std::vector<Term> terms;

  bool empty() const noexcept { return terms.empty(); }
  std::size_t size() const noexcept { return terms.size(); }
  bool operator==(const LinearExpr&) const = default;
};

// The terms of one constraint on one graph. Members are destroyed in reverse
// order, so the edge terms go first.
struct LinearGraphExpr {
  LinearExpr<VertexId> vertexTerms;
  LinearExpr<EdgeId> edgeTerms;

  bool empty() const noexcept { return vertexTerms.empty() && edgeTerms.empty(); }
  // Both lists emptied, their storage released.
  void release() noexcept {
    std::vector<LinearExpr<VertexId>::Term>().swap(vertexTerms.terms);
    std::vector<LinearExpr<EdgeId>::Term>().swap(edgeTerms.terms);
  }
  bool operator==(const LinearGraphExpr&) const = default;
};

// The coefficients of one graph model's targets in one row: only the
// nonzero ones, by increasing target index. Sparse because a merged graph
// model may have thousands of targets while most rows (its convexity rows,
// a branching row) touch one of them.
class TargetCoefficients {
 public:
  struct Term {
    std::size_t target = 0;
    double coef = 0.0;
    bool operator==(const Term&) const = default;
  };

  TargetCoefficients() = default;
  // Dense form: the coefficient of target i at position i.
  TargetCoefficients(std::initializer_list<double> dense);
  explicit TargetCoefficients(const std::vector<double>& dense);
  static TargetCoefficients single(std::size_t target, double coef);
  // Terms in any order, each target at most once.
  static TargetCoefficients fromTerms(std::vector<Term> terms);

  // 0 for a target the row does not have.
  double at(std::size_t target) const noexcept;
  const std::vector<Term>& terms() const noexcept { return terms_; }
  bool empty() const noexcept { return terms_.empty(); }
  bool operator==(const TargetCoefficients&) const = default;

 private:
  std::vector<Term> terms_;
};

// Per graph model, its targets' coefficients.
using SubproblemCoefficients = std::unordered_map<GraphModelId, TargetCoefficients>;

// The common part of the two constraint kinds. Stored by value in the
// vectors of the concrete kinds; nothing holds one through a base pointer.
class Constraint {
 public:
  enum class Sense : uint8_t { GreaterEqual = 0, LessEqual = 1, Equal = 2 };

  // Empty: the slot a translation task later assigns to.
  Constraint() = default;
  Constraint(ConstraintId id, LinearExpr<VariableId>&& masterTerms, SubproblemCoefficients&& subproblemTerms,
             Sense sense, double rhs, bool lazy);
  Constraint(Constraint&&) noexcept = default;
  Constraint& operator=(Constraint&&) noexcept = default;
  Constraint(const Constraint&) = delete;
  Constraint& operator=(const Constraint&) = delete;

  virtual ~Constraint() = default;
  virtual std::optional<std::reference_wrapper<LinearGraphExpr>> getGraphExpr(GraphId g) = 0;
  virtual void eraseGraphExpr(GraphId g) = 0;
  virtual void updateGraphId(GraphId from, GraphId to) = 0;
  virtual void resizeGraphExpr(std::size_t /*n*/) {}
  virtual bool isEmpty() const { return masterTerms.empty() && subproblemTerms.empty(); }

  std::optional<std::reference_wrapper<TargetCoefficients>> getSubproblemExpr(GraphModelId id);
  std::optional<std::reference_wrapper<const TargetCoefficients>> getSubproblemExpr(GraphModelId id) const;

  // std::logic_error "Non-existing Sense" above Equal.
  static Sense convert(IConstraint::Sense sense);

  LinearExpr<VariableId> masterTerms;
  SubproblemCoefficients subproblemTerms;
  double rhs = 0.0;
  ConstraintId id{};
  Sense sense = Sense::GreaterEqual;
  bool lazy = false;
};

// One graph-term entry per graph id below the vector's length.
class ConstraintDense final : public Constraint {
 public:
  ConstraintDense() = default;
  ConstraintDense(ConstraintId id, LinearExpr<VariableId>&& masterTerms,
                  SubproblemCoefficients&& subproblemTerms, std::vector<LinearGraphExpr>&& graphTerms,
                  Sense sense, double rhs, bool lazy);

  // Entry g when g is below the length (possibly empty), else nothing.
  std::optional<std::reference_wrapper<LinearGraphExpr>> getGraphExpr(GraphId g) override;
  // g must be below the length; the length stays.
  void eraseGraphExpr(GraphId g) override;
  // Both ids must be below the length.
  void updateGraphId(GraphId from, GraphId to) override;
  void resizeGraphExpr(std::size_t n) override;
  // Empty entries still count: only a graph vector of length 0 is empty.
  bool isEmpty() const override;

  std::vector<LinearGraphExpr> graphTerms;
};

// Graph-term entries only for the graphs the constraint touches.
class ConstraintSparse final : public Constraint {
 public:
  ConstraintSparse() = default;
  ConstraintSparse(ConstraintId id, LinearExpr<VariableId>&& masterTerms,
                   SubproblemCoefficients&& subproblemTerms,
                   std::unordered_map<GraphId, LinearGraphExpr>&& graphTerms, Sense sense, double rhs,
                   bool lazy);

  std::optional<std::reference_wrapper<LinearGraphExpr>> getGraphExpr(GraphId g) override;
  void eraseGraphExpr(GraphId g) override;
  // Nothing when from is absent; creates key to when needed.
  void updateGraphId(GraphId from, GraphId to) override;
  // Drops every key n or above.
  void resizeGraphExpr(std::size_t n) override;
  bool isEmpty() const override;

  std::unordered_map<GraphId, LinearGraphExpr> graphTerms;
};

// Variables by id; each model constraint in exactly one of the two vectors,
// both in model order. Destroyed sparse first, then dense, then variables.
struct LinearModel {
  std::vector<Variable> variables;
  std::vector<ConstraintDense> denseConstraints;
  std::vector<ConstraintSparse> sparseConstraints;
};

// --- translation from the user model ----------------------------------------

// Dense exactly when numGraphs < 32 x graphsWithTerms: a constraint that
// touches no graph is always sparse.
bool isDensePlacement(std::size_t numGraphs, std::size_t graphsWithTerms) noexcept;

// The number of graphs on which the constraint has vertex or edge terms.
std::size_t countGraphsWithTerms(const IConstraint& constraint) noexcept;

// Master terms in the order of first appearance; repeated variables summed.
LinearExpr<VariableId> translateMasterTerms(const std::vector<ITerm<ravlen::VariableId>>& terms);

// Keyed by the subproblem's id (each subproblem its own graph model at this
// point), one coefficient each; repeated subproblems summed.
SubproblemCoefficients translateSubproblemTerms(const std::vector<ITerm<SubproblemId>>& terms);

// Vertex and edge terms by id, in the order of first appearance; repeated
// vertices or edges summed.
LinearGraphExpr translateGraphTerms(const ravlen::LinearGraphExpr& terms);

// The translated constraint, kind by the placement rule for a model of
// numGraphs graphs. Exactly one of the two is set.
struct TranslatedConstraint {
  std::optional<ConstraintDense> dense;
  std::optional<ConstraintSparse> sparse;
};
TranslatedConstraint translateConstraint(const IConstraint& constraint, std::size_t numGraphs);

}  // namespace ravlen::model
