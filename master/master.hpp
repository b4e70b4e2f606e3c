#pragma once

// Master: the column generation loop of one search node on the run's
// shared master LP. It alternates LP solves and pricing; when pricing stalls
// (and periodically) it grows the ng-sets, updates the lazy rows and
// separates rank-1 cuts; it keeps the LP feasible with a two-phase method
// (phase one: every cost 0, one artificial column of cost 1 per finite row
// bound), stores integral solutions, raises its node's lower bound and
// writes one status line per iteration.
//
// Threading: runs on the search thread. The pricer and the lazy-row update
// spread work over the pools and return before the loop goes on; the LP,
// the DataMapper and the pools are touched by one master at a time.

#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "core/exec.hpp"
#include "core/logger.hpp"
#include "core/settings.hpp"
#include "core/timer.hpp"
#include "instance/graph_model.hpp"
#include "instance/network_model.hpp"
#include "master/bound.hpp"
#include "master/branch_node_interface.hpp"
#include "master/data_mapper.hpp"
#include "master/lp_builder.hpp"
#include "master/lp_interface.hpp"
#include "master/pricer.hpp"
#include "master/separator_interface.hpp"
#include "master/solution.hpp"

namespace ravlen {

class Master {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  using Cycle = std::vector<model::VertexId>;
  using CycleSet = std::set<Cycle>;
  enum Result : unsigned { Finished = 0, Infeasible = 1, TimeLimit = 2, PausedForDive = 3 };

  Master(Logger& log, Settings& settings, TimePoint runStart, Exec& exec, lp::LpInterface& lp,
         SolutionContainer& solutions, UpperBound& upperBound, LowerBound& lowerBound,
         std::vector<model::Variable::Domain>& domains, std::vector<model::GraphModel>& graphModels,
         std::vector<model::GraphData>& graphData, DataMapper& mapper, BranchNodeInterface& node,
         double granularity, const SeparatorFactory& separatorFactory = {});
  // A child node's master: the parent's references, builder, copies of its
  // pricer and separator, its granularity; iteration state afresh.
  Master(Master& parent, BranchNodeInterface& node);
  Master& operator=(const Master&) = delete;

  // 0 finished in phase two, 1 still in phase one (the node is infeasible;
  // the LP is back in phase two), 2 stopped by the stop request of Exec (the
  // time limit or an interrupt; logged as "Master: TimeLimit reached" or
  // "Master: interrupted"), tested at the loop head, after pricing, after
  // a separation that found nothing, and inside every LP solve.
  // std::domain_error "LP error in master" for a failed LP solve, "Master
  // LP is unbounded" for an unbounded one whose ray no lazy row bounds, and
  // for pricer settings of 0.
  // 3, only where mayPauseForDive is set (the search tree's nodes), once
  // per root and where diving is on: after earlyDiveRounds cut rounds, or
  // at the first iteration once earlyDiveSeconds of the run have passed,
  // the root has no solution within 1% of its LP value. The LP is solved,
  // and the next solve goes on from there; the node dives in between, so
  // that a root that takes long to close gives the search an upper bound
  // early.
  unsigned solve(bool mayPauseForDive = false);
  uint32_t earlyDiveRounds = 5;
  double earlyDiveSeconds = 10.0;

  // Phases; each sets the phase flag with the LP.
  void changeToPhaseI();
  void changeToPhaseII();
  bool isArtificial(int lpCol) const;

  // Duals of the LP rows above 1e-6 in magnitude, in row order; a NaN dual
  // throws "LP error in master".
  std::vector<Pricer::RowDual> getDuals() const;
  void registerRowUsage(const std::vector<Pricer::RowDual>& duals);
  // Marks the basic columns used in this iteration, and counts for every
  // column in the LP the master iterations (of this master and the
  // masters it was copied from or to) it has stayed nonbasic.
  void registerColUsage();
  void findUnusedColsToRemove(std::vector<unsigned>& out) const;

