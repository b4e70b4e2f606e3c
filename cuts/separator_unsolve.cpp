// Dropping cuts that the labeling cannot hold: ranking of the cut rows of
// one state width and the shrinking of memory sets or dropping of rows
// until every overflowing vertex has the slots it lacked.

#include <algorithm>
#include <variant>

#include "cuts/separator.hpp"
#include "master/row.hpp"

namespace ravlen::cuts {

int Separator::getNumNeighbour(const std::vector<unsigned>& listed, const SrCutVariant& cut) const {
  return std::visit(
      [&](const auto& c) {
        int k = 0;
        for (std::uint32_t v : c.neighbours)
          if (std::binary_search(listed.begin(), listed.end(), v)) ++k;
        return k;
      },
      cut);
}

std::pair<int, int> Separator::getCoefficientData(const std::vector<unsigned>& listed,
                                                  const SrCutVariant& cut) const {
  return std::visit(
      [&](const auto& c) {
        std::pair<int, int> out{0, 0};
        for (const SrCutMember& m : c.members) {
          if (!std::binary_search(listed.begin(), listed.end(), m.vertex)) continue;
          ++out.first;
          out.second += m.numerator;
        }
        return out;
      },
      cut);
}

void Separator::updateDeleteRows(const std::vector<UsageDetail>& details, GraphSetupData::OverflowMap& overflow,
                                 std::vector<unsigned>& rebuild, std::vector<unsigned>& drop) const {
  for (auto& [v, count] : overflow) {
    if (details.empty()) break;
    for (const UsageDetail& d : details) {
      if (count == 0) break;
      std::visit(
          [&](auto& c) {
            const auto it = std::find(c.neighbours.begin(), c.neighbours.end(), v);
            if (it == c.neighbours.end()) return;
            const bool member = std::any_of(c.members.begin(), c.members.end(),
                                            [&](const SrCutMember& m) { return m.vertex == v; });
            if (member) {
              drop.push_back(d.rowIndex);
            } else {
              c.neighbours.erase(it);
              rebuild.push_back(d.rowIndex);
            }
            --count;
          },
          *d.cutInfo);
    }
  }
  std::erase_if(overflow, [](const auto& entry) { return entry.second == 0; });
  std::sort(rebuild.begin(), rebuild.end());
  rebuild.erase(std::unique(rebuild.begin(), rebuild.end()), rebuild.end());
  std::sort(drop.begin(), drop.end());
  drop.erase(std::unique(drop.begin(), drop.end()), drop.end());
  std::erase_if(rebuild, [&](unsigned r) { return std::binary_search(drop.begin(), drop.end(), r); });
}

bool Separator::unsolveRank1(model::GraphId, GraphSetupData::OverflowMap& overflow, unsigned char width,
                             std::vector<unsigned>& rebuild, std::vector<unsigned>& drop) {
  if (width >= 1 && width <= 3) family_[width - 1] = false;
  std::vector<unsigned> listed;
  for (const auto& entry : overflow) listed.push_back(entry.first);

  // The overflow counts were made by exactly the cut rows that pricing
  // copied into the setup data, those with a dual of -1e-6 or less, so
  // ranking these meets every count. Should counts stay unmet all the
  // same, the other cut rows of the width in the LP are ranked next.
  const std::vector<double>& duals = lp_.getDualSol();
  auto collect = [&](bool priced) {
    std::vector<UsageDetail> details;
    for (std::size_t i = 0; i < duals.size(); ++i) {
      if ((duals[i] <= -1e-6) != priced) continue;
      const unsigned r = mapper_.lpRowIndexToRowIndex(static_cast<int>(i));
      Row& row = mapper_.getRow(r);
      if (row.type != Row::Type::Cut || !hasNumBits(width, row.cut)) continue;
      const int k = getNumNeighbour(listed, row.cut);
      if (k == 0) continue;
      const auto [count, sum] = getCoefficientData(listed, row.cut);
      details.push_back(UsageDetail{count, -k, sum, &row.cut, r});
    }
    std::sort(details.begin(), details.end());
    return details;
  };
  updateDeleteRows(collect(true), overflow, rebuild, drop);
  if (!overflow.empty()) {
    listed.clear();
    for (const auto& entry : overflow) listed.push_back(entry.first);
    updateDeleteRows(collect(false), overflow, rebuild, drop);
  }
  return overflow.empty();
}

}  // namespace ravlen::cuts
