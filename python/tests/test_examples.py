import importlib.util
import os
import subprocess
import sys
from pathlib import Path

import pytest

import ravlen

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"


def load(name):
    spec = importlib.util.spec_from_file_location(name, EXAMPLES / (name + ".py"))
    module = importlib.util.module_from_spec(spec)
    sys.modules[name] = module  # dataclasses look their module up
    spec.loader.exec_module(module)
    return module


@pytest.fixture(scope="module")
def vrptw():
    return load("solve_example")


def test_reads_shipped_instance(vrptw):
    inst = vrptw.read_solomon(vrptw.DATA)
    assert (inst.name, inst.vehicles, inst.capacity, len(inst.vertices)) == ("C101", 25, 200, 26)
    depot, first = inst.vertices[0], inst.vertices[1]
    assert (depot.x, depot.y, depot.due) == (40.0, 50.0, 1236)
    assert (first.demand, first.ready, first.due, first.service) == (10, 912, 967, 90)
    assert vrptw.distance(depot, first) == 18.6


def test_vrptw_model_reads_back(vrptw):
    inst = vrptw.read_solomon(vrptw.DATA, 10)
    model = vrptw.build_model(inst)
    (g,) = model.graphs
    (s,) = model.subproblems
    n = 10
    assert len(g.vertices) == n + 2 and [v.id for v in g.vertices] == list(range(n + 2))
    assert len(g.edgeCosts) == len(g.edges) > 0
    assert all(e.source != n + 1 and e.target != 0 and e.graphId == 0 for e in g.edges)
    load, time = g.resources
    assert (load.consumptionType, load.boundsType, load.ubs) == (
        ravlen.Resource.ConsumptionType.Vertex, ravlen.Resource.BoundsType.Global, [200])
    assert load.consumption[:2] == [0, 10] and len(load.consumption) == n + 2
    assert time.boundsType == ravlen.Resource.BoundsType.Vertex and time.ubs[1] == 9670
    assert len(time.consumption) == len(g.edges)
    assert (repr(s.source), repr(s.target), s.lb, s.ub, s.domain) == ("0", str(n + 1), 0.0, 25.0,
                                                                      ravlen.Variable.Domain.Integer)
    assert [r.type for r in s.updateRules] == [ravlen.Rule.Type.Window, ravlen.Rule.Type.Capacity]
    assert [r.resources for r in s.feasibilityRules] == [["time"], ["load"]]
    assert [c.id for c in model.constraints] == list(range(n))
    c = model.constraints[3]
    (expr,) = c.graphExprs.values()
    assert (c.sense, c.rhs, [repr(t) for t in expr.vertexTerms]) == (
        ravlen.Constraint.Sense.Equal, 1.0, ["(1.000000, 0, 4)"])


@pytest.mark.parametrize("script,args,expected", [
    ("solve_example.py", [], "Total distance 191.3 with 3 routes, proven optimal"),
    ("solve_example.py", ["data/C101_25.txt", "4"], "routes, proven optimal"),
    ("master_lazy_example.py", [], "Cost 5.5"),
])
def test_examples_run(script, args, expected, tmp_path):
    env = dict(os.environ, PYTHONPATH=str(Path(ravlen.__file__).parent))
    args = [str(ROOT / a) if a.startswith("data/") else a for a in args]
    done = subprocess.run([sys.executable, str(EXAMPLES / script), *args], cwd=tmp_path, env=env,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert expected in done.stdout


@pytest.mark.parametrize("text,proven", [
    (None, False),
    ("[info] Ravlen Optimisation Solver\n", False),
    ("[info] Search ended without a proof: lower bound 1, upper bound 2, gap 50%\n"
     "[info] Total time: 0.1s, Objective value: 2\n", False),
    ("[info] Total time: 0.1s, Objective value: 2\n", True),
])
def test_proof_is_read_from_the_log(vrptw, tmp_path, text, proven):
    log = tmp_path / "ravlen.log"
    if text is not None:
        log.write_text(text)
    assert vrptw.proven_optimal(log) == proven


def test_master_lazy_example_solves(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    example = load("master_lazy_example")
    model = example.build_model()
    model.setParam("LogLevel", 6)
    assert model.solve()
    best = model.getSolution()
    assert best.cost == pytest.approx(5.5)
    routes = sorted(([(e.source, e.target) for e in p.edges], p.x) for p in best.paths)
    assert routes == [([(0, 1), (1, 2), (2, 3)], pytest.approx(1.0)), ([(0, 1), (1, 3)], pytest.approx(1.0))]
    assert example.extra_value(best) == 0.0


def test_vrptw_solution_is_feasible(vrptw, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    inst = vrptw.read_solomon(vrptw.DATA)
    model = vrptw.build_model(inst)
    model.setParam("LogLevel", 6)
    solved = model.solve()
    best = model.getSolution()
    assert solved == (best is not None)
    if best is None:
        return  # the root alone found no integral solution
    n, sink = len(inst.vertices) - 1, len(inst.vertices)
    visited, total = [], 0.0
    for path in best.paths:
        assert path.x == pytest.approx(1.0)
        stops = [path.edges[0].source] + [e.target for e in path.edges]
        assert stops[0] == 0 and stops[-1] == sink
        places = [inst.vertices[0 if v == sink else v] for v in stops]
        load = sum(p.demand for p in places)
        assert load <= inst.capacity
        time = 0.0
        for a, b in zip(places, places[1:]):
            time = max(time + a.service + vrptw.distance(a, b), b.ready)
            assert time <= b.due + 1e-9
            total += vrptw.distance(a, b)
        visited += stops[1:-1]
    assert sorted(visited) == list(range(1, n + 1))
    assert total == pytest.approx(best.cost)
    assert best.cost >= 191.3 - 1e-6


def test_master_lazy_model():
    model = load("master_lazy_example").build_model()
    assert [c.id for c in model.constraints] == [0, 1, 2]
    assert model.constraints[0].masterExpr == [(-1.0, 0)]
    assert model.variables[0].domain == ravlen.Variable.Domain.Binary
