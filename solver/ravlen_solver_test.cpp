// The top-level solver end to end on the root node: models without graphs
// or without subproblems, merged graph models mapped back to their own
// subproblems, contracted chains expanded into user edges, infeasible
// presolve results next to feasible twins, thread counts, and failing
// solves that must release everything once.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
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

// Solves small hand-built models with RavlenSolver and compares costs, paths, bounds, log text and
// error messages with values worked out by hand. Most checks go through runSolver, which returns
// the outcome, the solutions and the log as one SolveRun; tests that look at the mapper, the
// bounds or a half-built solver construct RavlenSolver themselves. The solutions hold pointers to
// the model's edges, subproblems and variables, so a model has to outlive the results read from
// it. The last test also replaces the process-wide solver factory and must put the old one back.
struct SolveRun {
  bool solved = false;
  std::vector<ISolution> solutions;
  std::string log;
};

// Solutions are fetched even after a failed solve, because the infeasible cases expect an empty
// list then.
SolveRun runSolver(const IModel& m) {
  ravlen::testing::CapturedLog log;
  SolveRun r;
  {
    // The inner block destroys the solver before the log text is read, so the logger outlives its
    // user and lines written during destruction are captured too.
    RavlenSolver solver(m, *log.logger);
    r.solved = solver.solve(Timer::now());
    r.solutions = solver.getISolutions();
  }
  r.log = log.text();
  return r;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Turns edge pointers into (source, target) ids, so that paths taken from two different models can
// be compared by value. Two parallel edges would look the same here.
std::vector<std::pair<uint32_t, uint32_t>> arcs(const IPath& p) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const IEdge* e : p.edges) out.emplace_back(idValue(e->source), idValue(e->target));
  return out;
}

// Minimises x + 3y subject to x + 2y >= 4. Covering one unit costs 1 with x and 1.5 with y, so x =
// 4, y = 0 wins at cost 4, against 6 for y = 2. The expected list has one variable because y,
// being 0, is dropped.
TEST(RavlenSolver, ModelsWithoutGraphModels) {
  for (const bool withGraph : {false, true}) {
    IModel m;
    // A graph that no subproblem uses must change nothing: the same cost and an empty path list
    // are expected.
    if (withGraph) addPlainGraph(m, {{0, 1}, {1, 2}});
    const IVariable& x = m.addVariable(1.0, 0.0, 5.0, IVariable::Domain::Integer);
    const IVariable& y = m.addVariable(3.0, 0.0, 5.0, IVariable::Domain::Integer);
    m.addConstraint({{1.0, x.id}, {2.0, y.id}}, {}, {}, Sense::GreaterEqual, 4.0, false);
    const SolveRun r = runSolver(m);
    ASSERT_TRUE(r.solved) << withGraph;
    ASSERT_EQ(r.solutions.size(), 1u);
    const ISolution& s = r.solutions[0];
    EXPECT_DOUBLE_EQ(s.cost, 4.0);
    EXPECT_TRUE(s.paths.empty());
    ASSERT_EQ(s.variables.size(), 1u);
    EXPECT_EQ(s.variables[0].variable, &x);
    EXPECT_DOUBLE_EQ(s.variables[0].x, 4.0);
    EXPECT_TRUE(contains(r.log, "Initialise time: ")) << r.log;
    EXPECT_TRUE(contains(r.log, ", Presolve time: ")) << r.log;
    EXPECT_TRUE(contains(r.log, ", Objective value: 4\n")) << r.log;
  }
}

// Subproblems 0, 1, 2 from 0 to 1, 2, 3 share a resource-free graph and
// merge; subproblem 3 from 0 to 3 is Continuous and stays apart. Each needs
// exactly one path.
void fillMerged(IModel& m) {
  // The direct edge 0 -> 3 costs 5 and loses to the three unit edges, so the cheapest paths to 1,
  // 2 and 3 cost 1, 2 and 3.
  const IGraph& g = addPlainGraph(m, {{0, 1}, {1, 2}, {2, 3}, {0, 3}}, {1.0, 1.0, 1.0, 5.0});
  for (uint32_t t = 1; t <= 3; ++t) m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(t), 0.0, 1.0, 1.0,
                                                    IVariable::Domain::Integer, {}, {});
  // Has the same endpoints as subproblem 2 and differs in its domain, so a path's arcs alone
  // cannot tell the two apart; the mapping has to.
  m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(3), 0.0, 1.0, 1.0, IVariable::Domain::Continuous, {},
                  {});
}

