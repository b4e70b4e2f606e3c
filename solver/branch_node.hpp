#pragma once

// BranchNode: one node of the best-bound search. It owns the node's master,
// brancher and diving heuristic, keeps the node's status and local lower
// bound and passes both up the tree: a node is finished once all its
// children are, and its bound rises to the smallest bound of its children
// (pruned children included). The root's bound is the global lower bound.
//
// Threading: called on the search thread only. The status is guarded by
// its own reader-writer lock and the bound by its own; no lock is held while
// a change is passed to the parent.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "core/exec.hpp"
#include "core/logger.hpp"
#include "core/settings.hpp"
#include "instance/graph_model.hpp"
#include "instance/network_model.hpp"
#include "master/bound.hpp"
#include "master/branch_node_interface.hpp"
#include "master/data_mapper.hpp"
#include "master/lp_interface.hpp"
#include "master/master.hpp"
#include "master/solution.hpp"
#include "solver/brancher.hpp"
#include "solver/primal_heuristic.hpp"

namespace ravlen {

class BranchNode final : public BranchNodeInterface {
 public:
  enum class BranchNodeStatus : uint32_t { Open = 0, Finished = 1, TimeLimitReached = 2 };
  using TimePoint = std::chrono::system_clock::time_point;

  // The root; starts the id counter of its tree.
  BranchNode(Logger& log, Settings& settings, TimePoint start, Exec& exec, lp::LpInterface& lp,
             SolutionContainer& solutions, UpperBound& upperBound, LowerBound& lowerBound,
             std::vector<model::Variable::Domain>& domains, std::vector<model::GraphModel>& graphModels,
             std::vector<model::GraphData>& graphData, DataMapper& mapper, double granularity,
             const SeparatorFactory& separatorFactory = {});
  // A child; registers itself with the parent.
  BranchNode(BranchNode& parent, const Brancher::Decision& decision);
  BranchNode(const BranchNode&) = delete;
  BranchNode& operator=(const BranchNode&) = delete;

  // Solves the node's master on the LP as the tree prepared it, then dives
  // when the node is open and its id is a multiple of the dive frequency.
  void solve();
  // The children in the brancher's order; none unless the node was solved.
  // A solved node whose LP solution offers no candidate is solved again
  // once after its dive, then forbids the cycles of its paths
  // (Master::forbidCycles) and is solved again while that changes
  // anything; one that still offers none is finished with a warning and
  // keeps its bound, so the global lower bound never rises above it and
  // the search ends without a proof.
  std::vector<std::unique_ptr<BranchNode>> createChildren();

  BranchNodeStatus getStatus() const;
  void setStatus(BranchNodeStatus s);
  // The gap rule against the global upper bound.
  void updateStatus();
  // The gap rule: MIPGapAbs or MIPGap closes the gap between the bounds.
  static bool isGapClosed(const Settings& settings, double upper, double lower);
  void updateStatus(unsigned childId, BranchNodeStatus s);

  double getLocalLowerBound() const override { return localLowerBound_.getValue(); }
  void setLocalLowerBound(double value) override;
  unsigned getId() const override { return id_; }
  void updateLocalLowerBound(unsigned childId, double value);
  void addChild(const BranchNode& child);

  BranchNode* getParent() const { return parent_; }
  // The LP basis the node ended with, kept while its children wait: a
  // child taken up after other nodes starts from it.
  void setFinalBasis(LpBuilder::PoolBasis basis) { finalBasis_ = std::move(basis); }
  const LpBuilder::PoolBasis& getFinalBasis() const { return finalBasis_; }
  unsigned getDepth() const { return depth_; }
  const Brancher::Decision& getDecision() const { return decision_; }
  Brancher::Decision& getDecision() { return decision_; }
  bool isSolved() const { return solved_; }
  Master& getMaster() { return master_; }
  Brancher& getBrancher() { return brancher_; }
  PrimalHeuristic& getPrimalHeuristic() { return primalHeuristic_; }
  const std::map<unsigned, double>& getChildLowerBounds() const { return childLowerBounds_; }

 private:
  // The master's solve and its outcome; true when the node stays open.
  bool solveMaster();
  // Seconds a dive of this node may take (at least kMinDiveSeconds).
  double diveBudget() const;
  static constexpr double kMinDiveSeconds = 1.0;
  // The root's bound into the global lower bound, at most the upper bound.
  void raiseGlobalLowerBound(double value);

  Logger& logger_;
  Settings& settings_;
  Exec& exec_;
  lp::LpInterface& lp_;
  UpperBound& upperBound_;
  LowerBound& lowerBound_;
  DataMapper& mapper_;
  Master master_;
  Brancher brancher_;
  PrimalHeuristic primalHeuristic_;
  std::map<unsigned, double> childLowerBounds_;
  std::set<unsigned> openChildren_;
  mutable std::shared_mutex statusMutex_;
  LowerBound localLowerBound_;
  bool solved_ = false;
  BranchNodeStatus status_ = BranchNodeStatus::Open;
  Brancher::Decision decision_;
  BranchNode* parent_ = nullptr;
  unsigned depth_ = 0;
  unsigned id_ = 0;
  bool diveStoppedAtTimeLimit_ = false;
  bool dived_ = false;
  // Seconds spent in this node's master solves.
  double solveSeconds_ = 0.0;
  // The id of the next child, one counter per tree, so that concurrent
  // solves do not share it.
  std::shared_ptr<unsigned> nodeCount_;
  LpBuilder::PoolBasis finalBasis_;
};

}  // namespace ravlen
