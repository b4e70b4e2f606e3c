#include "master/pricer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <ostream>
#include <utility>
#include <vector>

#include "core/exec.hpp"
#include "core/settings.hpp"
#include "core/timer.hpp"
#include "master/master_test_util.hpp"

namespace ravlen {
namespace {

using Level = Pricer::HeuristicLevel;
constexpr uint32_t kNoFilter = model::ShortestPaths::kNoFilter;

// Edge e leaves vertex e.
class FakeGraph final : public GraphInterface {
 public:
  explicit FakeGraph(uint32_t id, uint64_t vertices = 4) : GraphInterface(model::GraphId{id}, false), n_(vertices) {}
  uint64_t num_vertices() const override { return n_; }
  uint64_t num_edges() const override { return n_; }
  uint32_t getFromVertex(model::EdgeId e) const override { return model::value(e); }
  uint32_t getToVertex(model::EdgeId e) const override { return model::value(e) + 1; }
  int32_t getScaleFactor() const override { return kScaleFactor; }
  void print(std::ostream&) const override {}

 private:
  uint64_t n_;
};

class FakeSupport final : public GraphSupportInterface {
 public:
  FakeSupport(GraphInterface& g, model::GraphSourceTargets& st)
      : GraphSupportInterface(testing::quietLogger(), g, st, model::PathSense::Simple) {}
  void setDuals(const std::unordered_map<model::VertexId, double>& v, const std::unordered_map<model::EdgeId, double>&,
                bool ignoreCosts) override {
    ++setDualsCalls;
    vertexDuals = v;
    ignored = ignoreCosts;
  }
  const GraphInterface& getGraph() const override { return graphInterface; }
  GraphInterface& getGraph() override { return graphInterface; }
  void updateWeights(const graph::GraphFilter&) override {}
  bool setFilter(uint32_t, graph::GraphFilter&) override { return true; }

  std::atomic<int> setDualsCalls{0};
  std::unordered_map<model::VertexId, double> vertexDuals;
  bool ignored = false;
};

// What every engine call saw: the graph model and the filter in force.
struct Record {
  std::mutex mutex;
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  void add(uint32_t model, uint32_t filter) {
    std::lock_guard lock(mutex);
    runs.emplace_back(model, filter);
  }
};

class FakeEngine final : public RcsppInterface {
 public:
  FakeEngine(uint32_t model, GraphSupportInterface& support, Record& record, bool onlyOnce)
      : model_(model), support_(support), record_(record), onlyOnce_(onlyOnce) {}
  void solve() override {
    record_.add(model_, onlyOnce_ ? 0u : filter_);
    limitsSeen.push_back(limit_);
    quotaSeen = support_.pathQuota;
    if (found) {
      for (FoundPath p : found()) support_.paths.push_back(std::move(p));
    }
  }
  void clearGraphSupport() override { support_.clear(); }
  const std::vector<FoundPath>& getPaths() const override { return support_.paths; }
  std::vector<FoundPath>& getPaths() override { return support_.paths; }
  void setupData() override {}
  double calculateOriginalCost(const std::vector<unsigned>& edges) const override { return double(edges.size()); }
  int64_t calculateReducedCost(const std::vector<unsigned>& edges, std::size_t) const override {
    auto it = exact.find(edges);
    return it == exact.end() ? -1000 : it->second;
  }
  void initialize() override {}
  bool hasResources() const override { return true; }
  bool acceptsPath(const std::vector<unsigned>&, std::size_t) const override { return true; }
  void enableSoftDominance() override { ++softDominance; }
  void setLabelLimit(uint32_t labelsPerBucket) override { limit_ = labelsPerBucket; }
  void clearFilter() override { filter_ = kNoFilter; }
  bool setFilter(unsigned k) override {
    filter_ = k;
    return k != 0 && k != kNoFilter;
  }
  void removeEdges(const std::vector<uint8_t>&) override {}
  bool boundPathsByEdge(int64_t, std::vector<int64_t>&) override { return false; }
  bool pricesEdgeUse() const override { return false; }

