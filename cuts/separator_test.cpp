// The separator's edge cases: round data, the round on an LP solution,
// memory sets, selection, dropping cuts, and copies for child nodes.

#include "cuts/separator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "cuts/separator_test_util.hpp"

namespace ravlen::cuts {
namespace {

using testing::keyOf;
using testing::load;
using testing::makeCut;
using testing::RefPath;
using testing::SepNet;

// Customers 1..6, depot 0 and its copy 7.
SepNet small(unsigned threads = 1) { return SepNet(testing::wideVrp(6), threads); }

std::vector<std::uint32_t> neighboursOf(const SrCutVariant& c) {
  return std::visit([](const auto& x) { return x.neighbours; }, c);
}
std::int64_t violationOf(const SrCutVariant& c) {
  return std::visit([](const auto& x) { return x.violation; }, c);
}

TEST(SeparatorRound, UsedVerticesMergeAndSkipTerminals) {
  SepNet s = small();
  EXPECT_EQ(s.sep->vertexCount(), 8u);
  // 2 and 5 are visited by the same paths the same number of times: only 5
  // is used. Depot, depot copy and the out-of-range 40 never are.
  load(*s.sep, {{{2, 5, 0, 3}, 0.5}, {{5, 2, 7, 40}, 0.5}, {{3, 3}, 0.25}, {{}, 0.5}});
  std::set<unsigned> used;
  for (unsigned i = 0; i < s.sep->usedCount(); ++i) used.insert(s.sep->idxToId(i));
  EXPECT_EQ(used, (std::set<unsigned>{3, 5}));
  EXPECT_EQ(s.sep->pathCount(), 4u);
}

// Members are the vertices that every integral solution leaves at most
// once: a model or lazy row bounds the departures by 1, and no Continuous
// graph model can leave them. One fractional path per customer, so the
// used vertices are the eligible ones.
TEST(SeparatorRound, MembersAreVerticesLeftAtMostOnce) {
  auto vertex = [](const IModel& m, unsigned i) { return m.graphs().front().vertices[i]; };
  using Rows = std::function<void(IModel&)>;
  // Customers 2..6 left exactly once, then the case's rows on customer 1.
  auto rows = [&](Rows first) -> Rows {
    return [&vertex, first](IModel& m) {
      for (unsigned i = 2; i <= 6; ++i) m += vertex(m, i) == 1.0;
      first(m);
    };
  };
  auto secondModel = [](IModel& m, IVariable::Domain domain) {
    m.addSubproblem(m.graphs().front(), makeId<VertexId>(0), makeId<VertexId>(7), 1.0, 0.0, 2.0, domain, {}, {});
  };
  struct Case {
    const char* name;
    Rows rows;
    std::set<unsigned> used;
    bool branchRow = false;  // a branching row "customer 1 <= 1" besides
  };
  const std::set<unsigned> all{1, 2, 3, 4, 5, 6}, notFirst{2, 3, 4, 5, 6};
  const std::vector<Case> cases{
      {"== 1", rows([&](IModel& m) { m += vertex(m, 1) == 1.0; }), all},
      {"<= 1", rows([&](IModel& m) { m += vertex(m, 1) <= 1.0; }), all},
      {"1 >= v, kept as -v >= -1", rows([&](IModel& m) { m += 1.0 >= vertex(m, 1); }), all},
      {"2 v <= 2", rows([&](IModel& m) { m += 2.0 * vertex(m, 1) <= 2.0; }), all},
      {"lazy <= 1", rows([&](IModel& m) { m += IConstraint(vertex(m, 1) + 0.0 <= 1.0, true); }), all},
      {"with an edge term", rows([&](IModel& m) { m += vertex(m, 1) + m.graphs().front().edges[0] <= 1.0; }),
       all},
      {"v1 + v2 <= 1", rows([&](IModel& m) { m += vertex(m, 1) + vertex(m, 2) <= 1.0; }), all},
      {"two integer graph models",
       rows([&](IModel& m) {
         m += vertex(m, 1) == 1.0;
         secondModel(m, IVariable::Domain::Integer);
       }),
       all},
      {"== 2", rows([&](IModel& m) { m += vertex(m, 1) == 2.0; }), notFirst},
      {">= 1", rows([&](IModel& m) { m += vertex(m, 1) >= 1.0; }), notFirst},
      {"no row", rows([](IModel&) {}), notFirst},
      {"v1 - v2 <= 1", rows([&](IModel& m) { m += vertex(m, 1) - vertex(m, 2) <= 1.0; }), notFirst},
      {"v1 + x <= 1, x down to -1",
       rows([&](IModel& m) {
         const IVariable& x = m.addVariable(0.0, -1.0, 1.0, IVariable::Domain::Integer);
         m += vertex(m, 1) + x <= 1.0;
       }),
       notFirst},
      {"only a branching row", rows([&](IModel& m) { m += vertex(m, 1) >= 1.0; }), notFirst, true},
      {"a Continuous graph model",
       rows([&](IModel& m) {
         m += vertex(m, 1) == 1.0;
         secondModel(m, IVariable::Domain::Continuous);
       }),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SepNet s(testing::wideVrp(6), 1, false, c.rows);
    if (c.branchRow) {
      std::unordered_map<model::GraphId, model::LinearGraphExpr> terms;
      terms[model::GraphId{0}].vertexTerms.terms.push_back({1.0, model::VertexId{1}});
      s.net->mapper.getRowPool().emplace(Row::Type::Branch, -std::numeric_limits<double>::infinity(), 1.0,
                                         std::move(terms), false);
    }
    std::vector<RefPath> paths;
    for (unsigned i = 1; i <= 6; ++i) paths.push_back({{i}, 0.5});
    load(*s.sep, paths);
    std::set<unsigned> used;
    for (unsigned i = 0; i < s.sep->usedCount(); ++i) used.insert(s.sep->idxToId(i));
    EXPECT_EQ(used, c.used);
    for (unsigned v = 0; v < 8; ++v) EXPECT_EQ(s.sep->isEligible(v), c.used.count(v) == 1) << "vertex " << v;
  }
}

// solve12 on a single used vertex visited twice: the violation is the
// path's weight, floor((x + 1e-6) * 128) in 1/128 units.
TEST(SeparatorRound, WeightsAndRepeatedVisits) {
  struct Case {
    double value;
    unsigned visits;
    std::int64_t violation;  // -1: no cut
  };
  for (const Case& c : std::vector<Case>{{0.5, 2, 64}, {0.3, 2, 38}, {1.5, 2, 192}, {0.04, 2, -1},
                                         {0.5, 1, -1}, {0.75, 5, 192}, {0.9, 4, 230}}) {
    SepNet s = small();
    load(*s.sep, {{std::vector<unsigned>(c.visits, 4), c.value}});
    s.sep->solve12();
    const auto& r = s.sep->getResultList();
    if (c.violation < 0) {
      EXPECT_TRUE(r.empty()) << c.value;
      continue;
    }
    ASSERT_EQ(r.size(), 1u) << c.value;
    EXPECT_EQ(violationOf(r[0]), c.violation) << c.value;
    EXPECT_EQ(neighboursOf(r[0]), (std::vector<std::uint32_t>{4}));
  }
}

// The lanes hold paths that visit each vertex at most kLaneVisits times,
// where the greatest member sum (an elementary cut of 8 members: 7 times
// g's visits plus the members') is 255; with one visit more the path is
// summed outside the lanes. Nine customers in turn, each t times, and one
// path per customer so that no two merge.
TEST(SeparatorRound, MemberSumsUpToAByteStayExact) {
  for (unsigned t : {Separator::kLaneVisits, Separator::kLaneVisits + 1}) {
    SepNet s(testing::wideVrp(9));
    std::vector<RefPath> paths{{{}, 0.75}};
    for (unsigned k = 0; k < t; ++k)
      for (unsigned c = 1; c <= 9; ++c) paths[0].vertices.push_back(c);
    for (unsigned c = 1; c <= 9; ++c) paths.push_back({{c}, 0.25});
    load(*s.sep, paths);
    ASSERT_EQ(s.sep->usedCount(), 9u);
    std::vector<unsigned> idx(10);
    for (unsigned i = 0; i < 9; ++i) idx[s.sep->idxToId(i)] = i;
    std::vector<unsigned> list;
    std::vector<std::pair<unsigned, unsigned>> members{{1, 7}};
    for (unsigned c = 2; c <= 9; ++c) {
      list.push_back(idx[c]);
      members.push_back({c, 1});
    }
    const long want = std::lround(testing::refLhs(members, 8, paths) * 128.0);
    EXPECT_EQ(static_cast<long>(s.sep->getContribution(idx[1], list)), want) << t;
  }
}

TEST(SeparatorRound, RoundOnTheLpSolution) {
  SepNet s = small();
  // Three half paths over 1, 2, 3 pairwise: the <3,2> cut, lhs 1.5. Column
  // values within 1e-4 of an integer are not fractional.
  s.addColumn({0, 1, 2, 7}, 0.5);
  s.addColumn({0, 2, 3, 7}, 0.5);
  s.addColumn({0, 1, 3, 7}, 0.5);
  s.addColumn({0, 4, 7}, 0.99995);
  s.addColumn({0, 5, 7}, 1.00008);
  s.addColumn({0, 6, 7}, 0.9998);
  ASSERT_TRUE(s.sep->solveRank1());
  EXPECT_EQ(s.sep->pathCount(), 4u);
  auto& r = s.sep->getResultList();
  // solve32 and the elementary search both find it; it is kept once.
  ASSERT_EQ(r.size(), 1u);
  ASSERT_EQ(r[0].index(), 1u);
  EXPECT_EQ(keyOf(r[0]), keyOf(makeCut<1>({{1, 1}, {2, 1}, {3, 1}})));
  EXPECT_EQ(violationOf(r[0]), 64);
  EXPECT_EQ(neighboursOf(r[0]), (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(std::get<1>(r[0]).dual, 0.0);

  // Without the 1-bit family neither solve32 nor 2-member elementary cuts.
  r.clear();
  GraphSetupData::OverflowMap none;
  std::vector<unsigned> rebuild, drop;
  EXPECT_TRUE(s.sep->unsolveRank1(model::GraphId{0}, none, 1, rebuild, drop));
  EXPECT_FALSE(s.sep->familyEnabled(1));
  EXPECT_FALSE(s.sep->solveRank1());

  s.settings().Master_Cut_LimitIteration = 0;
  EXPECT_FALSE(s.sep->solveRank1());
}

TEST(SeparatorRound, NothingFractionalOrNotSeparated) {
  SepNet s = small();
  s.addColumn({0, 1, 2, 7}, 1.0);
  EXPECT_FALSE(s.sep->solveRank1());
  EXPECT_TRUE(s.sep->getResultList().empty());
  s.addColumn({0, 3, 7}, 0.5);  // one used vertex: no cut of any shape
  EXPECT_FALSE(s.sep->solveRank1());

  // A resource-free graph model has setup data, but its engine ignores
  // cut duals: its paths are not separated.
  IModel m;
  std::vector<IEdge> edges;
  unsigned k = 0;
  for (unsigned i = 0; i < 5; ++i)
    for (unsigned j = 1; j < 5; ++j)
      if (i != j && i != 4 && !(i == 0 && j == 4)) edges.push_back(testing::edge(k++, i, j));
  IGraph& g = m.addGraph(edges, std::vector<double>(edges.size(), 1.0), {}, {}, IGraph::PathSense::Simple);
  m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(4), 0.0, 0.0, 3.0, IVariable::Domain::Integer, {}, {});
  auto net = ravlen::testing::buildNetwork(m);
  net->lp = std::make_unique<testing::FakeLp>();
  net->initialize();
  ASSERT_NE(net->graphModels[0].setup, nullptr);
  EXPECT_FALSE(isSeparatedGraphModel(net->graphModels[0]));
  EXPECT_TRUE(isSeparatedGraphModel(s.net->graphModels[0]));
}

TEST(SeparatorRound, ElementaryTotalsPastTwoAreFound) {
  SepNet s = small();
  // Four half paths through 1 and 2 give the elementary cut (g 3 with 1,
  // 2 or g on 1, 2) a left-hand side of 2.0; a byte total would read 0.
  load(*s.sep, {{{1, 2}, 0.5}, {{1, 2}, 0.5}, {{2, 1}, 0.5}, {{1, 2, 3}, 0.5}, {{3}, 0.5}, {{1}, 0.5}});
  s.sep->solveElementary();
  bool found = false;
  for (const SrCutVariant& c : s.sep->getResultList()) found = found || violationOf(c) >= 128;
  EXPECT_TRUE(found);
}

// The search never grows a list past 8 members; a caller that passes more
// gets an error instead of a cut of another shape.
TEST(SeparatorRound, ElementaryCutsHaveAtMostEightMembers) {
  SepNet s = small();
  load(*s.sep, {{{1, 2}, 0.5}, {{1, 2, 3}, 0.5}});
  EXPECT_THROW(s.sep->createElementaryCut(0, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 255), std::logic_error);
  EXPECT_TRUE(s.sep->getResultList().empty());
}

// The integer threshold of the placement screen says what the double test
// says, at and next to the threshold, for minimum violations on and off
// the 1/128 grid.
TEST(SeparatorRound, IntegerViolationLimitMatchesTheDoubleTest) {
  SepNet s = small();
  for (const double minViolation : {0.05, 0.0, -0.25, 1.0 / 3.0, 1e-12, -1e-12, 2.5}) {
    s.settings().Master_Cut_MinViolation = minViolation;
    for (const unsigned rhs : {0u, 1u, 2u, 7u}) {
      const std::int64_t limit = s.sep->violationLimit(static_cast<unsigned char>(rhs));
      for (std::int64_t v = limit - 3; v <= limit + 3; ++v) {
        if (v < 0) continue;
        EXPECT_EQ(s.sep->isViolated(static_cast<double>(v), static_cast<unsigned char>(rhs)), v > limit)
            << "min violation " << minViolation << " rhs " << rhs << " value " << v;
      }
    }
  }
}

TEST(SeparatorMemory, StretchesFromFirstToLastMemberVisit) {
  struct Case {
    std::vector<RefPath> paths;
    std::vector<std::uint32_t> want;
  };
  const std::vector<Case> cases{
      {{{{1, 5, 2, 6, 1}, 0.5}}, {1, 2, 5, 6}},               // A-x-B-y-A
      {{{{4, 1, 6}, 0.5}}, {1}},                               // one member once
      {{{{4, 6}, 0.5}}, {}},                                   // no member visited
      {{{{1, 4, 5, 3}, 0.5}}, {1, 3, 4, 5}},                   // members at both ends
      {{{{1, 4, 2}, 0.5}, {{5, 2, 6, 3, 4}, 0.5}}, {1, 2, 3, 4, 6}},  // overlapping stretches
  };
  for (const Case& c : cases) {
    SepNet s = small();
    load(*s.sep, c.paths);
    auto& list = s.sep->candidates<1>();
    list.push_back(std::get<1>(makeCut<1>({{1, 1}, {2, 1}, {3, 1}})));
    s.sep->setNeighbourhoods<1>(list);
    EXPECT_EQ(list[0].neighbours, c.want);
    list.clear();
  }
}

TEST(SeparatorSelection, PostProcessKeepsTheMostViolatedNewCuts) {
  SepNet s = small();
  s.settings().Master_Cut_LimitIteration = 2;
  load(*s.sep, {{{1, 2, 3, 4}, 0.5}});
  auto& list = s.sep->candidates<1>();
  auto add = [&](std::uint32_t a, std::int64_t v) {
    list.push_back(std::get<1>(makeCut<1>({{a, 1}, {2, 1}, {3, 1}}, {}, v)));
  };
  add(1, 10);
  add(4, 30);
  add(5, 20);
  s.sep->postProcess<1>();
  ASSERT_EQ(s.sep->getResultList().size(), 2u);
  EXPECT_EQ(violationOf(s.sep->getResultList()[0]), 30);
  EXPECT_EQ(violationOf(s.sep->getResultList()[1]), 20);
  EXPECT_TRUE(list.empty());
  // A cut already in the result list is not appended again, and does not
  // take one of the L places.
  add(4, 30);
  add(1, 10);
  add(6, 5);
  s.sep->postProcess<1>();
  ASSERT_EQ(s.sep->getResultList().size(), 4u);
  EXPECT_EQ(violationOf(s.sep->getResultList()[2]), 10);
  EXPECT_EQ(violationOf(s.sep->getResultList()[3]), 5);
}

TEST(SeparatorSelection, SortAndShrinkByViolationPerMember) {
  SepNet s = small();
  auto& r = s.sep->getResultList();
  r.push_back(makeCut<1>({{1, 1}, {2, 1}, {3, 1}}, {}, 150));  // key 50
  r.push_back(makeCut<0>({{1, 1}}, {}, 64));                    // key 64
  r.push_back(makeCut<10>({{1, 7}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {8, 1}, {9, 1}, {10, 1}}, {}, 900));
  s.settings().Master_Cut_LimitIteration = 5;
  s.sep->sortAndShrink();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].index(), 10u);
  EXPECT_EQ(r[1].index(), 0u);
  EXPECT_EQ(r[2].index(), 1u);
  s.settings().Master_Cut_LimitIteration = 1;
  s.sep->sortAndShrink();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].index(), 10u);
}

