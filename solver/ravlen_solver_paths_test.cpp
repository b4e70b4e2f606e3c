// Where paths meet their source and target, solved end to end through
// IModel::solve with every pricing engine: closed tours (the source is the
// target), walks of path sense NoneType through the source and the target,
// and self-loops, which no simple path takes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "solver/ravlen_solver.hpp"
#include "solver/solver_test_util.hpp"

namespace ravlen {
namespace {

using namespace solver_testing;
using Arcs = std::vector<std::pair<uint32_t, uint32_t>>;
using Sense = IGraph::PathSense;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Pricer_Algorithm: 0 and 1 the bucket solver, 2 the push solver.
const uint32_t kAlgorithms[] = {0, 1, 2};

// A graph with a hop resource (at most `hops` edges) or, with hops 0, none.
IGraph& addHopGraph(IModel& m, const Arcs& arcs, std::vector<double> costs, Sense sense, int hops) {
  std::vector<IEdge> edges;
  for (uint32_t k = 0; k < arcs.size(); ++k) edges.push_back(edge(k, arcs[k].first, arcs[k].second));
  std::vector<IResource> rs;
  if (hops > 0)
    rs.emplace_back(IResource::ConsumptionType::Edge, std::vector<int>(arcs.size(), 1),
                    IResource::BoundsType::Global, hops, "hop");
  return m.addGraph(std::move(edges), std::move(costs), {}, std::move(rs), sense);
}

ISubproblem& addHopSubproblem(IModel& m, const IGraph& g, uint32_t s, uint32_t t, double lb, double ub,
                              double obj = 0.0) {
  std::vector<IRule> rules;
  if (!g.resources.empty()) rules.emplace_back(IRule::Type::Capacity, std::vector<std::string>{"hop"}, "hop");
  return m.addSubproblem(g, makeId<VertexId>(s), makeId<VertexId>(t), obj, lb, ub, IVariable::Domain::Integer, {},
                         std::move(rules));
}

// vertex v == 1 (one departure from v).
void leaveOnce(IModel& m, const IGraph& g, uint32_t v) {
  GraphExprs expr;
  expr[g.id].vertexTerms = {{1.0, g.vertices[v]}};
  m.addConstraint({}, {}, std::move(expr), IConstraint::Sense::Equal, 1.0, false);
}

struct Outcome {
  bool solved = false;
  double cost = kInf;
  double bound = -kInf;
  // The arcs of the paths with a positive value, in solution order.
  std::vector<Arcs> paths;
};

Outcome solve(IModel& m, uint32_t algorithm) {
  registerSolver();
  m.setParam("LogFilepath", "");
  m.setParam("LogLevel", 6u);
  m.setParam("Pricer_Algorithm", algorithm);
  // Only a fault runs into the limit; the bound then stays open.
  m.setParam("TimeLimit", 20u);
  Outcome out;
  out.solved = m.solve();
  const auto* solver = dynamic_cast<const RavlenSolver*>(m.solver());
  if (solver != nullptr) out.bound = solver->networkSolver().getLowerBound().getValue();
  if (const ISolution* best = m.getSolution(0)) {
    out.cost = best->cost;
    for (const IPath& p : best->paths) {
      if (p.x < 1e-6) continue;
      Arcs& arcs = out.paths.emplace_back();
      for (const IEdge* e : p.edges) arcs.emplace_back(idValue(e->source), idValue(e->target));
    }
  }
  return out;
}

std::string where(const std::string& name, uint32_t algorithm) {
  return name + ", Pricer_Algorithm " + std::to_string(algorithm);
}

// One subproblem from 0 to 0 with lb 1 on a graph of two arcs 0 <-> 1, or
// (loop) with a self-loop at 0 cheaper than the round trip: the return to
// the source ends the tour, whatever the path sense and the resources.
TEST(ClosedTours, TheReturnToTheSourceEndsTheTour) {
  struct Case {
    std::string name;
    Sense sense;
    int hops;
    bool loop;
    double cost;
    Arcs path;
  };
  const Arcs roundTrip{{0, 1}, {1, 0}};
  const std::vector<Case> cases{
      {"simple, hop resource", Sense::Simple, 4, false, 2.0, roundTrip},
      {"walks, hop resource", Sense::NoneType, 4, false, 2.0, roundTrip},
      {"simple, no resource", Sense::Simple, 0, false, 2.0, roundTrip},
      {"walks, no resource", Sense::NoneType, 0, false, 2.0, roundTrip},
      {"simple, self-loop tour", Sense::Simple, 4, true, 1.0, {{0, 0}}},
      {"walks, self-loop tour", Sense::NoneType, 4, true, 1.0, {{0, 0}}},
      {"simple, self-loop tour, no resource", Sense::Simple, 0, true, 1.0, {{0, 0}}},
  };
  for (const Case& c : cases)
    for (const uint32_t algorithm : kAlgorithms) {
      IModel m;
      Arcs arcs = roundTrip;
      std::vector<double> costs{1.0, 1.0};
      if (c.loop) {
        arcs.emplace_back(0, 0);
        costs = {2.0, 2.0, 1.0};
      }
      const IGraph& g = addHopGraph(m, arcs, costs, c.sense, c.hops);
      addHopSubproblem(m, g, 0, 0, 1.0, 1.0);
      const Outcome r = solve(m, algorithm);
      ASSERT_TRUE(r.solved) << where(c.name, algorithm);
      EXPECT_DOUBLE_EQ(r.cost, c.cost) << where(c.name, algorithm);
      EXPECT_DOUBLE_EQ(r.bound, c.cost) << where(c.name, algorithm);
      EXPECT_EQ(r.paths, std::vector<Arcs>{c.path}) << where(c.name, algorithm);
    }
}

// A star: depot 0 and customers 1, 2, 3 (0 -> i -> 0 costs 2i * 10), each
// customer left exactly once, closed tours 0 -> 0 with at most `ub` paths.
// On one or two subproblems (a shared graph is not preprocessed), with at
// most 1, 2 or any number of paths added per pricing.
void fillStar(IModel& m, Sense sense, unsigned subproblems, double ub) {
  const IGraph& g = addHopGraph(m, {{0, 1}, {1, 0}, {0, 2}, {2, 0}, {0, 3}, {3, 0}},
                                {10.0, 10.0, 20.0, 20.0, 30.0, 30.0}, sense, 10);
  for (unsigned k = 0; k < subproblems; ++k) addHopSubproblem(m, g, 0, 0, 0.0, ub);
  for (uint32_t v = 1; v <= 3; ++v) leaveOnce(m, g, v);
}

TEST(ClosedTours, StarToursArePricedAtEveryNode) {
  for (const unsigned subproblems : {1u, 2u})
    for (const uint32_t maxVars : {1u, 2u, 0u})
      for (const uint32_t algorithm : kAlgorithms) {
        IModel m;
        fillStar(m, Sense::Simple, subproblems, 3.0);
        if (maxVars > 0) m.setParam("Pricer_MaxNumVars", maxVars);
        const std::string name = std::to_string(subproblems) + " subproblems, Pricer_MaxNumVars " +
                                 std::to_string(maxVars);
        const Outcome r = solve(m, algorithm);
        ASSERT_TRUE(r.solved) << where(name, algorithm);
        EXPECT_DOUBLE_EQ(r.cost, 120.0) << where(name, algorithm);
        EXPECT_DOUBLE_EQ(r.bound, 120.0) << where(name, algorithm);
        EXPECT_EQ(r.paths.size(), 3u) << where(name, algorithm);
      }
}

// One tour must serve customers 1 and 2 of a star around depot 0, whose
// windows (one time unit per edge) allow only 0 -> 1 -> 0 -> 2 -> 0: a
// walk passes through the depot between them, a simple tour cannot.
TEST(ClosedTours, OnlyWalksPassThroughTheSource) {
  for (const Sense sense : {Sense::Simple, Sense::NoneType})
    for (const unsigned subproblems : {1u, 2u})
      for (const uint32_t algorithm : kAlgorithms) {
        IModel m;
        const Arcs arcs{{0, 1}, {1, 0}, {0, 2}, {2, 0}};
        std::vector<IEdge> edges;
        for (uint32_t k = 0; k < arcs.size(); ++k) edges.push_back(edge(k, arcs[k].first, arcs[k].second));
        std::vector<IResource> rs;
        rs.emplace_back(IResource::ConsumptionType::Edge, std::vector<int>(arcs.size(), 1),
                        IResource::BoundsType::Vertex, std::vector<int>{0, 1, 3}, std::vector<int>{10, 1, 3},
                        "time");
        const IGraph& g = m.addGraph(std::move(edges), {10.0, 10.0, 20.0, 20.0}, {}, std::move(rs), sense);
        // A second subproblem shares the graph (which then is not
        // preprocessed) but may not serve.
        for (unsigned k = 0; k < subproblems; ++k)
          m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(0), 0.0, 0.0, k == 0 ? 1.0 : 0.0,
                          IVariable::Domain::Integer, {}, {IRule(IRule::Type::Window, {"time"}, "time")});
        leaveOnce(m, g, 1);
        leaveOnce(m, g, 2);
        const bool walks = sense == Sense::NoneType;
        const std::string name = std::string(walks ? "walks" : "simple") + ", " + std::to_string(subproblems) +
                                 " subproblems";
        const Outcome r = solve(m, algorithm);
        EXPECT_EQ(r.solved, walks) << where(name, algorithm);
        if (!walks) continue;
        EXPECT_DOUBLE_EQ(r.cost, 60.0) << where(name, algorithm);
        EXPECT_DOUBLE_EQ(r.bound, 60.0) << where(name, algorithm);
        EXPECT_EQ(r.paths, std::vector<Arcs>{arcs}) << where(name, algorithm);
      }
}

// Walks (NoneType) with a hop resource of at most 5 edges that use the
// source or the target more than once, on a graph of their own and on one
// shared with a second subproblem (then the graph is not preprocessed).
TEST(Walks, ThroughTheSourceAndTheTarget) {
  struct Case {
    std::string name;
    Arcs arcs;
    std::vector<double> costs;
    uint32_t target;
    double cost;
    Arcs path;
  };
  const std::vector<Case> cases{
      {"self-loop at the source", {{0, 0}, {0, 1}}, {-1.0, 1.0}, 1, -3.0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 1}}},
      {"self-loop at the target", {{0, 1}, {1, 1}}, {1.0, -1.0}, 1, -3.0, {{0, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}},
      {"cycle through the source",
       {{0, 1}, {1, 0}, {1, 2}},
       {1.0, -6.0, 2.0},
       2,
       -2.0,
       {{0, 1}, {1, 0}, {0, 1}, {1, 2}}},
      {"cycle through the target",
       {{0, 1}, {1, 2}, {2, 1}},
       {1.0, -1.0, -1.0},
       2,
       -2.0,
       {{0, 1}, {1, 2}, {2, 1}, {1, 2}}},
      {"self-loop in the middle",
       {{0, 1}, {1, 1}, {1, 2}},
       {1.0, -1.0, 1.0},
       2,
       -1.0,
       {{0, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 2}}},
  };
  for (const Case& c : cases)
    for (const bool shared : {false, true})
      for (const uint32_t algorithm : kAlgorithms) {
        IModel m;
        const IGraph& g = addHopGraph(m, c.arcs, c.costs, Sense::NoneType, 5);
        addHopSubproblem(m, g, 0, c.target, 1.0, 1.0);
        if (shared) addHopSubproblem(m, g, 0, c.target, 0.0, 1.0, 100.0);
        const std::string name = c.name + (shared ? ", shared graph" : "");
        const Outcome r = solve(m, algorithm);
        ASSERT_TRUE(r.solved) << where(name, algorithm);
        EXPECT_DOUBLE_EQ(r.cost, c.cost) << where(name, algorithm);
        EXPECT_DOUBLE_EQ(r.bound, c.cost) << where(name, algorithm);
        EXPECT_EQ(r.paths, std::vector<Arcs>{c.path}) << where(name, algorithm);
      }
}