// A solution as plain values: cost, then per path subproblem, x and arcs.
using PlainPath = std::tuple<uint32_t, double, std::vector<std::pair<uint32_t, uint32_t>>>;
using PlainSolution = std::pair<double, std::vector<PlainPath>>;

TEST(RavlenSolver, MergedPathsNameTheirOwnSubproblemsInEveryThreadCount) {
  std::vector<std::vector<PlainSolution>> results;
  for (const uint32_t threads : {1u, 8u}) {
    IModel m;
    fillMerged(m);
    m.setParam("NumThreads", threads);
    ravlen::testing::CapturedLog log;
    // Built here and not through runSolver, because the mapper and the bounds are read from the
    // living solver after the solve.
    RavlenSolver solver(m, *log.logger);
    ASSERT_TRUE(solver.solve(Timer::now()));
    const GraphModelMapper& mapper = solver.networkSolver().getGraphModelMapper();
    ASSERT_TRUE(mapper.isCollapsed());
    // Inner graph model 0 stands for the outer models 0, 1 and 2, and inner model 1 for outer
    // model 3. Four subproblems are thus priced as two.
    EXPECT_EQ(mapper.innerToOuterGraphModelIds(gmId(0)),
              (std::vector<model::GraphModelId>{gmId(0), gmId(1), gmId(2)}));
    EXPECT_EQ(mapper.innerToOuterId(gmId(1), 0), (GraphModelMapper::Target{gmId(3), 0}));
    const std::vector<ISolution> solutions = solver.getISolutions();
    ASSERT_FALSE(solutions.empty());
    // Subproblems 0, 1 and 2 pay 1, 2 and 3, and the Continuous one pays 3 again, which makes 9.
    EXPECT_DOUBLE_EQ(solutions[0].cost, 1.0 + 2.0 + 3.0 + 3.0);
    // The root's bound is the global lower bound.
    EXPECT_DOUBLE_EQ(solver.networkSolver().getLowerBound().getValue(), 9.0);
    EXPECT_DOUBLE_EQ(solver.networkSolver().getUpperBound().getValue(), 9.0);
    std::vector<PlainSolution> plain;
    for (const ISolution& sol : solutions) {
      EXPECT_GE(sol.cost, solutions[0].cost);
      // Sums the path values per subproblem. A Continuous subproblem may split its one unit over
      // several paths, say 0.5 and 0.5, so the sum is checked and not the number of paths.
      std::map<const ISubproblem*, double> flow;
      PlainSolution& out = plain.emplace_back(sol.cost, std::vector<PlainPath>{});
      for (const IPath& p : sol.paths) {
        ASSERT_FALSE(p.edges.empty());
        // A path of the merged model handed to the wrong subproblem would end at the wrong vertex:
        // one for subproblem 0 must stop at 1, one for subproblem 1 at 2.
        EXPECT_EQ(p.edges.front()->source, p.subproblem->source);
        EXPECT_EQ(p.edges.back()->target, p.subproblem->target);
        flow[p.subproblem] += p.x;
        out.second.emplace_back(idValue(p.subproblem->id), p.x, arcs(p));
      }
      // Has to come before the loop below, since flow[&sp] inserts a 0 for a missing subproblem
      // and would change the size.
      ASSERT_EQ(flow.size(), 4u);
      for (const ISubproblem& sp : m.subproblems()) EXPECT_NEAR(flow[&sp], 1.0, 1e-9);
    }
    results.push_back(std::move(plain));
  }
  // Exact comparison, doubles included: 1 and 8 threads must give the same solutions and paths in
  // the same order.
  EXPECT_EQ(results[0], results[1]);
}

