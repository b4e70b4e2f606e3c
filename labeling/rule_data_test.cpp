/*
 * Pins down the data that the labeling rules are set up with: empty graph data, the shapes and
 * state widths of the cuts, and the dominance tables and rule objects of each fixed layout. The
 * rules address label ints by index while the tables are indexed by those same ints, so much of
 * the checking compares the two with each other. Sizes and types are checked at compile time where
 * possible, and the wiring is checked by comparing addresses.
 */
#include <cstdint>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "labeling/subproblem_instance_data.hpp"

namespace ravlen {
namespace {

using D = DominanceType;
using instance::SubproblemInstanceData;

TEST(GraphSetupData, FreshIsEmpty) {
  const GraphSetupData data;
  EXPECT_TRUE(data.ngSets.empty());
  EXPECT_EQ(data.vertexCount, 0u);
  EXPECT_EQ(std::tuple_size_v<cuts::SrCutLists>, 11u);
  // The lists have different types, so they are unpacked from the tuple and tested with one fold.
  // A single non-empty list fails the check without telling which one it was.
  std::apply([](const auto&... lists) { EXPECT_TRUE((lists.empty() && ...)); }, data.cuts);
  // The valid widths 1 to 3 are the state widths that the cut shapes use.
  for (std::uint8_t bits = 1; bits <= 3; ++bits) EXPECT_TRUE(data.overflow(bits).empty());
}

TEST(SrCutInfo, ShapesAndWidths) {
  // The first, fourth and last shapes are fixed by type, so a shape inserted or moved between them
  // breaks the build.
  static_assert(std::is_same_v<cuts::SrCutShape<0>, cuts::SrCutInfo<1, 2>>);
  static_assert(std::is_same_v<cuts::SrCutShape<3>, cuts::SrCutInfo<4, 3>>);
  static_assert(std::is_same_v<cuts::SrCutShape<10>, cuts::SrCutInfo<9, 8>>);
  const std::vector<int> widths{cuts::SrCutShape<0>::kStateBits, cuts::SrCutShape<1>::kStateBits,
                                cuts::SrCutShape<2>::kStateBits, cuts::SrCutShape<3>::kStateBits,
                                cuts::SrCutShape<4>::kStateBits, cuts::SrCutShape<5>::kStateBits,
                                cuts::SrCutShape<6>::kStateBits, cuts::SrCutShape<7>::kStateBits,
                                cuts::SrCutShape<8>::kStateBits, cuts::SrCutShape<9>::kStateBits,
                                cuts::SrCutShape<10>::kStateBits};
  // Shapes 0 to 2 need one state bit, 3 to 5 two bits and 6 to 10 three bits.
  EXPECT_EQ(widths, (std::vector<int>{1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3}));
  cuts::SrCutVariant v = cuts::SrCutInfo<5, 3>{};
  // The index is the type's place in the variant's list, so adding an alternative before it
  // changes this number.
  EXPECT_EQ(v.index(), 4u);
}

// Every fixed-layout table has one entry per label int, and the backward
// tables mirror the forward ones.
template <std::size_t N>
void expectMirror(const std::array<D, N>& fw, const std::array<D, N>& bw) {
  // Both arrays share the size N, so tables of unequal length do not compile.
  for (std::size_t k = 0; k < N; ++k) EXPECT_EQ(bw[k], mirrorDominanceType(fw[k]));
}

TEST(SubproblemInstanceData, TablesAndRules) {
  using S = SubproblemInstanceData;
  // A table shorter or longer than the label's resource array would leave ints uncompared or read
  // past the end, so a new label int needs a new table entry.
  static_assert(S::dominanceTypesForward_VE.size() == std::tuple_size_v<LabelVE::ResourceContainer>);
  static_assert(S::dominanceTypesForward_VE_GV.size() == std::tuple_size_v<LabelVE_GV::ResourceContainer>);
  static_assert(S::dominanceTypesForward_VE_S.size() == std::tuple_size_v<LabelVE_S::ResourceContainer>);
  static_assert(S::dominanceTypesForward_VE_GV_S.size() == std::tuple_size_v<LabelVE_GV_S::ResourceContainer>);
  // One window int comes first, then three words compared as sets, two words of 2-bit states and
  // two of 3-bit states, eight in all.
  EXPECT_EQ(S::dominanceTypesForward_VE_S, (std::array<D, 8>{D::LessEqual, D::Subset, D::Subset, D::Subset,
                                                            D::LessEqual2Bit, D::LessEqual2Bit, D::LessEqual3Bit,
                                                            D::LessEqual3Bit}));
  expectMirror(S::dominanceTypesForward_VE, S::dominanceTypesBackward_VE);
  expectMirror(S::dominanceTypesForward_VE_GV, S::dominanceTypesBackward_VE_GV);
  expectMirror(S::dominanceTypesForward_VE_S, S::dominanceTypesBackward_VE_S);
  expectMirror(S::dominanceTypesForward_VE_GV_S, S::dominanceTypesBackward_VE_GV_S);
  // Int 1 is the capacity in this layout. Backward it holds the room left, so the larger value
  // dominates.
  EXPECT_EQ(S::dominanceTypesBackward_VE_GV_S[1], D::GreaterEqual);

  const S d;
  // Unlike the window and capacity ints, these seven words are compared the same way in both
  // directions.
  EXPECT_EQ(d.dominanceTypesNgRank1Forward, d.dominanceTypesNgRank1Backward);
  EXPECT_EQ(d.dominanceTypesNgRank1Forward,
            (std::vector<D>{D::Subset, D::Subset, D::Subset, D::LessEqual2Bit, D::LessEqual2Bit, D::LessEqual3Bit,
                            D::LessEqual3Bit}));
  // The ng word and rank-1 ints of each layout, and the types the tables
  // give them match the rules' own.
  EXPECT_EQ(d.ngVE_S.resourceIndex, 1u);
  // The capacity int takes place 1 in this layout, so the ng word moves from 1 to 2 and the cut
  // words behind it move up by one as well.
  EXPECT_EQ(d.ngVE_GV_S.resourceIndex, 2u);
  EXPECT_EQ(d.sr1VE_S.wordIndices, (std::array<std::size_t, 2>{2, 3}));
  EXPECT_EQ(d.sr3VE_S.wordIndices, (std::array<std::size_t, 2>{6, 7}));
  EXPECT_EQ(d.sr2VE_GV_S.wordIndices, (std::array<std::size_t, 2>{5, 6}));
  EXPECT_EQ(d.sr3VE_GV_S.name, "Sr3");
  // The rule keeps a pointer to the vertex count inside the same data object. It sees later
  // changes of the count, but it is valid only as long as that object exists.
  EXPECT_EQ(d.sr1VE_S.vertexCount, &d.setupData.vertexCount);
  // The table is read at the rule's own index, so the check fails if either the rule's position or
  // the table's order changes alone.
  EXPECT_EQ(S::dominanceTypesForward_VE_S[d.ngVE_S.resourceIndex], d.ngVE_S.getDominanceTypes()[0]);
  EXPECT_EQ(S::dominanceTypesForward_VE_GV_S[d.sr2VE_GV_S.wordIndices[1]], d.sr2VE_GV_S.getDominanceTypes()[0]);
  EXPECT_EQ(S::dominanceTypesForward_VE_GV_S[d.sr3VE_GV_S.wordIndices[0]], d.sr3VE_GV_S.getDominanceTypes()[0]);
  // Window rules read vertex ints 0 and 1 and edge int 0; capacity rules
  // vertex ints 2 and 3.
  EXPECT_EQ(d.hardVE_GV_S.upperBoundIndex, 1u);
  EXPECT_EQ(d.updateVE.edgeConsumptionIndex, 0u);
  EXPECT_EQ(d.hardGV_S.vertexConsumptionIndex, 2u);
  EXPECT_EQ(d.updateGV.boundIndex, 3u);
  EXPECT_EQ(d.hardGV.name, "Hard_GV");
  EXPECT_EQ(d.update.name, "update");
  // The tuples refer to the data's own objects.
  EXPECT_EQ(&std::get<2>(d.hardRulesVE_GV_S), &d.ngVE_GV_S);
  EXPECT_EQ(&std::get<0>(d.softRulesVE_S), &d.sr1VE_S);
  EXPECT_EQ(&std::get<1>(d.updateRulesVE_GV), &d.updateGV);
  // Default construction leaves the general layout's rules unset, so the pointer has to be filled
  // before it is followed.
  EXPECT_EQ(d.hardRulesGeneral_S, nullptr);
}

}  // namespace
}  // namespace ravlen
