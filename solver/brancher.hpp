#pragma once

// Brancher: what a node or a dive branches on. It collects the fractional
// quantities of the master's LP solution (integer master variables, path
// columns in dives, and the path flows through subproblem targets, vertices
// and edges; where all of those are integral, the number of a graph
// model's paths that use some edges at least so often), tries them on
// clones of the master LP (strong branching, on
// the candidates the trial history rates best, and dive trials), and turns
// the chosen one into decisions and branching rows.
//
// Flow totals count a path's departures: a vertex term counts the edges of
// the path whose tail is the vertex, as the master's coefficients do.
//
// The trials poll the stop request of Exec: once it is raised the trials
// left are skipped (never chosen over a tried one), so a round ends with
// the trials already running.
//
// Threading: everything runs on the search thread except the trials, which
// run as one batch item per candidate on the first pool. An item works on a
// clone of the LP that no other item uses meanwhile; a batch makes one clone
// per item running at a time and reuses it for later items. Each trial
// starts from the basis of the master LP, so its result does not depend on
// the clone it ran on. The trials only read the DataMapper, the graph models
// and the master LP, which nobody writes meanwhile; the search thread
// records them in the pseudocosts after the batch.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "core/exec.hpp"
#include "core/logger.hpp"
#include "core/settings.hpp"
#include "instance/graph_model.hpp"
#include "instance/network_model.hpp"
#include "master/bound.hpp"
#include "master/data_mapper.hpp"
#include "master/lp_interface.hpp"

namespace ravlen {

class Brancher {
 public:
  // Row decisions: with isUpper the flow total is at most value, else at
  // least value. rowIndex is the pool row, set by addBranchRow.
  struct RowSubproblemDecision {
    model::GraphModelId graphModelId{};
    uint64_t targetIndex = 0;
    double value = 0.0;
    std::optional<uint32_t> rowIndex;
    bool isUpper = false;
  };
  struct RowVertexDecision {
    model::GraphId graphId{};
    model::VertexId vertexId{};
    double value = 0.0;
    std::optional<uint32_t> rowIndex;
    bool isUpper = false;
  };
  struct RowEdgeDecision {
    model::GraphId graphId{};
    model::EdgeId edgeId{};
    double value = 0.0;
    std::optional<uint32_t> rowIndex;
    bool isUpper = false;
  };
  // The paths of a graph model that use each listed edge at least as often
  // as listed: their number is at most (isUpper) or at least value.
  struct RowEdgeUseDecision {
    Row::EdgeUse use;
    double value = 0.0;
    std::optional<uint32_t> rowIndex;
    bool isUpper = false;
  };
  // Column decisions: lower and upper are the column's LP bounds when the
  // decision was made; the decision sets [lower, value] with isUpper, else
  // [value, upper].
  struct VariableDecision {
    double lower = 0.0;
    double upper = 0.0;
    double value = 0.0;
    model::VariableId variableId{};
    bool isUpper = false;
  };
  struct PathDecision {
    double lower = 0.0;
    double upper = 0.0;
    double value = 0.0;
    uint32_t columnIndex = 0;
    bool isUpper = false;
  };
  using Decision = std::variant<std::monostate, RowSubproblemDecision, RowVertexDecision, RowEdgeDecision,
                                VariableDecision, PathDecision, RowEdgeUseDecision>;

  // EdgeUse: the paths of a graph model that use each of some edges at
  // least so often; offered only where no total is fractional.
  enum CandidateType : uint32_t {
    MasterVariable = 0,
    PathColumn = 1,
    Vertex = 2,
    Edge = 3,
    Subproblem = 4,
    EdgeUse = 5
  };
  struct Candidate {
    uint32_t type = MasterVariable;
    std::optional<model::VariableId> variableId;
    std::optional<model::GraphModelId> graphModelId;
    std::optional<model::GraphId> graphId;
    std::optional<model::VertexId> vertexId;
    std::optional<model::EdgeId> edgeId;
    std::optional<uint64_t> targetIndex;
    std::optional<uint32_t> columnIndex;
    // EdgeUse candidates only.
    Row::EdgeUse edgeUse;
  };
  using ValuedCandidate = std::pair<double, Candidate>;