// 0 -e0-> 1 -e1-> 2 -e2-> 3, 2 -e3-> 5 -e4-> 3, 0 -e5-> 5, 3 -e6-> 4: the
// chain 0 -> 1 -> 2 becomes one edge. The constraint 4 v1 + e0 + 2 e1 = rhs
// weighs the path over the chain 7, so rhs 7 takes it and rhs 0 forbids it.
TEST(RavlenSolver, ChainsComeBackAsUserEdgesInOrder) {
  struct Case {
    double rhs;
    double cost;
    std::vector<std::pair<uint32_t, uint32_t>> arcs;
  };
  // With rhs 7 the chain is forced and 2 -> 3 finishes it for 1 + 1 + 1 = 3; going on through 5
  // also weighs 7 but costs 1 + 1 + 5 + 5 = 12. With rhs 0 the path 0 -> 5 -> 3 remains, at 5 + 5
  // = 10.
  const std::vector<Case> cases{{7.0, 3.0, {{0, 1}, {1, 2}, {2, 3}}}, {0.0, 10.0, {{0, 5}, {5, 3}}}};
  for (const Case& c : cases) {
    IModel m;
    const IGraph& g = addPlainGraph(m, {{0, 1}, {1, 2}, {2, 3}, {2, 5}, {5, 3}, {0, 5}, {3, 4}},
                                    {1.0, 1.0, 1.0, 5.0, 5.0, 5.0, 1.0});
    addPlainSubproblem(m, g, 0, 3, 1.0);
    GraphExprs expr;
    // The terms sit on the chain's inner vertex and on both of its edges, so contraction has to
    // add them up on the merged edge. If the vertex term were lost, the chain would weigh 3 and
    // rhs 7 could not be met.
    expr[g.id].vertexTerms = {{4.0, g.vertices[1]}};
    expr[g.id].edgeTerms = {{1.0, g.edges[0]}, {2.0, g.edges[1]}};
    m.addConstraint({}, {}, std::move(expr), Sense::Equal, c.rhs, false);
    const SolveRun r = runSolver(m);
    ASSERT_TRUE(r.solved) << c.rhs << r.log;
    const ISolution& best = r.solutions[0];
    EXPECT_DOUBLE_EQ(best.cost, c.cost);
    ASSERT_EQ(best.paths.size(), 1u);
    EXPECT_EQ(best.paths[0].subproblem, &m.subproblems()[0]);
    // Compares the order as well as the set of arcs, so a chain expanded backwards would fail.
    EXPECT_EQ(arcs(best.paths[0]), c.arcs) << c.rhs;
  }
}

// The chain graph with one path needed, and a graph 0 -> 1, 2 -> 3 with a
// time window on which no path leads from 0 to 3.
TEST(RavlenSolver, InfeasiblePresolveNextToFeasibleTwins) {
  struct Case {
    std::string name;
    // Read according to kind: the lower bound of the cut-off subproblem for 0, the right-hand side
    // of the constraint for 1 and 2.
    double value;
    int kind;  // 0: lb of the cut-off subproblem; 1: term on a removed vertex; 2: no terms
    // Empty when the model must solve; otherwise the text expected in the log after "Model is
    // infeasible: ".
    std::string reason;
  };
  const std::string emptied = "constraint 0 has no terms left, and 0 ";
  // The cases come in pairs, a violated one and a twin that holds. In the last twin 0 >= 1e-7 is
  // false when taken exactly, yet the model is expected to solve, so a gap that small counts as
  // tolerance.
  const std::vector<Case> cases{
      {"lb 1 on a cut-off subproblem", 1.0, 0,
       "subproblem 1 needs at least 1 paths, but no path leads from its source to its target"},
      {"lb 0 on a cut-off subproblem", 0.0, 0, ""},
      {"removed vertex >= 1", 1.0, 1, emptied + ">= 1 cannot hold"},
      {"removed vertex >= 0", 0.0, 1, ""},
      {"no terms >= 1", 1.0, 2, emptied + ">= 1 cannot hold"},
      {"no terms >= 1e-7", 1e-7, 2, ""},
  };
  for (const Case& c : cases) {
    IModel m;
    const IGraph& g = addPlainGraph(m, {{0, 1}, {1, 2}, {2, 3}, {2, 5}, {5, 3}, {0, 5}, {3, 4}},
                                    {1.0, 1.0, 1.0, 5.0, 5.0, 5.0, 1.0});
    std::vector<IResource> rs;
    // Every edge uses 1 and every vertex allows 0 to 9, so the window does not bind; the target is
    // cut off by the missing edge from 1 to 2.
    rs.emplace_back(IResource::ConsumptionType::Edge, std::vector<int>{1, 1}, IResource::BoundsType::Vertex,
                    std::vector<int>{0, 0, 0, 0}, std::vector<int>{9, 9, 9, 9}, "time");
    const IGraph& cut = m.addGraph({edge(0, 0, 1), edge(1, 2, 3)}, {2.0, 2.0}, {}, rs, IGraph::PathSense::Simple);
    addPlainSubproblem(m, g, 0, 3, 1.0);
    // Outside kind 0 the lower bound is 0, so this subproblem can stay without paths and the
    // constraint alone decides the outcome.
    m.addSubproblem(cut, makeId<VertexId>(0), makeId<VertexId>(3), 0.0, c.kind == 0 ? c.value : 0.0, 5.0,
                    IVariable::Domain::Integer, {}, {IRule(IRule::Type::Window, {"time"}, "w")});
    if (c.kind == 1) {
      GraphExprs expr;
      // Vertex 4 is entered from the target 3 and has no way out, so no path from 0 to 3 visits it
      // and the term disappears with the vertex.
      expr[g.id].vertexTerms = {{1.0, g.vertices[4]}};
      m.addConstraint({}, {}, std::move(expr), Sense::GreaterEqual, c.value, false);
    } else if (c.kind == 2) {
      m.addConstraint({}, {}, {}, Sense::GreaterEqual, c.value, true);
    }
    const SolveRun r = runSolver(m);
    if (c.reason.empty()) {
      EXPECT_TRUE(r.solved) << c.name << r.log;
      ASSERT_FALSE(r.solutions.empty()) << c.name;
      // The feasible twins all take 0 -> 1 -> 2 -> 3 for 3; the cut-off subproblem and the extra
      // constraint add nothing.
      EXPECT_DOUBLE_EQ(r.solutions[0].cost, 3.0) << c.name;
      EXPECT_FALSE(contains(r.log, "Model is infeasible")) << c.name;
    } else {
      EXPECT_FALSE(r.solved) << c.name;
      EXPECT_TRUE(r.solutions.empty()) << c.name;
      EXPECT_TRUE(contains(r.log, "Model is infeasible: " + c.reason + "\n")) << c.name << r.log;
      EXPECT_TRUE(contains(r.log, ", Objective value: inf\n")) << c.name << r.log;
    }
  }
}

