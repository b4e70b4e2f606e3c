#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "graph/types.hpp"
#include "labeling/dominance.hpp"

// The resource rules of the labeling. Every rule reads its bounds and
// consumptions at fixed positions of the graph's vertex data (VD) and of
// the edge's consumption container (ED::consumption), and tests and writes
// the label int at resourceIndex. In every operation the parent lies at
// vertex i and the extension reaches vertex j: over i -> j forward, over
// j -> i backward. Joint tests take the forward label at the tail i and the
// backward label at the head j of edge i -> j.
//
// Label ints are 32-bit; sums are formed in 64 bits so that a large bound
// or consumption cannot overflow and flip a test. Positions are not checked
// here: instance building hands out positions inside the data.

namespace ravlen {

namespace detail {
template <class VD>
inline std::int64_t at(const VD& data, std::size_t pos) noexcept {
  return data[pos];
}
inline int toInt(std::int64_t v) noexcept { return static_cast<int>(v); }

// The shapes the rules share. fw is the consumption added going forward,
// bw the one taken off going backward.
// Bound test: forward res + fw <= upper, backward res >= floor.
inline bool withinBound(Direction dir, std::int64_t res, std::int64_t fw, std::int64_t upper,
                        std::int64_t floor) noexcept {
  return dir == Direction::Forward ? res + fw <= upper : res >= floor;
}
// Joint test: the forward value plus what the edge adds meets the backward.
inline void meets(bool& ok, std::int64_t f, std::int64_t add, std::int64_t b) noexcept { ok = ok && f + add <= b; }
// Additive update: forward res + fw, backward res - bw.
inline int additive(Direction dir, std::int64_t res, std::int64_t fw, std::int64_t bw) noexcept {
  return toInt(dir == Direction::Forward ? res + fw : res - bw);
}
// Window update: forward max(lb, res + fw), backward min(ub, res - bw).
inline int window(Direction dir, std::int64_t res, std::int64_t fw, std::int64_t bw, std::int64_t lb,
                  std::int64_t ub) noexcept {
  return toInt(dir == Direction::Forward ? std::max(lb, res + fw) : std::min(ub, res - bw));
}
// Start values: forward and backward.
template <class L>
inline void start(Direction dir, L& label, std::size_t index, int forward, int backward) noexcept {
  label.resources[index] = dir == Direction::Forward ? forward : backward;
}
}  // namespace detail

// ---------------------------------------------------------------- hard rules

// Window on a resource consumed on edges.
template <class L, class VD, class ED>
struct HardWindowRuleVE {
  static constexpr DominanceType kDominanceType = DominanceType::LessEqual;
  std::size_t resourceIndex = 0;
  std::size_t lowerBoundIndex = 0;
  std::size_t upperBoundIndex = 0;
  std::size_t edgeConsumptionIndex = 0;
  std::string name;

  bool isFeasible(Direction dir, std::uint32_t /*next*/, const L& parent, const VD& /*parentData*/,
                  const VD& nextData, const ED& edge) const noexcept {
    const std::int64_t e = edge.consumption[edgeConsumptionIndex];
    return detail::withinBound(dir, parent.resources[resourceIndex], e, detail::at(nextData, upperBoundIndex),
                               detail::at(nextData, lowerBoundIndex) + e);
  }
  void isFeasibleSplice(bool& ok, const L& fw, const L& bw, const VD& /*fwData*/, const VD& /*bwData*/,
                        const ED& edge) const noexcept {
    detail::meets(ok, fw.resources[resourceIndex], edge.consumption[edgeConsumptionIndex],
                  bw.resources[resourceIndex]);
  }
  std::vector<DominanceType> getDominanceTypes() const { return {kDominanceType}; }
};

// Window on a resource consumed at vertices.
template <class L, class VD, class ED>
struct HardWindowRuleVV {
  static constexpr DominanceType kDominanceType = DominanceType::LessEqual;
  std::size_t resourceIndex = 0;
  std::size_t vertexConsumptionIndex = 0;
  std::size_t lowerBoundIndex = 0;
  std::size_t upperBoundIndex = 0;
  std::string name;

  bool isFeasible(Direction dir, std::uint32_t /*next*/, const L& parent, const VD& parentData, const VD& nextData,
                  const ED& /*edge*/) const noexcept {
    return detail::withinBound(dir, parent.resources[resourceIndex], detail::at(parentData, vertexConsumptionIndex),
                               detail::at(nextData, upperBoundIndex),
                               detail::at(nextData, lowerBoundIndex) + detail::at(nextData, vertexConsumptionIndex));
  }
  void isFeasibleSplice(bool& ok, const L& fw, const L& bw, const VD& fwData, const VD& /*bwData*/,
                        const ED& /*edge*/) const noexcept {
    detail::meets(ok, fw.resources[resourceIndex], detail::at(fwData, vertexConsumptionIndex),
                  bw.resources[resourceIndex]);
  }
  std::vector<DominanceType> getDominanceTypes() const { return {kDominanceType}; }
};

// One (global) bound on a resource consumed at vertices.
template <class L, class VD, class ED>
struct HardBoundRuleGV {
  static constexpr DominanceType kDominanceType = DominanceType::LessEqual;
  std::size_t resourceIndex = 0;
  std::size_t vertexConsumptionIndex = 0;
  std::size_t boundIndex = 0;
  std::string name;