// Cut rows of width 1 (shape <3,2>) unless noted; vertex 5 lacks slots.
TEST(SeparatorUnsolve, RanksAndMeetsTheCounts) {
  struct Row {
    std::vector<std::pair<std::uint32_t, std::uint8_t>> members;
    std::vector<std::uint32_t> memory;
    double dual;
  };
  struct Case {
    const char* name;
    std::vector<Row> rows;
    GraphSetupData::OverflowMap overflow;
    std::vector<unsigned> rebuild, drop;  // row numbers of the case
    std::vector<std::vector<std::uint32_t>> memoryAfter;
  };
  const std::vector<std::pair<std::uint32_t, std::uint8_t>> abc{{1, 1}, {2, 1}, {3, 1}};
  const std::vector<Case> cases{
      {"two of three lose the vertex",
       {{abc, {1, 2, 3, 5}, -1.0}, {abc, {1, 2, 3, 5}, -1.0}, {abc, {1, 2, 3, 5}, -1.0}},
       {{5, 2}},
       {0, 1},
       {},
       {{1, 2, 3}, {1, 2, 3}, {1, 2, 3, 5}}},
      {"a member drops its row, fewest members rank first",
       {{{{5, 1}, {2, 1}, {3, 1}}, {2, 3, 5}, -1.0}, {abc, {1, 2, 3, 5}, -1.0}},
       {{5, 2}},
       {1},
       {0},
       {{2, 3, 5}, {1, 2, 3}}},
      {"rebuilt for one vertex, dropped for another: dropped only",
       {{abc, {1, 2, 3, 4, 5}, -1.0}, {abc, {1, 2, 3, 4}, -1.0}},
       {{1, 1}, {5, 1}},
       {},
       {0},
       {{1, 2, 3, 4}, {1, 2, 3, 4}}},
      {"two lost vertices, one rebuild entry",
       {{abc, {1, 2, 3, 4, 5}, -1.0}},
       {{4, 1}, {5, 1}},
       {0},
       {},
       {{1, 2, 3}}},
      {"boundary dual -1e-6 counts, others rank after",
       {{abc, {1, 2, 3, 5}, -5e-7}, {abc, {1, 2, 3, 5}, -1e-6}},
       {{5, 1}},
       {1},
       {},
       {{1, 2, 3, 5}, {1, 2, 3}}},
      {"other widths and rows without the vertex are untouched",
       {{abc, {1, 2, 3}, -1.0}, {abc, {1, 2, 3, 5}, -1.0}},
       {{5, 1}},
       {1},
       {},
       {{1, 2, 3}, {1, 2, 3}}},
      {"equal ranks: lower row first",
       {{abc, {1, 2, 3, 5}, -1.0}, {abc, {1, 2, 3, 5}, -2.0}},
       {{5, 1}},
       {0},
       {},
       {{1, 2, 3}, {1, 2, 3, 5}}},
  };
  for (const Case& c : cases) {
    SepNet s = small();
    std::vector<unsigned> pool;
    // A width-2 row holding 5 is never touched by a width-1 call.
    const unsigned other = s.addCutRow(makeCut<3>({{1, 2}, {2, 1}, {3, 1}, {4, 1}}, {1, 2, 3, 4, 5}), -1.0);
    for (const Row& r : c.rows) pool.push_back(s.addCutRow(makeCut<1>(r.members, r.memory), r.dual));
    auto overflow = c.overflow;
    std::vector<unsigned> rebuild, drop;
    EXPECT_TRUE(s.sep->unsolveRank1(model::GraphId{0}, overflow, 1, rebuild, drop)) << c.name;
    EXPECT_TRUE(overflow.empty()) << c.name;
    std::vector<unsigned> wantRebuild, wantDrop;
    for (unsigned i : c.rebuild) wantRebuild.push_back(pool[i]);
    for (unsigned i : c.drop) wantDrop.push_back(pool[i]);
    EXPECT_EQ(rebuild, wantRebuild) << c.name;
    EXPECT_EQ(drop, wantDrop) << c.name;
    for (std::size_t i = 0; i < pool.size(); ++i)
      EXPECT_EQ(neighboursOf(s.net->mapper.getRow(pool[i]).cut), c.memoryAfter[i]) << c.name << " row " << i;
    EXPECT_EQ(neighboursOf(s.net->mapper.getRow(other).cut), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_FALSE(s.sep->familyEnabled(1));
    EXPECT_TRUE(s.sep->familyEnabled(2));
  }
}

TEST(SeparatorUnsolve, CountsNoRowHoldsStay) {
  SepNet s = small();
  const unsigned r = s.addCutRow(makeCut<1>({{1, 1}, {2, 1}, {3, 1}}, {1, 2, 3, 5}), -1.0);
  GraphSetupData::OverflowMap overflow{{5, 3}, {6, 1}};
  std::vector<unsigned> rebuild, drop;
  EXPECT_FALSE(s.sep->unsolveRank1(model::GraphId{0}, overflow, 1, rebuild, drop));
  EXPECT_EQ(overflow, (GraphSetupData::OverflowMap{{5, 2}, {6, 1}}));
  EXPECT_EQ(rebuild, (std::vector<unsigned>{r}));
  EXPECT_TRUE(drop.empty());
}

TEST(SeparatorCopy, ChildCopiesKeepTheFlagsOfTheirTime) {
  SepNet s = small();
  GraphSetupData::OverflowMap none;
  std::vector<unsigned> rebuild, drop;
  s.sep->unsolveRank1(model::GraphId{0}, none, 2, rebuild, drop);
  auto child = s.sep->clone();
  auto made = separatorFactory()(instance::testing::quietLogger(), s.settings(), *s.net->exec, *s.net->lp,
                                 s.net->graphModels, s.net->mapper);
  EXPECT_TRUE(static_cast<Separator&>(*made).familyEnabled(2));
  auto& c = static_cast<Separator&>(*child);
  EXPECT_FALSE(c.familyEnabled(2));
  EXPECT_TRUE(c.familyEnabled(1));
  c.unsolveRank1(model::GraphId{0}, none, 3, rebuild, drop);
  EXPECT_TRUE(s.sep->familyEnabled(3));
  EXPECT_EQ(c.vertexCount(), s.sep->vertexCount());
  // The copy works on its own round data.
  s.addColumn({0, 1, 2, 7}, 0.5);
  s.addColumn({0, 2, 3, 7}, 0.5);
  s.addColumn({0, 1, 3, 7}, 0.5);
  EXPECT_TRUE(c.solveRank1());
  EXPECT_TRUE(s.sep->getResultList().empty());
}

}  // namespace
}  // namespace ravlen::cuts
