#pragma once

// TreeManager: the best-bound branch-and-price search of one solve. Open
// nodes wait in a heap ordered by local lower bound (then id); an improved
// global upper bound removes the open nodes it makes useless at once. The
// single shared master LP is switched from node to node by undoing the
// branching decisions up to the common ancestor and applying those down to
// the next node; solved nodes stay in the hospice while their subtree lives,
// because the switch needs their decisions.
//
// Threading: runs on the caller's thread. The upper-bound listener runs on
// the thread that improves the bound, which is the search thread (the
// master stores solutions inside a node's solve); it only touches the heap,
// which holds neither the node being solved nor the configured node.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/exec.hpp"
#include "core/logger.hpp"
#include "core/settings.hpp"
#include "instance/graph_model.hpp"
#include "instance/network_model.hpp"
#include "master/bound.hpp"
#include "master/data_mapper.hpp"
#include "master/lp_builder.hpp"
#include "master/lp_interface.hpp"
#include "master/separator_interface.hpp"
#include "master/solution.hpp"
#include "solver/branch_node.hpp"
#include "solver/brancher.hpp"

namespace ravlen {

class TreeManager {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  // Heap order: the top is the node with the smallest local lower bound;
  // equal (or NaN) bounds go by id.
  struct Compare {
    bool operator()(const std::unique_ptr<BranchNode>& a, const std::unique_ptr<BranchNode>& b) const;
  };

  // Registers the upper-bound listener and creates the root. The listener
  // stays registered on the bound and does nothing once the tree is gone.
  TreeManager(Logger& log, Settings& settings, TimePoint start, Exec& exec, lp::LpInterface& lp,
              SolutionContainer& solutions, UpperBound& upperBound, LowerBound& lowerBound,
              std::vector<model::Variable::Domain>& domains, std::vector<model::GraphModel>& graphModels,
              std::vector<model::GraphData>& graphData, DataMapper& mapper, double granularity,
              const SeparatorFactory& separatorFactory = {});
  TreeManager(const TreeManager&) = delete;
  TreeManager& operator=(const TreeManager&) = delete;

  // Runs the search until no node is open or the stop request of Exec
  // (the time limit, an interrupt) is raised. Exceptions of nodes, the
  // master and the LP pass out unchanged.
  void solve();
  // Whether the last solve ended at the stop request or with a node whose
  // master or dive stopped: its bounds then prove nothing beyond themselves.
  bool stopped() const { return stopped_; }

  void printStatus(const BranchNode& node) const;
  void prepareLp(const BranchNode& node, const BranchNode* configured);
  const BranchNode* unprepareLp(const BranchNode& node);
  void calculateBranchNodeChanges(const BranchNode* to, const BranchNode* from, std::vector<unsigned>& rowsToRemove,
                                  std::vector<unsigned>& rowsToAdd,
                                  std::vector<LpBuilder::LpColIndexBounds>& boundsToRestore,
                                  std::vector<LpBuilder::LpColIndexBounds>& boundsToApply) const;
  // std::logic_error "Unknown branch decision" for a decision that never
  // lies between two tree nodes.
  void handleDecision(const Brancher::Decision& d, std::vector<unsigned>& rows,
                      std::vector<LpBuilder::LpColIndexBounds>& bounds, bool restore) const;
  void resetBound(const LpBuilder::LpColIndexBounds& b);
  void cleanupHospice(const BranchNode* node);

  // Views for tests and reports.
  const std::vector<std::unique_ptr<BranchNode>>& getOpenNodes() const { return openNodes_; }
  std::vector<std::unique_ptr<BranchNode>>& getOpenNodes() { return openNodes_; }
  const std::map<unsigned, std::unique_ptr<BranchNode>>& getHospice() const { return hospice_; }
  uint64_t getNumNodes() const { return numNodes_; }
  LpBuilder& getLpBuilder() { return lpBuilder_; }
  // Takes the top node off the heap (for tests that drive the tree by hand).
  std::unique_ptr<BranchNode> popNode();
  void pushNode(std::unique_ptr<BranchNode> node);
  void storeInHospice(std::unique_ptr<BranchNode> node);

 private:
  void onUpperBound(double x);

  Logger& logger_;
  Settings& settings_;
  TimePoint start_;
  Exec& exec_;
  lp::LpInterface& lp_;
  UpperBound& upperBound_;
  LowerBound& lowerBound_;
  std::vector<model::GraphModel>& graphModels_;
  DataMapper& mapper_;
  LpBuilder lpBuilder_;
  std::vector<std::unique_ptr<BranchNode>> openNodes_;
  uint64_t numNodes_ = 1;
  bool stopped_ = false;
  std::map<unsigned, std::unique_ptr<BranchNode>> hospice_;
  // What the upper-bound listener reaches the tree through; expires with it.
  std::shared_ptr<TreeManager*> self_;
};

}  // namespace ravlen
