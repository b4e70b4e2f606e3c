/*
 * Keeps the parts of one pricing unit in step with its graph and its shared setup data. The
 * constructor takes the parts over and sizes the setup data at once; later setupData() calls
 * repeat that and report overflow. disableGraph() lets go of what depends on the graph, after
 * which setupData() skips its resize and calcGCD() answers with a constant.
 */
#include "instance/graph_model.hpp"

#include <utility>

namespace ravlen::model {

GraphModel::GraphModel(GraphModelId gmId, GraphInterface& g, std::unique_ptr<GraphSupportInterface>&& support,
                       std::unique_ptr<GraphMapperInterface>&& map,
                       std::unique_ptr<GraphPreprocessorInterface>&& prep, ShortestPaths&& eng,
                       std::unique_ptr<GraphSourceTargets>&& st, GraphSetupData* setupDataPtr,
                       Variable::Domain dom, PathSense sense, std::vector<double>&& obj,
                       std::vector<double>&& lbs, std::vector<double>&& ubs)
    : id(gmId),
      graph(&g),
      graphSupport(std::move(support)),
      mapper(std::move(map)),
      preprocessor(std::move(prep)),
      engines(std::move(eng)),
      sourceTargets(std::move(st)),
      setup(setupDataPtr),
      domain(dom),
      pathSense(sense),
      objective(obj),
      lowerBounds(lbs),
      upperBounds(ubs) {
  // Comes last because it reads graph, setup and engines, which the initialisers have just set.
  setupData();
}

double GraphModel::calcGCD() const {
  if (!preprocessor) return 1e-6;
  return preprocessor->calcGCD();
}

void GraphModel::disableGraph() {
  graph = nullptr;
  mapper.reset();
  preprocessor.reset();
  for (auto& slot : engines.slots) slot.engine.reset();
  engines.edgeUse.reset();
  // Goes after the preprocessor and the engines, which may have been built with a reference to it.
  sourceTargets.reset();
}

bool GraphModel::setupData() {
  if (setup == nullptr) return false;
  if (graph != nullptr) {
    const std::size_t n = graph->num_vertices();
    setup->vertexCount = n;
    // resize drops the lists from n on and appends empty ones.
    setup->ngSets.resize(n);
  }
  // Runs after the resize, so the exact engine finds one ng-set per vertex.
  if (RcsppInterface* exact = engines.exact()) exact->setupData();
  for (const auto& overflow : setup->overflowCounts)
    if (!overflow.empty()) return true;
  return false;
}

void GraphModel::initializeRcspp() {
  for (auto& slot : engines.slots)
    if (slot.engine) slot.engine->initialize();
}

}  // namespace ravlen::model
