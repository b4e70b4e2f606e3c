#pragma once

// Shorthands of the instance-building tests.

#include <cstdint>

#include "model/items.hpp"

namespace ravlen::instance::testing {

using CT = IResource::ConsumptionType;
using BT = IResource::BoundsType;
using RT = IRule::Type;

// An edge of graph 0 (the graph is stamped when the edge is added).
inline IEdge edge(uint32_t id, uint32_t s, uint32_t t) {
  return IEdge{makeId<EdgeId>(id), makeId<VertexId>(s), makeId<VertexId>(t), makeId<GraphId>(0)};
}

}  // namespace ravlen::instance::testing
