"""A solve within its process: its threads end with it, a process forked
after it goes on with the model, and fatal signals still reach the handlers
installed before the module's."""

import gc
import os
import resource
import signal
import subprocess
import sys
import textwrap
import time
import traceback

import pytest

import ravlen


def threads():
    return len(os.listdir("/proc/self/task"))


def small_model(num_threads=4):
    """Cheapest path 0-1-2 at cost 3."""
    model = ravlen.Model()
    model.setParam("NumThreads", num_threads)
    model.setParam("LogLevel", 6)
    g = model.addGraph([(0, 1), (1, 2), (0, 2)], [1.0, 2.0, 5.0])
    model.addSubproblem(g, 0, 2, 0.0, 1.0, 1.0, "I")
    return model


def unbounded_model():
    """Fails inside the search, with its pools running."""
    model = small_model()
    model.addVariable(-1.0, 0.0, float("inf"), "C")
    return model


@pytest.fixture(autouse=True)
def in_tmp(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # the log files go here


# --- threads ------------------------------------------------------------------------------


def test_solve_ends_its_threads():
    gc.collect()
    idle = threads()
    model = small_model()
    for _ in range(2):
        assert model.solve()
        assert threads() == idle  # no pool worker, no logging thread
    assert model.getSolution().cost == pytest.approx(3.0)
    failing = unbounded_model()
    with pytest.raises(ValueError, match="unbounded"):
        failing.solve()
    assert threads() == idle


def test_held_solutions_of_dropped_models_hold_no_threads():
    gc.collect()
    idle = threads()
    best = []
    for _ in range(20):
        model = small_model()
        assert model.solve()
        best.append(model.getSolution())  # keeps its model alive
        del model
    gc.collect()
    assert threads() == idle
    assert [s.cost for s in best] == [pytest.approx(3.0)] * 20


# --- fork ---------------------------------------------------------------------------------


def run_forked(child, timeout=60.0):
    """Runs child() in a forked process; its return value is the exit code.
    A child that hangs is killed and fails the test."""
    pid = os.fork()
    if pid == 0:
        code = 1
        try:
            code = child()
        except BaseException:
            traceback.print_exc()
        finally:
            os._exit(code)
    deadline = time.monotonic() + timeout
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            pytest.fail("the forked child hung")
        time.sleep(0.02)


def release(held):
    model = held.pop()  # the child's only reference
    del model
    gc.collect()
    return 0


def resolve_and_release(held):
    assert held[0].solve() and held[0].getSolution().cost == pytest.approx(3.0)
    return release(held)


def resolve_failing(held):
    with pytest.raises(ValueError, match="unbounded"):
        held[0].solve()
    return release(held)


@pytest.mark.parametrize("make, child", [
    (small_model, release),
    (small_model, resolve_and_release),
    (unbounded_model, release),
    (unbounded_model, resolve_failing),
], ids=["release", "solve-release", "failed-release", "failed-solve-release"])
def test_forked_child_releases_and_solves(make, child):
    held = [make()]
    try:
        held[0].solve()
    except ValueError:
        pass
    assert run_forked(lambda: child(held)) == 0
    # The parent goes on with its own model.
    if make is small_model:
        assert held[0].solve() and held[0].getSolution().cost == pytest.approx(3.0)


# --- fatal signals ------------------------------------------------------------------------

CRASH = textwrap.dedent("""
    import ctypes, faulthandler, os, signal, sys
    import ravlen

    def solve():
        model = ravlen.Model()
        model.setParam("NumThreads", 2)
        model.setParam("LogLevel", 6)
        g = model.addGraph([(0, 1), (1, 2)], [1.0, 2.0])
        model.addSubproblem(g, 0, 2, 0.0, 1.0, 1.0, "I")
        assert model.solve()

    when, how = sys.argv[1], sys.argv[2]
    if when == "before":
        faulthandler.enable()
    solve()
    if when == "between":
        faulthandler.enable()
    solve()

    def crash_here():
        if how == "segv":
            ctypes.string_at(0)
        else:
            os.kill(os.getpid(), signal.SIGFPE)

    crash_here()
""")

SIGNALS = {"segv": (signal.SIGSEGV, "Segmentation violation", "Fatal Python error: Segmentation fault"),
           "fpe": (signal.SIGFPE, "Floating-point exception", "Fatal Python error: Floating point exception")}


def no_core():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


@pytest.mark.parametrize("how", sorted(SIGNALS))
@pytest.mark.parametrize("when", ["before", "between", "never"])
def test_fatal_signal_reaches_faulthandler(tmp_path, when, how):
    # faulthandler enabled before the first solve, between two solves, or not at all.
    sig, ours, python = SIGNALS[how]
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.abspath(ravlen.__file__)))
    run = subprocess.run([sys.executable, "-c", CRASH, when, how], capture_output=True, text=True,
                         timeout=120, cwd=tmp_path, env=env, preexec_fn=no_core)
    assert run.returncode == -sig, run.stderr
    assert run.stderr.count(ours) == 1, run.stderr
    if when == "never":
        assert "Fatal Python error" not in run.stderr
    else:
        assert python in run.stderr and "in crash_here" in run.stderr, run.stderr
