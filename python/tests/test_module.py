import pickle

import pytest

import ravlen

CLASSES = [
    "Vertex", "Edge", "Resource", "Graph", "Variable", "Rule", "Subproblem", "Expression", "Constraint",
    "ConstraintId", "VariableId", "SubproblemId", "VertexId", "EdgeId", "GraphId", "LinearGraphExpr",
    "Term<Vertex>", "Term<Edge>", "Path", "VariableX", "Solution", "Model",
]


def test_module_doc():
    assert ravlen.__doc__ == "Ravlen Optimisation Solver"


def test_module_names():
    public = {n for n in dir(ravlen) if not n.startswith("_")}
    assert public == set(CLASSES) | {"sum"}
    assert getattr(ravlen, "Term<Vertex>").__name__ == "Term<Vertex>"
    assert ravlen.Model.__doc__ == "Model object"
    assert "Sums a list of terms" in ravlen.sum.__doc__


@pytest.mark.parametrize("name", [c for c in CLASSES if c != "Model"])
def test_no_constructor(name):
    with pytest.raises(TypeError, match="ravlen." + name + ": No constructor defined!"):
        getattr(ravlen, name)()


def test_no_dynamic_attributes(small):
    model, g, x, s = small
    for obj in (model, g, x, s, g.vertices[0], g.edges[0]):
        with pytest.raises(AttributeError):
            obj.extra = 1
    with pytest.raises(AttributeError):
        x.obj = 2.0
    with pytest.raises(AttributeError):
        g.id = 3


def test_sum_positional_only():
    with pytest.raises(TypeError):
        ravlen.sum(terms=[])
    with pytest.raises(TypeError):
        ravlen.sum(5)


def test_model_not_picklable(model):
    with pytest.raises(TypeError):
        pickle.dumps(model)


def other_interpreters():
    """(path, sys.version) of the Python 3.11 and 3.13 interpreters that run here."""
    import shutil
    import subprocess

    found = []
    for name in ("python3.11", "python3.13"):
        path = shutil.which(name)
        if path:
            done = subprocess.run([path, "-c", "import sys; print(sys.version)"], capture_output=True, text=True)
            if done.returncode == 0:
                found.append((path, done.stdout.strip()))
    return found


@pytest.mark.parametrize("python,version", other_interpreters() or [(None, None)])
def test_other_interpreter_refused(python, version, tmp_path):
    import subprocess

    if python is None:
        pytest.skip("no Python 3.11 or 3.13 interpreter found")
    # Under the plain name, so that the other interpreter's importer finds it.
    (tmp_path / "ravlen.so").write_bytes(open(ravlen.__file__, "rb").read())
    done = subprocess.run([python, "-c", "import ravlen"], cwd=tmp_path, capture_output=True, text=True)
    expected = ("ImportError: Python version mismatch: module was compiled for Python 3.12, but the "
                "interpreter version is incompatible: " + version + ".")
    assert expected in done.stderr