  // Phase-two column retirement. The simplex pays for every column of the
  // LP on every solve, and in phase two the LP keeps every path column it
  // was given. Once the LP holds more columns than `minColumns` and
  // `perRow` times its rows, the path columns at 0 that have been nonbasic
  // for more than `idle` master iterations (of this node or its ancestors)
  // and whose reduced cost exceeds `reducedCost` times the LP value per row
  // leave the LP; they stay in the pool, and pricing adds them again (as
  // new pool columns) when their reduced cost turns negative. Such a round
  // runs again only after the LP value has fallen by a relative 1e-9: the
  // value never rises over retirements (the basis stays optimal), so
  // between two changes of the rows there are finitely many rounds and the
  // loop cannot cycle. The bound is taken when pricing finds nothing
  // against the columns in the LP, so it holds. Cut rows make a tree's LP
  // grow to hundreds of rows, and 16 columns per row let it reach 8 000
  // columns before a round ran; 4 per row starts the rounds at a quarter
  // of that. A shorter idle count retires columns that pricing must find
  // again.
  struct Retirement {
    uint32_t minColumns = 2000;
    uint32_t perRow = 4;
    uint32_t idle = 50;
    double reducedCost = 0.01;
  };
  // Appends the path columns a round retires to `out`.
  void findColsToRetire(std::vector<unsigned>& out);
  // Copied to the masters of child nodes; minColumns of UINT32_MAX turns
  // retirement off.
  Retirement retirement;
  // Rank-1 cut rows that had no dual in more than this many phase-two
  // iterations in a row outside dives (counted across nodes) and whose
  // slack is basic leave the LP in the next separation round that adds
  // cuts: the tree's cut rounds would otherwise only ever grow the LP. A
  // cut that the separator finds again after leaving stays for good, so
  // no cut goes round in and out. Copied to the masters of child nodes;
  // UINT32_MAX keeps every cut.
  uint32_t cutIdle = 10;
  // Prices and appends the new path columns (each edge list once per call)
  // to the column pool, outside the LP; returns their pool indices.
  std::vector<unsigned> generateColumns(const std::vector<Pricer::RowDual>& duals);

  // The node's bound: the LP value less pricingSlack, rounded up to the
  // granularity, or the LP value when that is higher (always when the
  // slack is unbounded).
  void updateLowerBound();
  // How far below the LP value the master's true optimum may lie once the
  // exact pricing finds nothing: it drops paths whose reduced cost, in
  // units of 1e-6 and rounded per edge, the target and each cut, is at
  // least minus their edge count m. Each target contributes its path bound
  // times (2 (n - 1) + 1) 1e-6, n its graph's vertex count: m of at most
  // n - 1, half a unit for each of its edges and its target, and as much
  // again for the cuts. Infinite for walks, whose length has no bound
  // here.
  double pricingSlack() const;
  // After an exact pricing that found paths: raises the node's bound to
  // the LP value plus the pricer's exact shift, less the pricing slack,
  // rounded up to the granularity; true when that closes the gap.
  bool raiseExactBound();
  // The granularity where it is a positive finite step, else 0; a bound
  // rounded up to it (within 1e-6 of a step), unchanged without one.
  double granularityStep() const;
  double roundUpBound(double bound) const;
  bool shouldPrune() const;
  bool isGapClosed() const;
  void printStatus(const Timer& timer, unsigned long addedCols, unsigned long removedCols, unsigned long addedRows,
                   unsigned long removedRows);

  // Solutions and aggregates. storeSolution stores the LP solution when it
  // is one, else what storeRecombinedSolution makes of it.
  void storeSolution();
  // A mix of paths whose flows are integral stands for integral paths of
  // the same cost: when every target of an integral graph model has an
  // integral number of paths and every edge of it an integral flow, the
  // flows are cut into paths again (an Euler tour per target; for walks
  // to another target a bounded search where the engine refuses a walk of
  // that cut) and stored as a solution when each such path is one its
  // engine accepts (and elementary on a Simple graph model). Where that
  // fails, the flows of the graph models that share a graph, a source and
  // a target are cut into paths together and each path goes to one of
  // them that accepts it, as many as its own path count. Every row counts
  // the same totals for them, so every row holds.
  void storeRecombinedSolution();
  bool isFeasibleSolution() const;
  bool isFeasibleLpCol(int lpCol) const;
  void storeLpSolution();
  // The aggregates (master values, path totals, vertex and edge values)
  // of any column vector in LP order: the LP solution, or a ray.
  void storeAggregates(const std::vector<double>& x);
  void storeLpColContribution(int lpCol, double value);
  void storeMasterContribution(unsigned colIndex, double value);
  void storePathContribution(const Column& col, double value);
  model::Variable::Domain getMasterVariableDomain(model::VariableId id) const;
  double& getVertexValue(model::GraphId g, model::VertexId v);
  double& getEdgeValue(model::GraphId g, model::EdgeId e);
  const model::GraphModel& getGraphModel(model::GraphModelId id) const;

  // Lazy rows.
  void addRemoveLazyRows(std::vector<unsigned>& toAdd, std::vector<unsigned>& toRemove);
  bool isViolated(const Row& row, double activity) const;
  bool isUnused(const Row& row, double activity) const;
  double rowActivity(const Row& row) const;
  // After an unbounded solve: adds the lazy rows outside the LP that the
  // LP's ray would violate; false when there is no ray or none is.
  bool addLazyRowsAgainstRay();

