// Prints the speed of storing labels with dominance: random labels offered
// to one label storage through tryInsert, from 10^3 to 10^5 labels per
// vertex, for a layout with one int (VE), with the ng word and rank-1
// states (VE_S, vector and deque rows) and the vector layout with them
// (General_S), with soft dominance off and on.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <random>
#include <vector>

#include "labeling/label_storage.hpp"
#include "labeling/subproblem_instance_data.hpp"

using namespace ravlen;

namespace {

constexpr int kLo = 0, kHi = 1000, kStep = 10;

// Labels of a search at one vertex: first resource across the window,
// cost rising with it plus noise, sparse ng and rank-1 bits.
// With `rare` set, the ng words draw half of 16 bits, so that few labels
// dominate one another and the storage grows to most of what it is offered.
template <class L>
std::vector<L> randomLabels(std::size_t count, std::size_t ints, bool rare, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<L> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    L& l = out[i];
    l.vertex = 1;
    if constexpr (L::kIsVector) l.resources.assign(ints, 0);
    l.resources[0] = static_cast<int>(rng() % (kHi + 1));
    l.cost = static_cast<std::int64_t>(l.resources[0]) * 1000 - static_cast<std::int64_t>(rng() % 400000);
    for (std::size_t j = 1; j < ints; ++j) l.resources[j] = static_cast<int>(rng() & rng() & rng() & 0xFF);
    if (rare && ints > 1) l.resources[1] = static_cast<int>(rng() & 0xFFFF);
  }
  return out;
}

// `large` also runs 10^5 labels with rare dominance, which grows the
// storage to tens of thousands of labels and takes some 20 seconds.
template <class Storage, class Types, class Rules>
void run(const char* name, std::size_t ints, const Types& types, const Rules& rules, bool soft, bool large) {
  for (const bool rare : {false, true}) {
    for (const std::size_t count : {std::size_t{1000}, std::size_t{10000}, std::size_t{100000}}) {
      if (rare && (ints == 1 || (count == 100000 && !large))) continue;
      using L = typename Storage::Label;
      const std::vector<L> labels = randomLabels<L>(count, ints, rare, 7);
      Storage storage(kLo, kHi, kStep, Direction::Forward, types, rules);
      if (soft) storage.enableSoftDominance();
      // The timed solve reuses a storage cleared after a first fill, as the
      // engines do.
      std::vector<L> batch(labels.begin(), labels.begin() + static_cast<std::ptrdiff_t>(count / 10));
      for (L& l : batch) storage.tryInsert(std::move(l));
      storage.clear();
      batch = labels;
      const auto start = std::chrono::steady_clock::now();
      for (L& l : batch) storage.tryInsert(std::move(l));
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("label_storage %-17s soft=%d dominance=%-6s offered=%-7zu stored=%-7zu labels/s=%.3g\n", name,
                  soft ? 1 : 0, rare ? "rare" : "common", count, storage.size(), static_cast<double>(count) / seconds);
    }
  }
}

}  // namespace

int main() {
  instance::SubproblemInstanceData d;
  using S = instance::SubproblemInstanceData;
  for (const bool soft : {false, true}) {
    run<LayoutLabelStorage<LayoutVE, std::vector>>("VE/vector", 1, S::dominanceTypesForward_VE, d.hardRulesVE, soft,
                                                   false);
    run<LayoutLabelStorage<LayoutVE_S, std::vector>>("VE_S/vector", 8, S::dominanceTypesForward_VE_S,
                                                     d.hardRulesVE_S, soft, true);
    run<LayoutLabelStorage<LayoutVE_S, std::deque>>("VE_S/deque", 8, S::dominanceTypesForward_VE_S, d.hardRulesVE_S,
                                                    soft, false);
  }
  // The vector layout: one window int, then the ng word and rank-1 ints.
  using G = LayoutGeneral_S;
  G::HardVector hard;
  hard.rules.emplace_back(G::HardWindowVE{0, 0, 1, 0, "hardVE0"});
  G::NgSet ng{1, "Ng", &d.setupData};
  G::Rank1Bits1 sr1{2, 3, d.setupData.vertexCount, "Sr1", d.setupData};
  G::Rank1Bits2 sr2{4, 5, d.setupData.vertexCount, "Sr2", d.setupData};
  G::Rank1Bits3 sr3{6, 7, d.setupData.vertexCount, "Sr3", d.setupData};
  const G::HardRules rules{hard, ng, sr1, sr2, sr3};
  std::vector<DominanceType> types{DominanceType::LessEqual};
  types.insert(types.end(), kNgRank1DominanceTypes.begin(), kNgRank1DominanceTypes.end());
  for (const bool soft : {false, true}) {
    run<LayoutLabelStorage<G, std::vector>>("General_S/vector", 8, types, rules, soft, false);
  }
  return 0;
}