// A negative self-loop on a simple graph with a resource is on no path:
// the only path costs 2, and the root closes on it instead of pricing the
// loop again and again. Simple paths also never leave the target or come
// back to the source, however cheap those edges are.
TEST(SimplePaths, NoSelfLoopAndNoWalkThroughTheEnds) {
  struct Case {
    std::string name;
    Arcs arcs;
    std::vector<double> costs;
  };
  const std::vector<Case> cases{
      {"self-loop in the middle", {{0, 1}, {1, 1}, {1, 2}}, {1.0, -5.0, 1.0}},
      {"self-loop at the source", {{0, 0}, {0, 1}, {1, 2}}, {-5.0, 1.0, 1.0}},
      {"self-loop at the target", {{0, 1}, {1, 2}, {2, 2}}, {1.0, 1.0, -5.0}},
      {"back to the source", {{0, 1}, {1, 0}, {1, 2}}, {1.0, -5.0, 1.0}},
      {"out of the target and back", {{0, 1}, {1, 2}, {2, 1}}, {1.0, 1.0, -5.0}},
  };
  for (const Case& c : cases)
    for (const bool shared : {false, true})
      for (const uint32_t algorithm : kAlgorithms) {
        IModel m;
        const IGraph& g = addHopGraph(m, c.arcs, c.costs, Sense::Simple, 5);
        addHopSubproblem(m, g, 0, 2, 1.0, 1.0);
        if (shared) addHopSubproblem(m, g, 0, 2, 0.0, 1.0, 100.0);
        const std::string name = c.name + (shared ? ", shared graph" : "");
        const Outcome r = solve(m, algorithm);
        ASSERT_TRUE(r.solved) << where(name, algorithm);
        EXPECT_DOUBLE_EQ(r.cost, 2.0) << where(name, algorithm);
        EXPECT_DOUBLE_EQ(r.bound, 2.0) << where(name, algorithm);
        EXPECT_EQ(r.paths, (std::vector<Arcs>{{{0, 1}, {1, 2}}})) << where(name, algorithm);
      }
}

}  // namespace
}  // namespace ravlen
