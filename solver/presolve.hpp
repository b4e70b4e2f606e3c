#pragma once

// Presolve of the network model, in this order (each step relies on the
// ones before it):
//   1. collapseGraphModels: merging of resource-free graph models that
//      share a graph, a source and a domain;
//   2. preprocessGraphModels: preprocessing of the graph of every graph
//      model that is alone on its graph;
//   3. disableGraphs: graph models that lost their source or first target
//      are disabled, a graph is released with its last graph model;
//   4. GraphModelMapper::updateInnerTargets;
//   5. calcGCD: the cost granularity;
//   6. updateConstraints: rewriting of the master constraints;
//   7. checkIntegerBounds.
// presolve runs all seven; the first reason of infeasibility found wins.
// The caller then sets up the pricing engines and the master from the
// result, unless presolve found the model infeasible: then it logs "Model
// is infeasible: " with the reason and skips the search.
//
// Threading: everything on the calling thread except the per-model
// preprocessing (second pool) and the constraint rewriting (first pool).

#include <cstddef>
#include <string>

#include "core/exec.hpp"
#include "instance/network_model.hpp"
#include "solver/graph_model_mapper.hpp"

namespace ravlen {

struct PresolveResult {
  // Node lower bounds round up to a multiple of it.
  double granularity = 1e-6;
  // Empty, or why no solution can exist.
  std::string infeasibility;
};

PresolveResult presolve(model::NetworkModel& network, GraphModelMapper& mapper, Exec& exec);

// Step 1. Afterwards every graph data entry counts the graph models on its
// graph, and a graph is marked shared when more than one uses it.
void collapseGraphModels(model::NetworkModel& network, GraphModelMapper& mapper);

// Step 2. A graph shared by several graph models stays unreduced.
void preprocessGraphModels(model::NetworkModel& network, Exec& exec);

// Step 3. Returns the reason why the model is infeasible when a disabled
// graph model has a target whose subproblem needs paths (lb above 1e-6),
// else an empty text; every graph model is handled either way.
std::string disableGraphs(model::NetworkModel& network, const GraphModelMapper& mapper);

// Step 5: the greatest common divisor, on a grid of 1e-4, of every graph
// model's graph granularity and per-target objectives and of the master
// variables' costs, taken over their magnitudes; 1e-6 when a graph model or
// master variable is Continuous, when the divisor comes out 0, or when a
// value is too large for the grid.
double calcGCD(const model::NetworkModel& network);

// Step 7: why the model is infeasible when an integer or binary master
// variable has no integer within its bounds (to 1e-6), else an empty text.
// The search could not settle such a variable: each branch on it leaves an
// empty interval.
std::string checkIntegerBounds(const model::NetworkModel& network);

}  // namespace ravlen
