// The elementary search: cuts with members S and extra vertex g, the
// members with multiplier 1/|S| and g with (|S| - 1)/|S|, grown from single
// fractional paths by one local-search move per candidate g.

#include <algorithm>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "cuts/separator.hpp"
#include "cuts/separator_lanes.hpp"

namespace ravlen::cuts {

// Scores candidate cuts as left-hand sides in units of 1/128, so 128 stands for the right-hand
// side 1. solveElementary first fills pathNeighbours_, whose sorted lists improveElementary needs,
// then starts from the vertices of a path and tries used vertices outside the list as g. Each
// trial list goes through getContribution to the checkViolation of its size, which adds the lane
// kernel here and the scalar sum of the irregular paths. A violated list passes through
// createElementaryCut to tryCut, which fills the candidate list of its shape, and postProcess runs
// once all paths are done.
class ElementaryRunner {
 public:
  // Alternative index of the shape <Size + 1, Size>.
  static constexpr std::size_t shapeOf(unsigned size) {
    // Sizes 2, 3 and 4 map to 1, 3 and 5, and from 5 on the alternatives are consecutive: 5 gives
    // 7, 8 gives 10. The static_assert in createCut checks this against the order of the shapes.
    return size == 2 ? 1 : (size == 3 ? 3 : (size == 4 ? 5 : size + 2));
  }

  template <unsigned Size>
  static constexpr Separator::Quot quotOf() {
    using Q = Separator::Quot;
    if constexpr (Size == 2) return Q::Shr1;
    else if constexpr (Size == 3) return Q::Mul11Shr5;
    else if constexpr (Size == 4) return Q::Shr2;
    else if constexpr (Size == 5) return Q::Mul14Shr6;
    else if constexpr (Size == 6) return Q::Mul11Shr6;
    else if constexpr (Size == 7) return Q::Mul19Shr7;
    else return Q::Shr3;
  }

  // Left-hand side over the lanes: members' visits plus (Size - 1) times
  // g's visits, divided by Size, times the weights.
  template <unsigned Size>
  static std::uint64_t lanes(const Separator& s, unsigned g, const std::vector<unsigned>& list) {
    constexpr Separator::Quot q = quotOf<Size>();
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = zero;
    std::array<const ByteBlock*, Size> rows;
    for (unsigned k = 0; k < Size; ++k) rows[k] = s.counts(list[k]);
    const ByteBlock* cg = s.counts(g);
    for (std::uint64_t b = 0; b < s.numBlocks_; ++b) {
      // With Size 3, a path visiting g and one member once sums to 2 + 1 = 3 and counts once; g
      // alone gives 2 and counts nothing, and without g all three members are needed.
      __m128i v = lanes::mulSmall(cg[b].load(), Size - 1);
      for (unsigned k = 0; k < Size; ++k) v = _mm_add_epi8(v, rows[k][b].load());
      __m128i quot;
      if constexpr (q == Separator::Quot::Shr1) quot = lanes::shr<1>(v);
      else if constexpr (q == Separator::Quot::Shr2) quot = lanes::shr<2>(v);
      else if constexpr (q == Separator::Quot::Shr3) quot = lanes::shr<3>(v);
      else if constexpr (q == Separator::Quot::Mul11Shr5) quot = lanes::shr<5>(lanes::times(v, 11));
      else if constexpr (q == Separator::Quot::Mul14Shr6) quot = lanes::shr<6>(lanes::times(v, 14));
      else if constexpr (q == Separator::Quot::Mul11Shr6) quot = lanes::shr<6>(lanes::times(v, 11));
      else quot = lanes::shr<7>(lanes::times(v, 19));
      acc = _mm_add_epi64(acc, _mm_sad_epu8(lanes::mulBytes(quot, s.weights_[b].load()), zero));
    }
    return lanes::horizontal(acc);
  }

