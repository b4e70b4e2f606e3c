#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "graph/types.hpp"
#include "labeling/dominance.hpp"
#include "labeling/graph_setup_data.hpp"
#include "labeling/sr_cut_info.hpp"

namespace ravlen {

// The states of the limited-memory rank-1 cuts of one family (cuts whose
// states need Bits bits: 1, 2 or 3) carried in two label ints, and the
// cuts' duals charged whenever a state reaches its denominator.
//
// The two ints form a 64-bit memory (word 0 the low half). At each vertex
// the cuts that remember it get positions in cut-index order: j, 2j or 3j
// for the j-th of them, position p living in word p / F and bit p mod F,
// with F = 32, 32 and 30 (a 3-bit field never straddles a word, and bits
// 30 and 31 of the 3-bit words stay 0). So the label storage compares
// states field by field with the Subset, LessEqual2Bit and LessEqual3Bit
// tests.
template <class L, class VD, class ED, std::uint8_t Bits, std::uint8_t Ints = 2>
class Rank1Rule {
  static_assert(Bits >= 1 && Bits <= 3, "rank-1 states take 1, 2 or 3 bits");
  static_assert(Ints == 2, "rank-1 states live in two label ints");

 public:
  static constexpr std::uint8_t kBits = Bits;
  static constexpr unsigned kWordSpan = Bits == 3 ? 30 : 32;
  static constexpr unsigned kPositionsPerVertex = 2 * (kWordSpan / Bits);       // 64, 32, 20
  static constexpr int kLastPosition = static_cast<int>((kPositionsPerVertex - 1) * Bits);  // 63, 62, 57
  static constexpr std::uint64_t kFieldMask = (std::uint64_t{1} << Bits) - 1;
  static constexpr std::size_t kFirstShape = cuts::firstShapeOfBits(Bits);
  static constexpr std::size_t kNumShapes = cuts::numShapesOfBits(Bits);

  // Bit offset in the 64-bit memory of the field at position p.
  static constexpr unsigned shiftOf(unsigned p) noexcept { return (p / kWordSpan) * 32 + p % kWordSpan; }

  Rank1Rule(std::size_t word0, std::size_t word1, const std::size_t& count, std::string ruleName, GraphSetupData& data)
      : wordIndices{word0, word1}, vertexCount(&count), name(std::move(ruleName)), graphSetupData(&data) {}

