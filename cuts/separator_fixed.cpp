// The fixed-shape producers: every placement of one numerator pattern on
// distinct used vertices, one task per first member.

#include <algorithm>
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

// Per position k of a member: what the members after it may add to each
// path's sum at most, in lanes and for the irregular paths.
struct Ahead {
  std::array<std::vector<ByteBlock>, 9> lanes;
  std::array<std::vector<std::uint32_t>, 9> irregular;
  // Where every later position belongs to the member's own group, whose
  // members ascend: the largest numerator of the later positions, by which
  // the visits of used indices above the member's (suffix, per index) cap
  // the raise; 0 elsewhere.
  std::array<std::uint8_t, 9> suffixNum{};
  std::vector<ByteBlock> suffix;
  std::vector<std::uint32_t> suffixIrregular;  // per index, then irregular path
  // Whether the greatest gains of the later positions stay below the
  // violation limit, so that the prefix's own lhs with them can rule a
  // member out.
  std::array<bool, 9> sum{};
};

}  // namespace

class FixedShapeRunner {
 public:
  // Enumerates the placements of one task (first member a) in lexicographic
  // order of the other members, keeping partial lane sums per depth.
  //
  // Members are screened before their lanes are summed: adding a member
  // with numerator n raises a path's quotient by at most
  // ceil(n x visits / M), so a placement's lhs is at most the lhs of a
  // prefix plus the gains (those rises times the path weights, summed over
  // the paths visiting the member) of the members still to come. A member
  // whose bound, with the greatest gains for the later positions, is not
  // violated is skipped with its whole subtree. In set-partitioning
  // solutions a gain is about 1, so most placements are never summed.
  //
  // That screen sums gains over paths, and so it passes nearly every
  // prefix short of the last member. A member that passes it is screened
  // again path by path: each of the r members still to come adds at most
  // its numerator times the path's largest visit count, so the prefix's
  // lane sums raised by that much bound every placement below it. Paths
  // that stay below the denominator then add nothing, which on
  // set-partitioning solutions leaves most prefixes of three and four
  // members without hope before their lanes are accumulated. Where the
  // members to come all belong to the member's own group, they lie above
  // it, so their visits of the path above it cap the raise as well. The
  // bound runs at the positions where the members to come, on a path that
  // meets the prefix once, stay below the denominator, or where that cap
  // may hold them there (denominators above 2). Where the later
  // positions' greatest gains alone stay below the violation limit, the
  // prefix's own lhs with the member, plus those gains, bounds as well; the
  // lesser bound screens. Both bound from above, so the cuts found are the
  // same.
  template <std::size_t I, bool kAhead>
  static void task(const Separator& s, unsigned a, std::uint8_t numA, const std::array<MemberSpec, 9>& specs,
                   const std::array<std::vector<std::uint64_t>, 9>& gain, const std::array<std::uint64_t, 9>& rest,
                   const Ahead& ahead, std::int64_t limit, std::vector<SrCutShape<I>>& out) {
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
    StopPoll stop(s.exec_.stop);
    auto rec = [&](auto& self, unsigned k) -> void {
      const MemberSpec& spec = specs[k];
      const unsigned start = spec.firstOfGroup ? (spec.afterFirst ? a + 1 : 0) : p.idx[k - 1] + 1;
      Separator::Placement prefix = p;
      prefix.n = k;
      std::uint64_t base = s.laneLhs<m>(level(k - 1), Separator::kNone, 0);
      if (!s.irregular_.empty()) base += s.irregularLhs(prefix, m);
      base += rest[k];
      // base + gain > limit, without overflow: gains and bases stay far
      // below 2^62.
      const std::int64_t need = limit - static_cast<std::int64_t>(base);
      const std::uint64_t* g = gain[k].data();
      for (unsigned x = start; x < used; ++x) {
        if (static_cast<std::int64_t>(g[x]) <= need || chosen[x] != 0) continue;
        if (stop()) return;
        p.idx[k] = x;
        if (k + 1 == n) {
          std::uint64_t lhs = s.laneLhs<m>(level(k - 1), x, spec.num);
          if (!s.irregular_.empty()) lhs += s.irregularLhs(p, m);
          s.tryCut<I>(p, lhs, out);
          continue;
        }
        if (kAhead && (ahead.sum[k] || !ahead.lanes[k].empty())) {
          // Raised path by path, or the prefix's own lhs plus the later
          // positions' greatest gains.
          const bool raise = !ahead.lanes[k].empty();
          const std::uint8_t capNum = ahead.suffixNum[k];
          const ByteBlock* cap = capNum != 0 ? &ahead.suffix[x * s.numBlocks_] : nullptr;
          auto [plain, bound] =
              s.laneBounds<m>(level(k - 1), x, spec.num, raise ? ahead.lanes[k].data() : nullptr, cap, capNum);
          if (!s.irregular_.empty()) {
            prefix.n = k + 1;
            prefix.idx[k] = x;
            const std::size_t irregulars = s.irregular_.size();
            for (std::size_t i = 0; i < irregulars; ++i) {
              const std::uint32_t* row = &s.irregularCounts_[i * used];
              std::uint64_t t = 0;
              if (raise) {
                t = ahead.irregular[k][i];
                if (capNum != 0)
                  t = std::min<std::uint64_t>(t, std::uint64_t{capNum} * ahead.suffixIrregular[x * irregulars + i]);
              }
              std::uint64_t own = 0;
              for (unsigned j = 0; j <= k; ++j) own += std::uint64_t{prefix.num[j]} * row[prefix.idx[j]];
              plain += own / m * s.irregularWeights_[i];
              bound += (own + t) / m * s.irregularWeights_[i];
            }
          }
          if (!raise) bound = UINT64_MAX;
          if (ahead.sum[k]) bound = std::min(bound, plain + rest[k]);
          if (static_cast<std::int64_t>(bound) <= limit) continue;
        }
        s.accumulate(level(k), level(k - 1), x, spec.num);
        chosen[x] = 1;
        self(self, k + 1);
        chosen[x] = 0;
      }
    };
    rec(rec, 1);
  }

