// Differential tests of the producers on random fractional paths (weights
// above and below 1, repeated visits, lane sums and totals past a byte)
// against scalar double-precision references.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <string>

#include "cuts/separator_test_util.hpp"
#include "master/lp_builder.hpp"

namespace ravlen::cuts {
namespace {

using testing::CutKey;
using testing::keyOf;
using testing::RefPath;
using testing::refLhs;
using testing::SepNet;
using testing::difference;
using testing::keys;
using testing::load;
using testing::randomPaths;

constexpr unsigned kCustomers = 11;

struct Producer {
  const char* name;
  void (Separator::*run)();
  std::vector<unsigned> numerators;  // descending
  unsigned denominator;
};

const std::vector<Producer>& producers() {
  static const std::vector<Producer> table{
      {"solve12", &Separator::solve12, {1}, 2},
      {"solve32", &Separator::solve32, {1, 1, 1}, 2},
      {"solve52", &Separator::solve52, {1, 1, 1, 1, 1}, 2},
      {"solve43", &Separator::solve43, {2, 1, 1, 1}, 3},
      {"solve53_1", &Separator::solve53_1, {1, 1, 1, 1, 1}, 3},
      {"solve53_2", &Separator::solve53_2, {2, 2, 2, 1, 1}, 3},
      {"solve54_1", &Separator::solve54_1, {2, 2, 1, 1, 1}, 4},
      {"solve54_2", &Separator::solve54_2, {3, 1, 1, 1, 1}, 4},
      {"solve54_3", &Separator::solve54_3, {3, 3, 2, 2, 1}, 4},
      {"solve55", &Separator::solve55, {3, 2, 2, 1, 1}, 5},
  };
  return table;
}

std::vector<unsigned> usedVertices(const Separator& sep) {
  std::vector<unsigned> out;
  for (unsigned i = 0; i < sep.usedCount(); ++i) out.push_back(sep.idxToId(i));
  return out;
}

// Every placement of the numerators on distinct used vertices violated by
// more than the minimum violation, as keys of the given shape.
std::set<CutKey> referenceHits(const std::vector<unsigned>& used, const Producer& pr, std::size_t shape,
                               const std::vector<RefPath>& paths, double minViolation) {
  std::set<CutKey> out;
  unsigned sum = 0;
  for (unsigned n : pr.numerators) sum += n;
  const unsigned rhs = sum / pr.denominator;
  std::vector<std::pair<unsigned, unsigned>> members(pr.numerators.size());
  std::vector<unsigned> pick(pr.numerators.size());
  auto rec = [&](auto& self, std::size_t pos) -> void {
    if (pos == pick.size()) {
      for (std::size_t k = 0; k < pick.size(); ++k) members[k] = {used[pick[k]], pr.numerators[k]};
      if (refLhs(members, pr.denominator, paths) <= rhs + minViolation) return;
      CutKey key{shape};
      for (const auto& [v, n] : members) key.push_back((std::uint64_t{v} << 8) | n);
      std::sort(key.begin() + 1, key.end());
      out.insert(key);
      return;
    }
    const bool ascending = pos > 0 && pr.numerators[pos] == pr.numerators[pos - 1];
    for (unsigned x = ascending ? pick[pos - 1] + 1 : 0; x < used.size(); ++x) {
      if (std::find(pick.begin(), pick.begin() + static_cast<std::ptrdiff_t>(pos), x) !=
          pick.begin() + static_cast<std::ptrdiff_t>(pos))
        continue;
      pick[pos] = x;
      self(self, pos + 1);
    }
  };
  rec(rec, 0);
  return out;
}

std::size_t shapeOf(const Producer& pr) {
  static const std::map<std::pair<std::size_t, unsigned>, std::size_t> shapes{
      {{1, 2}, 0}, {{3, 2}, 1}, {{5, 2}, 2}, {{4, 3}, 3}, {{5, 3}, 4}, {{5, 4}, 5}, {{5, 5}, 6}};
  return shapes.at({pr.numerators.size(), pr.denominator});
}

// The elementary search in double, step by step as the lanes run it, on
// exact data: the keys of the cuts it creates.
std::set<CutKey> referenceElementary(const std::vector<unsigned>& used, const std::vector<RefPath>& paths,
                                     double minViolation) {
  const unsigned nu = static_cast<unsigned>(used.size());
  std::map<unsigned, unsigned> idx;
  for (unsigned i = 0; i < nu; ++i) idx[used[i]] = i;
  std::vector<std::vector<unsigned>> lists, near(nu);
  for (const RefPath& p : paths) {
    std::vector<unsigned> l;
    for (unsigned v : p.vertices)
      if (idx.count(v)) l.push_back(idx[v]);
    std::sort(l.begin(), l.end());
    lists.push_back(l);
    for (unsigned a : l)
      for (unsigned b : l)
        if (a != b) near[a].push_back(b);
  }
  for (auto& n : near) {
    std::sort(n.begin(), n.end());
    n.erase(std::unique(n.begin(), n.end()), n.end());
  }
  auto value = [&](unsigned g, const std::vector<unsigned>& l) -> long {
    if (l.size() < 2 || l.size() > 8) return 0;
    std::vector<std::pair<unsigned, unsigned>> members{{used[g], static_cast<unsigned>(l.size() - 1)}};
    for (unsigned u : l) members.push_back({used[u], 1});
    return std::lround(refLhs(members, static_cast<unsigned>(l.size()), paths) * 128.0);
  };
  std::set<CutKey> out;
  for (std::vector<unsigned> l : lists) {
    if (l.size() < 2 || l.size() > 8 || std::adjacent_find(l.begin(), l.end()) != l.end()) continue;
    for (unsigned g = 0; g < nu; ++g) {
      if (std::find(l.begin(), l.end(), g) != l.end()) continue;
      std::erase_if(l, [&](unsigned u) { return !std::binary_search(near[g].begin(), near[g].end(), u); });
      const long base = value(g, l);
      // Best move per kind: {value, kind, in, out}; first reaching wins.
      std::array<std::array<long, 4>, 3> best{{{0, 0, 0, -1}, {0, 1, 0, -1}, {0, 2, 0, -1}}};
      auto in = [&](unsigned u) { return std::find(l.begin(), l.end(), u) != l.end(); };
      if (l.size() <= 6)
        for (unsigned u : near[g]) {
          if (in(u)) continue;
          auto t = l;
          t.push_back(u);
          if (long v = value(g, t); v > best[0][0]) best[0] = {v, 0, u, -1};
        }
      for (std::size_t k = 0; k < l.size(); ++k) {
        auto t = l;
        t.erase(t.begin() + static_cast<std::ptrdiff_t>(k));
        if (long v = value(g, t); v > best[1][0]) best[1] = {v, 1, l[k], -1};
      }
      for (unsigned u : near[g]) {
        if (in(u)) continue;
        for (std::size_t k = 0; k < l.size(); ++k) {
          auto t = l;
          t[k] = u;
          if (long v = value(g, t); v > best[2][0]) best[2] = {v, 2, u, static_cast<long>(l[k])};
        }
      }
      // Equal values: swap before removal before add.
      auto move = best[2];
      if (best[1][0] > move[0]) move = best[1];
      if (best[0][0] > move[0]) move = best[0];
      long v = base;
      if (base < move[0]) {
        v = move[0];
        if (move[1] == 0) l.push_back(static_cast<unsigned>(move[2]));
        if (move[1] == 1) std::erase(l, static_cast<unsigned>(move[2]));
        if (move[1] == 2) {
          l.push_back(static_cast<unsigned>(move[2]));
          std::erase(l, static_cast<unsigned>(move[3]));
        }
      }
      if (v / 128.0 <= 1.0 + minViolation || l.size() < 2) continue;
      static constexpr std::size_t shapes[] = {0, 0, 1, 3, 5, 7, 8, 9, 10};
      CutKey key{shapes[l.size()], (std::uint64_t{used[g]} << 8) | (l.size() - 1)};
      for (unsigned u : l) key.push_back((std::uint64_t{used[u]} << 8) | 1);
      std::sort(key.begin() + 1, key.end());
      out.insert(key);
    }
  }
  return out;
}

testing::Vrp vrp() { return testing::wideVrp(kCustomers); }

// Few paths, half of them with values above 2 (outside the lanes), each
// through a handful of customers: placements whose violation rests on one
// such path, reached by the last member.
std::vector<RefPath> heavyPaths(std::mt19937& rng) {
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<RefPath> paths(static_cast<std::size_t>(uni(5, 8)));
  for (RefPath& p : paths) {
    std::vector<unsigned> customers{1, 2, 3, 4, 5, 6, 7};
    std::shuffle(customers.begin(), customers.end(), rng);
    p.vertices.assign(customers.begin(), customers.begin() + uni(2, 5));
    p.value = (uni(0, 1) == 0 ? uni(1, 127) : uni(257, 400)) / 128.0;
  }
  return paths;
}

TEST(SeparatorRandom, FixedShapesFindExactlyTheViolatedPlacements) {
  SepNet s(vrp());
  s.settings().Master_Cut_LimitIteration = 1000000;
  std::size_t hits = 0;
  for (uint32_t seed = 1; seed <= 70; ++seed) {
    // Dense random paths, covers of the customers as in set partitioning,
    // where most placements are screened out unsummed, and heavy paths.
    std::mt19937 rng(seed);
    const auto paths = seed <= 6    ? randomPaths(rng, 10 + 5 * seed, true, kCustomers)
                       : seed <= 10 ? testing::layeredRoutes(rng, kCustomers, seed - 3, true)
                                    : heavyPaths(rng);
    load(*s.sep, paths);
    const auto used = usedVertices(*s.sep);
    for (const Producer& pr : producers()) {
      s.sep->getResultList().clear();
      (s.sep.get()->*pr.run)();
      const auto found = keys(s.sep->getResultList());
      const auto want = referenceHits(used, pr, shapeOf(pr), paths, 0.05);
      EXPECT_TRUE(found == want) << pr.name << " seed " << seed << "\n" << difference(found, want);
      hits += found.size();
      for (const SrCutVariant& c : s.sep->getResultList()) {
        std::visit(
            [&](const auto& cut) {
              std::vector<std::pair<unsigned, unsigned>> members;
              unsigned sum = 0;
              for (const auto& m : cut.members) {
                members.push_back({m.vertex, m.numerator});
                sum += m.numerator;
              }
              const unsigned m = std::decay_t<decltype(cut)>::kDenominator;
              const long lhs = std::lround(refLhs(members, m, paths) * 128.0);
              EXPECT_EQ(cut.violation, lhs - 128 * static_cast<long>(sum / m)) << pr.name;
              EXPECT_EQ(cut.dual, 0.0);
              EXPECT_FALSE(cut.neighbours.empty());
            },
            c);
      }
    }
  }
  EXPECT_GT(hits, 100u) << hits;  // the data must exercise the producers
}

TEST(SeparatorRandom, ElementarySearchMatchesTheScalarSearch) {
  SepNet s(vrp());
  s.settings().Master_Cut_LimitIteration = 1000000;
  std::size_t hits = 0;
  for (uint32_t seed = 1; seed <= 25; ++seed) {
    std::mt19937 rng(100 + seed);
    const auto paths = randomPaths(rng, 8 + 2 * seed, true, kCustomers);
    load(*s.sep, paths);
    s.sep->getResultList().clear();
    s.sep->solveElementary();
    const auto found = keys(s.sep->getResultList());
    const auto want = referenceElementary(usedVertices(*s.sep), paths, 0.05);
    EXPECT_TRUE(found == want) << "seed " << seed << "\n" << difference(found, want);
    hits += found.size();
  }
  EXPECT_GT(hits, 20u);
}

// Any path values: every reported cut is violated in double, whatever the
// lanes' rounding of the weights.
TEST(SeparatorRandom, EveryReportedCutIsViolatedInDouble) {
  SepNet s(vrp());
  s.settings().Master_Cut_LimitIteration = 1000000;
  for (uint32_t seed = 1; seed <= 5; ++seed) {
    std::mt19937 rng(500 + seed);
    const auto paths = randomPaths(rng, 30, false, kCustomers);
    load(*s.sep, paths);
    s.sep->getResultList().clear();
    for (const Producer& pr : producers()) (s.sep.get()->*pr.run)();
    s.sep->solveElementary();
    for (const SrCutVariant& c : s.sep->getResultList()) {
      std::visit(
          [&](const auto& cut) {
            std::vector<std::pair<unsigned, unsigned>> members;
            unsigned sum = 0;
            for (const auto& m : cut.members) {
              members.push_back({m.vertex, m.numerator});
              sum += m.numerator;
            }
            const unsigned m = std::decay_t<decltype(cut)>::kDenominator;
            EXPECT_GT(refLhs(members, m, paths), sum / m + 0.05);
          },
          c);
    }
  }
}

// Paths of non-elementary routes: one customer visited 2 to 5 times in
// turn with up to three others (never twice in a row, so every step is an
// edge); every third path elementary, so that the elementary search has
// seeds. Values are multiples of 1/128 that are never integral: below 0.8,
// so that many placements are near the right-hand side. With `pastLanes`
// the customer is visited up to 20 times, across the visits the lanes hold
// and past them, and values are below, inside and above the lanes'
// weights.
std::vector<RefPath> repeatedWalks(std::mt19937& rng, std::size_t count, bool pastLanes) {
  auto uni = [&](unsigned lo, unsigned hi) { return std::uniform_int_distribution<unsigned>(lo, hi)(rng); };
  const unsigned visits[] = {2, 3, Separator::kLaneVisits, Separator::kLaneVisits + 1, 20};
  std::vector<RefPath> paths;
  for (std::size_t p = 0; p < count; ++p) {
    std::vector<unsigned> customers(kCustomers);
    std::iota(customers.begin(), customers.end(), 1u);
    std::shuffle(customers.begin(), customers.end(), rng);
    RefPath path;
    if (p % 3 == 2) {
      path.vertices.assign(customers.begin(), customers.begin() + uni(2, 8));
    } else {
      const unsigned others = uni(1, 3);
      const unsigned times = pastLanes ? visits[uni(0, 4)] : uni(2, 5);
      for (unsigned i = 0; i < times; ++i) {
        path.vertices.push_back(customers[0]);
        path.vertices.push_back(customers[uni(1, others)]);
      }
    }
    const unsigned kind = uni(0, 9);
    const unsigned units =
        !pastLanes ? uni(1, 100) : (kind < 5 ? uni(1, 127) : (kind < 8 ? uni(129, 255) : uni(257, 330)));
    path.value = units / 128.0;
    paths.push_back(std::move(path));
  }
  return paths;
}

// Non-elementary paths: every producer and the whole round find exactly
// the violated placements, and each cut's violation is that of the LP row
// the master builds for it: per path, the limited-memory coefficient over
// the column's edges, which must equal floor(sum over the members of
// numerator x visits / denominator) within the cut's memory.
TEST(SeparatorRandom, RepeatedVisitsGiveTheCoefficientsOfTheLpRows) {
  const std::set<std::string> inRound{"solve12", "solve32", "solve52", "solve43", "solve53_1", "solve53_2"};
  std::size_t hits = 0, elementary = 0, irregular = 0;
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    SepNet s(vrp());
    s.settings().Master_Cut_LimitIteration = 1000000;
    std::mt19937 rng(900 + seed);
    const auto paths = repeatedWalks(rng, 12, seed <= 3);
    std::vector<int> lpCols;
    for (const RefPath& p : paths) {
      std::vector<unsigned> walk{0};
      walk.insert(walk.end(), p.vertices.begin(), p.vertices.end());
      walk.push_back(kCustomers + 1);
      lpCols.push_back(static_cast<int>(s.fake().colSol.size()));
      s.addColumn(walk, p.value);
      std::map<unsigned, unsigned> count;
      for (unsigned v : p.vertices) ++count[v];
      for (const auto& [v, n] : count) irregular += n > Separator::kLaneVisits ? 1 : 0;
    }
    const LpBuilder builder(s.net->mapper, *s.net->lp, s.net->graphModels);
    auto check = [&](const SrCutVariant& c, const std::string& name) {
      std::visit(
          [&](const auto& cut) {
            constexpr unsigned m = std::decay_t<decltype(cut)>::kDenominator;
            unsigned sum = 0;
            for (const SrCutMember& member : cut.members) sum += member.numerator;
            std::int64_t lhs = 0;
            for (std::size_t p = 0; p < paths.size(); ++p) {
              const auto& seq = paths[p].vertices;
              unsigned t = 0;
              for (const SrCutMember& member : cut.members) {
                const auto visits = std::count(seq.begin(), seq.end(), member.vertex);
                t += member.numerator * static_cast<unsigned>(visits);
              }
              const Column& col = s.net->mapper.getColumn(*s.net->mapper.findLpColIndexToColIndex(lpCols[p]));
              EXPECT_EQ(builder.getSrCoef(col, c), static_cast<int>(t / m)) << name << " seed " << seed;
              lhs += std::lround(paths[p].value * 128.0) * (t / m);
            }
            EXPECT_EQ(cut.violation, lhs - 128 * static_cast<std::int64_t>(sum / m))
                << name << " seed " << seed;
          },
          c);
    };
    load(*s.sep, paths);
    const auto used = usedVertices(*s.sep);
    std::set<CutKey> roundWant;
    for (const Producer& pr : producers()) {
      s.sep->getResultList().clear();
      (s.sep.get()->*pr.run)();
      const auto found = keys(s.sep->getResultList());
      const auto want = referenceHits(used, pr, shapeOf(pr), paths, 0.05);
      EXPECT_TRUE(found == want) << pr.name << " seed " << seed << "\n" << difference(found, want);
      for (const SrCutVariant& c : s.sep->getResultList()) check(c, pr.name);
      if (inRound.count(pr.name)) roundWant.insert(want.begin(), want.end());
      hits += found.size();
    }
    s.sep->getResultList().clear();
    s.sep->solveElementary();
    const auto found = keys(s.sep->getResultList());
    const auto want = referenceElementary(used, paths, 0.05);
    EXPECT_TRUE(found == want) << "elementary seed " << seed << "\n" << difference(found, want);
    for (const SrCutVariant& c : s.sep->getResultList()) check(c, "elementary");
    roundWant.insert(want.begin(), want.end());
    elementary += want.size();

    ASSERT_TRUE(s.sep->solveRank1());
    const auto round = keys(s.sep->getResultList());
    EXPECT_TRUE(round == roundWant) << "round seed " << seed << "\n" << difference(round, roundWant);
    for (const SrCutVariant& c : s.sep->getResultList()) check(c, "round");
  }
  EXPECT_GT(hits, 10000u) << hits;
  EXPECT_GT(elementary, 10u) << elementary;
  EXPECT_GT(irregular, 4u) << irregular;  // some visits past the lanes
}

}  // namespace
}  // namespace ravlen::cuts
