#pragma once

// Pricer: runs the pricing engines of the graph models level by level
// (only-once heuristic, low, medium and high arc filters, exact) and returns
// at most Pricer_MaxNumVars paths of negative reduced cost, most negative
// first, all from the first level that found any. Within a level the graph
// models are priced in batches of Pricer_MaxNumPricings, cyclically from
// call to call, one task per graph model on the second pool.
//
// Every returned path's reduced cost is the exact engine's evaluation
// (calculateReducedCost), not the heuristic's own figure, and a graph
// model's store holds each edge list once.
//
// Each engine keeps its Pricer_MaxNumVars cheapest paths (the support's
// path quota); of those a graph model hands on, cheapest first, only the
// paths that leave some vertex (or reach a target) fewer than three paths
// taken before them leave, so that one call brings columns through many
// customers rather than near copies of its best path. The cheapest path is
// always among them, so an empty answer still proves that none exists.
// The only-once heuristic runs at the root's first calls, again and again
// while it finds paths for every graph model it prices.
//
// Threading: solve runs on the master's thread; the per-model tasks touch
// only their own graph model, its flags (one byte each, so no lock) and
// read the row pool, which nobody writes during a batch; a model's task
// re-evaluates its paths in blocks on the first pool. Cut duals are
// written into the rows before the batches start. Graph models that share a
// graph write the graph's reduced costs once per call, under its lock.
// Continuous graph models see no vertex or edge branching row, so on a
// graph they share with integral ones they are priced after the others in
// the batch, on the graph's costs written anew.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/exec.hpp"
#include "core/logger.hpp"
#include "core/settings.hpp"
#include "graph/rcspp_interface.hpp"
#include "instance/graph_model.hpp"
#include "instance/network_model.hpp"
#include "master/row.hpp"

namespace ravlen {

class Pricer {
 public:
  enum class HeuristicLevel : uint8_t { OnlyOnce = 0, Low = 1, Medium = 2, High = 3, Exact = 4 };

  struct RowDual {
    unsigned row = 0;
    double dual = 0.0;
  };
  // Valid until the same graph model is priced again.
  struct PricerPath {
    model::GraphModelId graphModelId{};
    FoundPath* path = nullptr;
  };

  // Seconds, calls and calls that found paths per heuristic level, summed
  // over every pricer copied from one root pricer. Written on the master's
  // thread only.
  struct LevelStats {
    std::array<double, 5> seconds{};
    std::array<uint64_t, 5> calls{};
    std::array<uint64_t, 5> found{};
  };

  Pricer(Logger& logger, Settings& settings, Exec& exec, std::vector<model::GraphModel>& graphModels,
         std::vector<model::GraphData>& graphData);
  // A child node's pricer: never runs the only-once level.
  Pricer(const Pricer& parent);
  Pricer& operator=(const Pricer&) = delete;

  // std::domain_error unless Pricer_MaxNumVars and Pricer_MaxNumPricings
  // are at least 1.
  void checkSettings() const;

  // Writes the cut rows' duals into their records, then prices. Requires at
  // least one graph model.
  std::vector<PricerPath> solve(const std::vector<RowDual>& duals, Pool<Row>& rows, HeuristicLevel maxLevel,
                                bool phaseOne);

  HeuristicLevel getCurrentHeuristicLevel() const;
  HeuristicLevel incrementHeuristicLevel(HeuristicLevel level) const;
  unsigned normaliseIndex(unsigned a, bool wrap) const;
  RcsppInterface* getRcspp(const model::GraphModel& gm, HeuristicLevel level) const;
  uint32_t getFilter(const model::GraphModel& gm, HeuristicLevel level) const;

  void resetHeuristicLevel(const model::GraphModel& gm);
  void enableSoftDominance();
  // 1 when some graph model's rank-1 cuts did not fit into the labels in
  // the last call, 2 when the last call stopped at the stop request of Exec
  // (the time limit, an interrupt; the engines poll it in their loops, the
  // pricer before each level and after each batch; its paths are dropped,
  // so an empty answer then proves nothing and no flag of a graph model
  // changes), else 0.
  unsigned getStatus() const { return status_.load(); }
  unsigned getNextStart() const { return nextStart_; }
  // Shared: it outlives the pricer.
  std::shared_ptr<const LevelStats> getLevelStats() const { return levelStats_; }
  void setNextStart(unsigned start) { nextStart_ = start; }

