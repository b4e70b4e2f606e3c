#pragma once

// Row, Column and Pool: the records of every master row and column of a
// run. The LP holds a changing subset of them; a pool index names a record
// for the whole run, while LP positions change with every deletion
// (DataMapper translates between the two).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "graph/graph_support_interface.hpp"
#include "graph/types.hpp"
#include "instance/linear_model.hpp"
#include "labeling/sr_cut_info.hpp"

namespace ravlen {

namespace cuts {

// State bits per cut of the variant's shape: 1, 2 or 3.
std::uint8_t getNumBits(const SrCutVariant& cut);
// True when the cut's shape needs exactly `bits` state bits.
inline bool hasNumBits(unsigned char bits, const SrCutVariant& cut) { return getNumBits(cut) == bits; }
// floor(sum of the member numerators / denominator): the cut's right-hand side.
unsigned getRhs(const SrCutVariant& cut);

}  // namespace cuts

class Column;

// A master row. At most one of the two graph-term containers is filled:
// rows of sparse constraints and of vertex or edge branching use the map,
// rows of dense constraints the vector (one entry per graph id).
class Row {
 public:
  enum class Type : uint32_t { Model = 0, Branch = 2, Lazy = 3, Cut = 4 };
  static constexpr uint32_t kNeverUsed = 0xFFFFFFFFu;

  // Each constructor takes over the containers it is given.
  Row(Type type, double lower, double upper, model::LinearExpr<model::VariableId>&& masterTerms,
      model::SubproblemCoefficients&& subproblemCoefs,
      std::unordered_map<model::GraphId, model::LinearGraphExpr>&& graphTerms, bool inLp);
  Row(Type type, double lower, double upper, model::LinearExpr<model::VariableId>&& masterTerms,
      model::SubproblemCoefficients&& subproblemCoefs, std::vector<model::LinearGraphExpr>&& graphTerms,
      bool inLp);
  Row(Type type, double lower, double upper, model::SubproblemCoefficients&& subproblemCoefs, bool inLp);
  Row(Type type, double lower, double upper, std::unordered_map<model::GraphId, model::LinearGraphExpr>&& graphTerms,
      bool inLp);
  Row(Type type, double lower, double upper, model::LinearExpr<model::VariableId>&& masterTerms, bool inLp);
  Row(Type type, double lower, double upper, std::vector<model::LinearGraphExpr>&& graphTerms, bool inLp);
  // A cut row: bounds [-1, rhs]; outside the LP until the builder adds it.
  explicit Row(cuts::SrCutVariant&& cut);

  Row(Row&&) noexcept = default;
  Row& operator=(Row&&) noexcept = default;
  Row(const Row&) = delete;
  Row& operator=(const Row&) = delete;

  // The target coefficients of a graph model, or none.
  std::optional<std::reference_wrapper<const model::TargetCoefficients>> getSubproblemExpr(
      model::GraphModelId id) const;
  // From the map when it is not empty, else the vector's entry at g (none
  // at or beyond its length), else none.
  std::optional<std::reference_wrapper<const model::LinearGraphExpr>> getGraphExpr(model::GraphId g) const;
  // Whether the graph terms count the paths of a graph model of this
  // domain. Vertex and edge branching bound totals that leave Continuous
  // graph models out, so their rows count none of those paths.
  bool countsGraphTermsOf(model::Variable::Domain domain) const {
    return type != Type::Branch || domain != model::Variable::Domain::Continuous;
  }

  // A branching row that counts the paths of one graph model using each
  // listed edge at least as often as listed, once per path.
  struct EdgeUse {
    model::GraphModelId graphModel{};
    std::vector<std::pair<unsigned, uint32_t>> atLeast;
    // Whether the row counts this path column.
    bool counts(const Column& col) const;
  };

  Type type;
  double lower;
  double upper;
  model::LinearExpr<model::VariableId> masterTerms;
  model::SubproblemCoefficients subproblemCoefs;
  std::unordered_map<model::GraphId, model::LinearGraphExpr> graphTermsMap;
  std::vector<model::LinearGraphExpr> graphTermsVec;
  cuts::SrCutVariant cut;
  std::optional<EdgeUse> edgeUse;
  // The iteration in which the row last entered the LP or had a nonzero dual.
  uint32_t lastUsed = kNeverUsed;
  bool inLp;
};

// A master column: a master variable or a path of one graph model.
class Column {
 public:
  enum class Type : uint32_t { Variable = 0, Path = 1 };

  Column(Type type, double cost, double lower, double upper, bool inLp);
  Column(Type type, double cost, double lower, double upper, model::GraphModelId graphModel,
         std::size_t targetIndex, const std::vector<unsigned>& edges, bool inLp);

  Type type;
  double cost;
  double lower;
  double upper;
  std::optional<model::GraphModelId> graphModel;
  std::optional<std::size_t> targetIndex;
  // Edge ids of the graph model's graph, source to target.
  std::vector<unsigned> edges;
  uint32_t lastUsed = 0;
  bool inLp;
};

// Records that are only appended: a record's index is its position for the
// whole run. Appending may move the records.
template <class T>
class Pool {
 public:
  template <class... Args>
  unsigned emplace(Args&&... args) {
    records_.emplace_back(std::forward<Args>(args)...);
    return static_cast<unsigned>(records_.size() - 1);
  }
  T& operator[](std::size_t i) { return records_[i]; }
  const T& operator[](std::size_t i) const { return records_[i]; }
  std::size_t size() const noexcept { return records_.size(); }
  bool empty() const noexcept { return records_.empty(); }
  auto begin() { return records_.begin(); }
  auto end() { return records_.end(); }
  auto begin() const { return records_.begin(); }
  auto end() const { return records_.end(); }

 private:
  std::vector<T> records_;
};

}  // namespace ravlen
