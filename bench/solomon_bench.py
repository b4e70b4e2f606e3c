"""Solomon VRPTW benchmark of `Model.solve`, optionally side by side with VRPy and PyVRP.

Each instance is solved in a child process of its own, so that a crash or a
hang costs one instance, and so that the log file is complete when read.
The Python module exposes no final bound or node count, so those figures are
parsed from the log file each solve writes (see the README, "Benchmarks").

    PYTHONPATH=build/python python bench/solomon_bench.py --sizes 25 --threads 8 --time-limit 60

The instances come from ../shared/data/solomon beside the project, or from
the folder that --data DIR names.
"""

from __future__ import annotations

import argparse
import csv
import json
import math
import os
import re
import subprocess
import sys
import time
import types
from collections import defaultdict
from dataclasses import dataclass, field
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
# The shared data folder beside the project; --data names any other.
DATA = ROOT.parent / "shared" / "data" / "solomon"
PEERS_VENV = ROOT / "bench" / ".peers-venv"
CLASSES = ("C1", "C2", "R1", "R2", "RC1", "RC2")


def instance_class(name: str) -> str:
    m = re.fullmatch(r"([A-Z]+)(\d)\d\d", name)
    if m is None:
        raise ValueError(f"not a Solomon instance name: {name}")
    return m.group(1) + m.group(2)


def load_example(stub_ravlen: bool = False):
    """The project's own reader and builder; the peers' environment has no
    ravlen, and they need only the reader."""
    if stub_ravlen and "ravlen" not in sys.modules:
        sys.modules["ravlen"] = types.ModuleType("ravlen")
    sys.path.insert(0, str(ROOT / "examples"))
    import solve_example  # noqa: E402

    return solve_example


# --- worker: one ravlen solve ------------------------------------------------------------


def ravlen_worker(args: argparse.Namespace) -> int:
    ex = load_example()
    inst = ex.read_solomon(Path(args.path))
    model = ex.build_model(inst)
    model.setParam("LogLevel", 6)
    model.setParam("LogLevelFile", 2)
    model.setParam("NumThreads", args.threads)
    model.setParam("TimeLimit", args.time_limit)
    model.setParam("Master_Cut_UseSubsetRow", bool(args.cuts))
    model.setParam("MIPGap", float(args.mip_gap))
    start = time.perf_counter()
    found = model.solve()
    seconds = time.perf_counter() - start
    best = model.getSolution() if found else None
    print(json.dumps({"found": bool(found), "seconds": seconds,
                      "cost": None if best is None else best.cost,
                      "routes": None if best is None else len(best.paths)}))
    return 0


# --- log parsing -------------------------------------------------------------------------

NODE = re.compile(r"Node (\d+)\((\d+)\), Tree=(\d+)/(\d+), GUB=(\S+), GLB=(\S+), GGap=")
TOTAL = re.compile(r"Total time: ([\d.]+)s, Objective value: (\S+)")
UNPROVEN = re.compile(r"Search ended without a proof: lower bound (\S+), upper bound")
MASTER = re.compile(r"\] \s*(\d+)\|([^|]*)\|([^|]*)\|([^|]*)\|([^|]*)\|([^|]*)\|"
                    r"\s*(\d+)\|\s*(\d+)\|\s*(\d+)\|\s*(\d+)\|\s*(\d+)\|\s*(\d+)\|\s*(\d+)\|")


def num(text: str) -> float:
    return float(text.strip().rstrip("%"))


@dataclass
class LogFigures:
    total_time: float | None = None
    objective: float | None = None
    time_limit: bool = False
    infeasible: bool = False
    exception: str | None = None
    nodes: int = 0
    last_glb: float | None = None
    root_bound: float | None = None
    root_cuts: int = 0
    # The global lower bound of a search that ended without a proof.
    unproven_bound: float | None = None


