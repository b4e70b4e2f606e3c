"""How far `Model.solve` runs past its TimeLimit on Solomon instances.

Each solve runs in a child process of its own (one thread by default), with
the model built by examples/solve_example.py. The figure printed is the wall
time of `solve` against the limit; it never asserts on timings.

    PYTHONPATH=build/python python bench/time_limit_bench.py
    PYTHONPATH=build/python python bench/time_limit_bench.py --case R208:100:15 --threads 4
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))
from solomon_bench import DATA, check_data, load_example  # noqa: E402

# Instance, customers, limit in seconds: wide windows, where a single
# pricing call takes seconds.
DEFAULT_CASES = ("R208:100:15", "R204:100:5", "R110:100:60")


def worker(args: argparse.Namespace) -> int:
    ex = load_example()
    inst = ex.read_solomon(Path(args.path))
    model = ex.build_model(inst)
    model.setParam("LogLevel", 6)
    model.setParam("LogLevelFile", 6)
    model.setParam("NumThreads", args.threads)
    model.setParam("TimeLimit", args.limit)
    model.setParam("Master_Cut_UseSubsetRow", bool(args.cuts))
    start = time.perf_counter()
    found = model.solve()
    seconds = time.perf_counter() - start
    cost = model.getSolution().cost if found else None
    print(json.dumps({"found": bool(found), "seconds": seconds, "cost": cost}))
    return 0


def run_case(case: str, args: argparse.Namespace) -> None:
    name, size, limit = case.split(":")
    path = args.data / size / f"{name}.txt"
    if not path.is_file():
        raise SystemExit(f"no instance file {path}")
    cmd = [sys.executable, __file__, "--worker", str(path), "--limit", limit, "--threads", str(args.threads),
           "--cuts", str(int(args.cuts))]
    env = dict(os.environ)
    env.setdefault("PYTHONPATH", str(ROOT / "build" / "python"))
    out = subprocess.run(cmd, capture_output=True, text=True, env=env, cwd=args.workdir, check=False)
    lines = [line for line in out.stdout.splitlines() if line.startswith("{")]
    if out.returncode != 0 or not lines:
        print(f"{name}-{size:<4} limit {limit:>4}s  failed (exit {out.returncode}): {out.stderr.strip()[-300:]}")
        return
    r = json.loads(lines[-1])
    over = r["seconds"] - float(limit)
    cost = "-" if r["cost"] is None else f"{r['cost']:.1f}"
    print(f"{name}-{size:<4} limit {limit:>4}s  solve {r['seconds']:8.2f}s  overrun {over:+7.2f}s  "
          f"({100.0 * over / float(limit):+6.1f}%)  best {cost}", flush=True)


def main() -> int:
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--case", action="append", help="NAME:CUSTOMERS:LIMIT, e.g. R208:100:15 (repeatable)")
    p.add_argument("--threads", type=int, default=1)
    p.add_argument("--cuts", type=int, default=1, help="1: subset-row cuts on (default), 0: off")
    p.add_argument("--workdir", default="/tmp", help="where the solves write their logs/")
    p.add_argument("--data", type=Path, default=DATA, metavar="DIR", help=f"Solomon folder (default {DATA})")
    p.add_argument("--worker", help=argparse.SUPPRESS)
    p.add_argument("--limit", type=int, help=argparse.SUPPRESS)
    args = p.parse_args()
    if args.worker:
        args.path = args.worker
        return worker(args)
    check_data(p, args.data)
    for case in args.case or DEFAULT_CASES:
        run_case(case, args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
