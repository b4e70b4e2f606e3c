/*
 * Keeps the solver factory in one atomic pointer and the four file functions under a mutex, so
 * that a reader gets them as one consistent set.
 */
#include "model/seams.hpp"

#include <atomic>
#include <mutex>

namespace ravlen {

namespace {

std::atomic<SolverFactory> registeredFactory{nullptr};

// A function-local static is ready even when registration runs during static initialisation.
std::mutex& ioMutex() {
  static std::mutex m;
  return m;
}

ModelIOFunctions& registeredIO() {
  static ModelIOFunctions functions;
  return functions;
}

}  // namespace

SolverFactory setSolverFactory(SolverFactory factory) noexcept { return registeredFactory.exchange(factory); }

SolverFactory solverFactory() noexcept { return registeredFactory.load(); }

ModelIOFunctions setModelIO(const ModelIOFunctions& functions) {
  std::lock_guard lock(ioMutex());
  ModelIOFunctions previous = registeredIO();
  registeredIO() = functions;
  return previous;
}

ModelIOFunctions modelIO() {
  std::lock_guard lock(ioMutex());
  // The copy is made before the lock is released.
  return registeredIO();
}

}  // namespace ravlen
