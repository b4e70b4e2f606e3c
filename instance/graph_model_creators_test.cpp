/*
 * Checks that a subproblem is turned into the right graph model, and that its exact engine prices
 * correctly. The first half builds models on a four-vertex ring and inspects what was wired:
 * engine types by slot, filters, path sense, objective, rule kinds and dominance tables. The rule
 * errors are provoked by calling the rule methods directly on an instance. The second half draws
 * random routing problems, runs priceExact on the model and compares the least reduced cost with
 * brute-force enumeration. The model must outlive what create or vrpModel returns, and setup data
 * and duals are set before the engines are initialized.
 */
#include "instance/graph_model_creators.hpp"

#include <gtest/gtest.h>

#include "instance/creators_test_util.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/exec.hpp"
#include "core/settings.hpp"
#include "graph/bidirect_graph.hpp"
#include "graph/graph_support.hpp"
#include "graph/shortest_path_engines.hpp"
#include "instance/graph_instance.hpp"
#include "instance/instance_type.hpp"
#include "labeling/layouts.hpp"
#include "labeling/rcspp_basic_push.hpp"
#include "labeling/rcspp_bucket.hpp"
#include "labeling/rcspp_only_once.hpp"
#include "model/model.hpp"

namespace ravlen::instance {
namespace {

using testing::BT;
using testing::CT;
using testing::RT;
using testing::edge;
using testing::Built;
using testing::create;
using testing::quietLogger;
using testing::Vrp;
using testing::randomVrp;
using testing::bruteForce;
using testing::vrpModel;
using PS = IGraph::PathSense;
using model::ShortestPaths;

// A four-vertex ring 0 -> 1 -> 2 -> 3 -> 0 plus the chord 0 -> 2 (acyclic
// without edge 3).
std::vector<IEdge> ring(bool cyclic) {
  // Edge ids equal positions in the list, so entry i of a per-edge consumption vector belongs to
  // edge i. The closing edge has id 4, which makes five entries for the cyclic ring and four
  // without it.
  std::vector<IEdge> edges{edge(0, 0, 1), edge(1, 1, 2), edge(2, 2, 3), edge(3, 0, 2)};
  if (cyclic) edges.push_back(edge(4, 3, 0));
  return edges;
}
// n is the number of consumptions: 4 when c is Vertex, 5 when c is Edge on the cyclic ring. The
// bounds are per vertex in both cases, so their size stays 4 whatever n is.
IResource windowRes(CT c, std::string name, std::size_t n) {
  std::vector<int> cons(n, 1), lbs(4, 0), ubs(4, 50);
  return IResource(c, cons, BT::Vertex, lbs, ubs, std::move(name));
}
// One global bound of 10 replaces the per-vertex windows. With a consumption of 1 per step, a walk
// may take up to ten consuming steps.
IResource capacityRes(CT c, std::string name, std::size_t n) {
  return IResource(c, std::vector<int>(n, 1), BT::Global, 10, std::move(name));
}

// One row of the table: the user graph to build (resources, cyclic, edgeCost, sense), then what
// the resulting model must show.
struct LayoutCase {
  const char* name;
  std::vector<IResource> resources;
  bool cyclic;
  // Cost given to every edge. Its sign alone can change the instance type: the rows "GE+" and "GE"
  // have the same resource and differ only in 1.0 against -1.0.
  double edgeCost;
  PS sense;
  InstanceType type;
  std::vector<int> ruleProps;
  int negativeCostProp;
  // Null marks the resource-free rows, where slots 0 to 3 must all be empty. Otherwise it is the
  // exact engine class expected in slot 0.
  const std::type_info* slot0;
  const std::type_info* slot4;
  // The path sense of the finished model, which can differ from the requested one: the "dag" and
  // "nonneg" rows ask for NoneType and must get Simple.
  model::PathSense internalSense;
};

// The type follows from where consumption and bounds sit, the number of resources and the cost
// sign. One edge-consuming capacity is GE, and the same with vertex consumption is GV. A window
// with edge consumption plus a vertex capacity is VE_GV, while a vertex window plus an edge
// capacity already falls to General.
std::vector<LayoutCase> layoutCases() {
  // m counts the edges of the cyclic ring, including edge 4. The rows with resources are all
  // cyclic, so their edge vectors have the right length.
  const std::size_t m = 5, n = 4;
  return {
      {"dag",
       {},
       false,
       -1.0,
       PS::NoneType,
       InstanceType::DirectedAcyclicNoResource,
       {},
       0,
       nullptr,
       &typeid(DirectedAcyclic<graph::G0>),
       model::PathSense::Simple},
      {"nonneg",
       {},
       true,
       1.0,
       PS::NoneType,
       InstanceType::NoResource,
       {},
       0,
       nullptr,
       &typeid(Dijkstra<graph::G0>),
       model::PathSense::Simple},
      {"GE+",
       {capacityRes(CT::Edge, "r", m)},
       true,
       1.0,
       PS::NoneType,
       InstanceType::NonNegativeGE,
       {0},
       0,
       &typeid(RcsppOnlyOnceOf<LayoutVE>),
       &typeid(RcsppOf<LayoutVE>),
       model::PathSense::NoneType},
      {"GE+ simple",
       {capacityRes(CT::Edge, "r", m)},
       true,
       1.0,
       PS::Simple,
       InstanceType::NonNegativeGE,
       {0},
       0,
       &typeid(RcsppOnlyOnceOf<LayoutVE_S>),
       &typeid(RcsppOf<LayoutVE_S>),
       model::PathSense::Simple},
      {"GV",
       {capacityRes(CT::Vertex, "r", n)},
       true,
       1.0,
       PS::Simple,
       InstanceType::GV,
       {1},
       2,
       &typeid(RcsppOnlyOnceOf<LayoutVE_S>),
       &typeid(RcsppOf<LayoutVE_S>),
       model::PathSense::Simple},
      {"GE",
       {capacityRes(CT::Edge, "r", m)},
       true,
       -1.0,
       PS::NoneType,
       InstanceType::GE,
       {0},
       2,
       &typeid(RcsppOnlyOnceOf<LayoutVE>),
       &typeid(RcsppOf<LayoutVE>),
       model::PathSense::NoneType},
      {"VV",
       {windowRes(CT::Vertex, "r", n)},
       true,
       1.0,
       PS::NoneType,
       InstanceType::VV,
       {3},
       2,
       &typeid(RcsppOnlyOnceOf<LayoutVE>),
       &typeid(RcsppOf<LayoutVE>),
       model::PathSense::NoneType},
      {"VE",
       {windowRes(CT::Edge, "r", m)},
       true,
       1.0,
       PS::Simple,
       InstanceType::VE,
       {2},
       2,
       &typeid(RcsppOnlyOnceOf<LayoutVE_S>),
       &typeid(RcsppOf<LayoutVE_S>),
       model::PathSense::Simple},
      {"VE_GV",
       {windowRes(CT::Edge, "t", m), capacityRes(CT::Vertex, "q", n)},
       true,
       1.0,
       PS::NoneType,
       InstanceType::VE_GV,
       {2, 1},
       2,
       &typeid(RcsppOnlyOnceOf<LayoutVE_GV>),
       &typeid(RcsppOf<LayoutVE_GV>),
       model::PathSense::NoneType},
      {"VE_GV simple",
       {windowRes(CT::Edge, "t", m), capacityRes(CT::Vertex, "q", n)},
       true,
       1.0,
       PS::Simple,
       InstanceType::VE_GV,
       {2, 1},
       2,
       &typeid(RcsppOnlyOnceOf<LayoutVE_GV_S>),
       &typeid(RcsppOf<LayoutVE_GV_S>),
       model::PathSense::Simple},
      {"general",
       {windowRes(CT::Vertex, "a", n), capacityRes(CT::Edge, "b", m), windowRes(CT::Vertex, "c", n)},
       true,
       1.0,
       PS::NoneType,
       InstanceType::General,
       {3, 0, 3},
       2,
       &typeid(RcsppOnlyOnceOf<LayoutGeneral>),
       &typeid(RcsppOf<LayoutGeneral>),
       model::PathSense::NoneType},
      {"general simple",
       {windowRes(CT::Vertex, "a", n), capacityRes(CT::Edge, "b", m)},
       true,
       1.0,
       PS::Simple,
       InstanceType::General,
       {3, 0},
       2,
       &typeid(RcsppOnlyOnceOf<LayoutGeneral_S>),
       &typeid(RcsppOf<LayoutGeneral_S>),
       model::PathSense::Simple},
  };
}

TEST(GraphModelCreators, EachTypeAndSenseGetsItsLayoutSlotsAndRuleProperties) {
  Settings s;
  s.NumThreads = 1;
  // Three different values, one of them 0, so that a filter written to the wrong slot shows up in
  // the checks of slots 1 to 3.
  s.Pricer_HeuristicLowFilter = 3;
  s.Pricer_HeuristicMediumFilter = 0;
  s.Pricer_HeuristicHighFilter = 9;
  for (const LayoutCase& c : layoutCases()) {
    SCOPED_TRACE(c.name);
    IModel m;
    const bool cyclic = c.cyclic;
    const auto edges = ring(cyclic);
    // Only the target, vertex 3, has a cost. It must reappear in the objective below.
    IGraph& g = m.addGraph(edges, std::vector<double>(edges.size(), c.edgeCost), {0.0, 0.0, 0.0, 2.5},
                           c.resources, c.sense);
    m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(3), 1.5, 0.0, 4.0, IVariable::Domain::Integer,
                    {}, {});
    auto b = create(m, 0, s);
    EXPECT_EQ(b->instance->getInstanceType(), c.type);
    model::GraphModel& gm = b->gm();

    // The rule properties went to the preprocessor; a fresh instance shows them.
    EXPECT_TRUE(b->instance->getData().ruleProperties.empty());
    // General is left out because setRuleProps leaves that type's list untouched; its properties
    // are appended while the single rules are created, as GeneralRuleErrors shows.
    if (c.type != InstanceType::General) {
      SubproblemInstance fresh(quietLogger(), &b->settings, b->exec.get(), *b->graphInstance, false);
      fresh.setRuleProps();
      EXPECT_EQ(fresh.getData().ruleProperties, c.ruleProps);
      EXPECT_EQ(fresh.getNegativeCostPropType(), c.negativeCostProp);
    }

    ASSERT_NE(b->slot(4), nullptr);
    // typeid on the dereferenced pointer gives the dynamic type, so the class must match exactly.
    // An engine derived from the expected class, or one on the other layout, would fail.
    EXPECT_EQ(typeid(*b->slot(4)), *c.slot4);
    EXPECT_EQ(gm.engines[4].filter, ShortestPaths::kNoFilter);
    // Without resources only slot 4 holds an engine. The filters of the other slots stay 0 even
    // though the settings ask for 3 and 9.
    if (c.slot0 == nullptr) {
      for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(b->slot(i), nullptr);
        EXPECT_EQ(gm.engines[i].filter, 0u);
      }
    } else {
      ASSERT_NE(b->slot(0), nullptr);
      EXPECT_EQ(typeid(*b->slot(0)), *c.slot0);
      EXPECT_EQ(gm.engines[0].filter, ShortestPaths::kNoFilter);
      // Slots 1 to 3 have no engine yet, but their filters are already copied from the low, medium
      // and high settings, in that order.
      for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(b->slot(i), nullptr);
      EXPECT_EQ(gm.engines[1].filter, 3u);
      EXPECT_EQ(gm.engines[2].filter, 0u);
      EXPECT_EQ(gm.engines[3].filter, 9u);
    }
    EXPECT_EQ(gm.pathSense, c.internalSense);
    EXPECT_EQ(gm.graphSupport->pathSense, c.internalSense);
    // Compares addresses, not contents: the model points into the instance's own data, and with
    // NoneType there is no setup at all. Code that uses gm.setup has to test it first.
    EXPECT_EQ(gm.setup,
              c.internalSense == model::PathSense::Simple ? &b->instance->getData().setupData : nullptr);
    if (gm.setup != nullptr) {
      EXPECT_EQ(gm.setup->vertexCount, 4u);
      EXPECT_EQ(gm.setup->ngSets.size(), 4u);
    }
    EXPECT_EQ(gm.id, model::GraphModelId{0});
    EXPECT_EQ(gm.domain, model::Variable::Domain::Integer);
    EXPECT_EQ(gm.objective, std::vector<double>{4.0});  // 1.5 plus the target's cost
    EXPECT_EQ(gm.lowerBounds, std::vector<double>{0.0});
    EXPECT_EQ(gm.upperBounds, std::vector<double>{4.0});
    ASSERT_NE(gm.sourceTargets, nullptr);
    EXPECT_EQ(gm.sourceTargets->targets, std::vector<model::VertexId>{model::VertexId{3}});
    EXPECT_EQ(gm.sourceTargets->source, model::VertexId{0});
    EXPECT_FALSE(gm.setupData());
    gm.initializeRcspp();
    ASSERT_NE(gm.preprocessor, nullptr);
    // The preprocessor must remove nothing. Even the edge back to the source lies on a walk within
    // all bounds: 0, 1, 2, 3, 0, 2, 3 takes 6 edges and 7 vertices, against bounds of 10 and 50.
    const auto& filter = gm.preprocessor->getGraphFilter();
    for (std::size_t v = 0; v < 4; ++v) EXPECT_TRUE(filter.is_existing_vertex(v));
    for (std::size_t e = 0; e < edges.size(); ++e) EXPECT_TRUE(filter.is_existing_edge(e));
  }
}

