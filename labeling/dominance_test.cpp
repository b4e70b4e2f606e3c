/*
 * Checks the scalar and the four-lane dominance tests against a slow reference that unpacks one
 * field at a time. The sweep pairs border patterns and seeded random values and compares both
 * forms with the reference; a second loop, with a different candidate in each lane, compares the
 * four-lane form with the scalar one just checked. The remaining tests use answers written out by
 * hand, so they do not depend on the reference, and also cover type mirroring and the table size
 * check.
 */
#include "labeling/dominance.hpp"

#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace ravlen {
namespace {

// Field-by-field reference of every type.
bool reference(int type, int s, int n) {
  // Unsigned copies make the right shifts below fill with zeros, so a set bit 31 cannot spread
  // into the field being read.
  const auto us = static_cast<std::uint32_t>(s), un = static_cast<std::uint32_t>(n);
  switch (type) {
    case 1: return s == n;
    case 2: return s >= n;
    case 3: return (us & ~un) == 0;
    case 4:
      for (int k = 0; k < 16; ++k) {
        if (((us >> (2 * k)) & 3u) > ((un >> (2 * k)) & 3u)) return false;
      }
      return true;
    case 5:
      // k stops at 9, so the highest bits read are 27 to 29 and bits 30 and 31 cannot change the
      // answer.
      for (int k = 0; k < 10; ++k) {
        if (((us >> (3 * k)) & 7u) > ((un >> (3 * k)) & 7u)) return false;
      }
      return true;
    case 6: return true;
    // Takes type 0 and also 7, which has no enumerator, just as the tested functions fall back to
    // LessEqual.
    default: return s <= n;
  }
}

// Sign bit, bits 30 and 31, 2-bit and 3-bit field borders, alternating
// patterns and small values.
std::vector<int> patterns() {
  // 0x09249249, 0x12492492 and 0x24924924 set the low, middle and high bit of all ten 3-bit
  // fields, so pairing them compares fields of 1, 2 and 4.
  std::vector<std::uint32_t> p{0,          1,          2,          3,          4,          5,          7,
                               55,         56,         63,         64,         0x80000000, 0x40000000, 0xC0000000,
                               0x20000000, 0x30000000, 0x38000000, 0x3FFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE,
                               0x55555555, 0xAAAAAAAA, 0x24924924, 0x09249249, 0x12492492, 0x00000006, 0x00000018,
                               0x0000000C, 0x00000030, 0x000001C0, 0x00000E00, 0x0C000000, 0x18000000};
  std::vector<int> out;
  for (auto v : p) out.push_back(static_cast<int>(v));
  return out;
}

TEST(Dominance, ScalarAndFourLaneAgreeWithReference) {
  std::vector<int> vals = patterns();
  // The fixed seed repeats the same values on every run, so a failure can be reproduced.
  std::mt19937 rng(7);
  for (int i = 0; i < 40; ++i) vals.push_back(static_cast<int>(rng()));
  for (int type = 0; type <= 7; ++type) {
    const auto t = static_cast<DominanceType>(type);
    for (std::size_t a = 0; a < vals.size(); ++a) {
      // Four stored values per block against one candidate in all lanes.
      for (std::size_t b = 0; b < vals.size(); ++b) {
        // Lane 0 meets every ordered pair of values; the offsets 1, 7 and 13 put other list
        // entries beside it, so a result leaking between lanes would show.
        SimdBlock stored{{vals[a], vals[(a + 1) % vals.size()], vals[(a + 7) % vals.size()],
                          vals[(a + 13) % vals.size()]}};
        const SimdBlock cand = SimdBlock::broadcast(vals[b]);
        const SimdBlock mask = checkDominanceSimd(t, stored, cand);
        for (int lane = 0; lane < 4; ++lane) {
          const int s = stored.lanes[lane], n = vals[b];
          const bool expect = reference(type, s, n);
          ASSERT_EQ(checkDominance(t, s, n), expect) << "type " << type << " s " << s << " n " << n;
          // A passing lane must be exactly -1, all 32 bits set, not merely nonzero.
          ASSERT_EQ(mask.lanes[lane], expect ? -1 : 0) << "type " << type << " s " << s << " n " << n;
        }
      }
    }
  }
  // Lanes with different candidates too.
  for (int type = 0; type <= 7; ++type) {
    const auto t = static_cast<DominanceType>(type);
    for (int i = 0; i < 2000; ++i) {
      SimdBlock s, n;
      for (int l = 0; l < 4; ++l) {
        s.lanes[l] = static_cast<int>(rng());
        // Half of the candidates are supersets of the stored bits.
        const std::uint32_t sup = static_cast<std::uint32_t>(s.lanes[l]) | (rng() & rng());
        // A purely random n contains all bits of a random s with chance (3/4)^32, about 1 in
        // 10000, so without the supersets Subset would hardly ever pass here.
        n.lanes[l] = static_cast<int>((rng() & 1) ? rng() : sup);
      }
      const SimdBlock mask = checkDominanceSimd(t, s, n);
      for (int l = 0; l < 4; ++l) ASSERT_EQ(mask.lanes[l], checkDominance(t, s.lanes[l], n.lanes[l]) ? -1 : 0);
    }
  }
}

TEST(Dominance, EdgeCases) {
  using D = DominanceType;
  struct Case {
    D type;
    // Unsigned, because a literal such as 0xFFFFFFFF in a braced initializer would be a narrowing
    // error for int.
    std::uint32_t s, n;
    bool dominates;
  };
  // Several rows separate field order from plain integer order. For 0x80000000 against 0x40000000
  // a signed comparison would pass, yet field 15 holds 2 against 1 and fails. For 3 against 4 the
  // two lower bits of s exceed those of n, but the higher bit of n decides, so the field passes.
  const std::vector<Case> cases{
      {D::LessEqual, 0xFFFFFFFF, 0, true},  // -1 <= 0, signed
      {D::LessEqual, 0, 0xFFFFFFFF, false},
      {D::GreaterEqual, 0, 0xFFFFFFFF, true},
      {D::Subset, 0, 0x12345678, true},
      {D::Subset, 5, 4, false},
      {D::Subset, 0x80000000, 0x80000001, true},
      {D::Subset, 0x80000000, 0x7FFFFFFF, false},
      // Mutually-exclusive-set ints compare as sets: 1 <= 2 numerically,
      // but {bit 0} is no subset of {bit 1}.
      {D::Subset, 1, 2, false},
      {D::LessEqual2Bit, 1, 2, true},
      {D::LessEqual2Bit, 2, 1, false},
      {D::LessEqual2Bit, 0x80000000, 0x40000000, false},  // field 15: 2 > 1
      {D::LessEqual2Bit, 0x40000000, 0x80000000, true},
      {D::LessEqual3Bit, 0x40000000, 0, true},  // bits 30 and 31 take no part
      {D::LessEqual3Bit, 0xC0000000, 0, true},
      {D::LessEqual3Bit, 0x20000000, 0, false},  // field 9 is 4
      {D::LessEqual3Bit, 3, 4, true},
      {D::LessEqual3Bit, 56, 55, false},  // field 1: 7 > 6
      {D::Equal, 9, 9, true},
      {D::Equal, 9, 8, false},
      {D::Ignore, 0x7FFFFFFF, 0x80000000, true},
      {static_cast<D>(7), 3, 4, true},  // unknown types read as LessEqual
      {static_cast<D>(7), 4, 3, false},
      {static_cast<D>(-1), 0xFFFFFFFF, 0, true},
  };
  for (const Case& c : cases) {
    const int s = static_cast<int>(c.s), n = static_cast<int>(c.n);
    EXPECT_EQ(checkDominance(c.type, s, n), c.dominates) << static_cast<int>(c.type) << " " << c.s << " " << c.n;
    const SimdBlock m = checkDominanceSimd(c.type, SimdBlock::broadcast(s), SimdBlock::broadcast(n));
    EXPECT_EQ(m, SimdBlock::broadcast(c.dominates ? -1 : 0));
  }
}

TEST(Dominance, FourLaneExample) {
  const SimdBlock stored{{1, 2, 3, 4}};
  const SimdBlock cand = SimdBlock::broadcast(2);
  // Value 2 passes here and in the next check, since both orders accept equality. The parentheses
  // around the expected block keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(checkDominanceSimd(DominanceType::LessEqual, stored, cand), (SimdBlock{{-1, -1, 0, 0}}));
  EXPECT_EQ(checkDominanceSimd(DominanceType::GreaterEqual, stored, cand), (SimdBlock{{0, -1, -1, -1}}));
  EXPECT_EQ(checkDominanceSimd(DominanceType::Ignore, stored, cand), SimdBlock::broadcast(-1));
}

TEST(Dominance, MirrorAndTableSize) {
  EXPECT_EQ(mirrorDominanceType(DominanceType::LessEqual), DominanceType::GreaterEqual);
  EXPECT_EQ(mirrorDominanceType(DominanceType::GreaterEqual), DominanceType::LessEqual);
  // One table can serve both search directions only while mirroring leaves each of its types
  // unchanged.
  for (auto t : kNgRank1DominanceTypes) EXPECT_EQ(mirrorDominanceType(t), t);
  EXPECT_NO_THROW(checkDominanceTable(8, 8));
  EXPECT_THROW(checkDominanceTable(7, 8), std::domain_error);
}

}  // namespace
}  // namespace ravlen
