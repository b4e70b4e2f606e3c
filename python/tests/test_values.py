"""Reported values are exact, and costs and consumptions the solver cannot
take exactly are refused, naming the item."""

import math
import random

import pytest

import ravlen


@pytest.fixture(autouse=True)
def in_tmp(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # the log file goes here


def solved(model):
    model.setParam("LogLevel", 6)
    assert model.solve() is True
    return model.getSolution()


def user_cost(solution, subproblem_costs=()):
    """The user's own sum: per path its subproblem's cost (by subproblem id,
    0 when not given) and, per edge, the edge cost and the vertex cost of its
    tail, then the vertex cost of the target it ends at; per variable its
    cost."""
    terms = []
    for p in solution.paths:
        g = p.subproblem.graph
        terms.append(p.x * dict(subproblem_costs).get(p.subproblem.id, 0.0))
        for e in p.edges:
            terms.append(p.x * (g.edgeCosts[e.id] if g.edgeCosts else 0.0))
            terms.append(p.x * (g.vertexCosts[e.source] if g.vertexCosts else 0.0))
        if g.vertexCosts:
            terms.append(p.x * g.vertexCosts[p.edges[-1].target])
    terms += [v.x * v.variable.obj for v in solution.variables]
    return math.fsum(terms)


def routing(seed):
    """A small capacitated routing model with distances rounded to units
    (even seeds) or tenths (odd seeds); its master values carry LP noise."""
    rnd = random.Random(seed)
    n = rnd.randint(5, 8)
    points = [(rnd.randint(0, 50), rnd.randint(0, 50)) for _ in range(n)] + [None]
    points[n] = points[0]
    digits = seed % 2
    edges = [(i, j) for i in range(n) for j in range(1, n + 1) if i != j and not (i == 0 and j == n)]
    costs = [round(math.dist(points[i], points[j]), digits) for i, j in edges]
    demand = [0] + [rnd.randint(1, 5) for _ in range(n - 1)] + [0]
    model = ravlen.Model()
    g = model.addGraph(edges, costs, [], [("E", [demand[i] for i, _ in edges], "G", 10, "load")], "S")
    model.addSubproblem(g, 0, n, 0.0, 0, n, "I")
    for v in range(1, n):
        model += g.vertices[v] == 1
    return model


@pytest.mark.parametrize("seed", [3, 4, 6, 7, 8, 10])
def test_routing_values_are_exact(seed):
    best = solved(routing(seed))
    assert best.paths
    for p in best.paths:
        assert p.x == 1.0 and int(p.x) == 1
    assert best.cost == user_cost(best)
    if seed % 2 == 0:
        assert best.cost == int(best.cost)


TIME = ("E", [1, 1, 1], "V", [0, 0, 0], [9, 9, 9], "time")

# (edge costs, vertex costs, resources, cost of the path 0 -> 1 -> 2)
COSTS = {
    "decimal cost with a resource": ([1.123456789, 2.0, 5.0], [], [TIME], 3.123456789),
    "decimal cost without resources": ([1.123456789, 2.0, 5.0], [], [], 3.123456789),
    # A vertex cost is paid at every visit, however small: at each departure
    # and at the target where the path ends.
    "target cost paid": ([1.0, 1.0, 5.0], [0.0, 0.0, 0.5], [], 2.5),
    "target cost paid, with a resource": ([1.0, 1.0, 5.0], [0.0, 0.0, 0.5], [TIME], 2.5),
    "small target cost paid": ([1.0, 1.0, 5.0], [0.0, 0.0, 3e-7], [], 2.0 + 3e-7),
    "small middle cost paid": ([1.0, 1.0, 5.0], [0.0, 1e-7, -3e-7], [], math.fsum([2.0, 1e-7, -3e-7])),
    "small middle cost paid, with a resource": ([1.0, 1.0, 5.0], [0.0, -1e-7, 0.0], [TIME], 2.0 - 1e-7),
    "source cost paid once": ([1.0, 1.0, 5.0], [0.25, 0.0, 0.0], [TIME], 2.25),
}


@pytest.mark.parametrize("edge_costs,vertex_costs,resources,cost", COSTS.values(), ids=list(COSTS))
def test_path_cost_is_the_users_sum(edge_costs, vertex_costs, resources, cost):
    model = ravlen.Model()
    g = model.addGraph([(0, 1), (1, 2), (0, 2)], edge_costs, vertex_costs, resources, "S")
    model.addSubproblem(g, 0, 2, 0.0, 1, 1, "I")
    best = solved(model)
    assert [[e.id for e in p.edges] for p in best.paths] == [[0, 1]]
    assert best.cost == cost == user_cost(best)


def test_variables_and_subproblem_costs_are_exact():
    model = ravlen.Model()
    g = model.addGraph([(0, 1), (1, 2)], [0.1, 0.2])
    model.addSubproblem(g, 0, 2, 0.7, 2, 2, "I")
    x = model.addVariable(0.3, 3, 3, "I")
    y = model.addVariable(1.123456789, 0.5, 0.5, "C")
    best = solved(model)
    assert [p.x for p in best.paths] in ([2.0], [1.0, 1.0])
    assert {v.variable.id: v.x for v in best.variables} == {x.id: 3.0, y.id: 0.5}
    assert best.cost == user_cost(best, {0: 0.7})


COST_MESSAGE = " is not a finite number of magnitude at most 1e+09"

GRAPH_COSTS = [
    ([1.0, 1.0, float("nan")], [], "Cost nan of edge 2 (1 -> 3)"),
    ([1.0, float("inf"), 1.0], [], "Cost inf of edge 1 (1 -> 2)"),
    ([-1e30, 1.0, 1.0], [], "Cost -1e+30 of edge 0 (0 -> 1)"),
    ([1.0, 1.0, 1e15], [], "Cost 1000000000000000 of edge 2 (1 -> 3)"),
    ([], [0.0, 0.0, 0.0, float("nan")], "Cost nan of vertex 3"),
    ([], [0.0, 0.0, 1e10, 0.0], "Cost 10000000000 of vertex 2"),
]


@pytest.mark.parametrize("edge_costs,vertex_costs,item", GRAPH_COSTS)
def test_graph_costs_beyond_the_solver_are_refused(model, edge_costs, vertex_costs, item):
    with pytest.raises(ValueError) as info:
        model.addGraph([(0, 1), (1, 2), (1, 3)], edge_costs, vertex_costs)
    assert str(info.value) == item + COST_MESSAGE
    assert model.graphs == []


@pytest.mark.parametrize("subproblem_cost,variable_cost,item", [
    (float("nan"), 1.0, "Cost nan of subproblem 0"),
    (-float("inf"), 1.0, "Cost -inf of subproblem 0"),
    (0.0, 1e30, "Cost 1e+30 of master variable 0"),
    (0.0, float("nan"), "Cost nan of master variable 0"),
])
def test_item_costs_beyond_the_solver_are_refused_at_solve(model, subproblem_cost, variable_cost, item):
    g = model.addGraph([(0, 1)], [1.0])
    model.addSubproblem(g, 0, 1, subproblem_cost, 1, 1, "I")
    model.addVariable(variable_cost, 0, 1, "C")
    model.setParam("LogLevel", 6)
    with pytest.raises(ValueError) as info:
        model.solve()
    assert str(info.value) == item + COST_MESSAGE


def test_largest_costs_are_accepted(model):
    g = model.addGraph([(0, 1), (1, 2)], [1e9, -1e9], [0.0, 0.5, 0.0])
    model.addSubproblem(g, 0, 2, -1e9, 1, 1, "I")
    model.addVariable(1e9, 0, 0, "C")
    assert solved(model).cost == -1e9 + 0.5


LOAD = ("E", [1, 1, 1], "G", 10, "load")

CONSUMPTIONS = {
    "first resource": ([("E", [1, -1, 1], "V", [0] * 4, [9] * 4, "time")],
                       "Consumption -1 of resource 'time' at edge 1 (1 -> 2)"),
    "second resource": ([LOAD, ("V", [0, 0, -2, 0], "G", 5, "cap")],
                        "Consumption -2 of resource 'cap' at vertex 2"),
    "third resource, unnamed": ([LOAD, LOAD, ("E", [0, 0, -5], "G", 5)],
                                "Consumption -5 of resource 'resource_2' at edge 2 (1 -> 3)"),
}


@pytest.mark.parametrize("resources,item", CONSUMPTIONS.values(), ids=list(CONSUMPTIONS))
def test_negative_consumption_is_refused_on_every_resource(model, resources, item):
    with pytest.raises(ValueError) as info:
        model.addGraph([(0, 1), (1, 2), (1, 3)], [1.0, 1.0, 1.0], [], resources)
    assert str(info.value) == item + " is negative; consumptions must be 0 or more"
    assert model.graphs == []