  // Ng-set growth.
  bool updateNgSet(std::vector<unsigned>& removeCols);
  // For an LP solution that offers no branching candidate: grows the
  // ng-sets from the cycles of the paths it uses past
  // Master_NgSet_MaxNeighbours, up to the size of the ng memory, and takes
  // the columns that break them out of the LP. True when anything changed;
  // the node is then solved again.
  bool forbidCycles();
  // After a dive that may have lowered the upper bound, the LP back at the
  // node's rows: prices once more up to the exact level and, where nothing
  // prices out, eliminates edges against the new gap.
  void eliminateEdgesAfterDive();
  void updateNgSet(model::GraphModel& gm, Cycle&& vertices, CycleSet& forbidden);
  CycleSet getCycles(Cycle&& vertices, unsigned maxLength) const;
  Cycle createCycle(Cycle::const_iterator first, Cycle::const_iterator last) const;
  bool createNgSet(std::vector<std::vector<unsigned>>& ngSets, const Cycle& cycle);
  bool containForbiddenCycle(Cycle&& vertices, const CycleSet& forbidden) const;
  // The ng-route rule along the vertices: a vertex still in the memory may
  // not be entered; the memory keeps the members of the entered vertex's
  // ng-set and the vertex itself.
  bool isNgFeasible(const model::GraphModel& gm, const Cycle& vertices) const;
  void findColsContainingForbiddenCycle(model::GraphModel& gm, std::vector<unsigned>& removeCols,
                                        const CycleSet& forbidden) const;
  // Every vertex of the path in order: the tails of its edges and the head
  // of the last one. std::length_error for an empty edge list.
  Cycle getVertices(const model::GraphModel& gm, const std::vector<unsigned>& edges) const;
  // The same, without the final vertex of a path that ends at its source.
  Cycle getNgVertices(const model::GraphModel& gm, const std::vector<unsigned>& edges) const;
  // Seeds empty ng-sets: each vertex of a graph model whose exact engine
  // labels with resources gets its nearest vertices by edge cost (in
  // either direction; the source and targets left out), at most
  // initialNeighbours and Master_NgSet_MaxNeighbours of them. Runs once
  // per graph model and run: ng-sets that hold anything are left alone.
  // Ng-sets only relax elementarity, so seeding them changes no bound.
  void addInitialNeighbours();
  static constexpr unsigned kInitialNeighbours = 8;
  // Seed size of addInitialNeighbours; 0 leaves the ng-sets to grow from
  // cycles only. Copied to the masters of child nodes.
  unsigned initialNeighbours = kInitialNeighbours;

  // Rank-1 cuts: one separation round per separation step over the graph
  // models that are separated (all on graph 0), appending the new cut rows;
  // the answer to pricer status 1, which shrinks or drops cut rows of one
  // width per graph model until the labels can hold them and switches
  // separation of that width off. It never gives up: counts the separator
  // leaves unmet are met by dropping every cut row of the width that
  // remembers the vertex. Both read the last LP solution, so they run
  // before the LP is solved again; the rows of every graph model are chosen
  // first and leave or re-enter the LP together.
  void separateRank1(std::vector<unsigned>& newRows);
  // Appends the cut rows that leave the LP by the rule of cutIdle.
  void findIdleCuts(std::vector<unsigned>& out);
  void updateProblematicCuts();
  void updateDeleteRows(std::vector<unsigned>& rebuild, std::vector<unsigned>& remove);
  // None when the master was built without a separator factory.
  SeparatorInterface* getSeparator() const { return separator_.get(); }

