#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "labeling/dominance.hpp"
#include "labeling/graph_setup_data.hpp"
#include "labeling/layouts.hpp"
#include "labeling/rule_vectors.hpp"

namespace ravlen::instance {

// The label rules of one subproblem, made once for every layout it might
// need, with the setup data that the ng-set and rank-1 rules read. The
// engines keep references into it for the whole solve, so it never moves.
// Instance building picks one layout's rule tuples per graph model and
// fills the vector layouts' lists and tables.
//
// What the graph-model creators call:
//   - hardRulesOf<Layout>(), softRulesOf<Layout>(), updateRulesOf<Layout>(),
//     setupDataRulesOf<Layout>(), dominanceTypesOf<Layout>(direction): the
//     tuples and dominance table to hand to the engines of a layout
//     (LayoutVE ... LayoutGeneral_S of labeling/layouts.hpp).
//   - for the vector layouts, after appending the resource rules to `hard`
//     and `update`: createNgRank1RulesGeneral(U) for Simple graphs, then
//     setDominanceTablesGeneral(withNgRank1, labelInts).
struct SubproblemInstanceData {
  SubproblemInstanceData() = default;
  SubproblemInstanceData(const SubproblemInstanceData&) = delete;
  SubproblemInstanceData& operator=(const SubproblemInstanceData&) = delete;

  GraphSetupData setupData;
  // Rule-property codes for the preprocessor; filled by instance building.
  std::vector<int> ruleProperties;

  // Layout VE: the window resource in label int 0, its bounds at vertex
  // ints 0 and 1, its consumption at edge int 0.
  LayoutVE::HardWindowVE hardVE{0, 0, 1, 0, "Hard_VE"};
  LayoutVE::UpdateWindowVE updateVE{0, 0, 1, 0, "Update_VE"};
  LayoutVE::HardRules hardRulesVE{hardVE};
  LayoutVE::UpdateRules updateRulesVE{updateVE};

  // Layout VE_S: as VE, then the ng word (int 1) and the rank-1 states
  // (ints 2-3, 4-5, 6-7).
  LayoutVE_S::HardWindowVE hardVE_S{0, 0, 1, 0, "Hard_VE"};
  LayoutVE_S::UpdateWindowVE updateVE_S{0, 0, 1, 0, "Update_VE"};
  LayoutVE_S::NgSet ngVE_S{1, "Ng", &setupData};
  LayoutVE_S::Rank1Bits1 sr1VE_S{2, 3, setupData.vertexCount, "Sr1", setupData};
  LayoutVE_S::Rank1Bits2 sr2VE_S{4, 5, setupData.vertexCount, "Sr2", setupData};
  LayoutVE_S::Rank1Bits3 sr3VE_S{6, 7, setupData.vertexCount, "Sr3", setupData};
  LayoutVE_S::HardRules hardRulesVE_S{hardVE_S, ngVE_S, sr1VE_S, sr2VE_S, sr3VE_S};
  LayoutVE_S::SoftRules softRulesVE_S{sr1VE_S, sr2VE_S, sr3VE_S};
  LayoutVE_S::UpdateRules updateRulesVE_S{updateVE_S, ngVE_S, sr1VE_S, sr2VE_S, sr3VE_S};
  LayoutVE_S::SetupDataRules setupDataRulesVE_S{ngVE_S, sr1VE_S, sr2VE_S, sr3VE_S};

  // Layout VE_GV: as VE, plus the bounded resource in label int 1, its
  // consumption at vertex int 2 and its bound at vertex int 3.
  LayoutVE_GV::HardWindowVE hardVE_GV{0, 0, 1, 0, "Hard_VE"};
  LayoutVE_GV::UpdateWindowVE updateVE_GV{0, 0, 1, 0, "Update_VE"};
  LayoutVE_GV::HardBoundGV hardGV{1, 2, 3, "Hard_GV"};
  LayoutVE_GV::UpdateVertex updateGV{1, 2, 3, "Update_GV"};
  LayoutVE_GV::HardRules hardRulesVE_GV{hardVE_GV, hardGV};
  LayoutVE_GV::UpdateRules updateRulesVE_GV{updateVE_GV, updateGV};

