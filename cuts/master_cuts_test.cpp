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

using instance::testing::Vrp;
using testing::makeCutMaster;
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Route {
  std::vector<unsigned> edges;
  unsigned customers = 0;  // bit i - 1 for customer i
  double cost = 0.0;
};

// Every elementary route from the depot to its copy under the windows and
// the capacity (edge ids are positions in v.arcs, as vrpModel builds them).
std::vector<Route> enumerate(const Vrp& v) {
  std::vector<std::vector<std::pair<unsigned, unsigned>>> out(v.n());
  for (unsigned k = 0; k < v.arcs.size(); ++k) out[v.arcs[k][0]].push_back({v.arcs[k][1], k});
  std::vector<Route> routes;
  struct State {
    unsigned at;
    int time, load;
    Route route;
  };
  std::vector<State> stack{{0, v.lb[0], 0, {}}};
  while (!stack.empty()) {
    State s = std::move(stack.back());
    stack.pop_back();
    if (s.at == v.target()) {
      routes.push_back(s.route);
      continue;
    }
    for (const auto& [w, k] : out[s.at]) {
      if (w == 0 || (w <= v.customers && (s.route.customers >> (w - 1) & 1u))) continue;
      const int arrive = s.time + v.travel(s.at, w);
      const int load = s.load + v.demand[w];
      if (arrive > v.ub[w] || load > v.capacity) continue;
      State t{w, std::max(arrive, v.lb[w]), load, s.route};
      t.route.edges.push_back(k);
      t.route.cost += v.distance(s.at, w);
      if (w <= v.customers) t.route.customers |= 1u << (w - 1);
      stack.push_back(std::move(t));
    }
  }
  return routes;
}

// Exact set partitioning over the routes by subset dynamic programming: the
// routes of an optimal solution, empty when some customer cannot be served.
std::vector<Route> optimalRoutes(const Vrp& v, const std::vector<Route>& routes, double& cost) {
  const unsigned full = (1u << v.customers) - 1;
  std::vector<int> best(full + 1, -1);  // cheapest route per customer set
  for (std::size_t i = 0; i < routes.size(); ++i) {
    int& b = best[routes[i].customers];
    if (routes[i].customers != 0 && (b < 0 || routes[i].cost < routes[static_cast<std::size_t>(b)].cost))
      b = static_cast<int>(i);
  }
  std::vector<double> f(full + 1, kInf);
  std::vector<int> pick(full + 1, -1);
  f[0] = 0.0;
  for (unsigned mask = 1; mask <= full; ++mask) {
    const unsigned low = mask & (~mask + 1);
    for (unsigned sub = mask; sub != 0; sub = (sub - 1) & mask) {
      if (!(sub & low) || best[sub] < 0 || f[mask ^ sub] == kInf) continue;
      const double c = routes[static_cast<std::size_t>(best[sub])].cost + f[mask ^ sub];
      if (c < f[mask]) f[mask] = c, pick[mask] = best[sub];
    }
  }
  cost = f[full];
  std::vector<Route> out;
  if (f[full] == kInf) return out;
  for (unsigned mask = full; mask != 0; mask ^= routes[static_cast<std::size_t>(pick[mask])].customers)
    out.push_back(routes[static_cast<std::size_t>(pick[mask])]);
  return out;
}

void addCovering(const Vrp& v, IModel& m) {
  for (unsigned i = 1; i <= v.customers; ++i)
    m.addConstraint({}, {}, {{makeId<GraphId>(0), {{{1.0, IVertex{makeId<VertexId>(i), makeId<GraphId>(0)}}}, {}}}},
                    IConstraint::Sense::GreaterEqual, 1.0, false);
}

TEST(MasterCuts, CutRowsHoldForTheOptimalRoutesOfRandomVrps) {
  unsigned models = 0, withCuts = 0, risen = 0;
  for (uint32_t seed = 1; seed <= 40 && models < 12; ++seed) {
    const Vrp v = instance::testing::randomVrp(seed);
    if (v.customers < 6) continue;
    double optimum = 0.0;
    const std::vector<Route> optimal = optimalRoutes(v, enumerate(v), optimum);
    if (optimal.empty()) continue;
    ++models;
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " customers " << v.customers);
    IModel m;
    instance::testing::vrpModel(v, IGraph::PathSense::Simple, 2, 1, m);
    addCovering(v, m);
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
      for (const Route& route : optimal) {
        const Column col(Column::Type::Path, route.cost, 0.0, kInf, model::GraphModelId{0}, 0, route.edges, false);
        lhs += builder.getSrCoef(col, row.cut);
      }
      EXPECT_LE(lhs, row.upper + 1e-9) << "cut row " << r;
    }
  }
  EXPECT_GE(models, 8u);
  // The table must exercise cuts at all.
  EXPECT_GT(withCuts, 0u);
  EXPECT_GT(risen, 0u);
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