def parse_log(path: Path) -> LogFigures:
    out = LogFigures()
    if not path.exists():
        return out
    node_lines = 0
    for line in path.read_text(errors="replace").splitlines():
        if m := NODE.search(line):
            node_lines += 1
            out.last_glb = num(m.group(6))
        elif m := MASTER.search(line):
            # Only the root's iterations are printed (Master_PrintOnlyRoot);
            # keep to those before the second node just in case.
            if node_lines <= 1:
                llb = num(m.group(4))
                if math.isfinite(llb):
                    out.root_bound = llb if out.root_bound is None else max(out.root_bound, llb)
                out.root_cuts += int(m.group(12))
        elif m := TOTAL.search(line):
            out.total_time = float(m.group(1))
            out.objective = num(m.group(2))
        elif m := UNPROVEN.search(line):
            out.unproven_bound = num(m.group(1))
        elif "TimeLimit reached" in line:
            out.time_limit = True
        elif "Model is infeasible" in line:
            out.infeasible = True
        elif "Exception:" in line:
            out.exception = line.split("Exception:", 1)[1].strip()
    out.nodes = node_lines
    return out


# --- the ravlen runs ---------------------------------------------------------------------


@dataclass
class Result:
    name: str
    size: int
    threads: int
    cuts: bool
    seconds: float | None = None
    cost: float | None = None
    bound: float | None = None
    proven: bool = False
    nodes: int | None = None
    root_bound: float | None = None
    root_cuts: int | None = None
    optimum: float | None = None
    note: str = ""

    @property
    def gap(self) -> float | None:
        if self.cost is None or self.bound is None:
            return None
        return max(0.0, (self.cost - self.bound) / abs(self.cost)) if self.cost else 0.0

    @property
    def root_gap(self) -> float | None:
        ref = self.optimum if self.optimum is not None else self.cost
        if ref is None or self.root_bound is None:
            return None
        return max(0.0, (ref - self.root_bound) / abs(ref))


def child_env() -> dict[str, str]:
    env = dict(os.environ)
    parts = [str(Path(p).resolve()) for p in env.get("PYTHONPATH", "").split(os.pathsep) if p]
    env["PYTHONPATH"] = os.pathsep.join(parts)
    return env


def solve_ravlen(path: Path, size: int, threads: int, cuts: bool, args, optimum: float | None) -> Result:
    name = path.stem
    res = Result(name, size, threads, cuts, optimum=optimum)
    # The module cannot set LogFilepath (string settings are not bound): each
    # solve runs in a folder of its own and writes logs/ravlen.log there.
    run_dir = (Path(args.log_dir) / f"{name}_{size}_t{threads}_{'cuts' if cuts else 'nocuts'}").resolve()
    log = run_dir / "logs" / "ravlen.log"
    run_dir.mkdir(parents=True, exist_ok=True)
    if log.exists():
        log.unlink()
    cmd = [sys.executable, str(Path(__file__).resolve()), "--worker", str(path.resolve()), str(threads),
           str(args.time_limit), str(int(cuts)), str(args.mip_gap)]
    # The solver checks its limit between iterations: give it some slack.
    wall = args.time_limit + 60 if args.time_limit > 0 else None
    start = time.perf_counter()
    try:
        proc = subprocess.run(cmd, capture_output=True, text=True, timeout=wall, cwd=run_dir, env=child_env())
    except subprocess.TimeoutExpired:
        res.seconds = time.perf_counter() - start
        res.note = "killed: no end within the time limit + 60 s"
        return fill_from_log(res, parse_log(log))
    res.seconds = time.perf_counter() - start
    if proc.returncode != 0:
        tail = (proc.stderr.strip().splitlines() or ["exit code %d" % proc.returncode])[-1]
        res.note = f"error: {tail}"
        return fill_from_log(res, parse_log(log))
    info = json.loads(proc.stdout.strip().splitlines()[-1])
    res.seconds = info["seconds"]
    res.cost = info["cost"]
    figures = parse_log(log)
    fill_from_log(res, figures)
    if figures.time_limit:
        res.note = "time limit"
    elif figures.unproven_bound is not None:
        # A node closed without a branching candidate holds the bound down.
        res.bound = figures.unproven_bound
        res.note = "no proof"
    elif res.cost is not None and figures.exception is None:
        # The tree ran out of open nodes: the bound meets the incumbent.
        res.bound = res.cost
        res.proven = True
    elif figures.infeasible:
        res.note = "infeasible"
    return res


