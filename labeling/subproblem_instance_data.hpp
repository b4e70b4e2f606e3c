#pragma once

#include <array>
#include <memory>
#include <tuple>
#include <vector>

#include "labeling/dominance.hpp"
#include "labeling/graph_setup_data.hpp"
#include "labeling/layouts.hpp"

namespace ravlen::instance {

// The label rules of one subproblem, made once for every layout it might
// need, with the setup data that the ng-set and rank-1 rules read. The
// engines keep references into it for the whole solve, so it never moves.
// Instance building picks one layout's rule tuples per graph model and
// fills the vector layouts' lists and tables.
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
};

}  // namespace ravlen::instance
