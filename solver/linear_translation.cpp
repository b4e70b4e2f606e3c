/*
 * Translates the variables and constraints of the user's model into the linear model. A serial
 * pass first fixes the place of each constraint, then a batch translates them in parallel, so the
 * result does not depend on task timing.
 */
#include "solver/linear_translation.hpp"

#include <cassert>
#include <cstddef>
#include <utility>
#include <vector>

namespace ravlen {

model::Variable variableToVariable(const IVariable& v) {
  return {model::VariableId{idValue(v.id)}, model::Variable::convert(v.domain), v.obj, v.lb, v.ub};
}

void initializeLinearModel(const IModel& m, Exec& exec, model::LinearModel& out) {
  out.variables.reserve(m.variables().size());
  for (const IVariable& v : m.variables()) out.variables.push_back(variableToVariable(v));

  const std::size_t numGraphs = m.graphs().size();
  const auto& constraints = m.constraints();
  struct Slot {
    bool dense;
    std::size_t index;
  };
  // Constraints keep their relative order within each kind: dense, sparse, dense gives dense 0,
  // sparse 0, dense 1.
  std::vector<Slot> slots;
  slots.reserve(constraints.size());
  std::size_t numDense = 0;
  std::size_t numSparse = 0;
  for (const IConstraint& c : constraints) {
    const bool dense = model::isDensePlacement(numGraphs, model::countGraphsWithTerms(c));
    slots.push_back({dense, dense ? numDense++ : numSparse++});
  }
  // Sized before the batch so that no task reallocates a vector while others write to their own
  // elements.
  out.denseConstraints.resize(numDense);
  out.sparseConstraints.resize(numSparse);

  exec.runBatch(Exec::Pool::Second, constraints.size(), [&](std::size_t i) {
    model::TranslatedConstraint t = model::translateConstraint(constraints[i], numGraphs);
    const Slot slot = slots[i];
    if (slot.dense) {
      // The translation must choose the same placement as the first pass, or the optional read
      // here is empty.
      assert(t.dense);
      out.denseConstraints[slot.index] = std::move(*t.dense);
    } else {
      assert(t.sparse);
      out.sparseConstraints[slot.index] = std::move(*t.sparse);
    }
  });
}

}  // namespace ravlen
