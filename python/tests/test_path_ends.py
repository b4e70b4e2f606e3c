"""Paths at their ends: closed tours, walks through the source and the target, self-loops."""

import gc
from pathlib import Path

import pytest

import ravlen

ALGORITHMS = [0, 2]  # the bucket solver and the push solver


@pytest.fixture(autouse=True)
def in_tmp(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # the log file goes here


def best_path(model):
    best = model.getSolution()
    (path,) = [p for p in best.paths if p.x > 1e-6]
    return best.cost, [(e.source, e.target) for e in path.edges]


def solve(edges, costs, source, target, sense, algorithm, hops=5):
    """One subproblem (lb 1, ub 1) on a graph with a hop resource; the best cost and its arcs, proven in time."""
    model = ravlen.Model()
    model.setParam("LogLevel", 6)
    model.setParam("Pricer_Algorithm", algorithm)
    model.setParam("TimeLimit", 20)  # only a fault runs into it
    hop = ("E", [1] * len(edges), "G", hops, "hop")
    graph = model.addGraph(edges, costs, [], [hop], sense)
    model.addSubproblem(graph, source, target, 0.0, 1, 1, "I", [("C", ["hop"], "hop")])
    result = best_path(model) if model.solve() else None
    del model, graph
    gc.collect()  # the Logger writes its last lines as it ends
    assert "TimeLimit reached" not in Path("logs/ravlen.log").read_text()
    return result


@pytest.mark.parametrize("algorithm", ALGORITHMS)
@pytest.mark.parametrize(
    "edges, costs, target, cost, arcs",
    [
        ([(0, 0), (0, 1)], [-1, 1], 1, -3, [(0, 0)] * 4 + [(0, 1)]),
        ([(0, 1), (1, 1)], [1, -1], 1, -3, [(0, 1)] + [(1, 1)] * 4),
        ([(0, 1), (1, 0), (1, 2)], [1, -6, 2], 2, -2, [(0, 1), (1, 0), (0, 1), (1, 2)]),
        ([(0, 1), (1, 2), (2, 1)], [1, -1, -1], 2, -2, [(0, 1), (1, 2), (2, 1), (1, 2)]),
    ],
    ids=["loop at the source", "loop at the target", "cycle through the source", "cycle through the target"],
)
def test_walks_use_the_source_and_the_target_again(edges, costs, target, cost, arcs, algorithm):
    assert solve(edges, costs, 0, target, "N", algorithm) == (cost, arcs)


@pytest.mark.parametrize("algorithm", ALGORITHMS)
@pytest.mark.parametrize("sense", ["S", "N"])
def test_closed_tour_returns_to_its_source(sense, algorithm):
    assert solve([(0, 1), (1, 0)], [1, 1], 0, 0, sense, algorithm) == (2, [(0, 1), (1, 0)])


@pytest.mark.parametrize("algorithm", ALGORITHMS)
@pytest.mark.parametrize(
    "edges, costs",
    [([(0, 1), (1, 1), (1, 2)], [1, -5, 1]), ([(0, 1), (1, 0), (1, 2)], [1, -5, 1]),
     ([(0, 1), (1, 2), (2, 1)], [1, 1, -5])],
    ids=["negative self-loop", "back to the source", "out of the target"],
)
def test_simple_paths_only_meet_their_ends_at_the_ends(edges, costs, algorithm):
    assert solve(edges, costs, 0, 2, "S", algorithm) == (2, [(0, 1), (1, 2)])