  Pricer& getPricer() { return pricer_; }
  // The timer totals of the last solve call.
  const Timer& getLastTimer() const { return lastTimer_; }
  // Seconds per activity summed over every solve of this master and of the
  // masters copied from it (the search thread writes them): the Timer
  // types, plus the shares of the separation step and of dives.
  struct RunStats {
    Timer timer;
    double ngSeconds = 0.0;
    double lazySeconds = 0.0;
    double cutSeconds = 0.0;
    double divingSeconds = 0.0;
    // Choosing branching and dive candidates, their trials included.
    double branchingSeconds = 0.0;
    uint64_t solves = 0;
    // Path columns retired from the LP in phase two.
    uint64_t retiredColumns = 0;
    // Cut rows taken out of the LP for want of use.
    uint64_t removedCuts = 0;
    // Edge eliminations by reduced cost: searches, their seconds (also
    // counted as pricing) and the edges they switched off.
    uint64_t eliminations = 0;
    double eliminationSeconds = 0.0;
    uint64_t eliminatedEdges = 0;
  };
  // Shared: it outlives the master.
  std::shared_ptr<const RunStats> getRunStats() const { return runStats_; }
  void addBranchingSeconds(double seconds) { runStats_->branchingSeconds += seconds; }
  uint32_t getIteration() const { return iteration_; }
  bool isPhaseOne() const { return phaseOne_; }
  // Set by the diving heuristic around its dives; a diving master prices
  // with the heuristic levels only in phase two (models without them keep
  // the exact one).
  bool diving_ = false;
  // Set by the diving heuristic: while diving, a solve that reaches it
  // returns at once with the LP it has.
  TimePoint diveDeadline_ = TimePoint::max();
  // The pool indices of the path columns in the LP, in LP order.
  std::vector<unsigned> pathColsInLp() const;
  // Puts back into the LP the listed path columns that have left it and
  // that the ng-sets still allow: a dive's solves retire columns the node
  // needs again, and pricing them anew costs the node its root over.
  // Nothing in phase one.
  void readmitCols(const std::vector<unsigned>& cols);

 private:
  struct MasterValue {
    model::VariableId id;
    double value;
  };
  lp::LpInterface::LpStatus solveLp(Timer* timer, Timer::Type type, bool phaseTwoCheck);
  bool hasSetupModels() const;
  bool isElementary(const Column& col) const;
  bool isElementary(const model::GraphModel& gm, const std::vector<unsigned>& edges) const;
  void finish(const Timer& timer, std::size_t addedCols, std::size_t addedRows, bool noChange);
  void recordRun(const Timer& timer);
  unsigned stopAtRequest(const Timer& timer);
  void eliminateEdges(const std::vector<Pricer::RowDual>& duals, Timer& timer);
  // Whether an edge elimination is due at this gap to the upper bound.
  bool eliminationDue(double gap, double upper) const;
  bool earlyDiveDue() const;
  bool hasLazyRows() const;
  // Thrown by solveLp when the stop request ended an LP solve part-way.
  struct LpInterrupted {};
  unsigned solveLoop(Timer& timer);

  Logger& logger_;
  Settings& settings_;
  TimePoint runStart_;
  TimePoint solveStart_{};
  Exec& exec_;
  lp::LpInterface& lp_;
  SolutionContainer& solutions_;
  UpperBound& upperBound_;
  LowerBound& lowerBound_;
  std::vector<model::Variable::Domain>& domains_;
  std::vector<model::GraphModel>& graphModels_;
  std::vector<model::GraphData>& graphData_;
  DataMapper& mapper_;
  LpBuilder builder_;
  Pricer pricer_;
  int artificialFirst_ = 0;
  int artificialLast_ = 0;
  bool phaseOne_ = false;
  lp::LpInterface::LpStatus lastStatus_ = lp::LpInterface::LpStatus::Optimal;
  bool pricedOut_ = false;
  bool ngSetsStable_ = false;
  // Set while forbidCycles grows the ng-sets.
  bool ngCapLifted_ = false;
  uint32_t iteration_ = 0;
  uint32_t lastUpdateIteration_ = 0;
  // The LP value after the last round that retired columns; infinite
  // after a change of the rows.
  double retireValue_ = std::numeric_limits<double>::infinity();
  // The next edge elimination of this node or its descendants waits for a
  // gap between the upper bound and the LP value below this.
  double eliminateBelowGap_ = std::numeric_limits<double>::infinity();
  // The root's cut rounds so far, and whether it paused for its early dive.
  uint32_t cutRounds_ = 0;
  bool pausedForDive_ = false;
  bool mayPauseForDive_ = false;
  std::vector<MasterValue> masterValues_;
  std::vector<std::vector<double>> edgeValues_;
  std::vector<std::vector<double>> vertexValues_;
  std::vector<std::vector<double>> pathValues_;
  BranchNodeInterface& node_;
  double granularity_;
  std::unique_ptr<SeparatorInterface> separator_;
  Timer lastTimer_;
  // Per pool column: the master iterations it has stayed nonbasic in the
  // LP; shared with the masters of child nodes, which solve the same LP.
  std::shared_ptr<std::vector<uint32_t>> idle_;
  // For cut rows, by pool row: the iterations in a row without a dual;
  // and the keys of the cuts that have left the LP.
  struct CutUsage {
    std::vector<uint32_t> idle;
    std::set<std::vector<std::uint64_t>> removed;
  };
  std::shared_ptr<CutUsage> cutUsage_;
  std::shared_ptr<RunStats> runStats_;
};

}  // namespace ravlen
