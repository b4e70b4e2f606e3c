// GraphSupportInterface and GraphSupportNoResource without the arc filter
//.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "graph/graph_support_no_resource.hpp"
#include "graph/graph_test_util.hpp"
#include "graph/scaled_cost.hpp"

namespace ravlen {
namespace {

using test::Arc;
using test::eid;
using test::makeG0;
using test::vid;
using Support = GraphSupportNoResource<graph::G0>;
using VertexDuals = std::unordered_map<model::VertexId, double>;
using EdgeDuals = std::unordered_map<model::EdgeId, double>;

// The reduced cost of edge e, after checking that both copies agree.
int64_t rc(const graph::G0& g, unsigned e) {
  const auto& out = g.edge(e);
  for (const auto& in : g.in_edges(out.target_id))
    if (in.value.id == e) {
      EXPECT_EQ(in.value.reducedCost, out.value.reducedCost) << "edge " << e;
      return out.value.reducedCost;
    }
  ADD_FAILURE() << "no in-list copy of edge " << e;
  return 0;
}

// s = 0, v1 = 1, v2 = 2, t = 3. Costs are whole numbers so that the
// expected values read directly.
//   e0: 0 -> 3 (source to target)      e1: 0 -> 1 (source to other)
//   e2: 1 -> 2 (other to other)        e3: 1 -> 0 (into the source)
//   e4: 3 -> 2 (out of the target)     e5: 2 -> 3 (into the target)
std::vector<Arc> tableArcs() {
  return {{0, 3, 100}, {0, 1, 100}, {1, 2, 100}, {1, 0, 100}, {3, 2, 100}, {2, 3, 100}};
}
const VertexDuals tableDuals{{vid(0), 1}, {vid(1), 2}, {vid(2), 4}, {vid(3), 8}, {vid(99), 1000}};

TEST(SetDuals, SplitChargesDeparturesAtSourceAndTarget) {
  auto g = makeG0(tableArcs());
  model::GraphSourceTargets st{{vid(3)}, vid(0)};
  Support sup(test::quietLogger(), *g, st, false, model::PathSense::Simple);
  sup.setDuals(tableDuals, EdgeDuals{{eid(2), 0.5}}, false);
  EXPECT_EQ(rc(*g, 0), 99'000'000);  // source in full, target not at all
  EXPECT_EQ(rc(*g, 1), 98'000'000);  // source in full, half of v1
  EXPECT_EQ(rc(*g, 2), 96'500'000);  // half of v1, half of v2, edge dual
  EXPECT_EQ(rc(*g, 3), 99'000'000);  // half of v1, nothing of the source
  EXPECT_EQ(rc(*g, 4), 90'000'000);  // target in full on its out-edge, half of v2
  EXPECT_EQ(rc(*g, 5), 98'000'000);  // half of v2, nothing of the target

  // Any path from s to t pays each vertex dual once per departure, as
  // without split: s -> v1 -> v2 -> t departs s, v1 and v2 once (1+2+4).
  EXPECT_EQ(rc(*g, 1) + rc(*g, 2) + rc(*g, 5), 300'000'000 - 7'000'000 - 500'000);
  // Re-entering the source and leaving the target count as departures:
  // s -> v1 -> s -> t departs s twice and v1 once; s -> t -> v2 -> t
  // departs s, t and v2 once.
  EXPECT_EQ(rc(*g, 1) + rc(*g, 3) + rc(*g, 0), 300'000'000 - 4'000'000);
  EXPECT_EQ(rc(*g, 0) + rc(*g, 4) + rc(*g, 5), 300'000'000 - 13'000'000);
}

TEST(SetDuals, NoSplitWithSeveralTargetsOrASharedGraph) {
  const int64_t expected[] = {99'000'000, 99'000'000, 97'500'000, 98'000'000, 92'000'000, 96'000'000};
  {
    auto g = makeG0(tableArcs());
    model::GraphSourceTargets st{{vid(3), vid(2)}, vid(0)};
    Support sup(test::quietLogger(), *g, st, false, model::PathSense::Simple);
    sup.setDuals(tableDuals, EdgeDuals{{eid(2), 0.5}}, false);
    for (unsigned e = 0; e < 6; ++e) EXPECT_EQ(rc(*g, e), expected[e]) << "edge " << e;
  }
  {
    auto g = makeG0(tableArcs(), 0, true);
    model::GraphSourceTargets st{{vid(3)}, vid(0)};
    Support sup(test::quietLogger(), *g, st, true, model::PathSense::Simple);
    sup.setDuals(tableDuals, EdgeDuals{{eid(2), 0.5}}, false);
    for (unsigned e = 0; e < 6; ++e) EXPECT_EQ(rc(*g, e), expected[e]) << "edge " << e;
  }
}

TEST(SetDuals, SplitWithSourceEqualToTarget) {
  auto g = makeG0({{0, 1, 10}, {1, 0, 10}});
  model::GraphSourceTargets st{{vid(0)}, vid(0)};
  Support sup(test::quietLogger(), *g, st, false, model::PathSense::Simple);
  sup.setDuals(VertexDuals{{vid(0), 4}, {vid(1), 2}}, {}, false);
  EXPECT_EQ(rc(*g, 0), 5'000'000);  // 10 - 4 - 1
  EXPECT_EQ(rc(*g, 1), 9'000'000);  // 10 - 1 - 0
}

TEST(SetDuals, IgnoreCostsAndEmptyMaps) {
  auto g = makeG0({{0, 1, 2.25}, {1, 2, -1.5}, {2, 3, 7}});
  model::GraphSourceTargets st{{vid(3)}, vid(0)};
  Support sup(test::quietLogger(), *g, st, false, model::PathSense::Simple);
  sup.setDuals({}, {}, false);
  EXPECT_EQ(rc(*g, 0), 2'250'000);
  EXPECT_EQ(rc(*g, 1), -1'500'000);
  EXPECT_EQ(rc(*g, 2), 7'000'000);
  sup.setDuals(VertexDuals{{vid(1), 3}}, EdgeDuals{{eid(2), 0.25}}, true);
  EXPECT_EQ(rc(*g, 0), -1'500'000);  // half of v1
  EXPECT_EQ(rc(*g, 1), -1'500'000);  // the other half of v1
  EXPECT_EQ(rc(*g, 2), -250'000);    // edge dual only
  sup.setDuals({}, {}, true);
  for (unsigned e = 0; e < 3; ++e) EXPECT_EQ(rc(*g, e), 0);
}

TEST(SetDuals, HalvesRoundAwayFromZero) {
  // 5e-7 x 1000000 is exactly 0.5 in double, 2.5e-6 x 1000000 exactly 2.5.
  auto g = makeG0({{0, 1, 5e-7}, {1, 2, -5e-7}, {2, 3, 2.5e-6}, {3, 4, -2.5e-6}, {4, 5, 1.5e-6}});
  model::GraphSourceTargets st{{vid(5), vid(4)}, vid(0)};
  Support sup(test::quietLogger(), *g, st, false, model::PathSense::Simple);
  sup.setDuals({}, {}, false);
  EXPECT_EQ(rc(*g, 0), 1);
  EXPECT_EQ(rc(*g, 1), -1);
  EXPECT_EQ(rc(*g, 2), 3);
  EXPECT_EQ(rc(*g, 3), -3);
  EXPECT_EQ(rc(*g, 4), 2);

  EXPECT_EQ(graph::roundToInt64(0.5), 1);
  EXPECT_EQ(graph::roundToInt64(-0.5), -1);
  EXPECT_EQ(graph::roundToInt64(0.49999999999999994), 0);
  EXPECT_EQ(graph::roundToInt64(-0.49999999999999994), 0);
  EXPECT_EQ(graph::roundToInt64(4503599627370497.0), 4503599627370497);  // 2^52 + 1 stays
  EXPECT_EQ(graph::roundToInt64(-9223372036854775808.0), std::numeric_limits<int64_t>::min());
  EXPECT_FALSE(graph::roundToInt64(9223372036854775808.0).has_value());
  EXPECT_FALSE(graph::roundToInt64(std::nan("")).has_value());
}

TEST(SetDuals, RoundingAgreesWithStdRound) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> small(-1000.0, 1000.0);
  for (int i = 0; i < 200000; ++i) {
    const double x = i % 2 ? small(rng) : std::ldexp(small(rng), int(rng() % 52));
    const double halves = std::floor(x) + 0.5;  // exact halves too
    for (const double v : {x, halves, -halves, std::nextafter(halves, 0.0), std::nextafter(halves, 1e300)}) {
      const auto r = graph::roundToInt64(v);
      ASSERT_TRUE(r.has_value()) << v;
      ASSERT_EQ(*r, static_cast<int64_t>(std::round(v))) << v;
    }
  }
}

TEST(SetDuals, OverflowIsRefusedWithAClearError) {
  auto g = makeG0({{0, 1, 1}, {1, 2, 1e13}});
  model::GraphSourceTargets st{{vid(2)}, vid(0)};
  Support sup(test::quietLogger(), *g, st, false, model::PathSense::Simple);
  try {
    sup.setDuals({}, {}, false);
    FAIL() << "no exception";
  } catch (const std::domain_error& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("edge 1 (1 -> 2)"), std::string::npos) << what;
    EXPECT_NE(what.find("64-bit"), std::string::npos) << what;
  }
  // A dual can overflow too, and so can NaN.
  EXPECT_THROW(sup.setDuals(VertexDuals{{vid(0), -1e14}}, {}, true), std::domain_error);
  EXPECT_THROW(sup.setDuals({}, EdgeDuals{{eid(0), std::nan("")}}, true), std::domain_error);
  EXPECT_NO_THROW(sup.setDuals(VertexDuals{{vid(1), 9e12}}, {}, true));  // 9e18 fits
}

TEST(SetDuals, EdgeDualOffsetsAHugeCost) {
  // Alone the cost would overflow; with its edge dual it is in range. Few
  // and many edge duals take different paths through setDuals.
  auto g = makeG0(
      {{0, 1, 1e13}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 6, 1}, {6, 7, 1}, {7, 8, 1}, {8, 9, 1}});
  model::GraphSourceTargets st{{vid(9)}, vid(0)};
  Support sup(test::quietLogger(), *g, st, false, model::PathSense::Simple);
  sup.setDuals({}, EdgeDuals{{eid(0), 1e13 - 2}}, false);
  EXPECT_EQ(rc(*g, 0), 2'000'000);
  EdgeDuals many;
  for (unsigned e = 0; e < 9; ++e) many[eid(e)] = e == 0 ? 1e13 - 3 : 0.5;
  sup.setDuals({}, many, false);
  EXPECT_EQ(rc(*g, 0), 3'000'000);
  EXPECT_EQ(rc(*g, 5), 500'000);
}

// The reduced-cost formula, edge by edge, as the reference of setDuals.
int64_t referenceRc(const graph::G0& g, unsigned e, const VertexDuals& vd, const EdgeDuals& ed, bool split,
                    uint32_t s, uint32_t t, bool ignoreCosts) {
  const auto& en = g.edge(e);
  auto dual = [&](uint32_t v) { return vd.count(vid(v)) ? vd.at(vid(v)) : 0.0; };
  const double c = ignoreCosts ? 0.0 : en.value.cost;
  const double p = ed.count(eid(e)) ? ed.at(eid(e)) : 0.0;
  const uint32_t tail = en.source_id, head = en.target_id;
  double a = dual(tail), b = 0.0;
  if (split) {
    a = (tail == s || tail == t) ? dual(tail) : dual(tail) / 2;
    b = (head == s || head == t) ? 0.0 : dual(head) / 2;
  }
  return static_cast<int64_t>(std::round((c - p - a - b) * 1e6));
}

TEST(SetDuals, RandomGraphsMatchTheFormula) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    const unsigned n = 2 + rng() % 10;
    std::vector<Arc> arcs;
    for (unsigned u = 0; u < n; ++u)
      for (unsigned v = 0; v < n; ++v)
        if (rng() % 100 < 40) arcs.push_back({u, v, double(int(rng() % 2001) - 1000) / 64});
    if (arcs.empty()) continue;
    auto g = makeG0(arcs, 0, round % 5 == 0);
    const uint32_t vertices = static_cast<uint32_t>(g->num_vertices());
    model::GraphSourceTargets st{{vid(rng() % vertices)}, vid(rng() % vertices)};
    if (round % 3 == 0) st.targets.push_back(vid(rng() % vertices));
    Support sup(test::quietLogger(), *g, st, round % 5 == 0, model::PathSense::Simple);
    VertexDuals vd;
    for (uint32_t v = 0; v < vertices + 2; ++v)
      if (rng() % 2) vd[vid(v)] = double(int(rng() % 801) - 400) / 32;
    EdgeDuals ed;
    const unsigned share = rng() % 3;  // none, few, many
    for (uint32_t e = 0; e < arcs.size() + 2; ++e)
      if (share == 2 ? rng() % 2 : (share == 1 && rng() % 20 == 0))
        ed[eid(e)] = double(int(rng() % 401) - 200) / 16;
    const bool ignoreCosts = rng() % 4 == 0;
    sup.setDuals(vd, ed, ignoreCosts);
    const bool split = st.targets.size() == 1 && round % 5 != 0;
    for (unsigned e = 0; e < arcs.size(); ++e)
      ASSERT_EQ(rc(*g, e), referenceRc(*g, e, vd, ed, split, model::value(st.source),
                                       model::value(st.targets[0]), ignoreCosts))
          << "round " << round << " edge " << e;
  }
}

