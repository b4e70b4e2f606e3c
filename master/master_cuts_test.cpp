// The master's side of rank-1 cuts with a scripted separator: one round
// per separation step, the heuristic reset before the rows are added, cut
// rows listed for graph 0 and outside the LP until the builder adds them,
// the overflow widths in order, the errors off graph 0, and idle cut rows
// leaving the LP.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "instance/creators_test_util.hpp"
#include "master/master.hpp"
#include "master/master_test_util.hpp"
#include "master/separator_interface.hpp"

namespace ravlen {
namespace {

using instance::testing::Vrp;

// A 3-row cut over three customers remembering every customer: valid for
// every elementary route.
cuts::SrCutVariant tripleCut(unsigned a, unsigned b, unsigned c, unsigned customers) {
  cuts::SrCutShape<1> cut;
  cut.members[0] = {a, 1};
  cut.members[1] = {b, 1};
  cut.members[2] = {c, 1};
  for (unsigned i = 1; i <= customers; ++i) cut.neighbours.push_back(i);
  return cuts::SrCutVariant(std::in_place_index<1>, std::move(cut));
}

// Rows one unsolve call lists: one to drop, one to rebuild (without the
// last vertex of its memory).
struct Unsolve {
  unsigned drop = 0;
  unsigned rebuild = 0;
};

struct Script {
  std::deque<std::vector<cuts::SrCutVariant>> batches;
  const Master* master = nullptr;
  std::vector<uint32_t> roundIterations;
  std::vector<unsigned> widths;  // of every unsolve call
  unsigned clones = 0;
  std::deque<Unsolve> unsolves;
  // The LP duals each unsolve call reads, by pool row; empty when the
  // dual vector does not have one entry per LP row.
  std::vector<std::map<unsigned, double>> readDuals;
  const lp::LpInterface* lp = nullptr;
  DataMapper* mapper = nullptr;
};

// The duals the LP holds now, by pool row; empty when they do not fit its
// rows.
std::map<unsigned, double> dualsByRow(const lp::LpInterface& lp, const DataMapper& mapper) {
  std::map<unsigned, double> out;
  const std::vector<double>& y = lp.getDualSol();
  if (y.size() != static_cast<std::size_t>(lp.getNumRows())) return out;
  for (std::size_t i = 0; i < y.size(); ++i) out[mapper.lpRowIndexToRowIndex(static_cast<int>(i))] = y[i];
  return out;
}

class ScriptedSeparator final : public SeparatorInterface {
 public:
  explicit ScriptedSeparator(Script& script) : script_(script) {}
  bool solveRank1() override {
    script_.roundIterations.push_back(script_.master->getIteration());
    if (script_.batches.empty()) return false;
    result_ = std::move(script_.batches.front());
    script_.batches.pop_front();
    return !result_.empty();
  }
  std::vector<cuts::SrCutVariant>& getResultList() override { return result_; }
  bool unsolveRank1(model::GraphId, GraphSetupData::OverflowMap& overflow, unsigned char width,
                    std::vector<unsigned>& rebuild, std::vector<unsigned>& drop) override {
    script_.widths.push_back(width);
    if (script_.lp != nullptr) script_.readDuals.push_back(dualsByRow(*script_.lp, *script_.mapper));
    if (!script_.unsolves.empty()) {
      const Unsolve u = script_.unsolves.front();
      script_.unsolves.pop_front();
      drop.push_back(u.drop);
      std::visit([](auto& c) { c.neighbours.pop_back(); }, script_.mapper->getRow(u.rebuild).cut);
      rebuild.push_back(u.rebuild);
    }
    overflow.clear();
    return true;
  }
  std::unique_ptr<SeparatorInterface> clone() const override {
    ++script_.clones;
    return std::make_unique<ScriptedSeparator>(script_);
  }

 private:
  Script& script_;
  std::vector<cuts::SrCutVariant> result_;
};

// Checks at every addRows of the LP that the new cut rows are listed for
// graph 0 and not yet marked as in the LP, and that both graph models had
// their heuristic level reset.
class CheckingLp final : public lp::LpInterface {
 public:
  CheckingLp(std::unique_ptr<lp::LpInterface> inner, testing::Network& net, Master*& master)
      : inner_(std::move(inner)), net_(net), master_(master) {}
  unsigned cutRowsAdded = 0;
  unsigned failures = 0;

