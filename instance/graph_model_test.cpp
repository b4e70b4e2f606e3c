#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/exec.hpp"
#include "core/settings.hpp"
#include "graph/bidirect_graph.hpp"
#include "graph/graph_mapper.hpp"
#include "graph/graph_preprocessor_no_resource.hpp"
#include "graph/graph_support_no_resource.hpp"
#include "instance/network_model.hpp"

namespace ravlen::model {
namespace {

Logger& quietLogger() {
  static Logger log(Logger::Level::Off, Logger::Level::Off, "");
  return log;
}

// An engine that writes what is done to it into a shared journal.
class JournalEngine final : public RcsppInterface {
 public:
  JournalEngine(std::vector<std::string>& j, std::string n) : journal(j), name(std::move(n)) {}
  ~JournalEngine() override { journal.push_back("~" + name); }
  void solve() override {}
  void clearGraphSupport() override {}
  const std::vector<FoundPath>& getPaths() const override { return paths; }
  std::vector<FoundPath>& getPaths() override { return paths; }
  void setupData() override { journal.push_back("setup " + name); }
  double calculateOriginalCost(const std::vector<unsigned>&) const override { return 0.0; }
  int64_t calculateReducedCost(const std::vector<unsigned>&, std::size_t) const override { return 0; }
  void initialize() override { journal.push_back("init " + name); }
  bool hasResources() const override { return true; }
  bool acceptsPath(const std::vector<unsigned>&, std::size_t) const override { return true; }
  void enableSoftDominance() override {}
  void setLabelLimit(uint32_t) override {}
  void clearFilter() override {}
  bool setFilter(unsigned) override { return false; }
  void removeEdges(const std::vector<uint8_t>&) override {}
  bool boundPathsByEdge(int64_t, std::vector<int64_t>&) override { return false; }
  bool pricesEdgeUse() const override { return false; }

  std::vector<std::string>& journal;
  std::string name;
  std::vector<FoundPath> paths;
};

class JournalPreprocessor final : public GraphPreprocessorInterface {
 public:
  explicit JournalPreprocessor(std::vector<std::string>& j) : journal(j) {}
  ~JournalPreprocessor() override { journal.push_back("~preprocessor"); }
  void preprocess() override {}
  double calcGCD() const override { return 0.25; }
  graph::GraphFilter& getGraphFilter() override { return filter; }
  std::vector<std::string>& journal;
  graph::GraphFilter filter;
};

class JournalMapper final : public GraphMapperInterface {
 public:
  explicit JournalMapper(std::vector<std::string>& j) : journal(j) {}
  ~JournalMapper() override { journal.push_back("~mapper"); }
  std::optional<VertexId> vertexOuterToInnerId(VertexId v) const override { return v; }
  VertexId vertexInnerToOuterId(VertexId v) const override { return v; }
  std::optional<EdgeId> edgeOuterToInnerId(EdgeId e) const override { return e; }
  std::vector<EdgeId> edgeInnerToOuterId(EdgeId e) const override { return {e}; }
  std::optional<EdgeId> vertexOuterToEdgeInnerId(VertexId) const override { return std::nullopt; }
  std::vector<VertexId> edgeInnerToVertexOuter(EdgeId) const override { return {}; }
  bool isConnected(const graph::GraphFilter&) const override { return true; }
  std::vector<std::string>& journal;
};

// Derives from the real support instead of stubbing the interface, so the move test can compare
// the address of the sourceTargets it was built with.
class JournalSupport final : public GraphSupportNoResource<graph::G0> {
 public:
  JournalSupport(std::vector<std::string>& j, graph::G0& g, GraphSourceTargets& st)
      : GraphSupportNoResource<graph::G0>(quietLogger(), g, st, false, PathSense::Simple), journal(j) {}
  ~JournalSupport() override { journal.push_back("~support"); }
  std::vector<std::string>& journal;
};

// A four-vertex graph and a graph model over it whose parts log their
// set-up, initialisation and destruction.
struct Fixture {
  Fixture() {
    // A single chain 0 -> 1 -> 2 -> 3, matching source 0 and target 3 in make. The ngSets checks
    // rely on its four vertices.
    std::vector<graph::G0::edge_record> edges{{0, 1, {0, 0, 1.0}}, {1, 2, {1, 0, 1.0}}, {2, 3, {2, 0, 1.0}}};
    graph = std::make_unique<graph::G0>(edges, GraphId{0}, false);
  }

