"""Solomon VRPTW benchmark of `Model.solve`, judged against the goals below.

Each instance is solved in a child process of its own, so that a crash or a
hang costs one instance, and so that the log file is complete when read.
The Python module exposes no final bound, node count or root figures, so
those are parsed from the log file each solve writes (see the README,
"Benchmarks").

    PYTHONPATH=build/python python bench/solomon_bench.py --sizes 50 --threads 1 8 --repeat 3

The instances come from ../shared/data/solomon beside the project (or beside
the folder of its worktree), or from
the folder that --data DIR names.
"""

from __future__ import annotations

import argparse
import csv
import datetime
import json
import math
import os
import re
import subprocess
import sys
import time
from collections import defaultdict
from dataclasses import dataclass, field
from pathlib import Path
from typing import NamedTuple

CLASSES = ("C1", "C2", "R1", "R2", "RC1", "RC2")


class Goal(NamedTuple):
    size: int
    classes: tuple[str, ...]
    proven_within: float  # seconds to a proof of optimality
    root_within: float | None  # seconds until the root's column and cut generation closes


# The goals hold on GOAL_THREADS threads with cuts on; other runs are not judged.
GOAL_THREADS = 8
GOALS = (
    Goal(50, CLASSES, proven_within=10.0, root_within=None),
    Goal(100, ("C1", "R1", "RC1"), proven_within=120.0, root_within=60.0),
    Goal(100, ("C2", "R2", "RC2"), proven_within=600.0, root_within=60.0),
)

ROOT = Path(__file__).resolve().parent.parent
# The shared data folder beside the project, or beside the folder of its
# worktree; --data names any other.
DATA = next((d for d in (ROOT.parent / "shared" / "data" / "solomon",
                         ROOT.parent.parent / "shared" / "data" / "solomon") if d.is_dir()),
            ROOT.parent / "shared" / "data" / "solomon")
# Costs are truncated to one decimal: within this they are equal.
COST_TOL = 0.05


def instance_class(name: str) -> str:
    m = re.fullmatch(r"([A-Z]+)(\d)\d\d", name)
    if m is None:
        raise ValueError(f"not a Solomon instance name: {name}")
    return m.group(1) + m.group(2)


def load_example():
    """The project's own reader and builder of the routing model."""
    sys.path.insert(0, str(ROOT / "examples"))
    import solve_example  # noqa: E402

    return solve_example


# --- worker: one solve -------------------------------------------------------------------


def ravlen_worker(args: argparse.Namespace) -> int:
    ex = load_example()
    inst = ex.read_solomon(Path(args.path))
    model = ex.build_model(inst)
    model.setParam("LogLevel", 6)
    model.setParam("LogLevelFile", 2)
    # The parser counts one status line per node and reads the root's
    # iteration lines when the root does not close.
    model.setParam("TreeManager_PrintFrequency", 1)
    model.setParam("Master_PrintOnlyRoot", True)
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
ROOT_LINE = re.compile(r"Root node: lower bound (\S+), time ([\d.]+)s")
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
    # From the root's first "Root node" line; without one the root never
    # closed, and root_bound is the best bound its iteration lines showed.
    root_bound: float | None = None
    root_seconds: float | None = None
    root_cuts: int = 0
    # The global lower bound of a search that ended without a proof.
    unproven_bound: float | None = None


def parse_log_text(text: str) -> LogFigures:
    out = LogFigures()
    root_open = True
    for line in text.splitlines():
        if m := NODE.search(line):
            out.nodes += 1
            out.last_glb = num(m.group(6))
        elif m := ROOT_LINE.search(line):
            if root_open:
                out.root_bound = num(m.group(1))
                out.root_seconds = float(m.group(2))
                root_open = False
        elif m := MASTER.search(line):
            # Only the root's iterations are printed (Master_PrintOnlyRoot);
            # its later solves, after a dive, are not part of its closing.
            if root_open:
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
    return out


def parse_log(path: Path) -> LogFigures:
    return parse_log_text(path.read_text(errors="replace")) if path.exists() else LogFigures()


# --- results -----------------------------------------------------------------------------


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
    root_seconds: float | None = None
    root_cuts: int | None = None
    optimum: float | None = None
    note: str = ""
    # With --repeat: the time of every run, and how many of them were proven.
    times: list[float] = field(default_factory=list)
    proven_runs: int | None = None

    @property
    def cls(self) -> str:
        return instance_class(self.name)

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

    @property
    def cost_differs(self) -> bool:
        return self.cost is not None and self.optimum is not None and abs(self.cost - self.optimum) > COST_TOL

    @property
    def optimum_hit(self) -> bool:
        return self.cost is not None and self.optimum is not None and not self.cost_differs


