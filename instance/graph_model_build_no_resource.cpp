/*
 * Compiles the resource-free builder for both of its engines, DirectedAcyclic and Dijkstra, on the
 * graph type G0.
 */
#include "instance/graph_model_build.hpp"

namespace ravlen::instance {

template model::GraphModel SubproblemInstance::buildNoResource<DirectedAcyclic<graph::G0>>(
    const ISubproblem&, GraphInterface&, IGraph::PathSense);
template model::GraphModel SubproblemInstance::buildNoResource<Dijkstra<graph::G0>>(
    const ISubproblem&, GraphInterface&, IGraph::PathSense);

}  // namespace ravlen::instance
