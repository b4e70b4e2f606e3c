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
