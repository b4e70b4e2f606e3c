#pragma once

// Separator: limited-memory rank-1 (subset-row) cuts from the fractional
// path columns of the master solution, and the choice of cuts to shrink or
// drop when the labeling cannot hold them.
//
// A round collects the fractional paths of the separated graph models (all
// on graph 0), takes as candidate members only the vertices that every
// solution leaves at most once (markEligible), merges vertices that
// exactly the same paths visit, and lays out one visit-count byte vector
// per used vertex plus the column weights (value in units of 1/128), 16
// paths to an aligned block. The producers evaluate left-hand sides 16
// paths per SSE2 operation: member sums in bytes, quotients and products
// with the weights in 16-bit lanes. The lanes are exact for the paths
// whose member sums stay within a byte (no used vertex visited more than
// kLaneVisits times) and whose weight is at most 255, repeated visits of
// non-elementary paths included; the others get weight 0 in the lanes and
// are summed exactly in scalar code, so no lane sum or product wraps into
// a wrong answer. Every hit is confirmed in double before it becomes a
// cut.
//
// A round polls the stop request of Exec between producers, per task and
// in the producers' loops, and ends early with the cuts found so far.
//
// Threading: one separator belongs to one master and is used by its thread
// only. The fixed-shape producers run one task per first member on the
// first pool; tasks only read the round data and write their own slot.

#include <emmintrin.h>

#include <array>
#include <cmath>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/exec.hpp"
#include "core/logger.hpp"
#include "core/settings.hpp"
#include "instance/graph_model.hpp"
#include "labeling/graph_setup_data.hpp"
#include "labeling/sr_cut_info.hpp"
#include "master/data_mapper.hpp"
#include "master/lp_interface.hpp"
#include "master/separator_interface.hpp"

namespace ravlen::cuts {

// 16 byte lanes, aligned for SSE2 loads.
struct alignas(16) ByteBlock {
  std::array<std::uint8_t, 16> lanes{};
  __m128i load() const noexcept { return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.data())); }
  void store(__m128i v) noexcept { _mm_store_si128(reinterpret_cast<__m128i*>(lanes.data()), v); }
};

// The weights of a block's 16 paths as 16-bit lanes, split as the byte
// lanes split into 16-bit halves: even paths, then odd paths.
struct alignas(16) WeightBlock {
  std::array<std::uint16_t, 8> even{};
  std::array<std::uint16_t, 8> odd{};
  __m128i loadEven() const noexcept { return _mm_load_si128(reinterpret_cast<const __m128i*>(even.data())); }
  __m128i loadOdd() const noexcept { return _mm_load_si128(reinterpret_cast<const __m128i*>(odd.data())); }
  std::uint16_t& at(std::uint64_t lane) noexcept { return (lane % 2 == 0 ? even : odd)[lane / 2]; }
  std::uint16_t at(std::uint64_t lane) const noexcept { return (lane % 2 == 0 ? even : odd)[lane / 2]; }
};

class Separator final : public SeparatorInterface {
 public:
  struct ColumnsVertex {
    // LP column of every fractional path visiting the vertex, once per visit.
    std::vector<int> columns;
    std::uint32_t vertex = 0;
    auto operator<=>(const ColumnsVertex&) const = default;
  };
  struct FractionalPath {
    // Vertices below the vertex count, in visiting order, repeats kept.
    std::vector<model::VertexId> vertices;
    double value = 0.0;
  };
  struct UsageDetail {
    int memberCount = 0;
    int negNumNeighbours = 0;
    int coefficientSum = 0;
    SrCutVariant* cutInfo = nullptr;
    unsigned rowIndex = 0;
    auto operator<=>(const UsageDetail&) const = default;
  };

  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  // The greatest numerator sum of a cut (the elementary cut of 8 members,
  // 7 + 8) times kLaneVisits stays within a byte.
  static constexpr std::uint32_t kLaneVisits = 255 / 15;

  Separator(Logger& logger, Settings& settings, Exec& exec, lp::LpInterface& lp,
            std::vector<model::GraphModel>& graphModels, DataMapper& mapper);
  Separator(const Separator&) = default;
  Separator& operator=(const Separator&) = delete;
  ~Separator() override = default;

