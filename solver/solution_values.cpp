#include "solver/solution_values.hpp"

#include <algorithm>
#include <cmath>

namespace ravlen {

namespace {

bool isIntegral(IVariable::Domain d) { return d != IVariable::Domain::Continuous; }

double settled(double x, IVariable::Domain d) { return isIntegral(d) ? std::round(x) : x; }

// Neumaier's compensated sum: the rounding error of every addition is
// carried along and added at the end.
class CompensatedSum {
 public:
  void add(double x) {
    const double t = sum_ + x;
    compensation_ += std::abs(sum_) >= std::abs(x) ? (sum_ - t) + x : (x - t) + sum_;
    sum_ = t;
  }
  double value() const { return sum_ + compensation_; }

 private:
  double sum_ = 0.0;
  double compensation_ = 0.0;
};

}  // namespace

void settleSolutionValues(ISolution& solution) {
  for (IPath& p : solution.paths) p.x = settled(p.x, p.subproblem->domain);
  for (IVariableX& v : solution.variables) v.x = settled(v.x, v.variable->domain);
  std::erase_if(solution.paths, [](const IPath& p) { return p.x == 0.0; });
  std::erase_if(solution.variables, [](const IVariableX& v) { return v.x == 0.0; });

  CompensatedSum cost;
  for (const IPath& p : solution.paths) {
    const IGraph& g = *p.subproblem->graph;
    cost.add(p.x * p.subproblem->obj);
    for (const IEdge* e : p.edges) {
      if (!g.edgeCosts.empty()) cost.add(p.x * g.edgeCosts[idValue(e->id)]);
      if (!g.vertexCosts.empty()) cost.add(p.x * g.vertexCosts[idValue(e->source)]);
    }
    // Each visit pays its vertex's cost: the departures above, and the
    // arrival that ends the path at its target.
    if (!g.vertexCosts.empty()) cost.add(p.x * g.vertexCosts[idValue(p.subproblem->target)]);
  }
  for (const IVariableX& v : solution.variables) cost.add(v.x * v.variable->obj);
  solution.cost = cost.value();
}

}  // namespace ravlen