  struct StrongBranchCandidate {
    double score = 0.0;
    uint64_t numFractional = 0;
    Candidate candidate;
    double downValue = 0.0;
    double upValue = 0.0;
  };
  struct DiveCandidate {
    double objective = 0.0;
    uint64_t numFractional = 0;
    Candidate candidate;
    double value = 0.0;
  };
  // One trial: the fractional integer columns of its LP solution and its
  // objective, +inf when the trial LP is infeasible. A trial that stopped
  // at the iteration limit or failed numerically is not finished: its
  // objective is the lower bound the dual simplex reached, -inf when it has
  // none (after a failure, or off a dual feasible basis), and it counts the
  // columns of the solution where it stopped (0 after a failure).
  struct TrialResult {
    uint64_t numFractional = 0;
    double objective = 0.0;
    bool finished = true;
  };
  // The dual simplex iterations a branching trial may take; it then stops
  // with the bound reached. Dive trials have no limit: a dive ranks them by
  // the fractional columns of the finished child.
  static constexpr uint64_t kTrialIterationLimit = 20;
  // The candidates a node tries at most: those the trial history rates
  // best.
  static constexpr std::size_t kTrialCandidates = 8;
  // The candidates a dive step tries at most (each trial is a full solve).
  static constexpr std::size_t kDiveTrials = 16;

  // The trial history of one tree, shared by the branchers of its nodes and
  // used by the search thread alone: per candidate the mean objective gain
  // per unit of change, down and up, that its branching trials measured.
  class Pseudocosts {
   public:
    // One trial of a candidate of value x at a node of objective parent,
    // with the bounds of its children; an infeasible child, or one without
    // a bound (-inf), adds nothing.
    void record(const Candidate& c, double x, double parent, double down, double up);
    // The product-rule score the history predicts for the candidate at x:
    // its mean gains, or the means over every candidate for a side it has
    // none of (1 before any trial); each gain at least 1e-6.
    double estimate(const Candidate& c, double x) const;

   private:
    struct Means {
      double down = 0.0, up = 0.0;
      uint64_t numDown = 0, numUp = 0;
    };
    using Key = std::tuple<uint32_t, uint32_t, uint64_t>;
    static Key keyOf(const Candidate& c);
    std::map<Key, Means> byCandidate_;
    Means all_;
  };

  Brancher(Logger& log, Settings& settings, Exec& exec, UpperBound& upperBound,
           std::vector<model::Variable::Domain>& domains, std::vector<model::GraphModel>& graphModels,
           std::vector<model::GraphData>& graphData, DataMapper& mapper);

  model::Variable::Domain& getMasterVariableDomain(model::VariableId id) const;
  model::GraphModel& getGraphModel(model::GraphModelId id) const;

  Decision createMasterChild(lp::LpInterface& lp, model::VariableId id, double value, bool isUpper) const;
  Decision createPathChild(lp::LpInterface& lp, uint32_t columnIndex, double value, bool isUpper) const;
  static Decision createGraphChild(model::GraphModelId id, uint64_t targetIndex, double value, bool isUpper);
  static Decision createVertexChild(model::GraphId g, model::VertexId v, double value, bool isUpper);
  static Decision createEdgeChild(model::GraphId g, model::EdgeId e, double value, bool isUpper);

  // The down (isUpper, floor) and the up (ceiling) decision; empty for an
  // unknown kind.
  std::vector<Decision> createChildren(lp::LpInterface& lp, const StrongBranchCandidate& c) const;
  // An at-least decision; monostate for an unknown kind.
  Decision createChild(lp::LpInterface& lp, const DiveCandidate& c) const;

  static std::pair<double, double> getBranchBounds(bool isUpper, double value, double infinity);
  static void addBranchRow(lp::LpInterface& lp, RowSubproblemDecision& d, DataMapper& mapper,
                           const std::vector<model::GraphModel>& graphModels);
  static void addBranchRow(lp::LpInterface& lp, RowVertexDecision& d, DataMapper& mapper);
  static void addBranchRow(lp::LpInterface& lp, RowEdgeDecision& d, DataMapper& mapper);
  static void addBranchRow(lp::LpInterface& lp, RowEdgeUseDecision& d, DataMapper& mapper);
  static void addBranchRow(lp::LpInterface& lp, Decision& d, DataMapper& mapper,
                           const std::vector<model::GraphModel>& graphModels);

