"""Hostile arguments and files: conversions that change their own input, foreign
and stale items, setParam messages, model files with bad text. Crash cases run in
a child interpreter so a regression fails its test instead of ending the run."""

import os
import subprocess
import sys
import textwrap

import pytest

import ravlen

S = ravlen.Constraint.Sense


def run_child(body):
    """Runs the snippet in a fresh interpreter; returns its stdout."""
    code = "import ravlen\n" + textwrap.dedent(body)
    # The debug allocator fills freed memory, so reading it fails at once.
    env = dict(os.environ, PYTHONMALLOC="debug")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60, env=env)
    assert done.returncode == 0, f"child ended with {done.returncode}: {done.stderr[-2000:]}"
    return done.stdout.strip()


# Each snippet empties the list being converted from inside a conversion; the
# call must use the elements it was given.
MUTATIONS = {
    "coefficient __float__ in addConstraint": """
        m = ravlen.Model()
        y = m.addVariable(1.0, 0.0, 1.0, "C")
        class Coef(int):
            def __float__(self):
                terms.clear()
                return 2.0
        terms = [(Coef(2), y)] + [(1.0, m.addVariable(1.0, 0.0, 1.0, "C")) for _ in range(50)]
        c = m.addConstraint(terms, ravlen.Constraint.Sense.LessEqual, 1.0)
        print(len(c.masterExpr))
    """,
    "coefficient __float__ in addConstraints": """
        m = ravlen.Model()
        ys = [m.addVariable(1.0, 0.0, 1.0, "C") for _ in range(51)]
        class Coef(int):
            def __float__(self):
                terms.clear()
                return 2.0
        terms = [(Coef(2), ys[0])] + [(1.0, y) for y in ys[1:]]
        m.addConstraints([(terms, ravlen.Constraint.Sense.LessEqual, 1.0)])
        print(len(m.constraints[0].masterExpr))
    """,
    "edge __index__ in addGraph": """
        m = ravlen.Model()
        class End:
            def __index__(self):
                edges.clear()
                return 1
        edges = [(0, End())] + [(i, i + 1) for i in range(1, 51)]
        g = m.addGraph(edges)
        print(len(g.edges))
    """,
    "cost __float__ in addGraph": """
        m = ravlen.Model()
        class Cost(int):
            def __float__(self):
                costs.clear()
                return 1.0
        costs = [Cost(1)] + [1.0] * 50
        g = m.addGraph([(i, i + 1) for i in range(51)], costs)
        print(len(g.edgeCosts))
    """,
}


@pytest.mark.parametrize("body", MUTATIONS.values(), ids=list(MUTATIONS))
def test_conversion_that_changes_its_list(body):
    assert run_child(body) == "51"


def two_models():
    a, b = ravlen.Model(), ravlen.Model()
    ga = a.addGraph([(0, 1), (1, 2)])
    gb = b.addGraph([(5, 7)])  # edge 0 of b is (5, 7), of a (0, 1)
    xa, xb = a.addVariable(1, 0, 1, "C"), b.addVariable(1, 0, 1, "C")
    return a, b, ga, gb, xa, xb


def test_foreign_items_in_expressions_and_constraints():
    a, b, ga, gb, xa, xb = two_models()
    foreign = (xb, gb.edges[0], gb.vertices[7], b.addSubproblem(gb, 5, 7, 0, 0, 1, "C"))
    for item in foreign:
        e = 2 * xa
        with pytest.raises(ValueError, match="belongs to another model") as info:
            e + item
        assert repr(item) in str(info.value)
        assert e.masterExpr == [(2.0, 0)] and e.isValid  # nothing changed
        with pytest.raises(ValueError, match="belongs to another model"):
            ravlen.sum([xa, (1.0, item)])
        with pytest.raises(ValueError, match="not an item of this model"):
            a.addConstraint([(1.0, xa), (1.0, item)], S.LessEqual, 1)
        with pytest.raises(ValueError, match="not built from the items of this model"):
            a += item + 0 <= 1
    # An expression without items takes the model of the first item added in place.
    e = ravlen.sum([])
    f = e + xb
    for c in (e.clone() <= 1, f + 0 <= 1, e <= 1):
        with pytest.raises(ValueError):
            a += c
    assert len(a.constraints) == 0
    a += xa + ga.edges[0] + a.graphs[0].vertices[2] <= 1
    a.addConstraint([(1.0, xa), (2.0, ga.edges[1])], S.Equal, 1)
    assert len(a.constraints) == 2


def test_stale_items_after_read(tmp_path):
    a, _, ga, _, xa, _ = two_models()
    s = a.addSubproblem(ga, 0, 2, 1, 0, 1, "C")
    old_expr = xa + ga.edges[0]
    path = str(tmp_path / "m.lp")
    a.write(path)
    a.read(path)
    for c in (xa <= 1, s >= 0, old_expr + 0 <= 1):
        with pytest.raises(ValueError, match="not built from the items of this model"):
            a += c
    with pytest.raises(ValueError, match="not an item of this model"):
        a.addConstraint([(1.0, ga.edges[0])], S.LessEqual, 1)
    x, g = a.variables[0], a.graphs[0]
    sub = a.subproblems[0]
    a += x + g.edges[0] + sub + sub.graph.vertices[1] <= 1
    assert len(a.constraints) == 1


def test_error_messages_convert_to_python_text(tmp_path):
    m = ravlen.Model()
    m.addGraph([(0, 1)], resources=[("E", [1], "G", 5, "load")])
    path = tmp_path / "m.lp"
    m.write(str(path))
    graph = tmp_path / "m.graph"
    graph.write_bytes(graph.read_bytes().replace(b" load ", b" lo\xffad "))
    with pytest.raises(ValueError, match=r"lo\\xffad") as info:
        m.read(str(path))
    assert "not valid UTF-8" in str(info.value)
    assert len(m.graphs) == 1


def test_path_with_nul_byte(tmp_path):
    m = ravlen.Model()
    m.addGraph([(0, 1)])
    with pytest.raises(ValueError, match="NUL"):
        m.write(str(tmp_path / "a\0b.lp"))
    assert list(tmp_path.iterdir()) == []
