/*
 * Compiles the resource builder for LayoutGeneral_S, which general instances use for simple paths.
 */
#include "instance/graph_model_build.hpp"

namespace ravlen::instance {

template model::GraphModel SubproblemInstance::buildWithResources<LayoutGeneral_S>(
    const ISubproblem&, GraphInterface&, IGraph::PathSense);

}  // namespace ravlen::instance
