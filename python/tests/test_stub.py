"""The type stub names what the module has."""

import ast
from pathlib import Path

import pytest

import ravlen

STUB = Path(__file__).resolve().parents[1] / "ravlen.pyi"
RENAMED = {"Term_Vertex": "Term<Vertex>", "Term_Edge": "Term<Edge>"}


def stub_classes():
    """Public classes by dotted name: (members, own and from the stub's private bases; base names)."""
    tree = ast.parse(STUB.read_text())
    classes = {}
    private = {}

    def walk(body, prefix):
        for node in body:
            if not isinstance(node, ast.ClassDef):
                continue
            members = {n.name for n in node.body if isinstance(n, ast.FunctionDef)}
            members |= {t.target.id for t in node.body if isinstance(t, ast.AnnAssign)}
            if node.name.startswith("_"):
                private[node.name] = members
                continue
            name = prefix + RENAMED.get(node.name, node.name)
            classes[name] = (members, [b.id for b in node.bases if isinstance(b, ast.Name)])
            walk(node.body, name + ".")

    walk(tree.body, "")
    for members, bases in classes.values():
        for base in bases:
            members |= private.get(base, set())
    functions = {n.name for n in tree.body if isinstance(n, ast.FunctionDef)}
    return classes, functions, tree


def test_stub_covers_module():
    classes, functions, _ = stub_classes()
    top = {n for n in classes if "." not in n}
    assert top | functions == {n for n in dir(ravlen) if not n.startswith("_")}


@pytest.mark.parametrize("name", sorted(stub_classes()[0]))
def test_stub_members_exist(name):
    members, bases = stub_classes()[0][name]
    obj = ravlen
    for part in name.split("."):
        obj = getattr(obj, part)
    for member in members - {"__hash__"}:
        assert hasattr(obj, member), (name, member)
    if "_Operators" in bases:
        for op in ("__rmul__", "__mul__", "__add__", "__rsub__", "__sub__", "__le__", "__ge__", "__eq__"):
            assert op in vars(obj)


def test_expression_semantics_are_documented():
    """The builder rules must be where users read them: help() and the stub."""
    _, _, tree = stub_classes()
    stub_doc = next(ast.get_docstring(n) for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "Expression")
    for doc in (ravlen.Expression.__doc__, stub_doc):
        assert "e + x" in doc and "used up" in doc
    for op in ("__mul__", "__add__", "__sub__", "__le__"):
        assert "used up" in getattr(ravlen.Expression, op).__doc__
        assert getattr(ravlen.Variable, op).__doc__.count("Constraint" if op == "__le__" else "Expression") > 0
