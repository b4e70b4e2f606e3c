"""Ravlen Optimisation Solver"""

from collections.abc import Iterable
from typing import ClassVar, overload

_Number = float | int
_Item = Variable | Subproblem | Vertex | Edge
_Operand = float | int | Variable | Subproblem | Vertex | Edge | Expression

def sum(terms: Iterable[_Item | Expression | tuple[float | int, _Item]], /) -> Expression:
    """Sums a list of terms"""

class _Enum:
    def __init__(self, value: int) -> None: ...
    @property
    def value(self) -> int: ...
    @property
    def name(self) -> str: ...
    def __int__(self) -> int: ...
    def __index__(self) -> int: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __getstate__(self) -> int: ...
    def __setstate__(self, state: int) -> None: ...

class _Operators:
    # Arithmetic builds an Expression; comparisons build a Constraint. On an
    # item x the result is new, except that x + e appends x to the Expression
    # e itself and x - e uses e up. On an Expression see its class docstring.
    def __rmul__(self, other: _Number) -> Expression:
        """d * x: the term (d, x); on an Expression e, d * e uses e up."""
    def __mul__(self, other: _Number) -> Expression:
        """x * d: the term (d, x); on an Expression e, e * d uses e up."""
    def __add__(self, other: _Operand) -> Expression:
        """x + y: a new Expression. e + item appends to e itself (shared data);
        e + number and e + f use e up; x + e appends x to e's own terms."""
    def __rsub__(self, other: _Number) -> Expression:
        """d - x; on an Expression e, d - e uses e up."""
    def __sub__(self, other: _Operand) -> Expression:
        """x - y: a new Expression. e - item appends to e itself (shared data);
        e - number and e - f use e up; x - e negates e and uses it up."""
    def __le__(self, other: _Operand) -> Constraint:  # type: ignore[override]
        """x <= y: a Constraint x - y <= 0; an Expression on the left is used up."""
    def __ge__(self, other: _Operand) -> Constraint:  # type: ignore[override]
        """x >= y: a Constraint x - y >= 0; an Expression on the left is used up."""
    def __eq__(self, other: _Operand) -> Constraint:  # type: ignore[override]
        """x == y: a Constraint x - y == 0; an Expression on the left is used up."""
    __hash__: ClassVar[None]  # type: ignore[assignment]

class Vertex(_Operators):
    @property
    def id(self) -> int: ...

class Edge(_Operators):
    @property
    def id(self) -> int: ...
    @property
    def source(self) -> int: ...
    @property
    def target(self) -> int: ...
    @property
    def graphId(self) -> int: ...

class Resource:
    class ConsumptionType(_Enum):
        Vertex: ClassVar[Resource.ConsumptionType]
        Edge: ClassVar[Resource.ConsumptionType]

    class BoundsType(_Enum):
        Vertex: ClassVar[Resource.BoundsType]
        Edge: ClassVar[Resource.BoundsType]
        Global: ClassVar[Resource.BoundsType]

    @property
    def consumption(self) -> list[int]: ...
    @property
    def lbs(self) -> list[int]: ...
    @property
    def ubs(self) -> list[int]: ...
    @property
    def consumptionType(self) -> Resource.ConsumptionType: ...
    @property
    def boundsType(self) -> Resource.BoundsType: ...

class Graph:
    class PathSense(_Enum):
        NoneType: ClassVar[Graph.PathSense]
        Simple: ClassVar[Graph.PathSense]

    @property
    def id(self) -> int: ...
    @property
    def vertexCosts(self) -> list[float]: ...
    @property
    def edgeCosts(self) -> list[float]: ...
    @property
    def vertices(self) -> list[Vertex]: ...
    @property
    def edges(self) -> list[Edge]: ...
    @property
    def resources(self) -> list[Resource]: ...

