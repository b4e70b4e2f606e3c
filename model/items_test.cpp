/*
 * Checks how the model records are built, completed and refused. The larger tests are tables: each
 * row is built inside a lambda passed to domainError, and the returned message is compared with
 * the expected one, where an empty text means success. Rows with two faults at once pin the order
 * of the checks. The subproblem table also renders the resulting rule lists as text, so that a
 * whole list is compared in one expectation.
 */
#include "model/items.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/test_util.hpp"

namespace ravlen {
namespace {

using test::edge;
using CT = IResource::ConsumptionType;
using BT = IResource::BoundsType;
using RT = IRule::Type;

// The message of the std::domain_error that f throws, or "" when it throws none.
template <class F>
std::string domainError(F&& f) {
  // Other exception types, including a plain std::logic_error, are not caught here and make the
  // test fail.
  try {
    f();
  } catch (const std::domain_error& e) {
    return e.what();
  }
  return "";
}

TEST(CreateVertices, Cases) {
  EXPECT_TRUE(createVertices(makeId<GraphId>(0), {}).empty());

  // The largest endpoint is 3, so four vertices are expected although no edge touches vertex 2.
  const auto v = createVertices(makeId<GraphId>(7), {edge(0, 0, 3), edge(1, 3, 1)});
  ASSERT_EQ(v.size(), 4u);
  // Position and id must agree, because the graph checks and messages identify a vertex by its
  // position.
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(idValue(v[i].id), i);
    EXPECT_EQ(idValue(v[i].graphId), 7u);
  }
  // Counted in 32 bits: the unassigned id as an endpoint overflows to no vertices.
  EXPECT_TRUE(createVertices(makeId<GraphId>(0), {edge(0, 0, kUnassignedId)}).empty());
}

TEST(IdTypes, DistinctAndUnassigned) {
  // These are checked at compile time: mixing up two id types, or using an id as a plain integer
  // without idValue, must not compile.
  static_assert(!std::is_convertible_v<VertexId, EdgeId>);
  static_assert(!std::is_convertible_v<VertexId, uint32_t>);
  static_assert(sizeof(VertexId) == 4 && sizeof(ConstraintId) == 4);
  static_assert(std::is_same_v<std::underlying_type_t<GraphId>, uint32_t>);
  // This is the largest 32-bit value, so adding 1 to it wraps to 0, which is what the vertex count
  // relies on for an unassigned endpoint.
  EXPECT_EQ(idValue(unassignedId<SubproblemId>()), 4294967295u);
  // Default-constructed items start with unassigned ids rather than with 0, which would be a valid
  // index.
  EXPECT_FALSE(isAssigned(IVertex{}.id));
  EXPECT_FALSE(isAssigned(IEdge{}.graphId));
}

TEST(IResource, Constructors) {
  // The single bound has to arrive as a one-element list, not as ten elements.
  const IResource global(CT::Vertex, {1, 2}, BT::Global, 10, "cap");
  EXPECT_EQ(global.lbs, std::vector<int>{0});
  EXPECT_EQ(global.ubs, std::vector<int>{10});
  EXPECT_EQ(global.name, "cap");
  EXPECT_EQ(global.consumption, (std::vector<int>{1, 2}));

  try {
    // The int argument selects the constructor for a global bound, which refuses the Edge type.
    // The empty consumption plays no part, since lengths are not checked at this point.
    IResource(CT::Edge, {}, BT::Edge, 10, "r");
    // Reached only when the constructor did not throw; it ends the test function at once.
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Must assign lower bounds to BoundType::Edge or BoundType::Vertex");
  }
  try {
    // Two lists select the other constructor, which in turn refuses Global.
    IResource(CT::Edge, {}, BT::Global, {0}, {5}, "r");
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Cannot assign lower bounds to BoundType::Global");
  }
  // Edge consumption with vertex bounds is a legal mix, and the differing lengths 1 and 2 pass
  // because no graph is involved yet.
  const IResource perVertex(CT::Edge, {4}, BT::Vertex, {0, 1}, {5, 6}, "time");
  EXPECT_EQ(perVertex.ubs, (std::vector<int>{5, 6}));
  EXPECT_EQ(perVertex.boundsType, BT::Vertex);
}

TEST(IRule, Constructors) {
  const IRule update(RT::Window, {"time"}, "u");
  EXPECT_TRUE(update.rules.empty());
  EXPECT_EQ(update.resources, std::vector<std::string>{"time"});
  // The extra list before the name selects the feasibility constructor.
  const IRule feas(RT::Capacity, {"cap"}, {"u"}, "f");
  EXPECT_EQ(feas.rules, std::vector<std::string>{"u"});
  EXPECT_EQ(feas.type, RT::Capacity);
  EXPECT_EQ(feas.name, "f");
}

TEST(Enumerations, Values) {
  // Pins the numeric values, so inserting or reordering enumerators shows up here. The rule
  // rendering further down also prints rule types as these numbers.
  EXPECT_EQ(static_cast<int>(IVariable::Domain::Continuous), 2);
  EXPECT_EQ(static_cast<int>(IGraph::PathSense::Simple), 1);
  EXPECT_EQ(static_cast<int>(IResource::ConsumptionType::Edge), 1);
  EXPECT_EQ(static_cast<int>(IResource::BoundsType::Global), 2);
  EXPECT_EQ(static_cast<int>(IRule::Type::MutuallyExclusiveSets), 2);
}

// Graph dimension checks, as a table. Edges (0,3) and (3,1):
// 2 edges, 4 vertices.
TEST(IGraph, DimensionTable) {
  // One row: the input lists for the fixed two-edge graph and the message expected from its
  // constructor.
  struct Case {
    const char* name;
    std::vector<double> edgeCosts;
    std::vector<double> vertexCosts;
    std::vector<IResource> resources;
    const char* error;  // "" for success
  };
  // The default consumption fits the four vertices, so a row that varies only the bounds can fail
  // only on the bounds.
  auto vtx = [](std::vector<int> lbs, std::vector<int> ubs, std::vector<int> cons = {1, 1, 1, 1}) {
    return IResource(CT::Vertex, std::move(cons), BT::Vertex, std::move(lbs), std::move(ubs), "rv");
  };
  // The same for the two edges.
  auto edg = [](std::vector<int> lbs, std::vector<int> ubs, std::vector<int> cons = {1, 1}) {
    return IResource(CT::Edge, std::move(cons), BT::Edge, std::move(lbs), std::move(ubs), "re");
  };
  // The global bound has a valid form here, so only the consumption length can be wrong.
  auto glob = [](CT ct, std::vector<int> cons) { return IResource(ct, std::move(cons), BT::Global, 9, "rg"); };
  // The constructor always stores exactly one upper bound, so malformed global bounds are made by
  // editing the public field afterwards.
  IResource noUbs = glob(CT::Edge, {1, 1});
  noUbs.ubs.clear();
  IResource twoUbs = glob(CT::Edge, {1, 1});
  twoUbs.ubs = {1, 2};
  IResource globalNoLbs = glob(CT::Edge, {1, 1});
  globalNoLbs.lbs.clear();  // lbs of a global bound are not examined
  IResource badBounds = glob(CT::Edge, {1, 1});
  // The enum has int as its fixed underlying type, so 7 is a representable value that matches no
  // enumerator and reaches the default branch.
  badBounds.boundsType = static_cast<BT>(7);
  IResource badConsumption = glob(CT::Edge, {1, 1});
  badConsumption.consumptionType = static_cast<CT>(5);

  // Some rows break two rules to fix the order: with one edge cost and one vertex cost both lists
  // are too short, and the edge message must win. In "resources in order" the first resource fits
  // and the second does not, so checking must go on past the first.
  const std::vector<Case> cases = {
      {"all empty", {}, {}, {}, ""},
      {"costs fit", {1, 2}, {0, 0, 0, 0}, {}, ""},
      {"edge costs short", {1}, {}, {}, "edges and edge costs must have same dimension"},
      {"vertex costs 3", {}, {1, 2, 3}, {}, "vertices and vertex costs must have same dimension"},
      {"edge costs checked first", {1}, {1}, {}, "edges and edge costs must have same dimension"},
      {"vertex resource fits", {}, {}, {vtx({0, 0, 0, 0}, {5, 5, 5, 5})}, ""},
      {"vertex lbs", {}, {}, {vtx({0}, {5, 5, 5, 5})}, "vertices and resource lower bounds must have same dimension"},
      {"vertex ubs", {}, {}, {vtx({0, 0, 0, 0}, {5})}, "vertices and resource upper bounds must have same dimension"},
      {"vertex consumption", {}, {}, {vtx({0, 0, 0, 0}, {5, 5, 5, 5}, {1})},
       "vertices and resource consumption must have same dimension"},
      {"edge resource fits", {}, {}, {edg({0, 0}, {5, 5})}, ""},
      {"edge lbs", {}, {}, {edg({0, 0, 0}, {5, 5})}, "edges and resource lower bounds must have same dimension"},
      {"edge ubs", {}, {}, {edg({0, 0}, {})}, "edges and resource upper bounds must have same dimension"},
      {"edge consumption", {}, {}, {edg({0, 0}, {5, 5}, {1, 1, 1, 1})},
       "edges and resource consumption must have same dimension"},
      {"bounds before consumption", {}, {}, {edg({0}, {5, 5}, {1})},
       "edges and resource lower bounds must have same dimension"},
      {"global fits, vertex consumption", {}, {}, {glob(CT::Vertex, {1, 1, 1, 1})}, ""},
      {"global without lbs", {}, {}, {globalNoLbs}, ""},
      {"global no ubs", {}, {}, {noUbs}, "resource global bound must have exactly one value"},
      {"global two ubs", {}, {}, {twoUbs}, "resource global bound must have exactly one value"},
      {"global consumption", {}, {}, {glob(CT::Vertex, {1})},
       "vertices and resource consumption must have same dimension"},
      {"unknown bounds type", {}, {}, {badBounds}, "unknown bounds type"},
      {"unknown consumption type", {}, {}, {badConsumption}, "unknown consumption type"},
      {"resources in order", {}, {}, {edg({0, 0}, {5, 5}), vtx({0}, {1})},
       "vertices and resource lower bounds must have same dimension"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<IEdge> edges{edge(0, 0, 3), edge(1, 3, 1)};
    // The row is const, so the lists are copied first; the copies can then be moved into the graph
    // and inspected afterwards.
    auto edgeCosts = c.edgeCosts;
    auto vertexCosts = c.vertexCosts;
    auto resources = c.resources;
    const std::string error = domainError([&] {
      IGraph g(makeId<GraphId>(2), std::move(edges), std::move(edgeCosts), std::move(vertexCosts),
               std::move(resources), IGraph::PathSense::NoneType);
      // The expectations inside the lambda run only when construction succeeds; a refused row
      // leaves the lambda at the throw.
      EXPECT_EQ(g.vertices.size(), 4u);
      EXPECT_EQ(idValue(g.vertices[3].graphId), 2u);
    });
    EXPECT_EQ(error, c.error);
    // Taken by move whether or not the construction succeeded.
    EXPECT_TRUE(edges.empty());
    // The constructor takes its lists by value, so they have left the caller before any check in
    // its body can throw.
    EXPECT_TRUE(resources.empty());
  }
}

// Costs and consumptions the solver cannot handle exactly are refused when
// the graph is built, naming the item, after the dimensions are checked.
TEST(IGraph, ValueTable) {
  // Here the expected message is a std::string because the rows assemble it from an item-specific
  // start and a shared ending.
  struct Case {
    const char* name;
    std::vector<double> edgeCosts;
    std::vector<double> vertexCosts;
    std::vector<IResource> resources;
    std::string error;  // "" for success
  };
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  // A global bound passes the bounds check for any graph, which leaves the consumption as the only
  // thing under test.
  auto res = [](CT ct, std::vector<int> cons, const char* name) {
    return IResource(ct, std::move(cons), BT::Global, 9, name);
  };
  // These endings repeat the wording of the thrown messages, including 1e+09 for the limit, and
  // must change together with them.
  const std::string cost = " is not a finite number of magnitude at most 1e+09";
  const std::string negative = " is negative; consumptions must be 0 or more";
  // The limit itself is accepted with either sign, while 1000000000.5 is refused for exceeding it
  // by a half. A single NaN cost for two edges must give the dimension message, since lengths are
  // checked first. The smallest int is written as -2147483647 - 1 because the literal 2147483648
  // does not fit in an int.
  const std::vector<Case> cases = {
      {"largest and tiny costs", {1e9, -1e9}, {1e-300, -1e9, 0, 5e-7}, {}, ""},
      {"NaN edge cost", {1, nan}, {}, {}, "Cost nan of edge 1 (3 -> 1)" + cost},
      {"infinite edge cost", {-inf, 1}, {}, {}, "Cost -inf of edge 0 (0 -> 3)" + cost},
      {"edge cost 1e15", {1, 1e15}, {}, {}, "Cost 1000000000000000 of edge 1 (3 -> 1)" + cost},
      {"edge cost just above 1e9", {1, 1000000000.5}, {}, {}, "Cost 1000000000.5 of edge 1 (3 -> 1)" + cost},
      {"NaN target vertex cost", {}, {0, 1, 2, nan}, {}, "Cost nan of vertex 3" + cost},
      {"vertex cost 1e30", {}, {0, 1e30, 2, 3}, {}, "Cost 1e+30 of vertex 1" + cost},
      {"edge costs before vertex costs", {nan, 1}, {inf, 0, 0, 0}, {}, "Cost nan of edge 0 (0 -> 3)" + cost},
      {"dimensions before values", {nan}, {}, {}, "edges and edge costs must have same dimension"},
      {"zero consumption", {}, {}, {res(CT::Edge, {0, 0}, "t"), res(CT::Vertex, {0, 0, 0, 0}, "q")}, ""},
      {"negative on the first resource", {}, {}, {res(CT::Edge, {1, -1}, "time")},
       "Consumption -1 of resource 'time' at edge 1 (3 -> 1)" + negative},
      {"negative on a later resource", {}, {},
       {res(CT::Edge, {1, 1}, "time"), res(CT::Vertex, {0, 0, -4, 0}, "load")},
       "Consumption -4 of resource 'load' at vertex 2" + negative},
      {"negative on the third resource", {}, {},
       {res(CT::Edge, {1, 1}, "a"), res(CT::Edge, {1, 1}, "b"), res(CT::Edge, {-2147483647 - 1, 1}, "c")},
       "Consumption -2147483648 of resource 'c' at edge 0 (0 -> 3)" + negative},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Passes the const lists of the row, which are copied into the parameters, and discards the
    // graph: only the exception matters.
    const auto build = [&] {
      IGraph(makeId<GraphId>(2), {edge(0, 0, 3), edge(1, 3, 1)}, c.edgeCosts, c.vertexCosts, c.resources,
             IGraph::PathSense::NoneType);
    };
    EXPECT_EQ(domainError(build), c.error);
  }
}

TEST(IGraph, WithoutEdgesHasNoVertices) {
  // The empty cost lists also pass the length checks here, as there is nothing to compare them
  // with.
  const IGraph g(makeId<GraphId>(0), {}, {}, {}, {}, IGraph::PathSense::Simple);
  EXPECT_TRUE(g.vertices.empty());
  EXPECT_EQ(g.pathSense, IGraph::PathSense::Simple);
}

// Rule completion and checks of ISubproblem, as a table.
TEST(ISubproblem, RuleCompletionTable) {
  // The list lengths suit the graph used below, which has one edge and two vertices: one
  // consumption value, then one bound per edge or two for vertices. The graph itself is therefore
  // accepted and errors can come only from the subproblem.
  auto res = [](const char* name, BT bt) {
    return bt == BT::Global ? IResource(CT::Edge, {1}, BT::Global, 10, name)
                            : bt == BT::Vertex ? IResource(CT::Edge, {1}, bt, {0, 0}, {10, 10}, name)
                                                : IResource(CT::Edge, {1}, bt, {0}, {10}, name);
  };
  // With uses left out, the rule has an empty rules list, just as the update constructor would
  // leave it.
  auto rule = [](RT t, std::string name, std::vector<std::string> uses = {}) {
    return IRule(t, {"r0"}, std::move(uses), std::move(name));
  };
  // A rendering of a rule list: name:type(resources|rules) ...
  auto show = [](const std::vector<IRule>& rules) {
    // The text so far is empty only for the first rule, so a space goes between rules and not in
    // front. A Capacity rule "f" on r0 that uses "u" reads "f:1(r0|u)".
    std::string s;
    for (const IRule& r : rules) {
      std::ostringstream out;
      out << (s.empty() ? "" : " ") << r.name << ":" << static_cast<int>(r.type) << "(";
      for (std::size_t i = 0; i < r.resources.size(); ++i) out << (i ? "," : "") << r.resources[i];
      out << "|";
      for (std::size_t i = 0; i < r.rules.size(); ++i) out << (i ? "," : "") << r.rules[i];
      out << ")";
      s += out.str();
    }
    return s;
  };
  // The two last fields are the expected renderings after construction; they are empty in rows
  // that throw.
  struct Case {
    const char* name;
    std::vector<IResource> resources;
    std::vector<IRule> feasibility;
    std::vector<IRule> update;
    const char* error;
    const char* feasibilityAfter;
    const char* updateAfter;
  };
  // In the renderings these appear as 0, 1 and 2.
  const auto W = RT::Window, C = RT::Capacity, M = RT::MutuallyExclusiveSets;
  // Covers each combination of given and omitted lists. The first row would break two checks if
  // the graph had resources, yet must come through unchanged. In the rows that copy a list, each
  // feasibility rule ends up naming its twin while the update side stays empty after the bar:
  // "a:1(r0|a)" against "a:1(r0|)".
  const std::vector<Case> cases = {
      {"no resources: kept unchecked", {}, {rule(M, "f", {"x"})}, {rule(W, "u", {"y"})}, "",
       "f:2(r0|x)", "u:0(r0|y)"},
      {"no resources, no rules", {}, {}, {}, "", "", ""},
      {"both empty: one rule per resource", {res("time", BT::Vertex), res("cap", BT::Global)}, {}, {}, "",
       "rule_0:0(time|rule_0) rule_1:1(cap|rule_1)", "rule_0:0(time|) rule_1:1(cap|)"},
      {"both given: unchanged", {res("r0", BT::Edge)}, {rule(C, "f", {"u"}), rule(M, "g")}, {rule(W, "u")}, "",
       "f:1(r0|u) g:2(r0|)", "u:0(r0|)"},
      {"both given: update uses rule", {res("r0", BT::Edge)}, {rule(W, "f")}, {rule(W, "u", {"v"})},
       "Update rule cannot use other update rule", "", ""},
      {"both given: first not window/capacity", {res("r0", BT::Edge)}, {rule(M, "f")}, {rule(W, "u")},
       "First rule must be of type Capacity or Window", "", ""},
      {"update only: copied and linked", {res("r0", BT::Edge)}, {}, {rule(C, "a"), rule(M, "b")}, "",
       "a:1(r0|a) b:2(r0|b)", "a:1(r0|) b:2(r0|)"},
      {"update only: uses rule", {res("r0", BT::Edge)}, {}, {rule(C, "a", {"z"})},
       "Update rule cannot use other update rule", "", ""},
      {"update only: first mutually exclusive", {res("r0", BT::Edge)}, {}, {rule(M, "a")},
       "First rule must be of type Capacity or Window", "", ""},
      {"feasibility only: copied and linked", {res("r0", BT::Edge)}, {rule(W, "f"), rule(C, "g")}, {}, "",
       "f:0(r0|f) g:1(r0|g)", "f:0(r0|) g:1(r0|)"},
      {"feasibility only: names a rule", {res("r0", BT::Edge)}, {rule(W, "f"), rule(C, "g", {"u"})}, {},
       "Feasibility rule uses unknown update rule", "", ""},
      {"feasibility only: first mutually exclusive", {res("r0", BT::Edge)}, {rule(M, "f")}, {},
       "First rule must be of type Capacity or Window", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the lambda because the subproblem keeps only a pointer to it.
    const IGraph graph(makeId<GraphId>(0), {edge(0, 0, 1)}, {}, {}, c.resources, IGraph::PathSense::NoneType);
    // Filled in only after a successful construction, so they stay empty when the constructor
    // throws.
    std::string feasibilityAfter, updateAfter;
    const std::string error = domainError([&] {
      // The row's lists are copied into the parameters, so completing the rules does not alter the
      // table.
      const ISubproblem s(makeId<SubproblemId>(3), &graph, makeId<VertexId>(0), makeId<VertexId>(1), 2.0, 0.0,
                          4.0, IVariable::Domain::Integer, c.feasibility, c.update);
      // Compares addresses: the subproblem must refer to this very graph, not to a copy.
      EXPECT_EQ(s.graph, &graph);
      EXPECT_EQ(idValue(s.id), 3u);
      feasibilityAfter = show(s.feasibilityRules);
      updateAfter = show(s.updateRules);
    });
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(feasibilityAfter, c.feasibilityAfter);
    EXPECT_EQ(updateAfter, c.updateAfter);
  }
}

TEST(ISubproblem, NullGraph) {
  EXPECT_EQ(domainError([] {
              // The null check has to come before the resources are read, otherwise this would
              // dereference a null pointer instead of throwing.
              ISubproblem(makeId<SubproblemId>(0), nullptr, makeId<VertexId>(0), makeId<VertexId>(0), 0, 0, 1,
                          IVariable::Domain::Binary, {}, {});
            }),
            "Subproblem needs a graph");
}

TEST(IPath, StoresAddresses) {
  test::Items items;
  const ISubproblem s = items.subproblem(0);
  // The path borrows s and the edges of items, both of which are declared earlier and so are
  // destroyed later.
  const IPath p(s, {&items.graph.edges[0], &items.graph.edges[1]}, 0.5);
  EXPECT_EQ(p.subproblem, &s);
  ASSERT_EQ(p.edges.size(), 2u);
  // Comparing addresses shows that the path refers to the graph's own edge, which comparing
  // contents would not.
  EXPECT_EQ(p.edges[1], &items.graph.edges[1]);
  EXPECT_EQ(p.x, 0.5);
  const IVariable v = test::variable(0);
  // The values follow the member order cost, paths, variables. Copying p into the solution copies
  // its pointers, so the copy still refers to s and to the same edges.
  const ISolution sol{3.0, {p}, {IVariableX{&v, 1.0}}};
  // The solution stores the address of v, so v must stay alive as long as the solution is used.
  EXPECT_EQ(sol.variables[0].variable, &v);
}

}  // namespace
}  // namespace ravlen
