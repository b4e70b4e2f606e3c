/*
 * Builds master rows and columns and answers lookups on them. The constructors move their
 * containers into the row and leave the others empty, which the lookups then read as "no terms". A
 * cut row derives its upper bound from the cut itself through getRhs. The lookups return
 * references into the row instead of copies, so a result is good only while that entry stays in
 * its container.
 */
#include "master/row.hpp"

#include <variant>

namespace ravlen {

namespace cuts {

std::uint8_t getNumBits(const SrCutVariant& cut) {
  // decltype(c) is a const reference, so it has to be decayed before its static constant can be
  // named.
  return std::visit([](const auto& c) { return std::decay_t<decltype(c)>::kStateBits; }, cut);
}

unsigned getRhs(const SrCutVariant& cut) {
  return std::visit(
      [](const auto& c) {
        unsigned sum = 0;
        for (const SrCutMember& m : c.members) sum += m.numerator;
        // Integer division rounds down: numerators 1, 1, 1 over a denominator of 2 would give 3 /
        // 2 = 1.
        return sum / std::decay_t<decltype(c)>::kDenominator;
      },
      cut);
}

}  // namespace cuts

// The cut member stays default-constructed here, holding the variant's first shape, so only the
// type tells whether a row is a cut.
Row::Row(Type t, double lo, double up, model::LinearExpr<model::VariableId>&& master,
         model::SubproblemCoefficients&& subproblems,
         std::unordered_map<model::GraphId, model::LinearGraphExpr>&& graphs, bool in)
    : type(t),
      lower(lo),
      upper(up),
      masterTerms(std::move(master)),
      subproblemCoefs(std::move(subproblems)),
      graphTermsMap(std::move(graphs)),
      inLp(in) {}

Row::Row(Type t, double lo, double up, model::LinearExpr<model::VariableId>&& master,
         model::SubproblemCoefficients&& subproblems, std::vector<model::LinearGraphExpr>&& graphs, bool in)
    : type(t),
      lower(lo),
      upper(up),
      masterTerms(std::move(master)),
      subproblemCoefs(std::move(subproblems)),
      graphTermsVec(std::move(graphs)),
      inLp(in) {}

Row::Row(Type t, double lo, double up, model::SubproblemCoefficients&& subproblems, bool in)
    : type(t), lower(lo), upper(up), subproblemCoefs(std::move(subproblems)), inLp(in) {}

Row::Row(Type t, double lo, double up, std::unordered_map<model::GraphId, model::LinearGraphExpr>&& graphs, bool in)
    : type(t), lower(lo), upper(up), graphTermsMap(std::move(graphs)), inLp(in) {}

Row::Row(Type t, double lo, double up, model::LinearExpr<model::VariableId>&& master, bool in)
    : type(t), lower(lo), upper(up), masterTerms(std::move(master)), inLp(in) {}

Row::Row(Type t, double lo, double up, std::vector<model::LinearGraphExpr>&& graphs, bool in)
    : type(t), lower(lo), upper(up), graphTermsVec(std::move(graphs)), inLp(in) {}

bool Row::EdgeUse::counts(const Column& col) const {
  // A variable column has no graph model and is rejected before the optional is read. Edge ids are
  // compared only within the same graph model.
  return col.graphModel && *col.graphModel == graphModel && usesEdgesAtLeast(col.edges, atLeast);
}

// Members are initialized in declaration order, upper before cut, so getRhs reads c before it is
// moved from. Swapping the two declarations would break this.
Row::Row(cuts::SrCutVariant&& c)
    : type(Type::Cut), lower(-1.0), upper(static_cast<double>(cuts::getRhs(c))), cut(std::move(c)), inLp(false) {}

std::optional<std::reference_wrapper<const model::TargetCoefficients>> Row::getSubproblemExpr(
    model::GraphModelId id) const {
  auto it = subproblemCoefs.find(id);
  if (it == subproblemCoefs.end()) return std::nullopt;
  return std::cref(it->second);
}

std::optional<std::reference_wrapper<const model::LinearGraphExpr>> Row::getGraphExpr(model::GraphId g) const {
  // A filled map decides alone: a graph missing from it has no terms, and the vector is not
  // consulted.
  if (!graphTermsMap.empty()) {
    auto it = graphTermsMap.find(g);
    if (it == graphTermsMap.end()) return std::nullopt;
    return std::cref(it->second);
  }
  // The graph id is the position in the vector, so with 3 entries id 2 is found and id 3 gives
  // none.
  const auto i = static_cast<std::size_t>(model::value(g));
  if (i < graphTermsVec.size()) return std::cref(graphTermsVec[i]);
  return std::nullopt;
}

Column::Column(Type t, double c, double lo, double up, bool in) : type(t), cost(c), lower(lo), upper(up), inLp(in) {}

// The edge list is copied, so the caller keeps its path.
Column::Column(Type t, double c, double lo, double up, model::GraphModelId gm, std::size_t target,
               const std::vector<unsigned>& pathEdges, bool in)
    : type(t),
      cost(c),
      lower(lo),
      upper(up),
      graphModel(gm),
      targetIndex(target),
      edges(pathEdges),
      inLp(in) {}

}  // namespace ravlen
