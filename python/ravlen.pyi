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
    # Arithmetic builds an Expression; comparisons build a Constraint.
    def __rmul__(self, other: _Number) -> Expression: ...
    def __mul__(self, other: _Number) -> Expression: ...
    def __add__(self, other: _Operand) -> Expression: ...
    def __rsub__(self, other: _Number) -> Expression: ...
    def __sub__(self, other: _Operand) -> Expression: ...
    def __le__(self, other: _Operand) -> Constraint: ...  # type: ignore[override]
    def __ge__(self, other: _Operand) -> Constraint: ...  # type: ignore[override]
    def __eq__(self, other: _Operand) -> Constraint: ...  # type: ignore[override]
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

class ConstraintId: ...
class VariableId: ...
class SubproblemId: ...
class VertexId: ...
class EdgeId: ...
class GraphId: ...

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
        """Solve the model"""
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