  // Layout VE_GV_S: as VE_GV, then the ng word (int 2) and the rank-1
  // states (ints 3-4, 5-6, 7-8).
  LayoutVE_GV_S::HardWindowVE hardVE_GV_S{0, 0, 1, 0, "Hard_VE"};
  LayoutVE_GV_S::UpdateWindowVE updateVE_GV_S{0, 0, 1, 0, "Update_VE"};
  LayoutVE_GV_S::HardBoundGV hardGV_S{1, 2, 3, "Hard_GV"};
  LayoutVE_GV_S::UpdateVertex updateGV_S{1, 2, 3, "Update_GV"};
  LayoutVE_GV_S::NgSet ngVE_GV_S{2, "Ng", &setupData};
  LayoutVE_GV_S::Rank1Bits1 sr1VE_GV_S{3, 4, setupData.vertexCount, "Sr1", setupData};
  LayoutVE_GV_S::Rank1Bits2 sr2VE_GV_S{5, 6, setupData.vertexCount, "Sr2", setupData};
  LayoutVE_GV_S::Rank1Bits3 sr3VE_GV_S{7, 8, setupData.vertexCount, "Sr3", setupData};
  LayoutVE_GV_S::HardRules hardRulesVE_GV_S{hardVE_GV_S, hardGV_S, ngVE_GV_S, sr1VE_GV_S, sr2VE_GV_S, sr3VE_GV_S};
  LayoutVE_GV_S::SoftRules softRulesVE_GV_S{sr1VE_GV_S, sr2VE_GV_S, sr3VE_GV_S};
  LayoutVE_GV_S::UpdateRules updateRulesVE_GV_S{updateVE_GV_S, updateGV_S, ngVE_GV_S, sr1VE_GV_S, sr2VE_GV_S,
                                                sr3VE_GV_S};
  LayoutVE_GV_S::SetupDataRules setupDataRulesVE_GV_S{ngVE_GV_S, sr1VE_GV_S, sr2VE_GV_S, sr3VE_GV_S};

  // The vector layouts: lists filled by instance building, one rule per
  // resource rule.
  LayoutGeneral::HardVector hard;
  LayoutGeneral::UpdateVector update;
  LayoutGeneral::HardRules hardRulesGeneral{hard};
  LayoutGeneral::UpdateRules updateRulesGeneral{update};

  // The vector layout with ng-set and rank-1 rules: made by instance
  // building once it knows the resource ints (null until then).
  std::unique_ptr<LayoutGeneral_S::NgSet> ngGeneral;
  std::unique_ptr<LayoutGeneral_S::Rank1Bits1> sr1General;
  std::unique_ptr<LayoutGeneral_S::Rank1Bits2> sr2General;
  std::unique_ptr<LayoutGeneral_S::Rank1Bits3> sr3General;
  std::unique_ptr<LayoutGeneral_S::SetupDataRules> setupDataRulesGeneral_S;
  std::unique_ptr<LayoutGeneral_S::HardRules> hardRulesGeneral_S;
  std::unique_ptr<LayoutGeneral_S::SoftRules> softRulesGeneral_S;
  std::unique_ptr<LayoutGeneral_S::UpdateRules> updateRulesGeneral_S;

  // Dominance tables of the vector layouts, one entry per label int
  // (makeDominanceTables builds them from the rule lists).
  std::vector<DominanceType> dominanceTypesForward;
  std::vector<DominanceType> dominanceTypesBackward;
  // The entries of the ng word and the rank-1 ints, appended for Simple
  // graphs; mirroring leaves them unchanged.
  std::vector<DominanceType> dominanceTypesNgRank1Forward{kNgRank1DominanceTypes.begin(),
                                                          kNgRank1DominanceTypes.end()};
  std::vector<DominanceType> dominanceTypesNgRank1Backward{kNgRank1DominanceTypes.begin(),
                                                           kNgRank1DominanceTypes.end()};

