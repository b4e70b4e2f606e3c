/*
 * Lets tests build a model, pass it through a file and check what comes back. A ScratchDir made
 * inside the test supplies the path, buildFullModel fills an IModel, and expectSameModel walks the
 * graphs, subproblems, variables and constraints of two models. Terms and list items are matched
 * by position and graph expressions by their key, so a reader has to keep the order. Inexact
 * numbers are compared through near.
 */
#pragma once

// Shared fixtures of the model-file tests: a scratch folder, a model that
// uses every feature of the files, and a field-by-field comparison.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "io/model_io.hpp"
#include "model/model.hpp"

namespace ravlen::test {

inline constexpr double kInf = std::numeric_limits<double>::infinity();

// A fresh folder per test, removed afterwards.
class ScratchDir {
 public:
  // Needs a running test: current_test_info() is null outside one, so a ScratchDir can't be a
  // global.
  ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    // Parameterized tests have '/' in their names, which would turn one folder name into nested
    // folders: Suite/0 becomes Suite_0.
    for (char& c : name)
      if (c == '/') c = '_';
    // The process id keeps test programs that run at the same time apart, the test name the tests
    // of one process. Two ScratchDir objects in one test share the folder, and the second one
    // empties it.
    dir_ = std::filesystem::temp_directory_path() / ("ravlen_io_" + std::to_string(::getpid()) + "_" + name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~ScratchDir() {
    // The error_code overload keeps a failed removal from throwing, which in a destructor would
    // end the program.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path(const std::string& file) const { return (dir_ / file).string(); }

 private:
  std::filesystem::path dir_;
};

// Binary mode keeps line ends as they are on disk. A file that can't be opened reads as empty
// text.
inline std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The graph id is 0 whichever graph the edge is meant for; buildFullModel passes such edges to
// both addGraph calls.
inline IEdge edgeOf(uint32_t id, uint32_t source, uint32_t target) {
  return IEdge{makeId<EdgeId>(id), makeId<VertexId>(source), makeId<VertexId>(target), makeId<GraphId>(0)};
}

// Two graphs (one without resources; one with an edge-consumed time resource
// with vertex bounds and a global load resource), subproblems with default,
// custom and mutually-exclusive-set rules, variables of all domains with
// infinite bounds, and constraints with all four term kinds and the lazy flag.
inline void buildFullModel(IModel& m) {
  // g0 is used again after the second addGraph, so the model must keep its graphs in place as it
  // grows. The same goes for the subproblems and variables referenced below.
  const IGraph& g0 = m.addGraph({edgeOf(0, 0, 1), edgeOf(1, 1, 2), edgeOf(2, 0, 2)}, {1.5, -2.25, 0.1}, {0.0, 3.0, 1e-20},
                                {}, IGraph::PathSense::Simple);
  // Five consumptions, one per edge, and four lower and four upper bounds, one per vertex. The -2
  // and the largest int32 value cover a negative bound and the end of the range.
  IResource time(IResource::ConsumptionType::Edge, {4, 5, 6, 7, 8}, IResource::BoundsType::Vertex, {0, 1, -2, 3},
                 {10, 20, 30, 2147483647}, "time");
  IResource load(IResource::ConsumptionType::Vertex, {0, 1, 2, 3}, IResource::BoundsType::Global, 15, "load");
  // The empty list leaves the five edges without costs, while four values cover vertices 0 to 3;
  // expectSameModel accepts zeros for the empty one.
  const IGraph& g1 = m.addGraph({edgeOf(0, 0, 1), edgeOf(1, 1, 2), edgeOf(2, 2, 3), edgeOf(3, 0, 3), edgeOf(4, 1, 3)}, {},
                                {0.5, 0.25, 0.125, 1.0 / 3.0}, {time, load}, IGraph::PathSense::NoneType);
  const auto v = [](uint32_t i) { return makeId<VertexId>(i); };
  const ISubproblem& s0 = m.addSubproblem(g0, v(0), v(2), 2.5, 0.0, kInf, IVariable::Domain::Integer, {}, {});
  const ISubproblem& s1 = m.addSubproblem(g1, v(0), v(3), 0.0, 0.0, 1.0, IVariable::Domain::Binary, {}, {});
  // Only Window and Capacity, but not the defaults: must survive too.
  m.addSubproblem(g1, v(0), v(3), 1.0, 1.0, 2.0, IVariable::Domain::Continuous,
                  {IRule(IRule::Type::Capacity, {"load"}, {"upd_load"}, "feas_load")},
                  {IRule(IRule::Type::Capacity, {"load"}, "upd_load"), IRule(IRule::Type::Window, {"time"}, "upd_time")});
  m.addSubproblem(g1, v(1), v(3), -1.0, 0.0, 3.0, IVariable::Domain::Integer, {},
                  {IRule(IRule::Type::Window, {"time"}, "w"),
                   IRule(IRule::Type::MutuallyExclusiveSets, {"time", "load"}, "mes")});

  const IVariable& y0 = m.addVariable(1.5, 0.0, 1.0, IVariable::Domain::Binary);
  const IVariable& y1 = m.addVariable(0.1, -3.0, 10.0, IVariable::Domain::Integer);
  const IVariable& y2 = m.addVariable(1e-20, -kInf, kInf, IVariable::Domain::Continuous);
  m.addVariable(0.0, 0.0, kInf, IVariable::Domain::Continuous);  // in no constraint, no cost
  const IVariable& y4 = m.addVariable(-7.0, 0.0, kInf, IVariable::Domain::Integer);
  // No later id would show a gap here, so the variable count has to reveal its loss. Its equal
  // bounds also fix it at 2.
  m.addVariable(0.0, 2.0, 2.0, IVariable::Domain::Continuous);  // last, in no constraint

  const IVertex& a = g0.vertices[1];
  const IEdge& e = g1.edges[4];
  // Vertex 1 is from g0 and edge 4 from g1, so one row carries terms of both graphs.
  m += y0 + 2.0 * y1 + 3.0 * s0 + 0.5 * a + (1.0 / 3.0) * e >= 1.0;
  m += IConstraint(y2 - 1e-7 * y4 + g1.vertices[3] <= 12345.678901234567, true);
  m += 0.1 * y1 + s1 - g0.edges[2] + 4.0 * g1.vertices[0] + g1.edges[0] == -2.0;
  m += y1 >= -kInf;  // no finite bound at all
  m.addConstraint({}, {}, {}, IConstraint::Sense::GreaterEqual, 3.0, true);  // no terms
}

// The tolerance is relative to the larger magnitude: near(100, 101, 0.01) compares 1 with 1.01 and
// holds. There is no absolute slack, so with 1e-9 a cost of 1e-20 does not match 0.
inline bool near(double a, double b, double relTol) {
  // Equal infinities must be caught here, as their difference is NaN and would fail the comparison
  // below. Two NaNs count as equal.
  if (a == b || (std::isnan(a) && std::isnan(b))) return true;
  return std::abs(a - b) <= relTol * std::max(std::abs(a), std::abs(b));
}

// A macro, so that a failure reports the caller's line. Both arguments are evaluated again for the
// message, so they must have no side effects.
#define RAVLEN_EXPECT_NUM(a, b, tol) EXPECT_TRUE(::ravlen::test::near((a), (b), (tol))) << (a) << " vs " << (b)

inline void expectSameRules(const std::vector<IRule>& a, const std::vector<IRule>& b) {
  // A failed ASSERT leaves just this function; expectSameModel goes on with its next check.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].name, b[i].name);
    EXPECT_EQ(a[i].type, b[i].type);
    EXPECT_EQ(a[i].resources, b[i].resources);
    EXPECT_EQ(a[i].rules, b[i].rules);
  }
}

// Graphs and subproblems exactly; numbers of the linear part within relTol.
inline void expectSameModel(const IModel& a, const IModel& b, double relTol) {
  ASSERT_EQ(a.graphs().size(), b.graphs().size());
  for (std::size_t g = 0; g < a.graphs().size(); ++g) {
    const IGraph& x = a.graphs()[g];
    const IGraph& y = b.graphs()[g];
    EXPECT_EQ(x.id, y.id);
    EXPECT_EQ(x.pathSense, y.pathSense);
    ASSERT_EQ(x.edges.size(), y.edges.size());
    for (std::size_t i = 0; i < x.edges.size(); ++i) {
      EXPECT_EQ(x.edges[i].id, y.edges[i].id);
      EXPECT_EQ(x.edges[i].source, y.edges[i].source);
      EXPECT_EQ(x.edges[i].target, y.edges[i].target);
      EXPECT_EQ(x.edges[i].graphId, y.edges[i].graphId);
    }
    EXPECT_EQ(x.vertices.size(), y.vertices.size());
    // An empty cost list comes back as zeros.
    for (std::size_t i = 0; i < y.vertexCosts.size(); ++i)
      EXPECT_EQ(x.vertexCosts.empty() ? 0.0 : x.vertexCosts[i], y.vertexCosts[i]);
    for (std::size_t i = 0; i < y.edgeCosts.size(); ++i)
      EXPECT_EQ(x.edgeCosts.empty() ? 0.0 : x.edgeCosts[i], y.edgeCosts[i]);
    ASSERT_EQ(x.resources.size(), y.resources.size());
    for (std::size_t r = 0; r < x.resources.size(); ++r) {
      EXPECT_EQ(x.resources[r].name, y.resources[r].name);
      EXPECT_EQ(x.resources[r].consumptionType, y.resources[r].consumptionType);
      EXPECT_EQ(x.resources[r].boundsType, y.resources[r].boundsType);
      EXPECT_EQ(x.resources[r].consumption, y.resources[r].consumption);
      EXPECT_EQ(x.resources[r].lbs, y.resources[r].lbs);
      EXPECT_EQ(x.resources[r].ubs, y.resources[r].ubs);
    }
  }
  ASSERT_EQ(a.subproblems().size(), b.subproblems().size());
  for (std::size_t k = 0; k < a.subproblems().size(); ++k) {
    const ISubproblem& x = a.subproblems()[k];
    const ISubproblem& y = b.subproblems()[k];
    EXPECT_EQ(x.graph->id, y.graph->id);
    // The subproblem must point into b's own graph list, not at a copy or at a graph of a. The
    // lookup also needs a graph's id to be its index there.
    EXPECT_EQ(y.graph, &b.graphs()[idValue(y.graph->id)]);
    EXPECT_EQ(x.source, y.source);
    EXPECT_EQ(x.target, y.target);
    // Tolerance 0 demands equal values, yet infinite bounds such as kInf still pass through the
    // equality test in near.
    RAVLEN_EXPECT_NUM(x.obj, y.obj, 0.0);
    RAVLEN_EXPECT_NUM(x.lb, y.lb, 0.0);
    RAVLEN_EXPECT_NUM(x.ub, y.ub, 0.0);
    EXPECT_EQ(x.domain, y.domain);
    expectSameRules(x.updateRules, y.updateRules);
    expectSameRules(x.feasibilityRules, y.feasibilityRules);
  }
  ASSERT_EQ(a.variables().size(), b.variables().size());
  for (std::size_t i = 0; i < a.variables().size(); ++i) {
    const IVariable& x = a.variables()[i];
    const IVariable& y = b.variables()[i];
    EXPECT_EQ(x.id, y.id);
    RAVLEN_EXPECT_NUM(x.obj, y.obj, relTol);
    RAVLEN_EXPECT_NUM(x.lb, y.lb, relTol);
    RAVLEN_EXPECT_NUM(x.ub, y.ub, relTol);
    EXPECT_EQ(x.domain, y.domain) << "variable " << i;
  }
  ASSERT_EQ(a.constraints().size(), b.constraints().size());
  for (std::size_t i = 0; i < a.constraints().size(); ++i) {
    const IConstraint& x = a.constraints()[i];
    const IConstraint& y = b.constraints()[i];
    // Adds the row number to each failure below, which would otherwise show just the two values.
    SCOPED_TRACE("constraint " + std::to_string(i));
    EXPECT_EQ(x.id, y.id);
    EXPECT_EQ(x.lazy, y.lazy);
    // A row without finite bound comes back as "<= inf".
    if (x.sense == IConstraint::Sense::GreaterEqual && x.rhs == -kInf) {
      EXPECT_EQ(y.sense, IConstraint::Sense::LessEqual);
      EXPECT_EQ(y.rhs, kInf);
    } else {
      EXPECT_EQ(x.sense, y.sense);
      RAVLEN_EXPECT_NUM(x.rhs, y.rhs, relTol);
    }
    ASSERT_EQ(x.masterExpr.size(), y.masterExpr.size());
    for (std::size_t t = 0; t < x.masterExpr.size(); ++t) {
      EXPECT_EQ(x.masterExpr[t].item, y.masterExpr[t].item);
      RAVLEN_EXPECT_NUM(x.masterExpr[t].coef, y.masterExpr[t].coef, relTol);
    }
    ASSERT_EQ(x.subproblemExpr.size(), y.subproblemExpr.size());
    for (std::size_t t = 0; t < x.subproblemExpr.size(); ++t) {
      EXPECT_EQ(x.subproblemExpr[t].item, y.subproblemExpr[t].item);
      RAVLEN_EXPECT_NUM(x.subproblemExpr[t].coef, y.subproblemExpr[t].coef, relTol);
    }
    // Equal sizes, plus each graph of x found in y, mean that both rows hold the same graphs.
    ASSERT_EQ(x.graphExprs.size(), y.graphExprs.size());
    for (const auto& [g, ex] : x.graphExprs) {
      ASSERT_TRUE(y.graphExprs.contains(g));
      const LinearGraphExpr& ey = y.graphExprs.at(g);
      ASSERT_EQ(ex.vertexTerms.size(), ey.vertexTerms.size());
      for (std::size_t t = 0; t < ex.vertexTerms.size(); ++t) {
        EXPECT_EQ(ex.vertexTerms[t].item.id, ey.vertexTerms[t].item.id);
        EXPECT_EQ(ex.vertexTerms[t].item.graphId, ey.vertexTerms[t].item.graphId);
        RAVLEN_EXPECT_NUM(ex.vertexTerms[t].coef, ey.vertexTerms[t].coef, relTol);
      }
      ASSERT_EQ(ex.edgeTerms.size(), ey.edgeTerms.size());
      for (std::size_t t = 0; t < ex.edgeTerms.size(); ++t) {
        EXPECT_EQ(ex.edgeTerms[t].item.id, ey.edgeTerms[t].item.id);
        EXPECT_EQ(ex.edgeTerms[t].item.source, ey.edgeTerms[t].item.source);
        EXPECT_EQ(ex.edgeTerms[t].item.target, ey.edgeTerms[t].item.target);
        RAVLEN_EXPECT_NUM(ex.edgeTerms[t].coef, ey.edgeTerms[t].coef, relTol);
      }
    }
  }
}

}  // namespace ravlen::test