  // SeparatorInterface.
  bool solveRank1() override;
  std::vector<SrCutVariant>& getResultList() override { return result_; }
  bool unsolveRank1(model::GraphId graph, GraphSetupData::OverflowMap& overflow, unsigned char width,
                    std::vector<unsigned>& rebuild, std::vector<unsigned>& drop) override;
  std::unique_ptr<SeparatorInterface> clone() const override { return std::make_unique<Separator>(*this); }

  // Round data (the round's steps, public for tests and tools).
  void initialize();
  // Resets the per-vertex lists and the cap before the paths of a round
  // are added, and empties the result list.
  void beginRound();
  const model::GraphModel& getGraphModel(model::GraphModelId id) const;
  std::vector<model::VertexId> getVertices(const model::GraphModel& gm, const std::vector<unsigned>& edges) const;
  // Vertices at or beyond the vertex count are dropped; vertices that may
  // not be members are kept in the sequence but never used.
  void addPath(std::vector<model::VertexId>&& vertices, double value, int lpCol);
  void calcUsedVertices();
  void createVectors();
  void clearData();
  // value is a left-hand side in units of 1/128.
  bool isViolated(double value, unsigned char rhs) const {
    return value / 128.0 > static_cast<double>(rhs) + settings_.Master_Cut_MinViolation;
  }
  // The integer form of isViolated for integral values (below 2^53): v is
  // violated exactly when v > violationLimit(rhs). Clamped to +-2^62 for a
  // threshold out of that range.
  std::int64_t violationLimit(unsigned char rhs) const {
    const double t = (static_cast<double>(rhs) + settings_.Master_Cut_MinViolation) * 128.0;
    constexpr double kClamp = 4611686018427387904.0;  // 2^62
    if (!(t > -kClamp)) return -static_cast<std::int64_t>(kClamp);
    if (!(t < kClamp)) return static_cast<std::int64_t>(kClamp);
    return static_cast<std::int64_t>(std::floor(t));
  }
  std::uint32_t idxToId(unsigned idx) const { return idxToId_[idx]; }
  // Whether the vertex may be a member in this round (set by beginRound).
  bool isEligible(std::uint32_t vertex) const { return vertex < eligible_.size() && eligible_[vertex] != 0; }

  // Producers: each returns at once when the result list holds the cap.
  void solve12();
  void solve32();
  void solve52();
  void solve43();
  void solve53_1();
  void solve53_2();
  void solve54_1();
  void solve54_2();
  void solve54_3();
  void solve55();
  void solveElementary();

  // Elementary search: g is a used index outside the list.
  std::uint32_t improveElementary(unsigned g, std::vector<unsigned>& list) const;
  std::uint32_t getContribution(unsigned g, const std::vector<unsigned>& list) const;
  void createElementaryCut(unsigned g, const std::vector<unsigned>& list, std::uint32_t value);

  // Selection: I is the alternative index of the candidate list's shape.
  template <std::size_t I>
  void postProcess();
  template <std::size_t I>
  void setNeighbourhoods(std::vector<SrCutShape<I>>& list) const;
  void sortAndShrink();

  // Dropping.
  static bool hasNumBits(unsigned char bits, const SrCutVariant& cut);
  void updateDeleteRows(const std::vector<UsageDetail>& details, GraphSetupData::OverflowMap& overflow,
                        std::vector<unsigned>& rebuild, std::vector<unsigned>& drop) const;
  int getNumNeighbour(const std::vector<unsigned>& listed, const SrCutVariant& cut) const;
  std::pair<int, int> getCoefficientData(const std::vector<unsigned>& listed, const SrCutVariant& cut) const;

  // Read access for tests and tools.
  std::uint64_t vertexCount() const { return numVertices_; }
  std::uint64_t usedCount() const { return numUsed_; }
  std::uint64_t pathCount() const { return numPaths_; }
  bool familyEnabled(unsigned char bits) const { return family_[bits - 1]; }
  template <std::size_t I>
  std::vector<SrCutShape<I>>& candidates() {
    return std::get<I>(candidates_);
  }

 private:
  friend class FixedShapeRunner;
  friend class ElementaryRunner;

  // A placement: used indices and numerators of its members.
  struct Placement {
    std::array<unsigned, 9> idx{};
    std::array<std::uint8_t, 9> num{};
    unsigned n = 0;
  };