  // Dominance tables of the fixed layouts, one entry per label int.
  static constexpr std::array<DominanceType, 1> dominanceTypesForward_VE{DominanceType::LessEqual};
  static constexpr std::array<DominanceType, 1> dominanceTypesBackward_VE{DominanceType::GreaterEqual};
  static constexpr std::array<DominanceType, 2> dominanceTypesForward_VE_GV{DominanceType::LessEqual,
                                                                            DominanceType::LessEqual};
  static constexpr std::array<DominanceType, 2> dominanceTypesBackward_VE_GV{DominanceType::GreaterEqual,
                                                                             DominanceType::GreaterEqual};
  static constexpr std::array<DominanceType, 8> dominanceTypesForward_VE_S{
      DominanceType::LessEqual,     DominanceType::Subset,        DominanceType::Subset,
      DominanceType::Subset,        DominanceType::LessEqual2Bit, DominanceType::LessEqual2Bit,
      DominanceType::LessEqual3Bit, DominanceType::LessEqual3Bit};
  static constexpr std::array<DominanceType, 8> dominanceTypesBackward_VE_S{
      DominanceType::GreaterEqual,  DominanceType::Subset,        DominanceType::Subset,
      DominanceType::Subset,        DominanceType::LessEqual2Bit, DominanceType::LessEqual2Bit,
      DominanceType::LessEqual3Bit, DominanceType::LessEqual3Bit};
  static constexpr std::array<DominanceType, 9> dominanceTypesForward_VE_GV_S{
      DominanceType::LessEqual,     DominanceType::LessEqual,     DominanceType::Subset,
      DominanceType::Subset,        DominanceType::Subset,        DominanceType::LessEqual2Bit,
      DominanceType::LessEqual2Bit, DominanceType::LessEqual3Bit, DominanceType::LessEqual3Bit};
  static constexpr std::array<DominanceType, 9> dominanceTypesBackward_VE_GV_S{
      DominanceType::GreaterEqual,  DominanceType::GreaterEqual,  DominanceType::Subset,
      DominanceType::Subset,        DominanceType::Subset,        DominanceType::LessEqual2Bit,
      DominanceType::LessEqual2Bit, DominanceType::LessEqual3Bit, DominanceType::LessEqual3Bit};

  // The soft-rule and setup-data-rule tuples of the layouts without ng-set
  // and rank-1 rules.
  static constexpr std::tuple<> softRules{};
  static constexpr std::tuple<> setupDataRules{};

  // Makes the ng-set rule (label int `first`), the rank-1 rules with one,
  // two and three state bits (ints first + 1 to first + 6, two each) and the
  // four tuples of the vector layout with ng-set and rank-1 rules, replacing
  // earlier ones. The rank-1 rules read the setup data's vertex count, so
  // their per-vertex tables follow the graph model's set-up. Returns the
  // label int count, first + 7.
  std::size_t createNgRank1RulesGeneral(std::size_t first) {
    using L = LayoutGeneral_S;
    // Tuples first: they refer to the rules about to be replaced.
    setupDataRulesGeneral_S.reset();
    hardRulesGeneral_S.reset();
    softRulesGeneral_S.reset();
    updateRulesGeneral_S.reset();
    ngGeneral = std::make_unique<L::NgSet>(first, "Ng", &setupData);
    sr1General =
        std::make_unique<L::Rank1Bits1>(first + 1, first + 2, setupData.vertexCount, "Sr1", setupData);
    sr2General =
        std::make_unique<L::Rank1Bits2>(first + 3, first + 4, setupData.vertexCount, "Sr2", setupData);
    sr3General =
        std::make_unique<L::Rank1Bits3>(first + 5, first + 6, setupData.vertexCount, "Sr3", setupData);
    setupDataRulesGeneral_S =
        std::make_unique<L::SetupDataRules>(*ngGeneral, *sr1General, *sr2General, *sr3General);
    hardRulesGeneral_S =
        std::make_unique<L::HardRules>(hard, *ngGeneral, *sr1General, *sr2General, *sr3General);
    softRulesGeneral_S = std::make_unique<L::SoftRules>(*sr1General, *sr2General, *sr3General);
    updateRulesGeneral_S =
        std::make_unique<L::UpdateRules>(update, *ngGeneral, *sr1General, *sr2General, *sr3General);
    return first + 7;
  }

