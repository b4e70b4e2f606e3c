"""Solutions of a solved model; skipped while the solver is not built."""

import gc
import re

import pytest

import ravlen


def solve_small():
    model = ravlen.Model()
    model.setParam("LogLevel", 6)
    g = model.addGraph([(0, 1), (1, 2), (0, 2)], [1.0, 1.0, 5.0])
    s = model.addSubproblem(g, 0, 2, 0.0, 1.0, 1.0, "I")
    y = model.addVariable(0.5, 1.0, 1.0, "C")
    try:
        model.solve()
    except ValueError as error:
        if str(error) == "Not implemented!":
            pytest.skip("the solver is not built yet")
        raise
    return model, g, s, y


@pytest.fixture
def solved(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # the log file goes here
    return solve_small()


def test_solution_views(solved):
    model, g, s, y = solved
    n = model.getNumSolutions()
    assert n >= 1 and len(model.getSolutions()) == n
    best = model.getSolution()
    assert best is model.getSolution(0) is model.getSolutions()[0]
    assert model.getSolution(n) is None
    assert best.cost == pytest.approx(2.5)
    assert re.fullmatch(r"<ravlen\.Solution cost=2\.500000>", repr(best))
    (path,) = [p for p in best.paths if p.x > 1e-6]
    assert path.subproblem is s and path.x == pytest.approx(1.0)
    assert [(e.source, e.target) for e in path.edges] == [(0, 1), (1, 2)]
    assert repr(path).startswith("<ravlen.Path subproblemId=0, x=")
    assert best.paths[0] is not best.paths[0]
    (value,) = best.variables
    assert value.variable is y and value.x == pytest.approx(1.0)
    assert repr(value) == "<ravlen.VariableX id=0, x=1.000000>"


def test_solution_views_survive_model(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    model, g, s, y = solve_small()
    best = model.getSolution()
    paths, values = best.paths, best.variables
    del model, g, s, y
    gc.collect()
    assert best.cost == pytest.approx(2.5)
    assert all(e.graphId == 0 for p in paths for e in p.edges)
    assert values[0].variable.obj == 0.5
