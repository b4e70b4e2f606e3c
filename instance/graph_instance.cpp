/*
 * Turns a user graph into the solver's own graph and notes where each resource's ints ended up in
 * it. The resource the first rule names is found first, and a layout plan built around it lists
 * which consumption or bound goes into which vertex or edge int. The instance type then selects
 * the graph variant, and one shared template fills it by carrying out the plan's steps. Types
 * without resources skip the plan and get edges with costs only. The instance type can change
 * during a build, so it has to be read afterwards.
 */
#include "instance/graph_instance.hpp"

#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "graph/bidirect_graph.hpp"
#include "instance/resource_layout.hpp"

namespace ravlen::instance {

namespace {

// The edges by id. Ids must be the positions 0 to m - 1, each used once:
// every per-edge list of the graph is indexed by them.
std::vector<const IEdge*> edgesById(const IGraph& graph) {
  const std::size_t m = graph.edges.size();
  std::vector<const IEdge*> byId(m, nullptr);
  for (const IEdge& e : graph.edges) {
    const std::size_t id = idValue(e.id);
    // The range test comes first, so the lookup stays inside byId. With m edges, ids below m and
    // no repeats, every entry is filled and callers can dereference without a null check. Ids 0
    // and 5 on two edges fail at 5; ids 1 and 1 fail at the second.
    if (id >= m || byId[id] != nullptr)
      throw std::domain_error("Edge id " + std::to_string(id) +
                              " does not number the graph's edges from 0, each once");
    byId[id] = &e;
  }
  return byId;
}

// An empty cost list counts as zero. With edge costs 10, 20 and vertex costs 1, 2, edge 1 leaving
// vertex 1 costs 2 + 20 = 22.
double edgeCost(const IGraph& graph, const IEdge& e) {
  double cost = 0.0;
  if (!graph.vertexCosts.empty()) cost += graph.vertexCosts[idValue(e.source)];
  if (!graph.edgeCosts.empty()) cost += graph.edgeCosts[idValue(e.id)];
  return cost;
}

template <class G>
std::unique_ptr<GraphInterface> buildResourceGraph(const IGraph& graph, const ResourceLayout& plan,
                                                   const std::vector<const IEdge*>& byId) {
  using EdgeValue = typename G::edge_value_type;
  using VertexValue = typename G::vertex_value_type;
  constexpr bool kVector = std::is_same_v<VertexValue, std::vector<int>>;
  if constexpr (!kVector) {
    // The fixed variants are only chosen for plans that fit them.
    if (plan.edgeInts > std::tuple_size_v<typename EdgeValue::Consumption> ||
        plan.vertexInts > std::tuple_size_v<VertexValue>)
      throw std::logic_error("Resource data does not fit the graph variant");
  }

  std::vector<typename G::edge_record> edges;
  edges.reserve(byId.size());
  for (const IEdge* e : byId) {
    EdgeValue value{};
    value.id = idValue(e->id);
    // Vectors start empty and must be sized before the steps below write by index. Ints that no
    // step writes stay 0.
    if constexpr (kVector) value.consumption.assign(plan.edgeInts, 0);
    value.cost = edgeCost(graph, *e);
    edges.push_back({idValue(e->source), idValue(e->target), std::move(value)});
  }

  const std::size_t n = graph.vertices.size();
  std::vector<graph::vertex_descriptor<unsigned, VertexValue>> vertices(n);
  for (std::size_t v = 0; v < n; ++v) {
    vertices[v].id = static_cast<unsigned>(v);
    if constexpr (kVector) vertices[v].value.assign(plan.vertexInts, 0);
  }

  using Kind = ResourceLayout::Kind;
  for (const ResourceLayout::Step& step : plan.steps) {
    const IResource& r = graph.resources[step.resource];
    const std::size_t s = step.slot;
    switch (step.kind) {
      case Kind::EdgeConsumption:
        for (auto& e : edges) e.value.consumption[s] = r.consumption[e.value.id];
        break;
      // Here the consumption list is indexed by vertex, not by edge id: with consumptions 1, 11,
      // 21, 31, every edge leaving vertex 2 gets 21.
      case Kind::SourceVertexConsumption:
        for (auto& e : edges) e.value.consumption[s] = r.consumption[e.source_id];
        break;
      case Kind::VertexConsumption:
        for (std::size_t v = 0; v < n; ++v) vertices[v].value[s] = r.consumption[v];
        break;
      case Kind::VertexLowerBound:
        for (std::size_t v = 0; v < n; ++v) vertices[v].value[s] = r.lbs[v];
        break;
      case Kind::VertexUpperBound:
        for (std::size_t v = 0; v < n; ++v) vertices[v].value[s] = r.ubs[v];
        break;
      // A missing lower bound means 0, but a missing upper bound makes at() below throw
      // std::out_of_range.
      case Kind::GlobalLowerBound: {
        const int lb = r.lbs.empty() ? 0 : r.lbs[0];
        for (auto& w : vertices) w.value[s] = lb;
        break;
      }
      case Kind::GlobalUpperBound: {
        const int ub = r.ubs.at(0);
        for (auto& w : vertices) w.value[s] = ub;
        break;
      }
    }
  }
  return std::make_unique<G>(edges, vertices, model::GraphId{idValue(graph.id)}, false);
}

bool isFixedLayout(InstanceType type) { return hasResources(type) && type != InstanceType::General; }

}  // namespace

std::size_t firstRuleResource(const IGraph& graph, const std::deque<ISubproblem>& subproblems) {
  const ISubproblem* first = Factory::firstSubproblemOf(graph, subproblems);
  if (first == nullptr || first->updateRules.empty() || first->updateRules[0].resources.empty()) return 0;
  // A position past the end of the list means the name was not found, and resource 0 is used.
  const std::size_t i = findResource(graph, first->updateRules[0].resources[0]);
  return i < graph.resources.size() ? i : 0;
}

GraphInstance::GraphInstance(Logger* logger, const Settings* settings, InstanceType type)
    : logger_(logger), settings_(settings), instanceType_(type) {}

std::unique_ptr<GraphInterface> GraphInstance::createGraph(const IGraph& graph) {
  return createGraph(graph, std::deque<ISubproblem>{});
}

std::unique_ptr<GraphInterface> GraphInstance::createGraph(const IGraph& graph,
                                                           const std::deque<ISubproblem>& subproblems) {
  return build(graph, firstRuleResource(graph, subproblems));
}

std::unique_ptr<GraphInterface> GraphInstance::createGraphNoResource(const IGraph& graph) {
  const std::vector<const IEdge*> byId = edgesById(graph);
  std::vector<graph::G0::edge_record> edges;
  edges.reserve(byId.size());
  for (const IEdge* e : byId)
    edges.push_back(
        {idValue(e->source), idValue(e->target), EdgeData0{idValue(e->id), 0, edgeCost(graph, *e)}});
  return std::make_unique<graph::G0>(edges, model::GraphId{idValue(graph.id)}, false);
}

std::unique_ptr<GraphInterface> GraphInstance::build(const IGraph& graph, std::size_t firstResource) {
  // Must run before the switch below, whose default branch would accept a type it does not name.
  checkInstanceType(instanceType_);
  if (!hasResources(instanceType_)) return createGraphNoResource(graph);

  ResourceLayout plan = planResourceLayout(graph, firstResource);
  if (plan.edgeBoundResource != ResourceLayout::kNone)
    throw std::domain_error("Resource '" + graph.resources[plan.edgeBoundResource].name +
                            "' has bounds per edge, which no rule can read; give it bounds per vertex or a "
                            "global bound");
  // The fixed layouts read resource 0 as the first resource and have no
  // room for more ints; anything else is built with the general layout.
  if (isFixedLayout(instanceType_) && (plan.entries.empty() || plan.entries.front().resource != 0 ||
                                       !Factory::fitsFixedLayout(graph, instanceType_)))
    instanceType_ = InstanceType::General;

  const std::vector<const IEdge*> byId = edgesById(graph);
  std::unique_ptr<GraphInterface> built;
  // Resource-free types have already returned, so the default branch takes the remaining fixed
  // types, which need just one window and one edge int.
  switch (instanceType_) {
    case InstanceType::VE_GV:
      built = buildResourceGraph<graph::Ga4>(graph, plan, byId);
      break;
    case InstanceType::General:
      built = buildResourceGraph<graph::Gv>(graph, plan, byId);
      break;
    default:
      built = buildResourceGraph<graph::Ga2>(graph, plan, byId);
      break;
  }

  // Cleared only once the graph is built, so a build that throws leaves the maps as they were.
  vertexSlotMap_.clear();
  edgeSlotMap_.clear();
  resourceMap_.clear();
  for (const ResourceLayout::Entry& entry : plan.entries) {
    // The map keeps pointers into the user graph's resource list, so that list must outlive them
    // and not reallocate.
    const IResource& r = graph.resources[entry.resource];
    // Skipping a repeated name keeps the three maps on the same resource. Otherwise, if only the
    // second "b" had an edge int, it would be paired with the first one's vertex ints.
    if (!resourceMap_.emplace(r.name, &r).second) continue;
    if (entry.firstVertexInt != ResourceLayout::kNone) vertexSlotMap_.emplace(r.name, entry.firstVertexInt);
    if (entry.firstEdgeInt != ResourceLayout::kNone) edgeSlotMap_.emplace(r.name, entry.firstEdgeInt);
  }
  return built;
}

}  // namespace ravlen::instance