  std::function<std::vector<FoundPath>()> found;
  std::map<std::vector<unsigned>, int64_t> exact;
  int softDominance = 0;
  std::size_t quotaSeen = 0;
  // Per solve, the label limit in force.
  std::vector<uint32_t> limitsSeen;

 private:
  uint32_t model_;
  GraphSupportInterface& support_;
  Record& record_;
  bool onlyOnce_;
  uint32_t filter_ = kNoFilter;
  uint32_t limit_ = 0;
};

// Graph models over fake graphs, engines and supports. With heuristics:
// slot 0 an only-once engine, filters 7 (low), 0 (medium), 12 (high).
struct Fixture {
  Settings settings;
  std::unique_ptr<Exec> exec;
  Record record;
  std::vector<std::unique_ptr<FakeGraph>> graphs;
  std::vector<model::GraphData> graphData;
  std::vector<GraphSetupData> setups;
  std::vector<model::GraphModel> models;
  std::vector<FakeEngine*> exact, onlyOnce;
  std::vector<FakeSupport*> supports;

  Fixture(std::size_t n, bool heuristics, uint32_t threads = 1, bool sharedGraph = false, uint64_t vertices = 4) {
    settings.NumThreads = threads;
    exec = std::make_unique<Exec>(testing::quietLogger(), &settings);
    setups.resize(n);
    const std::size_t numGraphs = sharedGraph ? 1 : n;
    for (std::size_t g = 0; g < numGraphs; ++g) {
      graphs.push_back(std::make_unique<FakeGraph>(static_cast<uint32_t>(g), vertices));
      graphData.push_back(model::GraphData{nullptr, sharedGraph ? static_cast<uint32_t>(n) : 1u});
      graphData.back().graph.reset(graphs.back().get());
    }
    for (std::size_t i = 0; i < n; ++i) {
      GraphInterface& g = *graphs[sharedGraph ? 0 : i];
      auto st = std::make_unique<model::GraphSourceTargets>();
      st->targets = {model::VertexId{3}};
      auto support = std::make_unique<FakeSupport>(g, *st);
      supports.push_back(support.get());
      model::ShortestPaths engines;
      const auto id = static_cast<uint32_t>(i);
      auto e = std::make_unique<FakeEngine>(id, *support, record, false);
      exact.push_back(e.get());
      engines[4] = {std::move(e), kNoFilter};
      if (heuristics) {
        auto o = std::make_unique<FakeEngine>(id, *support, record, true);
        onlyOnce.push_back(o.get());
        engines[0] = {std::move(o), kNoFilter};
        engines[1].filter = 7;
        engines[3].filter = 12;
      }
      models.emplace_back(model::GraphModelId{id}, g, std::move(support), nullptr, nullptr, std::move(engines),
                          std::move(st), &setups[i], model::Variable::Domain::Integer, model::PathSense::Simple,
                          std::vector<double>{2.0}, std::vector<double>{0.0}, std::vector<double>{1.0});
    }
  }
  ~Fixture() {
    // The graph data do not own the fake graphs.
    for (auto& d : graphData) d.graph.release();
  }
  Pricer pricer() { return Pricer(testing::quietLogger(), settings, *exec, models, graphData); }
  std::vector<uint32_t> order() {
    std::vector<uint32_t> o;
    for (auto [m, f] : record.runs) o.push_back(m);
    record.runs.clear();
    return o;
  }
  std::vector<uint32_t> filters() {
    std::vector<uint32_t> o;
    for (auto [m, f] : record.runs) o.push_back(f);
    record.runs.clear();
    return o;
  }
};

std::vector<FoundPath> onePath(unsigned e) { return {FoundPath{-700, 0, {e}}}; }

TEST(Pricer, DefaultLevelsAreZeroOneThreeFour) {
  Fixture f(1, true);
  Pricer p = f.pricer();
  Pool<Row> rows;
  EXPECT_EQ(p.getCurrentHeuristicLevel(), Level::OnlyOnce);
  EXPECT_TRUE(p.solve({}, rows, Level::Exact, false).empty());
  EXPECT_EQ(f.filters(), (std::vector<uint32_t>{0, 7, 12, kNoFilter}));
  // Level 0 ran; the low level failed; the exact one failed: the next call
  // starts at the high level and skips the failed-exact model until the
  // exact level is repeated.
  EXPECT_EQ(p.getCurrentHeuristicLevel(), Level::High);
  EXPECT_TRUE(p.solve({}, rows, Level::Exact, false).empty());
  EXPECT_EQ(f.filters(), (std::vector<uint32_t>{kNoFilter}));
  p.resetHeuristicLevel(f.models[0]);
  EXPECT_EQ(p.getCurrentHeuristicLevel(), Level::Low);
  EXPECT_TRUE(p.solve({}, rows, Level::Exact, false).empty());
  EXPECT_EQ(f.filters(), (std::vector<uint32_t>{7, 12, kNoFilter}));

  // A child's pricer never runs level 0.
  Pricer child(p);
  EXPECT_NE(child.getCurrentHeuristicLevel(), Level::OnlyOnce);
  child.solve({}, rows, Level::Exact, false);
  for (uint32_t filter : f.filters()) EXPECT_NE(filter, 0u);
}

// The filtered levels search with a label limit, the exact level without:
// an exact call right after a limited one keeps every label again.
TEST(Pricer, OnlyTheExactLevelSearchesWithoutLabelLimit) {
  Fixture f(1, true);
  f.models[0].engines[2].filter = kNoFilter;
  Pricer p = f.pricer();
  Pool<Row> rows;
  EXPECT_TRUE(p.solve({}, rows, Level::Exact, false).empty());
  EXPECT_EQ(f.filters(), (std::vector<uint32_t>{0, 7, kNoFilter, 12, kNoFilter}));
  EXPECT_EQ(f.exact[0]->limitsSeen, (std::vector<uint32_t>{16, 16, 16, 0}));
  for (const uint32_t limit : f.onlyOnce[0]->limitsSeen) EXPECT_EQ(limit, 0u);
  // Paths at a limited level end the call there; the next exact call keeps
  // every label.
  p.resetHeuristicLevel(f.models[0]);
  f.exact[0]->limitsSeen.clear();
  f.exact[0]->found = [] { return onePath(1); };
  EXPECT_EQ(p.solve({}, rows, Level::Exact, false).size(), 1u);
  EXPECT_EQ(f.exact[0]->limitsSeen, (std::vector<uint32_t>{16}));
  f.exact[0]->found = nullptr;
  EXPECT_TRUE(p.solve({}, rows, Level::Exact, false).empty());
  EXPECT_EQ(f.exact[0]->limitsSeen, (std::vector<uint32_t>{16, 16, 16, 16, 0}));
}

TEST(Pricer, ResourceFreeModelsOnlyHaveTheExactLevel) {
  Fixture f(2, false);
  Pricer p = f.pricer();
  Pool<Row> rows;
  EXPECT_EQ(p.getCurrentHeuristicLevel(), Level::Exact);
  p.solve({}, rows, Level::Exact, false);
  EXPECT_EQ(f.filters(), (std::vector<uint32_t>{kNoFilter, kNoFilter}));
}

TEST(Pricer, BatchesRunCyclicallyFromTheNextStart) {
  Fixture f(10, false);
  f.settings.Pricer_MaxNumPricings = 4;
  Pricer p = f.pricer();
  Pool<Row> rows;
  p.setNextStart(6);
  EXPECT_TRUE(p.solve({}, rows, Level::Exact, false).empty());
  // Batches [6,10), [0,4), [4,6); the retry skips the models priced exactly.
  EXPECT_EQ(f.order(), (std::vector<uint32_t>{6, 7, 8, 9, 0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(p.getNextStart(), 6u);

  // A first batch that reaches Pricer_MaxNumVars ends the level there.
  Fixture g(10, false);
  g.settings.Pricer_MaxNumPricings = 4;
  g.settings.Pricer_MaxNumVars = 2;
  for (unsigned i = 0; i < 10; ++i) g.exact[i]->found = [i] { return onePath(i); };
  Pricer q = g.pricer();
  q.setNextStart(6);
  EXPECT_EQ(q.solve({}, rows, Level::Exact, false).size(), 2u);
  EXPECT_EQ(g.order(), (std::vector<uint32_t>{6, 7, 8, 9}));
  EXPECT_EQ(q.getNextStart(), 10u);
  q.solve({}, rows, Level::Exact, false);
  EXPECT_EQ(g.order(), (std::vector<uint32_t>{0, 1, 2, 3}));
}

// The time limit stops a pricing call inside a batch (the graph models
// left are not priced), between batches and levels; the paths found so far
// are dropped, and status 2 says the empty answer proves nothing.
TEST(Pricer, TimeLimitStopsBetweenBatches) {
  Fixture f(10, false);
  f.settings.Pricer_MaxNumPricings = 4;
  Pricer p = f.pricer();
  Pool<Row> rows;
  StopRequest& stop = f.exec->stop;
  stop.setTimeLimit(Timer::now(), 1);
  p.setNextStart(6);
  f.exact[7]->found = [&stop] {
    stop.setTimeLimit(Timer::now() - std::chrono::hours(1), 1);
    return onePath(7);
  };
  EXPECT_TRUE(p.solve({}, rows, Level::Exact, false).empty());
  EXPECT_EQ(p.getStatus(), 2u);
  EXPECT_EQ(f.order(), (std::vector<uint32_t>{6, 7}));
  // Past the limit a call prices nothing.
  EXPECT_TRUE(p.solve({}, rows, Level::Exact, false).empty());
  EXPECT_EQ(p.getStatus(), 2u);
  EXPECT_TRUE(f.order().empty());
  // Without a limit the same pricer runs on.
  stop.setTimeLimit(Timer::now(), 0);
  f.exact[7]->found = [] { return onePath(7); };
  EXPECT_FALSE(p.solve({}, rows, Level::Exact, false).empty());
  EXPECT_EQ(p.getStatus(), 0u);
}

// An engine that stopped part-way found nothing, which proves nothing: the
// graph model is neither failed nor done, and is priced again once the
// stop is lowered. The stop request reaches the pricer from its own batch.
TEST(Pricer, AStoppedEngineMarksNothing) {
  for (const uint32_t threads : {1u, 2u}) {
    Fixture f(3, false, threads);
    Pricer p = f.pricer();
    Pool<Row> rows;
    StopRequest& stop = f.exec->stop;
    for (unsigned i = 1; i < 3; ++i) f.exact[i]->found = [i] { return onePath(i); };
    f.exact[0]->found = [&stop] {
      stop.setTimeLimit(Timer::now() - std::chrono::hours(1), 1);
      return std::vector<FoundPath>{};
    };
    EXPECT_TRUE(p.solve({}, rows, Level::Exact, false).empty());
    EXPECT_EQ(p.getStatus(), 2u);
    EXPECT_FALSE(p.hasFailedExact(f.models[0]));
    EXPECT_FALSE(p.hasRunExact(f.models[0]));
    stop.setTimeLimit(Timer::now(), 0);
    f.exact[0]->found = [] { return onePath(0); };
    EXPECT_EQ(p.solve({}, rows, Level::Exact, false).size(), 3u);
    EXPECT_EQ(p.getStatus(), 0u);
  }
}

TEST(Pricer, ExactRetryIncludesFailedExactModels) {
  Fixture f(2, false);
  Pricer p = f.pricer();
  Pool<Row> rows;
  p.solve({}, rows, Level::Exact, false);
  EXPECT_EQ(f.order(), (std::vector<uint32_t>{0, 1}));
  EXPECT_TRUE(p.hasFailedExact(f.models[0]));
  // Both failed: the first pass skips them, the retry prices each once.
  f.exact[1]->found = [] { return onePath(2); };
  EXPECT_EQ(p.solve({}, rows, Level::Exact, false).size(), 1u);
  EXPECT_EQ(f.order(), (std::vector<uint32_t>{0, 1}));
  EXPECT_FALSE(p.hasFailedExact(f.models[1]));
  // Model 1 found something: the next call prices it at once and does not
  // retry model 0 once model 1 found paths.
  EXPECT_EQ(p.solve({}, rows, Level::Exact, false).size(), 1u);
  EXPECT_EQ(f.order(), (std::vector<uint32_t>{1}));
}

// The exact shift: each target's path bound times the least re-evaluated
// reduced cost of its graph model, once the exact level found paths and
// priced every graph model in the call; none otherwise.
TEST(Pricer, ExactShiftNeedsEveryGraphModelPricedExactly) {
  const double unit = 1.0 / kScaleFactor;
  Fixture f(2, false);
  f.models[0].upperBounds = {3.0};
  f.exact[0]->exact = {{{1}, -700}, {{2}, -300}};
  f.exact[0]->found = [] { return std::vector<FoundPath>{{-5, 0, {2}}, {-5, 0, {1}}}; };
  Pricer p = f.pricer();
  Pool<Row> rows;
  EXPECT_EQ(p.solve({}, rows, Level::Exact, false).size(), 2u);
  ASSERT_TRUE(p.getExactShift().has_value());
  EXPECT_NEAR(*p.getExactShift(), 3.0 * -700 * unit, 1e-12);
  // Model 1 found nothing, so the next call leaves it out: no shift.
  EXPECT_EQ(p.solve({}, rows, Level::Exact, false).size(), 2u);
  EXPECT_EQ(f.order(), (std::vector<uint32_t>{0, 1, 0}));
  EXPECT_FALSE(p.getExactShift().has_value());
  // Both priced and both found: the terms add up.
  f.exact[1]->found = [] { return onePath(4); };
  Pricer both = f.pricer();
  EXPECT_EQ(both.solve({}, rows, Level::Exact, false).size(), 3u);
  ASSERT_TRUE(both.getExactShift().has_value());
  EXPECT_NEAR(*both.getExactShift(), (3.0 * -700 - 1000) * unit, 1e-12);
  // An unbounded target bounds nothing.
  f.models[1].upperBounds = {std::numeric_limits<double>::infinity()};
  both.solve({}, rows, Level::Exact, false);
  EXPECT_FALSE(both.getExactShift().has_value());
  // Nor does a call whose exact level found nothing (the LP value is the
  // bound then), or one that stopped.
  Fixture g(1, false);
  Pricer q = g.pricer();
  EXPECT_TRUE(q.solve({}, rows, Level::Exact, false).empty());
  EXPECT_FALSE(q.getExactShift().has_value());
  g.exact[0]->found = [&g] {
    g.exec->stop.setTimeLimit(Timer::now() - std::chrono::hours(1), 1);
    return onePath(1);
  };
  g.exec->stop.setTimeLimit(Timer::now(), 1);
  q.solve({}, rows, Level::Exact, false);
  EXPECT_FALSE(q.getExactShift().has_value());
}

// Paths of a heuristic level say nothing about the least reduced cost.
TEST(Pricer, NoExactShiftFromAHeuristicLevel) {
  Fixture f(1, true);
  f.onlyOnce[0]->found = [] { return onePath(1); };
  Pricer p = f.pricer();
  Pool<Row> rows;
  EXPECT_EQ(p.solve({}, rows, Level::Exact, false).size(), 1u);
  EXPECT_FALSE(p.getExactShift().has_value());
}

TEST(Pricer, ReducedCostsAreReEvaluatedAndPathsKeptOnce) {
  Fixture f(1, false);
  f.exact[0]->found = [] {
    return std::vector<FoundPath>{{-700, 0, {1}}, {-700, 0, {1}}, {-700, 0, {2}}, {-50, 0, {3}}};
  };
  f.exact[0]->exact = {{{1}, -200}, {{2}, 0}, {{3}, -400}};
  Pricer p = f.pricer();
  Pool<Row> rows;
  const auto paths = p.solve({}, rows, Level::Exact, false);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0].path->reducedCost, -400);
  EXPECT_EQ(paths[0].path->edges, std::vector<unsigned>{3});
  EXPECT_EQ(paths[1].path->reducedCost, -200);
  // Paths that are not negative after all count as nothing found.
  f.exact[0]->exact = {{{1}, 5}, {{2}, 0}, {{3}, -1}};
  EXPECT_TRUE(p.solve({}, rows, Level::Exact, false).empty());
}

// Enough paths to be re-evaluated in blocks on the pool: every edge list
// once, with its exact cost, the same at one and at four threads.
TEST(Pricer, ManyPathsReEvaluatedOnThePoolKeptOnce) {
  std::vector<std::vector<std::pair<int64_t, std::vector<unsigned>>>> results;
  for (const uint32_t threads : {1u, 4u}) {
    Fixture f(1, false, threads, false, 4000);
    f.settings.Pricer_MaxNumVars = 5000;
    f.exact[0]->found = [] {
      std::vector<FoundPath> paths;
      for (unsigned i = 0; i < 3000; ++i) paths.push_back(FoundPath{-5, 0, {i % 700, 3000 + i % 7}});
      return paths;
    };
    for (unsigned i = 0; i < 700; ++i)
      for (unsigned k = 0; k < 7; ++k)
        f.exact[0]->exact[{i, 3000 + k}] = (i + k) % 5 == 0 ? 0 : -10 - static_cast<int64_t>(i);
    Pricer p = f.pricer();
    Pool<Row> rows;
    std::vector<std::pair<int64_t, std::vector<unsigned>>> got;
    for (const auto& path : p.solve({}, rows, Level::Exact, false)) got.emplace_back(path.path->reducedCost, path.path->edges);
    std::set<std::vector<unsigned>> distinct;
    for (const auto& [cost, edges] : got) {
      EXPECT_TRUE(distinct.insert(edges).second) << "an edge list twice";
      EXPECT_EQ(cost, f.exact[0]->exact.at(edges));
      EXPECT_LT(cost, 0);
    }
    EXPECT_GT(got.size(), 400u);
    results.push_back(std::move(got));
  }
  EXPECT_EQ(results[0], results[1]);
}

// The engines keep their Pricer_MaxNumVars best paths; of these a graph
// model hands on, cheapest first, only paths that leave a vertex or reach
// a target fewer than three paths taken before them do. The first three
// fill the target; the next two leave only vertices 0 to 2, full by then;
// the one to the second target and both through vertex 5 are taken.
TEST(Pricer, PathsThatRepeatTheTakenOnesAreLeftOut) {
  Fixture f(1, false, 1, false, 8);
  f.settings.Pricer_MaxNumVars = 50;
  f.models[0].sourceTargets->targets.push_back(model::VertexId{6});
  const std::vector<FoundPath> found = {{-900, 0, {0, 1, 2}}, {-850, 0, {0, 2, 1}}, {-800, 0, {0, 2, 1, 1}},
                                        {-750, 0, {0, 2}},    {-700, 0, {0, 1, 2, 1}}, {-100, 0, {0, 5}},
                                        {-60, 1, {0, 2, 1, 2}}, {-50, 0, {0, 1, 5}}};
  f.exact[0]->found = [&found] { return found; };
  for (const FoundPath& p : found) f.exact[0]->exact[p.edges] = p.reducedCost;
  Pricer p = f.pricer();
  Pool<Row> rows;
  const auto paths = p.solve({}, rows, Level::Exact, false);
  EXPECT_EQ(f.exact[0]->quotaSeen, 50u);
  std::vector<int64_t> costs;
  for (const auto& path : paths) costs.push_back(path.path->reducedCost);
  EXPECT_EQ(costs, (std::vector<int64_t>{-900, -850, -800, -100, -60, -50}));
  // Pricer_MaxNumVars still bounds the count; the cheapest is always taken.
  f.settings.Pricer_MaxNumVars = 2;
  EXPECT_EQ(p.solve({}, rows, Level::Exact, false).size(), 2u);
  EXPECT_EQ(f.exact[0]->quotaSeen, 2u);
}

// The only-once heuristic runs again while it finds paths for every graph
// model it prices; the first call that leaves one without ends it for all.
TEST(Pricer, OnlyOnceRepeatsWhileItFindsPathsForEveryModel) {
  Fixture f(2, true);
  int calls = 0;
  f.onlyOnce[0]->found = [] { return onePath(1); };
  f.onlyOnce[1]->found = [&calls] { return ++calls < 3 ? onePath(2) : std::vector<FoundPath>{}; };
  Pricer p = f.pricer();
  Pool<Row> rows;
  for (int call = 1; call <= 3; ++call) {
    EXPECT_EQ(p.getCurrentHeuristicLevel(), Level::OnlyOnce) << "call " << call;
    EXPECT_EQ(p.solve({}, rows, Level::Exact, false).size(), call < 3 ? 2u : 1u);
    EXPECT_EQ(f.filters(), (std::vector<uint32_t>{0, 0}));
  }
  EXPECT_TRUE(p.hasRunOnlyOnce(f.models[0]));
  EXPECT_EQ(p.getCurrentHeuristicLevel(), Level::Low);
  p.solve({}, rows, Level::Exact, false);
  EXPECT_EQ(f.filters(), (std::vector<uint32_t>{7, 7, 12, 12, kNoFilter, kNoFilter}));
}

TEST(Pricer, SharedGraphGetsOneSetDualsPerCall) {
  Fixture f(3, false, 4, true);
  Pricer p = f.pricer();
  Pool<Row> rows;
  model::SubproblemCoefficients coefs;
  for (uint32_t m = 0; m < 3; ++m) coefs.emplace(model::GraphModelId{m}, model::TargetCoefficients{1.0 + m});
  const unsigned r = rows.emplace(Row::Type::Model, 1.0, 2.0, std::move(coefs), true);
  for (int call = 1; call <= 3; ++call) {
    p.solve({{r, 3.0}}, rows, Level::Exact, false);
    int total = 0;
    for (FakeSupport* s : f.supports) total += s->setDualsCalls.load();
    EXPECT_EQ(total, call);
  }
  // Each model has its own target dual: dual x coefficient - objective.
  for (uint32_t m = 0; m < 3; ++m) EXPECT_EQ(f.supports[m]->targetDuals, std::vector<double>{3.0 * (1.0 + m) - 2.0});
}

TEST(Pricer, DualTransfer) {
  Fixture f(1, false);
  Pricer p = f.pricer();
  Pool<Row> rows;
  std::unordered_map<model::GraphId, model::LinearGraphExpr> terms;
  terms[model::GraphId{0}].vertexTerms.terms.push_back({2.0, model::VertexId{1}});
  const unsigned r0 = rows.emplace(Row::Type::Model, 1.0, 2.0, std::move(terms), true);
  cuts::SrCutShape<0> c;
  c.members[0] = {2, 1};
  const unsigned r1 = rows.emplace(cuts::SrCutVariant(c));
  const unsigned r2 = rows.emplace(cuts::SrCutVariant(c));
  model::SubproblemCoefficients coefs{{model::GraphModelId{0}, {1.0}}};
  const unsigned r3 = rows.emplace(Row::Type::Model, 1.0, 2.0, std::move(coefs), true);
  p.solve({{r0, 1.5}, {r1, -2.5e-6}, {r2, -0.9e-6}, {r3, 4.0}}, rows, Level::Exact, true);
  // Phase one: plain sums, edge costs ignored.
  EXPECT_EQ(f.supports[0]->targetDuals, std::vector<double>{4.0});
  EXPECT_TRUE(f.supports[0]->ignored);
  EXPECT_EQ(f.supports[0]->vertexDuals.at(model::VertexId{1}), 3.0);
  const auto& cutRow = std::get<0>(rows[r1].cut);
  EXPECT_EQ(cutRow.violation, 3);
  EXPECT_DOUBLE_EQ(cutRow.dual, 2.5e-6);
  EXPECT_EQ(std::get<0>(rows[r2].cut).violation, 0);  // -0.9e-6 is not handed on
  ASSERT_EQ(f.setups[0].cutList<0>().size(), 1u);
  EXPECT_EQ(f.setups[0].cutList<0>()[0].members[0].vertex, 2u);
  // Phase two subtracts the objective; an empty dual list empties the cuts.
  p.solve({}, rows, Level::Exact, false);
  EXPECT_EQ(f.supports[0]->targetDuals, std::vector<double>{-2.0});
  EXPECT_TRUE(f.setups[0].cutList<0>().empty());
}

// Edge-use rows reach the support of their own graph model only, as
// charges of minus the dual; while they have duals the exact level runs the
// engine that charges them, and the heuristic levels stay as they are.
TEST(Pricer, EdgeUseRowsGoToTheEngineThatChargesThem) {
  Fixture f(2, true);
  auto companion = std::make_unique<FakeEngine>(100, *f.supports[0], f.record, false);
  companion->found = [] { return onePath(1); };
  f.models[0].engines.edgeUse = std::move(companion);
  Pricer p = f.pricer();
  Pool<Row> rows;
  const unsigned r = rows.emplace(Row::Type::Branch, 1.0, std::numeric_limits<double>::infinity(),
                                  model::SubproblemCoefficients{}, true);
  rows[r].edgeUse = Row::EdgeUse{model::GraphModelId{0}, {{1u, 2u}}};
  for (uint32_t m = 0; m < 2; ++m) f.exact[m]->found = [] { return std::vector<FoundPath>{}; };
  p.solve({{r, 0.25}}, rows, Level::Exact, false);
  ASSERT_EQ(f.supports[0]->edgeUse.size(), 1u);
  EXPECT_EQ(f.supports[0]->edgeUse[0].charge, -kScaleFactor / 4);
  EXPECT_EQ(f.supports[0]->edgeUse[0].atLeast, (std::vector<std::pair<unsigned, uint32_t>>{{1u, 2u}}));
  EXPECT_TRUE(f.supports[1]->edgeUse.empty());
  std::vector<std::pair<uint32_t, uint32_t>> runs = f.record.runs;
  f.record.runs.clear();
  // Model 0: only-once, low and high on its own engines, the exact level on
  // the companion; model 1 on its own engines throughout.
  auto ran = [&runs](uint32_t engine, uint32_t filter) {
    return std::count(runs.begin(), runs.end(), std::pair{engine, filter});
  };
  EXPECT_EQ(ran(100, kNoFilter), 1);
  EXPECT_EQ(ran(0, kNoFilter), 0);
  EXPECT_EQ(ran(0, 12), 1);
  EXPECT_EQ(ran(1, kNoFilter), 1);
  // Without the dual the exact engine prices model 0 again.
  p.solve({}, rows, Level::Exact, false);
  EXPECT_TRUE(f.supports[0]->edgeUse.empty());
  runs = f.record.runs;
  EXPECT_EQ(ran(100, kNoFilter), 0);
}

TEST(Pricer, SoftDominanceOnceInEveryEngine) {
  Fixture f(2, true);
  auto companion = std::make_unique<FakeEngine>(100, *f.supports[0], f.record, false);
  FakeEngine& edgeUse = *companion;
  f.models[0].engines.edgeUse = std::move(companion);
  Pricer p = f.pricer();
  p.enableSoftDominance();
  p.enableSoftDominance();
  for (FakeEngine* e : f.exact) EXPECT_EQ(e->softDominance, 1);
  for (FakeEngine* e : f.onlyOnce) EXPECT_EQ(e->softDominance, 1);
  EXPECT_EQ(edgeUse.softDominance, 1);
}

}  // namespace
}  // namespace ravlen
