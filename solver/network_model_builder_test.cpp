// Set-up of graphs and graph models: counts, shared graphs, the lookup of
// subproblems, thread counts and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "solver/solver_test_util.hpp"

namespace ravlen {
namespace {

using namespace solver_testing;

// The same model is built with one and with eight threads, and both builds must give identical
// counts, ids and pointers. The graph in the middle has no subproblem, so an index that follows
// graphs and one that follows subproblems come apart after it.
TEST(NetworkModelBuilder, GraphsCountsAndLookup) {
  for (const uint32_t threads : {1u, 8u}) {
    IModel m;
    const IGraph& shared = addPlainGraph(m, {{0, 1}, {1, 2}, {0, 2}});
    addPlainGraph(m, {{0, 1}});  // used by no subproblem
    const IGraph& alone = addPlainGraph(m, {{0, 1}, {1, 2}});
    const ISubproblem& a = addPlainSubproblem(m, shared, 0, 2);
    const ISubproblem& b = addPlainSubproblem(m, shared, 0, 2);
    const ISubproblem& c = addPlainSubproblem(m, alone, 0, 1);
    const auto built = build(m, threads);
    const auto& net = built->network;
    ASSERT_EQ(net.graphData.size(), 3u);
    // The use count is the number of subproblems naming the graph, here 2, 0 and 1. The graph
    // object is marked as shared when two of them stand on it and not when a single one does.
    EXPECT_EQ(net.graphData[0].useCount, 2u);
    EXPECT_EQ(net.graphData[1].useCount, 0u);
    EXPECT_EQ(net.graphData[2].useCount, 1u);
    EXPECT_TRUE(net.graphData[0].graph->shared);
    EXPECT_FALSE(net.graphData[2].graph->shared);
    for (std::size_t g = 0; g < 3; ++g) {
      // This also holds for g = 1: a graph that no subproblem uses is still built and keeps its
      // own id, so later graphs do not move up.
      ASSERT_TRUE(net.graphData[g].graph);
      EXPECT_EQ(model::value(net.graphData[g].graph->graph_id), g);
    }
    ASSERT_EQ(net.graphModels.size(), 3u);
    EXPECT_EQ(net.graphModels[0].graph, net.graphData[0].graph.get());
    EXPECT_EQ(net.graphModels[1].graph, net.graphData[0].graph.get());
    // Graph models are numbered by subproblem, not by graph. The third subproblem gets model 2 and
    // points at graph 2, while models 0 and 1 share the object of graph 0.
    EXPECT_EQ(net.graphModels[2].graph, net.graphData[2].graph.get());
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(net.graphModels[i].id, gmId(i));
    EXPECT_EQ(built->builder->graphInstances().size(), 3u);
    EXPECT_EQ(built->builder->subproblemInstances().size(), 3u);
    // Same target, separate keys: the key starts with the graph model.
    EXPECT_EQ(built->builder->getSubproblem(gmId(0), vid(2)), &a);
    EXPECT_EQ(built->builder->getSubproblem(gmId(1), vid(2)), &b);
    EXPECT_EQ(built->builder->getSubproblem(gmId(2), vid(1)), &c);
    // Vertex 2 does exist in the graph of model 2, but its subproblem ends at vertex 1, so the key
    // (2, 2) has no entry and the lookup must throw rather than return a near match.
    try {
      built->builder->getSubproblem(gmId(2), vid(2));
      ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "Non-existing subproblem with GraphModelId=2, TargetId=2");
    }
  }
}

// Two halves of a model on their own: variables without graphs still reach the linear part, and a
// graph without subproblems is built but yields neither a graph model nor an entry in the
// subproblem map.
TEST(NetworkModelBuilder, ModelsWithoutGraphsOrSubproblems) {
  IModel linearOnly;
  linearOnly.addVariable(1.0, 0.0, 1.0, IVariable::Domain::Binary);
  const auto a = build(linearOnly);
  EXPECT_TRUE(a->network.graphData.empty());
  EXPECT_TRUE(a->builder->graphInstances().empty());
  EXPECT_EQ(a->network.linear.variables.size(), 1u);

  IModel graphsOnly;
  addPlainGraph(graphsOnly, {{0, 1}});
  const auto b = build(graphsOnly);
  ASSERT_EQ(b->network.graphData.size(), 1u);
  EXPECT_TRUE(b->network.graphData[0].graph);
  EXPECT_TRUE(b->network.graphModels.empty());
  EXPECT_TRUE(b->builder->subproblemMap().empty());
}

TEST(NetworkModelBuilder, FirstRuleResourceIsLaidOutFirst) {
  // The only rule names the second resource: the graph is built with it
  // in the first slots, so the fixed window-capacity layout still fits.
  IModel m;
  std::vector<IEdge> edges{edge(0, 0, 1), edge(1, 1, 2)};
  std::vector<IResource> rs;
  // Vertex consumption has one number per vertex (three), edge consumption one per edge (two).
  rs.emplace_back(IResource::ConsumptionType::Vertex, std::vector<int>{0, 1, 0},
                  IResource::BoundsType::Global, 5, "load");
  rs.emplace_back(IResource::ConsumptionType::Edge, std::vector<int>{1, 1}, IResource::BoundsType::Vertex,
                  std::vector<int>{0, 0, 0}, std::vector<int>{9, 9, 9}, "time");
  const IGraph& g = m.addGraph(edges, {1.0, 1.0}, {}, rs, IGraph::PathSense::Simple);
  m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(2), 0.0, 0.0, 1.0, IVariable::Domain::Integer, {},
                  {IRule(IRule::Type::Window, {"time"}, "w")});
  const auto b = build(m);
  const auto& gi = *b->builder->graphInstances()[0];
  // "time" is second in the resource list, so slot 0 can only come from the rule that names it.
  EXPECT_EQ(gi.getVertexSlotMap().at("time"), 0u);
  // Without the subproblems the list order holds: "load" comes first.
  instance::GraphInstance listOrder(&quietLogger(), &b->settings,
                                    instance::Factory::getInstanceType(g, m.subproblems(), m.constraints()));
  listOrder.createGraph(g);
  EXPECT_NE(listOrder.getVertexSlotMap().at("time"), 0u);
  EXPECT_EQ(b->network.graphModels.size(), 1u);
}