def fill_from_log(res: Result, f: LogFigures) -> Result:
    res.nodes = f.nodes if f.nodes else None
    res.root_bound = f.root_bound
    res.root_cuts = f.root_cuts if f.root_bound is not None else None
    # The root bound is global too; the last status line may predate it.
    bounds = [b for b in (f.last_glb, f.root_bound) if b is not None]
    res.bound = max(bounds) if bounds else None
    if res.cost is None and f.objective is not None and math.isfinite(f.objective):
        res.cost = f.objective
    if f.exception:
        res.note = (res.note + "; " if res.note else "") + f"exception: {f.exception}"
    return res


# --- peers -------------------------------------------------------------------------------


def peers_python() -> Path:
    py = PEERS_VENV / "bin" / "python"
    if not py.exists():
        print(f"Creating {PEERS_VENV} for the peers ...", flush=True)
        subprocess.run([sys.executable, "-m", "venv", str(PEERS_VENV)], check=True)
        subprocess.run([str(py), "-m", "pip", "install", "-q", "--upgrade", "pip"], check=False)
    return py


def install_peers(py: Path) -> dict[str, str]:
    """Installs each peer on its own, so that one failure leaves the other."""
    status = {}
    for pkg in ("vrpy", "pyvrp"):
        have = subprocess.run([str(py), "-c", f"import {pkg}"], capture_output=True).returncode == 0
        if not have:
            proc = subprocess.run([str(py), "-m", "pip", "install", "-q", pkg], capture_output=True, text=True)
            if proc.returncode != 0:
                status[pkg] = "install failed: " + (proc.stderr.strip().splitlines() or ["?"])[-1]
                continue
        check = subprocess.run([str(py), "-c", f"import {pkg}"], capture_output=True, text=True)
        if check.returncode != 0:
            status[pkg] = "installed but import failed: " + (check.stderr.strip().splitlines() or ["?"])[-1]
            continue
        ver = subprocess.run([str(py), "-m", "pip", "show", pkg], capture_output=True, text=True).stdout
        m = re.search(r"^Version: (\S+)", ver, re.M)
        status[pkg] = "ok " + (m.group(1) if m else "")
    return status


def peer_worker(args: argparse.Namespace) -> int:
    ex = load_example(stub_ravlen=True)
    inst = ex.read_solomon(Path(args.path))
    start = time.perf_counter()
    if args.peer == "vrpy":
        cost, proven = run_vrpy(ex, inst, args.time_limit)
    else:
        cost, proven = run_pyvrp(ex, inst, args.time_limit)
    print(json.dumps({"cost": cost, "seconds": time.perf_counter() - start, "proven": proven}))
    return 0


def run_vrpy(ex, inst, limit: int):
    import networkx as nx
    from vrpy import VehicleRoutingProblem

    v = inst.vertices
    n = len(v) - 1
    g = nx.DiGraph()
    label = lambda i, end=False: ("Sink" if end else "Source") if i == 0 else i  # noqa: E731
    for i in range(1, n + 1):
        g.add_node(i, demand=v[i].demand, lower=v[i].ready, upper=v[i].due, service_time=0)
    g.add_node("Source", demand=0, lower=v[0].ready, upper=v[0].due, service_time=0)
    g.add_node("Sink", demand=0, lower=v[0].ready, upper=v[0].due, service_time=0)
    for i in range(0, n + 1):
        for j in range(0, n + 1):
            if i == j or (i == 0 and j == 0):
                continue
            d = ex.distance(v[i], v[j])
            # Service at i is part of the travel time from i, as in the builder.
            g.add_edge(label(i), label(j, end=True), cost=d, time=v[i].service + d)
    prob = VehicleRoutingProblem(g, load_capacity=inst.capacity, time_windows=True)
    prob.solve(time_limit=limit)
    # VRPy's column generation ends with an integer master over the columns
    # it generated: a heuristic, no bound is claimed.
    return prob.best_value, False


