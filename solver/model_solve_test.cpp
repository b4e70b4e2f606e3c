// IModel::solve on small models past the routing shape: a released graph
// ahead of a kept one, Integer and Continuous subproblems on one graph
// under vertex and edge branching, LP solutions without a branching
// candidate that are no solutions yet (a cycle the ng-sets may not hold,
// a mix of walks of path sense N, walks of a closed tour that pass its
// source), and the log of a search that ends without a proof.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "master/master_test_util.hpp"
#include "model/seams.hpp"
#include "solver/ravlen_solver.hpp"
#include "solver/solver_test_util.hpp"

namespace ravlen {
namespace {

using namespace solver_testing;
using Sense = IConstraint::Sense;
using Arcs = std::vector<std::pair<uint32_t, uint32_t>>;

class ModelSolve : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = setSolverFactory(nullptr);
    registerSolver();
  }
  void TearDown() override { setSolverFactory(previous_); }

 private:
  SolverFactory previous_ = nullptr;
};

void quiet(IModel& m) {
  m.setParam("LogFilepath", "");
  m.setParam("LogLevel", 6u);
}

Arcs arcs(const IPath& p) {
  Arcs out;
  for (const IEdge* e : p.edges) out.emplace_back(idValue(e->source), idValue(e->target));
  return out;
}

std::vector<IEdge> edgeList(const Arcs& pairs) {
  std::vector<IEdge> edges;
  for (uint32_t k = 0; k < pairs.size(); ++k) edges.push_back(edge(k, pairs[k].first, pairs[k].second));
  return edges;
}

// A time resource of one unit per edge with the window [0, ub] at every
// vertex.
std::vector<IResource> timeWindow(std::size_t edges, std::size_t vertices, int ub) {
  std::vector<IResource> rs;
  rs.emplace_back(IResource::ConsumptionType::Edge, std::vector<int>(edges, 1), IResource::BoundsType::Vertex,
                  std::vector<int>(vertices, 0), std::vector<int>(vertices, ub), "time");
  return rs;
}

const IRule kWindow{IRule::Type::Window, {"time"}, "w"};

// Graph 0 has no path from 0 to 3 under its window, so presolve releases it
// and the kept graph 1 becomes graph 0 inside the solver. Graph 1 is the
// chain graph 0 -> 1 -> 2 -> 3 (cost 3, contracted into one edge), with
// 0 -> 5 -> 3 (cost 10) and 0 -> 1 -> 2 -> 5 -> 3 (cost 12) beside it.
TEST_F(ModelSolve, PathsOfAGraphKeptBehindAReleasedOneUseItsOwnEdges) {
  struct Case {
    std::string name;
    Arcs released;
    bool throughFive;  // a constraint on graph 1: leave vertex 5 once
    double cost;
    Arcs path;
  };
  const Arcs few{{0, 1}, {2, 3}};
  const Arcs many{{0, 1}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 2}};
  const std::vector<Case> cases{
      {"released graph with fewer edges", few, false, 3.0, {{0, 1}, {1, 2}, {2, 3}}},
      {"released graph with more edges", many, false, 3.0, {{0, 1}, {1, 2}, {2, 3}}},
      {"vertex row on the kept graph", many, true, 10.0, {{0, 5}, {5, 3}}},
  };
  for (const Case& c : cases) {
    IModel m;
    quiet(m);
    const std::size_t n = c.released == few ? 4 : 10;
    const IGraph& released =
        m.addGraph(edgeList(c.released), std::vector<double>(c.released.size(), 1.0), {},
                   timeWindow(c.released.size(), n, 9), IGraph::PathSense::Simple);
    const IGraph& kept = addPlainGraph(m, {{0, 1}, {1, 2}, {2, 3}, {2, 5}, {5, 3}, {0, 5}, {3, 4}},
                                       {1.0, 1.0, 1.0, 5.0, 5.0, 5.0, 1.0});
    m.addSubproblem(released, makeId<VertexId>(0), makeId<VertexId>(3), 0.0, 0.0, 1.0,
                    IVariable::Domain::Integer, {}, {kWindow});
    addPlainSubproblem(m, kept, 0, 3, 1.0);
    if (c.throughFive) {
      GraphExprs expr;
      expr[kept.id].vertexTerms = {{1.0, kept.vertices[5]}};
      m.addConstraint({}, {}, std::move(expr), Sense::GreaterEqual, 1.0, false);
    }
    ASSERT_TRUE(m.solve()) << c.name;
    const ISolution* best = m.getSolution(0);
    ASSERT_NE(best, nullptr) << c.name;
    EXPECT_DOUBLE_EQ(best->cost, c.cost) << c.name;
    ASSERT_EQ(best->paths.size(), 1u) << c.name;
    EXPECT_EQ(best->paths[0].subproblem, &m.subproblems()[1]) << c.name;
    EXPECT_EQ(arcs(best->paths[0]), c.path) << c.name;
    for (const IEdge* e : best->paths[0].edges) EXPECT_EQ(e->graphId, kept.id) << c.name;
  }
}