TEST(GraphModelCreators, TargetCostEntersTheObjectiveHoweverSmall) {
  // The target's cost is added without any tolerance around zero: 2.0 with 1e-6 must give
  // 2.000001, and 2.0 with -3.0 must give -1.0. A cutoff that treats tiny costs as zero would fail
  // the small values.
  for (const auto& [cost, expected] : std::vector<std::pair<double, double>>{
           {1e-6, 2.0 + 1e-6}, {-1e-7, 2.0 - 1e-7}, {0.0, 2.0}, {1.5e-6, 2.0 + 1.5e-6}, {-3.0, -1.0}}) {
    IModel m;
    IGraph& g = m.addGraph(ring(false), {}, {0.0, 0.0, 0.0, cost}, {}, PS::Simple);
    m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(3), 2.0, 0.0, 1.0, IVariable::Domain::Binary, {},
                    {});
    auto b = create(m, 0);
    EXPECT_DOUBLE_EQ(b->gm().objective[0], expected) << cost;
  }
  // With no vertex costs at all, the objective is the subproblem's own 2.0. The empty cost list
  // must not be read at the target's index.
  IModel m;
  IGraph& g = m.addGraph(ring(false), {}, {}, {}, PS::Simple);
  m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(3), 2.0, 0.0, 1.0, IVariable::Domain::Binary, {},
                  {});
  EXPECT_EQ(create(m, 0)->gm().objective, std::vector<double>{2.0});
}

