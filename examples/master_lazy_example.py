"""A small model without resources: paths, master variables and a lazy
constraint.

Two units of flow go from vertex 0 to vertex 3 of a small network; each
path is a subproblem path of the one subproblem. The edge 1->3 has room for
one unit only unless extra capacity is bought (the master variable
`extra`), and the vertex 2 may be used at most once, a constraint that is
added lazily: it enters the master problem only when a solution breaks it.

    python examples/master_lazy_example.py
"""

from __future__ import annotations

import sys

import ravlen

Sense = ravlen.Constraint.Sense


def build_model() -> ravlen.Model:
    model = ravlen.Model()
    #         0->1    0->2    1->3    2->3    1->2
    edges = [(0, 1), (0, 2), (1, 3), (2, 3), (1, 2)]
    costs = [1.0, 2.0, 1.0, 2.0, 0.5]
    graph = model.addGraph(edges, costs)
    flow = model.addSubproblem(graph, 0, 3, 0.0, 2.0, 2.0, "I")
    extra = model.addVariable(5.0, 0.0, 1.0, "B")

    e = graph.edges
    model += e[2] - extra <= 1
    model += (graph.vertices[2] <= 1, True)  # lazy
    # The same with the list form, for comparison: flow through 1->2 at most 1.
    model.addConstraint([(1.0, e[4])], Sense.LessEqual, 1.0)
    assert flow.id == 0
    return model


def extra_value(solution: ravlen.Solution) -> float:
    """The value of `extra` in a solution (variables at 0 are not listed)."""
    return sum((v.x for v in solution.variables if v.variable.id == 0), 0.0)


def main() -> int:
    model = build_model()
    print("Constraints:", model.constraints)
    for c in model.constraints:
        print(" ", c, c.sense, "rhs", c.rhs, "master terms", c.masterExpr)
    # The solver logs from a thread of its own: keep its lines out of this
    # output (they still go to logs/ravlen.log).
    model.setParam("LogLevel", 6)
    if not model.solve():
        print("No solution found.")
        return 1
    best = model.getSolution()
    print(f"Cost {best.cost:g}")
    for path in best.paths:
        print(" ", path, [(e.source, e.target) for e in path.edges])
    print(f"extra {extra_value(best):g}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
