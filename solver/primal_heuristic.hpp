#pragma once

// PrimalHeuristic: the diving heuristic of one branch node. From the node's
// solved master it repeatedly raises one fractional quantity to its ceiling
// and re-solves the master with column generation, so that the master meets
// and stores integral solutions; afterwards every row and bound it changed
// is taken back and the LP is solved again, so the node branches from its
// own programme. Columns priced during the dive stay.
//
// Threading: runs on the search thread, inside the node's solve.

#include <chrono>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/logger.hpp"
#include "core/settings.hpp"
#include "instance/graph_model.hpp"
#include "master/bound.hpp"
#include "master/branch_node_interface.hpp"
#include "master/data_mapper.hpp"
#include "master/lp_builder.hpp"
#include "master/lp_interface.hpp"
#include "master/master.hpp"
#include "solver/brancher.hpp"

namespace ravlen {

class PrimalHeuristic {
 public:
  // TimeBudget: the dive ran out of the seconds its node gave it.
  enum class Status : uint32_t {
    NoImprovement = 0,
    TimeLimitReached = 1,
    Infeasible = 2,
    IterationLimit = 3,
    TimeBudget = 4
  };
  using TimePoint = std::chrono::system_clock::time_point;

  PrimalHeuristic(Logger& log, Settings& settings, TimePoint start, lp::LpInterface& lp, UpperBound& upperBound,
                  std::vector<model::GraphModel>& graphModels, DataMapper& mapper, Master& master, Brancher& brancher,
                  BranchNodeInterface& node);
  // A child node's heuristic: the other's shared references, bound to the
  // child's own master, brancher and node.
  PrimalHeuristic(const PrimalHeuristic& other, Master& master, Brancher& brancher, BranchNodeInterface& node);

  // One dive. An LP solution without any candidate ends it like
  // NoImprovement. std::domain_error "LP error in primal heuristic" when the
  // restored LP fails to solve. The dive ends once it has run for
  // budgetSeconds (a step past it ends with the LP it has).
  Status solve(double budgetSeconds = std::numeric_limits<double>::infinity());
  void printStatus(unsigned iteration, bool final) const;
  void printStatusReason(Status result) const;

 private:
  struct SavedBounds {
    unsigned colIndex;
    double lower;
    double upper;
  };
  // Takes the dive's rows and bounds back and puts the node's columns
  // back into the LP, then solves it from the node's basis.
  void restore(const std::vector<unsigned>& rows, const std::vector<SavedBounds>& bounds,
               const std::vector<unsigned>& nodeCols, const LpBuilder::PoolBasis& basis);

  Logger& logger_;
  Settings& settings_;
  TimePoint start_;
  lp::LpInterface& lp_;
  UpperBound& upperBound_;
  std::vector<model::GraphModel>& graphModels_;
  DataMapper& mapper_;
  Master& master_;
  Brancher& brancher_;
  LpBuilder lpBuilder_;
  BranchNodeInterface& node_;
};

}  // namespace ravlen