TEST(GraphModelCreators, PricerAlgorithmSelectsTheExactEngine) {
  IModel m;
  const auto edges = ring(true);
  // Each edge consumes 1 unit of "t", so the ring is no zero-time cycle. Such a cycle would bring
  // in the push engine whatever the setting, and algorithms 0 and 1 could not be told apart from
  // 2.
  IGraph& g =
      m.addGraph(edges, std::vector<double>(edges.size(), 1.0), {},
                 {windowRes(CT::Edge, "t", edges.size()), capacityRes(CT::Vertex, "q", 4)}, PS::Simple);
  m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(3), 0.0, 0.0, 1.0, IVariable::Domain::Binary, {},
                  {});
  Settings s;
  s.NumThreads = 1;
  for (uint32_t algorithm : {0u, 1u}) {
    s.Pricer_Algorithm = algorithm;
    EXPECT_EQ(typeid(*create(m, 0, s)->slot(4)), typeid(RcsppOf<LayoutVE_GV_S>));
  }
  s.Pricer_Algorithm = 2;
  EXPECT_EQ(typeid(*create(m, 0, s)->slot(4)), typeid(RcsppBasicPushOf<LayoutVE_GV_S>));
  // 3 is the first value beyond the known algorithms. The failure must come out of create itself,
  // not from a later solve.
  s.Pricer_Algorithm = 3;
  try {
    create(m, 0, s);
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Unknown pricer algorithm setting");
  }
}

