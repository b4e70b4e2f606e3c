"""Ctrl-C and other Python threads while `Model.solve` works."""

import os
import random
import signal
import threading
import time

import pytest

import ravlen
from test_examples import load

# Ends a solve that ignores the interrupt, so that such a fault fails the
# test instead of hanging it.
SAFETY_LIMIT = 60


@pytest.fixture(scope="module")
def vrptw():
    return load("solve_example")


@pytest.fixture(autouse=True)
def in_tmp(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # the log file goes here


@pytest.fixture(autouse=True)
def python_sigint():
    """Python's own Ctrl-C handler, also when the tests run in the background:
    a shell starts background jobs with SIGINT ignored, and Python then keeps
    it ignored."""
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    yield
    signal.signal(signal.SIGINT, previous)


def wide_model(vrptw, customers=100, seed=3):
    """Routing with wide windows over a long horizon (as in the R2 class):
    one exact pricing call takes seconds, the whole solve far longer."""
    rng = random.Random(seed)
    vertices = [vrptw.Customer(50.0, 50.0, 0, 0, 1000, 0)]
    for _ in range(customers):
        ready = rng.randint(0, 600)
        vertices.append(vrptw.Customer(float(rng.randint(0, 100)), float(rng.randint(0, 100)), rng.randint(1, 40),
                                       ready, min(900, ready + rng.randint(200, 500)), 10))
    model = vrptw.build_model(vrptw.Instance("wide", customers, 1000, vertices))
    model.setParam("LogLevel", 6)
    model.setParam("NumThreads", 1)
    model.setParam("TimeLimit", SAFETY_LIMIT)
    return model


def test_ctrl_c_stops_the_solve_and_leaves_the_model_usable(vrptw):
    model = wide_model(vrptw)
    timer = threading.Timer(1.0, os.kill, (os.getpid(), signal.SIGINT))
    start = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            model.solve()
    finally:
        timer.cancel()
    assert time.monotonic() - start < SAFETY_LIMIT
    # The model solves again, here to a short limit.
    model.setParam("TimeLimit", 1)
    found = model.solve()
    assert found == (model.getNumSolutions() > 0)


def test_a_handler_that_does_not_raise_ends_the_solve_gracefully(vrptw):
    model = wide_model(vrptw)
    caught = []
    previous = signal.signal(signal.SIGINT, lambda signum, frame: caught.append(signum))
    timer = threading.Timer(1.0, os.kill, (os.getpid(), signal.SIGINT))
    try:
        start = time.monotonic()
        timer.start()
        found = model.solve()
        assert time.monotonic() - start < SAFETY_LIMIT
    finally:
        timer.cancel()
        signal.signal(signal.SIGINT, previous)
    assert caught == [signal.SIGINT]
    assert found == (model.getNumSolutions() > 0)


def test_other_threads_run_while_solve_works(vrptw):
    model = wide_model(vrptw)
    model.setParam("TimeLimit", 2)
    ticks = []
    done = threading.Event()

    def ticker():
        while not done.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.01)

    thread = threading.Thread(target=ticker)
    thread.start()
    try:
        start = time.monotonic()
        model.solve()
        end = time.monotonic()
    finally:
        done.set()
        thread.join()
    # With the lock held for the whole solve the ticker would stand still
    # from start to end.
    assert sum(start + 0.2 < t < end - 0.2 for t in ticks) > 10


def test_the_model_refuses_changes_while_another_thread_solves_it(vrptw):
    model = wide_model(vrptw)
    model.setParam("TimeLimit", 2)
    solver = threading.Thread(target=model.solve)
    solver.start()
    try:
        time.sleep(0.5)
        assert solver.is_alive()
        for call in (model.solve, lambda: model.addVariable(1.0, 0.0, 1.0, "C"), lambda: model.setParam("MIPGap", 0.1),
                     model.getNumSolutions, model.getSolutions, lambda: model.read("nothing.lp")):
            with pytest.raises(RuntimeError, match="being solved"):
                call()
        # Reading the items is fine.
        assert len(model.graphs) == 1
    finally:
        solver.join()
    assert model.getNumSolutions() >= 0
    model.addVariable(1.0, 0.0, 1.0, "C")
