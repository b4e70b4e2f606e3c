/*
 * Compiles the resource builder for LayoutVE, taken when the sense is not Simple.
 */
#include "instance/graph_model_build.hpp"

namespace ravlen::instance {

template model::GraphModel SubproblemInstance::buildWithResources<LayoutVE>(
    const ISubproblem&, GraphInterface&, IGraph::PathSense);

}  // namespace ravlen::instance