  void addRows(int n, const double* l, const double* u, int nz, const int* s, const int* i, const double* v) override {
    const DataMapper& mapper = net_.mapper;
    for (unsigned r = 0; r < mapper.rowPoolSize(); ++r) {
      const Row& row = mapper.getRow(r);
      if (row.type != Row::Type::Cut || mapper.rowIndexToLpRowIndexExists(r)) continue;
      ++cutRowsAdded;
      const auto& listed = mapper.getSrCutInfos(model::GraphId{0});
      if (row.inLp || std::find(listed.begin(), listed.end(), r) == listed.end()) ++failures;
      for (const model::GraphModel& gm : net_.graphModels)
        if (master_->getPricer().hasFailedLow(gm) || master_->getPricer().hasFailedExact(gm)) ++failures;
    }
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
  const std::vector<double>& getDualSol() const override { return inner_->getDualSol(); }
  const std::vector<double>& getRowLower() const override { return inner_->getRowLower(); }
  const std::vector<double>& getRowUpper() const override { return inner_->getRowUpper(); }
  LpStatus solve() override { return inner_->solve(); }
  void setIterationLimit(uint64_t n) override { inner_->setIterationLimit(n); }
  bool stoppedDualFeasible() const override { return inner_->stoppedDualFeasible(); }
  std::unique_ptr<lp::LpInterface> clone() override { return inner_->clone(); }
  void writeModel(const std::string& f) const override { inner_->writeModel(f); }
  double getInfinity() override { return inner_->getInfinity(); }
  double getObjectiveValue() const override { return inner_->getObjectiveValue(); }
  const void* getBasis() const override { return inner_->getBasis(); }
  void setBasis(const void* b) override { inner_->setBasis(b); }
  void getStatuses(std::vector<VarStatus>& c, std::vector<VarStatus>& r) const override { inner_->getStatuses(c, r); }
  void setStatuses(const std::vector<VarStatus>& c, const std::vector<VarStatus>& r) override {
    inner_->setStatuses(c, r);
  }
  bool isUnbounded() const override { return inner_->isUnbounded(); }

 private:
  std::unique_ptr<lp::LpInterface> inner_;
  testing::Network& net_;
  Master*& master_;
};

// The routing model of a random instance with two vehicle types on its one
// graph (two graph models on graph 0), every customer left at least once;
// with `second`, a copy of the graph carries one more vehicle type.
void twoTypeModel(const Vrp& v, IModel& m, bool second = false) {
  instance::testing::vrpModel(v, IGraph::PathSense::Simple, 2, 1, m);
  const IGraph& g = m.graphs().front();
  m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(v.target()), 1.0, 0.0, 10.0, IVariable::Domain::Integer,
                  {}, {});
  if (second) {
    IModel other;
    instance::testing::vrpModel(v, IGraph::PathSense::Simple, 2, 1, other);
    const IGraph& o = other.graphs().front();
    const IGraph& copy = m.addGraph(o.edges, o.edgeCosts, {}, o.resources, IGraph::PathSense::Simple);
    m.addSubproblem(copy, makeId<VertexId>(0), makeId<VertexId>(v.target()), 2.0, 0.0, 10.0,
                    IVariable::Domain::Integer, {}, {});
  }
  for (unsigned i = 1; i <= v.customers; ++i)
    m.addConstraint({}, {}, {{makeId<GraphId>(0), {{{1.0, IVertex{makeId<VertexId>(i), makeId<GraphId>(0)}}}, {}}}},
                    IConstraint::Sense::GreaterEqual, 1.0, false);
}

struct CutRun {
  std::unique_ptr<testing::MasterRun> run;
  CheckingLp* lp = nullptr;
  Master* master = nullptr;
};

CutRun makeRun(const IModel& m, Settings s, Script& script) {
  s.NumThreads = 1;
  CutRun out;
  out.run = std::make_unique<testing::MasterRun>();
  out.run->net = testing::buildNetwork(m, s);
  testing::Network& n = *out.run->net;
  auto lp = std::make_unique<CheckingLp>(std::make_unique<lp::LpHighs>(testing::quietLogger(), n.settings, *n.exec), n,
                                         out.master);
  out.lp = lp.get();
  n.lp = std::move(lp);
  n.initialize();
  SeparatorFactory factory = [&script](Logger&, Settings&, Exec&, lp::LpInterface&, std::vector<model::GraphModel>&,
                                       DataMapper&) { return std::make_unique<ScriptedSeparator>(script); };
  out.run->master = std::make_unique<Master>(testing::quietLogger(), n.settings, Timer::now(), *n.exec, *n.lp,
                                             out.run->solutions, out.run->upper, out.run->lower, n.domains,
                                             n.graphModels, n.graphData, n.mapper, out.run->node, 1e-6, factory);
  out.master = out.run->master.get();
  script.master = out.master;
  return out;
}

Vrp sixCustomers() {
  for (uint32_t seed = 1;; ++seed) {
    Vrp v = instance::testing::randomVrp(seed);
    if (v.customers >= 6) return v;
  }
}

TEST(MasterCuts, OneRoundPerStepAndRowsListedBeforeTheyEnterTheLp) {
  const Vrp v = sixCustomers();
  IModel m;
  twoTypeModel(v, m);
  Settings s;
  s.Master_Cut_UseSubsetRow = true;
  Script script;
  script.batches.push_back({tripleCut(1, 2, 3, v.customers), tripleCut(4, 5, 6, v.customers)});
  script.batches.push_back({tripleCut(1, 3, 5, v.customers)});
  CutRun r = makeRun(m, s, script);
  ASSERT_EQ(r.run->solve(), Master::Finished);
  // Two graph models on graph 0, yet one round per separation step.
  ASSERT_GE(script.roundIterations.size(), 3u);
  for (std::size_t k = 1; k < script.roundIterations.size(); ++k)
    EXPECT_LT(script.roundIterations[k - 1], script.roundIterations[k]);
  EXPECT_EQ(r.lp->cutRowsAdded, 3u);
  EXPECT_EQ(r.lp->failures, 0u);
  const auto& listed = r.run->net->mapper.getSrCutInfos(model::GraphId{0});
  ASSERT_EQ(listed.size(), 3u);
  for (unsigned row : listed) EXPECT_TRUE(r.run->net->mapper.getRow(row).inLp);
  // A child master separates with a copy.
  testing::FakeNode childNode(r.run->lower, 1);
  Master child(*r.master, childNode);
  EXPECT_EQ(script.clones, 1u);
  EXPECT_NE(child.getSeparator(), nullptr);
}

TEST(MasterCuts, NoSeparationWhenSwitchedOffOrWithoutFactory) {
  const Vrp v = sixCustomers();
  IModel m;
  twoTypeModel(v, m);
  Script script;
  script.batches.push_back({tripleCut(1, 2, 3, v.customers)});
  CutRun r = makeRun(m, Settings{}, script);
  ASSERT_EQ(r.run->solve(), Master::Finished);
  EXPECT_TRUE(script.roundIterations.empty());
  EXPECT_TRUE(r.run->net->mapper.getSrCutInfos(model::GraphId{0}).empty());

  Settings s;
  s.Master_Cut_UseSubsetRow = true;
  auto plain = testing::makeMaster(m, s);
  EXPECT_EQ(plain->master->getSeparator(), nullptr);
  ASSERT_EQ(plain->solve(), Master::Finished);
  EXPECT_NEAR(plain->objective(), r.run->objective(), 1e-6);
}

TEST(MasterCuts, OverflowWidthsInOrderAndGraphsOffZeroLeftOut) {
  const Vrp v = sixCustomers();
  IModel m;
  twoTypeModel(v, m, true);
  Settings s;
  s.Master_Cut_UseSubsetRow = true;
  Script script;
  CutRun r = makeRun(m, s, script);
  std::vector<model::GraphModel>& gms = r.run->net->graphModels;
  ASSERT_EQ(gms.size(), 3u);
  // Width 1 before width 2 on one graph model; the other graph model of
  // graph 0 has width 3 only.
  gms[0].setup->overflow(1)[2] = 1;
  gms[0].setup->overflow(2)[3] = 1;
  gms[1].setup->overflow(3)[4] = 2;
  r.master->updateProblematicCuts();
  EXPECT_EQ(script.widths, (std::vector<unsigned>{1, 3}));
  EXPECT_FALSE(gms[0].setup->overflow(2).empty());
  r.master->updateProblematicCuts();
  EXPECT_EQ(script.widths, (std::vector<unsigned>{1, 3, 2}));

  gms[2].setup->overflow(1)[1] = 1;
  try {
    r.master->updateProblematicCuts();
    ADD_FAILURE() << "no error";
  } catch (const std::domain_error& e) {
    EXPECT_STREQ(e.what(), "Master::updateProblematicCuts() - graphId != 0; Not implemented!");
  }
  // Separation skips the graph model of graph 1: its paths never visit
  // graph 0's vertices, so they take no part in graph 0's cuts.
  std::vector<unsigned> rows;
  EXPECT_NO_THROW(r.master->separateRank1(rows));
  EXPECT_EQ(script.roundIterations.size(), 1u);
}

TEST(MasterCuts, EveryOverflowingGraphModelReadsTheDualsOfThePricing) {
  const Vrp v = sixCustomers();
  IModel m;
  twoTypeModel(v, m);
  Settings s;
  s.Master_Cut_UseSubsetRow = true;
  Script script;
  script.batches.push_back({tripleCut(1, 2, 3, v.customers), tripleCut(4, 5, 6, v.customers),
                            tripleCut(1, 3, 5, v.customers), tripleCut(2, 4, 6, v.customers)});
  CutRun r = makeRun(m, s, script);
  ASSERT_EQ(r.run->solve(), Master::Finished);
  DataMapper& mapper = r.run->net->mapper;
  const std::vector<unsigned> listed = mapper.getSrCutInfos(model::GraphId{0});
  ASSERT_EQ(listed.size(), 4u);
  const std::map<unsigned, double> priced = dualsByRow(*r.lp, mapper);
  ASSERT_FALSE(priced.empty());

  // Both graph models of graph 0 overflow in one pricing; the first one's
  // choice removes a row and moves another to the end of the LP.
  std::vector<model::GraphModel>& gms = r.run->net->graphModels;
  gms[0].setup->overflow(1)[2] = 1;
  gms[1].setup->overflow(1)[4] = 1;
  script.unsolves = {{listed[0], listed[1]}, {listed[2], listed[1]}};
  script.lp = r.lp;
  script.mapper = &mapper;
  r.master->updateProblematicCuts();
  ASSERT_EQ(script.readDuals.size(), 2u);
  EXPECT_EQ(script.readDuals[0], priced);
  EXPECT_EQ(script.readDuals[1], priced);

  for (const auto& [row, kept] : {std::pair{listed[0], false}, std::pair{listed[1], true},
                                  std::pair{listed[2], false}, std::pair{listed[3], true}}) {
    EXPECT_EQ(mapper.getRow(row).inLp, kept) << "cut row " << row;
    EXPECT_EQ(mapper.rowIndexToLpRowIndexExists(row), kept) << "cut row " << row;
  }
  EXPECT_EQ(std::visit([](const auto& c) { return c.neighbours.size(); }, mapper.getRow(listed[1]).cut),
            v.customers - 2);
  EXPECT_EQ(r.lp->getDualSol().size(), static_cast<std::size_t>(r.lp->getNumRows()));
  for (const model::GraphModel& gm : gms) EXPECT_TRUE(gm.setup->overflow(1).empty());
}

TEST(MasterCuts, IdleCutRowsWithABasicSlackLeaveTheLpOnce) {
  const Vrp v = sixCustomers();
  IModel m;
  twoTypeModel(v, m);
  Settings s;
  s.Master_Cut_UseSubsetRow = true;
  Script script;
  std::vector<cuts::SrCutVariant> all;
  for (unsigned a = 1; a <= 6; ++a)
    for (unsigned b = a + 1; b <= 6; ++b)
      for (unsigned c = b + 1; c <= 6; ++c) all.push_back(tripleCut(a, b, c, v.customers));
  script.batches.push_back(all);
  CutRun r = makeRun(m, s, script);
  ASSERT_EQ(r.run->solve(), Master::Finished);
  ASSERT_EQ(script.roundIterations.size(), 1u);
  DataMapper& mapper = r.run->net->mapper;
  ASSERT_EQ(mapper.getSrCutInfos(model::GraphId{0}).size(), all.size());

  // The solve ended with the LP that took the cuts in: one iteration
  // without a dual is counted here.
  r.master->registerRowUsage(r.master->getDuals());
  std::vector<unsigned> out;
  r.master->findIdleCuts(out);
  EXPECT_TRUE(out.empty()) << "no cut row was idle for more than 10 iterations";
  r.master->cutIdle = 0;
  r.master->findIdleCuts(out);
  ASSERT_FALSE(out.empty());
  std::vector<lp::LpInterface::VarStatus> cols, rows;
  r.lp->getStatuses(cols, rows);
  for (unsigned row : out) {
    ASSERT_TRUE(mapper.getRow(row).inLp);
    const auto i = static_cast<std::size_t>(mapper.rowIndexToLpRowIndex(row));
    EXPECT_EQ(rows[i], lp::LpInterface::VarStatus::Basic) << "cut row " << row;
    EXPECT_NEAR(r.lp->getDualSol()[i], 0.0, 1e-6) << "cut row " << row;
  }
  // Chosen once: asked again, the rule offers none of them.
  std::vector<unsigned> again;
  r.master->findIdleCuts(again);
  EXPECT_TRUE(again.empty());

  // Rows with a basic slack bind nothing: the LP keeps its value without
  // them.
  const double before = r.lp->getObjectiveValue();
  LpBuilder(mapper, *r.lp, r.run->net->graphModels).removeRows(out);
  ASSERT_EQ(r.lp->solve(), lp::LpInterface::LpStatus::Optimal);
  EXPECT_NEAR(r.lp->getObjectiveValue(), before, 1e-6);
}

}  // namespace
}  // namespace ravlen
