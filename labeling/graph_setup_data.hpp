#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "labeling/sr_cut_info.hpp"

namespace ravlen {

// The data that the ng-set and rank-1 label rules of one graph model read:
// written between searches (ng lists by the master, cut lists by the
// pricer, the vertex count by the graph model, the overflow counts by the
// rank-1 rules' set-up), never during one.
struct GraphSetupData {
  // How many cuts of a state width remember a vertex but found no slot
  // there, by vertex id.
  using OverflowMap = std::map<std::uint32_t, std::uint16_t>;

  // Per vertex its ng neighbourhood; order matters: only the first 32
  // members get a bit of the ng word.
  std::vector<std::vector<unsigned>> ngSets;
  std::size_t vertexCount = 0;
  // The active cuts with their integer duals, one list per shape.
  cuts::SrCutLists cuts;
  // One map per state width 1, 2 and 3 (index width - 1).
  std::array<OverflowMap, 3> overflowCounts;

  OverflowMap& overflow(std::uint8_t bits) { return overflowCounts[bits - 1]; }
  const OverflowMap& overflow(std::uint8_t bits) const { return overflowCounts[bits - 1]; }

  // The cut list of the shape with alternative index I.
  template <std::size_t I>
  auto& cutList() {
    return std::get<I>(cuts);
  }
  template <std::size_t I>
  const auto& cutList() const {
    return std::get<I>(cuts);
  }
};

}  // namespace ravlen
