#include "python/bindings.hpp"

#if defined(RAVLEN_HAVE_IO)
#include "io/model_io.hpp"
#endif
#if defined(RAVLEN_HAVE_SOLVER)
#include "solver/ravlen_solver.hpp"
#endif

namespace ravlen::python {

// Model.read and Model.write reach the model files through the model's
// seam; without them both raise ValueError "Not implemented!".
void registerModelFiles() {
#if defined(RAVLEN_HAVE_IO)
  ravlen::io::registerModelIO();
#endif
}

// Model.solve reaches the solver through the model's seam; without it
// solve raises ValueError "Not implemented!".
void registerModelSolver() {
#if defined(RAVLEN_HAVE_SOLVER)
  ravlen::registerSolver();
#endif
}

}  // namespace ravlen::python

PYBIND11_MODULE(ravlen, m) {
  using namespace ravlen::python;
  m.doc() = "Ravlen Optimisation Solver";
  registerSum(m);
  // Each class before the classes whose signatures name it.
  registerVertex(m);
  registerEdge(m);
  registerResource(m);
  registerGraph(m);
  registerVariable(m);
  registerRule(m);
  registerSubproblem(m);
  registerExpression(m);
  registerConstraint(m);
  registerIdsAndTerms(m);
  registerSolutions(m);
  registerModel(m);
  registerModelFiles();
  registerModelSolver();
}
