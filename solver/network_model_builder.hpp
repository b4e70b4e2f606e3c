#pragma once

// NetworkModelBuilder: builds the solver's network model from a user
// model -- the linear part, then one graph per user graph (classified and
// built one task each on the second pool) and one graph model per
// subproblem (in subproblem order on the calling thread) -- and keeps what
// the graph models point into: the graph instances (rule resources and
// slot maps) and the subproblem instances (rule objects and setup data).
// It also keeps the lookup from (graph model, user target vertex) to the
// subproblem, through which solution paths are mapped back.
//
// Lifetime: the graph models' engines point into the subproblem instances'
// rule data, so every graph model (in the network model or wherever it was
// moved) must be destroyed before this builder. Its members go subproblem
// instances first, then graph instances, then the lookup.

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/exec.hpp"
#include "instance/graph_instance.hpp"
#include "instance/graph_model_creators.hpp"
#include "instance/network_model.hpp"
#include "model/model.hpp"

namespace ravlen {

class NetworkModelBuilder {
 public:
  using SubproblemKey = std::pair<model::GraphModelId, model::VertexId>;

  // The instances get the logger and the settings of `exec`.
  explicit NetworkModelBuilder(Exec& exec) : exec_(exec) {}
  NetworkModelBuilder(const NetworkModelBuilder&) = delete;
  NetworkModelBuilder& operator=(const NetworkModelBuilder&) = delete;

  // Refuses a subproblem or master-variable cost that isAcceptedCost
  // refuses (std::domain_error naming the item), then builds the linear
  // part and, when the model has graphs, runs initializeGraphs and
  // initializeGraphModels. `out` must be empty; once per builder.
  void initializeModel(const IModel& model, model::NetworkModel& out);

  // One graph data entry per user graph: its built graph (marked shared
  // when several subproblems use it) and the number of subproblems on it.
  // With several failing graphs the one with the lowest id is rethrown
  // after every task ended.
  void initializeGraphs(const IModel& model, model::NetworkModel& out);
  // One graph model per subproblem, id = position; stops at the first
  // failing subproblem.
  void initializeGraphModels(const IModel& model, model::NetworkModel& out);

  // std::logic_error "Non-existing subproblem with GraphModelId=<g>,
  // TargetId=<v>" for a key without entry.
  const ISubproblem* getSubproblem(model::GraphModelId graphModel, model::VertexId target) const;

  const std::vector<std::unique_ptr<instance::GraphInstance>>& graphInstances() const noexcept {
    return graphInstances_;
  }
  const std::vector<std::unique_ptr<instance::SubproblemInstance>>& subproblemInstances() const noexcept {
    return subproblemInstances_;
  }
  const std::map<SubproblemKey, const ISubproblem*>& subproblemMap() const noexcept { return subproblemMap_; }

 private:
  Exec& exec_;
  std::map<SubproblemKey, const ISubproblem*> subproblemMap_;
  std::vector<std::unique_ptr<instance::GraphInstance>> graphInstances_;
  std::vector<std::unique_ptr<instance::SubproblemInstance>> subproblemInstances_;
};

}  // namespace ravlen
