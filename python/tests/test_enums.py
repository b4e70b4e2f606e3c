import copy
import pickle

import pytest

import ravlen

R, G, V, RU, C = ravlen.Resource, ravlen.Graph, ravlen.Variable, ravlen.Rule, ravlen.Constraint

ENUMS = [
    (R.ConsumptionType, "ConsumptionType", "Resource", ["Vertex", "Edge"]),
    (R.BoundsType, "BoundsType", "Resource", ["Vertex", "Edge", "Global"]),
    (G.PathSense, "PathSense", "Graph", ["NoneType", "Simple"]),
    (V.Domain, "Domain", "Variable", ["Binary", "Integer", "Continuous"]),
    (RU.Type, "Type", "Rule", ["Window", "Capacity", "MutuallyExclusiveSets"]),
    (C.Sense, "Sense", "Constraint", ["GreaterEqual", "LessEqual", "Equal"]),
]


@pytest.mark.parametrize("enum,name,owner,members", ENUMS)
def test_members(enum, name, owner, members):
    assert enum.__name__ == name
    assert enum.__qualname__ == owner + "." + name
    assert enum.__module__ == "ravlen"
    assert list(enum.__members__) == members
    assert enum.__doc__ == "Members:" + "".join("\n\n  " + m for m in members)
    for value, member in enumerate(members):
        obj = getattr(enum, member)
        assert obj.value == value and int(obj) == value and obj.name == member
        assert str(obj) == name + "." + member
        assert repr(obj) == "<" + name + "." + member + ": " + str(value) + ">"
        assert hash(obj) == value
        made = enum(value)
        assert made == obj and made is not obj and not (made != obj)
        assert obj != value
        assert pickle.loads(pickle.dumps(obj)) == obj
        assert copy.copy(obj) == obj
        assert {made: 1}[obj] == 1
        assert not hasattr(getattr(ravlen, owner), member)


def test_distinct_types_and_values():
    assert R.ConsumptionType.Vertex != R.BoundsType.Vertex
    assert V.Domain(True) == V.Domain.Integer
    odd = V.Domain(7)
    assert odd.name == "???" and str(odd) == "Domain.???"
    assert [0, 1, 2][C.Sense.Equal] == 2


@pytest.mark.parametrize("bad", [1.0, "1", 2**40, None])
def test_bad_values(bad):
    with pytest.raises(TypeError):
        V.Domain(bad)


def test_no_ordering_or_arithmetic():
    with pytest.raises(TypeError):
        C.Sense.Equal < C.Sense.LessEqual
    with pytest.raises(TypeError):
        C.Sense.Equal + 1