  // Rebuilds the positions and duals from the current cut lists and counts,
  // per vertex, the cuts that remember it but found no free position.
  // Runs between searches only.
  void setupData() {
    auto& overflow = graphSetupData->overflow(Bits);
    overflow.clear();
    const std::size_t nv = *vertexCount;
    std::size_t n = 0;
    forEachCut([&](std::size_t, std::uint8_t, const auto&) { ++n; });

    slots.clear();
    slots.assign(nv, std::vector<signed char>(n, -1));
    duals.clear();
    duals.assign(nv, {});
    std::vector<int> counter(nv, 0);
    forEachCut([&](std::size_t j, std::uint8_t, const auto& cut) {
      for (const std::uint32_t v : cut.neighbours) {
        if (v >= nv) throw std::domain_error("Cut memory vertex is not a vertex of the graph");
        if (slots[v][j] >= 0) continue;  // a repeated memory vertex keeps its first position
        if (counter[v] <= kLastPosition) {
          duals[v].push_back(cut.violation);
          slots[v][j] = static_cast<signed char>(counter[v]);
          counter[v] += Bits;
        } else {
          auto& c = overflow[v];
          if (c < UINT16_MAX) ++c;
        }
      }
    });

    // Flat per-vertex lists for the label operations: the positions held
    // at each vertex (in position order) and each member visit of a cut
    // that has a position there (in cut, then member order).
    slotStart_.assign(nv + 1, 0);
    visitStart_.assign(nv + 1, 0);
    for (std::size_t v = 0; v < nv; ++v) slotStart_[v + 1] = slotStart_[v] + duals[v].size();
    slotList_.resize(slotStart_[nv]);
    std::vector<std::uint32_t> fill(slotStart_.begin(), slotStart_.end() - 1);
    for (std::size_t v = 0; v < nv; ++v) {
      for (std::size_t j = 0; j < n; ++j) {
        if (slots[v][j] >= 0) slotList_[fill[v]++].cut = static_cast<std::uint32_t>(j);
      }
    }
    forEachCut([&](std::size_t j, std::uint8_t m, const auto& cut) {
      for (const auto& member : cut.members) {
        if (member.vertex < nv && slots[member.vertex][j] >= 0) ++visitStart_[member.vertex + 1];
      }
      for (const std::uint32_t v : cut.neighbours) {
        if (slots[v][j] < 0) continue;  // overflowed at v
        Slot& s = slotList_[findSlot(v, j)];
        s.shift = static_cast<std::uint8_t>(shiftOf(static_cast<unsigned>(slots[v][j])));
        s.denominator = m;
        s.dual = cut.violation;
      }
    });
    for (std::size_t v = 0; v < nv; ++v) visitStart_[v + 1] += visitStart_[v];
    visitList_.resize(visitStart_[nv]);
    fill.assign(visitStart_.begin(), visitStart_.end() - 1);
    forEachCut([&](std::size_t j, std::uint8_t m, const auto& cut) {
      for (const auto& member : cut.members) {
        const std::uint32_t v = member.vertex;
        if (v < nv && slots[v][j] >= 0) {
          visitList_[fill[v]++] = Visit{static_cast<std::uint8_t>(shiftOf(static_cast<unsigned>(slots[v][j]))),
                                        member.numerator, m, cut.violation};
        }
      }
    });
  }

  // The label's states moved to the positions of vertex next: a cut without
  // a position at next loses its state, one without a position at the
  // label's vertex starts at 0.
  std::uint64_t transferBits(const L& label, std::uint32_t next) const noexcept {
    assert(label.vertex < slots.size() && next < slots.size());
    const std::uint64_t mem = memory(label);
    if (mem == 0) return 0;
    const auto& from = slots[label.vertex];
    std::uint64_t out = 0;
    for (std::uint32_t k = slotStart_[next], e = slotStart_[next + 1]; k < e; ++k) {
      const Slot& s = slotList_[k];
      const signed char o = from[s.cut];
      if (o >= 0) out |= ((mem >> shiftOf(static_cast<unsigned>(o))) & kFieldMask) << s.shift;
    }
    return out;
  }

  // Cost delta and new memory of the label extended to next (either
  // direction): each member visit adds its numerator to its cut's state,
  // and a state that reaches the denominator charges the cut's dual once.
  std::pair<std::int64_t, std::uint64_t> calcUpdate(const L& label, std::uint32_t next) const noexcept {
    std::uint64_t mem = transferBits(label, next);
    std::int64_t delta = 0;
    for (std::uint32_t k = visitStart_[next], e = visitStart_[next + 1]; k < e; ++k) {
      const Visit& v = visitList_[k];
      std::uint64_t st = ((mem >> v.shift) & kFieldMask) + v.numerator;
      if (st >= v.denominator) {
        delta += v.dual;
        st -= v.denominator;
      }
      mem = (mem & ~(kFieldMask << v.shift)) | (st << v.shift);
    }
    return {delta, mem};
  }

  // Cut cost of joining a forward label (first) with a backward label
  // (second) at the second's vertex. The meeting vertex's numerator is
  // already in the backward state.
  std::int64_t calcSpliceCost(const L& first, const L& second) const noexcept {
    const std::uint32_t v = second.vertex;
    const std::uint64_t f = transferBits(first, v);
    const std::uint64_t b = memory(second);
    if ((f | b) == 0) return 0;
    std::int64_t cost = 0;
    for (std::uint32_t k = slotStart_[v], e = slotStart_[v + 1]; k < e; ++k) {
      const Slot& s = slotList_[k];
      const std::uint64_t sum = ((f >> s.shift) & kFieldMask) + ((b >> s.shift) & kFieldMask);
      cost += static_cast<std::int64_t>(sum / s.denominator) * s.dual;
    }
    return cost;
  }