// Errors of the engines name the user's graph: graph 1, kept behind the
// released graph 0, has walks of path sense N around the cycle 1 -> 2 -> 1
// of negative cost on which no resource grows.
TEST_F(ModelSolve, EnginesNameTheUserGraphBehindAReleasedOne) {
  IModel m;
  quiet(m);
  const Arcs few{{0, 1}, {2, 3}};
  const IGraph& released = m.addGraph(edgeList(few), {1.0, 1.0}, {}, timeWindow(few.size(), 4, 9),
                                      IGraph::PathSense::Simple);
  std::vector<IResource> rs;
  rs.emplace_back(IResource::ConsumptionType::Edge, std::vector<int>{1, 0, 0, 1},
                  IResource::BoundsType::Vertex, std::vector<int>(4, 0), std::vector<int>(4, 9), "time");
  const IGraph& kept = m.addGraph(edgeList({{0, 1}, {1, 2}, {2, 1}, {2, 3}}), {1.0, -1.0, -1.0, 1.0}, {}, rs,
                                  IGraph::PathSense::NoneType);
  for (const IGraph* g : {&released, &kept})
    m.addSubproblem(*g, makeId<VertexId>(0), makeId<VertexId>(3), 0.0, g == &kept ? 1.0 : 0.0, 1.0,
                    IVariable::Domain::Integer, {}, {kWindow});
  try {
    m.solve();
    FAIL() << "no error";
  } catch (const std::domain_error& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("Graph 1: ", 0), 0u) << text;
  }
}

