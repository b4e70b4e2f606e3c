#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "graph/types.hpp"
#include "labeling/dominance.hpp"
#include "labeling/resource_rules.hpp"

// The run-time rule lists of the general layouts. Every operation switches
// on each element's alternative index; an element left valueless by an
// exception raises std::bad_variant_access ("std::visit: variant is
// valueless").

namespace ravlen {

namespace detail {
template <class V>
[[noreturn]] void throwValueless(const V& v) {
  std::visit([](const auto&) {}, v);  // throws for a valueless variant
  throw std::bad_variant_access();
}
}  // namespace detail

template <class L, class VD, class ED>
struct HardRuleVector {
  using Rule = std::variant<HardWindowRuleVE<L, VD, ED>, HardWindowRuleVV<L, VD, ED>, HardBoundRuleGV<L, VD, ED>,
                            HardMutuallyExclusiveSetRuleVV<L, VD, ED>>;
  std::vector<Rule> rules;
  std::string name = "hard";

  // Stops at the first rule that refuses; an empty list accepts.
  bool isFeasible(Direction dir, std::uint32_t next, const L& parent, const VD& parentData, const VD& nextData,
                  const ED& edge) const {
    for (const Rule& r : rules) {
      bool ok = false;
      switch (r.index()) {
        case 0: ok = std::get_if<0>(&r)->isFeasible(dir, next, parent, parentData, nextData, edge); break;
        case 1: ok = std::get_if<1>(&r)->isFeasible(dir, next, parent, parentData, nextData, edge); break;
        case 2: ok = std::get_if<2>(&r)->isFeasible(dir, next, parent, parentData, nextData, edge); break;
        case 3: ok = std::get_if<3>(&r)->isFeasible(dir, next, parent, parentData, nextData, edge); break;
        default: detail::throwValueless(r);
      }
      if (!ok) return false;
    }
    return true;
  }

  // Evaluates every rule (no early stop) and ANDs each verdict into ok.
  void isFeasibleSplice(bool& ok, const L& fw, const L& bw, const VD& fwData, const VD& bwData, const ED& edge) const {
    for (const Rule& r : rules) {
      switch (r.index()) {
        case 0: std::get_if<0>(&r)->isFeasibleSplice(ok, fw, bw, fwData, bwData, edge); break;
        case 1: std::get_if<1>(&r)->isFeasibleSplice(ok, fw, bw, fwData, bwData, edge); break;
        case 2: std::get_if<2>(&r)->isFeasibleSplice(ok, fw, bw, fwData, bwData, edge); break;
        case 3: std::get_if<3>(&r)->isFeasibleSplice(ok, fw, bw, fwData, bwData, edge); break;
        default: detail::throwValueless(r);
      }
    }
  }

  // One entry per rule, in list order.
  std::vector<DominanceType> getDominanceTypes() const {
    std::vector<DominanceType> out;
    out.reserve(rules.size());
    for (const Rule& r : rules) {
      if (r.valueless_by_exception()) detail::throwValueless(r);
      std::visit([&](const auto& rule) { out.push_back(rule.kDominanceType); }, r);
    }
    return out;
  }
};

template <class L, class VD, class ED>
struct UpdateRuleVector {
  using Rule = std::variant<UpdateVertexRule<L, VD, ED>, UpdateEdgeRule<L, VD, ED>, UpdateEdgeVertexRule<L, VD, ED>,
                            UpdateWindowRuleVE<L, VD, ED>, UpdateWindowRuleVV<L, VD, ED>,
                            UpdateMutuallyExclusiveSetRuleVV<L, VD, ED>>;
  std::vector<Rule> rules;
  std::string name = "update";

  void calcUpdate(Direction dir, const L& parent, L& next, const VD& parentData, const VD& nextData,
                  const ED& edge) const {
    for (const Rule& r : rules) {
      switch (r.index()) {
        case 0: std::get_if<0>(&r)->calcUpdate(dir, parent, next, parentData, nextData, edge); break;
        case 1: std::get_if<1>(&r)->calcUpdate(dir, parent, next, parentData, nextData, edge); break;
        case 2: std::get_if<2>(&r)->calcUpdate(dir, parent, next, parentData, nextData, edge); break;
        case 3: std::get_if<3>(&r)->calcUpdate(dir, parent, next, parentData, nextData, edge); break;
        case 4: std::get_if<4>(&r)->calcUpdate(dir, parent, next, parentData, nextData, edge); break;
        case 5: std::get_if<5>(&r)->calcUpdate(dir, parent, next, parentData, nextData, edge); break;
        default: detail::throwValueless(r);
      }
    }
  }

  void initFirst(Direction dir, L& start, const VD& startData) const {
    for (const Rule& r : rules) {
      if (r.valueless_by_exception()) detail::throwValueless(r);
      std::visit([&](const auto& rule) { rule.initFirst(dir, start, startData); }, r);
    }
  }
};

// The dominance tables of a general layout's resource ints, forward and
// backward. A dominance type belongs to a label int: entry k compares int
// k, the int that the update rule with resourceIndex k writes, whatever the
// order of the feasibility rules. An int written and tested as a set
// compares as a set (Subset), never numerically. An int that its update
// and a hard rule read in different ways is compared for equality, the
// only test that is sound for both.
//
// Throws std::domain_error unless the update rules write each of the ints
// 0 .. count - 1 exactly once and every hard rule tests one of them.
struct DominanceTables {
  std::vector<DominanceType> forward;
  std::vector<DominanceType> backward;
};

template <class L, class VD, class ED>
DominanceTables makeDominanceTables(const HardRuleVector<L, VD, ED>& hard, const UpdateRuleVector<L, VD, ED>& update) {
  const std::size_t count = update.rules.size();
  DominanceTables t;
  t.forward.assign(count, DominanceType::Ignore);
  std::vector<char> written(count, 0);
  for (const auto& r : update.rules) {
    if (r.valueless_by_exception()) detail::throwValueless(r);
    std::visit(
        [&](const auto& rule) {
          if (rule.resourceIndex >= count || written[rule.resourceIndex]) {
            throw std::domain_error("Update rules must write each resource int exactly once");
          }
          written[rule.resourceIndex] = 1;
          t.forward[rule.resourceIndex] = rule.kDominanceType;
        },
        r);
  }
  for (const auto& r : hard.rules) {
    if (r.valueless_by_exception()) detail::throwValueless(r);
    std::visit(
        [&](const auto& rule) {
          if (rule.resourceIndex >= count) {
            throw std::domain_error("Hard rule tests a label int that no update rule writes");
          }
          DominanceType& e = t.forward[rule.resourceIndex];
          if (e != rule.kDominanceType) e = DominanceType::Equal;
        },
        r);
  }
  t.backward.reserve(count);
  for (DominanceType d : t.forward) t.backward.push_back(mirrorDominanceType(d));
  return t;
}

// The tables of the General_S layout: the resource ints, then the ng word
// and the six rank-1 ints.
template <class L, class VD, class ED>
DominanceTables makeDominanceTablesWithNgRank1(const HardRuleVector<L, VD, ED>& hard,
                                               const UpdateRuleVector<L, VD, ED>& update) {
  DominanceTables t = makeDominanceTables(hard, update);
  t.forward.insert(t.forward.end(), kNgRank1DominanceTypes.begin(), kNgRank1DominanceTypes.end());
  t.backward.insert(t.backward.end(), kNgRank1DominanceTypes.begin(), kNgRank1DominanceTypes.end());
  return t;
}

}  // namespace ravlen
