"""Bad arguments of Model's add operations: exact messages, nothing added."""

import pytest

import ravlen
from conftest import counts

CT, BT = ravlen.Resource.ConsumptionType, ravlen.Resource.BoundsType
D, S, T = ravlen.Variable.Domain, ravlen.Constraint.Sense, ravlen.Rule.Type
E2 = [(0, 1), (1, 2)]  # two edges, three vertices

GRAPH_CASES = [
    (dict(edges=E2, edgeCosts=[1.0]), ValueError, "size of edge costs list must be match number of edges"),
    (dict(edges=E2, edgeCosts=[1.0, "1"]), ValueError, "cost must be number"),
    (dict(edges=[(0, 1), [1, 2]]), ValueError, "edge must be tuple"),
    (dict(edges=[(0, 1), [1, 2]], edgeCosts=["x", 1]), ValueError, "cost must be number"),
    (dict(edges=[(0,)]), IndexError, None),
    (dict(edges=[(0, 1.0)]), RuntimeError, None),
    (dict(edges=[(0, -1)]), RuntimeError, None),
    (dict(edges=E2, vertexCosts=[1.0, 2.0]), ValueError, "size of vertex costs list must be match number of vertices"),
    (dict(edges=E2, vertexCosts=[1.0, 2.0, None]), ValueError, "cost must be number"),
    (dict(edges=E2, resources=[["E", [1, 1], "G", 5]]), ValueError, "resource must be tuple"),
    (dict(edges=E2, resources=[("e", [1, 1], "G", 5)]), ValueError, "unknown consumption type "),
    (dict(edges=E2, resources=[(BT.Vertex, [1, 1], "G", 5)]), ValueError,
     "resource first element is not a consumption type"),
    (dict(edges=E2, resources=[(0, [1, 1], "G", 5)]), ValueError, "resource first element is not a consumption type"),
    (dict(edges=E2, resources=[("E", (1, 1), "G", 5)]), ValueError, "resource second element must be a list"),
    (dict(edges=E2, resources=[("V", [1, 1], "G", 5)]), ValueError,
     "resource consumptions of type Vertex must have length |V|"),
    (dict(edges=E2, resources=[("E", [1], "G", 5)]), ValueError,
     "resource consumptions of type Edge must have length |E|"),
    (dict(edges=E2, resources=[("E", [1, 1.5], "G", 5)]), ValueError, "resource consumption must be integer"),
    (dict(edges=E2, resources=[("E", [1, 1], "g", 5)]), ValueError, "unknown bounds type "),
    (dict(edges=E2, resources=[("E", [1, 1], CT.Edge, 5)]), ValueError, "resource third element is not a bounds type"),
    (dict(edges=E2, resources=[("E", [1, 1], "G", [5])]), ValueError,
     "resource upper bound must be integer when boundstype are Global"),
    (dict(edges=E2, resources=[("E", [1, 1], "G", 5, 7)]), ValueError, "resource id element must be a string"),
    (dict(edges=E2, resources=[("V", [0, 0, 0], "V", (0, 0, 0), [5, 5, 5])]), ValueError,
     "resource fourth element must be a list for bounds type Vertex or Edge"),
    (dict(edges=E2, resources=[("V", [0, 0, 0], "V", [0, 0, 0], [5, 5, 5], 3)]), ValueError,
     "resource id element must be a string"),
    (dict(edges=E2, resources=[("E", [1, 1], "E", [0], [5, 5])]), ValueError,
     "resource bounds of type Edge must have length |E|"),
    (dict(edges=E2, resources=[("V", [0, 0, 0], "V", [0, 0, 0], [5, 5])]), ValueError,
     "resource bouds of type Vertex must have length |V|"),
    (dict(edges=E2, resources=[("V", [0, 0, 0], "V", [0, 0, 0], [5, "5", 5])]), ValueError,
     "resource bound must be integer"),
    (dict(edges=E2, resources=[("V", [0, 0, 0], "V", [0, 0, 0])]), IndexError, None),
    (dict(edges=E2, resources=[("V", [0, 0, 0], "V", [0, 0, 0], 5)]), TypeError, None),
    (dict(edges=E2, resources=[("V", [0, 0, 0], "V", [], [])]), ValueError,
     "vertices and resource lower bounds must have same dimension"),
    (dict(edges=E2, resources=[("E", [1, 1], "E", [], [])]), ValueError,
     "edges and resource lower bounds must have same dimension"),
    (dict(edges=E2, resources=[("E", [1, 1], "G", 2**40)]), RuntimeError, None),
    (dict(edges=E2, pathSense="Simple"), ValueError, "unknown path sense "),
    (dict(edges=E2, pathSense=""), ValueError, "unknown path sense "),
    (dict(edges=E2, pathSense="s"), ValueError, "unknown path sense "),
    (dict(edges=[(0, 4294967295)]), ValueError, None),
]