// Presolve keeps the source and the target of a resource-free graph even
// when no path joins them; the master then stays in phase one.
TEST(RavlenSolver, UnreachableTargetWithoutResourcesFindsNothing) {
  // With lb 1 the missing path makes the model infeasible. With lb 0, using no path is a solution
  // in itself, hence one solution and no message.
  for (const double lb : {1.0, 0.0}) {
    IModel m;
    const IGraph& g = addPlainGraph(m, {{0, 1}, {2, 3}});
    addPlainSubproblem(m, g, 0, 3, lb);
    const SolveRun r = runSolver(m);
    EXPECT_EQ(r.solved, lb == 0.0) << r.log;
    EXPECT_EQ(r.solutions.size(), lb == 0.0 ? 1u : 0u);
    EXPECT_EQ(contains(r.log, "Model is infeasible: the root node has no feasible master solution\n"), lb > 0.0)
        << r.log;
  }
}

// Before solve() the bounds are infinite and the mapper is the identity, even for a model whose
// subproblems merge once it is solved.
TEST(RavlenSolver, FreshSolverAndUnknownSubproblem) {
  IModel m;
  fillMerged(m);
  ravlen::testing::CapturedLog log;
  RavlenSolver solver(m, *log.logger);
  const NetworkSolver& fresh = solver.networkSolver();
  EXPECT_TRUE(fresh.getSolutions().empty());
  EXPECT_EQ(fresh.getUpperBound().getValue(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(fresh.getLowerBound().getValue(), -std::numeric_limits<double>::infinity());
  EXPECT_FALSE(fresh.getGraphModelMapper().isCollapsed());
  EXPECT_EQ(fresh.getGraphModelMapper().innerToOuterId(gmId(2), 0), (GraphModelMapper::Target{gmId(2), 0}));
  EXPECT_EQ(solver.getSubproblem(gmId(2), vid(3)), &m.subproblems()[2]);
  try {
    // Graph model 2 ends at vertex 3. Vertex 1 is the target of graph model 0, so the pair matches
    // no subproblem and must throw.
    solver.getSubproblem(gmId(2), vid(1));
    FAIL() << "no error";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Non-existing subproblem with GraphModelId=2, TargetId=1");
  }
}

// A solve that fails in translation, in presolve or in the master passes
// the error on: straight from the solver (the log tells how far it got) and
// through the model's seam, after which a model solves again. Under
// AddressSanitizer every object built before the failure must be released
// exactly once.
TEST(RavlenSolver, FailingSolvesReleaseEverything) {
  // Says how far a case gets: Construction throws in the constructor, the other two in solve(),
  // and Search alone gets past the "Initialise time: " log line.
  enum Stage { Construction, Presolve, Search };
  struct Case {
    std::string name;
    Stage stage;
    std::string message;
  };
  const std::vector<Case> cases{
      {"bad sense", Construction, "Non-existing Sense"},
      {"bad domain", Construction, "Non-existing Domain"},
      {"NaN right-hand side", Presolve, "LP error"},
      {"unbounded variable", Search, "Master LP is unbounded"},
      {"variable cost beyond the LP", Construction,
       "Cost 1e+300 of master variable 1 is not a finite number of magnitude at most 1e+09"},
  };
  // Builds a solvable base of merged, Continuous and windowed subproblems, then adds one faulty
  // item. The item is picked by the case's name, and an unknown name falls into the last branch,
  // so a renamed case must be changed here as well.
  auto fill = [](IModel& m, const Case& c) {
    m.setParam("LogFilepath", "");
    m.setParam("LogLevel", 6u);
    m.setParam("NumThreads", 4u);
    fillMerged(m);
    std::vector<IResource> rs;
    rs.emplace_back(IResource::ConsumptionType::Edge, std::vector<int>{1, 1}, IResource::BoundsType::Vertex,
                    std::vector<int>{0, 0, 0}, std::vector<int>{9, 9, 9}, "time");
    const IGraph& timed =
        m.addGraph({edge(0, 0, 1), edge(1, 1, 2)}, {1.0, 1.0}, {}, rs, IGraph::PathSense::Simple);
    m.addSubproblem(timed, makeId<VertexId>(0), makeId<VertexId>(2), 0.0, 1.0, 1.0, IVariable::Domain::Integer,
                    {}, {IRule(IRule::Type::Window, {"time"}, "w")});
    const IVariable& x = m.addVariable(1.0, 0.0, 1.0, IVariable::Domain::Integer);
    if (c.name == "bad sense") {
      m.addConstraint({{1.0, x.id}}, {}, {}, static_cast<Sense>(7), 0.0, false);
    } else if (c.name == "bad domain") {
      m.addVariable(1.0, 0.0, 1.0, static_cast<IVariable::Domain>(7));
    } else if (c.name == "NaN right-hand side") {
      m.addConstraint({{1.0, x.id}}, {}, {}, Sense::LessEqual, std::nan(""), false);
    } else if (c.name == "unbounded variable") {
      // Cost -1 with no upper bound lets the objective fall without limit.
      m.addVariable(-1.0, 0.0, std::numeric_limits<double>::infinity(), IVariable::Domain::Continuous);
    } else {
      // This variable follows x, which is number 0, so the expected message names variable 1.
      m.addVariable(1e300, 0.0, 1.0, IVariable::Domain::Integer);
    }
  };
  for (const Case& c : cases) {
    IModel m;
    fill(m, c);
    ravlen::testing::CapturedLog log;
    try {
      // When the constructor throws, the pointer is never set and the parts already built are
      // unwound. When solve() throws, the solver is destroyed on leaving the try block, while the
      // log outside it can still be read.
      auto solver = std::make_unique<RavlenSolver>(m, *log.logger);
      EXPECT_NE(c.stage, Construction) << c.name;
      solver->solve(Timer::now());
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.name;
    }
    EXPECT_EQ(contains(log.text(), "Initialise time: "), c.stage == Search) << c.name;
  }

  // Keeps the current factory for the end of the test; registerSolver() then installs the one that
  // m.solve() uses below.
  const SolverFactory previous = setSolverFactory(nullptr);
  registerSolver();
  for (const Case& c : cases) {
    IModel m;
    fill(m, c);
    try {
      m.solve();
      // Non-fatal on purpose of control flow: FAIL() would return from the test and skip the
      // restoring of the factory at its end.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.name;
    }
    EXPECT_EQ(m.getNumSolutions(), 0u) << c.name;
  }
  // A valid model after the failed ones shows that they left nothing behind in shared state that
  // stops a later solve.
  IModel m;
  m.setParam("LogFilepath", "");
  m.setParam("LogLevel", 6u);
  fillMerged(m);
  EXPECT_TRUE(m.solve());
  EXPECT_GE(m.getNumSolutions(), 1u);
  setSolverFactory(previous);
}

}  // namespace
}  // namespace ravlen