  std::vector<DominanceType> getDominanceTypes() const { return {kDominanceType}; }

  // The shapes of the tuple walks (rule_tuple.hpp): the rule refuses no
  // extension or join; its update writes both ints and adds to the cost.
  bool isFeasible(Direction, std::uint32_t, const L&, const VD&, const VD&, const ED&) const noexcept { return true; }
  void isFeasibleSplice(bool&, const L&, const L&, const VD&, const VD&, const ED&) const noexcept {}
  void calcUpdate(Direction /*dir*/, const L& parent, L& next, const VD& /*parentData*/, const VD& /*nextData*/,
                  const ED& /*edge*/) const noexcept {
    const auto [delta, mem] = calcUpdate(parent, next.vertex);
    next.cost += delta;
    setMemory(next, mem);
  }
  void initFirst(Direction /*dir*/, L& start, const VD& /*startData*/) const noexcept { setMemory(start, 0); }

  std::uint64_t memory(const L& label) const noexcept {
    return static_cast<std::uint32_t>(label.resources[wordIndices[0]]) |
           (std::uint64_t{static_cast<std::uint32_t>(label.resources[wordIndices[1]])} << 32);
  }
  void setMemory(L& label, std::uint64_t mem) const noexcept {
    label.resources[wordIndices[0]] = static_cast<int>(static_cast<std::uint32_t>(mem));
    label.resources[wordIndices[1]] = static_cast<int>(static_cast<std::uint32_t>(mem >> 32));
  }

  static constexpr DominanceType kDominanceType =
      Bits == 1 ? DominanceType::Subset : (Bits == 2 ? DominanceType::LessEqual2Bit : DominanceType::LessEqual3Bit);

  // The label ints of word 0 and word 1.
  std::array<std::size_t, 2> wordIndices;
  // Not owned: the setup data's vertex count.
  const std::size_t* vertexCount;
  std::string name;
  // Not owned: the cut lists and the overflow maps.
  GraphSetupData* graphSetupData;
  // Row v, entry j: the position of cut j at v, or -1.
  std::vector<std::vector<signed char>> slots;
  // Row v: the integer duals of the cuts holding v's positions, in
  // position order.
  std::vector<std::vector<std::int64_t>> duals;

 private:
  struct Slot {
    std::uint32_t cut = 0;
    std::uint8_t shift = 0;
    std::uint8_t denominator = 1;
    std::int64_t dual = 0;
  };
  struct Visit {
    std::uint8_t shift = 0;
    std::uint8_t numerator = 0;
    std::uint8_t denominator = 1;
    std::int64_t dual = 0;
  };

  // f(cut index, denominator, cut) for every cut of the family, in order.
  template <class F>
  void forEachCut(F&& f) const {
    std::size_t j = 0;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (
          [&] {
            using Cut = cuts::SrCutShape<kFirstShape + I>;
            for (const Cut& cut : graphSetupData->template cutList<kFirstShape + I>()) f(j++, Cut::kDenominator, cut);
          }(),
          ...);
    }(std::make_index_sequence<kNumShapes>{});
  }

  std::uint32_t findSlot(std::uint32_t v, std::size_t j) const {
    std::uint32_t k = slotStart_[v];
    while (slotList_[k].cut != j) ++k;
    return k;
  }

  std::vector<std::uint32_t> slotStart_;
  std::vector<Slot> slotList_;
  std::vector<std::uint32_t> visitStart_;
  std::vector<Visit> visitList_;
};

}  // namespace ravlen
