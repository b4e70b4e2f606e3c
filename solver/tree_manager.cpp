/*
 * Runs the search loop and keeps the one LP in step with the node being solved. solve pops a node,
 * moves the LP to it from the last configured node, solves it, and then either pushes its children
 * and parks it in the hospice, or, once it is finished, backs the LP out and drops finished
 * ancestors. Each switch first gathers row indices and column bounds from the decisions on the
 * tree path, then hands them to the LP builder and resetBound. Tree links are raw pointers, so a
 * node has to stay owned by the heap, the hospice or the loop while others still reach it.
 */
#include "solver/tree_manager.hpp"

#include <algorithm>
#include <stdexcept>
#include <variant>

#include "core/numeric.hpp"
#include "core/timer.hpp"

namespace ravlen {

bool TreeManager::Compare::operator()(const std::unique_ptr<BranchNode>& a,
                                      const std::unique_ptr<BranchNode>& b) const {
  // std heaps keep the greatest element on top: "a < b" means b comes first.
  const double la = a->getLocalLowerBound(), lb = b->getLocalLowerBound();
  if (la > lb) return true;
  if (la < lb) return false;
  // The smaller id wins a tie: of nodes 4 and 9 with equal bounds, 4 is popped first.
  return a->getId() > b->getId();
}

TreeManager::TreeManager(Logger& log, Settings& settings, TimePoint start, Exec& exec, lp::LpInterface& lp,
                         SolutionContainer& solutions, UpperBound& upperBound, LowerBound& lowerBound,
                         std::vector<model::Variable::Domain>& domains, std::vector<model::GraphModel>& graphModels,
                         std::vector<model::GraphData>& graphData, DataMapper& mapper, double granularity,
                         const SeparatorFactory& separatorFactory)
    : logger_(log),
      settings_(settings),
      start_(start),
      exec_(exec),
      lp_(lp),
      upperBound_(upperBound),
      lowerBound_(lowerBound),
      graphModels_(graphModels),
      mapper_(mapper),
      lpBuilder_(mapper, lp, graphModels),
      self_(std::make_shared<TreeManager*>(this)) {
  // The listener holds only a weak pointer, so it cannot keep the tree alive. self_ is the last
  // member and thus destroyed first, which turns the listener off before the heap goes.
  upperBound_.addListener([self = std::weak_ptr<TreeManager*>(self_)](double x) {
    if (const std::shared_ptr<TreeManager*> tree = self.lock()) (*tree)->onUpperBound(x);
  });
  openNodes_.push_back(std::make_unique<BranchNode>(log, settings, start, exec, lp, solutions, upperBound,
                                                    lowerBound, domains, graphModels, graphData, mapper,
                                                    granularity, separatorFactory));
}

void TreeManager::onUpperBound(double x) {
  const std::size_t before = openNodes_.size();
  // A node stays only if its bound is more than 1e-6 below x: with x = 10, a bound of 9.99 stays
  // and 9.9999999 goes. The negated test also drops a node whose difference is NaN, as when both
  // values are infinite.
  std::erase_if(openNodes_, [x](const std::unique_ptr<BranchNode>& n) { return !(n->getLocalLowerBound() - x < -1e-6); });
  // Erasing from the middle breaks the heap order that popNode and pushNode rely on, so it is
  // rebuilt; one node or none is already a heap.
  if (openNodes_.size() != before && openNodes_.size() > 1)
    std::make_heap(openNodes_.begin(), openNodes_.end(), Compare{});
}

// The heap must not be empty; solve checks that before calling.
std::unique_ptr<BranchNode> TreeManager::popNode() {
  std::pop_heap(openNodes_.begin(), openNodes_.end(), Compare{});
  std::unique_ptr<BranchNode> node = std::move(openNodes_.back());
  openNodes_.pop_back();
  return node;
}

void TreeManager::pushNode(std::unique_ptr<BranchNode> node) {
  openNodes_.push_back(std::move(node));
  std::push_heap(openNodes_.begin(), openNodes_.end(), Compare{});
}

void TreeManager::storeInHospice(std::unique_ptr<BranchNode> node) {
  const unsigned id = node->getId();
  hospice_[id] = std::move(node);
}

void TreeManager::solve() {
  // The node whose decisions the LP currently carries, or null while it carries none.
  const BranchNode* configured = nullptr;
  for (;;) {
    if (openNodes_.empty()) return;
    if (exec_.stop.stopRequested()) {
      logger_.asyncLogger->critical("TreeManager: {}", StopRequest::describe(exec_.stop.reason()));
      stopped_ = true;
      return;
    }
    std::unique_ptr<BranchNode> node = popNode();
    node->updateStatus();
    std::vector<std::unique_ptr<BranchNode>> children;
    if (node->getStatus() != BranchNode::BranchNodeStatus::Finished) {
      printStatus(*node);
      // The row must exist before prepareLp, because handleDecision dereferences the decision's
      // row index.
      if (node->getDepth() != 0) Brancher::addBranchRow(lp_, node->getDecision(), mapper_, graphModels_);
      prepareLp(*node, configured);
      // The LP holds the basis of the last node solved; far from this
      // node's parent, re-solving from it costs thousands of iterations.
      if (node->getParent() != nullptr && configured != node->getParent())
        lpBuilder_.restoreBasis(node->getParent()->getFinalBasis());
      // This raw pointer outlives the local owner only because an unfinished node moves to the
      // hospice below, and a finished one is replaced through unprepareLp before it is destroyed.
      configured = node.get();
      node->solve();
      if (node->getStatus() == BranchNode::BranchNodeStatus::TimeLimitReached) stopped_ = true;
      // Children are taken at once: a node whose LP offers no candidate
      // finishes here.
      if (node->getStatus() != BranchNode::BranchNodeStatus::Finished) children = node->createChildren();
      // Captured while the LP still holds this node's final state; a child solved after a jump
      // from elsewhere in the tree starts from it.
      if (!children.empty()) node->setFinalBasis(lpBuilder_.captureBasis());
    }
    if (node->getStatus() == BranchNode::BranchNodeStatus::Finished) {
      // Must run before cleanupHospice, since unprepareLp walks up through finished ancestors that
      // the cleanup erases.
      if (configured != nullptr && configured->getStatus() == BranchNode::BranchNodeStatus::Finished)
        configured = unprepareLp(*configured);
      cleanupHospice(node->getParent());
      continue;
    }
    for (auto& child : children) {
      pushNode(std::move(child));
      ++numNodes_;
    }
    storeInHospice(std::move(node));
  }
}

void TreeManager::handleDecision(const Brancher::Decision& d, std::vector<unsigned>& rows,
                                 std::vector<LpBuilder::LpColIndexBounds>& bounds, bool restore) const {
  if (const auto* s = std::get_if<Brancher::RowSubproblemDecision>(&d)) rows.push_back(*s->rowIndex);
  else if (const auto* v = std::get_if<Brancher::RowVertexDecision>(&d)) rows.push_back(*v->rowIndex);
  else if (const auto* e = std::get_if<Brancher::RowEdgeDecision>(&d)) rows.push_back(*e->rowIndex);
  else if (const auto* u = std::get_if<Brancher::RowEdgeUseDecision>(&d)) rows.push_back(*u->rowIndex);
  else if (const auto* x = std::get_if<Brancher::VariableDecision>(&d)) {
    const int c = mapper_.colIndexToLpColIndex(mapper_.varIdToColIndex(x->variableId));
    // Undoing gives back the whole range held in the decision. For range 0 to 5 and value 2, an
    // upper branch applies 0 to 2 and its undo sets 0 to 5.
    if (restore) bounds.push_back({c, x->lower, x->upper});
    else if (x->isUpper) bounds.push_back({c, x->lower, x->value});
    else bounds.push_back({c, x->value, x->upper});
  } else {
    throw std::logic_error("Unknown branch decision");
  }
}

// Climbs from both nodes to their common ancestor, first levelling the depths and then stepping in
// pairs. Both sides are collected deepest decision first, an order prepareLp depends on.
void TreeManager::calculateBranchNodeChanges(const BranchNode* to, const BranchNode* from,
                                             std::vector<unsigned>& rowsToRemove, std::vector<unsigned>& rowsToAdd,
                                             std::vector<LpBuilder::LpColIndexBounds>& boundsToRestore,
                                             std::vector<LpBuilder::LpColIndexBounds>& boundsToApply) const {
  while (to->getDepth() > from->getDepth()) {
    handleDecision(to->getDecision(), rowsToAdd, boundsToApply, false);
    to = to->getParent();
  }
  while (from->getDepth() > to->getDepth()) {
    handleDecision(from->getDecision(), rowsToRemove, boundsToRestore, true);
    from = from->getParent();
  }
  while (to != from) {
    handleDecision(to->getDecision(), rowsToAdd, boundsToApply, false);
    handleDecision(from->getDecision(), rowsToRemove, boundsToRestore, true);
    to = to->getParent();
    from = from->getParent();
  }
}

void TreeManager::prepareLp(const BranchNode& node, const BranchNode* configured) {
  if (configured == nullptr) return;
  std::vector<unsigned> rowsToRemove, rowsToAdd;
  std::vector<LpBuilder::LpColIndexBounds> boundsToRestore, boundsToApply;
  calculateBranchNodeChanges(&node, configured, rowsToRemove, rowsToAdd, boundsToRestore, boundsToApply);
  lpBuilder_.removeRows(rowsToRemove);
  lpBuilder_.addRows(rowsToAdd, 0);
  // Restoring runs deepest first, so the shallowest decision on a column has the last word;
  // applying runs in reverse, so the deepest does. If a column went from 0..5 to 0..3 and then
  // 2..3, undoing sets 0..3, then 0..5, and applying sets 0..3, then 2..3. Restores come first, or
  // they would overwrite new bounds on a shared column.
  for (const auto& b : boundsToRestore) resetBound(b);
  for (auto it = boundsToApply.rbegin(); it != boundsToApply.rend(); ++it) resetBound(*it);
}

// Undoes the node's decision and those of its finished ancestors, and returns where the LP now
// stands: the nearest unfinished ancestor or the root. The root has no decision to undo, so it
// yields null.
const BranchNode* TreeManager::unprepareLp(const BranchNode& node) {
  if (node.getParent() == nullptr) return nullptr;
  std::vector<unsigned> rows;
  std::vector<LpBuilder::LpColIndexBounds> bounds;
  handleDecision(node.getDecision(), rows, bounds, true);
  const BranchNode* at = node.getParent();
  while (at->getParent() != nullptr && at->getStatus() == BranchNode::BranchNodeStatus::Finished) {
    handleDecision(at->getDecision(), rows, bounds, true);
    at = at->getParent();
  }
  lpBuilder_.removeRows(rows);
  for (const auto& b : bounds) resetBound(b);
  return at;
}

// Writes the bounds to both the LP and the mapper's column so that the two agree.
void TreeManager::resetBound(const LpBuilder::LpColIndexBounds& b) {
  lp_.setColBounds(b.lpColIndex, b.lower, b.upper);
  Column& col = mapper_.getColumn(mapper_.lpColIndexToColIndex(b.lpColIndex));
  col.lower = b.lower;
  col.upper = b.upper;
}

void TreeManager::cleanupHospice(const BranchNode* node) {
  while (node != nullptr && node->getStatus() == BranchNode::BranchNodeStatus::Finished) {
    // Read before the erase, which destroys the node.
    const BranchNode* parent = node->getParent();
    hospice_.erase(node->getId());
    node = parent;
  }
}

void TreeManager::printStatus(const BranchNode& node) const {
  const uint32_t f = settings_.TreeManager_PrintFrequency;
  if (f == 0) return;
  // Adds the node being solved, which is already off the heap. With 7 nodes created and 4 in the
  // heap, open is 5 and 2 are done, so a frequency of 2 prints.
  const uint64_t open = openNodes_.size() + 1;
  if ((numNodes_ - open) % f != 0) return;
  const double u = upperBound_.getValue(), g = lowerBound_.getValue(), l = node.getLocalLowerBound();
  logger_.asyncLogger->info(
      "Node {:d}({:d}), Tree={:d}/{:d}, GUB={:}, GLB={:}, GGap={:}%, LLB={:}, LGap={:}%, #col={:d}, #row={:d}, "
      "TotalTime={:}",
      node.getId(), node.getDepth(), open, numNodes_, numeric::formatDoubleStr(u), numeric::formatDoubleStr(g),
      numeric::formatDoubleStr(100.0 * numeric::relativeGap(u, g)), numeric::formatDoubleStr(l),
      numeric::formatDoubleStr(100.0 * numeric::relativeGap(u, l)), lp_.getNumCols(), lp_.getNumRows(),
      Timer::getDurationStr(Timer::now() - start_));
}

}  // namespace ravlen
