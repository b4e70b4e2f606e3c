// The values a solution reports: integral domains rounded, zeros dropped,
// the cost summed from the user's own costs, vertex costs at every visit.
#include "solver/solution_values.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance/test_util.hpp"
#include "model/model.hpp"

namespace ravlen {
namespace {

using instance::testing::edge;
using Domain = IVariable::Domain;

// Hands hand-filled solutions to settleSolutionValues and checks the rounded values, the dropped
// entries and the recomputed cost; no solver takes part. Fixture owns a model with one graph whose
// costs span many magnitudes, so that a cost missed or paid twice shows in the sum. The solutions
// point into that model, which therefore has to live until the checks are done. Rounding and
// dropping come before the summing, so the expected costs are worked out from the settled values
// and not from those put in.
struct Fixture {
  IModel m;
  const IGraph* g;
  Fixture() {
    // 0 -> 1 -> 2 -> 1 -> 3: the walk leaves vertex 1 twice; 3 is the target.
    g = &m.addGraph({edge(0, 0, 1), edge(1, 1, 2), edge(2, 2, 1), edge(3, 1, 3)}, {1.0, 0.1, 0.2, 600.0},
                    {1e-7, 0.25, 2.0, 1000.0}, {}, IGraph::PathSense::NoneType);
  }
  const ISubproblem& subproblem(double obj, Domain d) {
    return m.addSubproblem(*g, makeId<VertexId>(0), makeId<VertexId>(3), obj, 0.0, 5.0, d, {}, {});
  }
  std::vector<const IEdge*> walk() const {
    return {&g->edges[0], &g->edges[1], &g->edges[2], &g->edges[3]};
  }
};

TEST(SettleSolutionValues, ValuesTable) {
  struct Case {
    const char* name;
    Domain pathDomain;
    double pathX;
    Domain variableDomain;
    double variableX;
    double wantPathX;      // 0: the path is dropped
    double wantVariableX;  // 0: the variable is dropped
  };
  // Integral values go to the nearest integer on both sides of zero, so -3.0000001 becomes -3, and
  // 1e-4 becomes 0 and is dropped. A Continuous 1e-7 stays, because entries are dropped at exactly
  // 0 and not below a tolerance.
  const std::vector<Case> cases = {
      {"integer just below 1", Domain::Integer, 0.999999999999, Domain::Integer, 2.0000001, 1.0, 2.0},
      {"binary just above 1", Domain::Binary, 1.000000000001, Domain::Binary, 0.9999999, 1.0, 1.0},
      {"continuous values stay", Domain::Continuous, 0.5, Domain::Continuous, 1e-7, 0.5, 1e-7},
      {"integral zeros go", Domain::Integer, 1e-4, Domain::Binary, 1e-9, 0.0, 0.0},
      {"integer 3", Domain::Integer, 2.9999999, Domain::Integer, -3.0000001, 3.0, -3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const ISubproblem& s = f.subproblem(0.0, c.pathDomain);
    const IVariable& v = f.m.addVariable(0.0, -5.0, 5.0, c.variableDomain);
    ISolution sol;
    sol.cost = 12345.0;
    sol.paths.emplace_back(s, f.walk(), c.pathX);
    sol.variables.push_back({&v, c.variableX});
    settleSolutionValues(sol);
    ASSERT_EQ(sol.paths.size(), c.wantPathX != 0.0 ? 1u : 0u);
    ASSERT_EQ(sol.variables.size(), c.wantVariableX != 0.0 ? 1u : 0u);
    if (!sol.paths.empty()) {
      // Exact equality is right here: rounding yields whole numbers and Continuous values pass
      // through unchanged.
      EXPECT_EQ(sol.paths[0].x, c.wantPathX);
    }
    if (!sol.variables.empty()) {
      EXPECT_EQ(sol.variables[0].x, c.wantVariableX);
    }
  }
}

TEST(SettleSolutionValues, CostIsTheSumOfTheUsersCosts) {
  Fixture f;
  const ISubproblem& s = f.subproblem(0.5, Domain::Integer);
  // The reference s is still used after this second subproblem is added, so the test relies on the
  // model keeping its items in place.
  const ISubproblem& t = f.subproblem(-1.0, Domain::Continuous);
  const IVariable& v = f.m.addVariable(0.1, 0.0, 5.0, Domain::Integer);
  const IVariable& w = f.m.addVariable(1.123456789, 0.0, 5.0, Domain::Continuous);
  ISolution sol;
  sol.cost = 603.0000001;  // the master's value, replaced
  sol.paths.emplace_back(s, f.walk(), 1.999999999);
  // Takes 0 -> 1 -> 3 and skips the loop through 2, so vertex 1 is paid once. The value 0.5
  // belongs to a Continuous subproblem and is not rounded.
  sol.paths.emplace_back(t, std::vector<const IEdge*>{&f.g->edges[0], &f.g->edges[3]}, 0.5);
  sol.variables.push_back({&v, 3.0000000001});
  sol.variables.push_back({&w, 1.0});
  settleSolutionValues(sol);
  // Departures: 0 once (1e-7), 1 twice (0.25 each), 2 once (2.0); the
  // arrival at the target 3 pays its 1000.
  const double walk = 0.5 + 1.0 + 1e-7 + 0.1 + 0.25 + 0.2 + 2.0 + 600.0 + 0.25 + 1000.0;
  const double shortcut = -1.0 + 1.0 + 1e-7 + 600.0 + 0.25 + 1000.0;
  // The first path counts 2 times and not 1.999999999 times. One walk costs about 1604.3, so the
  // unrounded value would be off by about 1.6e-6, far more than this comparison allows.
  EXPECT_DOUBLE_EQ(sol.cost, 2.0 * walk + 0.5 * shortcut + 3.0 * 0.1 + 1.123456789);
  EXPECT_EQ(sol.paths[0].x, 2.0);

  // Integral costs on integral values give the integer exactly.
  Fixture g;
  const ISubproblem& u = g.subproblem(0.0, Domain::Integer);
  ISolution whole;
  // One edge is enough, since the cost follows the listed edges: 600 for the edge, 0.25 for
  // leaving vertex 1 and 1000 for the target. With 2 for the variable that gives 1602.25, and
  // every term is exact in binary.
  whole.paths.emplace_back(u, std::vector<const IEdge*>{&g.g->edges[3]}, 0.9999999999);
  const IVariable& x = g.m.addVariable(2.0, 0.0, 5.0, Domain::Integer);
  whole.variables.push_back({&x, 1.0000000002});
  settleSolutionValues(whole);
  EXPECT_EQ(whole.cost, 600.25 + 1000.0 + 2.0);
}

// Compensated: terms that cancel leave the small ones intact.
TEST(SettleSolutionValues, CancellingTermsKeepTheSmallOnes) {
  IModel m;
  // The terms are added as 3e-8, 1e9, 1e-7, -1e9. Doubles near 1e9 lie about 1.19e-7 apart, so a
  // plain sum loses the 3e-8, turns 1e-7 into 1.19e-7 and ends at 1.19e-7. The carried errors
  // bring it back to 1.3e-7.
  const IGraph& g = m.addGraph({edge(0, 0, 1), edge(1, 1, 2), edge(2, 2, 3)}, {1e9, 1e-7, -1e9}, {}, {},
                               IGraph::PathSense::Simple);
  const ISubproblem& s = m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(3), 3e-8, 1.0, 1.0,
                                         Domain::Binary, {}, {});
  ISolution sol;
  sol.paths.emplace_back(s, std::vector<const IEdge*>{&g.edges[0], &g.edges[1], &g.edges[2]}, 1.0);
  settleSolutionValues(sol);
  EXPECT_EQ(sol.cost, 3e-8 + 1e-7);
}

}  // namespace
}  // namespace ravlen