def check(error, message, call):
    with pytest.raises(error) as info:
        call()
    if message is not None:
        assert str(info.value) == message


@pytest.mark.parametrize("kwargs,error,message", GRAPH_CASES)
def test_add_graph_refused(small, kwargs, error, message):
    model = small[0]
    before = counts(model)
    check(error, message, lambda: model.addGraph(**kwargs))
    assert counts(model) == before
    assert model.addGraph([(0, 1)]).id == 1  # the next free id


def test_edge_cost_message_before_edge_message(model):
    check(ValueError, "cost must be number", lambda: model.addGraph([[0, 1]], ["x"]))


GLOBAL = [("E", [1, 1], "G", 10)]  # one resource, so the subproblem gets rules

SUBPROBLEM_CASES = [
    (dict(domain="Binary"), ValueError, "unknown domain type "),
    (dict(domain="b"), ValueError, "unknown domain type "),
    (dict(domain=""), ValueError, "unknown domain type "),
    (dict(rules=((), (), ())), ValueError, "rules must have 2 elements - feasibility and update rules"),
    (dict(rules=([],)), ValueError, "rules must have 2 elements - feasibility and update rules"),
    (dict(rules=[["C", ["cap"]]]), ValueError, "rule must be a tuple"),
    (dict(rules=[("C",)]), ValueError, "update rule must have at least 2 elements"),
    (dict(rules=([("W", ["time"])], [])), ValueError, "feasibility rule must at least have 3 elements"),
    (dict(rules=[("w", ["cap"])]), ValueError, "unknown rule type "),
    (dict(rules=[("Window", ["cap"])]), ValueError, "unknown rule type "),
    (dict(rules=[("mes", ["cap"])]), ValueError, "unknown rule type "),
    (dict(rules=[(1, ["cap"])]), ValueError, "rule first element is not a rule type"),
    (dict(rules=[("C", ("cap",))]), ValueError, "rule second element is not a list"),
    (dict(rules=[("C", ["cap"], 5)]), ValueError, "rule id element must be a string"),
    (dict(rules=[("C", [3])]), ValueError, "rule resource list element is not a resource id"),
    (dict(rules=([("C", ["cap"], ("r",))], [])), ValueError, "rule third element is not a list"),
    (dict(rules=([("C", ["cap"], [1])], [])), ValueError, "rule rules list element is not a rule id"),
    (dict(rules=([("C", ())], [("x",)])), ValueError, "feasibility rule must at least have 3 elements"),
    (dict(rules=(5, [])), TypeError, None),
    (dict(rules=[("C", ["cap"], "u")], domain="I"), None, None),
    (dict(rules=([("MES", ["cap"], [])], [])), ValueError, "First rule must be of type Capacity or Window"),
    (dict(rules=([("C", ["cap"], ["nope"])], [])), ValueError,
     "Feasibility rule uses unknown update rule"),
    (dict(rules=[("C", ["cap"], "u")], source=7), ValueError, "Subproblem source is not a vertex of its graph"),
]


@pytest.mark.parametrize("kwargs,error,message", SUBPROBLEM_CASES)
def test_add_subproblem_refused(model, kwargs, error, message):
    g = model.addGraph(E2, resources=GLOBAL)
    model.addSubproblem(g, 0, 2, 1.0, 0.0, 1.0, "C")
    args = dict(graph=g, source=0, target=2, obj=1.0, lb=0.0, ub=1.0, domain="C")
    args.update(kwargs)
    before = counts(model)
    if error is None:
        assert model.addSubproblem(**args).id == 1
        return
    check(error, message, lambda: model.addSubproblem(**args))
    assert counts(model) == before
    assert model.addSubproblem(g, 0, 2, 1.0, 0.0, 1.0, "C").id == 1


