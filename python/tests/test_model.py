import pytest

import ravlen
from conftest import counts

D, S, PS = ravlen.Variable.Domain, ravlen.Constraint.Sense, ravlen.Graph.PathSense


def test_new_model(model):
    assert counts(model) == (0, 0, 0, 0)
    assert repr(model) == "<ravlen.Model>"
    assert model.getNumSolutions() == 0
    assert model.getSolution() is None
    assert model.getSolutions() == []


@pytest.mark.parametrize("sense", [None, "S", "N", PS.Simple, PS.NoneType])
def test_path_sense_forms(model, sense):
    kwargs = {} if sense is None else {"pathSense": sense}
    assert model.addGraph([(0, 1)], **kwargs).id == 0


def test_graph_views_stay(model):
    g0 = model.addGraph([(0, 1), (1, 2)], vertexCosts=[0, 1, 2.5])
    g1 = model.addGraph([(0, 5)])
    assert (g0.id, g1.id) == (0, 1)
    assert g0.vertexCosts == [0.0, 1.0, 2.5]
    assert len(g1.vertices) == 6
    assert model.graphs[0] is g0 and model.graphs[1] is g1


@pytest.mark.parametrize("domain,expected", [("B", D.Binary), ("I", D.Integer), ("C", D.Continuous),
                                             (D.Integer, D.Integer)])
def test_domains(small, domain, expected):
    model, g, _, _ = small
    assert model.addVariable(1, 0, 1, domain).domain == expected
    assert model.addSubproblem(g, 0, 2, 1, 0, 1, domain).domain == expected


def test_variable_and_subproblem_properties(small):
    model, g, x, s = small
    assert (x.id, x.obj, x.lb, x.ub, x.domain) == (0, 1.0, 0.0, 1.0, D.Binary)
    assert (s.id, s.lb, s.ub, s.domain) == (0, 0.0, 1.0, D.Integer)
    assert (repr(s.source), repr(s.target)) == ("0", "2")
    assert repr(x) == "<ravlen.Variable id=0>" and repr(s) == "<ravlen.Subproblem id=0>"
    assert not hasattr(s, "obj")
    copy1, copy2 = s.graph, s.graph
    assert copy1 is not copy2 and copy1 is not g
    assert copy1.id == g.id and repr(copy1.edges) == repr(g.edges)
    assert s.feasibilityRules == [] and s.updateRules == []


def test_add_constraint_forms(small):
    model, g, x, s = small
    y = model.addVariable(0, 0, 5, "I")
    c = model.addConstraint([(1.0, x), (2, y), (0, x), (True, s)], S.LessEqual, 5)
    assert (c.id, c.sense, c.rhs) == (0, S.LessEqual, 5.0)
    assert c.masterExpr == [(1.0, 0), (2.0, 1), (0.0, 0)]
    assert c.subproblemExpr == [(1.0, 0)]
    assert c.graphExprs == {}
    lazy = model.addConstraint([], S.Equal, 0, True)
    assert lazy.id == 1 and lazy.masterExpr == []
    assert model.constraints[1] is lazy


def test_graph_terms_grouped_in_order(model):
    a = model.addGraph([(0, 1), (1, 2)])
    b = model.addGraph([(0, 1)])
    va, vb, ea, eb = a.vertices, b.vertices, a.edges, b.edges
    c = model.addConstraint([(1, va[2]), (2, vb[0]), (3, va[0]), (4, eb[0]), (5, ea[1])], S.GreaterEqual, 0)
    exprs = {repr(k): v for k, v in c.graphExprs.items()}
    assert set(exprs) == {"0", "1"}
    assert [repr(t) for t in exprs["0"].vertexTerms] == ["(1.000000, 0, 2)", "(3.000000, 0, 0)"]
    assert [repr(t) for t in exprs["0"].edgeTerms] == ["(5.000000, 0, 1)"]
    assert repr(exprs["1"]) == "(v: [0..0], e: [0..0])"


def test_add_constraints(small):
    model, g, x, _ = small
    rows = (([(1.0, x)], S.LessEqual, float(i)) for i in range(3))
    assert model.addConstraints(rows) is None
    assert [(c.id, c.rhs) for c in model.constraints] == [(0, 0.0), (1, 1.0), (2, 2.0)]
    model.addConstraints([((t for t in [(1.0, x)]), S.Equal, 1, "ignored")])
    assert model.constraints[3].masterExpr == [(1.0, 0)]