TEST(GraphSupport, NewSupportAndTargetDuals) {
  auto g = makeG0({{0, 1, 1}});
  model::GraphSourceTargets st{{vid(1), vid(0)}, vid(0)};
  Support sup(test::quietLogger(), *g, st, false, model::PathSense::NoneType);
  EXPECT_EQ(sup.costBound, 4611686018427387903);
  EXPECT_EQ(sup.maxPathCost, 4611686018427387903);
  EXPECT_EQ(GraphSupportInterface::maxCost, (int64_t{1} << 62) - 1);
  EXPECT_EQ(sup.pathSense, model::PathSense::NoneType);
  EXPECT_EQ(&sup.getGraph(), g.get());
  EXPECT_TRUE(sup.paths.empty());

  std::vector<double> duals{3.0, 7.5};
  sup.setTargetDuals(std::move(duals));
  EXPECT_EQ(sup.maxPathCost, 7'500'000);
  EXPECT_EQ(sup.costBound, 4611686018427387903);  // until clear
  sup.paths.push_back(FoundPath{-5, 0, {0}});
  sup.clear();
  EXPECT_EQ(sup.costBound, 7'500'000);
  EXPECT_TRUE(sup.paths.empty());
  EXPECT_EQ(sup.getTargetDual(0), 3'000'000);
  EXPECT_EQ(sup.getTargetDual(1), 7'500'000);

  sup.setMaxCost(2.0);
  EXPECT_EQ(sup.maxPathCost, 2'000'000);
  EXPECT_EQ(sup.costBound, 7'500'000);

  sup.setTargetDuals({});
  EXPECT_EQ(sup.maxPathCost, 2'000'000);
  EXPECT_TRUE(sup.targetDuals.empty());
  EXPECT_EQ(sup.getTargetDual(0), 0);  // no dual set: costs nothing

  sup.setTargetDuals({5e-7, -2.5e-6});
  EXPECT_EQ(sup.getTargetDual(0), 1);
  EXPECT_EQ(sup.getTargetDual(1), -3);
  EXPECT_EQ(sup.maxPathCost, 1);
}

TEST(GraphSupport, TargetDualOverflowIsRefused) {
  auto g = makeG0({{0, 1, 1}});
  model::GraphSourceTargets st{{vid(1), vid(0)}, vid(0)};
  Support sup(test::quietLogger(), *g, st, false, model::PathSense::Simple);
  sup.setTargetDuals({1.0, 2.0});
  try {
    sup.setTargetDuals({1.0, -1e14});
    FAIL() << "no exception";
  } catch (const std::domain_error& e) {
    EXPECT_NE(std::string(e.what()).find("target 1 (vertex 0)"), std::string::npos) << e.what();
  }
  EXPECT_EQ(sup.targetDuals, (std::vector<double>{1.0, 2.0}));  // unchanged
  EXPECT_EQ(sup.maxPathCost, 2'000'000);
  EXPECT_THROW(sup.setMaxCost(1e300), std::domain_error);
  sup.targetDuals = {1e20};  // written directly: getTargetDual still refuses
  EXPECT_THROW(sup.getTargetDual(0), std::domain_error);
}

}  // namespace
}  // namespace ravlen