@pytest.mark.parametrize("source,target", [(1.0, 2), (0, -1), (None, 2), (2**32, 0)])
def test_subproblem_vertex_types(small, source, target):
    model, g, _, _ = small
    with pytest.raises(TypeError):
        model.addSubproblem(g, source, target, 1, 0, 1, "B")


CONSTRAINT_CASES = [
    (lambda x, v, c: ([[1.0, x]], S.LessEqual, 1.0), ValueError, "term must of type tuple"),
    (lambda x, v, c: ([(1.0, x, 2)], S.LessEqual, 1.0), ValueError,
     "term length must be 2 (coef, variable | subproblem | edge | vertex)"),
    (lambda x, v, c: ([(1.0, x), (1.0, 3)], S.LessEqual, 1.0), ValueError,
     "term value not variable or subproblem or edge or vertex"),
    (lambda x, v, c: ([(1.0, x + 1)], S.LessEqual, 1.0), ValueError,
     "term value not variable or subproblem or edge or vertex"),
    (lambda x, v, c: ([("2", 5)], S.LessEqual, 1.0), RuntimeError, None),
    (lambda x, v, c: ([(1.0, x)], 1, 1.0), TypeError, None),
]


@pytest.mark.parametrize("make,error,message", CONSTRAINT_CASES)
def test_add_constraint_refused(small, make, error, message):
    model, g, x, _ = small
    before = counts(model)
    check(error, message, lambda: model.addConstraint(*make(x, g.vertices[0], None)))
    assert counts(model) == before


ADD_CONSTRAINTS_CASES = [
    ([(), [(1.0, 0)], S.Equal, 1.0], ValueError, "constraints must of type tuple"),
    ([(), ([], 1, 1.0)], RuntimeError, None),
    ([(), ([], S.Equal)], IndexError, None),
    ([(), ([], S.Equal, "x")], RuntimeError, None),
    ([(), (5, S.Equal, 1.0)], TypeError, None),
]


@pytest.mark.parametrize("elements,error,message", ADD_CONSTRAINTS_CASES)
def test_add_constraints_stops_at_bad_element(small, elements, error, message):
    model, g, x, _ = small
    good = ([(1.0, x)], S.LessEqual, 1.0)
    elements = [good, good] + elements[1:]
    check(error, message, lambda: model.addConstraints(iter(elements)))
    assert [c.id for c in model.constraints] == [0, 1]


IADD_CASES = [
    (lambda c, e: (c,), "tuple must have length 2"),
    (lambda c, e: (c, True, 1), "tuple must have length 2"),
    (lambda c, e: (e, True), "first element must be type IConstraint"),
    (lambda c, e: (c, 1), "second element must be type bool"),
]


@pytest.mark.parametrize("make,message", IADD_CASES)
def test_iadd_tuple_refused(small, make, message):
    model, g, x, _ = small
    c = x <= 1
    operand = make(c, x + 1)
    with pytest.raises(ValueError) as info:
        model += operand
    assert str(info.value) == message
    assert counts(model) == (1, 1, 1, 0)


def test_foreign_terms_refused(small):
    model, g, x, s = small
    other = ravlen.Model()
    other_graph = other.addGraph([(0, 1), (1, 2), (2, 3)])
    y = other.addVariable(0, 0, 1, "C")
    y2 = other.addVariable(0, 0, 1, "C")
    # Also items whose ids exist here (y is id 0): they are another model's.
    for c in (y2 <= 1, y <= 1, other_graph.edges[2] <= 1, other_graph.vertices[0] >= 0):
        with pytest.raises(ValueError, match="is not built from the items of this model"):
            model += c
    for item in (y2, y, other_graph.edges[0], other_graph.vertices[1]):
        with pytest.raises(ValueError, match="is not an item of this model"):
            model.addConstraint([(1.0, x), (1.0, item)], S.Equal, 0)
    assert counts(model) == (1, 1, 1, 0)
    model += x <= 1
    assert len(model.constraints) == 1