class Variable(_Operators):
    class Domain(_Enum):
        Binary: ClassVar[Variable.Domain]
        Integer: ClassVar[Variable.Domain]
        Continuous: ClassVar[Variable.Domain]

    @property
    def id(self) -> int: ...
    @property
    def obj(self) -> float: ...
    @property
    def lb(self) -> float: ...
    @property
    def ub(self) -> float: ...
    @property
    def domain(self) -> Variable.Domain: ...

class Rule:
    class Type(_Enum):
        Window: ClassVar[Rule.Type]
        Capacity: ClassVar[Rule.Type]
        MutuallyExclusiveSets: ClassVar[Rule.Type]

    @property
    def type(self) -> Rule.Type: ...
    @property
    def resources(self) -> list[str]: ...

class Subproblem(_Operators):
    @property
    def id(self) -> int: ...
    @property
    def graph(self) -> Graph:
        """A copy of the subproblem's graph."""
    @property
    def source(self) -> VertexId: ...
    @property
    def target(self) -> VertexId: ...
    @property
    def lb(self) -> float: ...
    @property
    def ub(self) -> float: ...
    @property
    def domain(self) -> Variable.Domain: ...
    @property
    def feasibilityRules(self) -> list[Rule]: ...
    @property
    def updateRules(self) -> list[Rule]: ...

class Expression(_Operators):
    """A linear expression: terms on master variables, subproblems, vertices
    and edges, and a constant.

    Expressions are builders that share and use up their data:

    - e + x and e - x (x a Variable, Subproblem, Vertex or Edge) append the
      term to e itself and return an expression sharing e's data: e changes.
    - e * d, d * e, e + d, e - d, d - e, e + f and e - f (d a number, f an
      Expression) change e's data and move it to the result: e is used up
      (e.isValid becomes False). f is only read.
    - e <= y, e >= y and e == y build a Constraint from e's data: e is used up.
    - x + e (x an item) appends x to e's own terms; x - e negates e and uses it up.

    Terms keep their order and repeats until a comparison sorts and merges
    them. Use e.clone() to keep an expression, and ravlen.sum to add up many
    terms without changing any of them.
    """

    @property
    def masterExpr(self) -> list[tuple[float, int]]:
        """(coefficient, variable id) per master-variable term."""
    @property
    def subproblemExpr(self) -> list[tuple[float, int]]:
        """(coefficient, subproblem id) per subproblem term."""
    @property
    def vertexTerms(self) -> list[Term_Vertex]: ...
    @property
    def edgeTerms(self) -> list[Term_Edge]: ...
    @property
    def constant(self) -> float: ...
    @property
    def isValid(self) -> bool: ...
    def clone(self) -> Expression:
        """Clone expression"""

class Constraint:
    class Sense(_Enum):
        GreaterEqual: ClassVar[Constraint.Sense]
        LessEqual: ClassVar[Constraint.Sense]
        Equal: ClassVar[Constraint.Sense]

    @property
    def id(self) -> int: ...
    @property
    def masterExpr(self) -> list[tuple[float, int]]: ...
    @property
    def subproblemExpr(self) -> list[tuple[float, int]]: ...
    @property
    def graphExprs(self) -> dict[GraphId, LinearGraphExpr]: ...
    @property
    def sense(self) -> Constraint.Sense: ...
    @property
    def rhs(self) -> float: ...

class _Id:
    # An id reads as its number: int() and indexing take it, it equals an int
    # of the same value and an id of its own kind, and hashes as that int.
    def __int__(self) -> int: ...
    def __index__(self) -> int: ...
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

class ConstraintId(_Id): ...
class VariableId(_Id): ...
class SubproblemId(_Id): ...
class VertexId(_Id): ...
class EdgeId(_Id): ...
class GraphId(_Id): ...

class LinearGraphExpr:
    @property
    def vertexTerms(self) -> list[Term_Vertex]: ...
    @property
    def edgeTerms(self) -> list[Term_Edge]: ...

# The classes named "Term<Vertex>" and "Term<Edge>" in the module; reach
# them with getattr(ravlen, "Term<Vertex>").
class Term_Vertex: ...
class Term_Edge: ...

