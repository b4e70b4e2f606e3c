#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "graph/types.hpp"
#include "labeling/dominance.hpp"
#include "labeling/graph_setup_data.hpp"

namespace ravlen {

// The ng-route memory of a label: one label int, the ng word, whose bit k
// stands for the member at position k of the ng list of the label's
// vertex. A label remembers a visited vertex as long as every vertex it
// reached since then lists it; it may not be extended to a remembered
// vertex, and a forward and a backward label whose memories meet may not
// be joined.
template <class L, class VD, class ED>
class NgSetRule {
 public:
  static constexpr std::size_t kMaxMembers = 32;
  static constexpr DominanceType kDominanceType = DominanceType::Subset;

  NgSetRule(std::size_t index, std::string ruleName, GraphSetupData* data)
      : resourceIndex(index), name(std::move(ruleName)), graphSetupData(data) {}

  // Rebuilds the bit positions from the current ng lists; runs between
  // searches only. A vertex listed twice keeps its later position.
  void setupData() {
    const auto& lists = graphSetupData->ngSets;
    const std::size_t n = lists.size();
    bitPositions.clear();
    bitPositions.resize(n);
    ownPositions.assign(n, 0);
    members.assign(n * kMaxMembers, 0);
    for (std::size_t u = 0; u < n; ++u) {
      bitPositions[u].assign(n, -1);
      const std::size_t m = std::min(lists[u].size(), kMaxMembers);
      for (std::size_t k = 0; k < m; ++k) {
        const unsigned w = lists[u][k];
        if (w >= n) throw std::domain_error("Ng set member is not a vertex of the graph");
        signed char& position = bitPositions[u][w];
        if (position >= 0) ownPositions[u] &= ~(std::uint32_t{1} << position);
        position = static_cast<signed char>(k);
        ownPositions[u] |= std::uint32_t{1} << k;
        members[u * kMaxMembers + k] = w;
      }
    }
  }

  // Refused when next is remembered by the parent.
  bool isFeasible(std::uint32_t next, const L& parent) const noexcept {
    const signed char k = bitPositions[parent.vertex][next];
    return k < 0 || ((word(parent) >> k) & 1u) == 0;
  }
  bool isFeasible(Direction /*dir*/, std::uint32_t next, const L& parent, const VD& /*parentData*/,
                  const VD& /*nextData*/, const ED& /*edge*/) const noexcept {
    return isFeasible(next, parent);
  }

  // The memory at next: the parent's memory kept for members of next's list,
  // plus the vertex being left when next lists it.
  std::uint32_t calcUpdate(const L& label, std::uint32_t next) const noexcept {
    const std::uint32_t i = label.vertex;
    const auto& to = bitPositions[next];
    const std::uint32_t* list = members.data() + std::size_t{i} * kMaxMembers;
    std::uint32_t out = 0;
    // Only the set bits are visited, and of them only those at a member's
    // own position; bit k then stands for member k of i's list.
    for (std::uint32_t bits = word(label) & ownPositions[i]; bits != 0; bits &= bits - 1) {
      const signed char d = to[list[std::countr_zero(bits)]];
      out |= static_cast<std::uint32_t>(d >= 0) << (d & 31);
    }
    if (const signed char p = to[i]; p >= 0) out |= 1u << p;
    return out;
  }
  void calcUpdate(Direction /*dir*/, const L& parent, L& next, const VD& /*parentData*/, const VD& /*nextData*/,
                  const ED& /*edge*/) const noexcept {
    next.resources[resourceIndex] = static_cast<int>(calcUpdate(parent, next.vertex));
  }

  // A start label remembers nothing.
  void initFirst(Direction /*dir*/, L& start, const VD& /*startData*/) const noexcept {
    start.resources[resourceIndex] = 0;
  }

  // Joint test of a forward label at i and a backward label at j over i -> j.
  bool isFeasibleSplice(const L& fw, const L& bw) const noexcept {
    if (!isFeasible(bw.vertex, fw)) return false;
    return (calcUpdate(fw, bw.vertex) & word(bw)) == 0;
  }
  void isFeasibleSplice(bool& ok, const L& fw, const L& bw, const VD& /*fwData*/, const VD& /*bwData*/,
                        const ED& /*edge*/) const noexcept {
    ok = ok && isFeasibleSplice(fw, bw);
  }

  std::vector<DominanceType> getDominanceTypes() const { return {kDominanceType}; }

  std::uint32_t word(const L& label) const noexcept { return static_cast<std::uint32_t>(label.resources[resourceIndex]); }

  std::size_t resourceIndex;
  std::string name;
  // Not owned; holds the ng lists.
  GraphSetupData* graphSetupData;
  // Row u, entry w: the bit of w in the ng word at u, or -1.
  std::vector<std::vector<signed char>> bitPositions;
  // Per vertex u, bit k set when member k of u's list holds position k (a
  // member listed twice holds only its later one).
  std::vector<std::uint32_t> ownPositions;
  // Per vertex u, from u * kMaxMembers: the first kMaxMembers members of
  // its list as set-up saw them.
  std::vector<std::uint32_t> members;
};

namespace detail {
template <class T>
struct IsNgSetRule : std::false_type {};
template <class L, class VD, class ED>
struct IsNgSetRule<NgSetRule<L, VD, ED>> : std::true_type {};
}  // namespace detail

}  // namespace ravlen