def run_pyvrp(ex, inst, limit: int):
    import pyvrp
    from pyvrp.stop import MaxRuntime

    v = inst.vertices
    m = pyvrp.Model()
    m.add_vehicle_type(num_available=inst.vehicles, capacity=inst.capacity, tw_early=10 * v[0].ready,
                       tw_late=10 * v[0].due)
    locs = [m.add_location(x=v[i].x, y=v[i].y) for i in range(len(v))]
    m.add_depot(locs[0], tw_early=10 * v[0].ready, tw_late=10 * v[0].due)
    for c, loc in zip(v[1:], locs[1:]):
        # Integers only: tenths, as the builder does for the time resource.
        m.add_client(loc, delivery=c.demand, service_duration=10 * c.service, tw_early=10 * c.ready,
                     tw_late=10 * c.due)
    for i, a in enumerate(locs):
        for j, b in enumerate(locs):
            if i != j:
                d = round(10 * ex.distance(v[i], v[j]))
                m.add_edge(a, b, distance=d, duration=d)
    res = m.solve(stop=MaxRuntime(limit), display=False)
    if not res.is_feasible():
        return None, False
    # A metaheuristic: it stops at the limit and proves nothing.
    return res.cost() / 10, False


def solve_peer(py: Path, peer: str, path: Path, args) -> dict:
    cmd = [str(py), str(Path(__file__).resolve()), "--peer-worker", peer, str(path.resolve()),
           str(args.peer_time_limit)]
    start = time.perf_counter()
    try:
        proc = subprocess.run(cmd, capture_output=True, text=True, timeout=args.peer_time_limit * 3 + 60)
    except subprocess.TimeoutExpired:
        return {"cost": None, "seconds": time.perf_counter() - start, "proven": False, "note": "killed"}
    if proc.returncode != 0:
        tail = (proc.stderr.strip().splitlines() or ["exit %d" % proc.returncode])[-1]
        return {"cost": None, "seconds": time.perf_counter() - start, "proven": False, "note": tail[:80]}
    info = json.loads(proc.stdout.strip().splitlines()[-1])
    info["note"] = ""
    return info


# --- printing ----------------------------------------------------------------------------


def fmt(x, spec: str = ".1f") -> str:
    return "-" if x is None else format(x, spec)


HEAD = (f"{'instance':<9}{'n':>4}{'thr':>4}{'cuts':>5}{'time s':>9}{'proven':>7}{'gap %':>7}{'nodes':>7}"
        f"{'root LB':>10}{'rootgap%':>9}{'rcuts':>6}{'cost':>9}{'optimum':>9}  note")


def row(r: Result) -> str:
    gap = None if r.gap is None else 100 * r.gap
    rgap = None if r.root_gap is None else 100 * r.root_gap
    return (f"{r.name:<9}{r.size:>4}{r.threads:>4}{'on' if r.cuts else 'off':>5}{fmt(r.seconds, '.2f'):>9}"
            f"{'yes' if r.proven else 'no':>7}{fmt(gap, '.2f'):>7}{fmt(r.nodes, 'd'):>7}"
            f"{fmt(r.root_bound, '.2f'):>10}{fmt(rgap, '.2f'):>9}{fmt(r.root_cuts, 'd'):>6}"
            f"{fmt(r.cost):>9}{fmt(r.optimum):>9}  {mismatch(r)}{r.note}")


