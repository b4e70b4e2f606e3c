"""Vehicle routing with time windows on a Solomon instance.

Builds the routing model of the shipped instance C101 (depot and first 25
customers): one graph whose paths from the depot to its copy are vehicle
routes, a load resource with the vehicle capacity and a time resource with
the customers' time windows, one subproblem for the fleet, and one
constraint per customer to visit it exactly once. The model is then written
to model files, read back into a new model and compared, and solved.
Whether the search proved its best solution optimal is read from the log
file of the solve, logs/ravlen.log below the working directory.

    python examples/solve_example.py [instance.txt] [max_customers]
"""

from __future__ import annotations

import math
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path

import ravlen

DATA = Path(__file__).resolve().parent.parent / "data" / "C101_25.txt"
LOG = Path("logs") / "ravlen.log"


@dataclass
class Customer:
    x: float
    y: float
    demand: int
    ready: int
    due: int
    service: int


@dataclass
class Instance:
    name: str
    vehicles: int
    capacity: int
    vertices: list[Customer]  # 0 is the depot


def read_solomon(path: Path, max_customers: int | None = None) -> Instance:
    lines = [line.split() for line in path.read_text().splitlines()]
    name = lines[0][0]
    vehicles, capacity = (int(v) for v in lines[4])
    rows = [row for row in lines[9:] if len(row) == 7]
    vertices = [Customer(*(float(v) for v in row[1:3]), *(int(float(v)) for v in row[3:])) for row in rows]
    if max_customers is not None:
        vertices = vertices[: max_customers + 1]
    return Instance(name, vehicles, capacity, vertices)


def distance(a: Customer, b: Customer) -> float:
    """Euclidean distance truncated to one decimal, the usual convention."""
    return math.floor(10 * math.hypot(a.x - b.x, a.y - b.y)) / 10


def build_model(inst: Instance) -> ravlen.Model:
    n = len(inst.vertices) - 1
    sink = n + 1  # a copy of the depot where every route ends
    places = inst.vertices + [inst.vertices[0]]

    edges, costs, times = [], [], []
    for i in range(0, n + 1):
        for j in range(1, n + 2):
            if i == j or (i == 0 and j == sink):
                continue
            a, b = places[i], places[j]
            d = distance(a, b)
            # Leave out arcs that can never be in a feasible route.
            if a.ready + a.service + d > b.due or a.demand + b.demand > inst.capacity:
                continue
            edges.append((i, j))
            costs.append(d)
            times.append(round(10 * (a.service + d)))  # resources are integers: tenths

    load = ("V", [p.demand for p in places], "G", inst.capacity, "load")
    time = ("E", times, "V", [10 * p.ready for p in places], [10 * p.due for p in places], "time")

    model = ravlen.Model()
    graph = model.addGraph(edges, costs, resources=[load, time], pathSense="S")
    # The first rule's resource is the one the exact labeling cuts into
    # buckets: the time window, which grows on every edge, not the load.
    model.addSubproblem(graph, 0, sink, 0.0, 0.0, float(inst.vehicles), "I",
                        [("W", ["time"], "time"), ("C", ["load"], "load")])
    vertices = graph.vertices
    for j in range(1, n + 1):
        model += vertices[j] == 1
    return model


def describe(model: ravlen.Model) -> str:
    (graph,) = model.graphs
    (fleet,) = model.subproblems
    return (f"{len(graph.vertices)} vertices, {len(graph.edges)} edges, "
            f"{len(graph.resources)} resources, {len(fleet.updateRules)} rules, "
            f"{len(model.constraints)} visit constraints, up to {fleet.ub:g} vehicles")


def round_trip(model: ravlen.Model, folder: Path) -> ravlen.Model:
    """Writes the model files and reads them into a new model."""
    path = str(folder / "vrptw.lp")
    model.write(path)
    again = ravlen.Model()
    again.read(path)
    return again


def proven_optimal(log: Path) -> bool:
    """True when the log of the last solve shows a finished search that
    proved its bound: the solve writes its log out before it returns, with
    its closing line "Total time: ..." last, and says "Search ended without
    a proof" when the time limit or a node left without a branching
    candidate stopped it short of one."""
    try:
        text = log.read_text()
    except OSError:
        return False
    return "Total time: " in text and "Search ended without a proof" not in text


def main(argv: list[str]) -> int:
    path = Path(argv[1]) if len(argv) > 1 else DATA
    max_customers = int(argv[2]) if len(argv) > 2 else None
    inst = read_solomon(path, max_customers)
    model = build_model(inst)
    print(f"{inst.name}, {len(inst.vertices) - 1} customers, capacity {inst.capacity}")
    print("Model:", describe(model))

    with tempfile.TemporaryDirectory() as folder:
        again = round_trip(model, Path(folder))
    print("Read back:", describe(again))
    if describe(again) != describe(model):
        print("The model read back differs from the one written.")
        return 1

    # The solver logs from a thread of its own: keep its lines out of this
    # output; the info lines still go to the log file.
    model.setParam("LogLevel", 6)
    model.setParam("LogLevelFile", 2)
    # No time limit and no gap: the search runs until it proves its best
    # solution optimal, unless a node leaves it without a way to go on.
    model.setParam("TimeLimit", 0)
    model.setParam("MIPGap", 0.0)
    model.solve()
    best = model.getSolution()
    if best is None:
        # The search ended (no feasible routes, or no proof either way)
        # without an integral solution.
        print("No solution found.")
        return 1
    proof = "proven optimal" if proven_optimal(LOG) else "not proven optimal"
    print(f"Total distance {best.cost:.1f} with {len(best.paths)} routes, {proof}")
    for path in best.paths:
        print("  route", [e.target for e in path.edges][:-1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
