"""Solutions of a solved model, and a model that has none."""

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
    assert model.solve() is True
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
    assert path.edges[0].source == path.subproblem.source and path.edges[-1].target == path.subproblem.target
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


@pytest.mark.parametrize("lb", [1.0, 0.0])
def test_infeasible_model_has_no_solutions(lb, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    model = ravlen.Model()
    model.setParam("LogLevel", 6)
    # Time runs 1 per edge; the target closes at 1, so no path reaches it.
    time = ("E", [1, 1], "V", [0, 0, 0], [9, 9, 1], "time")
    g = model.addGraph([(0, 1), (1, 2)], [1.0, 1.0], resources=[time])
    model.addSubproblem(g, 0, 2, 0.0, lb, 1.0, "I", [("W", ["time"], "time")])
    assert model.solve() is (lb == 0.0)
    assert len(model.getSolutions()) == (lb == 0.0)
    del model, g
    gc.collect()  # the Logger writes its last lines as it ends
    log = (tmp_path / "logs" / "ravlen.log").read_text()
    assert ("Model is infeasible: subproblem 0 needs at least 1 paths" in log) == (lb > 0.0)
    assert ("Objective value: inf" in log) == (lb > 0.0)