// Integer and Continuous subproblems from 0 to the last vertex of one
// resource-free graph, a row that wants half a path through one vertex
// (or over one edge), which only the Continuous subproblem may give, and
// a master variable. The LP first routes half an Integer path there, so
// the search branches on vertex and edge totals of the Integer paths.
//   - "two Integer": the Integer paths through vertex 2 cost 13 or 16 with
//     the vertex costs, so the optimum takes half of 0 -> 2 -> 4 (13) on
//     the Continuous subproblem (objective 2), with the gain of 6 from the
//     variable: -6 + 0.5 * 15 = 1.5. The edge (0, 2) carries the same paths.
//   - "new Continuous path": half of 0 -> 1 -> 2 -> 4 (7, objective 3)
//     minus the variable's 1 is 4; the child that keeps Integer paths off
//     vertex 1 must price that path on the Continuous subproblem.
//   - "forced edge": half of 0 -> 1 -> 2 -> 3 -> 4 (17, objective 6) and an
//     Integer path 0 -> 4 (2, objective 1) for the row on edge (0, 4):
//     14.5.
TEST_F(ModelSolve, BranchingOnTotalsLeavesContinuousPathsOut) {
  struct Sub {
    double obj, ub;
    IVariable::Domain domain;
  };
  struct Row {
    bool onEdge;
    uint32_t item;
    double coef;
    Sense sense;
    double rhs;
    int subproblem = -1;  // plus 1 x this subproblem
  };
  struct Case {
    std::string name;
    Arcs arcs;
    std::vector<double> costs, vertexCosts;
    IGraph::PathSense sense;
    std::vector<Sub> subs;
    double varObj, varUb;
    std::vector<Row> rows;
    uint32_t half;  // the vertex that half a path leaves
    double cost;
  };
  const auto I = IVariable::Domain::Integer, C = IVariable::Domain::Continuous;
  const Arcs five{{0, 2}, {0, 3}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
  const std::vector<double> fiveCosts{2.0, 5.0, 3.0, 1.0, 6.0, 7.0, 3.0};
  const std::vector<double> fiveVertexCosts{1.0, 0.0, 0.0, 1.0, 3.0};
  const std::vector<Sub> twoInteger{{0.0, 1.0, I}, {0.0, 2.0, I}, {2.0, 1.0, C}};
  const Row three{false, 3, 1.0, Sense::LessEqual, 2.0};
  const Row last{true, 6, 2.0, Sense::LessEqual, 1.0, 2};
  const std::vector<Case> cases{
      {"two Integer, vertex row", five, fiveCosts, fiveVertexCosts, IGraph::PathSense::NoneType, twoInteger,
       -2.0, 3.0, {{false, 2, 2.0, Sense::Equal, 1.0}, three, last}, 2, 1.5},
      {"two Integer, edge row", five, fiveCosts, fiveVertexCosts, IGraph::PathSense::NoneType, twoInteger,
       -2.0, 3.0, {{true, 0, 2.0, Sense::Equal, 1.0}, three, last}, 2, 1.5},
      {"new Continuous path",
       {{0, 1}, {0, 4}, {1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}},
       {1.0, 2.0, 5.0, 9.0, 9.0, 1.0, 1.0, 2.0},
       {},
       IGraph::PathSense::Simple,
       {{0.0, 1.0, I}, {3.0, 1.0, C}},
       -1.0,
       1.0,
       {{false, 1, 2.0, Sense::Equal, 1.0}},
       1,
       4.0},
      {"forced edge",
       {{0, 1}, {0, 4}, {1, 2}, {1, 4}, {2, 3}, {2, 4}, {3, 4}},
       {9.0, 2.0, 3.0, 3.0, 1.0, 2.0, 4.0},
       {},
       IGraph::PathSense::Simple,
       {{1.0, 2.0, I}, {6.0, 1.0, C}},
       -2.0,
       0.0,
       {{false, 3, 2.0, Sense::Equal, 1.0}, {true, 1, 2.0, Sense::GreaterEqual, 2.0}},
       3,
       14.5},
  };
  for (const Case& c : cases) {
    for (const uint32_t strong : {128u, 0u}) {
      const std::string name = c.name + (strong == 0 ? ", most fractional" : ", strong branching");
      IModel m;
      quiet(m);
      m.setParam("TimeLimit", 30u);  // a pricing at odds with the LP would run forever
      m.setParam("Branch_NumStrongBranchCandidates", strong);
      const IGraph& g = m.addGraph(edgeList(c.arcs), c.costs, c.vertexCosts, {}, c.sense);
      const uint32_t target = static_cast<uint32_t>(g.vertices.size()) - 1;
      std::vector<SubproblemId> subs;
      for (const Sub& sp : c.subs)
        subs.push_back(m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(target), sp.obj, 0.0, sp.ub,
                                       sp.domain, {}, {})
                           .id);
      m.addVariable(c.varObj, 0.0, c.varUb, C);
      for (const Row& r : c.rows) {
        GraphExprs expr;
        if (r.onEdge) {
          expr[g.id].edgeTerms = {{r.coef, g.edges[r.item]}};
        } else {
          expr[g.id].vertexTerms = {{r.coef, g.vertices[r.item]}};
        }
        std::vector<ITerm<SubproblemId>> sub;
        if (r.subproblem >= 0) sub.push_back({1.0, subs[static_cast<std::size_t>(r.subproblem)]});
        m.addConstraint({}, std::move(sub), std::move(expr), r.sense, r.rhs, false);
      }
      ASSERT_TRUE(m.solve()) << name;
      const ISolution* best = m.getSolution(0);
      ASSERT_NE(best, nullptr) << name;
      EXPECT_NEAR(best->cost, c.cost, 1e-9) << name;
      double leaving = 0.0;
      for (const IPath& p : best->paths)
        for (const IEdge* e : p.edges)
          if (idValue(e->source) == c.half) leaving += p.x;
      EXPECT_NEAR(leaving, 0.5, 1e-9) << name;
    }
  }
}

