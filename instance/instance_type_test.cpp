/*
 * Runs the classification on small hand-built graphs and checks the type or the exception that
 * comes out. The helpers build a three-vertex path, optionally closed to a cycle, plus resources,
 * rules and constraints; classify puts a table entry together and calls Factory::getInstanceType
 * on it. One table covers accepted patterns and near misses, another the refusal of possible
 * negative cycles once walks are permitted, while the later tests look at dual signs, acyclicity,
 * rules on shared graphs and the range check on type values.
 */
#include "instance/instance_type.hpp"

#include <gtest/gtest.h>

#include "instance/test_util.hpp"

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ravlen::instance {
namespace {

using testing::BT;
using testing::CT;
using testing::RT;
using testing::edge;
using T = InstanceType;

// 0 -> 1 -> 2 and, when cyclic, 2 -> 0.
std::vector<IEdge> path(bool cyclic) {
  std::vector<IEdge> e{edge(0, 0, 1), edge(1, 1, 2)};
  // Closing the path gives three edges for three vertices, which is why the tests can use a count
  // of 3 for edge and vertex consumption alike.
  if (cyclic) e.push_back(edge(2, 2, 0));
  return e;
}

IResource globalRes(CT c, std::size_t count, std::string name, int bound = 10) {
  return IResource(c, std::vector<int>(count, 1), BT::Global, bound, std::move(name));
}
IResource vertexRes(CT c, std::size_t count, std::size_t vertices, std::string name) {
  return IResource(c, std::vector<int>(count, 1), BT::Vertex, std::vector<int>(vertices, 0),
                   std::vector<int>(vertices, 9), std::move(name));
}
IRule upd(RT t, std::vector<std::string> res, std::string name = "u") {
  return IRule(t, std::move(res), name);
}
IRule feas(RT t, std::vector<std::string> res, std::string name = "f") {
  return IRule(t, std::move(res), std::vector<std::string>{"u"}, std::move(name));
}

// One graph, one subproblem on it (when rules are given) and constraints.
struct Case {
  std::string name;
  std::function<IGraph()> graph;
  std::vector<IRule> feasibility;
  std::vector<IRule> update;
  std::function<std::deque<IConstraint>()> constraints;  // empty: no constraints
  T expected;
};

// Simple path sense is the setting under which a negative cycle is accepted; the test on walks
// overrides it afterwards. Cost lists left empty add no negative cost.
IGraph plain(bool cyclic, std::vector<double> edgeCosts = {}, std::vector<double> vertexCosts = {}) {
  return IGraph(makeId<GraphId>(0), path(cyclic), std::move(edgeCosts), std::move(vertexCosts), {},
                IGraph::PathSense::Simple);
}
IGraph withResources(std::vector<IResource> rs, std::vector<double> edgeCosts = {}) {
  return IGraph(makeId<GraphId>(0), path(true), std::move(edgeCosts), {}, std::move(rs),
                IGraph::PathSense::Simple);
}

IConstraint onGraph(IConstraint::Sense sense, std::vector<ITerm<IVertex>> vertexTerms,
                    std::vector<ITerm<IEdge>> edgeTerms) {
  GraphExprs g;
  // Filed under graph id 0, the id that plain and withResources use; under another id the
  // constraint would be passed over.
  g[makeId<GraphId>(0)] = LinearGraphExpr{std::move(vertexTerms), std::move(edgeTerms)};
  return IConstraint(makeId<ConstraintId>(0), {}, {}, std::move(g), sense, 1.0, false);
}
ITerm<IVertex> vt(double c) { return {c, IVertex{makeId<VertexId>(1), makeId<GraphId>(0)}}; }
ITerm<IEdge> et(double c) { return {c, edge(0, 0, 1)}; }

InstanceType classify(const Case& c) {
  const IGraph g = c.graph();
  std::deque<ISubproblem> sps;
  // Without rules no subproblem is added, which sends getInstanceType down its path with empty
  // rule lists. The subproblem is given the address of g, so g has to outlive sps; declaring it
  // first ensures that.
  if (!c.feasibility.empty() || !c.update.empty())
    sps.emplace_back(makeId<SubproblemId>(0), &g, makeId<VertexId>(0), makeId<VertexId>(2), 0.0, 0.0, 1.0,
                     IVariable::Domain::Binary, c.feasibility, c.update);
  // An empty std::function converts to false and stands for no constraints; calling it would throw
  // std::bad_function_call.
  return Factory::getInstanceType(g, sps, c.constraints ? c.constraints() : std::deque<IConstraint>{});
}

TEST(InstanceType, Classification) {
  using S = IConstraint::Sense;
  const auto E = CT::Edge;
  const auto V = CT::Vertex;
  const std::vector<Case> cases{
      {"acyclic, negative costs",
       [] {
         return plain(false, {-5.0, -1.0});
       },
       {},
       {},
       {},
       T::DirectedAcyclicNoResource},
      {"cyclic, non-negative",
       [] {
         return plain(true, {1.0, 0.0, 2.0});
       },
       {},
       {},
       {},
       T::NoResource},
      {"cyclic, -5e-7 cost",
       [] {
         // -5e-7 lies above the -1e-6 limit, so the cost check treats it as zero.
         return plain(true, {1.0, -5e-7, 2.0});
       },
       {},
       {},
       {},
       T::NoResource},
      {"no vertices at all",
       [] { return IGraph(makeId<GraphId>(0), {}, {}, {}, {}, IGraph::PathSense::Simple); },
       {},
       {},
       {},
       T::NoResource},
      {"GreaterEqual, vertex coefficient 0",
       [] { return plain(true); },
       {},
       {},
       [] { return std::deque<IConstraint>{onGraph(S::GreaterEqual, {vt(0.0)}, {})}; },
       T::NoResource},
      {"LessEqual, vertex coefficient 0",
       [] { return plain(true); },
       {},
       {},
       [] { return std::deque<IConstraint>{onGraph(S::LessEqual, {vt(0.0)}, {})}; },
       T::NoResource},
      {"Equal, edge terms only",
       [] { return plain(true); },
       {},
       {},
       [] {
         return std::deque<IConstraint>{onGraph(S::Equal, {}, {et(5.0), et(-5.0)})};
       },
       T::NoResource},
      {"LessEqual on another graph",
       [] { return plain(true); },
       {},
       {},
       [] {
         GraphExprs g;
         // A coefficient of -1 under LessEqual would count as able to go negative, but it is filed
         // under graph 1 while the tested graph has id 0.
         g[makeId<GraphId>(1)] = LinearGraphExpr{{vt(-1.0)}, {}};
         return std::deque<IConstraint>{
             IConstraint(makeId<ConstraintId>(0), {}, {}, std::move(g), S::LessEqual, 0.0, false)};
       },
       T::NoResource},
      {"capacity, edge consumption",
       [] { return withResources({globalRes(E, 3, "r")}); },
       {feas(RT::Capacity, {"r"})},
       {upd(RT::Capacity, {"r"})},
       {},
       T::NonNegativeGE},
      {"capacity, edge consumption, negative cost",
       [] {
         // The middle cost of -1 makes hasNonNegativeCosts false, so the first isGE test is passed
         // over and the later one answers.
         return withResources({globalRes(E, 3, "r")}, {1, -1, 1});
       },
       {feas(RT::Capacity, {"r"})},
       {upd(RT::Capacity, {"r"})},
       {},
       T::GE},
      {"capacity, vertex consumption",
       [] { return withResources({globalRes(V, 3, "r")}); },
       {feas(RT::Capacity, {"r"})},
       {upd(RT::Capacity, {"r"})},
       {},
       T::GV},
      {"window, vertex consumption",
       [] { return withResources({vertexRes(V, 3, 3, "r")}); },
       {feas(RT::Window, {"r"})},
       {upd(RT::Window, {"r"})},
       {},
       T::VV},
      {"window, edge consumption",
       [] { return withResources({vertexRes(E, 3, 3, "r")}); },
       {feas(RT::Window, {"r"})},
       {upd(RT::Window, {"r"})},
       {},
       T::VE},
      {"window with a capacity update rule",
       [] { return withResources({vertexRes(E, 3, 3, "r")}); },
       {feas(RT::Window, {"r"})},
       {upd(RT::Capacity, {"r"})},
       {},
       T::VE},
      {"feasibility rule on two resources",
       [] { return withResources({globalRes(E, 3, "r")}); },
       {feas(RT::Capacity, {"r", "r"})},
       {upd(RT::Capacity, {"r"})},
       {},
       T::General},
      {"rule names another resource",
       [] { return withResources({globalRes(E, 3, "r")}); },
       {feas(RT::Capacity, {"x"})},
       {upd(RT::Capacity, {"x"})},
       {},
       T::General},
      {"two feasibility rules, one resource",
       [] { return withResources({globalRes(E, 3, "r")}); },
       {feas(RT::Capacity, {"r"}), feas(RT::Capacity, {"r"})},
       {upd(RT::Capacity, {"r"})},
       {},
       T::General},
      {"two resources, one rule each",
       [] {
         return withResources({vertexRes(E, 3, 3, "t"), globalRes(V, 3, "q")});
       },
       {feas(RT::Window, {"t"})},
       {upd(RT::Window, {"t"})},
       {},
       T::General},
      {"time window and capacity",
       [] {
         return withResources({vertexRes(E, 3, 3, "t"), globalRes(V, 3, "q")});
       },
       {feas(RT::Window, {"t"}), feas(RT::Capacity, {"q"})},
       {upd(RT::Window, {"t"}), upd(RT::Capacity, {"q"})},
       {},
       T::VE_GV},
      {"two capacities on vertices",
       [] {
         // The first resource passes through isGV rather than isVE: the two-resource type accepts
         // a vertex capacity in the first place as well as an edge window.
         return withResources({globalRes(V, 3, "a"), globalRes(V, 3, "q")});
       },
       {feas(RT::Capacity, {"a"}), feas(RT::Capacity, {"q"})},
       {upd(RT::Capacity, {"a"}), upd(RT::Capacity, {"q"})},
       {},
       T::VE_GV},
      {"resource 0 a window on vertices",
       [] {
         // A window with vertex consumption satisfies isVV, which is accepted alone but not as the
         // first of two resources.
         return withResources({vertexRes(V, 3, 3, "t"), globalRes(V, 3, "q")});
       },
       {feas(RT::Window, {"t"}), feas(RT::Capacity, {"q"})},
       {upd(RT::Window, {"t"}), upd(RT::Capacity, {"q"})},
       {},
       T::General},
      // The second resource has bounds per vertex: three vertex ints that
      // the four-int variant cannot hold.
      {"time window and capacity with bounds per vertex",
       [] {
         return withResources({vertexRes(E, 3, 3, "t"), vertexRes(V, 3, 3, "q")});
       },
       {feas(RT::Window, {"t"}), feas(RT::Capacity, {"q"})},
       {upd(RT::Window, {"t"}), upd(RT::Capacity, {"q"})},
       {},
       T::General},
      {"capacity with bounds per edge",
       [] {
         // The rules match NonNegativeGE, but bounds per edge have no room in the fixed layout, so
         // the layout check turns the type into General.
         return withResources({IResource(E, {1, 1, 1}, BT::Edge, {0, 0, 0}, {5, 5, 5}, "r")});
       },
       {feas(RT::Capacity, {"r"})},
       {upd(RT::Capacity, {"r"})},
       {},
       T::General},
      {"graph with resources, no subproblem",
       [] { return withResources({globalRes(E, 3, "r")}); },
       {},
       {},
       {},
       T::General},
  };
  for (const Case& c : cases) EXPECT_EQ(classify(c), c.expected) << c.name;
}

TEST(InstanceType, NegativeCostCycleIsRefusedForWalks) {
  using S = IConstraint::Sense;
  const std::string message =
      "Graph not supported yet. Possible negative cost-cycles in graph. Please provide a resource contraint.";
  const std::vector<Case> cases{
      {"edge cost -1e-6",
       [] {
         // Exactly -1e-6 already counts as negative, because the limit itself is included in the
         // comparison.
         return plain(true, {1.0, -1e-6, 2.0});
       },
       {},
       {},
       {},
       T::General},
      {"negative vertex cost",
       [] {
         return plain(true, {}, {0.0, -2.0, 0.0});
       },
       {},
       {},
       {},
       T::General},
      {"LessEqual, vertex coefficient -1e-6",
       [] { return plain(true); },
       {},
       {},
       [] { return std::deque<IConstraint>{onGraph(S::LessEqual, {vt(-1e-6)}, {})}; },
       T::General},
      {"GreaterEqual, edge coefficient 1",
       [] { return plain(true); },
       {},
       {},
       [] { return std::deque<IConstraint>{onGraph(S::GreaterEqual, {}, {et(1.0)})}; },
       T::General},
      {"Equal with a vertex term",
       [] { return plain(true); },
       {},
       {},
       [] { return std::deque<IConstraint>{onGraph(S::Equal, {vt(3.0)}, {})}; },
       T::General},
      {"self-loop with negative cost",
       [] {
         // Edge 1 -> 1 adds to the in-degree of vertex 1: it starts at 2, falls to 1 once vertex 0
         // is visited and never reaches zero, so the graph is not acyclic.
         return IGraph(makeId<GraphId>(0), {edge(0, 0, 1), edge(1, 1, 1)}, {0.0, -1.0}, {}, {},
                       IGraph::PathSense::Simple);
       },
       {},
       {},
       {},
       T::General},
  };
  // Walks are refused; the same graph of simple paths is priced exactly.
  for (const Case& c : cases) {
    EXPECT_EQ(classify(c), T::NoResource) << c.name;
    Case walks = c;
    // Wraps the original builder, captured by copy, and changes nothing but the path sense, so the
    // exception can only come from that change.
    walks.graph = [graph = c.graph] {
      IGraph g = graph();
      g.pathSense = IGraph::PathSense::NoneType;
      return g;
    };
    try {
      // The result is dropped; reaching the next line means nothing was thrown. Catching
      // std::domain_error itself matters, since a plain std::logic_error, as the rule check
      // throws, would not be caught here and would fail the test.
      classify(walks);
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const std::domain_error& e) {
      EXPECT_EQ(e.what(), message) << c.name;
    }
  }
}

TEST(InstanceType, CanBecomeNegative) {
  using S = IConstraint::Sense;
  // The limit itself counts: a coefficient of exactly 1e-6 can lower the cost, 5e-7 cannot.
  // LessEqual mirrors this with the signs turned.
  EXPECT_TRUE(Factory::canBecomeNegative(1e-6, S::GreaterEqual));
  EXPECT_FALSE(Factory::canBecomeNegative(5e-7, S::GreaterEqual));
  EXPECT_FALSE(Factory::canBecomeNegative(-3.0, S::GreaterEqual));
  EXPECT_FALSE(Factory::canBecomeNegative(0.0, S::LessEqual));
  EXPECT_FALSE(Factory::canBecomeNegative(-5e-7, S::LessEqual));
  EXPECT_TRUE(Factory::canBecomeNegative(-1e-6, S::LessEqual));
  EXPECT_TRUE(Factory::canBecomeNegative(-3.0, S::LessEqual));
  EXPECT_FALSE(Factory::canBecomeNegative(1e-6, S::LessEqual));
  EXPECT_FALSE(Factory::canBecomeNegative(-3.0, S::Equal));
  EXPECT_FALSE(Factory::canBecomeNegative(3.0, S::Equal));
}

TEST(InstanceType, Acyclicity) {
  EXPECT_TRUE(Factory::isDirectedAcyclicGraph(plain(false)));
  // In the closed path each vertex has an incoming edge, so there is no vertex to start from and
  // the answer is false before any visit.
  EXPECT_FALSE(Factory::isDirectedAcyclicGraph(plain(true)));
  // A cycle below an acyclic part: the stack is not empty, yet not all
  // vertices are visited.
  const IGraph tail(makeId<GraphId>(0), {edge(0, 0, 1), edge(1, 1, 2), edge(2, 2, 1)}, {}, {}, {},
                    IGraph::PathSense::Simple);
  // In-degrees start as 0, 2, 1. Visiting vertex 0 lowers vertex 1 to 1 and leaves the stack
  // empty, with 1 of 3 vertices visited.
  EXPECT_FALSE(Factory::isDirectedAcyclicGraph(tail));
}

TEST(InstanceType, SharedGraphsNeedIdenticalRules) {
  const IGraph g = withResources({vertexRes(CT::Edge, 3, 3, "t"), globalRes(CT::Vertex, 3, "q")});
  // Same contents and same id as g, but another object. Subproblems are matched to graphs by
  // address, so the two are kept apart.
  const IGraph other = withResources({vertexRes(CT::Edge, 3, 3, "t"), globalRes(CT::Vertex, 3, "q")});
  auto add = [](std::deque<ISubproblem>& sps, const IGraph& graph, std::vector<IRule> f,
                std::vector<IRule> u) {
    // Ids follow the deque size: 0, 1, 2. The graph is passed by address, so g and other must live
    // longer than the deque.
    sps.emplace_back(makeId<SubproblemId>(static_cast<uint32_t>(sps.size())), &graph, makeId<VertexId>(0),
                     makeId<VertexId>(2), 0.0, 0.0, 1.0, IVariable::Domain::Binary, std::move(f),
                     std::move(u));
  };
  const std::vector<IRule> f{feas(RT::Window, {"t"}, "f1"), feas(RT::Capacity, {"q"}, "f2")};
  const std::vector<IRule> u{upd(RT::Window, {"t"}, "u"), upd(RT::Capacity, {"q"}, "u2")};
  const std::deque<IConstraint> none;

  struct Variant {
    std::string name;
    std::vector<IRule> f, u;
    bool ok;
  };
  // Rule names aside, each refused variant departs from f and u in one respect, so the expected
  // exception has a single cause.
  const std::vector<Variant> variants{
      {"rule names differ",
       {feas(RT::Window, {"t"}, "x"), feas(RT::Capacity, {"q"}, "y")},
       {upd(RT::Window, {"t"}, "a"), upd(RT::Capacity, {"q"}, "b")},
       true},
      {"type differs", {feas(RT::Capacity, {"t"}), feas(RT::Capacity, {"q"})}, u, false},
      {"resource names differ", {feas(RT::Window, {"q"}), feas(RT::Capacity, {"q"})}, u, false},
      {"update rule resources differ", f, {upd(RT::Window, {"t", "q"}), upd(RT::Capacity, {"q"})}, false},
      {"fewer feasibility rules", {feas(RT::Window, {"t"})}, u, false},
  };
  for (const Variant& v : variants) {
    std::deque<ISubproblem> sps;
    add(sps, g, f, u);
    // Placed between the two subproblems on g, with rules that differ from f and u: verification
    // of g has to skip it. The graph other, with two resources but one rule of each kind, comes
    // out as General.
    add(sps, other, {feas(RT::Window, {"t"})}, {upd(RT::Window, {"t"})});  // another graph: free
    add(sps, g, v.f, v.u);
    if (v.ok) {
      EXPECT_EQ(Factory::getInstanceType(g, sps, none), T::VE_GV) << v.name;
      // Each graph is classified with its own first subproblem's rules.
      EXPECT_EQ(Factory::getInstanceType(other, sps, none), T::General) << v.name;
    } else {
      // The throw comes from verifyRules, ahead of detection, so a mismatch is reported even
      // though the first subproblem's rules alone would give VE_GV.
      try {
        Factory::getInstanceType(g, sps, none);
        ADD_FAILURE() << v.name << ": no exception";
      } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Rules on shared graphs must be identical") << v.name;
      }
    }
  }
}

TEST(InstanceType, ValuesAboveEightAreRefused) {
  EXPECT_NO_THROW(checkInstanceType(T::General));
  try {
    // The enum has a fixed uint8_t base, so 9 is a valid value to cast to even though no
    // enumerator has it.
    checkInstanceType(static_cast<T>(9));
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Graph type not supported");
  }
  EXPECT_FALSE(hasResources(T::NoResource));
  EXPECT_TRUE(hasResources(T::NonNegativeGE));
}

}  // namespace
}  // namespace ravlen::instance
