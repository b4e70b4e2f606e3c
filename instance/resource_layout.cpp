/*
 * Turns a graph's resource list into numbered int positions. Resources are visited in layout
 * order, and the two counters kept in the plan itself hand out consecutive vertex and edge ints,
 * so their final values are the totals.
 */
#include "instance/resource_layout.hpp"

namespace ravlen::instance {

// Of two resources sharing a name, the lower position wins. The list size returned for no match,
// passed on as `first`, makes planResourceLayout use position 0.
std::size_t findResource(const IGraph& graph, const std::string& name) {
  const auto& rs = graph.resources;
  for (std::size_t i = 0; i < rs.size(); ++i)
    if (rs[i].name == name) return i;
  return rs.size();
}

ResourceLayout planResourceLayout(const IGraph& graph, std::size_t first) {
  using Kind = ResourceLayout::Kind;
  const auto& rs = graph.resources;
  if (first >= rs.size()) first = 0;

  std::vector<std::size_t> order;
  order.reserve(rs.size());
  if (!rs.empty()) order.push_back(first);
  // With three resources and first = 2, the order becomes 2, 0, 1.
  for (std::size_t i = 0; i < rs.size(); ++i)
    if (i != first) order.push_back(i);

  ResourceLayout plan;
  std::size_t& e = plan.edgeInts;
  std::size_t& v = plan.vertexInts;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t i = order[k];
    const IResource& r = rs[i];
    const std::size_t v0 = v, e0 = e;
    auto add = [&](Kind kind, std::size_t& counter) { plan.steps.push_back({kind, i, counter++}); };

    const bool edgeConsumption = r.consumptionType == IResource::ConsumptionType::Edge;
    if (edgeConsumption)
      add(Kind::EdgeConsumption, e);
    else if (k == 0)
      add(Kind::SourceVertexConsumption, e);
    else
      add(Kind::VertexConsumption, v);

    switch (r.boundsType) {
      case IResource::BoundsType::Edge:
        if (plan.edgeBoundResource == ResourceLayout::kNone) plan.edgeBoundResource = i;
        break;
      case IResource::BoundsType::Vertex:
        add(Kind::VertexLowerBound, v);
        add(Kind::VertexUpperBound, v);
        break;
      case IResource::BoundsType::Global:
        // A later resource summed at vertices is only bounded above; the
        // others are tested as the window from the lower to the upper bound.
        if (k == 0 || edgeConsumption) add(Kind::GlobalLowerBound, v);
        add(Kind::GlobalUpperBound, v);
        break;
    }

    ResourceLayout::Entry entry{i};
    // The counter moves only when a step was added, so a resource with edge consumption and edge
    // bounds keeps kNone here instead of pointing at the next resource's int.
    if (v > v0) entry.firstVertexInt = v0;
    if (e > e0) entry.firstEdgeInt = e0;
    plan.entries.push_back(entry);
  }
  return plan;
}

}  // namespace ravlen::instance
