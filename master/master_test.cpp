#include "master/master.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "master/master_test_util.hpp"
#include "model/model.hpp"

namespace ravlen {
namespace {

using instance::testing::edge;
using testing::CapturedLog;
using testing::counts;
using testing::makeMaster;
using testing::masked;
using Sense = IConstraint::Sense;
constexpr double kInf = std::numeric_limits<double>::infinity();

IVertex vtx(uint32_t v) { return IVertex{makeId<VertexId>(v), makeId<GraphId>(0)}; }

Settings single() {
  Settings s;
  s.NumThreads = 1;
  return s;
}

// Resource-free partitioning: customers 1..k of an acyclic graph from 0 to
// k + 1, each left exactly once, by 2 to `vehicles` paths of cost 1 each.
void coveringModel(IModel& m, unsigned k, double vehicles) {
  std::vector<IEdge> edges;
  std::vector<double> costs;
  const unsigned target = k + 1;
  for (unsigned i = 0; i < target; ++i)
    for (unsigned j = i + 1; j <= target; ++j) {
      if (i == 0 && j == target) continue;
      edges.push_back(edge(static_cast<uint32_t>(edges.size()), i, j));
      costs.push_back(1.0 + ((i * 7 + j * 3) % 5));
    }
  const IGraph& g = m.addGraph(edges, costs, {}, {}, IGraph::PathSense::NoneType);
  m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(target), 1.0, 2.0, vehicles, IVariable::Domain::Integer,
                  {}, {});
  for (unsigned i = 1; i <= k; ++i)
    m.addConstraint({}, {}, {{makeId<GraphId>(0), {{{1, vtx(i)}}, {}}}}, Sense::Equal, 1, false);
}


TEST(Master, CoveringFromAnEmptyStartReachesTheArcFlowBound) {
  IModel m;
  coveringModel(m, 6, 3);
  CapturedLog log;
  auto run = makeMaster(m, single(), *log.logger);
  EXPECT_EQ(run->solve(), Master::Finished);
  EXPECT_FALSE(run->master->isPhaseOne());
  const double arcFlow = testing::arcFlowOptimum(m, *run->net);
  EXPECT_NEAR(run->objective(), arcFlow, 1e-6);
  EXPECT_NEAR(run->node.getLocalLowerBound(), arcFlow, 1e-6);
  // No artificial column is left; every LP column is a pool column.
  for (int j = 0; j < run->net->lp->getNumCols(); ++j)
    EXPECT_TRUE(run->net->mapper.findLpColIndexToColIndex(j).has_value());
  run.reset();
  const std::string text = masked(log.text());
  EXPECT_NE(text.find("phase1"), std::string::npos);
  EXPECT_NE(text.find("%"), std::string::npos);
  EXPECT_LT(text.find("phase1"), text.rfind("%"));
  const std::string path = std::string(RAVLEN_MASTER_TESTDATA) + "/covering_status.txt";
  // RAVLEN_UPDATE_GOLDEN=1 rewrites the file from this run.
  if (const char* update = std::getenv("RAVLEN_UPDATE_GOLDEN"); update && std::string(update) == "1")
    std::ofstream(path) << text;
  std::ifstream golden(path);
  std::stringstream want;
  want << golden.rdbuf();
  EXPECT_EQ(text, want.str()) << text;
}

}  // namespace
}  // namespace ravlen
namespace ravlen {
namespace {

// The model of examples/master_lazy_example.py.
void lazyExample(IModel& m, double lazyRhs) {
  const IGraph& g = m.addGraph({edge(0, 0, 1), edge(1, 0, 2), edge(2, 1, 3), edge(3, 2, 3), edge(4, 1, 2)},
                               {1.0, 2.0, 1.0, 2.0, 0.5}, {}, {}, IGraph::PathSense::NoneType);
  m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(3), 0.0, 2.0, 2.0, IVariable::Domain::Integer, {}, {});
  m.addVariable(5.0, 0.0, 1.0, IVariable::Domain::Binary);
  m.addConstraint({{-1, makeId<VariableId>(0)}}, {}, {{makeId<GraphId>(0), {{}, {{1, g.edges[2]}}}}},
                  Sense::LessEqual, 1, false);
  m.addConstraint({}, {}, {{makeId<GraphId>(0), {{{1, vtx(2)}}, {}}}}, Sense::LessEqual, lazyRhs, true);
  m.addConstraint({}, {}, {{makeId<GraphId>(0), {{}, {{1, g.edges[4]}}}}}, Sense::LessEqual, 1, false);
}

TEST(Master, LazyExampleReachesItsBound) {
  IModel m;
  lazyExample(m, 1.0);
  // The target is never left: a lazy row on it sees no activity.
  m.addConstraint({}, {}, {{makeId<GraphId>(0), {{{1, vtx(3)}}, {}}}}, Sense::LessEqual, 0.0, true);
  auto run = makeMaster(m, single());
  EXPECT_EQ(run->solve(), Master::Finished);
  EXPECT_NEAR(run->objective(), 5.5, 1e-9);
  const unsigned lazyRow = run->net->mapper.conIdToRowIndex(model::ConstraintId{1});
  const Row& row = run->net->mapper.getRow(lazyRow);
  EXPECT_FALSE(row.inLp);
  // It was examined: its activity sits exactly at its bound.
  run->master->storeLpSolution();
  EXPECT_NEAR(run->master->rowActivity(row), 1.0, 1e-9);
  const Row& target = run->net->mapper.getRow(run->net->mapper.conIdToRowIndex(model::ConstraintId{3}));
  EXPECT_FALSE(target.inLp);
  EXPECT_EQ(run->master->rowActivity(target), 0.0);
  std::vector<unsigned> add, remove;
  run->master->addRemoveLazyRows(add, remove);
  EXPECT_TRUE(add.empty());
  EXPECT_TRUE(remove.empty());
}

TEST(Master, UnusedAndViolatedRows) {
  IModel m;
  lazyExample(m, 1.0);
  auto run = makeMaster(m, single());
  Master& master = *run->master;
  struct Case {
    double lower, upper, x;
    bool violated, unused;
  };
  const std::vector<Case> cases{
      {-kInf, 10, 8.9, false, true},       {-kInf, 10, 9.1, false, false},     {-kInf, 10, 10, false, false},
      {-kInf, 10, 10.1, true, false},      {10, kInf, 11.2, false, true},      {10, kInf, 11.0, false, false},
      {-kInf, -10, -11.2, false, true},    {-kInf, -10, -11.0, false, false},  {-10, kInf, -8.9, false, true},
      {-10, kInf, -9.1, false, false},     {0, 10, 5, false, true},            {0, 10, 0.5, false, false},
      {0, 10, 9.5, false, false},          {3, 3, 2, true, false},             {3, 3, 3.5, true, false},
      {-kInf, 0, -5, false, false},        {0, kInf, 5, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "[" << c.lower << ", " << c.upper << "] at " << c.x);
    const Row row(Row::Type::Lazy, c.lower, c.upper, model::SubproblemCoefficients{}, false);
    EXPECT_EQ(master.isViolated(row, c.x), c.violated);
    EXPECT_EQ(master.isUnused(row, c.x), c.unused);
  }
}

// The integral root of the example is stored; a master variable at a
// negative value is part of the stored solution.
TEST(Master, StoresIntegralSolutionsWithNegativeVariables) {
  IModel m;
  lazyExample(m, 1.0);
  m.addVariable(0.0, -1.0, -1.0, IVariable::Domain::Continuous);
  auto run = makeMaster(m, single());
  EXPECT_EQ(run->solve(), Master::Finished);
  ASSERT_EQ(run->solutions.size(), 1u);
  const Solution& s = run->solutions[0];
  EXPECT_NEAR(s.cost, 5.5, 1e-9);
  EXPECT_EQ(run->upper.getValue(), s.cost);
  ASSERT_EQ(s.variables.size(), 1u);
  EXPECT_EQ(s.variables[0].x, -1.0);
  EXPECT_EQ(s.variables[0].variableId, model::VariableId{1});
  EXPECT_EQ(s.paths.size(), 2u);
}

TEST(Master, ViolatedLazyRowEnters) {
  IModel m;
  lazyExample(m, 0.5);
  auto run = makeMaster(m, single());
  EXPECT_EQ(run->solve(), Master::Finished);
  EXPECT_NEAR(run->objective(), 7.25, 1e-9);
  EXPECT_TRUE(run->net->mapper.getRow(run->net->mapper.conIdToRowIndex(model::ConstraintId{1})).inLp);
}

TEST(Master, LazyRowEntersWhenViolatedAndLeavesWhenIdle) {
  IModel m;
  coveringModel(m, 6, 3);
  m.addConstraint({}, {{1.0, m.subproblems()[0].id}}, {}, Sense::LessEqual, 2.5, true);
  Settings s = single();
  s.Master_SepFrequency = 1;
  s.Master_MinRowInactivity = 0;
  CapturedLog log;
  auto run = makeMaster(m, s, *log.logger);
  EXPECT_EQ(run->solve(), Master::Finished);
  EXPECT_NEAR(run->objective(), 22.0, 1e-9);
  EXPECT_FALSE(run->net->mapper.getRow(run->net->mapper.conIdToRowIndex(model::ConstraintId{6})).inLp);
  run.reset();
  const auto lines = counts(log.text());
  const auto added = std::find_if(lines.begin(), lines.end(), [](const auto& c) { return c[2] == 1; });
  ASSERT_NE(added, lines.end());
  EXPECT_TRUE(std::any_of(added, lines.end(), [](const auto& c) { return c[3] == 1; }));
}

// Infeasible node: the phase-one optimum stays positive; the LP is left in
// phase two (and the master says so) with every column a pool column again.
TEST(Master, InfeasibleNodeReturnsOneWithTheProgrammeRestored) {
  IModel m;
  coveringModel(m, 6, 3);
  m.addConstraint({}, {}, {{makeId<GraphId>(0), {{{1, vtx(1)}, {1, vtx(2)}, {1, vtx(3)}}, {}}}}, Sense::LessEqual, 2.5,
                  false);
  auto run = makeMaster(m, single());
  EXPECT_EQ(run->solve(), Master::Infeasible);
  EXPECT_FALSE(run->master->isPhaseOne());
  lp::LpInterface& lp = *run->net->lp;
  int paths = 0;
  for (int j = 0; j < lp.getNumCols(); ++j) {
    const auto c = run->net->mapper.findLpColIndexToColIndex(j);
    ASSERT_TRUE(c.has_value()) << "column " << j;
    ++paths;
  }
  EXPECT_GT(paths, 0);
  EXPECT_NE(lp.solve(), lp::LpInterface::LpStatus::Optimal);
  EXPECT_EQ(run->solutions.size(), 0u);
}

// An LP whose duals turn NaN (nanDuals), or one of whose solves reports a
// run cut short by the stop request.
class FaultyLp final : public lp::LpInterface {
 public:
  FaultyLp(std::unique_ptr<lp::LpInterface> inner, bool nanDuals) : inner_(std::move(inner)), nanDuals_(nanDuals) {}
  // The k-th solve from now on (k >= 1) is cut short.
  void interruptSolve(unsigned k) { interruptAt_ = solves_ + k; }
  void addRows(int n, const double* l, const double* u, int nz, const int* s, const int* i, const double* v) override {
    inner_->addRows(n, l, u, nz, s, i, v);
  }
  void addRow(double l, double u, int nz, const int* i, const double* v) override { inner_->addRow(l, u, nz, i, v); }
  void addCols(int n, const double* c, const double* l, const double* u, int nz, const int* s, const int* i,
               const double* v) override {
    inner_->addCols(n, c, l, u, nz, s, i, v);
  }
  int getNumRows() const override { return inner_->getNumRows(); }
  int getNumCols() const override { return inner_->getNumCols(); }
  void deleteRows(std::vector<int>& m) override { inner_->deleteRows(m); }
  void deleteCols(std::vector<int>& m) override { inner_->deleteCols(m); }
  void deleteCols(int f, int l) override { inner_->deleteCols(f, l); }
  void setColObjs(int f, int l, const double* c) override { inner_->setColObjs(f, l, c); }
  void setColBounds(int j, double l, double u) override { inner_->setColBounds(j, l, u); }
  double getColLower(int j) const override { return inner_->getColLower(j); }
  double getColUpper(int j) const override { return inner_->getColUpper(j); }
  const std::vector<double>& getColSol() const override { return inner_->getColSol(); }
  std::vector<int> getBasicVariables() const override { return inner_->getBasicVariables(); }
  const std::vector<double>& getReducedSol() const override { return inner_->getReducedSol(); }
  const std::vector<double>& getDualSol() const override {
    duals_ = inner_->getDualSol();
    if (nanDuals_ && !duals_.empty()) duals_[0] = std::nan("");
    return duals_;
  }
  const std::vector<double>& getRowLower() const override { return inner_->getRowLower(); }
  const std::vector<double>& getRowUpper() const override { return inner_->getRowUpper(); }
  LpStatus solve() override {
    interrupted_ = ++solves_ == interruptAt_;
    return interrupted_ ? LpStatus::Error : inner_->solve();
  }
  void setIterationLimit(uint64_t n) override { inner_->setIterationLimit(n); }
  bool stoppedDualFeasible() const override { return inner_->stoppedDualFeasible(); }
  bool interrupted() const override { return interrupted_; }
  unsigned solves() const { return solves_; }
  std::unique_ptr<lp::LpInterface> clone() override { return inner_->clone(); }
  void writeModel(const std::string& f) const override { inner_->writeModel(f); }
  double getInfinity() override { return inner_->getInfinity(); }
  double getObjectiveValue() const override { return inner_->getObjectiveValue(); }
  const void* getBasis() const override { return inner_->getBasis(); }
  void setBasis(const void* b) override { inner_->setBasis(b); }
  bool isUnbounded() const override { return inner_->isUnbounded(); }