def mismatch(r: Result) -> str:
    if r.proven and r.cost is not None and r.optimum is not None and abs(r.cost - r.optimum) > 0.05:
        return "COST DIFFERS FROM OPTIMUM; "
    return ""


def print_totals(results: list[Result]) -> None:
    groups = defaultdict(list)
    for r in results:
        groups[(r.size, instance_class(r.name), r.threads, r.cuts)].append(r)
    print("\nTotals per class")
    print(f"{'n':>4} {'class':<6}{'thr':>4}{'cuts':>5}{'inst':>5}{'proven':>7}{'opt hit':>8}{'time s':>10}"
          f"{'max s':>8}  slowest")
    for (size, cls, threads, cuts), rs in sorted(groups.items()):
        total = sum(r.seconds or 0.0 for r in rs)
        slow = max(rs, key=lambda r: r.seconds or 0.0)
        hit = sum(1 for r in rs if r.cost is not None and r.optimum is not None and abs(r.cost - r.optimum) <= 0.05)
        print(f"{size:>4} {cls:<6}{threads:>4}{'on' if cuts else 'off':>5}{len(rs):>5}"
              f"{sum(r.proven for r in rs):>7}{hit:>8}{total:>10.2f}{slow.seconds or 0:>8.2f}  {slow.name}")
    slowest = sorted(results, key=lambda r: -(r.seconds or 0.0))[:10]
    print("\nSlowest instances")
    print(HEAD)
    for r in slowest:
        print(row(r))


# --- main --------------------------------------------------------------------------------


def read_optima(data: Path) -> dict[tuple[str, int], float]:
    out = {}
    with open(data / "solomon_optimal.csv", newline="") as f:
        for rec in csv.DictReader(f):
            val = rec.get("optimal_distance_truncated_1dec", "").strip()
            if val:
                out[(rec["instance"], int(rec["customers"]))] = float(val)
    return out


def select(args, data: Path) -> list[tuple[int, Path]]:
    chosen = []
    names = {n.upper() for n in args.instances} if args.instances else None
    classes = {c.upper() for c in args.classes} if args.classes else None
    if classes and not classes <= set(CLASSES):
        raise SystemExit(f"error: unknown class {sorted(classes - set(CLASSES))}; choose from {', '.join(CLASSES)}")
    for size in args.sizes:
        folder = data / str(size)
        if not folder.is_dir():
            raise SystemExit(f"error: no folder {folder}")
        for path in sorted(folder.glob("*.txt")):
            if names is not None and path.stem.upper() not in names:
                continue
            if classes is not None and instance_class(path.stem) not in classes:
                continue
            chosen.append((size, path))
    if names:
        missing = names - {p.stem.upper() for _, p in chosen}
        if missing:
            raise SystemExit(f"error: no instance {', '.join(sorted(missing))} in sizes {args.sizes}")
    if not chosen:
        raise SystemExit("error: no instance matches the selection")
    return chosen


def check_data(parser: argparse.ArgumentParser, data: Path) -> None:
    """Ends the run through the parser's error when the data folder is missing."""
    if not data.is_dir():
        parser.error(f"no Solomon data folder {data} (name one with --data DIR)")


