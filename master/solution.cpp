/*
 * Compares solutions with a tolerance to detect repeats and stores the distinct ones, with a
 * separate exact order for sorting. The tolerant operators work down from a solution to its paths
 * and variables and stop at the first difference. The container's emplace uses them to scan the
 * stored solutions before it appends, while sort uses exact keys and does nothing unless something
 * was appended since the last sort.
 */
#include "master/solution.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <tuple>
#include <utility>

namespace ravlen {
namespace {

constexpr double kTol = 1e-6;

std::weak_ordering near(double a, double b) {
  if (std::abs(a - b) <= kTol) return std::weak_ordering::equivalent;
  return a < b ? std::weak_ordering::less : std::weak_ordering::greater;
}

template <class T>
std::weak_ordering lexicographic(const std::vector<T>& a, const std::vector<T>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto c = a[i] <=> b[i]; c != 0) return c;
  // Reached when the common prefix is equivalent, so the shorter list sorts first: two paths come
  // before the same two plus a third.
  return a.size() <=> b.size();
}

// Exact keys: a strict weak ordering for sorting.
bool exactLess(const Solution& a, const Solution& b) {
  if (a.cost != b.cost) return a.cost < b.cost;
  auto pathKey = [](const Solution::Path& p) {
    return std::tie(p.x, p.cost, p.graphModelId, p.target, p.edges);
  };
  auto varKey = [](const Solution::Variable& v) { return std::tie(v.x, v.variableId); };
  const bool pathsLess = std::lexicographical_compare(
      a.paths.begin(), a.paths.end(), b.paths.begin(), b.paths.end(),
      [&](const auto& p, const auto& q) { return pathKey(p) < pathKey(q); });
  // One call only tells less from not less, so the reversed call is needed to tell equal paths,
  // where the variables decide, from greater ones.
  const bool pathsGreater = std::lexicographical_compare(
      b.paths.begin(), b.paths.end(), a.paths.begin(), a.paths.end(),
      [&](const auto& p, const auto& q) { return pathKey(p) < pathKey(q); });
  if (pathsLess || pathsGreater) return pathsLess;
  return std::lexicographical_compare(a.variables.begin(), a.variables.end(), b.variables.begin(),
                                      b.variables.end(),
                                      [&](const auto& v, const auto& w) { return varKey(v) < varKey(w); });
}

}  // namespace

std::weak_ordering Solution::Path::operator<=>(const Path& o) const {
  if (auto c = near(x, o.x); c != 0) return c;
  if (auto c = near(cost, o.cost); c != 0) return c;
  if (auto c = model::value(graphModelId) <=> model::value(o.graphModelId); c != 0) return c;
  if (auto c = target <=> o.target; c != 0) return c;
  return edges <=> o.edges;
}

std::weak_ordering Solution::Variable::operator<=>(const Variable& o) const {
  if (auto c = near(x, o.x); c != 0) return c;
  return model::value(variableId) <=> model::value(o.variableId);
}

Solution::Solution(double solutionCost, std::vector<Path>&& solutionPaths, std::vector<Variable>&& solutionVariables)
    : cost(solutionCost), paths(std::move(solutionPaths)), variables(std::move(solutionVariables)) {}

std::weak_ordering Solution::operator<=>(const Solution& o) const {
  if (auto c = near(cost, o.cost); c != 0) return c;
  if (auto c = lexicographic(paths, o.paths); c != 0) return c;
  return lexicographic(variables, o.variables);
}

const Solution& SolutionContainer::emplace(Solution&& s) {
  {
    std::shared_lock lock(mutex_);
    for (const Solution& stored : solutions_)
      if ((stored <=> s) == 0) return stored;
  }
  std::unique_lock lock(mutex_);
  sorted_ = false;
  // Appending to a deque leaves references to its elements valid, so solutions returned earlier
  // can still be used.
  solutions_.push_back(std::move(s));
  return solutions_.back();
}

bool SolutionContainer::empty() const {
  std::shared_lock lock(mutex_);
  return solutions_.empty();
}

void SolutionContainer::sort() {
  if (sorted_) return;
  // Sorting moves solutions between slots, so a reference from emplace may name another solution
  // afterwards.
  std::sort(solutions_.begin(), solutions_.end(), exactLess);
  sorted_ = true;
}

}  // namespace ravlen
