// Differential tests of the producers on random fractional paths (weights
// above and below 1, repeated visits, lane sums and totals past a byte)
// against scalar double-precision references.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "cuts/separator_test_util.hpp"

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

TEST(SeparatorRandom, FixedShapesFindExactlyTheViolatedPlacements) {
  SepNet s(vrp());
  s.settings().Master_Cut_LimitIteration = 1000000;
  std::size_t hits = 0;
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    // Dense random paths, and covers of the customers as in set
    // partitioning, where most placements are screened out unsummed.
    std::mt19937 rng(seed);
    const auto paths = seed <= 6 ? randomPaths(rng, 10 + 5 * seed, true, kCustomers)
                                 : testing::layeredRoutes(rng, kCustomers, seed - 3, true);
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

}  // namespace
}  // namespace ravlen::cuts
