"""The Solomon benchmark: its data folder and options, what it reads from a
solve's log, and how it sums results up and judges them against its goals."""

import csv
import importlib.util
import shutil
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


@pytest.fixture(scope="module")
def bench():
    spec = importlib.util.spec_from_file_location("solomon_bench", ROOT / "bench" / "solomon_bench.py")
    module = importlib.util.module_from_spec(spec)
    sys.modules["solomon_bench"] = module  # dataclasses look their module up
    spec.loader.exec_module(module)
    return module


@pytest.fixture
def data(tmp_path):
    """A Solomon folder with the project's C101 and RC101 reduced to 25 customers."""
    folder = tmp_path / "solomon"
    (folder / "25").mkdir(parents=True)
    for name in ("C101", "RC101"):
        shutil.copy(ROOT / "data" / f"{name}_25.txt", folder / "25" / f"{name}.txt")
    (folder / "solomon_optimal.csv").write_text(
        "instance,customers,vehicles_in_optimum,optimal_distance_truncated_1dec\nC101,25,3,191.3\nRC101,25,4,461.1\n")
    return folder


def test_default_is_the_shared_folder_beside_the_project_or_its_worktree(bench):
    beside = ROOT.parent / "shared" / "data" / "solomon"
    above = ROOT.parent.parent / "shared" / "data" / "solomon"
    expected = beside if beside.is_dir() or not above.is_dir() else above
    assert bench.DATA == expected


def test_data_names_the_folder(bench, tmp_path):
    (tmp_path / "solomon_optimal.csv").write_text("instance,customers,optimal_distance_truncated_1dec\n")
    assert bench.parse_args(["--data", str(tmp_path)]).data == tmp_path


@pytest.mark.parametrize(("made", "text"), [(False, "no Solomon data folder"), (True, "no solomon_optimal.csv")])
def test_missing_data_is_a_clear_error(bench, tmp_path, capsys, made, text):
    folder = tmp_path / "solomon"
    if made:
        folder.mkdir()
    with pytest.raises(SystemExit) as err:
        bench.parse_args(["--data", str(folder)])
    assert err.value.code == 2
    message = capsys.readouterr().err
    assert text in message and str(folder) in message and "--data DIR" in message


def test_options_and_their_defaults(bench, data):
    a = bench.parse_args(["--data", str(data)])
    assert (a.threads, a.repeat, a.csv, a.time_limit, a.sizes) == ([1, 8], 1, None, 60, [25, 50, 100])
    a = bench.parse_args(["--data", str(data), "--threads", "1", "4", "8", "--repeat", "3", "--csv", "out.csv"])
    assert (a.threads, a.repeat, a.csv) == ([1, 4, 8], 3, Path("out.csv"))


@pytest.mark.parametrize(("argv", "text"), [
    (["--threads", "0"], "--threads must be at least 1"),
    (["--threads", "8", "1", "8"], "--threads lists a count twice"),
    (["--repeat", "0"], "--repeat must be at least 1"),
    (["--time-limit", "-1"], "--time-limit must be 0 or more"),
    (["--sizes", "75"], "invalid choice"),
    (["--peers"], "unrecognized arguments"),
])
def test_bad_options_are_clear_errors(bench, data, capsys, argv, text):
    with pytest.raises(SystemExit) as err:
        bench.parse_args(["--data", str(data), *argv])
    assert err.value.code == 2
    assert text in capsys.readouterr().err


# --- the log ---------------------------------------------------------------------------

ITER = ("[2026-01-01 00:00:00.000] [info] {it:4d}|         inf|        -inf|{llb:>12}|     1238.98|       inf%|"
        "  3829|   101|   100|    11|     0|{cuts:6d}|     0|    1.530s|    1.379s|    0.000s|    2.982s|    2.989s")
STATUS = ("[2026-01-01 00:00:00.000] [info] Node {id}({depth}), Tree=1/{n}, GUB=inf, GLB={glb}, GGap=inf%, LLB=-inf, "
          "LGap=inf%, #col=0, #row=26, TotalTime=0.003s")


def log(*lines):
    return "\n".join(line if line.startswith("[") else "[2026-01-01 00:00:00.000] [info] " + line for line in lines)


def test_log_of_a_root_that_closed_and_branched(bench):
    f = bench.parse_log_text(log(
        STATUS.format(id=0, depth=0, n=1, glb="-inf"),
        ITER.format(it=0, llb="-inf", cuts=0),
        ITER.format(it=1, llb="440.5", cuts=12),
        "Root node: lower bound 444.1, time 0.112s",
        "Diving...",
        STATUS.format(id=1, depth=1, n=3, glb="444.1"),
        # The root solved again after its dive: not part of its closing.
        ITER.format(it=2, llb="444.3", cuts=7),
        "Root node: lower bound 444.3, time 0.400s",
        STATUS.format(id=2, depth=1, n=3, glb="444.2"),
        "Total time: 0.532s, Objective value: 444.7"))
    assert (f.nodes, f.root_bound, f.root_seconds, f.root_cuts) == (3, 444.1, 0.112, 12)
    assert (f.last_glb, f.total_time, f.objective, f.time_limit) == (444.2, 0.532, 444.7, False)


