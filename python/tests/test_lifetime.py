"""Objects that point into a model must never outlive what they point at."""

import gc
import os

import pytest

import ravlen

S = ravlen.Constraint.Sense


def build():
    model = ravlen.Model()
    g = model.addGraph([(0, 1), (1, 2)], [1.0, 2.0])
    x = model.addVariable(1.0, 0.0, 1.0, "B")
    s = model.addSubproblem(g, 0, 2, 1.0, 0.0, 1.0, "I")
    c = model.addConstraint([(1.0, x), (1.0, g.edges[0])], S.LessEqual, 1.0)
    return model, g, x, s, c


def read_all(g, x, s, c):
    return (repr(g), g.edgeCosts, repr(g.edges), x.obj, x.domain, s.ub, repr(s.graph), c.masterExpr, c.rhs,
            repr(c.graphExprs))


def test_views_survive_del_model():
    model, g, x, s, c = build()
    lists = (model.graphs, model.subproblems, model.variables, model.constraints)
    before = read_all(g, x, s, c)
    del model
    gc.collect()
    assert read_all(g, x, s, c) == before
    assert read_all(lists[0][0], lists[2][0], lists[1][0], lists[3][0]) == before


def test_list_elements_survive_their_list():
    model, *_ = build()
    element = model.variables[0]
    del model
    gc.collect()
    assert element.obj == 1.0


def test_same_view_object_for_same_item():
    model, g, x, s, c = build()
    assert model.graphs[0] is g and model.variables[0] is x and model.constraints[0] is c


def test_read_failure_keeps_model(tmp_path):
    model, g, x, s, c = build()
    with pytest.raises(ValueError):
        model.read(str(tmp_path / "missing.lp"))
    assert len(model.graphs) == 1 and model.graphs[0] is g


@pytest.mark.parametrize("graph", ["copy", "other", "copy-of-other"])
def test_foreign_graph_refused(graph):
    model, g, x, s, c = build()
    other = ravlen.Model()
    og = other.addGraph([(0, 1), (1, 2)])
    target = {"copy": lambda: s.graph, "other": lambda: og,
              "copy-of-other": lambda: other.addSubproblem(og, 0, 1, 0, 0, 1, "C").graph}[graph]()
    with pytest.raises(ValueError, match="Subproblem graph is not a graph of this model"):
        model.addSubproblem(target, 0, 1, 0, 0, 1, "C")
    assert len(model.subproblems) == 1


def test_views_survive_read(tmp_path):
    model, g, x, s, c = build()
    path = str(tmp_path / "model.lp")
    model.write(path)
    before = read_all(g, x, s, c)
    model.setParam("MIPGap", 0.5)
    model.read(path)
    gc.collect()
    assert read_all(g, x, s, c) == before  # the old items are retired, not freed
    assert model.graphs[0] is not g
    # A graph of the model before the read is no graph of the model now.
    with pytest.raises(ValueError):
        model.addSubproblem(g, 0, 1, 0, 0, 1, "C")
    model.addSubproblem(model.graphs[0], 0, 1, 0, 0, 1, "C")


def test_write_read_round_trip(tmp_path):
    model, g, x, s, c = build()
    path = str(tmp_path / "model.lp")
    model.write(path)
    assert os.path.exists(path)
    again = ravlen.Model()
    again.read(path)
    summary = lambda m: (  # noqa: E731
        [repr(k.edges) for k in m.graphs], [k.edgeCosts for k in m.graphs],
        [(v.obj, v.lb, v.ub, v.domain) for v in m.variables],
        [(k.lb, k.ub, k.domain, repr(k.source), repr(k.target)) for k in m.subproblems],
        [(k.masterExpr, k.sense, k.rhs, repr(k.graphExprs)) for k in m.constraints])
    assert summary(again) == summary(model)
    again.write(str(tmp_path / "again.lp"))
    third = ravlen.Model()
    third.read(str(tmp_path / "again.lp"))
    assert summary(third) == summary(model)


def threads():
    return len(os.listdir("/proc/self/task"))


def test_read_releases_the_old_solver(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # the log file goes here
    model, g, x, s, c = build()
    path = str(tmp_path / "model.lp")
    model.write(path)
    before = read_all(g, x, s, c)
    gc.collect()
    idle = threads()
    model.setParam("NumThreads", 4)
    model.setParam("LogLevel", 6)
    assert model.solve()
    best = model.getSolution()
    # The solve joined its two pools of four workers and its logging thread.
    assert threads() == idle
    model.read(path)
    gc.collect()
    assert threads() <= idle
    # The views of the old model and its solutions still read.
    assert best.cost == pytest.approx(0.0) and best.paths == [] and read_all(g, x, s, c) == before

