#include <pybind11/pybind11.h>

namespace py = pybind11;

PYBIND11_MODULE(ravlen, m) {
  m.doc() = "Ravlen Optimisation Solver";
}