  const ByteBlock* counts(unsigned idx) const { return &counts_[static_cast<std::size_t>(idx) * numBlocks_]; }
  // Visits of used index idx by the path, lane or irregular.
  std::uint32_t visitsOf(std::uint64_t path, unsigned idx) const {
    const std::uint32_t irr = irregularOf_[path];
    return irr != kNone ? irregularCounts_[irr * numUsed_ + idx] : counts(idx)[path / 16].lanes[path % 16];
  }
  // dst = src + num * counts(idx), over all blocks.
  void accumulate(ByteBlock* dst, const ByteBlock* src, unsigned idx, std::uint8_t num) const;
  // Left-hand side (1/128 units) with denominator M of the lane sums `sum`
  // plus num * counts(idx) over the lane paths; idx may be kNone for no
  // extra member.
  template <unsigned M>
  std::uint64_t laneLhs(const ByteBlock* sum, unsigned idx, std::uint8_t num) const;
  // In one pass, over sum plus num * counts(idx): laneLhs, and laneLhs
  // with each path's sum raised by extra, capped at capNum * cap where cap
  // is given (saturating at 255). Without extra both are the first.
  template <unsigned M>
  std::pair<std::uint64_t, std::uint64_t> laneBounds(const ByteBlock* sum, unsigned idx, std::uint8_t num,
                                                     const ByteBlock* extra, const ByteBlock* cap,
                                                     std::uint8_t capNum) const;
  // Exact left-hand side (1/128 units) of the irregular paths.
  std::uint64_t irregularLhs(const Placement& p, unsigned denominator) const;
  // The left-hand side over all paths in double (path values, not weights).
  double doubleLhs(const Placement& p, unsigned denominator) const;
  // Builds the cut when the placement's lhs (1/128 units) is confirmed.
  template <std::size_t I>
  bool tryCut(const Placement& p, std::uint64_t lhs, std::vector<SrCutShape<I>>& out) const;
  // Runs one task per first member a < tasks, each filling its own slot,
  // then appends the slots to the candidate list in item order.
  template <std::size_t I, class Task>
  void runTasks(unsigned tasks, Task&& task);
  bool atCap() const { return result_.size() >= cap_; }
  // The stop request of Exec: producers then end early, keeping the cuts
  // they confirmed so far (each is valid on its own).
  bool stopped() const { return exec_.stop.stopRequested(); }
  template <unsigned Size>
  std::uint32_t checkViolation(unsigned g, const std::vector<unsigned>& list) const;
  template <unsigned Size>
  void createCut(unsigned g, const std::vector<unsigned>& list, std::int64_t violation);
  // A subset-row cut rounds down a combination of its members' rows
  // "departures <= 1" over integral columns, so a member must be a vertex
  // that every solution leaves at most once, summed over all columns of
  // graph 0: a model or lazy row bounds its departures by 1 (a branching
  // row holds only in its subtree, while cut rows stay for the run), and
  // no Continuous graph model may leave it (its columns need not be
  // integral). Sources and targets are never members.
  void markEligible();

  Logger& logger_;
  Settings& settings_;
  Exec& exec_;
  lp::LpInterface& lp_;
  std::vector<model::GraphModel>& graphModels_;
  DataMapper& mapper_;

  // Visit counts: block b of used index u at u * numBlocks_ + b.
  std::vector<ByteBlock> counts_;
  std::vector<WeightBlock> weights_;
  // Paths the lanes cannot hold exactly: their indices, exact weights and
  // visit counts (row i holds path irregular_[i], one entry per used index).
  std::vector<std::uint32_t> irregular_;
  std::vector<std::uint32_t> irregularWeights_;
  std::vector<std::uint32_t> irregularCounts_;
  std::vector<std::uint32_t> irregularOf_;  // per path: its row or kNone
  std::vector<ColumnsVertex> columnsVertex_;
  std::vector<FractionalPath> paths_;
  std::vector<std::uint32_t> idToIdx_;
  std::vector<std::uint32_t> idxToId_;
  std::vector<std::vector<unsigned>> pathNeighbours_;
  // Per vertex: 1 for a vertex that may be a member.
  std::vector<std::uint8_t> eligible_;
  std::uint64_t numVertices_ = 0;
  std::uint64_t numUsed_ = 0;
  std::uint64_t numPaths_ = 0;
  std::uint64_t numBlocks_ = 0;
  std::uint64_t cap_ = 0;
  std::array<bool, 3> family_{true, true, true};
  std::vector<SrCutVariant> result_;
  SrCutLists candidates_;
};

// The factory that the network solver hands the root master.
SeparatorFactory separatorFactory();

}  // namespace ravlen::cuts
