// The fixed-shape producers: every placement of one numerator pattern on
// distinct used vertices, one task per first member.

#include <array>
#include <initializer_list>
#include <vector>

#include "cuts/separator.hpp"
#include "cuts/separator_lanes.hpp"

namespace ravlen::cuts {

namespace {

// Members after the first, grouped: a group's members ascend; a group
// starts above the first member (afterFirst) or anywhere, and skips the
// members of earlier groups.
struct Group {
  unsigned size;
  std::uint8_t num;
  bool afterFirst;
};

struct MemberSpec {
  std::uint8_t num;
  bool firstOfGroup;
  bool afterFirst;
};

}  // namespace

class FixedShapeRunner {
 public:
  // Enumerates the placements of one task (first member a) in lexicographic
  // order of the other members, keeping partial lane sums per depth.
  template <std::size_t I, Separator::Quot Q>
  static void task(const Separator& s, unsigned a, std::uint8_t numA, const std::array<MemberSpec, 9>& specs,
                   std::vector<SrCutShape<I>>& out) {
    constexpr unsigned n = SrCutShape<I>::kNumVertices;
    constexpr unsigned m = SrCutShape<I>::kDenominator;
    const unsigned used = static_cast<unsigned>(s.numUsed_);
    std::vector<ByteBlock> sums((n - 1) * s.numBlocks_);
    std::vector<std::uint8_t> chosen(used, 0);
    Separator::Placement p;
    p.n = n;
    p.idx[0] = a;
    p.num[0] = numA;
    for (unsigned k = 1; k < n; ++k) p.num[k] = specs[k].num;
    s.accumulate(sums.data(), nullptr, a, numA);
    chosen[a] = 1;
    auto level = [&](unsigned depth) { return &sums[depth * s.numBlocks_]; };
    auto rec = [&](auto& self, unsigned k) -> void {
      const MemberSpec& spec = specs[k];
      const unsigned start = spec.firstOfGroup ? (spec.afterFirst ? a + 1 : 0) : p.idx[k - 1] + 1;
      for (unsigned x = start; x < used; ++x) {
        if (chosen[x] != 0) continue;
        p.idx[k] = x;
        if (k + 1 == n) {
          std::uint64_t lhs = s.laneLhs<Q>(level(k - 1), x, spec.num);
          if (!s.irregular_.empty()) lhs += s.irregularLhs(p, m);
          s.tryCut<I>(p, lhs, out);
          continue;
        }
        s.accumulate(level(k), level(k - 1), x, spec.num);
        chosen[x] = 1;
        self(self, k + 1);
        chosen[x] = 0;
      }
    };
    rec(rec, 1);
  }

  template <std::size_t I, Separator::Quot Q>
  static void run(Separator& s, unsigned minUsed, unsigned tasksBelowUsed, std::uint8_t numA,
                  std::initializer_list<Group> groups) {
    if (s.atCap() || s.numUsed_ < minUsed) return;
    std::array<MemberSpec, 9> specs{};
    unsigned k = 1;
    for (const Group& g : groups) {
      for (unsigned j = 0; j < g.size; ++j) specs[k++] = MemberSpec{g.num, j == 0, g.afterFirst};
    }
    const unsigned tasks = static_cast<unsigned>(s.numUsed_) - tasksBelowUsed;
    s.runTasks<I>(tasks, [&](unsigned a, std::vector<SrCutShape<I>>& out) { task<I, Q>(s, a, numA, specs, out); });
    s.postProcess<I>();
  }
};

void Separator::solve12() {
  if (atCap() || numUsed_ < 1) return;
  auto& out = std::get<0>(candidates_);
  Placement p;
  p.n = 1;
  p.num[0] = 1;
  for (unsigned a = 0; a < numUsed_; ++a) {
    p.idx[0] = a;
    std::uint64_t lhs = laneLhs<Quot::Shr1>(nullptr, a, 1);
    if (!irregular_.empty()) lhs += irregularLhs(p, 2);
    tryCut<0>(p, lhs, out);
  }
  postProcess<0>();
}

// Task counts: the table's first-member ranges, as U minus the value given.
void Separator::solve32() { FixedShapeRunner::run<1, Quot::Shr1>(*this, 3, 2, 1, {{2, 1, true}}); }
void Separator::solve52() { FixedShapeRunner::run<2, Quot::Shr1>(*this, 5, 4, 1, {{4, 1, true}}); }
void Separator::solve43() { FixedShapeRunner::run<3, Quot::Mul11Shr5>(*this, 4, 0, 2, {{3, 1, false}}); }
void Separator::solve53_1() { FixedShapeRunner::run<4, Quot::Mul11Shr5>(*this, 5, 4, 1, {{4, 1, true}}); }
void Separator::solve53_2() {
  FixedShapeRunner::run<4, Quot::Mul11Shr5>(*this, 5, 2, 2, {{2, 2, true}, {2, 1, false}});
}
void Separator::solve54_1() { FixedShapeRunner::run<5, Quot::Shr2>(*this, 5, 1, 2, {{1, 2, true}, {3, 1, false}}); }
void Separator::solve54_2() { FixedShapeRunner::run<5, Quot::Shr2>(*this, 5, 0, 3, {{4, 1, false}}); }
void Separator::solve54_3() {
  FixedShapeRunner::run<5, Quot::Shr2>(*this, 5, 1, 3, {{1, 3, true}, {2, 2, false}, {1, 1, false}});
}
void Separator::solve55() {
  FixedShapeRunner::run<6, Quot::Mul7Shr5>(*this, 5, 0, 3, {{2, 2, false}, {2, 1, false}});
}

}  // namespace ravlen::cuts
