// IModel::solve on small models past the routing shape: a released graph
// ahead of a kept one.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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

}  // namespace
}  // namespace ravlen
