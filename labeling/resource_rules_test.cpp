/*
 * Checks the hard, update and start-value rules against hand-computed numbers, first one rule at a
 * time and then combined. The table tests put a single rule into a fresh variant-based list, feed
 * it small vertex and edge records and compare the outcome. Later tests cover what the lists add:
 * empty lists, stopping at a refusal, variants without a value, and the merging of rule types into
 * dominance tables. The last test runs the fixed rule tuples along a path in the order a search
 * needs: start label, feasibility test, extension, then the joint test of a forward and a backward
 * label.
 */
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "labeling/layouts.hpp"
#include "labeling/rule_tuple.hpp"
#include "labeling/rule_vectors.hpp"
#include "labeling/subproblem_instance_data.hpp"

namespace ravlen {
namespace {

using G = LayoutGeneral;
using L = LabelGeneral;
using VD = instance::VertexDataV;
using ED = instance::EdgeDataV;
using Hard = G::HardVector;
using Update = G::UpdateVector;
constexpr Direction F = Direction::Forward;
constexpr Direction B = Direction::Backward;

// Vertex data in the tests: {lower bound, upper bound, consumption, bound, set}.
VD vd(int lb, int ub, int c = 0, int bound = 0, int set = 0) { return {lb, ub, c, bound, set}; }
// Only consumption[0] varies, the position the edge rules here read. The other fields are
// constants because the rules in the tables do not look at them.
ED edge(int e) { return ED{3, {e}, 0, 0.0}; }
// The label has a single resource int, so a rule used with it must have resourceIndex 0.
L label(int res) {
  L l;
  l.resources = {res};
  return l;
}
// Only bit 31 is set, which makes the int negative. It tells a true bit test from a signed
// comparison with zero.
constexpr int kBit31 = INT_MIN;

// The rules are aggregates, so these numbers follow the member order of each struct: resource 0,
// lower bound at vertex position 0, upper bound at 1, edge consumption at 0. Reordering the
// members would still compile, as they share one type, but would read other positions.
const Hard::Rule hardVE = HardWindowRuleVE<L, VD, ED>{0, 0, 1, 0, "hardVE0"};
// The vertex consumption position comes second here, before the bounds, so 2, 0, 1 means
// consumption at 2, lower bound at 0 and upper bound at 1.
const Hard::Rule hardVV = HardWindowRuleVV<L, VD, ED>{0, 2, 0, 1, "hardVV0"};
const Hard::Rule hardGV = HardBoundRuleGV<L, VD, ED>{0, 2, 3, "hardGV0"};
const Hard::Rule hardSet = HardMutuallyExclusiveSetRuleVV<L, VD, ED>{0, 4, "hardMaxVV0"};

// Accepting and refusing rows for the numeric rules differ by one unit, so a strict comparison in
// place of an inclusive one fails. Values the rule must ignore are set large, such as 99 on the
// edge or 100 at the other vertex, so that reading the wrong one flips the result.
TEST(HardRules, ExtensionTable) {
  // parent is the data of the vertex the label stands at and next that of the vertex reached, in
  // both directions. Backward, next is therefore the tail of the edge.
  struct Case {
    const char* what;
    Hard::Rule rule;
    Direction dir;
    int res;
    VD parent, next;
    int e;
    bool ok;
  };
  // The two extreme rows need 64-bit sums. Forward, INT_MAX - 1 + 5 exceeds INT_MAX and is
  // refused, while a wrapped sum would be negative and pass. Backward, the floor INT_MIN - 5 lies
  // below every int and the label passes, while a wrapped floor would be a huge positive number
  // and refuse it.
  const std::vector<Case> cases{
      {"VE fw at ub", hardVE, F, 5, vd(0, 0), vd(0, 8), 3, true},
      {"VE fw past ub", hardVE, F, 5, vd(0, 0), vd(0, 7), 3, false},
      {"VE bw at lb+e", hardVE, B, 8, vd(0, 0), vd(5, 9), 3, true},
      {"VE bw below", hardVE, B, 7, vd(0, 0), vd(5, 9), 3, false},
      {"VE fw no overflow", hardVE, F, INT_MAX - 1, vd(0, 0), vd(0, INT_MAX), 5, false},
      {"VE bw no wrap", hardVE, B, INT_MIN + 1, vd(0, 0), vd(INT_MIN, 0), -5, true},
      {"VV fw at ub", hardVV, F, 5, vd(0, 0, 3), vd(0, 8, 100), 99, true},
      {"VV fw past ub", hardVV, F, 5, vd(0, 0, 3), vd(0, 7, 100), 99, false},
      {"VV bw at lb+c(j)", hardVV, B, 6, vd(0, 0, 100), vd(4, 9, 2), 99, true},
      {"VV bw below", hardVV, B, 5, vd(0, 0, 100), vd(4, 9, 2), 99, false},
      {"GV fw at bound", hardGV, F, 5, vd(0, 0, 2), vd(0, 0, 100, 7), 99, true},
      {"GV fw past bound", hardGV, F, 5, vd(0, 0, 2), vd(0, 0, 100, 6), 99, false},
      {"GV bw at c(j)", hardGV, B, 2, vd(0, 0, 100), vd(0, 0, 2, -50), 99, true},
      {"GV bw below", hardGV, B, 1, vd(0, 0, 100), vd(0, 0, 2, -50), 99, false},
      // Forward: the label's bits must lie in set(j); backward (the label
      // holds the set of the later vertex): set(j) must lie in the label's.
      {"set covered fw", hardSet, F, 0b0110, vd(0, 0), vd(0, 0, 0, 0, 0b0111), 0, true},
      {"set uncovered fw", hardSet, F, 0b0110, vd(0, 0), vd(0, 0, 0, 0, 0b0011), 0, false},
      {"set inside bw", hardSet, B, 0b0111, vd(0, 0), vd(0, 0, 0, 0, 0b0110), 0, true},
      {"set larger bw", hardSet, B, 0b0110, vd(0, 0), vd(0, 0, 0, 0, 0b0111), 0, false},
      {"set bit 31 uncovered fw", hardSet, F, kBit31, vd(0, 0), vd(0, 0, 0, 0, 0), 0, false},
      {"set bit 31 uncovered bw", hardSet, B, 1, vd(0, 0), vd(0, 0, 0, 0, kBit31 | 1), 0, false},
      {"set bit 31 covered", hardSet, F, kBit31 | 1, vd(0, 0), vd(0, 0, 0, 0, kBit31 | 3), 0, true},
      {"set empty", hardSet, B, 0, vd(0, 0), vd(0, 0, 0, 0, 0), 0, true},
  };
  for (const Case& c : cases) {
    // A new list for each row keeps the verdict down to one rule.
    Hard list;
    list.rules.push_back(c.rule);
    const L parent = label(c.res);
    EXPECT_EQ(list.isFeasible(c.dir, 1, parent, c.parent, c.next, edge(c.e)), c.ok) << c.what;
    // The same rule is asked again without the list, so a difference between the two results
    // points to the list's dispatch and not to the rule. The vertex index 1 is arbitrary, since
    // the hard rules ignore it.
    const bool direct = std::visit(
        [&](const auto& r) { return r.isFeasible(c.dir, 1, parent, c.parent, c.next, edge(c.e)); }, c.rule);
    EXPECT_EQ(direct, c.ok) << c.what;
  }
}

// The join adds the edge's consumption or that of the tail vertex to the forward value: 5 + 3
// meets a backward 8 but not 7, and for the global bound 5 + 2 meets 7 but not 6.
TEST(HardRules, JointTable) {
  struct Case {
    const char* what;
    Hard::Rule rule;
    int f, b;
    VD fwData;
    int e;
    bool ok;
  };
  const std::vector<Case> cases{
      {"VE meets", hardVE, 5, 8, vd(0, 0), 3, true},
      {"VE misses", hardVE, 5, 7, vd(0, 0), 3, false},
      {"VV meets", hardVV, 5, 8, vd(0, 0, 3), 99, true},
      {"VV misses", hardVV, 5, 7, vd(0, 0, 3), 0, false},
      {"GV meets", hardGV, 5, 7, vd(0, 0, 2), 99, true},
      {"GV misses", hardGV, 5, 6, vd(0, 0, 2), 0, false},
      // The tail's set must lie in the head's: the edge's step of the replay.
      {"set equal", hardSet, 0b1010, 0b1010, vd(0, 0), 0, true},
      {"set head larger", hardSet, 0b1000, 0b1010, vd(0, 0), 0, true},
      {"set head one bit fewer", hardSet, 0b1010, 0b1000, vd(0, 0), 0, false},
      {"set bit 31 tail only", hardSet, kBit31, 0, vd(0, 0), 0, false},
      {"set bit 31 both", hardSet, kBit31 | 1, kBit31 | 3, vd(0, 0), 0, true},
  };
  for (const Case& c : cases) {
    Hard list;
    list.rules.push_back(c.rule);
    bool ok = true;
    // The head's data is -1000 on purpose. A vertex rule that took the consumption from the head
    // would compute 5 - 1000 <= 7 and accept the rows that must miss.
    list.isFeasibleSplice(ok, label(c.f), label(c.b), c.fwData, vd(-1000, -1000, -1000, -1000), edge(c.e));
    EXPECT_EQ(ok, c.ok) << c.what;
    bool stays = false;  // the flag is ANDed, never raised
    list.isFeasibleSplice(stays, label(c.f), label(c.b), c.fwData, vd(0, 0), edge(c.e));
    EXPECT_FALSE(stays) << c.what;
  }
}

// The first part checks the int written by an extension, the second the int a start label receives
// in each direction.
TEST(UpdateRules, UpdateAndStartTable) {
  struct Case {
    const char* what;
    Update::Rule rule;
    Direction dir;
    int res;
    VD parent, next;
    int e;
    int expect;
  };
  const Update::Rule vertex = UpdateVertexRule<L, VD, ED>{0, 2, 3, "updateGV0"};
  // This struct has the bound position before the edge position, so 3 is the bound in the vertex
  // data and the last 0 the edge consumption.
  const Update::Rule edgeRule = UpdateEdgeRule<L, VD, ED>{0, 3, 0, "updateE0"};
  const Update::Rule edgeVertex = UpdateEdgeVertexRule<L, VD, ED>{0, 2, 3, 0, "updateEV0"};
  const Update::Rule windowVE = UpdateWindowRuleVE<L, VD, ED>{0, 0, 1, 0, "updateVE0"};
  const Update::Rule windowVV = UpdateWindowRuleVV<L, VD, ED>{0, 2, 0, 1, "updateVV0"};
  const Update::Rule set = UpdateMutuallyExclusiveSetRuleVV<L, VD, ED>{0, 4, "updateMaxVV0"};
  // Updates do not test feasibility, they only compute. Edge plus vertex backward gives 10 - (4 +
  // 7) = -1 and stores it, and the forward set row stores the union 0111 although the hard rule
  // would refuse that step. For the windows, forward max(9, 2 + 3) = 9 is waiting and backward
  // min(20, 30 - 3) = 20 is the cap.
  const std::vector<Case> cases{
      {"vertex fw", vertex, F, 10, vd(0, 0, 3), vd(0, 0, 7), 99, 13},
      {"vertex bw", vertex, B, 10, vd(0, 0, 3), vd(0, 0, 7), 99, 3},
      {"edge fw", edgeRule, F, 10, vd(0, 0, 3), vd(0, 0, 7), 4, 14},
      {"edge bw", edgeRule, B, 10, vd(0, 0, 3), vd(0, 0, 7), 4, 6},
      {"edge+vertex fw", edgeVertex, F, 10, vd(0, 0, 3), vd(0, 0, 7), 4, 17},
      {"edge+vertex bw", edgeVertex, B, 10, vd(0, 0, 3), vd(0, 0, 7), 4, -1},
      {"windowVE fw waits", windowVE, F, 2, vd(0, 0), vd(9, 20), 3, 9},
      {"windowVE fw arrives", windowVE, F, 8, vd(0, 0), vd(9, 20), 3, 11},
      {"windowVE bw capped", windowVE, B, 30, vd(0, 0), vd(9, 20), 3, 20},
      {"windowVE bw", windowVE, B, 15, vd(0, 0), vd(9, 20), 3, 12},
      {"windowVV fw waits", windowVV, F, 2, vd(0, 0, 3), vd(9, 20, 50), 99, 9},
      {"windowVV fw arrives", windowVV, F, 8, vd(0, 0, 3), vd(9, 20, 50), 99, 11},
      {"windowVV bw at lb+c(j)", windowVV, B, 11, vd(0, 0, 50), vd(9, 20, 2), 99, 9},
      {"windowVV bw capped", windowVV, B, 40, vd(0, 0, 50), vd(9, 20, 2), 99, 20},
      {"set fw", set, F, 0b0101, vd(0, 0), vd(0, 0, 0, 0, 0b0011), 0, 0b0111},
      {"set bw keeps set(j)", set, B, kBit31 | 0b0111, vd(0, 0), vd(0, 0, 0, 0, kBit31 | 0b0101), 0, kBit31 | 0b0101},
  };
  for (const Case& c : cases) {
    Update list;
    list.rules.push_back(c.rule);
    // No row expects -777, so a rule that fails to write its int is noticed.
    L next = label(-777);
    list.calcUpdate(c.dir, label(c.res), next, c.parent, c.next, edge(c.e));
    EXPECT_EQ(next.resources[0], c.expect) << c.what;
  }

  // Start values from the start vertex's data.
  const VD start = vd(4, 40, 6, 25, 0b1001);
  // Additive rules start at 0 forward and with the whole bound 25 backward, windows at 4 and 40,
  // sets with the same bits both ways. The consumption 6 appears in no start value; forward, a
  // vertex's consumption is added only when the path leaves it.
  struct Start {
    Update::Rule rule;
    int forward, backward;
  };
  for (const Start& s : std::vector<Start>{{vertex, 0, 25},
                                           {edgeRule, 0, 25},
                                           {edgeVertex, 0, 25},
                                           {windowVE, 4, 40},
                                           {windowVV, 4, 40},
                                           {set, 0b1001, 0b1001}}) {
    Update list;
    list.rules.push_back(s.rule);
    // std::tie wraps the list in a one-element tuple of references, so the general list goes
    // through the same tuple interface as the fixed layouts.
    EXPECT_EQ(makeStartLabel<L>(std::tie(list), F, 0, start, 1).resources[0], s.forward);
    EXPECT_EQ(makeStartLabel<L>(std::tie(list), B, 0, start, 1).resources[0], s.backward);
  }
}

// A variant left valueless by a throwing assignment.
template <class Rule, class Alt>
Rule valueless() {
  // emplace destroys the old alternative before it builds the new one. The conversion throws in
  // between, which can leave the variant without a value.
  struct Thrower {
    operator Alt() const { throw std::runtime_error("no rule"); }
  };
  Rule r = Alt{};
  try {
    r.template emplace<Alt>(Thrower{});
  } catch (const std::runtime_error&) {
  }
  // Copying or moving a valueless variant yields a valueless one, so the state survives the return
  // and the later push_back.
  return r;
}

TEST(RuleVectors, EmptyListsStopsAndValueless) {
  Hard none;
  Update nothing;
  const L parent = label(123);
  // With no rule there is nothing to refuse, so an empty list accepts.
  EXPECT_TRUE(none.isFeasible(F, 1, parent, vd(0, 0), vd(0, 0), edge(5)));
  bool ok = true;
  none.isFeasibleSplice(ok, parent, parent, vd(0, 0), vd(0, 0), edge(5));
  EXPECT_TRUE(ok);
  // Without update rules the new int is 0 and not the parent's 123: resources are not carried over
  // unless a rule writes them.
  const L ext = extendLabel(std::tie(nothing), F, parent, 2, vd(0, 0), vd(0, 0), edge(5));
  EXPECT_EQ(ext.resources, std::vector<int>{0});

  // isFeasible stops at the first refusal and never reaches the broken
  // element; isFeasibleSplice evaluates every element and reaches it.
  Hard broken;
  // The working rule must come first, since the test depends on whether evaluation gets past it to
  // the broken one.
  broken.rules.push_back(hardVE);
  broken.rules.push_back(valueless<Hard::Rule, HardBoundRuleGV<L, VD, ED>>());
  // The standard does not promise that a throwing emplace leaves the variant empty, so this is
  // confirmed before the checks that rely on it.
  ASSERT_TRUE(broken.rules[1].valueless_by_exception());
  // 10 + 1 exceeds the bound 5, so the first rule refuses and the broken element is not visited.
  // In the next call 0 + 1 fits and evaluation moves on to it.
  EXPECT_FALSE(broken.isFeasible(F, 1, label(10), vd(0, 0), vd(0, 5), edge(1)));
  try {
    broken.isFeasible(F, 1, label(0), vd(0, 0), vd(0, 5), edge(1));
    FAIL() << "no exception";
  } catch (const std::bad_variant_access& e) {
    // The standard leaves the text of what() to the implementation, so this comparison depends on
    // the exact wording in use.
    EXPECT_STREQ(e.what(), "std::visit: variant is valueless");
  }
  ok = true;
  // The first rule already clears the flag, as 10 + 1 > 0, yet the exception still comes, which
  // shows that a false flag does not end the loop.
  EXPECT_THROW(broken.isFeasibleSplice(ok, label(10), label(0), vd(0, 0), vd(0, 0), edge(1)), std::bad_variant_access);

  Update brokenUpdate;
  brokenUpdate.rules.push_back(valueless<Update::Rule, UpdateEdgeRule<L, VD, ED>>());
  L out = label(0);
  EXPECT_THROW(brokenUpdate.calcUpdate(F, parent, out, vd(0, 0), vd(0, 0), edge(1)), std::bad_variant_access);
  EXPECT_THROW(brokenUpdate.initFirst(F, out, vd(0, 0)), std::bad_variant_access);
}

// Dominance tables are indexed by label int and not by rule order, so the hard rules are listed
// for ints 2, 1, 0 while the update rules write 0, 1, 2.
TEST(RuleVectors, DominanceTypesFollowTheLabelInts) {
  // Update rules write ints 0 (window), 1 (sets) and 2 (capacity); the
  // feasibility rules come in another order.
  Update update;
  update.rules.push_back(UpdateWindowRuleVE<L, VD, ED>{0, 0, 1, 0, "updateVE0"});
  update.rules.push_back(UpdateMutuallyExclusiveSetRuleVV<L, VD, ED>{1, 4, "updateMaxVV1"});
  update.rules.push_back(UpdateVertexRule<L, VD, ED>{2, 2, 3, "updateGV2"});
  Hard hard;
  hard.rules.push_back(HardBoundRuleGV<L, VD, ED>{2, 2, 3, "hardGV2"});
  hard.rules.push_back(HardMutuallyExclusiveSetRuleVV<L, VD, ED>{1, 4, "hardMaxVV1"});
  hard.rules.push_back(HardWindowRuleVE<L, VD, ED>{0, 0, 1, 0, "hardVE0"});
  using D = DominanceType;
  EXPECT_EQ(hard.getDominanceTypes(), (std::vector<D>{D::LessEqual, D::Subset, D::LessEqual}));

  // Backward numeric values are remaining room, where more is better, so LessEqual turns into
  // GreaterEqual. Subset stays the same in both directions.
  const DominanceTables t = makeDominanceTables(hard, update);
  EXPECT_EQ(t.forward, (std::vector<D>{D::LessEqual, D::Subset, D::LessEqual}));
  EXPECT_EQ(t.backward, (std::vector<D>{D::GreaterEqual, D::Subset, D::GreaterEqual}));

  // Seven ints follow the three of the rules, giving ten entries. The first added one is at 3 and
  // the last at 9, and the packed types keep their order backward.
  const DominanceTables s = makeDominanceTablesWithNgRank1(hard, update);
  ASSERT_EQ(s.forward.size(), 10u);
  EXPECT_EQ(s.forward[1], D::Subset);
  EXPECT_EQ(s.forward[3], D::Subset);
  EXPECT_EQ(s.forward[6], D::LessEqual2Bit);
  EXPECT_EQ(s.backward[9], D::LessEqual3Bit);
  EXPECT_EQ(s.backward[0], D::GreaterEqual);

  // A window test on a set int: neither numeric nor subset order is sound.
  Hard mixed;
  mixed.rules.push_back(HardWindowRuleVE<L, VD, ED>{1, 0, 1, 0, "hardVE1"});
  EXPECT_EQ(makeDominanceTables(mixed, update).forward[1], D::Equal);

  // The table has one entry per label int: anything else is refused.
  Update gap = update;
  // Ints 0, 1 and 3 are now written, which leaves 2 without a rule and puts 3 outside a table of
  // three entries.
  std::get<0>(gap.rules[2]).resourceIndex = 3;
  EXPECT_THROW(makeDominanceTables(hard, gap), std::domain_error);
  Update twice = update;
  // Int 1 has two writers and int 2 none. The hard list is empty here, so the refusal can come
  // only from the update rules.
  std::get<0>(twice.rules[2]).resourceIndex = 1;
  EXPECT_THROW(makeDominanceTables(Hard{}, twice), std::domain_error);
  Hard outside = hard;
  // This rule tests int 3, which no update rule writes.
  outside.rules.push_back(HardWindowRuleVE<L, VD, ED>{3, 0, 1, 0, "hardVE3"});
  EXPECT_THROW(makeDominanceTables(outside, update), std::domain_error);
}

// The fixed layouts through their rule tuples: a short path forward and
// backward in the VE_GV layout.
TEST(RuleTuples, FixedLayoutExtension) {
  instance::SubproblemInstanceData data;
  using A = instance::VertexData4;
  // Each record holds lower bound, upper bound, consumption and bound. The window of mid opens at
  // 20, later than the arrival at 15, which forces a wait, and the bound 10 is shared by the three
  // vertices.
  const A src{0, 100, 4, 10}, mid{20, 50, 3, 10}, dst{0, 100, 5, 10};
  const instance::EdgeDataA1 e1{7, {15}, -2000000, 1.5}, e2{8, {10}, 500000, 2.0};

  const auto s = makeStartLabel<LabelVE_GV>(data.updateRulesVE_GV, F, 0, src, 2);
  EXPECT_EQ(s.resources, (std::array<int, 2>{0, 0}));
  EXPECT_EQ(s.edge, LabelVE_GV::kNoEdge);
  // Feasibility is asserted before each extension, because the update would compute a value for a
  // refused step too. Here 0 + 15 <= 50 and 0 + 4 <= 10.
  ASSERT_TRUE(isFeasibleAll(data.hardRulesVE_GV, F, 1, s, src, mid, e1));
  const auto a = extendLabel(data.updateRulesVE_GV, F, s, 1, src, mid, e1);
  EXPECT_EQ(a.resources, (std::array<int, 2>{20, 4}));  // waits for the window; bound counts c(src)
  EXPECT_EQ(a.cost, -2000000);
  // The new label points to its parent instead of copying it, so the parent must stay alive and in
  // place while the chain is followed.
  EXPECT_EQ(a.parent, &s);
  EXPECT_EQ(a.vertex, 1u);
  EXPECT_EQ(a.edge, 7u);
  ASSERT_TRUE(isFeasibleAll(data.hardRulesVE_GV, F, 2, a, mid, dst, e2));
  // The window int becomes 20 + 10 = 30, past the lower bound 0, and the capacity int 4 + 3 = 7
  // with the consumption of mid, the vertex being left.
  const auto b = extendLabel(data.updateRulesVE_GV, F, a, 2, mid, dst, e2);
  EXPECT_EQ(b.resources, (std::array<int, 2>{30, 7}));
  EXPECT_EQ(b.cost, -1500000);
  // Leaving dst adds its consumption 5 to the 7 used: a bound of 12 is
  // met exactly, 11 refuses.
  const A tight{0, 100, 0, 12};
  EXPECT_TRUE(isFeasibleAll(data.hardRulesVE_GV, F, 3, b, dst, tight, e2));
  const A tighter{0, 100, 0, 11};
  EXPECT_FALSE(isFeasibleAll(data.hardRulesVE_GV, F, 3, b, dst, tighter, e2));

  const auto t = makeStartLabel<LabelVE_GV>(data.updateRulesVE_GV, B, 2, dst, 2);
  EXPECT_EQ(t.resources, (std::array<int, 2>{100, 10}));
  // Going backward over the edge from mid to dst, dst is the parent and mid the vertex reached.
  // The label needs 100 >= 20 + 10 for the window and 10 >= 3 for the capacity.
  ASSERT_TRUE(isFeasibleAll(data.hardRulesVE_GV, B, 1, t, dst, mid, e2));
  const auto u = extendLabel(data.updateRulesVE_GV, B, t, 1, dst, mid, e2);
  EXPECT_EQ(u.resources, (std::array<int, 2>{50, 7}));  // capped at the window; room minus c(mid)
  bool ok = true;
  isFeasibleSpliceAll(data.hardRulesVE_GV, ok, a, t, mid, dst, e2);  // 20 + 10 <= 100, 4 + 3 <= 10
  EXPECT_TRUE(ok);
  // The joint test only clears the flag, so it is set again before each independent join.
  ok = true;
  // The window part holds, 30 + 10 <= 100, so the capacity alone refuses. It compares with the 10
  // stored in the backward label, not with the bound 12 in the head's data.
  isFeasibleSpliceAll(data.hardRulesVE_GV, ok, b, t, dst, tight, e2);  // 7 + 5 > 10
  EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace ravlen