  bool isFeasible(Direction dir, std::uint32_t /*next*/, const L& parent, const VD& parentData, const VD& nextData,
                  const ED& /*edge*/) const noexcept {
    return detail::withinBound(dir, parent.resources[resourceIndex], detail::at(parentData, vertexConsumptionIndex),
                               detail::at(nextData, boundIndex), detail::at(nextData, vertexConsumptionIndex));
  }
  void isFeasibleSplice(bool& ok, const L& fw, const L& bw, const VD& fwData, const VD& /*bwData*/,
                        const ED& /*edge*/) const noexcept {
    detail::meets(ok, fw.resources[resourceIndex], detail::at(fwData, vertexConsumptionIndex),
                  bw.resources[resourceIndex]);
  }
  std::vector<DominanceType> getDominanceTypes() const { return {kDominanceType}; }
};

// Mutually exclusive sets: each vertex carries an int of set bits. A path
// is feasible when its forward replay passes: from set(s), each next vertex
// j needs (res & ~set(j)) == 0, then res |= set(j). Under that test the
// union is set(j) itself, so every label holds the set of its own vertex
// and the rule asks set(i) to lie in set(j) on every edge i -> j of the
// path. The backward search tests that same inclusion from the head's side
// and the joint test on the joining edge, so both halves and every join
// agree with the forward replay. Since all labels at one vertex hold the
// same value, Subset dominance on the int is sound in both directions.
template <class L, class VD, class ED>
struct HardMutuallyExclusiveSetRuleVV {
  static constexpr DominanceType kDominanceType = DominanceType::Subset;
  std::size_t resourceIndex = 0;
  std::size_t setIndex = 0;
  std::string name;

  // A plain bit test: read as a signed "<= 0", a result with bit 31 set
  // would pass and let infeasible paths through.
  bool isFeasible(Direction dir, std::uint32_t /*next*/, const L& parent, const VD& /*parentData*/,
                  const VD& nextData, const ED& /*edge*/) const noexcept {
    const auto res = static_cast<std::uint32_t>(parent.resources[resourceIndex]);
    const auto set = static_cast<std::uint32_t>(nextData[setIndex]);
    return dir == Direction::Forward ? (res & ~set) == 0 : (set & ~res) == 0;
  }
  void isFeasibleSplice(bool& ok, const L& fw, const L& bw, const VD& /*fwData*/, const VD& /*bwData*/,
                        const ED& /*edge*/) const noexcept {
    const auto f = static_cast<std::uint32_t>(fw.resources[resourceIndex]);
    const auto b = static_cast<std::uint32_t>(bw.resources[resourceIndex]);
    ok = ok && (f & ~b) == 0;
  }
  std::vector<DominanceType> getDominanceTypes() const { return {kDominanceType}; }
};

// -------------------------------------------------------------- update rules
// Each writes the extended label's int at resourceIndex (calcUpdate) and a
// start label's int (initFirst, from the start vertex's data: the source
// forward, the target backward). Forward values count consumption up,
// backward values count the remaining room down.

// Additive vertex consumption.
template <class L, class VD, class ED>
struct UpdateVertexRule {
  static constexpr DominanceType kDominanceType = DominanceType::LessEqual;
  std::size_t resourceIndex = 0;
  std::size_t vertexConsumptionIndex = 0;
  std::size_t boundIndex = 0;
  std::string name;

  void calcUpdate(Direction dir, const L& parent, L& next, const VD& parentData, const VD& nextData,
                  const ED& /*edge*/) const noexcept {
    next.resources[resourceIndex] =
        detail::additive(dir, parent.resources[resourceIndex], detail::at(parentData, vertexConsumptionIndex),
                         detail::at(nextData, vertexConsumptionIndex));
  }
  void initFirst(Direction dir, L& start, const VD& startData) const noexcept {
    detail::start(dir, start, resourceIndex, 0, startData[boundIndex]);
  }
};

// Additive edge consumption.
template <class L, class VD, class ED>
struct UpdateEdgeRule {
  static constexpr DominanceType kDominanceType = DominanceType::LessEqual;
  std::size_t resourceIndex = 0;
  std::size_t boundIndex = 0;
  std::size_t edgeConsumptionIndex = 0;
  std::string name;