  // Per used index: the most its visits can add to a placement's lhs as a
  // member with numerator num, in 1/128 units.
  static std::vector<std::uint64_t> gainOf(const Separator& s, std::uint8_t num, unsigned m) {
    std::vector<std::uint64_t> gain(s.numUsed_, 0);
    for (unsigned u = 0; u < s.numUsed_; ++u) {
      for (std::uint64_t p = 0; p < s.numPaths_; ++p) {
        const std::uint64_t visits = s.visitsOf(p, u);
        if (visits == 0) continue;
        const std::uint32_t irr = s.irregularOf_[p];
        const std::uint64_t weight =
            irr != Separator::kNone ? s.irregularWeights_[irr] : s.weights_[p / 16].at(p % 16);
        gain[u] += (visits * num + m - 1) / m * weight;
      }
    }
    return gain;
  }

  template <std::size_t I>
  static void run(Separator& s, unsigned minUsed, unsigned tasksBelowUsed, std::uint8_t numA,
                  std::initializer_list<Group> groups) {
    if (s.atCap() || s.numUsed_ < minUsed || s.stopped()) return;
    std::array<MemberSpec, 9> specs{};
    unsigned k = 1;
    for (const Group& g : groups) {
      for (unsigned j = 0; j < g.size; ++j) specs[k++] = MemberSpec{g.num, j == 0, g.afterFirst};
    }
    // Gains per position and the greatest gains of the positions after it.
    constexpr unsigned n = SrCutShape<I>::kNumVertices;
    std::array<std::vector<std::uint64_t>, 9> gain;
    std::array<std::uint64_t, 9> rest{};
    for (unsigned j = 1; j < n; ++j) {
      gain[j] = j > 1 && specs[j].num == specs[j - 1].num ? gain[j - 1]
                                                           : gainOf(s, specs[j].num, SrCutShape<I>::kDenominator);
    }
    for (unsigned j = n - 1; j > 1; --j)
      rest[j - 1] = rest[j] + (gain[j].empty() ? 0 : *std::max_element(gain[j].begin(), gain[j].end()));
    // Each path's largest visit count of a used vertex, then per position
    // the members after it times their largest numerator times that.
    std::vector<ByteBlock> most(s.numBlocks_);
    for (unsigned u = 0; u < s.numUsed_; ++u) {
      const ByteBlock* c = s.counts(u);
      for (std::uint64_t b = 0; b < s.numBlocks_; ++b) most[b].store(_mm_max_epu8(most[b].load(), c[b].load()));
    }
    std::vector<std::uint32_t> mostIrregular(s.irregular_.size(), 0);
    for (std::size_t i = 0; i < s.irregular_.size(); ++i)
      for (unsigned u = 0; u < s.numUsed_; ++u)
        mostIrregular[i] = std::max(mostIrregular[i], s.irregularCounts_[i * s.numUsed_ + u]);
    Ahead ahead;
    bool anySuffix = false;
    for (unsigned j = 1; j + 1 < n; ++j) {
      unsigned numMax = 0;
      bool sameGroup = true;
      for (unsigned q = j + 1; q < n; ++q) {
        numMax = std::max<unsigned>(numMax, specs[q].num);
        sameGroup = sameGroup && !specs[q].firstOfGroup;
      }
      const std::uint32_t factor = (n - 1 - j) * numMax;
      // Where the members to come could lift a path that meets the prefix
      // once to a quotient of its own, the bound passes nearly every member,
      // unless the members above this one are few on most paths; with a
      // denominator of 2 one such member is enough, and most paths have one.
      constexpr unsigned m = SrCutShape<I>::kDenominator;
      if (factor + 1 >= m && !(sameGroup && m > 2)) continue;
      if (sameGroup) {
        ahead.suffixNum[j] = static_cast<std::uint8_t>(numMax);
        anySuffix = true;
      }
      ahead.lanes[j].resize(s.numBlocks_);
      for (std::uint64_t b = 0; b < s.numBlocks_; ++b)
        for (unsigned l = 0; l < 16; ++l)
          ahead.lanes[j][b].lanes[l] =
              static_cast<std::uint8_t>(std::min<std::uint32_t>(255, factor * most[b].lanes[l]));
      ahead.irregular[j].resize(s.irregular_.size());
      for (std::size_t i = 0; i < s.irregular_.size(); ++i) ahead.irregular[j][i] = factor * mostIrregular[i];
    }
    if (anySuffix) {
      const std::size_t irregulars = s.irregular_.size();
      ahead.suffix.assign(s.numUsed_ * s.numBlocks_, ByteBlock{});
      ahead.suffixIrregular.assign(s.numUsed_ * irregulars, 0);
      for (unsigned u = static_cast<unsigned>(s.numUsed_) - 1; u-- > 0;) {
        const ByteBlock* c = s.counts(u + 1);
        for (std::uint64_t b = 0; b < s.numBlocks_; ++b)
          ahead.suffix[u * s.numBlocks_ + b].store(
              _mm_adds_epu8(ahead.suffix[(u + 1) * s.numBlocks_ + b].load(), c[b].load()));
        for (std::size_t i = 0; i < irregulars; ++i)
          ahead.suffixIrregular[u * irregulars + i] =
              ahead.suffixIrregular[(u + 1) * irregulars + i] + s.irregularCounts_[i * s.numUsed_ + u + 1];
      }
    }
    const unsigned tasks = static_cast<unsigned>(s.numUsed_) - tasksBelowUsed;
    // The screens run over every member of every prefix, so they compare
    // integers: an lhs v (in 1/128 units) is violated exactly when v >
    // floor(128 (rhs + min violation)), the double test's threshold.
    unsigned total = numA;
    for (unsigned j = 1; j < n; ++j) total += specs[j].num;
    const std::int64_t limit = s.violationLimit(static_cast<unsigned char>(total / SrCutShape<I>::kDenominator));
    for (unsigned j = 1; j + 1 < n; ++j)
      ahead.sum[j] = static_cast<std::int64_t>(rest[j]) < limit;
    // Shapes without such a position run the loop without the test.
    const bool any = std::any_of(ahead.lanes.begin(), ahead.lanes.end(), [](const auto& l) { return !l.empty(); }) ||
                     std::any_of(ahead.sum.begin(), ahead.sum.end(), [](bool b) { return b; });
    s.runTasks<I>(tasks, [&](unsigned a, std::vector<SrCutShape<I>>& out) {
      if (any)
        task<I, true>(s, a, numA, specs, gain, rest, ahead, limit, out);
      else
        task<I, false>(s, a, numA, specs, gain, rest, ahead, limit, out);
    });
    s.postProcess<I>();
  }
};