TEST(GraphModelCreators, SharedGraphFlagReachesEverySupport) {
  IModel m;
  const auto edges = ring(true);
  IGraph& g = m.addGraph(edges, std::vector<double>(edges.size(), 1.0), {}, {}, PS::Simple);
  // The same content as g but a separate graph. Sharing is decided by the graph object, so h must
  // not count as shared although it equals g.
  IGraph& h = m.addGraph(edges, std::vector<double>(edges.size(), 1.0), {}, {}, PS::Simple);
  m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(3), 0.0, 0.0, 1.0, IVariable::Domain::Binary, {},
                  {});
  m.addSubproblem(g, makeId<VertexId>(1), makeId<VertexId>(3), 0.0, 0.0, 1.0, IVariable::Domain::Binary, {},
                  {});
  m.addSubproblem(h, makeId<VertexId>(0), makeId<VertexId>(3), 0.0, 0.0, 1.0, IVariable::Domain::Binary, {},
                  {});
  for (std::size_t i = 0; i < 3; ++i) {
    auto b = create(m, i);
    const auto* support = dynamic_cast<const GraphSupportNoResource<graph::G0>*>(b->gm().graphSupport.get());
    ASSERT_NE(support, nullptr);
    // Subproblems 0 and 1 both use g and must see the flag set; subproblem 2 is alone on h. The
    // flag is the same for both users of g, whichever is created first.
    EXPECT_EQ(support->graphShared, i < 2) << i;
    EXPECT_EQ(b->gm().id, model::GraphModelId{static_cast<uint32_t>(i)});
  }
}

// --- general rules ------------------------------------------------------------

struct GeneralFixture {
  // Feasibility rules come before update rules here, as in addSubproblem, while the tests declare
  // them the other way round. The ring has five edges, so edge-consuming resources need five
  // entries.
  GeneralFixture(std::vector<IResource> rs, std::vector<IRule> feasibility, std::vector<IRule> update,
                 PS sense = PS::NoneType) {
    const auto edges = ring(true);
    IGraph& g = model.addGraph(edges, std::vector<double>(edges.size(), 1.0), {}, std::move(rs), sense);
    model.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(3), 0.0, 0.0, 1.0, IVariable::Domain::Binary,
                        std::move(feasibility), std::move(update));
  }
  IModel model;
};

// Each consumption is a bit mask: vertices 1, 2 and 3 own the bits 1, 2 and 4, and vertex 0 owns
// none. The upper bound 7 is 1 + 2 + 4, so every combination of bits lies within the bounds.
IResource setRes(std::string name) {
  return IResource(CT::Vertex, {0, 1, 2, 4}, BT::Vertex, {0, 0, 0, 0}, {7, 7, 7, 7}, std::move(name));
}

