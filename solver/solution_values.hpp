#pragma once

// The values a solution reports, in the user's terms. The master's values
// carry the LP's tolerances (a path at 0.999999999999) and its cost is the
// LP objective over costs the pricing rounded to units of 1e-6; neither is
// what the user's own items give.

#include "model/items.hpp"

namespace ravlen {

// Rounds the value of each path of an Integer or Binary subproblem and of
// each Integer or Binary master variable to the nearest integer, drops the
// entries that become 0, and sets `cost` to the sum over the paths, in
// order, of the value times the subproblem's cost, each edge's cost plus
// its tail's vertex cost and the target's vertex cost (a vertex is paid at
// every visit: its departures and the path's end), then over the
// variables of the value times the variable's cost. The sum is compensated,
// so the rounding errors of its additions do not pile up.
void settleSolutionValues(ISolution& solution);

}  // namespace ravlen
