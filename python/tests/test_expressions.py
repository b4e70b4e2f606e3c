import pytest

import ravlen

S = ravlen.Constraint.Sense
INVALID = "Cannot use invalid Expression"


@pytest.fixture
def items(small):
    model, g, x, s = small
    return g.vertices[0], g.edges[1], x, s


def terms(e):
    return (e.masterExpr, e.subproblemExpr, [repr(t) for t in e.vertexTerms], [repr(t) for t in e.edgeTerms],
            e.constant)


def test_item_arithmetic(items):
    v, ed, x, s = items
    assert terms(2 * v) == terms(v * 2) == ([], [], ["(2.000000, 0, 0)"], [], 0.0)
    assert terms(v * True)[2] == ["(1.000000, 0, 0)"]
    assert terms(x * 2**40)[0] == [(float(2**40), 0)]
    assert terms(x + 3) == ([(1.0, 0)], [], [], [], 3.0)
    assert terms(x - 3)[4] == -3.0
    assert terms(3 - s) == ([], [(-1.0, 0)], [], [], 3.0)
    assert terms(ed + ed)[3] == ["(1.000000, 0, 1)"] * 2
    assert terms(v - x) == ([(-1.0, 0)], [], ["(1.000000, 0, 0)"], [], 0.0)
    assert terms(s + ed) == ([], [(1.0, 0)], [], ["(1.000000, 0, 1)"], 0.0)


@pytest.mark.parametrize("op", [
    lambda a, b: a * b, lambda a, b: 3 + a, lambda a, b: -a, lambda a, b: a / 2, lambda a, b: a < 3,
    lambda a, b: a > 3, lambda a, b: hash(a), lambda a, b: sum([a, b]), lambda a, b: a * "x", lambda a, b: +a,
])
@pytest.mark.parametrize("kind", ["vertex", "edge", "variable", "subproblem", "expression"])
def test_missing_operators(items, kind, op):
    v, ed, x, s = items
    a = {"vertex": v, "edge": ed, "variable": x, "subproblem": s, "expression": x + v}[kind]
    with pytest.raises(TypeError):
        op(a, ed)


@pytest.mark.parametrize("kind", ["vertex", "edge", "variable", "subproblem", "expression"])
def test_comparisons(items, kind):
    v, ed, x, s = items
    make = {"vertex": lambda: v, "edge": lambda: ed, "variable": lambda: x, "subproblem": lambda: s,
            "expression": lambda: x + 0.0 + v}[kind]
    assert (make() <= 3).sense == S.LessEqual
    assert (3 <= make()).sense == S.GreaterEqual
    assert (make() == 2.5).sense == S.Equal
    assert (make() >= x).sense == S.GreaterEqual
    assert (make() == "x") is False and (make() == None) is False  # noqa: E711
    assert (make() != 3) is False


def test_constraint_contents(items):
    v, ed, x, s = items
    c = x + 3 <= 5
    assert (c.masterExpr, c.rhs, c.id) == ([(1.0, 0)], 2.0, 4294967295)
    c = v + v <= 1
    (expr,) = c.graphExprs.values()
    assert repr(expr) == "(v: [0..0], e: [])" and repr(expr.vertexTerms[0]) == "(2.000000, 0, 0)"
    c = v - v == 0
    assert [repr(t) for t in next(iter(c.graphExprs.values())).vertexTerms] == ["(0.000000, 0, 0)"]
    e, f = x * 2 + 1, s - 4.0
    c = e >= f
    assert (c.sense, c.masterExpr, c.subproblemExpr, c.rhs) == (S.GreaterEqual, [(2.0, 0)], [(-1.0, 0)], -5.0)
    assert c.graphExprs == {}
    c = 3 <= x
    assert (c.masterExpr, c.rhs, c.sense) == ([(1.0, 0)], 3.0, S.GreaterEqual)


def test_sharing_and_moving(items):
    v, ed, x, s = items
    e = v * 1.0
    r = e + x
    assert r is not e and e.isValid and r.isValid and e.masterExpr == r.masterExpr == [(1.0, 0)]
    r2 = r * 2.0
    assert not r.isValid and e.isValid
    assert terms(e) == terms(r2) == ([(2.0, 0)], [], ["(2.000000, 0, 0)"], [], 0.0)
    assert repr(r) == "<ravlen.Expression>" and terms(r) == ([], [], [], [], 0.0)
    with pytest.raises(ValueError, match="Cannot clone invalid Expression"):
        r.clone()


@pytest.mark.parametrize("op,valid_after", [
    (lambda e, x: e + x, True), (lambda e, x: e - x, True), (lambda e, x: e * 2, False),
    (lambda e, x: 2 * e, False), (lambda e, x: e + 1, False), (lambda e, x: e - 1, False),
    (lambda e, x: 1 - e, False), (lambda e, x: e + e, False), (lambda e, x: e <= 1, False),
    (lambda e, x: x - e, False), (lambda e, x: x + e, True), (lambda e, x: x <= e, True),
])
def test_left_operand_validity(items, op, valid_after):
    v, ed, x, s = items
    e = x + 1.0 + v
    op(e, x)
    assert e.isValid is valid_after


