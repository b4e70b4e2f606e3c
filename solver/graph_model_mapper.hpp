#pragma once

// GraphModelMapper: merging of resource-free graph models that share a
// graph, a source and a domain into one graph model with one target per
// merged model, and the tables between the numbering as built (outer: one
// graph model per subproblem, one target each) and the numbering after the
// merge (inner: what the master, the pricer and the stored solutions use).
// Until a merge runs the mapper is uncollapsed and the lookups by target
// answer with their arguments.
//
// Threading: moveGraphModels and updateInnerTargets run on the presolving
// thread; afterwards the const lookups may be called from many threads.

#include <cstddef>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "instance/graph_model.hpp"

namespace ravlen {

// Graph models merge only when all three agree: a Continuous and an
// Integer subproblem never share one graph model, which has one domain.
using MergeKey = std::tuple<model::GraphId, model::VertexId, model::Variable::Domain>;
using MergeGroups = std::map<MergeKey, std::vector<model::GraphModelId>>;

// The key of a graph model that still has its graph and source.
MergeKey mergeKey(const model::GraphModel& graphModel);

// True when the graph model's exact engine prices without resources, the
// only graph models that can be merged.
bool isMergeable(const model::GraphModel& graphModel);

class GraphModelMapper {
 public:
  // A graph model and a target index into its target list.
  using Target = std::pair<model::GraphModelId, std::size_t>;

  // Merges the groups of `graphModels` (outer numbering, the model with id
  // k at position k, groups listing ids in increasing order) into
  // `numInner` graph models: each group's first model takes the others'
  // targets and per-target values in group order and keeps its own
  // objects; the others are destroyed. Inner ids follow the outer id of
  // each inner model's first member. std::domain_error "Graphmodel should
  // be collapsible" for a mergeable model without group.
  void moveGraphModels(std::vector<model::GraphModel>& graphModels, std::size_t numInner,
                       const MergeGroups& groups);

  // After preprocessing and disabling. Graph models with several targets
  // are never preprocessed, so their targets keep their outer vertices and
  // target order, and single-target models keep target index 0: the tables
  // already hold and nothing changes.
  void updateInnerTargets(const std::vector<model::GraphModel>& graphModels) const;

  Target outerToInnerId(model::GraphModelId outer, std::size_t target) const {
    return collapsed_ ? outerToInner_[model::value(outer)][target] : Target{outer, target};
  }
  Target innerToOuterId(model::GraphModelId inner, std::size_t target) const {
    return collapsed_ ? innerToOuter_[model::value(inner)][target] : Target{inner, target};
  }
  // Only when collapsed.
  const std::vector<Target>& outerToInnerIds(model::GraphModelId outer) const {
    return outerToInner_[model::value(outer)];
  }
  // Only when collapsed: the outer models merged into `inner`, increasing.
  const std::vector<model::GraphModelId>& innerToOuterGraphModelIds(model::GraphModelId inner) const {
    return innerToOuterGraphModelIds_[model::value(inner)];
  }
  bool isCollapsed() const noexcept { return collapsed_; }

 private:
  std::vector<std::vector<Target>> outerToInner_;
  std::vector<std::vector<Target>> innerToOuter_;
  std::vector<std::vector<model::GraphModelId>> innerToOuterGraphModelIds_;
  bool collapsed_ = false;
};

}  // namespace ravlen
