import pytest

import ravlen

CT, BT, RT = ravlen.Resource.ConsumptionType, ravlen.Resource.BoundsType, ravlen.Rule.Type
E2 = [(0, 1), (1, 2)]


def test_vertex_edge(model):
    g = model.addGraph([(2, 7), (0, 12), (1, 2), (3, 4), (2, 7)])
    assert [v.id for v in g.vertices] == list(range(13))
    assert repr(g.vertices[12]) == "<ravlen.Vertex id=12>"
    e = g.edges[4]
    assert (e.id, e.source, e.target, e.graphId) == (4, 2, 7, 0)
    assert repr(e) == "<ravlen.Edge id=4(2,7)>"
    assert not hasattr(g.vertices[0], "graphId")
    first, second = g.vertices[0], g.vertices[0]
    assert first is not second and repr(first) == repr(second)


def test_graph_without_edges(model):
    g = model.addGraph([])
    assert (g.vertices, g.edges, g.resources, g.edgeCosts, g.vertexCosts) == ([], [], [], [], [])
    assert repr(g) == "<ravlen.Graph id=0>"


def test_edge_extra_elements_and_costs(model):
    g = model.addGraph([(0, 1, 99), (1, 2)], [1, True])
    assert repr(g.edges[0]) == "<ravlen.Edge id=0(0,1)>"
    assert g.edgeCosts == [1.0, 1.0]
    costs = g.edgeCosts
    costs.append(5.0)
    assert g.edgeCosts == [1.0, 1.0]


@pytest.mark.parametrize("resource,expected", [
    (("E", [1, 1], "G", 10), ([1, 1], [0], [10], CT.Edge, BT.Global)),
    (("E", [1, 1], "G", 10, "load"), ([1, 1], [0], [10], CT.Edge, BT.Global)),
    ((CT.Vertex, [0, 0, 0], BT.Vertex, [0, 0, 0], (5, 5, 5), "t"), ([0, 0, 0], [0, 0, 0], [5, 5, 5], CT.Vertex,
                                                                    BT.Vertex)),
    (("V", [0, 1, 0], "E", [0, 1], [5, 5], "t", "more"), ([0, 1, 0], [0, 1], [5, 5], CT.Vertex, BT.Edge)),
    (("E", [1, True], "E", [0, 0], "ab"), None),
])
def test_resources(model, resource, expected):
    if expected is None:  # a str is a sized iterable of the wrong elements
        with pytest.raises(ValueError, match="resource bound must be integer"):
            model.addGraph(E2, resources=[resource])
        return
    (r,) = model.addGraph(E2, resources=[resource]).resources
    assert (r.consumption, r.lbs, r.ubs, r.consumptionType, r.boundsType) == expected
    assert repr(r) == "<ravlen.Resource>"


def test_resource_outlives_graph_object(model):
    rs = model.addGraph(E2, resources=[("E", [1, 1], "G", 3)]).resources
    assert rs[0].ubs == [3]


def test_rules(model):
    g = model.addGraph(E2, resources=[("E", [1, 1], "G", 10, "cap"), ("E", [1, 1], "G", 4)])
    s = model.addSubproblem(g, 0, 2, 1, 0, 1, "B")
    assert [r.type for r in s.updateRules] == [RT.Capacity, RT.Capacity]
    assert [r.resources for r in s.updateRules] == [["cap"], ["resource_1"]]
    assert len(s.feasibilityRules) == 2 and repr(s.feasibilityRules[0]) == "<ravlen.Rule>"
    s = model.addSubproblem(g, 0, 2, 1, 0, 1, "B", [("C", ["cap"], "r1"), (RT.Window, [], "x", "y")])
    assert [r.type for r in s.updateRules] == [RT.Capacity, RT.Window]
    assert s.updateRules[1].resources == []
    s = model.addSubproblem(g, 0, 2, 1, 0, 1, "C", (((("W", ["cap"], ["rule_0"]),)), [("C", ["cap"])]))
    assert [r.type for r in s.feasibilityRules] == [RT.Window]
    s = model.addSubproblem(g, 0, 2, 1, 0, 1, ravlen.Variable.Domain.Integer, ([], []))
    assert len(s.updateRules) == 2


def test_ids_terms_and_linear_graph_expr(small):
    model, g, x, s = small
    a, b = s.source, s.source
    assert a is not b and a == b and repr(a) == "0" and repr(s.target) == "2"
    assert int(a) == 0 and int(s.target) == 2
    v, e = g.vertices[1], g.edges[1]
    c = 2.5 * v + (-1) * e + 1e-7 * g.vertices[2] + 1e20 * g.vertices[0] <= 0
    (key, expr), = c.graphExprs.items()
    assert type(key) is ravlen.GraphId and repr(key) == "0"
    assert [repr(t) for t in expr.vertexTerms] == [
        "(100000000000000000000.000000, 0, 0)", "(2.500000, 0, 1)", "(0.000000, 0, 2)"]
    assert [repr(t) for t in expr.edgeTerms] == ["(-1.000000, 0, 1)"]
    assert repr(expr) == "(v: [0..2], e: [0..0])"
    assert repr(-1e-7 * v) and [repr(t) for t in (-1e-7 * v).vertexTerms] == ["(-0.000000, 0, 1)"]
    terms = expr.vertexTerms
    terms.clear()
    assert len(expr.vertexTerms) == 3
    assert c.graphExprs is not c.graphExprs
