#pragma once

// Rule objects and dominance tables of all six layouts for the label
// storage tests, and random label ints that exercise every dominance type.

#include <cstdint>
#include <deque>
#include <random>
#include <type_traits>
#include <vector>

#include "labeling/label_storage.hpp"
#include "labeling/subproblem_instance_data.hpp"

namespace ravlen::testing {

using D = DominanceType;

// The General layouts carry three resource ints: a window (int 0), a
// mutually exclusive set (int 1) and a bounded resource (int 2); General_S
// appends the ng word (int 3) and the rank-1 states (ints 4-9).
struct StorageRules {
  instance::SubproblemInstanceData d;
  LayoutGeneral_S::NgSet ngG{3, "Ng", &d.setupData};
  LayoutGeneral_S::Rank1Bits1 sr1G{4, 5, d.setupData.vertexCount, "Sr1", d.setupData};
  LayoutGeneral_S::Rank1Bits2 sr2G{6, 7, d.setupData.vertexCount, "Sr2", d.setupData};
  LayoutGeneral_S::Rank1Bits3 sr3G{8, 9, d.setupData.vertexCount, "Sr3", d.setupData};
  LayoutGeneral_S::HardRules hardRulesGeneral_S{d.hard, ngG, sr1G, sr2G, sr3G};

  StorageRules() {
    using G = LayoutGeneral;
    d.hard.rules.emplace_back(G::HardWindowVE{0, 0, 1, 0, "hardVE0"});
    d.hard.rules.emplace_back(HardMutuallyExclusiveSetRuleVV<G::Label, G::VertexData, G::EdgeData>{1, 2, "hardMaxVV1"});
    d.hard.rules.emplace_back(G::HardBoundGV{2, 3, 4, "hardGV2"});
  }
  StorageRules(const StorageRules&) = delete;
  StorageRules& operator=(const StorageRules&) = delete;

  template <class Layout>
  const typename Layout::HardRules& rules() const {
    if constexpr (std::is_same_v<Layout, LayoutVE>) return d.hardRulesVE;
    if constexpr (std::is_same_v<Layout, LayoutVE_GV>) return d.hardRulesVE_GV;
    if constexpr (std::is_same_v<Layout, LayoutVE_S>) return d.hardRulesVE_S;
    if constexpr (std::is_same_v<Layout, LayoutVE_GV_S>) return d.hardRulesVE_GV_S;
    if constexpr (std::is_same_v<Layout, LayoutGeneral>) return d.hardRulesGeneral;
    if constexpr (std::is_same_v<Layout, LayoutGeneral_S>) return hardRulesGeneral_S;
  }

  template <class Layout>
  static typename Layout::DominanceTypes types(Direction dir) {
    using S = instance::SubproblemInstanceData;
    const bool fw = dir == Direction::Forward;
    if constexpr (std::is_same_v<Layout, LayoutVE>) {
      return fw ? S::dominanceTypesForward_VE : S::dominanceTypesBackward_VE;
    }
    if constexpr (std::is_same_v<Layout, LayoutVE_GV>) {
      return fw ? S::dominanceTypesForward_VE_GV : S::dominanceTypesBackward_VE_GV;
    }
    if constexpr (std::is_same_v<Layout, LayoutVE_S>) {
      return fw ? S::dominanceTypesForward_VE_S : S::dominanceTypesBackward_VE_S;
    }
    if constexpr (std::is_same_v<Layout, LayoutVE_GV_S>) {
      return fw ? S::dominanceTypesForward_VE_GV_S : S::dominanceTypesBackward_VE_GV_S;
    }
    if constexpr (std::is_same_v<Layout, LayoutGeneral> || std::is_same_v<Layout, LayoutGeneral_S>) {
      std::vector<D> t = fw ? std::vector<D>{D::LessEqual, D::Subset, D::LessEqual}
                            : std::vector<D>{D::GreaterEqual, D::Subset, D::GreaterEqual};
      if constexpr (std::is_same_v<Layout, LayoutGeneral_S>) {
        t.insert(t.end(), kNgRank1DominanceTypes.begin(), kNgRank1DominanceTypes.end());
      }
      return t;
    }
  }

  template <class Layout, template <class...> class Rows>
  LayoutLabelStorage<Layout, Rows> storage(int lo, int hi, int step, Direction dir) const {
    return LayoutLabelStorage<Layout, Rows>(lo, hi, step, dir, types<Layout>(dir), rules<Layout>());
  }
};

// A random value for an int of the given type, from a small range so that
// dominance is frequent; the bit-field types also touch their top fields.
inline int randomInt(std::mt19937& rng, D type) {
  switch (type) {
    case D::Subset: return static_cast<int>(rng() % 16);
    case D::LessEqual2Bit: return static_cast<int>((rng() % 16) | ((rng() % 4) << 30));
    case D::LessEqual3Bit: return static_cast<int>((rng() % 64) | ((rng() % 8) << 27));
    default: return static_cast<int>(rng() % 6);
  }
}

// A label at vertex 2 with cost in [0, maxCost) and first resource in
// [lo, hi].
template <class L, class Types>
L randomLabel(std::mt19937& rng, const Types& types, int lo, int hi, std::int64_t maxCost) {
  L l;
  l.vertex = 2;
  l.cost = static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(maxCost));
  if constexpr (L::kIsVector) l.resources.assign(types.size(), 0);
  for (std::size_t j = 0; j < types.size(); ++j) l.resources[j] = randomInt(rng, types[j]);
  l.resources[0] = lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1));
  return l;
}

}  // namespace ravlen::testing