TEST(GraphModelCreators, GeneralRulesGetTheirKindsNamesAndOneDominanceEntryPerLabelInt) {
  // Update rules and feasibility rules in different orders: the tables
  // follow the label ints the update rules write.
  std::vector<IRule> update{IRule(RT::Window, {"a"}, "ua"), IRule(RT::MutuallyExclusiveSets, {"s"}, "us"),
                            IRule(RT::Capacity, {"q"}, "uq"), IRule(RT::Window, {"w"}, "uw")};
  // The second entry here refers to the third update rule, and the last one to the second.
  // Positions in the two lists therefore disagree, and an index taken from the wrong list is
  // visible in the names below.
  std::vector<IRule> feasibility{
      IRule(RT::Window, {"a"}, {"ua"}, "fa"), IRule(RT::Capacity, {"q"}, {"uq"}, "fq"),
      IRule(RT::Window, {"w"}, {"uw"}, "fw"), IRule(RT::MutuallyExclusiveSets, {"s"}, {"us"}, "fs")};
  for (PS sense : {PS::NoneType, PS::Simple}) {
    GeneralFixture f({windowRes(CT::Vertex, "a", 4), setRes("s"), capacityRes(CT::Vertex, "q", 4),
                      windowRes(CT::Vertex, "w", 4)},
                     feasibility, update, sense);
    auto b = create(f.model, 0);
    ASSERT_EQ(b->instance->getInstanceType(), InstanceType::General);
    const auto& d = b->instance->getData();
    ASSERT_EQ(d.update.rules.size(), 4u);
    ASSERT_EQ(d.hard.rules.size(), 4u);
    // The number in a rule name is the label int. Resource "a" consumes on vertices, yet its rule
    // is a VE one, because the rule in first position reads edge data; "w", the same kind of
    // resource in fourth position, becomes VV.
    EXPECT_EQ(std::get<3>(d.update.rules[0]).name, "updateVE0");
    EXPECT_EQ(std::get<5>(d.update.rules[1]).name, "updateMaxVV1");
    EXPECT_EQ(std::get<0>(d.update.rules[2]).name, "updateGV2");
    EXPECT_EQ(std::get<4>(d.update.rules[3]).name, "updateVV3");
    EXPECT_EQ(std::get<0>(d.hard.rules[0]).name, "hardVE0");
    // Feasibility rule 1 checks "uq", which writes label int 2, so the name ends in 2 and not in
    // 1.
    EXPECT_EQ(std::get<2>(d.hard.rules[1]).name, "hardGV2");
    EXPECT_EQ(std::get<1>(d.hard.rules[2]).name, "hardVV3");
    EXPECT_EQ(std::get<3>(d.hard.rules[3]).name, "hardMaxVV1");
    using DT = DominanceType;
    std::vector<DT> fw{DT::LessEqual, DT::Subset, DT::LessEqual, DT::LessEqual};
    // Backward search turns the numeric comparisons round to GreaterEqual, but a set entry stays
    // Subset in both directions.
    std::vector<DT> bw{DT::GreaterEqual, DT::Subset, DT::GreaterEqual, DT::GreaterEqual};
    // Simple paths append seven further label ints after the four rule ints, with the same
    // dominance in both directions. They start at index 4, and the count becomes 4 + 7 = 11.
    if (sense == PS::Simple) {
      for (auto* t : {&fw, &bw})
        t->insert(t->end(), {DT::Subset, DT::Subset, DT::Subset, DT::LessEqual2Bit, DT::LessEqual2Bit,
                             DT::LessEqual3Bit, DT::LessEqual3Bit});
      ASSERT_NE(d.ngGeneral, nullptr);
      EXPECT_EQ(d.ngGeneral->resourceIndex, 4u);
      EXPECT_EQ(b->instance->getNumResources(), 11u);
    } else {
      EXPECT_EQ(d.ngGeneral, nullptr);
      EXPECT_EQ(b->instance->getNumResources(), 4u);
    }
    EXPECT_EQ(d.dominanceTypesForward, fw);
    EXPECT_EQ(d.dominanceTypesBackward, bw);
    EXPECT_EQ(b->instance->getUpdateRuleIndex().at("uq"), 2u);
    b->gm().initializeRcspp();
  }
}

TEST(GraphModelCreators, GeneralTablesFollowTheUpdateRulesWhenTheListsDiffer) {
  // Two update rules of one name, one feasibility rule: every update rule
  // gets its label int, the name keeps the first, and the dominance tables
  // have one entry per label int, not per feasibility rule.
  std::vector<IRule> update{IRule(RT::Window, {"a"}, "u"), IRule(RT::Capacity, {"b"}, "u")};
  // Only the first name in a feasibility rule's update list is looked up. No update rule is called
  // "ignored", and creation must still succeed.
  std::vector<IRule> feasibility{IRule(RT::Window, {"a"}, {"u", "ignored"}, "f")};
  // Resource "s" belongs to no rule and must get no label int: three resources, but two update
  // rules and so a count of 2.
  GeneralFixture f({windowRes(CT::Vertex, "a", 4), capacityRes(CT::Edge, "b", 5), setRes("s")}, feasibility,
                   update);
  auto b = create(f.model, 0);
  const auto& d = b->instance->getData();
  EXPECT_EQ(b->instance->getNumResources(), 2u);
  // The second "u" must not overwrite the first entry. Otherwise the feasibility rule on "a" would
  // check label int 1, which holds the consumption of "b".
  EXPECT_EQ(b->instance->getUpdateRuleIndex().at("u"), 0u);
  EXPECT_EQ(d.update.rules.size(), 2u);
  EXPECT_EQ(d.hard.rules.size(), 1u);
  EXPECT_EQ(d.dominanceTypesForward,
            (std::vector<DominanceType>{DominanceType::LessEqual, DominanceType::LessEqual}));
  EXPECT_EQ(d.dominanceTypesBackward,
            (std::vector<DominanceType>{DominanceType::GreaterEqual, DominanceType::GreaterEqual}));
  b->gm().initializeRcspp();
  // No result is compared. The search only has to run through with two label ints and a single
  // feasibility rule.
  b->gm().engines[ShortestPaths::Exact].engine->solve();
}

