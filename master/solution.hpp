#pragma once

// Solution: one integral master solution in the solver's terms, and
// SolutionContainer: the store that keeps each distinct solution once.
//
// Two solutions are the same when their costs, path values and costs,
// graph models, targets, edges and variable values agree within 1e-6
// (operator<=> yields equivalence). That tolerance is not transitive, so
// sort() orders by the exact values instead.
//
// Threading: emplace and empty take the store's lock; sort, size, operator[]
// and iteration take none and are meant for after the search.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <shared_mutex>
#include <vector>

#include "instance/linear_model.hpp"

namespace ravlen {

struct Solution {
  struct Path {
    double x = 0.0;
    model::GraphModelId graphModelId{};
    uint64_t target = 0;
    double cost = 0.0;
    std::vector<unsigned> edges;
    std::weak_ordering operator<=>(const Path& other) const;
    bool operator==(const Path& other) const { return (*this <=> other) == 0; }
  };
  struct Variable {
    double x = 0.0;
    model::VariableId variableId{};
    std::weak_ordering operator<=>(const Variable& other) const;
    bool operator==(const Variable& other) const { return (*this <=> other) == 0; }
  };

  Solution(double solutionCost, std::vector<Path>&& solutionPaths, std::vector<Variable>&& solutionVariables);

  std::weak_ordering operator<=>(const Solution& other) const;
  bool operator==(const Solution& other) const { return (*this <=> other) == 0; }

  double cost;
  std::vector<Path> paths;
  std::vector<Variable> variables;
};

class SolutionContainer {
 public:
  // The stored solution equal to s: an earlier one (s is left as it was) or
  // s itself, moved to the back.
  const Solution& emplace(Solution&& s);
  bool empty() const;
  std::size_t size() const { return solutions_.size(); }
  const Solution& operator[](std::size_t i) const { return solutions_[i]; }
  // Lowest cost first, by exact values; nothing when already sorted.
  void sort();
  auto begin() const { return solutions_.begin(); }
  auto end() const { return solutions_.end(); }

 private:
  std::deque<Solution> solutions_;
  mutable std::shared_mutex mutex_;
  bool sorted_ = true;
};

}  // namespace ravlen