  // Builds a model whose parts all write to the journal. withSetupData decides between a pointer
  // to the fixture's setup and null; allSlots decides between filling every engine slot and only
  // slots 0 and 4.
  GraphModel make(bool withSetupData, bool allSlots) {
    auto st = std::make_unique<GraphSourceTargets>();
    st->source = VertexId{0};
    st->targets = {VertexId{3}};
    // The support is given the object behind st. Moving st into the model later hands over
    // ownership without moving that object, so the address the support was given stays right.
    auto support = std::make_unique<JournalSupport>(journal, *graph, *st);
    ShortestPaths engines;
    for (std::size_t i = 0; i < ShortestPaths::kNumSlots; ++i) {
      if (!allSlots && i != 0 && i != 4) continue;
      engines[i].engine = std::make_unique<JournalEngine>(journal, "engine" + std::to_string(i));
      engines[i].filter = ShortestPaths::kNoFilter;
    }
    std::vector<double> obj{2.0}, lb{0.0}, ub{1.0};
    GraphModel gm(GraphModelId{5}, *graph, std::move(support), std::make_unique<JournalMapper>(journal),
                  std::make_unique<JournalPreprocessor>(journal), std::move(engines), std::move(st),
                  withSetupData ? &setup : nullptr, Variable::Domain::Integer, PathSense::Simple,
                  std::move(obj), std::move(lb), std::move(ub));
    return gm;
  }