TEST(GraphModelCreators, GeneralRuleErrors) {
  const std::vector<IResource> rs{windowRes(CT::Vertex, "a", 4), setRes("s"), capacityRes(CT::Edge, "b", 5)};
  // The rule lists are empty, so that each rule below is created by a direct call and each failure
  // stands alone.
  GeneralFixture f(rs, {}, {});
  Settings s;
  Exec exec(quietLogger(), &s);
  GraphInstance gi(&quietLogger(), &s, InstanceType::General);
  auto graph = gi.createGraph(*f.model.subproblems()[0].graph);
  // Only std::domain_error is caught. Any other exception leaves the lambda and ends the test,
  // while a missing one is recorded and the remaining checks still run.
  auto expectError = [](auto&& fn, const std::string& message) {
    try {
      fn();
      ADD_FAILURE() << "no exception for " << message;
    } catch (const std::domain_error& e) {
      EXPECT_EQ(e.what(), message);
    }
  };
  SubproblemInstance spi(quietLogger(), &s, &exec, gi, false);
  expectError([&] { spi.createWindowCapacityRule(true, false, IRule(RT::Window, {"x"}, "u"), 0); },
              "Resource id 'x' is invalid ");
  // Resource "s" itself is suitable; the first position alone causes the refusal. The next call is
  // the reverse: a later position, but a resource with edge consumption.
  expectError(
      [&] {
        spi.createMutuallyExclusiveSetsRule(false, true, IRule(RT::MutuallyExclusiveSets, {"s"}, "u"), 1);
      },
      "Rule 'MutuallyExclusiveSets' invalid - is first resource or have edge consumption or bounds");
  expectError(
      [&] {
        spi.createMutuallyExclusiveSetsRule(true, false, IRule(RT::MutuallyExclusiveSets, {"b"}, "u"), 1);
      },
      "Rule 'MutuallyExclusiveSets' invalid - is first resource or have edge consumption or bounds");
  expectError(
      [&] {
        spi.createWindowCapacityRule(false, false, IRule(RT::Window, std::vector<std::string>{}, "u"), 0);
      },
      "Rule 'u' names no resource");
  // In first position a rule reads edge int data, which a set resource
  // does not have.
  expectError([&] { spi.createWindowCapacityRule(true, true, IRule(RT::Window, {"s"}, "w"), 0); },
              "Rule 'w' cannot read resource 's': it has no edge data in this graph");
  // A capacity with edge consumption after the first is a window on edges.
  spi.createWindowCapacityRule(false, false, IRule(RT::Capacity, {"b"}, "u"), 0);
  EXPECT_EQ(std::get<0>(spi.getData().hard.rules.back()).name, "hardVE0");
  // The property follows the consumption and bounds of the resource, not the rule kind chosen for
  // it: 0, as in the "GE" row, although the rule is named VE.
  EXPECT_EQ(spi.getData().ruleProperties.back(), 0);
}

TEST(GraphModelCreators, FeasibilityRuleOnUnknownUpdateRuleIsRefused) {
  std::vector<IRule> update{IRule(RT::Window, {"a"}, "ua"), IRule(RT::Capacity, {"b"}, "ub")};
  std::vector<IRule> feasibility{IRule(RT::Window, {"a"}, {"ua"}, "fa"),
                                 IRule(RT::Capacity, {"b"}, {"ub"}, "fb")};
  GeneralFixture f({windowRes(CT::Vertex, "a", 4), capacityRes(CT::Edge, "b", 5), setRes("s")}, feasibility,
                   update);
  ISubproblem sp = f.model.subproblems()[0];
  // sp is a copy, so the model keeps its valid rules. The first feasibility rule still resolves;
  // the bad name sits in the second, which shows that the lookup is done for later rules too.
  sp.feasibilityRules[1].rules = {"nope"};
  Settings s;
  Exec exec(quietLogger(), &s);
  GraphInstance gi(&quietLogger(), &s, InstanceType::General);
  auto graph = gi.createGraph(*sp.graph);
  SubproblemInstance spi(quietLogger(), &s, &exec, gi, false);
  try {
    spi.createAdditionalResources(sp);
    FAIL();
  } catch (const std::domain_error& e) {
    EXPECT_STREQ(e.what(), "Update rule id 'nope' is invalid ");
  }
}

