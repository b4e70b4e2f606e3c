#pragma once

// BranchNodeInterface: what a Master sees of its search node. The driver's
// nodes implement it; master/ cannot see solver/.
//
// Threading: called on the thread that runs the search; implementations
// guard their bound with its own lock.

namespace ravlen {

class BranchNodeInterface {
 public:
  virtual ~BranchNodeInterface() = default;
  // The node's local lower bound.
  virtual double getLocalLowerBound() const = 0;
  // Raises the local lower bound when value exceeds it by more than 1e-6
  // and passes the rise on (to the parent, at the root to the global lower
  // bound); nothing otherwise.
  virtual void setLocalLowerBound(double value) = 0;
  // 0 for the root.
  virtual unsigned getId() const = 0;
};

}  // namespace ravlen
