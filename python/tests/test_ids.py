"""Id objects read as their numbers: int(), indexing, == and hash."""

import operator

import pytest

import ravlen

KINDS = ["ConstraintId", "VariableId", "SubproblemId", "VertexId", "EdgeId", "GraphId"]


@pytest.fixture
def ids(model):
    """Ids that the module hands out, by kind: (id, its value), several per kind.

    Only VertexId (a subproblem's ends) and GraphId (the keys of a
    constraint's graph terms) reach Python; the other kinds share their code.
    """
    g0 = model.addGraph([(0, 1), (1, 2)])
    g1 = model.addGraph([(0, 1), (1, 2), (2, 3)])
    s = model.addSubproblem(g1, 1, 3, 0.0, 0.0, 1.0, "C")
    c = model.addConstraint([(1.0, g0.vertices[0]), (2.0, g1.vertices[2])], ravlen.Constraint.Sense.LessEqual, 1.0)
    graphs = sorted(c.graphExprs, key=repr)
    return {"VertexId": [(s.source, 1), (s.target, 3)], "GraphId": [(graphs[0], 0), (graphs[1], 1)]}


@pytest.mark.parametrize("kind", ["VertexId", "GraphId"])
def test_an_id_reads_as_its_number(ids, kind):
    for x, value in ids[kind]:
        assert type(x) is getattr(ravlen, kind)
        assert repr(x) == str(x) == str(value)
        assert int(x) == operator.index(x) == value and type(int(x)) is int
        assert ["a", "b", "c", "d"][x] == "abcd"[value] and range(5)[x] == value
        assert x == value and value == x and not x != value
        assert x != value + 1 and x != -1 and x != 2**40 + value
        assert x != str(value) and x != float(value) and x != None  # noqa: E711
        assert hash(x) == hash(value)
        assert {value: kind}[x] == kind and {x: kind}[value] == kind


def test_ids_of_one_kind_compare_by_value(model, ids):
    a, b = model.subproblems[0].source, model.subproblems[0].source
    assert a is not b and a == b and not a != b and len({a, b, 1}) == 1
    (source, _), (target, _) = ids["VertexId"]
    assert source != target and len({source, target}) == 2


def test_ids_of_different_kinds_are_never_equal(ids):
    (vertex, _), _ = ids["VertexId"]
    _, (graph, _) = ids["GraphId"]
    assert int(vertex) == int(graph) == 1
    assert vertex != graph and graph != vertex and not vertex == graph
    assert len({vertex, graph}) == 2  # equal hashes, unequal keys


@pytest.mark.parametrize("kind", KINDS)
def test_every_kind_has_the_number_protocol(kind):
    cls = getattr(ravlen, kind)
    for name in ("__repr__", "__int__", "__index__", "__eq__", "__hash__"):
        assert callable(vars(cls).get(name)), name