// Bounds per edge are refused before graph building; a direct call meets
// the rule's own refusal, first rule or not.
TEST(GraphModelCreators, WindowOnEdgeBoundsIsRefused) {
  Settings s;
  Exec exec(quietLogger(), &s);
  const IResource edgeBound(CT::Edge, {1, 1}, BT::Edge, {0, 0}, {5, 5}, "e");
  // The constructor from type and maps needs no built graph. The maps are kept by pointer, so
  // slots and resources are declared before spi and outlive it.
  SubproblemInstance::SlotMap slots{{"e", 0}};
  SubproblemInstance::ResourceMap resources{{"e", &edgeBound}};
  SubproblemInstance spi(quietLogger(), &s, &exec, InstanceType::General, &slots, &slots, &resources, false);
  for (const bool first : {true, false})
    for (const bool update : {true, false}) {
      try {
        spi.createWindowCapacityRule(update, first, IRule(RT::Window, {"e"}, "u"), 0);
        ADD_FAILURE() << "no exception";
      } catch (const std::domain_error& e) {
        EXPECT_STREQ(e.what(), "Rule 'Window' or 'Capacity' invalid");
      }
    }
  // The refusal must come before anything is stored: after four failed calls neither list holds a
  // partly built rule.
  EXPECT_TRUE(spi.getData().hard.rules.empty());
  EXPECT_TRUE(spi.getData().update.rules.empty());
}

TEST(GraphModelCreators, TypeAboveEightIsRefused) {
  Settings s;
  Exec exec(quietLogger(), &s);
  SubproblemInstance::SlotMap slots;
  SubproblemInstance::ResourceMap resources;
  // Construction accepts the unknown type. It is refused only when a method chooses by type, and
  // each of the two methods has to check for itself.
  SubproblemInstance spi(quietLogger(), &s, &exec, static_cast<InstanceType>(9), &slots, &slots, &resources,
                         false);
  EXPECT_THROW(spi.setRuleProps(), std::logic_error);
  EXPECT_THROW((void)spi.getNegativeCostPropType(), std::logic_error);
}

// --- a small vehicle-routing pricing problem against brute force -----------


int64_t priceExact(Built& b, const Vrp& v, bool ng) {
  // Prices once with the exact engine and returns the least reduced cost, or INT64_MAX when the
  // engine stored no path. The steps keep a fixed order: ng-sets, setupData, duals,
  // initializeRcspp, solve.
  model::GraphModel& gm = b.gm();
  if (ng) {
    // The ng-sets made at creation are replaced by those the brute force uses, and setupData runs
    // again on them. gm.setup is null for NoneType models, so ng may be true only for Simple ones.
    gm.setup->ngSets = v.ngSets;
    EXPECT_FALSE(gm.setupData());
  }
  std::unordered_map<model::VertexId, double> duals;
  for (unsigned i = 0; i < v.n(); ++i) duals[model::VertexId{i}] = v.duals[i];
  gm.graphSupport->setDuals(duals, {}, false);
  gm.graphSupport->setTargetDuals({0.0});
  gm.initializeRcspp();
  RcsppInterface& exact = *gm.engines[ShortestPaths::Exact].engine;
  exact.clearGraphSupport();
  exact.solve();
  int64_t best = INT64_MAX;
  for (const FoundPath& p : exact.getPaths()) {
    best = std::min(best, p.reducedCost);
    // The cost is recomputed from the path's edges. A wrong edge list or a wrong stored cost is
    // caught on each path, even when the minimum happens to be right.
    EXPECT_EQ(exact.calculateReducedCost(p.edges, 0), p.reducedCost);
  }
  return best;
}

// The reduced costs of the paths in the store after one exact pricing
// under a path quota, ascending.
std::vector<int64_t> pricedCosts(const Vrp& v, uint32_t algorithm, uint32_t threads, std::size_t quota) {
  // Declared before b so that it is destroyed after it; vrpModel fills it and b refers to it.
  IModel m;
  auto b = vrpModel(v, PS::Simple, algorithm, threads, m);
  // Has to be set before priceExact, since the search inside it works under the quota.
  b->gm().graphSupport->pathQuota = quota;
  priceExact(*b, v, true);
  std::vector<int64_t> costs;
  for (const FoundPath& p : b->gm().graphSupport->paths) costs.push_back(p.reducedCost);
  // The store is not in cost order, and the caller compares prefixes, so the costs are sorted
  // first.
  std::sort(costs.begin(), costs.end());
  return costs;
}

// A bound at the k-th least cost found so far never turns away one of the
// k cheapest paths that a search without any bound stores.
TEST(GraphModelCreators, PathQuotaKeepsTheCheapestPathsOfAnUnboundedSearch) {
  // Counts the comparisons that involve more than one path, so that the test cannot pass merely
  // because the random problems had few paths.
  int compared = 0;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    const Vrp v = randomVrp(seed);
    for (uint32_t algorithm : {0u, 2u})
      for (uint32_t threads : {1u, 4u}) {
        // A quota of 2^40 is never reached here, so this run stands for the search without a
        // bound.
        const std::vector<int64_t> all = pricedCosts(v, algorithm, threads, std::size_t{1} << 40);
        for (const std::size_t quota : {1u, 2u, 5u}) {
          const std::vector<int64_t> kept = pricedCosts(v, algorithm, threads, quota);
          // The unbounded search may hold fewer paths than the quota: with quota 5 and three
          // paths, k is 3. More than k paths may be kept, because those stored before the bound
          // tightened can remain.
          const std::size_t k = std::min(quota, all.size());
          ASSERT_GE(kept.size(), k);
          // Costs are compared, not paths, so that ties between different paths of equal cost do
          // not matter.
          EXPECT_TRUE(std::equal(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(k), kept.begin()))
              << "seed " << seed << " algorithm " << algorithm << " threads " << threads << " quota " << quota;
          if (k > 1) ++compared;
        }
      }
  }
  // Of the 96 combinations, the 32 with quota 1 never count, which leaves at most 64.
  EXPECT_GT(compared, 20);
}