  void calcUpdate(Direction dir, const L& parent, L& next, const VD& /*parentData*/, const VD& /*nextData*/,
                  const ED& edge) const noexcept {
    const std::int64_t e = edge.consumption[edgeConsumptionIndex];
    next.resources[resourceIndex] = detail::additive(dir, parent.resources[resourceIndex], e, e);
  }
  void initFirst(Direction dir, L& start, const VD& startData) const noexcept {
    detail::start(dir, start, resourceIndex, 0, startData[boundIndex]);
  }
};

// Additive edge plus vertex consumption.
template <class L, class VD, class ED>
struct UpdateEdgeVertexRule {
  static constexpr DominanceType kDominanceType = DominanceType::LessEqual;
  std::size_t resourceIndex = 0;
  std::size_t vertexConsumptionIndex = 0;
  std::size_t boundIndex = 0;
  std::size_t edgeConsumptionIndex = 0;
  std::string name;

  void calcUpdate(Direction dir, const L& parent, L& next, const VD& parentData, const VD& nextData,
                  const ED& edge) const noexcept {
    const std::int64_t e = edge.consumption[edgeConsumptionIndex];
    next.resources[resourceIndex] =
        detail::additive(dir, parent.resources[resourceIndex], e + detail::at(parentData, vertexConsumptionIndex),
                         e + detail::at(nextData, vertexConsumptionIndex));
  }
  void initFirst(Direction dir, L& start, const VD& startData) const noexcept {
    detail::start(dir, start, resourceIndex, 0, startData[boundIndex]);
  }
};

// Window resource consumed on edges: waiting up to the window is free.
template <class L, class VD, class ED>
struct UpdateWindowRuleVE {
  static constexpr DominanceType kDominanceType = DominanceType::LessEqual;
  std::size_t resourceIndex = 0;
  std::size_t lowerBoundIndex = 0;
  std::size_t upperBoundIndex = 0;
  std::size_t edgeConsumptionIndex = 0;
  std::string name;

  void calcUpdate(Direction dir, const L& parent, L& next, const VD& /*parentData*/, const VD& nextData,
                  const ED& edge) const noexcept {
    const std::int64_t e = edge.consumption[edgeConsumptionIndex];
    next.resources[resourceIndex] = detail::window(dir, parent.resources[resourceIndex], e, e,
                                                   detail::at(nextData, lowerBoundIndex),
                                                   detail::at(nextData, upperBoundIndex));
  }
  void initFirst(Direction dir, L& start, const VD& startData) const noexcept {
    detail::start(dir, start, resourceIndex, startData[lowerBoundIndex], startData[upperBoundIndex]);
  }
};

// Window resource consumed at vertices.
template <class L, class VD, class ED>
struct UpdateWindowRuleVV {
  static constexpr DominanceType kDominanceType = DominanceType::LessEqual;
  std::size_t resourceIndex = 0;
  std::size_t vertexConsumptionIndex = 0;
  std::size_t lowerBoundIndex = 0;
  std::size_t upperBoundIndex = 0;
  std::string name;

  void calcUpdate(Direction dir, const L& parent, L& next, const VD& parentData, const VD& nextData,
                  const ED& /*edge*/) const noexcept {
    next.resources[resourceIndex] =
        detail::window(dir, parent.resources[resourceIndex], detail::at(parentData, vertexConsumptionIndex),
                       detail::at(nextData, vertexConsumptionIndex), detail::at(nextData, lowerBoundIndex),
                       detail::at(nextData, upperBoundIndex));
  }
  void initFirst(Direction dir, L& start, const VD& startData) const noexcept {
    detail::start(dir, start, resourceIndex, startData[lowerBoundIndex], startData[upperBoundIndex]);
  }
};

// The set bits of the vertex reached: forward the union with the parent's,
// backward the intersection; after a passed hard test both are set(j).
template <class L, class VD, class ED>
struct UpdateMutuallyExclusiveSetRuleVV {
  static constexpr DominanceType kDominanceType = DominanceType::Subset;
  std::size_t resourceIndex = 0;
  std::size_t setIndex = 0;
  std::string name;

  void calcUpdate(Direction dir, const L& parent, L& next, const VD& /*parentData*/, const VD& nextData,
                  const ED& /*edge*/) const noexcept {
    const int res = parent.resources[resourceIndex];
    next.resources[resourceIndex] = dir == Direction::Forward ? nextData[setIndex] | res : nextData[setIndex] & res;
  }
  void initFirst(Direction dir, L& start, const VD& startData) const noexcept {
    detail::start(dir, start, resourceIndex, startData[setIndex], startData[setIndex]);
  }
};

}  // namespace ravlen
