"""Shipped Solomon instances solved to their optima by branch-and-price."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

import ravlen
from test_examples import load

ROOT = Path(__file__).resolve().parents[2]
DATA = ROOT / "data"

# Optimal distances (truncated to tenths) of the 25-customer instances.
OPTIMA = {"C101": 191.3, "C201": 214.7, "R101": 617.1, "R201": 463.3, "RC101": 461.1, "RC201": 360.2}


@pytest.fixture(scope="module")
def vrptw():
    return load("solve_example")


def solve(vrptw, name, **params):
    model = vrptw.build_model(vrptw.read_solomon(DATA / f"{name}_25.txt"))
    model.setParam("LogLevel", 6)
    for key, value in params.items():
        model.setParam(key, value)
    assert model.solve()
    return model


@pytest.fixture(autouse=True)
def in_tmp(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # the log file goes here


@pytest.mark.parametrize("name", sorted(OPTIMA))
def test_shipped_instance_reaches_its_optimum(vrptw, name):
    best = solve(vrptw, name).getSolution()
    assert best is not None
    assert round(best.cost, 1) == pytest.approx(OPTIMA[name])


@pytest.mark.parametrize("name", ["C101", "R101"])
@pytest.mark.parametrize("params", [{"Master_Cut_UseSubsetRow": True}, {"Pricer_Algorithm": 2}, {"NumThreads": 1}],
                         ids=["cuts", "push", "one-thread"])
def test_settings_reach_the_same_optimum(vrptw, name, params):
    best = solve(vrptw, name, **params).getSolution()
    assert round(best.cost, 1) == pytest.approx(OPTIMA[name])


def test_example_prints_the_optimum(vrptw):
    solve(vrptw, "C101")
    env = dict(os.environ, PYTHONPATH=str(Path(ravlen.__file__).parent))
    out = subprocess.run([sys.executable, str(ROOT / "examples" / "solve_example.py")], check=True,
                         capture_output=True, text=True, env=env).stdout
    assert "Total distance 191.3 with 3 routes, proven optimal" in out