  // g takes slot 0 and the members follow, so the list must hold 1 to 8 entries to fit the nine
  // slots and keep the numerator from wrapping.
  static Separator::Placement placement(unsigned g, const std::vector<unsigned>& list) {
    Separator::Placement p;
    p.n = static_cast<unsigned>(list.size()) + 1;
    p.idx[0] = g;
    p.num[0] = static_cast<std::uint8_t>(list.size() - 1);
    for (std::size_t k = 0; k < list.size(); ++k) {
      p.idx[k + 1] = list[k];
      p.num[k + 1] = 1;
    }
    return p;
  }
};

template <unsigned Size>
std::uint32_t Separator::checkViolation(unsigned g, const std::vector<unsigned>& list) const {
  if (list.size() != Size) return 0;
  std::uint64_t lhs = ElementaryRunner::lanes<Size>(*this, g, list);
  if (!irregular_.empty()) lhs += irregularLhs(ElementaryRunner::placement(g, list), Size);
  // Saturates rather than wraps, so a huge left-hand side still compares as the larger one.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(lhs, 0xFFFFFFFFu));
}

std::uint32_t Separator::getContribution(unsigned g, const std::vector<unsigned>& list) const {
  switch (list.size()) {
    case 2: return checkViolation<2>(g, list);
    case 3: return checkViolation<3>(g, list);
    case 4: return checkViolation<4>(g, list);
    case 5: return checkViolation<5>(g, list);
    case 6: return checkViolation<6>(g, list);
    case 7: return checkViolation<7>(g, list);
    case 8: return checkViolation<8>(g, list);
    // Lists of fewer than 2 or more than 8 members score 0, so the search can try them without a
    // check of its own and never prefers them.
    default: return 0;
  }
}

// Makes at most one move and returns the score of the list as it then stands. The list is edited
// in place, and the trimming below stays even when no move improves it.
std::uint32_t Separator::improveElementary(unsigned g, std::vector<unsigned>& list) const {
  const std::vector<unsigned>& near = pathNeighbours_[g];
  // Members that share no fractional path with g are dropped before the base score is taken.
  std::erase_if(list, [&](unsigned u) { return !std::binary_search(near.begin(), near.end(), u); });
  const std::uint32_t base = getContribution(g, list);
  auto inList = [&](unsigned u) { return std::find(list.begin(), list.end(), u) != list.end(); };

  // {value, kind (0 add, 1 remove, 2 swap), vertex in, vertex out}.
  using Move = std::tuple<std::uint32_t, int, std::uint32_t, std::uint32_t>;
  Move add{0, 0, 0, kNone}, remove{0, 1, 0, kNone}, swap{0, 2, 0, kNone};
  std::vector<unsigned> trial;
  trial.reserve(list.size() + 1);
  // Adding stops at 7 members; a list of 8 can only come from a starting path and can then only
  // shrink or swap.
  if (list.size() <= 6) {
    for (unsigned u : near) {
      if (inList(u)) continue;
      trial.assign(list.begin(), list.end());
      trial.push_back(u);
      const std::uint32_t v = getContribution(g, trial);
      // The strict comparison keeps the lowest index among equal scores, and a score of 0 is never
      // recorded as a move.
      if (v > std::get<0>(add)) add = Move{v, 0, u, kNone};
    }
  }
  for (std::size_t k = 0; k < list.size(); ++k) {
    trial.assign(list.begin(), list.end());
    trial.erase(trial.begin() + static_cast<std::ptrdiff_t>(k));
    const std::uint32_t v = getContribution(g, trial);
    if (v > std::get<0>(remove)) remove = Move{v, 1, list[k], kNone};
  }
  for (unsigned u : near) {
    if (inList(u)) continue;
    for (std::size_t k = 0; k < list.size(); ++k) {
      trial.assign(list.begin(), list.end());
      trial[k] = u;
      const std::uint32_t v = getContribution(g, trial);
      if (v > std::get<0>(swap)) swap = Move{v, 2, u, list[k]};
    }
  }
  // Tuples compare by value first and then by kind, so on equal values a swap beats a removal and
  // a removal beats an addition. If all three score 140 and the base is 130, the swap is made;
  // with a base of 140 the list stays.
  const Move best = std::max({add, remove, swap});
  if (base >= std::get<0>(best)) return base;
  switch (std::get<1>(best)) {
    case 0: list.push_back(std::get<2>(best)); break;
    case 1: std::erase(list, std::get<2>(best)); break;
    default:
      list.push_back(std::get<2>(best));
      // Erasing by value removes exactly one entry because the list has no duplicates. The new
      // vertex lands at the end instead of in the old slot, which does not change the sum.
      std::erase(list, std::get<3>(best));
      break;
  }
  return std::get<0>(best);
}

template <unsigned Size>
void Separator::createCut(unsigned g, const std::vector<unsigned>& list, std::int64_t violation) {
  static_assert(Size >= 2 && Size <= 8, "elementary cuts have 2 to 8 members");
  constexpr std::size_t shape = ElementaryRunner::shapeOf(Size);
  static_assert(SrCutShape<shape>::kNumVertices == Size + 1 && SrCutShape<shape>::kDenominator == Size);
  // Adding 128 turns the violation back into the left-hand side that tryCut takes: a value of 160
  // arrives here as 32 and leaves as 160.
  tryCut<shape>(ElementaryRunner::placement(g, list), static_cast<std::uint64_t>(violation + 128),
                std::get<shape>(candidates_));
}

void Separator::createElementaryCut(unsigned g, const std::vector<unsigned>& list, std::uint32_t value) {
  // The right-hand side is 1 for every size n, as the numerators total 2n - 1 and (2n - 1) / n
  // rounds down to 1.
  const std::int64_t violation = static_cast<std::int64_t>(value) - 128;
  const std::size_t n = list.size();
  if (n > 8) throw std::logic_error("createElementaryCut: an elementary cut has at most 8 members");
  if (n < 2) return;
  // The family index plus one is the number of bits that hold a remainder below n: one for 2, two
  // for 3 and 4, three for 5 to 8.
  if (!family_[n == 2 ? 0 : (n <= 4 ? 1 : 2)]) return;
  switch (n) {
    case 2: createCut<2>(g, list, violation); break;
    case 3: createCut<3>(g, list, violation); break;
    case 4: createCut<4>(g, list, violation); break;
    case 5: createCut<5>(g, list, violation); break;
    case 6: createCut<6>(g, list, violation); break;
    case 7: createCut<7>(g, list, violation); break;
    default: createCut<8>(g, list, violation); break;
  }
}

void Separator::solveElementary() {
  if (atCap() || stopped()) return;
  const unsigned used = static_cast<unsigned>(numUsed_);
  pathNeighbours_.resize(used);
  std::vector<unsigned> list;
  auto usedOf = [&](const FractionalPath& path) {
    list.clear();
    for (model::VertexId v : path.vertices) {
      const std::uint32_t u = idToIdx_[model::value(v)];
      if (u != kNone) list.push_back(u);
    }
    // Sorting brings repeated visits together, which the duplicate test on starting paths relies
    // on.
    std::sort(list.begin(), list.end());
  };
  for (const FractionalPath& path : paths_) {
    usedOf(path);
    // Paths that are too long or repeat a vertex still contribute neighbours, though they are not
    // used as starting lists.
    for (unsigned a : list)
      for (unsigned b : list)
        if (a != b) pathNeighbours_[a].push_back(b);
  }
  for (auto& near : pathNeighbours_) {
    std::sort(near.begin(), near.end());
    // Two vertices can meet on several paths, so duplicates are removed to avoid scoring the same
    // move twice.
    near.erase(std::unique(near.begin(), near.end()), near.end());
  }
  bool found = false;
  for (const FractionalPath& path : paths_) {
    if (stopped()) break;
    usedOf(path);
    if (list.size() < 2 || list.size() > 8 || std::adjacent_find(list.begin(), list.end()) != list.end()) continue;
    for (unsigned g = 0; g < used; ++g) {
      if (std::find(list.begin(), list.end(), g) != list.end()) continue;
      const std::uint32_t value = improveElementary(g, list);
      if (isViolated(static_cast<double>(value), 1)) {
        createElementaryCut(g, list, value);
        // Only records that post-processing is worth running; the family switch or tryCut may
        // still have turned the cut down.
        found = true;
      }
    }
  }
  // The lists are appended to, so they must be empty before the next round; this also runs after
  // an early stop.
  for (auto& near : pathNeighbours_) near.clear();
  if (!found) return;
  // These are the alternatives shapeOf gives for 2 to 8 members.
  postProcess<1>();
  postProcess<3>();
  postProcess<5>();
  postProcess<7>();
  postProcess<8>();
  postProcess<9>();
  postProcess<10>();
}

}  // namespace ravlen::cuts
