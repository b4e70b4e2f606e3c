/*
 * Binds each label type to the data and rule types that work on it, entirely at compile time.
 * LayoutTypes names the rule classes for one combination of label, vertex data and edge data, and
 * each layout picks from those names to fill its tuples. The tuples hold references, so a layout
 * owns no rule and the rule objects must outlive any tuple built from them. A rule listed in
 * several tuples has the same class in each, so a single object can serve them all.
 */
#pragma once

#include <array>
#include <cstdint>
#include <tuple>
#include <vector>

#include "graph/types.hpp"
#include "labeling/dominance.hpp"
#include "labeling/label.hpp"
#include "labeling/ng_set_rule.hpp"
#include "labeling/rank1_rule.hpp"
#include "labeling/resource_rules.hpp"
#include "labeling/rule_vectors.hpp"

// The six label layouts: the label, vertex data and edge data types of
// each, its rule classes and its four rule tuples (hard, soft, update,
// set-up data), which the engines take as template arguments.

namespace ravlen {

namespace detail {
// One dominance type per label int: a fixed array for the array labels, a
// run-time vector for the vector labels.
template <class L>
struct DominanceTypesOf {
  using type = std::array<DominanceType, std::tuple_size_v<typename L::ResourceContainer>>;
};
// Chosen over the primary template when kIsVector is true, because the primary needs a container
// whose size is known at compile time.
template <class L>
  requires L::kIsVector
struct DominanceTypesOf<L> {
  using type = std::vector<DominanceType>;
};
}  // namespace detail

// Naming a rule class here does not instantiate it, so a layout may leave aliases unused.
template <class L, class VD, class ED>
struct LayoutTypes {
  using Label = L;
  using DominanceTypes = typename detail::DominanceTypesOf<L>::type;
  using VertexData = VD;
  using EdgeData = ED;
  using HardWindowVE = HardWindowRuleVE<L, VD, ED>;
  using UpdateWindowVE = UpdateWindowRuleVE<L, VD, ED>;
  using HardBoundGV = HardBoundRuleGV<L, VD, ED>;
  using UpdateVertex = UpdateVertexRule<L, VD, ED>;
  using HardVector = HardRuleVector<L, VD, ED>;
  using UpdateVector = UpdateRuleVector<L, VD, ED>;
  using NgSet = NgSetRule<L, VD, ED>;
  using Rank1Bits1 = Rank1Rule<L, VD, ED, 1, 2>;
  using Rank1Bits2 = Rank1Rule<L, VD, ED, 2, 2>;
  using Rank1Bits3 = Rank1Rule<L, VD, ED, 3, 2>;
};

// The window check and the window update are separate classes, so each tuple names its own.
struct LayoutVE : LayoutTypes<LabelVE, instance::VertexData2, instance::EdgeDataA1> {
  using HardRules = std::tuple<const HardWindowVE&>;
  using SoftRules = std::tuple<>;
  using UpdateRules = std::tuple<const UpdateWindowVE&>;
  using SetupDataRules = std::tuple<>;
};

struct LayoutVE_GV : LayoutTypes<LabelVE_GV, instance::VertexData4, instance::EdgeDataA1> {
  using HardRules = std::tuple<const HardWindowVE&, const HardBoundGV&>;
  using SoftRules = std::tuple<>;
  using UpdateRules = std::tuple<const UpdateWindowVE&, const UpdateVertex&>;
  using SetupDataRules = std::tuple<>;
};

// Set-up takes non-const references because NgSetRule::setupData rewrites the bit positions that
// the hard and update rules then read through const ones. It must run before the first isFeasible,
// which indexes those tables by vertex.
struct LayoutVE_S : LayoutTypes<LabelVE_S, instance::VertexData2, instance::EdgeDataA1> {
  using HardRules = std::tuple<const HardWindowVE&, const NgSet&, const Rank1Bits1&, const Rank1Bits2&,
                               const Rank1Bits3&>;
  using SoftRules = std::tuple<const Rank1Bits1&, const Rank1Bits2&, const Rank1Bits3&>;
  using UpdateRules = std::tuple<const UpdateWindowVE&, const NgSet&, const Rank1Bits1&, const Rank1Bits2&,
                                 const Rank1Bits3&>;
  using SetupDataRules = std::tuple<NgSet&, Rank1Bits1&, Rank1Bits2&, Rank1Bits3&>;
};

// NgSet sits at index 2 of the hard and update tuples here but at index 1 in LayoutVE_S, so a
// fixed index does not carry over between layouts.
struct LayoutVE_GV_S : LayoutTypes<LabelVE_GV_S, instance::VertexData4, instance::EdgeDataA1> {
  using HardRules = std::tuple<const HardWindowVE&, const HardBoundGV&, const NgSet&, const Rank1Bits1&,
                               const Rank1Bits2&, const Rank1Bits3&>;
  using SoftRules = std::tuple<const Rank1Bits1&, const Rank1Bits2&, const Rank1Bits3&>;
  using UpdateRules = std::tuple<const UpdateWindowVE&, const UpdateVertex&, const NgSet&, const Rank1Bits1&,
                                 const Rank1Bits2&, const Rank1Bits3&>;
  using SetupDataRules = std::tuple<NgSet&, Rank1Bits1&, Rank1Bits2&, Rank1Bits3&>;
};

struct LayoutGeneral : LayoutTypes<LabelGeneral, instance::VertexDataV, instance::EdgeDataV> {
  using HardRules = std::tuple<const HardVector&>;
  using SoftRules = std::tuple<>;
  using UpdateRules = std::tuple<const UpdateVector&>;
  using SetupDataRules = std::tuple<>;
};

// Shares its base, and so its label type, with LayoutGeneral; only the tuples tell the two apart.
struct LayoutGeneral_S : LayoutTypes<LabelGeneral, instance::VertexDataV, instance::EdgeDataV> {
  using HardRules = std::tuple<const HardVector&, const NgSet&, const Rank1Bits1&, const Rank1Bits2&,
                               const Rank1Bits3&>;
  using SoftRules = std::tuple<const Rank1Bits1&, const Rank1Bits2&, const Rank1Bits3&>;
  using UpdateRules = std::tuple<const UpdateVector&, const NgSet&, const Rank1Bits1&, const Rank1Bits2&,
                                 const Rank1Bits3&>;
  using SetupDataRules = std::tuple<NgSet&, Rank1Bits1&, Rank1Bits2&, Rank1Bits3&>;
};

}  // namespace ravlen