def median_run(runs: list[Result]) -> Result:
    """The run of median time (the lower of the two middle ones for an even
    count), so that its figures come from one solve; it carries every time."""
    ordered = sorted(runs, key=lambda r: math.inf if r.seconds is None else r.seconds)
    mid = ordered[(len(ordered) - 1) // 2]
    mid.times = [r.seconds for r in runs if r.seconds is not None]
    mid.proven_runs = sum(r.proven for r in runs)
    return mid


def goal_for(size: int, cls: str) -> Goal | None:
    return next((g for g in GOALS if g.size == size and cls in g.classes), None)


def goal_misses(r: Result) -> list[str]:
    """Why a result misses its goal; empty when it meets it or is not judged."""
    goal = goal_for(r.size, r.cls)
    if goal is None or r.threads != GOAL_THREADS or not r.cuts:
        return []
    out = []
    if not r.proven:
        out.append("not proven" + (f" ({r.note})" if r.note else ""))
    elif r.seconds is None or r.seconds >= goal.proven_within:
        out.append(f"proven in {fmt(r.seconds, '.1f')} s, goal under {goal.proven_within:g} s")
    if r.cost_differs:
        out.append(f"cost {fmt(r.cost)} against the optimum {fmt(r.optimum)}")
    if goal.root_within is not None:
        if r.root_seconds is None:
            out.append("root did not close")
        elif r.root_seconds >= goal.root_within:
            out.append(f"root closed in {r.root_seconds:.1f} s, goal under {goal.root_within:g} s")
    return out


# --- the solves --------------------------------------------------------------------------


def child_env() -> dict[str, str]:
    env = dict(os.environ)
    parts = [str(Path(p).resolve()) for p in env.get("PYTHONPATH", "").split(os.pathsep) if p]
    env["PYTHONPATH"] = os.pathsep.join(parts)
    return env


def solve_ravlen(path: Path, size: int, threads: int, cuts: bool, args, optimum: float | None,
                 run: int = 0) -> Result:
    name = path.stem
    res = Result(name, size, threads, cuts, optimum=optimum)
    # The module cannot set LogFilepath (string settings are not bound): each
    # solve runs in a folder of its own and writes logs/ravlen.log there.
    tag = f"{name}_{size}_t{threads}_{'cuts' if cuts else 'nocuts'}" + (f"_r{run + 1}" if args.repeat > 1 else "")
    run_dir = (Path(args.log_dir) / tag).resolve()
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
    res.root_seconds = f.root_seconds
    res.root_cuts = f.root_cuts if f.root_bound is not None else None
    # The root bound is global too; the last status line may predate it.
    bounds = [b for b in (f.last_glb, f.root_bound) if b is not None]
    res.bound = max(bounds) if bounds else None
    if res.cost is None and f.objective is not None and math.isfinite(f.objective):
        res.cost = f.objective
    if f.exception:
        res.note = (res.note + "; " if res.note else "") + f"exception: {f.exception}"
    return res


# --- printing ----------------------------------------------------------------------------


def fmt(x, spec: str = ".1f") -> str:
    return "-" if x is None else format(x, spec)


HEAD = (f"{'instance':<9}{'n':>4}{'thr':>4}{'cuts':>5}{'time s':>9}{'proven':>7}{'gap %':>7}{'nodes':>7}"
        f"{'root LB':>10}{'root s':>8}{'rootgap%':>9}{'rcuts':>6}{'cost':>9}{'optimum':>9}  note")


def proven_text(r: Result) -> str:
    if r.proven_runs is not None and len(r.times) > 1:
        return f"{r.proven_runs}/{len(r.times)}"
    return "yes" if r.proven else "no"


def row(r: Result) -> str:
    gap = None if r.gap is None else 100 * r.gap
    rgap = None if r.root_gap is None else 100 * r.root_gap
    note = ("COST DIFFERS FROM OPTIMUM; " if r.proven and r.cost_differs else "") + r.note
    if r.root_seconds is None and r.note != "infeasible":
        note = (note + "; " if note else "") + "root open"
    return (f"{r.name:<9}{r.size:>4}{r.threads:>4}{'on' if r.cuts else 'off':>5}{fmt(r.seconds, '.2f'):>9}"
            f"{proven_text(r):>7}{fmt(gap, '.2f'):>7}{fmt(r.nodes, 'd'):>7}"
            f"{fmt(r.root_bound, '.2f'):>10}{fmt(r.root_seconds, '.2f'):>8}{fmt(rgap, '.2f'):>9}"
            f"{fmt(r.root_cuts, 'd'):>6}{fmt(r.cost):>9}{fmt(r.optimum):>9}  {note}")


def speedup(base: list[Result], other: list[Result]) -> tuple[float | None, int]:
    """Sum of times at the base count over the sum at the other, over the
    instances proven at both; and how many those are."""
    at_other = {r.name: r for r in other if r.proven}
    pairs = [(b, at_other[b.name]) for b in base if b.proven and b.name in at_other]
    t0 = sum(b.seconds or 0.0 for b, _ in pairs)
    t1 = sum(o.seconds or 0.0 for _, o in pairs)
    return (t0 / t1 if pairs and t1 > 0 else None), len(pairs)


def totals_lines(results: list[Result], threads: list[int]) -> list[str]:
    """Per size, class and cut mode: the totals at each thread count side by
    side, and the speed-up from the first count to each other one."""
    groups: dict[tuple, dict[int, list[Result]]] = defaultdict(lambda: defaultdict(list))
    for r in results:
        for cls in (r.cls, "all"):
            groups[(r.size, cls, r.cuts)][r.threads].append(r)
    base = threads[0]
    head = f"{'n':>4} {'class':<6}{'cuts':>5}{'inst':>5}"
    for t in threads:
        head += f" |{f'{t} thr: proven':>15}{'time s':>10}{'max s':>8}"
    for t in threads[1:]:
        head += f" | {f'speed-up {base}->{t}':>16}"
    lines = ["Totals per class (time s: sum over the instances; speed-up: sum of times over the instances "
             "proven at both counts, their number in brackets)", head]
    order = {c: i for i, c in enumerate(CLASSES + ("all",))}
    for (size, cls, cuts), by_threads in sorted(groups.items(), key=lambda kv: (kv[0][0], order[kv[0][1]], kv[0][2])):
        count = max(len(rs) for rs in by_threads.values())
        line = f"{size:>4} {cls:<6}{'on' if cuts else 'off':>5}{count:>5}"
        for t in threads:
            rs = by_threads.get(t, [])
            total = sum(r.seconds or 0.0 for r in rs)
            slowest = max((r.seconds or 0.0 for r in rs), default=0.0)
            line += f" |{sum(r.proven for r in rs):>15}{total:>10.2f}{slowest:>8.2f}"
        for t in threads[1:]:
            s, n = speedup(by_threads.get(base, []), by_threads.get(t, []))
            line += f" | {(fmt(s, '.2f') + 'x') if s is not None else '-':>11} ({n:>2})"
        lines.append(line)
    return lines


def goal_lines(results: list[Result], threads: list[int]) -> list[str]:
    judged = [r for r in results if goal_for(r.size, r.cls) is not None]
    if not judged:
        return ["Goals: none set for the instances run"]
    if GOAL_THREADS not in threads or not any(r.cuts for r in judged):
        return [f"Goals: they hold on {GOAL_THREADS} threads with cuts on, which this run did not include"]
    lines = [f"Goals on {GOAL_THREADS} threads, cuts on: " + "; ".join(
        f"{g.size} {'/'.join(g.classes)} proven under {g.proven_within:g} s"
        + (f", root under {g.root_within:g} s" if g.root_within is not None else "") for g in GOALS)]
    misses = [(r, goal_misses(r)) for r in judged]
    misses = [(r, why) for r, why in misses if why]
    checked = sum(1 for r in judged if r.threads == GOAL_THREADS and r.cuts)
    lines.append(f"{checked - len(misses)} of {checked} instances meet their goal; misses:" if misses
                 else f"all {checked} instances meet their goal")
    for r, why in misses:
        lines.append(f"  MISS {r.name}-{r.size} {r.cls}: " + "; ".join(why))
    return lines


def print_summary(results: list[Result], threads: list[int]) -> None:
    print()
    print("\n".join(totals_lines(results, threads)))
    print()
    print("\n".join(goal_lines(results, threads)))
    slowest = sorted(results, key=lambda r: -(r.seconds or 0.0))[:10]
    print("\nSlowest instances")
    print(HEAD)
    for r in slowest:
        print(row(r))


# --- csv ---------------------------------------------------------------------------------

CSV_FIELDS = ("started", "commit", "instance", "size", "class", "threads", "cuts", "time_limit", "mip_gap",
              "repeat", "seconds", "times", "proven", "proven_runs", "cost", "optimum", "bound", "gap_pct",
              "nodes", "root_bound", "root_seconds", "root_gap_pct", "root_cuts", "goal_missed", "note")


def commit_id() -> str:
    try:
        out = subprocess.run(["git", "-C", str(ROOT), "describe", "--always", "--dirty"], capture_output=True,
                             text=True, check=False)
    except OSError:
        return ""
    return out.stdout.strip()


def csv_record(r: Result, args, started: str, commit: str) -> dict:
    pct = lambda x: None if x is None else round(100 * x, 4)  # noqa: E731
    return {"started": started, "commit": commit, "instance": r.name, "size": r.size, "class": r.cls,
            "threads": r.threads, "cuts": int(r.cuts), "time_limit": args.time_limit, "mip_gap": args.mip_gap,
            "repeat": args.repeat, "seconds": None if r.seconds is None else round(r.seconds, 3),
            "times": ";".join(f"{t:.3f}" for t in (r.times or ([r.seconds] if r.seconds is not None else []))),
            "proven": int(r.proven), "proven_runs": r.proven_runs if r.proven_runs is not None else int(r.proven),
            "cost": r.cost, "optimum": r.optimum, "bound": r.bound, "gap_pct": pct(r.gap), "nodes": r.nodes,
            "root_bound": r.root_bound, "root_seconds": r.root_seconds, "root_gap_pct": pct(r.root_gap),
            "root_cuts": r.root_cuts, "goal_missed": "; ".join(goal_misses(r)), "note": r.note}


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
    p.add_argument("--threads", type=int, nargs="+", default=[1, 8],
                   help="NumThreads values, each run on every instance (default 1 8)")
    p.add_argument("--repeat", type=int, default=1, metavar="N",
                   help="runs per instance and thread count; the run of median time is reported (default 1)")
    p.add_argument("--time-limit", type=int, default=60, help="seconds per instance, 0 for none (default 60)")
    p.add_argument("--cuts", choices=["on", "off", "both"], default="on",
                   help="Master_Cut_UseSubsetRow (default on)")
    p.add_argument("--mip-gap", type=float, default=0.0, help="MIPGap (default 0: a proof of optimality)")
    p.add_argument("--data", type=Path, default=DATA, metavar="DIR",
                   help=f"Solomon folder with 25/, 50/, 100/ and solomon_optimal.csv (default {DATA})")
    p.add_argument("--log-dir", default="logs/solomon_bench", help="log files of the solves (default %(default)s)")
    p.add_argument("--csv", type=Path, metavar="FILE",
                   help="also write one row per instance and thread count to FILE (replaced)")
    args = p.parse_args(argv)
    if any(t < 1 for t in args.threads):
        p.error("--threads must be at least 1")
    if len(set(args.threads)) != len(args.threads):
        p.error("--threads lists a count twice")
    if args.repeat < 1:
        p.error("--repeat must be at least 1")
    if args.time_limit < 0:
        p.error("--time-limit must be 0 or more")
    check_data(p, args.data)
    if not (args.data / "solomon_optimal.csv").is_file():
        p.error(f"no solomon_optimal.csv in {args.data} (name the Solomon data folder with --data DIR)")
    return args


def main(argv: list[str]) -> int:
    if argv[:1] == ["--worker"]:
        a = argv[1:]
        return ravlen_worker(argparse.Namespace(path=a[0], threads=int(a[1]), time_limit=int(a[2]),
                                                cuts=int(a[3]), mip_gap=float(a[4])))

    args = parse_args(argv)
    optima = read_optima(args.data)
    chosen = select(args, args.data)
    cut_modes = {"on": [True], "off": [False], "both": [False, True]}[args.cuts]
    started = datetime.datetime.now().isoformat(timespec="seconds")
    commit = commit_id()

    print(f"ravlen {commit}: {len(chosen)} instances, NumThreads {args.threads}, cuts {args.cuts}, "
          f"TimeLimit {args.time_limit} s, MIPGap {args.mip_gap:g}, repeat {args.repeat}")
    print(HEAD, flush=True)
    out = None
    writer = None
    if args.csv is not None:
        out = open(args.csv, "w", newline="")
        writer = csv.DictWriter(out, fieldnames=CSV_FIELDS)
        writer.writeheader()
    results: list[Result] = []
    try:
        for size, path in chosen:
            optimum = optima.get((path.stem, size))
            # Thread counts alternate within an instance, so that a change
            # in the machine's load falls on both alike.
            runs: dict[tuple[int, bool], list[Result]] = defaultdict(list)
            for rep in range(args.repeat):
                for threads in args.threads:
                    for cuts in cut_modes:
                        one = solve_ravlen(path, size, threads, cuts, args, optimum, rep)
                        runs[(threads, cuts)].append(one)
                        if rep + 1 < args.repeat:
                            print(f"  run {rep + 1}/{args.repeat}: {path.stem}-{size} {threads} thr "
                                  f"{fmt(one.seconds, '.2f')} s", file=sys.stderr, flush=True)
                            continue
                        r = median_run(runs[(threads, cuts)])
                        results.append(r)
                        print(row(r), flush=True)
                        if writer is not None:
                            writer.writerow(csv_record(r, args, started, commit))
                            out.flush()
    finally:
        if out is not None:
            out.close()
    print_summary(results, args.threads)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