def test_self_arithmetic(items):
    v, ed, x, s = items
    e = x * 1.0 + v + 2
    r = e + e
    assert not e.isValid
    assert terms(r) == ([(1.0, 0), (1.0, 0)], [], ["(1.000000, 0, 0)"] * 2, [], 4.0)
    e = x * 1.0 + 2
    r = e - e
    assert terms(r) == ([(1.0, 0), (-1.0, 0)], [], [], [], 0.0)


def test_clone_and_right_operands(items):
    v, ed, x, s = items
    e = x * 1.0 + 2
    e2 = e.clone()
    e2 * 3
    assert terms(e) == ([(1.0, 0)], [], [], [], 2.0)
    f = s * 2.0
    e + f
    assert f.isValid and terms(f) == ([], [(2.0, 0)], [], [], 0.0)
    f2 = s * 1.0
    v <= f2
    assert f2.isValid and terms(f2) == ([], [(1.0, 0)], [], [], 0.0)
    g = x * 1.0 + 1
    h = v - g
    assert not g.isValid and terms(h) == ([(-1.0, 0)], [], ["(1.000000, 0, 0)"], [], -1.0)


def test_constraint_leaves_sharer_with_graph_terms(items):
    v, ed, x, s = items
    e = v * 1.0
    r = e + x
    c = r <= 1
    assert not r.isValid and e.isValid
    assert e.masterExpr == [] and [repr(t) for t in e.vertexTerms] == ["(1.000000, 0, 0)"]
    assert e.constant == -1.0 and c.masterExpr == [(1.0, 0)]


@pytest.mark.parametrize("use", [
    lambda e, x: e + x, lambda e, x: e * 2, lambda e, x: 2 - e, lambda e, x: e <= 1, lambda e, x: x + e,
    lambda e, x: x - e, lambda e, x: x <= e, lambda e, x: (x * 1.0) + e, lambda e, x: (x * 1.0) >= e,
    lambda e, x: ravlen.sum([x, e]),
])
def test_invalid_operand_refused(small, use):
    model, g, x, s = small
    e = x * 1.0
    e * 2
    with pytest.raises(ValueError, match=INVALID):
        use(e, x)
    assert not e.isValid
    assert len(model.constraints) == 0


def test_invalid_operand_changes_nothing(items):
    v, ed, x, s = items
    dead = x * 1.0
    dead * 2
    live = x * 1.0 + 1
    with pytest.raises(ValueError, match=INVALID):
        live + dead
    with pytest.raises(ValueError, match=INVALID):
        live <= dead
    assert live.isValid and terms(live) == ([(1.0, 0)], [], [], [], 1.0)


def test_rebinding(items):
    v, ed, x, s = items
    w = v
    w += 1
    assert isinstance(w, ravlen.Expression) and isinstance(v, ravlen.Vertex)


def test_sum(items):
    v, ed, x, s = items
    assert terms(ravlen.sum([])) == ([], [], [], [], 0.0) and ravlen.sum([]).isValid
    e = x * 1.0 + 7
    r = ravlen.sum([v, (2.5, x), (3, s), e, ed, (True, ed)])
    assert terms(r) == ([(2.5, 0), (1.0, 0)], [(3.0, 0)], ["(1.000000, 0, 0)"],
                        ["(1.000000, 0, 1)", "(1.000000, 0, 1)"], 7.0)
    assert e.isValid and terms(e) == ([(1.0, 0)], [], [], [], 7.0)
    assert terms(ravlen.sum(t for t in [x, x]))[0] == [(1.0, 0), (1.0, 0)]


@pytest.mark.parametrize("make,error,message", [
    (lambda x, e: [(1.0,)], ValueError, "tuple must have length 2"),
    (lambda x, e: [(1.0, x, 2)], ValueError, "tuple must have length 2"),
    (lambda x, e: [("1", x)], ValueError, "fist element in tuple must be of type float"),
    (lambda x, e: [(None, x)], ValueError, "fist element in tuple must be of type float"),
    (lambda x, e: [(1.0, e)], ValueError, "xsum unknown term"),
    (lambda x, e: [(1.0, "x")], ValueError, "xsum unknown term"),
    (lambda x, e: [5], ValueError, "term must be expr or tuple"),
    (lambda x, e: ["x"], ValueError, "term must be expr or tuple"),
    (lambda x, e: "xy", ValueError, "term must be expr or tuple"),
    (lambda x, e: [[1.0, x]], ValueError, "term must be expr or tuple"),
    (lambda x, e: [x, (10**400, x)], OverflowError, None),
])
def test_sum_errors(items, make, error, message):
    v, ed, x, s = items
    e = x * 1.0
    with pytest.raises(error) as info:
        ravlen.sum(make(x, e))
    if message:
        assert str(info.value) == message
    assert e.isValid and e.masterExpr == [(1.0, 0)]


def test_sum_passes_iterator_errors(items):
    def gen():
        yield items[0]
        raise KeyError("boom")

    with pytest.raises(KeyError):
        ravlen.sum(gen())


def test_int_and_float_overloads_agree(items):
    v, ed, x, s = items
    assert terms((x * 1.0) * 2) == terms((x * 1.0) * 2.0)
    assert terms((x * 1.0) * True) == terms(x * 1.0)