  // Must outlive every part that logs to it. Tests declare the model after the fixture, so the
  // model is destroyed first and its parts still find the journal.
  std::vector<std::string> journal;
  std::unique_ptr<graph::G0> graph;
  GraphSetupData setup;
};

TEST(GraphModel, ConstructionRunsSetupAndSizesTheNgLists) {
  Fixture f;
  f.setup.ngSets.resize(9, {1, 2});
  GraphModel gm = f.make(true, false);
  // Slot 0 holds an engine too, yet only the one in slot 4 is set up, and nothing is initialised
  // at this point.
  EXPECT_EQ(f.journal, (std::vector<std::string>{"setup engine4"}));
  EXPECT_EQ(f.setup.vertexCount, 4u);
  ASSERT_EQ(f.setup.ngSets.size(), 4u);  // shrunk to the vertex count
  EXPECT_EQ(f.setup.ngSets[3], (std::vector<unsigned>{1, 2}));
  EXPECT_FALSE(gm.setupData());  // no overflow
  // Two lists for four vertices, the opposite mismatch, so the next setupData has to add lists 2
  // and 3. The entry raised through overflow is what turns its result to true.
  f.setup.ngSets.resize(2);
  f.setup.overflow(2)[1] = 1;
  EXPECT_TRUE(gm.setupData());
  EXPECT_EQ(f.setup.ngSets.size(), 4u);  // grown with empty lists
  EXPECT_TRUE(f.setup.ngSets[2].empty());
  EXPECT_EQ(gm.objective, std::vector<double>{2.0});
  EXPECT_EQ(gm.sourceTargets->targets.size(), 1u);
}

TEST(GraphModel, WithoutSetupDataSetupDoesNothing) {
  Fixture f;
  GraphModel gm = f.make(false, false);
  // Slot 4 holds an engine here as well, so the empty journal comes from the null setup pointer,
  // not from a lack of engines.
  EXPECT_TRUE(f.journal.empty());
  EXPECT_FALSE(gm.setupData());
  EXPECT_TRUE(f.journal.empty());
}

TEST(GraphModel, InitializeRunsPresentEnginesInSlotOrder) {
  Fixture f;
  GraphModel gm = f.make(false, true);
  gm.initializeRcspp();
  EXPECT_EQ(f.journal, (std::vector<std::string>{"init engine0", "init engine1", "init engine2",
                                                 "init engine3", "init engine4"}));
}

TEST(GraphModel, DisableReleasesGraphPartsOnceAndKeepsTheSupport) {
  Fixture f;
  GraphModel gm = f.make(true, true);
  f.journal.clear();
  EXPECT_EQ(gm.calcGCD(), 0.25);
  gm.disableGraph();
  // The engines go in ascending slot order here, the reverse of plain destruction, and ~support is
  // absent because the model keeps that part.
  EXPECT_EQ(f.journal, (std::vector<std::string>{"~mapper", "~preprocessor", "~engine0", "~engine1",
                                                 "~engine2", "~engine3", "~engine4"}));
  EXPECT_TRUE(gm.isDisabled());
  EXPECT_EQ(gm.graph, nullptr);
  EXPECT_EQ(gm.sourceTargets, nullptr);
  EXPECT_NE(gm.graphSupport, nullptr);
  EXPECT_EQ(gm.engines[1].filter, ShortestPaths::kNoFilter);
  // With the preprocessor gone, the model falls back to 1e-6 instead of 0.25.
  EXPECT_EQ(gm.calcGCD(), 1e-6);
  f.journal.clear();
  gm.disableGraph();
  EXPECT_TRUE(f.journal.empty());
  // A disabled graph model keeps its setup pointer but has no engine to set up.
  EXPECT_FALSE(gm.setupData());
  EXPECT_TRUE(f.journal.empty());
}

TEST(GraphModel, DestructionReleasesEnginesBeforeWhatTheyReferTo) {
  Fixture f;
  {
    GraphModel gm = f.make(false, false);
    // Moving keeps the parts at their addresses.
    const GraphSupportInterface* support = gm.graphSupport.get();
    std::vector<GraphModel> models;
    models.push_back(std::move(gm));
    // Asking for room for 16 after one push_back normally makes the vector reallocate, which moves
    // the model a second time.
    models.reserve(16);
    EXPECT_EQ(models[0].graphSupport.get(), support);
    EXPECT_EQ(&models[0].graphSupport->sourceTargets, models[0].sourceTargets.get());
  }
  // Each part is logged once although gm was moved from: the emptied model has nothing left to
  // destroy. Engines go first, in reverse slot order; the support, to which the real mapper and
  // preprocessor are given a pointer, goes last.
  EXPECT_EQ(f.journal,
            (std::vector<std::string>{"~engine4", "~engine0", "~preprocessor", "~mapper", "~support"}));
}

TEST(GraphModel, RealResourceFreePartsFitTogether) {
  Fixture f;
  Settings settings;
  settings.NumThreads = 1;
  Exec exec(quietLogger(), &settings);
  auto st = std::make_unique<GraphSourceTargets>();
  st->source = VertexId{0};
  st->targets = {VertexId{3}};
  auto support = std::make_unique<GraphSupportNoResource<graph::G0>>(quietLogger(), *f.graph, *st, false,
                                                                     PathSense::Simple);
  // Mapper and preprocessor take raw pointers to objects still owned by the local unique_ptrs, so
  // the build order is support, mapper, preprocessor. The later moves change the owner but not the
  // addresses.
  auto mapper = std::make_unique<GraphMapper<graph::G0>>(support.get(), f.graph.get());
  auto prep = std::make_unique<GraphPreprocessorNoResource<graph::G0>>(
      exec, support.get(), mapper.get(), *f.graph, *st, 0, std::vector<int32_t>{}, false);
  GraphModel gm(GraphModelId{0}, *f.graph, std::move(support), std::move(mapper), std::move(prep),
                ShortestPaths{}, std::move(st), nullptr, Variable::Domain::Binary, PathSense::Simple, {0.0},
                {0.0}, {1.0});
  EXPECT_NEAR(gm.calcGCD(), 1.0, 1e-12);
}

}  // namespace
}  // namespace ravlen::model