TEST(GraphModelCreators, VrpExactEngineMatchesBruteForceOverNgRoutes) {
  int priced = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    const Vrp v = randomVrp(seed);
    const int64_t oracle = bruteForce(v, true);
    for (uint32_t algorithm : {0u, 2u}) {
      for (uint32_t threads : {1u, 4u}) {
        IModel m;
        auto b = vrpModel(v, PS::Simple, algorithm, threads, m);
        ASSERT_EQ(b->instance->getInstanceType(), InstanceType::VE_GV);
        ASSERT_EQ(typeid(*b->slot(4)),
                  algorithm == 0 ? typeid(RcsppOf<LayoutVE_GV_S>) : typeid(RcsppBasicPushOf<LayoutVE_GV_S>));
        const int64_t found = priceExact(*b, v, true);
        // Engines keep only paths below minus one unit per edge.
        if (oracle < -100) {
          EXPECT_EQ(found, oracle) << "seed " << seed << " algorithm " << algorithm << " threads " << threads;
          ++priced;
        } else {
          // INT64_MAX is what priceExact returns for an empty path list, so here the engine must
          // have stored nothing at all.
          EXPECT_EQ(found, INT64_MAX) << "seed " << seed;
        }
      }
    }
  }
  // Each seed adds 4 or nothing, once per algorithm and thread count, so at least three of the
  // twelve seeds must have a path worth keeping.
  EXPECT_GT(priced, 8);
}

// Walks through both depots and zero-time edges: the exact level is exact
// on them, and a cycle of zero time is handed to the push solver.
TEST(GraphModelCreators, OtherShapesMatchBruteForce) {
  using testing::VrpShape;
  int priced = 0;
  for (const VrpShape shape : {VrpShape{true, false, false}, VrpShape{false, true, false},
                               VrpShape{false, false, true}, VrpShape{true, false, true}})
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      const Vrp v = randomVrp(seed, shape);
      // The oracle and the model must use the same path rule: ng-routes with a Simple model, or
      // free walks with a NoneType one. Mixing them would compare minima over different path sets.
      for (const bool ng : {false, true}) {
        const int64_t oracle = bruteForce(v, ng);
        for (uint32_t algorithm : {0u, 2u})
          for (uint32_t threads : {1u, 8u}) {
            IModel m;
            auto b = vrpModel(v, ng ? PS::Simple : PS::NoneType, algorithm, threads, m);
            // A zero-time cycle overrides the setting: even algorithm 0 must then get the push
            // engine.
            const bool push = algorithm == 2 || shape.zeroTimeCycle;
            if (ng) {
              EXPECT_EQ(typeid(*b->slot(4)), push ? typeid(RcsppBasicPushOf<LayoutVE_GV_S>)
                                                  : typeid(RcsppOf<LayoutVE_GV_S>));
            } else {
              EXPECT_EQ(typeid(*b->slot(4)),
                        push ? typeid(RcsppBasicPushOf<LayoutVE_GV>) : typeid(RcsppOf<LayoutVE_GV>));
            }
            const int64_t found = priceExact(*b, v, ng);
            const std::string where = "seed " + std::to_string(seed) + " algorithm " + std::to_string(algorithm) +
                                      " threads " + std::to_string(threads) + " ng " + std::to_string(ng);
            if (oracle < -100) {
              EXPECT_EQ(found, oracle) << where;
              ++priced;
            } else {
              EXPECT_EQ(found, INT64_MAX) << where;
            }
          }
      }
    }
  // Each mix of shape, seed and path rule adds 4 or nothing, so at least 11 of the 48 must have a
  // path below the threshold.
  EXPECT_GT(priced, 40);
}

TEST(GraphModelCreators, VrpWithCyclesMatchesBruteForceWithoutMemory) {
  for (uint32_t seed = 20; seed <= 25; ++seed) {
    const Vrp v = randomVrp(seed);
    const int64_t oracle = bruteForce(v, false);
    IModel m;
    // NoneType allows repeated vertices, matching bruteForce without ng-sets. The model then has
    // no setup, which is why priceExact is called with ng false.
    auto b = vrpModel(v, PS::NoneType, 0, 1, m);
    ASSERT_EQ(typeid(*b->slot(4)), typeid(RcsppOf<LayoutVE_GV>));
    EXPECT_EQ(b->gm().setup, nullptr);
    const int64_t found = priceExact(*b, v, false);
    if (oracle < -100) {
      EXPECT_EQ(found, oracle) << "seed " << seed;
    }
  }
}

}  // namespace
}  // namespace ravlen::instance