// With resources the pricing runs several levels per call. On a graph that
// an Integer and a Continuous subproblem share, every level prices the
// Continuous one on its own costs after the Integer one, and the next level
// writes the Integer costs again; half a walk must leave vertex 2, which
// the Continuous subproblem gives. (One path per pricing call keeps the
// levels going.)
TEST_F(ModelSolve, EveryPricingLevelPricesContinuousPathsApart) {
  IModel m;
  quiet(m);
  m.setParam("NumThreads", 1u);
  m.setParam("MIPGap", 0.0);
  m.setParam("PrimalHeu_DiveFrequency", 0u);
  m.setParam("Pricer_MaxNumVars", 1u);
  // A pricing that disagrees with the LP adds the same path forever: the
  // limit turns that into a failure.
  m.setParam("TimeLimit", 30u);
  const Arcs pairs{{0, 1}, {0, 3}, {0, 4}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {2, 3},
                   {2, 4}, {2, 5}, {3, 4}, {4, 5}, {2, 1}, {3, 1}, {4, 1}, {4, 3}};
  const std::vector<int> time{3, 2, 2, 2, 4, 2, 2, 2, 3, 4, 4, 3, 4, 4, 3, 2};
  std::vector<IResource> rs;
  rs.emplace_back(IResource::ConsumptionType::Edge, time, IResource::BoundsType::Vertex,
                  std::vector<int>{0, 1, 0, 3, 2, 0}, std::vector<int>{12, 5, 7, 6, 5, 12}, "time");
  rs.emplace_back(IResource::ConsumptionType::Vertex, std::vector<int>{0, 2, 3, 2, 1, 0},
                  IResource::BoundsType::Global, 6, "load");
  const IGraph& g = m.addGraph(edgeList(pairs), {-2, 2, 8, 4, 5, -1, 0, 5, -3, 4, 0, 8, 2, 7, 7, 4},
                               std::vector<double>(6, 3.0), rs, IGraph::PathSense::NoneType);
  const std::vector<IRule> rules{kWindow, IRule(IRule::Type::Capacity, {"load"}, "c")};
  const VertexId source = makeId<VertexId>(0), target = makeId<VertexId>(5);
  m.addSubproblem(g, source, target, 0.0, 1.0, 2.0, IVariable::Domain::Integer, {}, rules);
  m.addSubproblem(g, source, target, 2.0, 0.0, 1.0, IVariable::Domain::Continuous, {}, rules);
  GraphExprs half;
  half[g.id].vertexTerms = {{2.0, g.vertices[2]}};
  m.addConstraint({}, {}, std::move(half), Sense::Equal, 1.0, false);
  ASSERT_TRUE(m.solve());
  EXPECT_NEAR(m.getSolution(0)->cost, 17.0, 1e-9);
}