void Separator::solve12() {
  if (atCap() || numUsed_ < 1 || stopped()) return;
  auto& out = std::get<0>(candidates_);
  Placement p;
  p.n = 1;
  p.num[0] = 1;
  for (unsigned a = 0; a < numUsed_; ++a) {
    p.idx[0] = a;
    std::uint64_t lhs = laneLhs<2>(nullptr, a, 1);
    if (!irregular_.empty()) lhs += irregularLhs(p, 2);
    tryCut<0>(p, lhs, out);
  }
  postProcess<0>();
}

// Task counts: the table's first-member ranges, as U minus the value given.
void Separator::solve32() { FixedShapeRunner::run<1>(*this, 3, 2, 1, {{2, 1, true}}); }
void Separator::solve52() { FixedShapeRunner::run<2>(*this, 5, 4, 1, {{4, 1, true}}); }
void Separator::solve43() { FixedShapeRunner::run<3>(*this, 4, 0, 2, {{3, 1, false}}); }
void Separator::solve53_1() { FixedShapeRunner::run<4>(*this, 5, 4, 1, {{4, 1, true}}); }
void Separator::solve53_2() {
  FixedShapeRunner::run<4>(*this, 5, 2, 2, {{2, 2, true}, {2, 1, false}});
}
void Separator::solve54_1() { FixedShapeRunner::run<5>(*this, 5, 1, 2, {{1, 2, true}, {3, 1, false}}); }
void Separator::solve54_2() { FixedShapeRunner::run<5>(*this, 5, 0, 3, {{4, 1, false}}); }
void Separator::solve54_3() {
  FixedShapeRunner::run<5>(*this, 5, 1, 3, {{1, 3, true}, {2, 2, false}, {1, 1, false}});
}
void Separator::solve55() {
  FixedShapeRunner::run<6>(*this, 5, 0, 3, {{2, 2, false}, {2, 1, false}});
}

}  // namespace ravlen::cuts
