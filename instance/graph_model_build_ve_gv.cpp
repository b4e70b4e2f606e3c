/*
 * Compiles the resource builder for LayoutVE_GV, taken when the sense is not Simple.
 */
#include "instance/graph_model_build.hpp"

namespace ravlen::instance {

template model::GraphModel SubproblemInstance::buildWithResources<LayoutVE_GV>(
    const ISubproblem&, GraphInterface&, IGraph::PathSense);

}  // namespace ravlen::instance
