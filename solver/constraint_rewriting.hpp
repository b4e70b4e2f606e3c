#pragma once

// Rewriting of the master constraints after merging, preprocessing and
// disabling: subproblem terms gathered per merged graph model (one
// coefficient per target), terms of disabled graph models dropped, vertex
// and edge terms carried into each reduced graph's numbering (a vertex
// contracted into a chain edge becomes a term of that edge), the remaining
// graphs renumbered densely, released graph data entries and constraints
// left without terms removed.
//
// Threading: one task per constraint on the first pool (sparse constraints
// first; inline with NumThreads at most 1). A task writes only its own
// constraint and reads the graph models, their mappers and the graph model
// mapper, which nothing writes meanwhile.

#include <string>

#include "core/exec.hpp"
#include "graph/graph_mapper_interface.hpp"
#include "instance/network_model.hpp"
#include "solver/graph_model_mapper.hpp"

namespace ravlen {

// Rewrites `expr` into the mapper's inner numbering: vertices that stay
// keep their terms in order; terms of contracted vertices, then of edges,
// are summed per inner edge, in increasing inner edge id; removed vertices
// and edges lose their terms.
void updateGraphExprTerms(model::LinearGraphExpr& expr, const GraphMapperInterface& mapper);

// The rewrite above over the whole network model. Returns an empty text,
// or the reason why the model is infeasible: a removed constraint (no
// terms left) whose right-hand side 0 cannot meet, the first such in
// sparse, then dense, order. The rewrite is complete either way.
std::string updateConstraints(model::NetworkModel& network, const GraphModelMapper& mapper, Exec& exec);

// Whether 0 meets `sense` `rhs` within 1e-6.
bool zeroMeets(model::Constraint::Sense sense, double rhs) noexcept;

}  // namespace ravlen
