// Rank-1 cuts in the master loop with the separator of this library: cut
// rows are valid for the optimal routes, root bounds rise but never pass
// the optimum, overflowing labels shrink or drop cuts, and the bound does
// not depend on the thread count.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "cuts/master_cuts_util.hpp"
#include "instance/creators_test_util.hpp"
#include "master/lp_builder.hpp"

namespace ravlen::cuts {
namespace {

using instance::testing::Route;
using instance::testing::Vrp;
using testing::makeCutMaster;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Random VRPTW models, each customer left exactly once or customer 1 left
// exactly twice: the cut rows hold for the optimal routes and the root
// bound never passes the optimum. Customer 1 is no member of any cut when
// it is left twice; the partitioning models get cuts that raise the bound.
TEST(MasterCuts, CutRowsHoldForTheOptimalRoutesOfRandomVrps) {
  struct Case {
    const char* name;
    double first;  // customer 1's right-hand side
    uint32_t seeds;
    unsigned maxModels;
    bool rises;
  };
  // Cuts on customer 1 left twice pass the optimum at seed 27 and more.
  const Case cases[] = {{"every customer once", 1.0, 40, 12, true}, {"customer 1 twice", 2.0, 100, 100, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned models = 0, withCuts = 0, risen = 0;
    for (uint32_t seed = 1; seed <= c.seeds && models < c.maxModels; ++seed) {
      const Vrp v = instance::testing::randomVrp(seed);
      if (v.customers < 6) continue;
      std::vector<unsigned> times(v.customers, 1);
      times[0] = static_cast<unsigned>(c.first);
      double optimum = 0.0;
      const std::vector<Route> routes = instance::testing::enumerateRoutes(v);
      const std::vector<std::size_t> optimal = instance::testing::optimalRoutes(v, routes, times, optimum);
      if (optimal.empty()) continue;
      ++models;
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " customers " << v.customers);
      IModel m;
      instance::testing::vrpModel(v, IGraph::PathSense::Simple, 2, 1, m);
      instance::testing::addPartitioning(v.customers, m, c.first);
      Settings s;
      s.NumThreads = 1;
      auto plain = makeCutMaster(m, s, {});
      ASSERT_EQ(plain->solve(), Master::Finished);
      s.Master_Cut_UseSubsetRow = true;
      auto run = makeCutMaster(m, s, separatorFactory());
      ASSERT_EQ(run->solve(), Master::Finished);
      EXPECT_LE(run->objective(), optimum + 1e-6);
      EXPECT_GE(run->objective(), plain->objective() - 1e-6);
      if (run->objective() > plain->objective() + 1e-6) ++risen;

      DataMapper& mapper = run->net->mapper;
      LpBuilder builder(mapper, *run->net->lp, run->net->graphModels);
      const std::vector<unsigned>& listed = mapper.getSrCutInfos(model::GraphId{0});
      for (const auto& [r, inLp] : testing::cutRows(mapper)) {
        ++withCuts;
        EXPECT_TRUE(std::find(listed.begin(), listed.end(), r) != listed.end());
        const Row& row = mapper.getRow(r);
        double lhs = 0.0;
        for (const std::size_t k : optimal) {
          const Route& route = routes[k];
          const Column col(Column::Type::Path, route.cost, 0.0, kInf, model::GraphModelId{0}, 0, route.edges,
                           false);
          lhs += builder.getSrCoef(col, row.cut);
        }
        EXPECT_LE(lhs, row.upper + 1e-9) << "cut row " << r;
        if (c.first != 1.0) {
          std::visit(
              [&](const auto& cut) {
                for (const SrCutMember& member : cut.members) EXPECT_NE(member.vertex, 1u) << "cut row " << r;
              },
              row.cut);
        }
      }
    }
    EXPECT_GE(models, 8u);
    // The table must exercise cuts at all.
    EXPECT_GT(withCuts, 0u);
    if (c.rises) {
      EXPECT_GT(risen, 0u);
    }
  }
}

struct SolomonCase {
  const char* file;
  double optimum;
  bool gap;  // the bound without cuts is below the optimum
};

const std::string kData = RAVLEN_DATA_DIR;

TEST(MasterCuts, SolomonRootBoundsRiseUpToTheOptimum) {
  // Optimal distances (truncated to one decimal) of the 25-customer files.
  const SolomonCase cases[] = {{"C101_25.txt", 191.3, false}, {"R101_25.txt", 617.1, false},
                               {"RC101_25.txt", 461.1, true}};
  for (const SolomonCase& c : cases) {
    SCOPED_TRACE(c.file);
    IModel m;
    testing::solomonModel(kData + "/" + c.file, m);
    Settings s;
    s.NumThreads = 4;
    auto plain = makeCutMaster(m, s, {});
    ASSERT_EQ(plain->solve(), Master::Finished);
    s.Master_Cut_UseSubsetRow = true;
    auto run = makeCutMaster(m, s, separatorFactory());
    ASSERT_EQ(run->solve(), Master::Finished);
    EXPECT_GE(run->objective(), plain->objective() - 1e-6);
    EXPECT_LE(run->objective(), c.optimum + 1e-6);
    if (c.gap) {
      EXPECT_LT(plain->objective(), c.optimum - 1e-3);
      EXPECT_GT(run->objective(), plain->objective() + 1e-3);
    }
  }
}

TEST(MasterCuts, RootBoundDoesNotDependOnTheThreadCount) {
  IModel m;
  testing::solomonModel(kData + "/RC101_25.txt", m);
  // The columns, and so the cuts, may differ with the pricing threads; the
  // bound may not.
  std::vector<double> bounds;
  for (uint32_t threads : {1u, 8u}) {
    Settings s;
    s.NumThreads = threads;
    s.Master_Cut_UseSubsetRow = true;
    auto run = makeCutMaster(m, s, separatorFactory());
    ASSERT_EQ(run->solve(), Master::Finished);
    bounds.push_back(run->objective());
    EXPECT_FALSE(testing::cutRows(run->net->mapper).empty());
  }
  EXPECT_NEAR(bounds[0], bounds[1], 1e-6);
}

// The separator of this library, each cut it finds remembering every
// customer: still valid, and many cuts share every vertex, so the labels
// overflow once enough of them have duals. Records the widths switched off
// and any cut of such a width found later. With `refuse` it meets no
// overflow count itself (the master must drop rows on its own).
class FullMemory final : public SeparatorInterface {
 public:
  struct Record {
    unsigned unsolved = 0;
    unsigned lateCuts = 0;
    std::array<bool, 3> off{false, false, false};
  };
  FullMemory(std::unique_ptr<SeparatorInterface> inner, unsigned customers, Record& record, bool refuse)
      : inner_(std::move(inner)), customers_(customers), record_(record), refuse_(refuse) {}
  bool solveRank1() override {
    const bool found = inner_->solveRank1();
    for (SrCutVariant& cut : inner_->getResultList()) {
      if (record_.off[getNumBits(cut) - 1]) ++record_.lateCuts;
      std::visit(
          [&](auto& c) {
            c.neighbours.clear();
            for (unsigned i = 1; i <= customers_; ++i) c.neighbours.push_back(i);
          },
          cut);
    }
    return found;
  }
  std::vector<SrCutVariant>& getResultList() override { return inner_->getResultList(); }
  bool unsolveRank1(model::GraphId g, GraphSetupData::OverflowMap& overflow, unsigned char width,
                    std::vector<unsigned>& rebuild, std::vector<unsigned>& drop) override {
    ++record_.unsolved;
    record_.off[width - 1] = true;
    if (!refuse_) return inner_->unsolveRank1(g, overflow, width, rebuild, drop);
    GraphSetupData::OverflowMap copy = overflow;
    std::vector<unsigned> a, b;
    inner_->unsolveRank1(g, copy, width, a, b);
    return false;
  }
  std::unique_ptr<SeparatorInterface> clone() const override {
    return std::make_unique<FullMemory>(inner_->clone(), customers_, record_, refuse_);
  }
  const Separator& inner() const { return dynamic_cast<const Separator&>(*inner_); }