// Bounds per edge, which no rule reads: refused when the graph is built.
void addEdgeBoundGraph(IModel& m) {
  std::vector<IResource> rs;
  rs.emplace_back(IResource::ConsumptionType::Edge, std::vector<int>{1, 1}, IResource::BoundsType::Edge,
                  std::vector<int>{0, 0}, std::vector<int>{5, 5}, "t");
  const IGraph& g = m.addGraph({edge(0, 0, 1), edge(1, 1, 2)}, {1.0, 1.0}, {}, rs, IGraph::PathSense::Simple);
  m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(2), 0.0, 0.0, 1.0, IVariable::Domain::Integer, {},
                  {IRule(IRule::Type::Window, {"t"}, "w")});
}

// Returns the message of a failed build and "" for one that succeeds, so callers can compare both
// outcomes as strings.
std::string failure(const IModel& m, uint32_t threads) {
  try {
    build(m, threads);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(NetworkModelBuilder, FirstFailingGraphIsRethrown) {
  const std::string negativeCycle =
      "Graph not supported yet. Possible negative cost-cycles in graph. Please provide a resource contraint.";
  IModel late;
  addEdgeBoundGraph(late);
  // The text for edge bounds is taken from a real failure instead of being spelled out. It only
  // has to be non-empty and differ from the cycle message, otherwise the comparison below could
  // not tell which graph was reported.
  const std::string edgeBounds = failure(late, 1);
  ASSERT_NE(edgeBounds, "");
  ASSERT_NE(edgeBounds, negativeCycle);
  for (const uint32_t threads : {1u, 8u}) {
    IModel m;
    addPlainGraph(m, {{0, 1}});
    // Walks on a cycle with a negative cost and no resource.
    m.addGraph({edge(0, 0, 1), edge(1, 1, 0), edge(2, 1, 2)}, {1.0, -3.0, 1.0}, {}, {}, IGraph::PathSense::NoneType);
    // Graph 1 fails on its cycle 0-1-0 of cost 1 - 3 = -2, and graphs 2 to 7 fail on their bounds.
    // With eight threads a later graph may fail sooner in time, yet the message must be that of
    // the lowest failing index.
    for (int k = 0; k < 6; ++k) addEdgeBoundGraph(m);
    EXPECT_EQ(failure(m, threads), negativeCycle) << threads;
  }
}

// Subproblem and variable costs take any number when added; the build
// refuses those the solver cannot take, naming the first such item.
TEST(NetworkModelBuilder, ObjectivesBeyondTheSolverAreRefused) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  const std::string tail = " is not a finite number of magnitude at most 1e+09";
  struct Case {
    std::vector<double> subproblemCosts;
    std::vector<double> variableCosts;
    std::string error;
  };
  // The limit itself is accepted with either sign, as the first case shows. The index in a message
  // is the position within its own list, and the last case, where both lists are bad, fixes that
  // subproblems are reported before variables.
  const std::vector<Case> cases = {
      {{1e9, -1e9}, {-1e9, 0.0}, ""},
      {{0.0, nan}, {}, "Cost nan of subproblem 1" + tail},
      {{-inf}, {}, "Cost -inf of subproblem 0" + tail},
      {{1.0}, {0.0, 2e9}, "Cost 2000000000 of master variable 1" + tail},
      {{}, {1e30}, "Cost 1e+30 of master variable 0" + tail},
      {{inf}, {nan}, "Cost inf of subproblem 0" + tail},
  };
  for (const Case& c : cases) {
    IModel m;
    const IGraph& g = addPlainGraph(m, {{0, 1}});
    for (const double obj : c.subproblemCosts)
      addPlainSubproblem(m, g, 0, 1, 0.0, IVariable::Domain::Integer, obj);
    for (const double obj : c.variableCosts) m.addVariable(obj, 0.0, 1.0, IVariable::Domain::Continuous);
    EXPECT_EQ(failure(m, 1), c.error);
  }
}

}  // namespace
}  // namespace ravlen