// LP solutions without a branching candidate that are no solutions yet
// must not close their node.
//   - "cycle": the root LP takes the walk 0 -> 1 -> 2 -> 1 -> 3 (cost 4)
//     on a Simple graph whose ng-sets may not grow (no neighbours); the
//     node forbids the cycle and finds the elementary 0 -> 1 -> 2 -> 3 (7).
//   - "walk": path sense N, and vertex 2 must be left once; the LP mixes
//     0 -> 1 -> 4 -> 3 -> 5 with a walk around 4 -> 2 -> 4 many times so
//     that every total is integral; the flows make the walk
//     0 -> 1 -> 4 -> 2 -> 4 -> 3 -> 5 (cost -10).
TEST_F(ModelSolve, LpSolutionsWithoutCandidateThatAreNoSolutionsKeepTheirNodeOpen) {
  struct Case {
    std::string name;
    bool walk;
    uint32_t neighbours;
    uint32_t algorithm;
  };
  const std::vector<Case> cases{
      {"cycle, no ng neighbours", false, 0, 0},
      {"cycle, ng neighbours", false, 24, 0},
      {"cycle, no ng neighbours, labeling 2", false, 0, 2},
      {"walk, labeling 0", true, 24, 0},
      {"walk, labeling 2", true, 24, 2},
  };
  const Arcs cycle{{0, 1}, {1, 2}, {2, 1}, {1, 3}, {2, 3}};
  const Arcs walks{{0, 1}, {1, 4}, {2, 4}, {2, 5}, {3, 5}, {4, 2}, {4, 3}};
  for (const Case& c : cases) {
    IModel m;
    quiet(m);
    m.setParam("Master_NgSet_MaxNeighbours", c.neighbours);
    m.setParam("Pricer_Algorithm", c.algorithm);
    const Arcs& pairs = c.walk ? walks : cycle;
    const uint32_t target = c.walk ? 5 : 3;
    const IGraph& g =
        m.addGraph(edgeList(pairs),
                   c.walk ? std::vector<double>{-3.0, 2.0, -2.0, 4.0, -4.0, 1.0, -4.0}
                          : std::vector<double>{1.0, 1.0, 1.0, 1.0, 5.0},
                   {}, timeWindow(pairs.size(), target + 1, c.walk ? 100 : 10),
                   c.walk ? IGraph::PathSense::NoneType : IGraph::PathSense::Simple);
    m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(target), 0.0, c.walk ? 1.0 : 0.0, 1.0,
                    IVariable::Domain::Integer, {}, {kWindow});
    GraphExprs expr;
    expr[g.id].vertexTerms = {{1.0, g.vertices[2]}};
    m.addConstraint({}, {}, std::move(expr), c.walk ? Sense::Equal : Sense::GreaterEqual, 1.0, false);
    ASSERT_TRUE(m.solve()) << c.name;
    const ISolution* best = m.getSolution(0);
    ASSERT_NE(best, nullptr) << c.name;
    EXPECT_DOUBLE_EQ(best->cost, c.walk ? -10.0 : 7.0) << c.name;
    ASSERT_EQ(best->paths.size(), 1u) << c.name;
    EXPECT_DOUBLE_EQ(best->paths[0].x, 1.0) << c.name;
    const Arcs path =
        c.walk ? Arcs{{0, 1}, {1, 4}, {4, 2}, {2, 4}, {4, 3}, {3, 5}} : Arcs{{0, 1}, {1, 2}, {2, 3}};
    EXPECT_EQ(arcs(best->paths[0]), path) << c.name;
  }
}

// A closed tour at 0 of path sense N, at most two walks, with a time window
// and a load of one at vertices 2 and 3 (capacity 4). Edge 0 -> 3 is used
// once, and the optimum -11 takes 0 -> 2 -> 0 -> 2 -> 0 (-6) and a walk
// through 0 -> 2 -> 0 and 0 -> 3 -> 0 (-5): both pass the source in the
// middle. The LP reaches -11 with integral flows and no candidate, and its
// flows fall into four tours at the source that must be joined into two
// walks to be stored.
TEST_F(ModelSolve, IntegralFlowsOfAClosedTourAreJoinedIntoWalksAtTheSource) {
  IModel m;
  quiet(m);
  const Arcs pairs{{0, 1}, {0, 2}, {2, 0}, {0, 3}, {3, 0}, {2, 1}, {2, 2}};
  std::vector<IResource> rs;
  rs.emplace_back(IResource::ConsumptionType::Edge, std::vector<int>{3, 2, 4, 2, 2, 3, 2},
                  IResource::BoundsType::Vertex, std::vector<int>{0, 3, 1, 2}, std::vector<int>{12, 7, 8, 7}, "time");
  rs.emplace_back(IResource::ConsumptionType::Vertex, std::vector<int>{0, 1, 1, 1}, IResource::BoundsType::Global, 4,
                  "load");
  const IGraph& g = m.addGraph(edgeList(pairs), {7.0, -1.0, -3.0, -4.0, 1.0, -1.0, 4.0}, {}, std::move(rs),
                               IGraph::PathSense::NoneType);
  m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(0), 2.0, 0.0, 2.0, IVariable::Domain::Integer, {},
                  {kWindow, IRule{IRule::Type::Capacity, {"load"}, "c"}});
  GraphExprs once;
  once[g.id].edgeTerms = {{1.0, g.edges[3]}};
  m.addConstraint({}, {}, std::move(once), Sense::Equal, 1.0, false);
  GraphExprs atMostOnce;
  atMostOnce[g.id].edgeTerms = {{1.0, g.edges[0]}};
  m.addConstraint({}, {}, std::move(atMostOnce), Sense::LessEqual, 1.0, false);
  ASSERT_TRUE(m.solve());
  const ISolution* best = m.getSolution(0);
  ASSERT_NE(best, nullptr);
  EXPECT_DOUBLE_EQ(best->cost, -11.0);
  double walks = 0.0;
  for (const IPath& p : best->paths) {
    walks += p.x;
    EXPECT_EQ(p.edges.size(), 4u);
  }
  EXPECT_DOUBLE_EQ(walks, 2.0);
}