 private:
  std::unique_ptr<SeparatorInterface> inner_;
  unsigned customers_;
  Record& record_;
  bool refuse_;
};

// Every cut remembers every customer, so the labels overflow: rows are
// shrunk or dropped, by the separator or by the master, until the labels
// hold them, and the widths switched off stay off in child nodes.
void overflowCase(const IModel& m) {
  Settings s;
  s.NumThreads = 1;
  auto plain = makeCutMaster(m, s, {});
  ASSERT_EQ(plain->solve(), Master::Finished);
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "the master meets the counts" : "the separator meets the counts");
    FullMemory::Record record;
    s.Master_Cut_UseSubsetRow = true;
    s.Master_Cut_LimitIteration = 200;
    SeparatorFactory factory = [&](Logger& log, Settings& set, Exec& exec, lp::LpInterface& lp,
                                   std::vector<model::GraphModel>& gms, DataMapper& mapper) {
      return std::make_unique<FullMemory>(separatorFactory()(log, set, exec, lp, gms, mapper), 25, record, refuse);
    };
    auto run = makeCutMaster(m, s, factory);
    ASSERT_EQ(run->solve(), Master::Finished);
    EXPECT_GT(record.unsolved, 0u);
    EXPECT_LE(run->objective(), 461.1 + 1e-6);
    EXPECT_GE(run->objective(), plain->objective() - 1e-6);
    // Rows left the LP or remember fewer vertices.
    unsigned changed = 0;
    for (const auto& [r, inLp] : testing::cutRows(run->net->mapper)) {
      const std::size_t memory =
          std::visit([](const auto& c) { return c.neighbours.size(); }, run->net->mapper.getRow(r).cut);
      if (!inLp || memory < 25) ++changed;
    }
    EXPECT_GT(changed, 0u);
    // The last labels hold every cut.
    for (const model::GraphModel& gm : run->net->graphModels)
      for (const auto& overflow : gm.setup->overflowCounts) EXPECT_TRUE(overflow.empty());
    EXPECT_EQ(record.lateCuts, 0u);
    const Separator& sep = dynamic_cast<const FullMemory&>(*run->master->getSeparator()).inner();
    ravlen::testing::FakeNode childNode(run->lower, 1);
    Master child(*run->master, childNode);
    const Separator& childSep = dynamic_cast<const FullMemory&>(*child.getSeparator()).inner();
    for (unsigned char w = 1; w <= 3; ++w) {
      EXPECT_EQ(sep.familyEnabled(w), !record.off[w - 1]) << "width " << int(w);
      EXPECT_EQ(childSep.familyEnabled(w), !record.off[w - 1]) << "width " << int(w);
    }
  }
}

// With a second vehicle type on the graph, both graph models overflow in
// one pricing; each ranks the rows by that pricing's duals.
TEST(MasterCuts, OverflowingCutsAreShrunkOrDroppedAndTheirWidthStaysOff) {
  for (bool second : {false, true}) {
    SCOPED_TRACE(second ? "two graph models on graph 0" : "one graph model");
    IModel m;
    testing::solomonModel(kData + "/RC101_25.txt", m);
    if (second) {
      const ISubproblem& sp = m.subproblems().front();
      m.addSubproblem(*sp.graph, sp.source, sp.target, 1.0, 0.0, sp.ub, sp.domain, sp.feasibilityRules,
                      sp.updateRules);
    }
    overflowCase(m);
  }
}

}  // namespace
}  // namespace ravlen::cuts