def test_iadd(small):
    model, g, x, _ = small
    c = x + 3 <= 5
    m = model
    m += c
    assert m is model
    assert c.id == 4294967295 and repr(c) == "<ravlen.Constraint id=4294967295>"
    stored = model.constraints[-1]
    assert stored.id == 0 and repr(stored) == "<ravlen.Constraint id=0>"
    assert stored.rhs == 2.0 and stored.sense == S.LessEqual
    m += (c, True)
    m += (c, False)
    assert m is model and [k.id for k in model.constraints] == [0, 1, 2]
    assert c.masterExpr == [(1.0, 0)]
    with pytest.raises(TypeError):
        m += 3


PARAMS = [
    (("MIPGap", 0.01), None),
    (("NumThreads", 4), None),
    (("numthreads", True), "Invalid value for parameter numthreads: expected an integer from 0 to 2147483647, got a bool"),
    (("Pricer_MultiThreading", False), None),
    (("MIPGap", 1), None),  # an int falls back to the double keys
    (("MIPGap", 2**70), None),
    (("Pricer_HeuristicLowFilter", 4294967295), None),
    (("NumThreads", 4.0), "Invalid value for parameter NumThreads: expected an integer from 0 to 2147483647, got a float"),
    (("NumThreads", 2**40), "Invalid value for parameter NumThreads: expected an integer from 0 to 2147483647, "
                            "got an integer beyond 32 bits"),
    (("NumThreads", 2**31), "Invalid value for parameter NumThreads: expected an integer from 0 to 2147483647, "
                            "got 2147483648"),
    (("TimeLimit", 4294967295), None),
    (("TimeLimit", -1), "Invalid value for parameter TimeLimit: expected an integer from 0 to 4294967295, got -1"),
    (("TimeLimit", -2**40), "Invalid value for parameter TimeLimit: expected an integer from 0 to 4294967295, "
                            "got an integer beyond 32 bits"),
    (("LogLevel", 99), "Invalid value for parameter LogLevel: expected an integer from 0 to 6, got 99"),
    (("LogLevelFile", 7), "Invalid value for parameter LogLevelFile: expected an integer from 0 to 6, got 7"),
    (("Pricer_Algorithm", 3), "Invalid value for parameter Pricer_Algorithm: expected an integer from 0 to 2, got 3"),
    (("MIPGap", float("nan")), "Invalid value for parameter MIPGap: expected a number of at least 0, got nan"),
    (("MIPGapAbs", -1), "Invalid value for parameter MIPGapAbs: expected a number of at least 0, got -1"),
    (("MIPGap", -2**70), "Invalid value for parameter MIPGap: expected a number of at least 0, "
                         "got -1.1805916207174113e+21"),
    (("Pricer_MultiThreading", 2**40), "Invalid value for parameter Pricer_MultiThreading: expected a bool, "
                                       "got an integer beyond 32 bits"),
    (("MIPGap", True), "Invalid value for parameter MIPGap: expected a number of at least 0, got a bool"),
    (("NoSuchKey", 1.5), "Unknown parameter name, NoSuchKey"),
    (("NoSuchKey", 2**40), "Unknown parameter name, NoSuchKey"),
]


@pytest.mark.parametrize("args,message", PARAMS)
def test_set_param(model, args, message):
    if message is None:
        assert model.setParam(*args) is None
    else:
        with pytest.raises(ValueError) as info:
            model.setParam(*args)
        assert str(info.value) == message


@pytest.mark.parametrize("call", [
    lambda m: m.setParam("LogFilepath", "x.log"),
    lambda m: m.setParam(name="MIPGap", value=0.1),
    lambda m: m.read(path="x"),
    lambda m: m.getSolution(-1),
    lambda m: m.getSolution(1.0),
    lambda m: m.addGraph(((0, 1),)),
    lambda m: m.addGraph([(0, 1)], (1.0,)),
    lambda m: m.addConstraint((), ravlen.Constraint.Sense.Equal, 0),
])
def test_type_errors(model, call):
    with pytest.raises(TypeError):
        call(model)


def test_solve_keeps_the_items(small, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    model = small[0]
    model.setParam("LogLevel", 6)
    model.setParam("LogLevelFile", 6)
    assert model.solve() is True
    assert counts(model) == (1, 1, 1, 0)
    (best,) = model.getSolutions()
    assert best.cost == 0.0 and best.paths == [] and best.variables == []


def test_keywords_of_add_operations(small):
    model, g, x, _ = small
    s = model.addSubproblem(graph=g, source=0, target=1, obj=2, lb=0, ub=3, domain="C", rules=[])
    v = model.addVariable(obj=1, lb=0, ub=1, domain=D.Binary)
    c = model.addConstraint(terms=[(1, v)], sense=S.Equal, rhs=1, lazy=False)
    assert (s.id, v.id, c.id) == (1, 1, 0)


@pytest.mark.parametrize("path", ["missing/model.lp", b"missing/model.lp"])
def test_read_takes_str_or_bytes(model, path, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError):
        model.read(path)