 private:
  std::unique_ptr<lp::LpInterface> inner_;
  bool nanDuals_;
  unsigned interruptAt_ = 0;
  unsigned solves_ = 0;
  bool interrupted_ = false;
  mutable std::vector<double> duals_;
};

TEST(Master, NanDualIsAnLpError) {
  IModel m;
  lazyExample(m, 1.0);
  auto run = std::make_unique<testing::MasterRun>();
  run->net = testing::buildNetwork(m, single());
  testing::Network& n = *run->net;
  n.lp = std::make_unique<FaultyLp>(std::make_unique<lp::LpHighs>(testing::quietLogger(), n.settings, *n.exec), true);
  n.initialize();
  Master master(testing::quietLogger(), n.settings, Timer::now(), *n.exec, *n.lp, run->solutions, run->upper,
                run->lower, n.domains, n.graphModels, n.graphData, n.mapper, run->node, 1e-6);
  try {
    master.solve();
    ADD_FAILURE() << "no exception";
  } catch (const std::domain_error& e) {
    EXPECT_STREQ(e.what(), "LP error in master");
  }
}

// An LP solve cut short by the stop, at whichever solve of the node it
// comes (entry, phase one, the loop, the return to phase two), ends the
// node as stopped: never as infeasible nor as an LP error, and with the
// programme back in phase two.
TEST(Master, AnLpCutShortByTheStopIsNoInfeasibility) {
  for (const bool feasible : {true, false}) {
    auto run = [feasible](unsigned interruptAt, unsigned* solves) {
      IModel m;
      coveringModel(m, 6, 3);
      if (!feasible)
        m.addConstraint({}, {}, {{makeId<GraphId>(0), {{{1, vtx(1)}, {1, vtx(2)}, {1, vtx(3)}}, {}}}},
                        Sense::LessEqual, 2.5, false);
      auto r = std::make_unique<testing::MasterRun>();
      r->net = testing::buildNetwork(m, single());
      testing::Network& n = *r->net;
      auto lp = std::make_unique<FaultyLp>(
          std::make_unique<lp::LpHighs>(testing::quietLogger(), n.settings, *n.exec), false);
      FaultyLp& faulty = *lp;
      n.lp = std::move(lp);
      n.initialize();
      const unsigned before = faulty.solves();
      if (interruptAt != 0) faulty.interruptSolve(interruptAt);
      r->master = std::make_unique<Master>(testing::quietLogger(), n.settings, Timer::now(), *n.exec, *n.lp,
                                           r->solutions, r->upper, r->lower, n.domains, n.graphModels, n.graphData,
                                           n.mapper, r->node, 1e-6);
      const unsigned result = r->solve();
      if (solves) *solves = faulty.solves() - before;
      return std::pair{result, std::move(r)};
    };
    unsigned solves = 0;
    const unsigned plain = run(0, &solves).first;
    EXPECT_EQ(plain, feasible ? Master::Finished : Master::Infeasible);
    ASSERT_GT(solves, 1u);
    for (unsigned k = 1; k <= solves; ++k) {
      SCOPED_TRACE(::testing::Message() << (feasible ? "feasible" : "infeasible") << ", solve " << k);
      auto [result, r] = run(k, nullptr);
      EXPECT_EQ(result, Master::TimeLimit);
      EXPECT_FALSE(r->master->isPhaseOne());
      for (int j = 0; j < r->net->lp->getNumCols(); ++j)
        EXPECT_TRUE(r->net->mapper.findLpColIndexToColIndex(j).has_value());
    }
  }
}

// Phase one entered with path columns in the LP (a lazy row forbids an
// edge they use), some of which then leave: the artificial block moves
// with them, phase two deletes only it, and the bound is the one reached
// without removals. Which edge sends the master back to phase one depends
// on the LP solver's path, so the test looks for one.
TEST(Master, ColumnsRemovedInPhaseOneShiftTheArtificialBlock) {
  // The bound and the phase-one removals of a run that forbids edge e.
  auto run = [](std::size_t e, uint32_t k) {
    IModel m;
    coveringModel(m, 6, 3);
    m.addConstraint({}, {}, {{makeId<GraphId>(0), {{}, {{1, m.graphs()[0].edges[e]}}}}}, Sense::LessEqual, 0.0, true);
    Settings s = single();
    s.Master_SepFrequency = 1;
    s.Master_MinColInactivity = k;
    CapturedLog log;
    auto r = makeMaster(m, s, *log.logger);
    // Some edges cannot be forbidden: a vertex is then left uncovered.
    if (r->solve() != Master::Finished) return std::pair{std::nan(""), std::size_t{0}};
    const double bound = r->objective();
    for (int j = 0; j < r->net->lp->getNumCols(); ++j) {
      const auto c = r->net->mapper.findLpColIndexToColIndex(j);
      EXPECT_TRUE(c.has_value()) << "column " << j;
      if (c) {
        EXPECT_EQ(r->net->mapper.colIndexToLpColIndex(*c), j);
      }
    }
    r.reset();
    std::size_t removed = 0;
    for (const auto& c : counts(log.text())) removed += c[1];
    return std::pair{bound, removed};
  };
  IModel m;
  coveringModel(m, 6, 3);
  bool seen = false;
  for (std::size_t e = 0; e < m.graphs()[0].edges.size() && !seen; ++e) {
    const auto [bound, removed] = run(e, 0);
    if (removed == 0) continue;
    seen = true;
    SCOPED_TRACE(::testing::Message() << "edge " << e);
    EXPECT_NEAR(bound, run(e, 2147483647u).first, 1e-9);
  }
  EXPECT_TRUE(seen) << "no forbidden edge made phase one remove columns";
}

TEST(Master, TimeLimitUnboundedAndBadSettings) {
  {
    IModel m;
    coveringModel(m, 4, 3);
    Settings s = single();
    s.TimeLimit = 1;
    auto run = makeMaster(m, s, testing::quietLogger(), 1e-6, Timer::now() - std::chrono::seconds(2));
    EXPECT_EQ(run->solve(), Master::TimeLimit);
    for (int j = 0; j < run->net->lp->getNumCols(); ++j)
      EXPECT_TRUE(run->net->mapper.findLpColIndexToColIndex(j).has_value());
  }
  {
    IModel m;
    coveringModel(m, 4, 3);
    m.addVariable(-1.0, 0.0, kInf, IVariable::Domain::Continuous);
    auto run = makeMaster(m, single());
    try {
      run->solve();
      ADD_FAILURE() << "no exception";
    } catch (const std::domain_error& e) {
      EXPECT_STREQ(e.what(), "Master LP is unbounded");
    }
  }
  for (int which = 0; which < 2; ++which) {
    IModel m;
    coveringModel(m, 4, 3);
    Settings s = single();
    (which == 0 ? s.Pricer_MaxNumVars : s.Pricer_MaxNumPricings) = 0;
    auto run = makeMaster(m, s);
    EXPECT_THROW(run->solve(), std::domain_error);
  }
}

// One customer, coverable by a path or by the master variable y (cost 10);
// the lazy row y <= 0.5 is broken by the first LP solution.
void slackModel(IModel& m) {
  const IGraph& g = m.addGraph({edge(0, 0, 1), edge(1, 1, 2), edge(2, 0, 2)}, {1.0, 1.0, 1.0}, {}, {},
                               IGraph::PathSense::NoneType);
  m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(2), 0.0, 0.0, 2.0, IVariable::Domain::Integer, {}, {});
  m.addVariable(10.0, 0.0, 1.0, IVariable::Domain::Continuous);
  m.addConstraint({{1, makeId<VariableId>(0)}}, {}, {{makeId<GraphId>(0), {{{1, vtx(1)}}, {}}}},
                  Sense::GreaterEqual, 1, false);
  m.addConstraint({{1, makeId<VariableId>(0)}}, {}, {}, Sense::LessEqual, 0.5, true);
}

