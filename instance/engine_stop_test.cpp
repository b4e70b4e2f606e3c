// Every pricing engine polls the stop request of its Exec inside its loops:
// a raised request ends a call at once with nothing found, and a request
// from another thread ends a call that would otherwise label for minutes.
// Built through the creators, as the solver builds them.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "graph/shortest_path_engines.hpp"
#include "instance/creators_test_util.hpp"
#include "instance/solomon_pricing.hpp"
#include "model/model.hpp"
#include "model/solomon_data.hpp"

namespace ravlen::instance {
namespace {

using testing::Built;
using testing::create;
using PS = IGraph::PathSense;
using model::ShortestPaths;
using Reason = StopRequest::Reason;

struct Priced {
  solomon::PricingProblem p;
  IModel m;
  std::unique_ptr<Built> b;

  RcsppInterface& exact() { return *b->gm().engines.exact(); }
  RcsppInterface& onePass() { return *b->slot(ShortestPaths::OnlyOnce); }
  StopRequest& stop() { return b->exec->stop; }
};

// One graph model of the instance at duals of factor 1, preprocessed, with
// 8-customer ng-sets; Pricer_Algorithm 0 gives the bucket solver, 2 the
// push solver.
std::unique_ptr<Priced> priced(const solomon::Instance& inst, uint32_t algorithm, uint32_t threads) {
  auto r = std::make_unique<Priced>();
  r->p = solomon::makePricingProblem(inst, 1.0, 8);
  solomon::addToModel(r->m, r->p, PS::Simple);
  Settings s;
  s.NumThreads = threads;
  s.Pricer_Algorithm = algorithm;
  r->b = create(r->m, 0, s);
  model::GraphModel& gm = r->b->gm();
  gm.preprocessor->preprocess();
  gm.initializeRcspp();
  gm.graphSupport->setDuals(solomon::innerDuals(r->p, *gm.mapper), {}, false);
  gm.setup->ngSets = solomon::innerNgSets(r->p, *gm.mapper, gm.graph->num_vertices());
  gm.setupData();
  return r;
}

struct EngineCase {
  const char* name;
  uint32_t algorithm;
  uint32_t threads;
};
const EngineCase kEngines[] = {
    {"bucket, one thread", 0, 1},
    {"bucket, three threads", 0, 3},
    {"push, one thread", 2, 1},
    {"push, three threads", 2, 3},
};

std::size_t solveAfresh(RcsppInterface& engine) {
  engine.clearGraphSupport();
  engine.solve();
  return engine.getPaths().size();
}

TEST(EngineStop, ARaisedRequestEndsEveryEngineAtOnce) {
  const solomon::Instance inst = solomon::wideWindowInstance(25, 1);
  for (const EngineCase& c : kEngines) {
    SCOPED_TRACE(c.name);
    auto r = priced(inst, c.algorithm, c.threads);
    ASSERT_GT(solveAfresh(r->exact()), 0u);
    ASSERT_GT(solveAfresh(r->onePass()), 0u);
    r->stop().request();
    EXPECT_EQ(solveAfresh(r->exact()), 0u);
    EXPECT_EQ(solveAfresh(r->onePass()), 0u);
  }
}

// Without the polls inside the labeling loops each call here runs for
// minutes (150 customers); with them it ends right after the request. The
// bound on the wait is only there to fail rather than hang.
TEST(EngineStop, ARequestFromAnotherThreadEndsALongCall) {
  const solomon::Instance inst = solomon::wideWindowInstance(150, 2);
  for (const EngineCase& c : kEngines) {
    SCOPED_TRACE(c.name);
    auto r = priced(inst, c.algorithm, c.threads);
    StopRequest& stop = r->stop();
    std::mutex mutex;
    std::condition_variable ended;
    bool returned = false, late = false;
    std::thread requester([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      stop.request();
      std::unique_lock lock(mutex);
      late = !ended.wait_for(lock, std::chrono::seconds(20), [&] { return returned; });
    });
    r->exact().clearGraphSupport();
    r->exact().solve();
    {
      std::lock_guard lock(mutex);
      returned = true;
    }
    ended.notify_one();
    requester.join();
    EXPECT_FALSE(late) << "the call went on for more than 20 s after the request";
    EXPECT_EQ(stop.reason(), Reason::Request);
  }
}

// The resource-free engine's label-correcting search (negative reduced
// costs, no negative cycle): a raised request leaves it without paths.
// With duals of 60 the back-and-forth cycles turn negative: simple paths
// then go to the elementary search, which stops as well.
TEST(EngineStop, TheLabelCorrectingSearchStopsToo) {
  for (const auto& [sense, dual] : {std::pair{PS::NoneType, 3.0}, std::pair{PS::Simple, 60.0}}) {
    SCOPED_TRACE(dual);
    const uint32_t n = 40;
    std::vector<IEdge> edges;
    std::vector<double> costs;
    for (uint32_t v = 0; v + 1 < n; ++v) {
      edges.push_back(testing::edge(static_cast<uint32_t>(edges.size()), v, v + 1));
      costs.push_back(1.0);
      edges.push_back(testing::edge(static_cast<uint32_t>(edges.size()), v + 1, v));
      costs.push_back(100.0);
    }
    IModel m;
    const IGraph& g = m.addGraph(edges, costs, {}, {}, sense);
    m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(n - 1), 0.0, 0.0, 1.0, IVariable::Domain::Integer,
                    {}, {});
    auto b = create(m, 0);
    model::GraphModel& gm = b->gm();
    gm.preprocessor->preprocess();
    gm.initializeRcspp();
    std::unordered_map<model::VertexId, double> duals;
    for (uint32_t v = 1; v + 1 < n; ++v)
      if (const auto inner = gm.mapper->vertexOuterToInnerId(model::VertexId{v})) duals[*inner] = dual;
    gm.graphSupport->setDuals(duals, {}, false);
    RcsppInterface& engine = *gm.engines.exact();
    ASSERT_GT(solveAfresh(engine), 0u);
    auto* dijkstra = dynamic_cast<Dijkstra<graph::G0>*>(&engine);
    ASSERT_NE(dijkstra, nullptr);
    ASSERT_TRUE(dijkstra->usedLabelCorrecting());
    EXPECT_EQ(dijkstra->usedElementarySearch(), sense == PS::Simple);
    b->exec->stop.request();
    EXPECT_EQ(solveAfresh(engine), 0u);
  }
}

}  // namespace
}  // namespace ravlen::instance
