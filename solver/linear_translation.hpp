#pragma once

// Translation of a model's linear part into the solver's network model:
// every master variable, then every constraint into its dense or sparse
// slot. Constraints are converted one task each on the second pool of
// Exec (inline with NumThreads at most 1); each task writes only its own
// slot, sized before any task starts, so the lists come out the same in
// every thread count.

#include "core/exec.hpp"
#include "instance/linear_model.hpp"
#include "model/model.hpp"

namespace ravlen {

model::Variable variableToVariable(const IVariable& variable);

// Fills the three lists of `out`, which must be empty. A domain or sense
// out of range throws std::logic_error "Non-existing Domain" (before any
// constraint is touched) or "Non-existing Sense"; with several failing
// constraints the first in model order is rethrown once every task ended.
void initializeLinearModel(const IModel& model, Exec& exec, model::LinearModel& out);

}  // namespace ravlen