TEST(Master, SeparationFrequency) {
  for (uint32_t f : {0u, 1000u}) {
    SCOPED_TRACE(f);
    IModel m;
    slackModel(m);
    Settings s = single();
    s.Master_SepFrequency = f;
    CapturedLog log;
    auto run = makeMaster(m, s, *log.logger);
    EXPECT_EQ(run->solve(), Master::Finished);
    EXPECT_NEAR(run->objective(), 2.0, 1e-9);
    run.reset();
    const auto lines = counts(log.text());
    ASSERT_FALSE(lines.empty());
    // The default makes iteration 0 due: the row enters with the first
    // columns. Without periodic updates it waits for an iteration without.
    if (f == 1000) {
      EXPECT_EQ(lines[0][2], 1);
      EXPECT_GT(lines[0][0], 0);
    } else {
      EXPECT_EQ(lines[0][2], 0);
      const auto added = std::find_if(lines.begin(), lines.end(), [](const auto& c) { return c[2] == 1; });
      if (added != lines.end()) {
        EXPECT_EQ((*added)[0], 0);
      }
    }
  }
}

// Phase one: one artificial per finite row bound, +1 first; a path added
// in phase one has its real cost back in phase two.
TEST(Master, PhaseSwitchRestoresCosts) {
  IModel m;
  lazyExample(m, 1.0);
  auto run = makeMaster(m, single());
  lp::LpInterface& lp = *run->net->lp;
  // Rows: e2 - extra <= 1, e4 <= 1 and the convexity row [2, 2].
  ASSERT_EQ(lp.getNumRows(), 3);
  const int before = lp.getNumCols();
  run->master->changeToPhaseI();
  EXPECT_EQ(lp.getNumCols(), before + 4);
  EXPECT_EQ(lp.solve(), lp::LpInterface::LpStatus::Optimal);
  EXPECT_NEAR(lp.getObjectiveValue(), 2.0, 1e-9);  // the convexity row's +1 artificial at 2
  run->master->changeToPhaseII();
  EXPECT_EQ(lp.getNumCols(), before);
  EXPECT_EQ(lp.solve(), lp::LpInterface::LpStatus::NotOptimal);
  EXPECT_EQ(run->solve(), Master::Finished);
  EXPECT_NEAR(run->objective(), 5.5, 1e-9);  // real costs throughout
}

}  // namespace
}  // namespace ravlen