  // Fractional candidates of the LP solution, the numCandidates most
  // fractional ones when there are more (path columns first with
  // includePaths). std::domain_error for a phase-one artificial column
  // carrying value.
  std::vector<ValuedCandidate> getFractionalVariables(const lp::LpInterface& lp, uint64_t numCandidates,
                                                      bool includePaths) const;
  int32_t getPathCoefficient(model::GraphModelId m, uint64_t targetIndex, const Column& col) const;
  int32_t getPathCoefficient(model::GraphId g, model::VertexId v, const Column& col) const;
  int32_t getPathCoefficient(model::GraphId g, model::EdgeId e, const Column& col) const;
  static int32_t getPathCoefficient(const Row::EdgeUse& use, const Column& col);
  // Where every total is integral: for each graph model whose pricing can
  // charge edge-use rows, the paths with one count vector (uses per edge)
  // whose values add up to a fractional sum and that no other such vector
  // exceeds; the paths that use at least those counts then sum to a
  // fractional value too. The conditions are thinned while that holds.
  std::vector<ValuedCandidate> getEdgeUseCandidates(const lp::LpInterface& lp) const;
  // The candidate's flow total as an LP row over the columns of lp.
  void createLpRow(const lp::LpInterface& lp, const Candidate& c, int& count, std::vector<int>& indices,
                   std::vector<double>& values) const;

  // The two decisions of the node's children: the best of the trials on
  // the candidates selectTrialCandidates keeps. With trials false (or the
  // setting's cap 0, or a single candidate) the most fractional candidate is
  // taken without trials. Empty when the LP solution offers no candidate.
  std::vector<Decision> getBranchDecisions(lp::LpInterface& lp, bool trials = true) const;
  // The kTrialCandidates candidates of the list with the best estimates,
  // best first (the earlier of equal ones first); the whole list when it is
  // no longer.
  std::vector<ValuedCandidate> selectTrialCandidates(const std::vector<ValuedCandidate>& list) const;
  // Records every trial in the pseudocosts. std::logic_error "No strong
  // branch candidate" for an empty list.
  StrongBranchCandidate findBestCandidate(lp::LpInterface& lp, const std::vector<ValuedCandidate>& list) const;
  const Pseudocosts& getPseudocosts() const { return *pseudocosts_; }
  // Offers edge-use candidates before all others wherever they exist (the
  // children's branchers keep it): a search that branches on edge use as
  // often as it can, for tests of those rows.
  void setEdgeUseFirst(bool first) { edgeUseFirst_ = first; }
  static TrialResult strongBranchColumnBoundCandidate(lp::LpInterface& lp, const Brancher& b, int lpCol, double lower,
                                                      double upper);
  static TrialResult strongBranchRowCandidate(lp::LpInterface& lp, const Brancher& b, int count, const int* indices,
                                              const double* values, double lower, double upper);
  static double productRule(double parent, double down, double up);
  // The best trial: the greater score, on incomparable (equal or NaN)
  // scores fewer fractional columns, else the earlier one. The list must
  // not be empty.
  static std::size_t pickStrongBranchCandidate(const std::vector<StrongBranchCandidate>& results);
  uint64_t getNumFractional(const lp::LpInterface& lp) const;
  bool isFeasibleLpCol(int lpCol) const;

  // Dive decisions, best first; empty when the LP solution offers no
  // candidate.
  std::vector<Decision> getDiveDecisions(lp::LpInterface& lp, uint64_t numDecisions) const;
  // The kDiveTrials candidates of the list that rounding up changes least
  // (the largest fractional parts), path columns before the others, kept
  // in list order; the whole list when it is no longer.
  static std::vector<ValuedCandidate> selectDiveCandidates(const std::vector<ValuedCandidate>& list);
  // std::logic_error "No strong branch candidate" for an empty list or
  // numDecisions 0.
  std::vector<DiveCandidate> findDiveCandidates(lp::LpInterface& lp, const std::vector<ValuedCandidate>& list,
                                                uint64_t numDecisions) const;
  // Dive order: a feasible trial first, then fewer fractional columns, then
  // the smaller objective.
  static bool divePrecedes(const DiveCandidate& a, const DiveCandidate& b);
  // The best min(numDecisions, size) results in dive order, best first; the
  // earliest of equal results leads.
  static std::vector<DiveCandidate> pickDiveCandidates(std::vector<DiveCandidate> results, uint64_t numDecisions);

  static bool isFractional(double x);
  static double fractionality(double x);

 private:
  // The candidate cap of the setting; 0 counts as 1.
  uint64_t candidateCap() const;
  // Runs fn(i) for every candidate, on the first pool.
  template <class F>
  void runTrials(std::size_t count, F&& fn) const {
    exec_.runBatch(Exec::Pool::First, count, std::forward<F>(fn));
  }

  Logger& logger_;
  Settings& settings_;
  Exec& exec_;
  UpperBound& upperBound_;
  std::vector<model::Variable::Domain>& domains_;
  std::vector<model::GraphModel>& graphModels_;
  std::vector<model::GraphData>& graphData_;
  DataMapper& mapper_;
  // Copies of a brancher share it.
  std::shared_ptr<Pseudocosts> pseudocosts_;
  bool edgeUseFirst_ = false;
};

}  // namespace ravlen
