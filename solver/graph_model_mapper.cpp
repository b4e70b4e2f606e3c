/*
 * Folds groups of resource-free graph models into their first member, in place, and records where
 * each target went in both directions. One pass over the outer ids does the merging, the table
 * building and the compaction together. The lookup tables are rebuilt from scratch on each run,
 * and a debug-only check later confirms that they still hold.
 */
#include "solver/graph_model_mapper.hpp"

#include <cassert>
#include <stdexcept>

namespace ravlen {

MergeKey mergeKey(const model::GraphModel& gm) {
  assert(gm.graph != nullptr && gm.sourceTargets != nullptr);
  return {gm.graph->graph_id, gm.sourceTargets->source, gm.domain};
}

// The null checks here establish what mergeKey asserts, so test this before building a key.
bool isMergeable(const model::GraphModel& gm) {
  const RcsppInterface* exact = gm.engines.exact();
  return exact != nullptr && !exact->hasResources() && gm.graph != nullptr && gm.sourceTargets != nullptr;
}

void GraphModelMapper::moveGraphModels(std::vector<model::GraphModel>& models, std::size_t numInner,
                                       const MergeGroups& groups) {
  const std::size_t n = models.size();
  collapsed_ = true;
  std::vector<char> placed(n, 0);
  innerToOuterGraphModelIds_.assign(numInner, {});
  innerToOuter_.assign(numInner, {});
  outerToInner_.assign(n, {});

  std::size_t inner = 0;
  for (std::size_t o = 0; o < n; ++o) {
    if (placed[o]) continue;
    placed[o] = 1;
    assert(inner < numInner);
    model::GraphModel& g = models[o];
    const model::GraphModelId innerId{static_cast<uint32_t>(inner)};
    innerToOuterGraphModelIds_[inner].push_back(model::GraphModelId{static_cast<uint32_t>(o)});
    // Counted by objective because sourceTargets may be null for a model that is not mergeable.
    for (std::size_t k = 0; k < g.objective.size(); ++k) {
      innerToOuter_[inner].push_back({model::GraphModelId{static_cast<uint32_t>(o)}, k});
      outerToInner_[o].push_back({innerId, k});
    }
    if (isMergeable(g)) {
      const auto it = groups.find(mergeKey(g));
      if (it == groups.end()) throw std::domain_error("Graphmodel should be collapsible");
      for (const model::GraphModelId xId : it->second) {
        const std::size_t x = model::value(xId);
        // The group also lists its first member, which is already placed as the host.
        if (x == o) continue;
        assert(x > o && x < n && !placed[x]);
        placed[x] = 1;
        innerToOuterGraphModelIds_[inner].push_back(xId);
        model::GraphModel& other = models[x];
        // Read before the insert below, since it is the offset of the appended targets. With
        // single-target models 0, 1, 2 and groups {0, 2} and {1}, model 2 finds base 1, so its
        // target 0 becomes target 1 of inner model 0.
        const std::size_t base = g.sourceTargets->targets.size();
        for (std::size_t k = 0; k < other.sourceTargets->targets.size(); ++k) {
          innerToOuter_[inner].push_back({xId, k});
          outerToInner_[x].push_back({innerId, base + k});
        }
        auto append = [](std::vector<double>& to, const std::vector<double>& from) {
          to.insert(to.end(), from.begin(), from.end());
        };
        g.sourceTargets->targets.insert(g.sourceTargets->targets.end(), other.sourceTargets->targets.begin(),
                                        other.sourceTargets->targets.end());
        append(g.lowerBounds, other.lowerBounds);
        append(g.upperBounds, other.upperBounds);
        append(g.objective, other.objective);
      }
    }
    // inner never exceeds o, so the slot overwritten was already visited. When both are equal the
    // id already fits, and a self-move is avoided.
    if (o != inner) {
      g.id = innerId;
      models[inner] = std::move(g);
    }
    ++inner;
  }
  assert(inner == numInner);
  // Cut from the back; GraphModel has no default constructor for resize.
  while (models.size() > inner) models.pop_back();
}

void GraphModelMapper::updateInnerTargets(
    [[maybe_unused]] const std::vector<model::GraphModel>& models) const {
#ifndef NDEBUG
  for (const model::GraphModel& gm : models) {
    // Models without a mapper kept their vertex numbering, and a single target may be renumbered.
    if (!gm.mapper || gm.sourceTargets->targets.size() < 2) continue;
    for (const model::VertexId t : gm.sourceTargets->targets) {
      const auto innerVertex = gm.mapper->vertexOuterToInnerId(t);
      assert(innerVertex && *innerVertex == t);
    }
  }
#endif
}

}  // namespace ravlen
