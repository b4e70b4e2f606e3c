"""Peak memory of `Model.solve` against the number of subproblems K.

Every solve runs in a child process of its own, which prints its peak
resident set size (ru_maxrss) before and after the solve. Memory that grows
linearly in K shows as a steady figure per subproblem; a K x K structure
shows as a figure per subproblem that doubles with K.

    PYTHONPATH=build/python python bench/shared_graph_memory_bench.py --sizes 2000 4000 8000

Layouts (`--layouts`):
  shared    K subproblems 0 -> 2 on one three-edge graph, each used once;
  rows      the same with lb 0 and one constraint "s_k == 1" per subproblem;
  separate  K subproblems, each on a three-edge graph of its own.
"""

from __future__ import annotations

import argparse
import json
import resource
import subprocess
import sys
import time

LAYOUTS = ("shared", "rows", "separate")


def worker(layout: str, k: int, threads: int) -> None:
    import ravlen

    model = ravlen.Model()
    model.setParam("NumThreads", threads)
    model.setParam("LogLevel", 6)
    model.setParam("LogLevelFile", 6)
    edges, costs = [(0, 1), (1, 2), (0, 2)], [1.0, 2.0, 5.0]
    shared = model.addGraph(edges, costs)
    lb = 0.0 if layout == "rows" else 1.0
    for _ in range(k):
        graph = model.addGraph(edges, costs) if layout == "separate" else shared
        s = model.addSubproblem(graph, 0, 2, 0.0, lb, 1.0, "I")
        if layout == "rows":
            model.addConstraint([(1.0, s)], ravlen.Constraint.Sense.Equal, 1.0)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    start = time.perf_counter()
    found = model.solve()
    seconds = time.perf_counter() - start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    cost = model.getSolutions()[0].cost if found else None
    print(json.dumps({"before_kb": before, "peak_kb": peak, "seconds": seconds, "cost": cost}))


def run(layout: str, k: int, threads: int) -> dict:
    out = subprocess.run([sys.executable, __file__, "--worker", layout, str(k), str(threads)],
                         capture_output=True, text=True, check=True)
    return json.loads(out.stdout.strip().splitlines()[-1])


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sizes", type=int, nargs="+", default=[1000, 2000, 4000, 8000])
    parser.add_argument("--layouts", nargs="+", choices=LAYOUTS, default=list(LAYOUTS))
    parser.add_argument("--threads", type=int, default=1, help="NumThreads (default 1)")
    parser.add_argument("--worker", nargs=3, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        worker(args.worker[0], int(args.worker[1]), int(args.worker[2]))
        return 0
    print(f"{'layout':<9} {'K':>7} {'peak MB':>9} {'solve MB':>9} {'bytes/K':>9} {'time s':>8} {'cost':>10}")
    for layout in args.layouts:
        for k in args.sizes:
            r = run(layout, k, args.threads)
            grown = max(r["peak_kb"] - r["before_kb"], 0) * 1024
            print(f"{layout:<9} {k:>7} {r['peak_kb'] / 1024:>9.1f} {grown / 2**20:>9.1f} {grown / k:>9.0f} "
                  f"{r['seconds']:>8.2f} {r['cost']!s:>10}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