// A dive that ends infeasible leaves the node's LP re-solved over the
// dive's columns, where it may be integral at the node's bound (0 -> 1 ->
// 4 -> 5, 20 plus the subproblem's 3) with no candidate: the node stores
// it instead of closing without it.
TEST_F(ModelSolve, AnIntegralLpSolutionLeftByADiveIsStored) {
  IModel m;
  quiet(m);
  m.setParam("NumThreads", 3u);
  m.setParam("MIPGap", 0.0);
  m.setParam("Branch_NumStrongBranchCandidates", 16u);
  m.setParam("PrimalHeu_DiveFrequency", 2u);
  const IGraph& g = addPlainGraph(m, {{0, 1}, {1, 2}, {1, 4}, {2, 3}, {3, 4}, {3, 5}, {4, 5}},
                                  {3.0, 6.0, 9.0, 9.0, 5.0, 3.0, 8.0});
  const ISubproblem& s = m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(5), 3.0, 1.0, 2.0,
                                         IVariable::Domain::Integer, {}, {});
  const IVariable& x = m.addVariable(0.0, 0.0, 3.0, IVariable::Domain::Integer);
  GraphExprs one;
  one[g.id].vertexTerms = {{1.0, g.vertices[1]}};
  m.addConstraint({}, {{1.0, s.id}}, std::move(one), Sense::GreaterEqual, 1.0, false);
  GraphExprs three;
  three[g.id].vertexTerms = {{1.0, g.vertices[3]}};
  three[g.id].edgeTerms = {{1.0, g.edges[5]}};
  m.addConstraint({{2.0, x.id}}, {}, std::move(three), Sense::LessEqual, 1.0, false);
  m.addConstraint({{1.0, x.id}}, {}, {}, Sense::LessEqual, 1.0, false);
  ASSERT_TRUE(m.solve());
  EXPECT_DOUBLE_EQ(m.getSolution(0)->cost, 23.0);
}

// A solve writes its whole log before it returns; one that ends short of
// a proof (here: the time limit, counted from a start long past) says so
// there at info level, with its gap.
TEST_F(ModelSolve, TheLogSaysWhenTheSearchEndsWithoutAProof) {
  auto fill = [](IModel& m) {
    const IGraph& g = addPlainGraph(m, {{0, 1}, {1, 2}, {0, 2}}, {1.0, 1.0, 5.0});
    addPlainSubproblem(m, g, 0, 2, 1.0);
  };
  const std::string unproven = "Search ended without a proof: ";
  {
    IModel m;
    fill(m);
    const std::string file = ::testing::TempDir() + "model_solve_log.txt";
    m.setParam("LogFilepath", file);
    m.setParam("LogLevel", 6u);
    m.setParam("LogLevelFile", 2u);
    ASSERT_TRUE(m.solve());
    std::ifstream in(file);
    std::stringstream read;
    read << in.rdbuf();
    const std::string text = read.str();
    EXPECT_NE(text.find("Total time: "), std::string::npos) << text;
    EXPECT_EQ(text.find(unproven), std::string::npos) << text;
    m.releaseSolver();
    std::remove(file.c_str());
  }
  {
    IModel m;
    fill(m);
    m.setParam("TimeLimit", 1u);
    ravlen::testing::CapturedLog log;
    {
      RavlenSolver solver(m, *log.logger);
      EXPECT_FALSE(solver.solve(Timer::now() - std::chrono::seconds(5)));
    }
    const std::string text = log.text();
    EXPECT_NE(text.find(unproven + "lower bound -inf, upper bound inf, gap inf%\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("Model is infeasible"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace ravlen
