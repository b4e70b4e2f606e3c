/*
 * Tests how the rule data of a subproblem stays consistent with the label ints its rules use. One
 * shared set of three rules feeds the tests of the dominance tables and of the generated ng and
 * rank-1 rules. The last test checks which object each layout's accessors return, comparing
 * addresses rather than contents.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <tuple>
#include <vector>

#include "labeling/subproblem_instance_data.hpp"

namespace ravlen::instance {
namespace {

using D = DominanceType;
using L = LayoutGeneral_S;

// Update rules write ints 0 (window), 1 (sets) and 2 (capacity); the
// feasibility rules come in another order: window, capacity, sets.
void addRules(SubproblemInstanceData& d) {
  // The first number of each rule is the label int it works on. Update and hard rules must cover
  // the same ints, which is why both lists use 0, 1 and 2.
  d.update.rules.emplace_back(L::UpdateWindowVE{0, 0, 1, 0, "updateVE0"});
  d.update.rules.emplace_back(
      UpdateMutuallyExclusiveSetRuleVV<L::Label, L::VertexData, L::EdgeData>{1, 2, "updateMaxVV1"});
  d.update.rules.emplace_back(L::UpdateVertex{2, 3, 4, "updateGV2"});
  d.hard.rules.emplace_back(L::HardWindowVE{0, 0, 1, 0, "hardVE0"});
  d.hard.rules.emplace_back(L::HardBoundGV{2, 3, 4, "hardGV2"});
  d.hard.rules.emplace_back(
      HardMutuallyExclusiveSetRuleVV<L::Label, L::VertexData, L::EdgeData>{1, 2, "hardMaxVV1"});
}

// The table entry of each int follows the rule that writes it, and a set
// int compares as a set both ways: numerically, sets {1} and {2} would
// dominate each other in one of the two directions.
TEST(SubproblemRuleData, DominanceTablesFollowTheWrittenInts) {
  SubproblemInstanceData d;
  addRules(d);
  d.setDominanceTablesGeneral(false, 3);
  EXPECT_EQ(d.dominanceTypesForward, (std::vector<D>{D::LessEqual, D::Subset, D::LessEqual}));
  EXPECT_EQ(d.dominanceTypesBackward, (std::vector<D>{D::GreaterEqual, D::Subset, D::GreaterEqual}));
  for (const auto& table : {d.dominanceTypesForward, d.dominanceTypesBackward}) {
    EXPECT_FALSE(checkDominance(table[1], 0b01, 0b10));
    EXPECT_FALSE(checkDominance(table[1], 0b10, 0b01));
    EXPECT_TRUE(checkDominance(table[1], 0b01, 0b11));
  }

  // Starting at int 3, the ng set takes one int and the three rank-1 rules take two each: 3 + 1 +
  // 6 = 10. That total is the count the table call with true accepts.
  const std::size_t count = d.createNgRank1RulesGeneral(3);
  EXPECT_EQ(count, 10u);
  d.setDominanceTablesGeneral(true, count);
  EXPECT_EQ(d.dominanceTypesForward,
            (std::vector<D>{D::LessEqual, D::Subset, D::LessEqual, D::Subset, D::Subset, D::Subset,
                            D::LessEqual2Bit, D::LessEqual2Bit, D::LessEqual3Bit, D::LessEqual3Bit}));
  // Only the resource entries turn round in the backward table; the last rank-1 entry is the same
  // in both directions.
  EXPECT_EQ(d.dominanceTypesBackward[0], D::GreaterEqual);
  EXPECT_EQ(d.dominanceTypesBackward[9], D::LessEqual3Bit);
}

TEST(SubproblemRuleData, DominanceTablesRefuseMismatches) {
  {
    SubproblemInstanceData d;
    addRules(d);
    EXPECT_THROW(d.setDominanceTablesGeneral(false, 4), std::domain_error);  // label has another int count
    // Three ints are accepted with false for these same rules, but not with true.
    EXPECT_THROW(d.setDominanceTablesGeneral(true, 3), std::domain_error);
  }
  {
    // A hard rule on an int no update rule writes.
    SubproblemInstanceData d;
    d.update.rules.emplace_back(L::UpdateWindowVE{0, 0, 1, 0, "updateVE0"});
    d.hard.rules.emplace_back(L::HardWindowVE{1, 0, 1, 0, "hardVE1"});
    // The count of 1 matches the single update rule, so only the differing ints, 0 written and 1
    // tested, can cause the throw.
    EXPECT_THROW(d.setDominanceTablesGeneral(false, 1), std::domain_error);
  }
  {
    // Two update rules on one int.
    SubproblemInstanceData d;
    d.update.rules.emplace_back(L::UpdateWindowVE{0, 0, 1, 0, "updateVE0"});
    d.update.rules.emplace_back(L::UpdateVertex{0, 2, 3, "updateGV0"});
    // Two rules and a count of 2 agree in number, yet both write int 0 and int 1 is left without a
    // rule.
    EXPECT_THROW(d.setDominanceTablesGeneral(false, 2), std::domain_error);
  }
}

TEST(SubproblemRuleData, NgRank1RulesOfTheVectorLayout) {
  SubproblemInstanceData d;
  addRules(d);
  EXPECT_EQ(d.createNgRank1RulesGeneral(3), 10u);
  EXPECT_EQ(d.ngGeneral->resourceIndex, 3u);
  EXPECT_EQ(d.ngGeneral->name, "Ng");
  EXPECT_EQ(d.sr1General->wordIndices, (std::array<std::size_t, 2>{4, 5}));
  EXPECT_EQ(d.sr2General->wordIndices, (std::array<std::size_t, 2>{6, 7}));
  EXPECT_EQ(d.sr3General->wordIndices, (std::array<std::size_t, 2>{8, 9}));
  EXPECT_EQ(d.sr3General->name, "Sr3");
  // The rule points at the count in setupData instead of holding a copy, so a count filled in
  // later reaches it.
  EXPECT_EQ(d.sr2General->vertexCount, &d.setupData.vertexCount);

  const auto& hard = d.hardRulesOf<L>();
  // Equal addresses show that the tuples refer to the object's own rules, so a rule added to
  // d.hard afterwards is seen through them.
  EXPECT_EQ(&std::get<0>(hard), &d.hard);
  EXPECT_EQ(&std::get<1>(hard), d.ngGeneral.get());
  EXPECT_EQ(&std::get<0>(d.updateRulesOf<L>()), &d.update);
  EXPECT_EQ(&std::get<2>(d.softRulesOf<L>()), d.sr3General.get());
  EXPECT_EQ(&std::get<0>(d.setupDataRulesOf<L>()), d.ngGeneral.get());

  // A second call replaces rules and tuples together.
  EXPECT_EQ(d.createNgRank1RulesGeneral(0), 7u);
  EXPECT_EQ(d.ngGeneral->resourceIndex, 0u);
  EXPECT_EQ(&std::get<1>(d.hardRulesOf<L>()), d.ngGeneral.get());
  // From start 0 the ng set is int 0, and the rank-1 pairs are 1 and 2, 3 and 4, then 5 and 6.
  EXPECT_EQ(std::get<4>(d.updateRulesOf<L>()).wordIndices, (std::array<std::size_t, 2>{5, 6}));
}

TEST(SubproblemRuleData, LayoutAccessors) {
  SubproblemInstanceData d;
  using S = SubproblemInstanceData;
  EXPECT_EQ(&std::get<0>(d.hardRulesOf<LayoutVE>()), &d.hardVE);
  EXPECT_EQ(&std::get<1>(d.hardRulesOf<LayoutVE_GV_S>()), &d.hardGV_S);
  EXPECT_EQ(&std::get<1>(d.updateRulesOf<LayoutVE_GV>()), &d.updateGV);
  EXPECT_EQ(&std::get<0>(d.softRulesOf<LayoutVE_S>()), &d.sr1VE_S);
  // Layouts without set rules share one static tuple across all objects, as the next check shows
  // for the setup rules too.
  EXPECT_EQ(&d.softRulesOf<LayoutGeneral>(), &S::softRules);
  EXPECT_EQ(&d.setupDataRulesOf<LayoutVE>(), &S::setupDataRules);
  EXPECT_EQ(&d.dominanceTypesOf<LayoutVE_GV_S>(Direction::Backward), &S::dominanceTypesBackward_VE_GV_S);
  // Both general layouts use the vectors inside the object, since those tables depend on the rules
  // it was given.
  EXPECT_EQ(&d.dominanceTypesOf<LayoutGeneral>(Direction::Forward), &d.dominanceTypesForward);
  EXPECT_EQ(&d.dominanceTypesOf<LayoutGeneral_S>(Direction::Backward), &d.dominanceTypesBackward);
}

}  // namespace
}  // namespace ravlen::instance