def parse_args(argv: list[str]) -> argparse.Namespace:
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--sizes", type=int, nargs="+", default=[25, 50, 100], choices=[25, 50, 100])
    p.add_argument("--instances", nargs="+", help="instance names, e.g. C101 R201")
    p.add_argument("--classes", nargs="+", help="classes: " + ", ".join(CLASSES))
    p.add_argument("--threads", type=int, nargs="+", default=[1, 8], help="NumThreads values (default 1 8)")
    p.add_argument("--time-limit", type=int, default=60, help="seconds per instance, 0 for none (default 60)")
    p.add_argument("--cuts", choices=["on", "off", "both"], default="on",
                   help="Master_Cut_UseSubsetRow (default on)")
    p.add_argument("--mip-gap", type=float, default=0.0, help="MIPGap (default 0: a proof of optimality)")
    p.add_argument("--peers", action="store_true", help="also solve with VRPy and PyVRP in bench/.peers-venv")
    p.add_argument("--peers-only", action="store_true", help="only the peers, not ravlen")
    p.add_argument("--peer-time-limit", type=int, default=None, help="seconds per peer solve (default --time-limit)")
    p.add_argument("--data", type=Path, default=DATA, metavar="DIR",
                   help=f"Solomon folder with 25/, 50/, 100/ and solomon_optimal.csv (default {DATA})")
    p.add_argument("--log-dir", default="logs/solomon_bench", help="log files of the solves (default %(default)s)")
    args = p.parse_args(argv)
    if any(t < 1 for t in args.threads):
        p.error("--threads must be at least 1")
    if args.time_limit < 0:
        p.error("--time-limit must be 0 or more")
    if args.peer_time_limit is None:
        args.peer_time_limit = args.time_limit if args.time_limit > 0 else 60
    check_data(p, args.data)
    if not (args.data / "solomon_optimal.csv").is_file():
        p.error(f"no solomon_optimal.csv in {args.data} (name the Solomon data folder with --data DIR)")
    return args


def main(argv: list[str]) -> int:
    if argv[:1] == ["--worker"]:
        a = argv[1:]
        return ravlen_worker(argparse.Namespace(path=a[0], threads=int(a[1]), time_limit=int(a[2]),
                                                cuts=int(a[3]), mip_gap=float(a[4])))
    if argv[:1] == ["--peer-worker"]:
        a = argv[1:]
        return peer_worker(argparse.Namespace(peer=a[0], path=a[1], time_limit=int(a[2])))

    args = parse_args(argv)
    optima = read_optima(args.data)
    chosen = select(args, args.data)
    cut_modes = {"on": [True], "off": [False], "both": [False, True]}[args.cuts]

    results: list[Result] = []
    if not args.peers_only:
        print(f"ravlen: {len(chosen)} instances, NumThreads {args.threads}, cuts {args.cuts}, "
              f"TimeLimit {args.time_limit} s, MIPGap {args.mip_gap:g}")
        print(HEAD, flush=True)
        for threads in args.threads:
            for cuts in cut_modes:
                for size, path in chosen:
                    r = solve_ravlen(path, size, threads, cuts, args, optima.get((path.stem, size)))
                    results.append(r)
                    print(row(r), flush=True)
        print_totals(results)

    if args.peers or args.peers_only:
        py = peers_python()
        status = install_peers(py)
        print("\nPeers:", ", ".join(f"{k} {v}" for k, v in status.items()))
        usable = [k for k, v in status.items() if v.startswith("ok")]
        best = {}
        for r in results:
            key = (r.name, r.size)
            if r.seconds is not None and (key not in best or r.seconds < best[key].seconds):
                best[key] = r
        print(f"Side by side (peer limit {args.peer_time_limit} s; ravlen: fastest of the runs above)")
        print(f"{'instance':<9}{'n':>4}{'optimum':>9}  {'ravlen cost/time/proven':<25}"
              + "".join(f"{p + ' cost/time/proven':<27}" for p in usable))
        for size, path in chosen:
            r = best.get((path.stem, size))
            cell = "-" if r is None else f"{fmt(r.cost)} / {fmt(r.seconds, '.2f')}s / {'yes' if r.proven else 'no'}"
            line = f"{path.stem:<9}{size:>4}{fmt(optima.get((path.stem, size))):>9}  {cell:<25}"
            for peer in usable:
                info = solve_peer(py, peer, path, args)
                c = f"{fmt(info['cost'])} / {info['seconds']:.2f}s / {'yes' if info['proven'] else 'no'}"
                if info["note"]:
                    c += f" ({info['note'][:40]})"
                line += f"{c:<27}"
            print(line, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
