#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>

#include "graph/types.hpp"

// Walks over a layout's rule tuples (std::tuples of references to rule
// objects), in tuple order, with direct calls: no variant dispatch and no
// virtual call on the fixed layouts.

namespace ravlen {

// Every hard rule in turn, stopping at the first refusal; an empty tuple
// accepts.
template <class Tuple, class L, class VD, class ED>
bool isFeasibleAll(const Tuple& rules, Direction dir, std::uint32_t next, const L& parent, const VD& parentData,
                   const VD& nextData, const ED& edge) {
  return std::apply(
      [&](const auto&... r) { return (r.isFeasible(dir, next, parent, parentData, nextData, edge) && ...); }, rules);
}

// Every rule's joint test, none skipped, each verdict ANDed into ok.
template <class Tuple, class L, class VD, class ED>
void isFeasibleSpliceAll(const Tuple& rules, bool& ok, const L& fw, const L& bw, const VD& fwData, const VD& bwData,
                         const ED& edge) {
  std::apply([&](const auto&... r) { (r.isFeasibleSplice(ok, fw, bw, fwData, bwData, edge), ...); }, rules);
}

template <class Tuple, class L, class VD, class ED>
void calcUpdateAll(const Tuple& rules, Direction dir, const L& parent, L& next, const VD& parentData,
                   const VD& nextData, const ED& edge) {
  std::apply([&](const auto&... r) { (r.calcUpdate(dir, parent, next, parentData, nextData, edge), ...); }, rules);
}

template <class Tuple, class L, class VD>
void initFirstAll(const Tuple& rules, Direction dir, L& start, const VD& startData) {
  std::apply([&](const auto&... r) { (r.initFirst(dir, start, startData), ...); }, rules);
}

// A start label at vertex: no parent, cost 0, no edge, every int 0 before
// the update rules write their start values. intCount sizes vector labels.
template <class L, class Tuple, class VD>
L makeStartLabel(const Tuple& updateRules, Direction dir, std::uint32_t vertex, const VD& startData,
                 std::size_t intCount) {
  L label;
  label.vertex = vertex;
  if constexpr (L::kIsVector) label.resources.assign(intCount, 0);
  initFirstAll(updateRules, dir, label, startData);
  return label;
}

// The label extended from parent over edge to vertex next: cost plus the
// edge's reduced cost (in both directions), every int 0, then each update
// rule writes its int in tuple order (the rank-1 rules also add to the
// cost). The hard rules must have accepted the extension.
template <class L, class Tuple, class VD, class ED>
L extendLabel(const Tuple& updateRules, Direction dir, const L& parent, std::uint32_t next, const VD& parentData,
              const VD& nextData, const ED& edge) {
  L label;
  label.parent = &parent;
  label.cost = parent.cost + edge.reducedCost;
  label.vertex = next;
  label.edge = edge.id;
  if constexpr (L::kIsVector) label.resources.assign(parent.resources.size(), 0);
  calcUpdateAll(updateRules, dir, parent, label, parentData, nextData, edge);
  return label;
}

}  // namespace ravlen