  // The dual transfer of one graph model: vertex and edge duals to its
  // graph support (once per call for a shared graph), target duals, and the
  // active cuts into its setup data.
  void updateCost(const model::GraphModel& gm, const std::vector<RowDual>& duals, const Pool<Row>& rows,
                  bool phaseOne);
  void updateCost(const model::GraphModel& gm, const std::vector<RowDual>& duals, const Pool<Row>& rows,
                  bool phaseOne, bool withGraphDuals);
  void updateSrCost(const model::GraphModel& gm, const RowDual& dual, const Pool<Row>& rows);

  bool hasRunOnlyOnce(const model::GraphModel& gm) const { return ranOnlyOnce_[index(gm)] != 0; }
  bool hasFailedLow(const model::GraphModel& gm) const { return failedLow_[index(gm)] != 0; }
  bool hasFailedExact(const model::GraphModel& gm) const { return failedExact_[index(gm)] != 0; }
  bool hasRunExact(const model::GraphModel& gm) const { return ranExact_[index(gm)] != 0; }

  // Edge elimination by reduced cost, for a node whose exact pricing just
  // found no path with these duals, so that any integral solution costs at
  // least the LP value plus the reduced cost of each path it uses: on the
  // graph models of integral paths, every edge on which no path's reduced
  // cost stays below `margin` (in model units) is switched off for the
  // pricings of this pricer and of its copies, the node's subtree. Returns
  // the edges newly switched off; nothing where an engine gives no bounds
  // or the stop request cuts a search short.
  std::size_t eliminateEdges(const std::vector<RowDual>& duals, const Pool<Row>& rows, double margin);
  // The edges switched off for this pricer, over all graph models.
  std::size_t eliminatedEdgeCount() const;

  // After a call whose exact level found paths and priced every graph
  // model: the sum over the targets of their path bound times the least
  // reduced cost found for their graph model (model units, at most 0).
  // Any solution of the node then costs at least the LP value plus this,
  // less the slack of the rounded duals. None after any other call.
  std::optional<double> getExactShift() const { return exactShift_; }

 private:
  static std::size_t index(const model::GraphModel& gm) { return model::value(gm.id); }
  void initializeHeuristic();
  // Continuous, on a graph that integral graph models share.
  bool pricedApart(const model::GraphModel& gm) const;
  std::vector<PricerPath> solveLevel(const std::vector<RowDual>& duals, const Pool<Row>& rows,
                                     HeuristicLevel level, bool phaseOne);
  void solveBatch(const std::vector<RowDual>& duals, const Pool<Row>& rows, HeuristicLevel level, bool phaseOne,
                  unsigned first, unsigned last);
  void transferPaths(std::vector<PricerPath>& result, unsigned first, unsigned last);
  void solve(model::GraphModel& gm, const std::vector<RowDual>& duals, const Pool<Row>& rows,
             HeuristicLevel level, bool phaseOne);
  void setupData(model::GraphModel& gm);
  void noteExactShift();
  // Every edge back in the engine's filter but those eliminated for it.
  void resetFilter(const model::GraphModel& gm, RcsppInterface& engine) const;
  bool hasFailedSetupData() const { return status_.load() == 1; }
  bool stopRequested() const;
  unsigned batchCount(unsigned first, unsigned last) const;

  Logger& logger_;
  Settings& settings_;
  Exec& exec_;
  std::vector<model::GraphModel>& graphModels_;
  std::vector<model::GraphData>& graphData_;
  unsigned nextStart_ = 0;
  // One byte per graph model and flag: tasks of different graph models
  // write different bytes.
  std::vector<uint8_t> ranOnlyOnce_;
  std::vector<uint8_t> failedLow_;
  std::vector<uint8_t> failedExact_;
  std::vector<uint8_t> ranExact_;
  // By graph model: the least reduced cost (engine units) of the paths its
  // last exact pricing kept, 0 when none; one task writes one entry.
  std::vector<int64_t> exactMinimum_;
  std::optional<double> exactShift_;
  bool levelPresent_[4] = {false, false, false, false};
  // By graph id: used by Continuous and by integral graph models.
  std::vector<uint8_t> mixedGraph_;
  bool exactRetry_ = false;
  bool softDominance_ = false;
  std::atomic<unsigned> status_{0};
  std::shared_ptr<LevelStats> levelStats_ = std::make_shared<LevelStats>();
  // By graph model: the edges eliminated for this node's subtree (a byte
  // per edge id), or none. Never changed in place: copies share them.
  std::vector<std::shared_ptr<const std::vector<uint8_t>>> eliminated_;
};

}  // namespace ravlen