class Path:
    @property
    def subproblem(self) -> Subproblem: ...
    @property
    def edges(self) -> list[Edge]: ...
    @property
    def x(self) -> float: ...

class VariableX:
    @property
    def variable(self) -> Variable: ...
    @property
    def x(self) -> float: ...

class Solution:
    @property
    def cost(self) -> float: ...
    @property
    def paths(self) -> list[Path]: ...
    @property
    def variables(self) -> list[VariableX]: ...

_Domain = Variable.Domain | str
_RuleTuple = tuple[Rule.Type | str, list[str]] | tuple[Rule.Type | str, list[str], str | list[str]] | tuple[
    Rule.Type | str, list[str], list[str], str]

class Model:
    """Model object"""

    def __init__(self) -> None: ...
    @overload
    def addGraph(self, edges: list[tuple[int, int]], edgeCosts: list[float] = ..., vertexCosts: list[float] = ...,
                 resources: list[tuple] = ..., pathSense: Graph.PathSense = ...) -> Graph:
        """Add a graph"""
    @overload
    def addGraph(self, edges: list[tuple[int, int]], edgeCosts: list[float] = ..., vertexCosts: list[float] = ...,
                 resources: list[tuple] = ..., pathSense: str = "N") -> Graph: ...
    @overload
    def addSubproblem(self, graph: Graph, source: int, target: int, obj: float, lb: float, ub: float,
                      domain: _Domain) -> Subproblem:
        """Add a Subproblem"""
    @overload
    def addSubproblem(self, graph: Graph, source: int, target: int, obj: float, lb: float, ub: float,
                      domain: _Domain, rules: list[_RuleTuple]) -> Subproblem: ...
    @overload
    def addSubproblem(self, graph: Graph, source: int, target: int, obj: float, lb: float, ub: float,
                      domain: _Domain, rules: tuple[Iterable[_RuleTuple], Iterable[_RuleTuple]]) -> Subproblem: ...
    def addVariable(self, obj: float, lb: float, ub: float, domain: _Domain) -> Variable:
        """Add a variable"""
    @overload
    def addConstraint(self, terms: list[tuple[float, _Item]], sense: Constraint.Sense, rhs: float) -> Constraint:
        """Add a constraint"""
    @overload
    def addConstraint(self, terms: list[tuple[float, _Item]], sense: Constraint.Sense, rhs: float,
                      lazy: bool) -> Constraint: ...
    def addConstraints(self, constraints: Iterable[tuple[Iterable[tuple[float, _Item]], Constraint.Sense, float]]
                       ) -> None:
        """Add a series of constraints"""
    def setParam(self, name: str, value: bool | int | float, /) -> None: ...
    def solve(self) -> bool:
        """Solve the model; True when a solution was found, False when none was (an infeasible model among them).

        Other Python threads run meanwhile: the interpreter lock is released while the solver works, and the
        members that change the model or read its solutions raise RuntimeError until solve returns. Ctrl-C
        (SIGINT) stops the solve within a second, keeping what it found, and then raises KeyboardInterrupt;
        the model can be solved again.
        """
    def read(self, path: str | bytes, /) -> None:
        """Read model files .lp/.mps and .graph"""
    def write(self, path: str | bytes, /) -> None:
        """Write model files .lp/.mps and .graph"""
    def getNumSolutions(self) -> int:
        """Get number of solutions"""
    def getSolution(self, idx: int = 0) -> Solution | None:
        """Get solution"""
    def getSolutions(self) -> list[Solution]:
        """Get solutions"""
    @property
    def graphs(self) -> list[Graph]:
        """Get graphs"""
    @property
    def subproblems(self) -> list[Subproblem]:
        """Get subproblems"""
    @property
    def variables(self) -> list[Variable]:
        """Get variables"""
    @property
    def constraints(self) -> list[Constraint]:
        """Get constraints"""
    def __iadd__(self, other: Constraint | tuple[Constraint, bool], /) -> Model:
        """Operator iadd"""
