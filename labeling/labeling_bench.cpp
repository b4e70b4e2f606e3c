// Prints the speed of the label hot paths: the four-lane against the scalar
// dominance scan of one column, cost-ordered inserts into a SimdVector,
// rank-1 extensions, and sorting a batch of labels.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "labeling/dominance.hpp"
#include "labeling/simd_vector.hpp"
#include "labeling/subproblem_instance_data.hpp"

using namespace ravlen;

namespace {

// Uses the steady clock, so an adjustment of the system time during a run cannot distort the
// result.
template <class F>
double seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  std::mt19937 rng(1);
  // Each section adds its result here; the volatile accesses keep the compiler from dropping the
  // timed loops as unused work.
  volatile std::int64_t sink = 0;

  // Dominance scan: one column of 4096 stored ints against many candidates.
  SimdVector<int> column;
  std::vector<int> plain;
  for (int i = 0; i < 4096; ++i) {
    const int v = static_cast<int>(rng());
    column.insert(column.size(), v);
    plain.push_back(v);
  }
  for (auto type : {DominanceType::LessEqual, DominanceType::Subset, DominanceType::LessEqual3Bit}) {
    const int rounds = 20000;
    std::int64_t hits = 0;
    const double simd = seconds([&] {
      for (int r = 0; r < rounds; ++r) {
        // The product wraps in unsigned arithmetic and spreads the candidates over the int range.
        // The scalar loop derives the same sequence from r, so both scans face equal work.
        const __m128i cand = _mm_set1_epi32(static_cast<int>(r * 2654435761u));
        for (const SimdBlock& b : column.blocks()) {
          // The mask has one bit per byte, so a fully set lane adds four bits to it, while the
          // scalar loop adds one per match. The sum is therefore no count of matches and only
          // feeds the sink.
          hits += _mm_movemask_epi8(checkDominanceSimd(type, b.load(), cand));
        }
      }
    });
    const double scalar = seconds([&] {
      for (int r = 0; r < rounds; ++r) {
        const int cand = static_cast<int>(r * 2654435761u);
        for (int v : plain) hits += checkDominance(type, v, cand);
      }
    });
    sink = sink + hits;
    const double n = rounds * 4096.0;
    std::printf("dominance type=%d four-lane=%.3g ints/s scalar=%.3g ints/s\n", static_cast<int>(type), n / simd,
                n / scalar);
  }

  // SimdVector inserts at random positions up to 2000 elements.
  {
    const int rounds = 200;
    const double t = seconds([&] {
      for (int r = 0; r < rounds; ++r) {
        SimdVector<int> v;
        // The modulus is size + 1 so that appending is possible too, and the first insert into the
        // empty vector gets position 0. Drawing the position is part of the measured time.
        for (int i = 0; i < 2000; ++i) v.insert(rng() % (v.size() + 1), i);
        sink = sink + v[0];
      }
    });
    std::printf("simd_vector inserts/s=%.3g (2000 elements)\n", rounds * 2000.0 / t);
  }

  // Rank-1 extensions: 20 cuts per family over 50 vertices.
  {
    instance::SubproblemInstanceData d;
    d.setupData.vertexCount = 50;
    auto memory = [&] {
      std::vector<std::uint32_t> m;
      // Keeps about a third of the vertices, in ascending order and without duplicates.
      for (std::uint32_t v = 0; v < 50; ++v)
        if (rng() % 3 == 0) m.push_back(v);
      return m;
    };
    for (int j = 0; j < 20; ++j) {
      cuts::SrCutInfo<3, 2> a;
      for (auto& m : a.members) m = {static_cast<std::uint32_t>(rng() % 50), 1};
      a.neighbours = memory();
      a.violation = 1000;
      d.setupData.cutList<1>().push_back(a);
      cuts::SrCutInfo<4, 3> b;
      for (auto& m : b.members) m = {static_cast<std::uint32_t>(rng() % 50), 1};
      b.neighbours = memory();
      b.violation = 1000;
      d.setupData.cutList<3>().push_back(b);
    }
    d.sr1VE_S.setupData();
    d.sr2VE_S.setupData();
    LabelVE_S l;
    const int steps = 2000000;
    const double t = seconds([&] {
      for (int s = 0; s < steps; ++s) {
        const auto next = static_cast<std::uint32_t>(rng() % 50);
        // Both updates are computed before the label changes, so the second family sees the same
        // old vertex and memory as the first. The label is carried from step to step and not
        // reset, so each extension depends on the one before.
        const auto [c1, m1] = d.sr1VE_S.calcUpdate(l, next);
        const auto [c2, m2] = d.sr2VE_S.calcUpdate(l, next);
        l.vertex = next;
        d.sr1VE_S.setMemory(l, m1);
        d.sr2VE_S.setMemory(l, m2);
        l.cost += c1 + c2;
      }
    });
    sink = sink + l.cost;
    std::printf("rank1 extensions/s=%.3g (two families, 20 cuts each)\n", steps / t);
  }

  // Sorting batches of VE_S labels.
  {
    std::vector<LabelVE_S> batch(256);
    const int rounds = 5000;
    const double t = seconds([&] {
      for (int r = 0; r < rounds; ++r) {
        // Refilled every round, since otherwise all rounds after the first would sort an already
        // sorted batch. With 16 resource values for 256 labels, ties are certain and the cost
        // comparison is exercised; the refill is timed as well.
        for (auto& l : batch) {
          l.resources[0] = static_cast<int>(rng() % 16);
          l.cost = static_cast<std::int64_t>(rng() % 1000);
        }
        std::sort(batch.begin(), batch.end());
      }
    });
    std::printf("label sort labels/s=%.3g (batches of 256)\n", rounds * 256.0 / t);
  }
  // The exit status is 1 only if the accumulated sum happens to be 42; it says nothing about the
  // speeds.
  return sink == 42 ? 1 : 0;
}
