import pytest

import ravlen


@pytest.fixture
def model():
    return ravlen.Model()


@pytest.fixture
def small(model):
    """A model with one three-vertex graph, a variable and a subproblem."""
    g = model.addGraph([(0, 1), (1, 2)], [1.0, 2.0])
    x = model.addVariable(1.0, 0.0, 1.0, "B")
    s = model.addSubproblem(g, 0, 2, 1.0, 0.0, 1.0, "I")
    return model, g, x, s


def counts(model):
    return tuple(len(items) for items in (model.graphs, model.subproblems, model.variables, model.constraints))