  // Fills the dominance tables of the vector layouts in place (engines keep
  // pointers to them): one entry per label int that the update rules write,
  // at that int, whatever the order of the feasibility rules; an int tested
  // and written as a set compares as a set (Subset) in both directions.
  // With withNgRank1 the seven ng-set and rank-1 entries follow. Throws
  // std::domain_error unless the update rules write the ints 0 to U - 1 once
  // each, every hard rule tests one of them, and the tables end with
  // labelInts entries (the count handed to the engines).
  void setDominanceTablesGeneral(bool withNgRank1, std::size_t labelInts) {
    DominanceTables t =
        withNgRank1 ? makeDominanceTablesWithNgRank1(hard, update) : makeDominanceTables(hard, update);
    checkDominanceTable(t.forward.size(), labelInts);
    dominanceTypesForward = std::move(t.forward);
    dominanceTypesBackward = std::move(t.backward);
  }

  // The rule tuples and dominance tables of one layout.
  template <class Layout>
  const typename Layout::HardRules& hardRulesOf() const {
    if constexpr (std::is_same_v<Layout, LayoutVE>)
      return hardRulesVE;
    else if constexpr (std::is_same_v<Layout, LayoutVE_GV>)
      return hardRulesVE_GV;
    else if constexpr (std::is_same_v<Layout, LayoutVE_S>)
      return hardRulesVE_S;
    else if constexpr (std::is_same_v<Layout, LayoutVE_GV_S>)
      return hardRulesVE_GV_S;
    else if constexpr (std::is_same_v<Layout, LayoutGeneral>)
      return hardRulesGeneral;
    else
      return *hardRulesGeneral_S;
  }
  template <class Layout>
  const typename Layout::SoftRules& softRulesOf() const {
    if constexpr (std::is_same_v<Layout, LayoutVE_S>)
      return softRulesVE_S;
    else if constexpr (std::is_same_v<Layout, LayoutVE_GV_S>)
      return softRulesVE_GV_S;
    else if constexpr (std::is_same_v<Layout, LayoutGeneral_S>)
      return *softRulesGeneral_S;
    else
      return softRules;
  }
  template <class Layout>
  const typename Layout::UpdateRules& updateRulesOf() const {
    if constexpr (std::is_same_v<Layout, LayoutVE>)
      return updateRulesVE;
    else if constexpr (std::is_same_v<Layout, LayoutVE_GV>)
      return updateRulesVE_GV;
    else if constexpr (std::is_same_v<Layout, LayoutVE_S>)
      return updateRulesVE_S;
    else if constexpr (std::is_same_v<Layout, LayoutVE_GV_S>)
      return updateRulesVE_GV_S;
    else if constexpr (std::is_same_v<Layout, LayoutGeneral>)
      return updateRulesGeneral;
    else
      return *updateRulesGeneral_S;
  }
  template <class Layout>
  const typename Layout::SetupDataRules& setupDataRulesOf() const {
    if constexpr (std::is_same_v<Layout, LayoutVE_S>)
      return setupDataRulesVE_S;
    else if constexpr (std::is_same_v<Layout, LayoutVE_GV_S>)
      return setupDataRulesVE_GV_S;
    else if constexpr (std::is_same_v<Layout, LayoutGeneral_S>)
      return *setupDataRulesGeneral_S;
    else
      return setupDataRules;
  }
  template <class Layout>
  const typename Layout::DominanceTypes& dominanceTypesOf(Direction d) const {
    const bool fw = d == Direction::Forward;
    if constexpr (std::is_same_v<Layout, LayoutVE>)
      return fw ? dominanceTypesForward_VE : dominanceTypesBackward_VE;
    else if constexpr (std::is_same_v<Layout, LayoutVE_GV>)
      return fw ? dominanceTypesForward_VE_GV : dominanceTypesBackward_VE_GV;
    else if constexpr (std::is_same_v<Layout, LayoutVE_S>)
      return fw ? dominanceTypesForward_VE_S : dominanceTypesBackward_VE_S;
    else if constexpr (std::is_same_v<Layout, LayoutVE_GV_S>)
      return fw ? dominanceTypesForward_VE_GV_S : dominanceTypesBackward_VE_GV_S;
    else
      return fw ? dominanceTypesForward : dominanceTypesBackward;
  }
};

}  // namespace ravlen::instance