def test_log_of_a_root_stopped_by_the_limit(bench):
    f = bench.parse_log_text(log(
        STATUS.format(id=0, depth=0, n=1, glb="-inf"),
        ITER.format(it=0, llb="-inf", cuts=0),
        ITER.format(it=1, llb="930.25", cuts=4),
        ITER.format(it=2, llb="929.5", cuts=0),
        "[2026-01-01 00:00:00.000] [critical] Master: TimeLimit reached",
        "Search ended without a proof: lower bound 930.25, upper bound inf, gap inf%",
        "Total time: 3.007s, Objective value: inf"))
    assert (f.nodes, f.root_bound, f.root_seconds, f.root_cuts) == (1, 930.25, None, 4)
    assert f.time_limit and f.unproven_bound == 930.25


# --- summing up and judging --------------------------------------------------------------


def result(bench, name, size, threads, seconds, proven=True, root=1.0, cuts=True, cost=None, optimum=100.0):
    return bench.Result(name, size, threads, cuts, seconds=seconds, proven=proven, root_seconds=root,
                        cost=optimum if cost is None else cost, optimum=optimum,
                        note="" if proven else "time limit")


@pytest.mark.parametrize(("name", "size", "threads", "seconds", "extra", "misses"), [
    ("R101", 50, 8, 9.9, {}, []),
    ("R201", 50, 8, 10.0, {}, ["proven in 10.0 s, goal under 10 s"]),
    ("R201", 50, 1, 30.0, {}, []),
    ("R201", 50, 8, 30.0, {"cuts": False}, []),
    ("R201", 25, 8, 30.0, {}, []),
    ("RC101", 100, 8, 119.0, {"root": 59.0}, []),
    ("RC201", 100, 8, 599.0, {"root": 59.0}, []),
    ("R105", 100, 8, 130.0, {}, ["proven in 130.0 s, goal under 120 s"]),
    ("C101", 100, 8, 70.0, {"root": 61.0}, ["root closed in 61.0 s, goal under 60 s"]),
    ("R208", 100, 8, 600.0, {"proven": False, "root": None}, ["not proven (time limit)", "root did not close"]),
    ("C201", 50, 8, 1.0, {"cost": 100.2}, ["cost 100.2 against the optimum 100.0"]),
])
def test_goal_misses(bench, name, size, threads, seconds, extra, misses):
    assert bench.goal_misses(result(bench, name, size, threads, seconds, **extra)) == misses


def test_goal_lines_list_each_miss(bench):
    rs = [result(bench, "R101", 50, 8, 2.0), result(bench, "R102", 50, 8, 12.5), result(bench, "R102", 50, 1, 40.0)]
    lines = bench.goal_lines(rs, [1, 8])
    assert lines[1] == "1 of 2 instances meet their goal; misses:"
    assert lines[2:] == ["  MISS R102-50 R1: proven in 12.5 s, goal under 10 s"]
    assert "did not include" in bench.goal_lines(rs[2:], [1])[0]


def test_median_run_of_repeats(bench):
    runs = [result(bench, "R101", 50, 8, t, proven=t < 4) for t in (5.0, 1.0, 3.0)]
    mid = bench.median_run(runs)
    assert (mid.seconds, mid.times, mid.proven_runs, bench.proven_text(mid)) == (3.0, [5.0, 1.0, 3.0], 2, "2/3")
    assert bench.median_run([result(bench, "R101", 50, 8, t) for t in (4.0, 1.0, 3.0, 2.0)]).seconds == 2.0


def test_totals_side_by_side_with_the_speedup_over_instances_proven_at_both(bench):
    rs = [result(bench, "R101", 50, 1, 8.0), result(bench, "R101", 50, 8, 2.0),
          result(bench, "R102", 50, 1, 6.0), result(bench, "R102", 50, 8, 60.0, proven=False),
          result(bench, "C101", 50, 1, 1.0), result(bench, "C101", 50, 8, 1.0)]
    lines = {line.split("|")[0].split()[1]: line for line in bench.totals_lines(rs, [1, 8])[2:]}
    assert set(lines) == {"C1", "R1", "all"}
    cells = [c.split() for c in lines["R1"].split("|")]
    assert cells[0] == ["50", "R1", "on", "2"]
    assert cells[1:] == [["2", "14.00", "8.00"], ["1", "62.00", "60.00"], ["4.00x", "(", "1)"]]
    assert lines["all"].split("|")[-1].split() == ["3.00x", "(", "2)"]


def test_tiny_run_prints_and_writes_every_figure(bench, data, tmp_path, capsys):
    out = tmp_path / "runs.csv"
    assert bench.main(["--data", str(data), "--sizes", "25", "--threads", "1", "2", "--time-limit", "30",
                       "--csv", str(out), "--log-dir", str(tmp_path / "logs")]) == 0
    text = capsys.readouterr().out
    rows = list(csv.DictReader(out.open()))
    assert [(r["instance"], r["threads"]) for r in rows] == [("C101", "1"), ("C101", "2"), ("RC101", "1"),
                                                               ("RC101", "2")]
    for r in rows:
        assert (r["proven"], r["cost"], r["cost"] == r["optimum"]) == ("1", r["optimum"], True)
        assert int(r["nodes"]) >= 1 and float(r["root_bound"]) <= float(r["cost"]) + 1e-6
        assert 0 < float(r["root_seconds"]) <= float(r["seconds"])
    assert "speed-up 1->2" in text and "Goals: none set for the instances run" in text
    assert any(line.startswith("RC101") and "yes" in line.split() for line in text.splitlines())
