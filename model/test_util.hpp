#pragma once

// Helpers for the model tests: compact, readable renderings of terms,
// expressions and constraints, and a few ready-made items.

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "model/constraint.hpp"
#include "model/expression.hpp"
#include "model/items.hpp"

namespace ravlen::test {

inline std::string num(double d) { return fmt::format("{}", d); }

// Concatenation through a stream (GCC 12 at -O3 warns falsely on some
// std::string operator+ chains).
template <class... A>
std::string cat(const A&... parts) {
  std::ostringstream out;
  (out << ... << parts);
  return out.str();
}

inline std::string term(const ITerm<VariableId>& t) { return cat(num(t.coef), "*x", idValue(t.item)); }
inline std::string term(const ITerm<SubproblemId>& t) { return cat(num(t.coef), "*s", idValue(t.item)); }
inline std::string term(const ITerm<IVertex>& t) {
  return cat(num(t.coef), "*v", idValue(t.item.id), "@g", static_cast<int32_t>(idValue(t.item.graphId)));
}
inline std::string term(const ITerm<IEdge>& t) {
  return cat(num(t.coef), "*e", idValue(t.item.id), "(", idValue(t.item.source), ">", idValue(t.item.target),
             ")@g", static_cast<int32_t>(idValue(t.item.graphId)));
}

template <class T>
std::string list(const std::vector<T>& terms) {
  std::ostringstream out;
  out << '[';
  for (std::size_t i = 0; i < terms.size(); ++i) out << (i ? " " : "") << term(terms[i]);
  out << ']';
  return out.str();
}

// "m[..] s[..] v[..] e[..] c=.." or "invalid".
inline std::string render(const Expression& e) {
  if (!e.isValid()) return "invalid";
  const auto& d = *e.data;
  return cat("m", list(d.masterExpr), " s", list(d.subproblemExpr), " v", list(d.vertexTerms), " e",
             list(d.edgeTerms), " c=", num(d.constant));
}

inline const char* senseName(IConstraint::Sense s) {
  switch (s) {
    case IConstraint::Sense::GreaterEqual: return ">=";
    case IConstraint::Sense::LessEqual: return "<=";
    case IConstraint::Sense::Equal: return "==";
  }
  return "?";
}

// "m[..] s[..] {g0: v[..] e[..]} <= rhs" with graphs in ascending id order,
// plus " id=N" when assigned and " lazy" when set.
inline std::string render(const IConstraint& c) {
  std::vector<GraphId> ids;
  for (const auto& [g, expr] : c.graphExprs) ids.push_back(g);
  std::sort(ids.begin(), ids.end());
  std::ostringstream out;
  out << "m" << list(c.masterExpr) << " s" << list(c.subproblemExpr) << " {";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto& expr = c.graphExprs.at(ids[i]);
    out << (i ? ", g" : "g") << idValue(ids[i]) << ": v" << list(expr.vertexTerms) << " e" << list(expr.edgeTerms);
  }
  out << "} " << senseName(c.sense) << " " << num(c.rhs);
  if (isAssigned(c.id)) out << " id=" << idValue(c.id);
  if (c.lazy) out << " lazy";
  return out.str();
}

inline IVariable variable(uint32_t id) {
  return IVariable(makeId<VariableId>(id), 0.0, 0.0, 1.0, IVariable::Domain::Binary);
}
inline IVertex vertex(uint32_t id, uint32_t graph) { return IVertex{makeId<VertexId>(id), makeId<GraphId>(graph)}; }
inline IEdge edge(uint32_t id, uint32_t source, uint32_t target, uint32_t graph) {
  return IEdge{makeId<EdgeId>(id), makeId<VertexId>(source), makeId<VertexId>(target), makeId<GraphId>(graph)};
}
inline IEdge edge(uint32_t id, uint32_t source, uint32_t target) {
  return IEdge{makeId<EdgeId>(id), makeId<VertexId>(source), makeId<VertexId>(target)};
}

// A graph without resources (edges 0>1, 1>2) and subproblems on it.
struct Items {
  IGraph graph{makeId<GraphId>(0), {edge(0, 0, 1, 0), edge(1, 1, 2, 0)}, {}, {}, {}, IGraph::PathSense::Simple};
  ISubproblem subproblem(uint32_t id) const {
    return ISubproblem(makeId<SubproblemId>(id), &graph, makeId<VertexId>(0), makeId<VertexId>(2), 1.0, 0.0,
                       1.0, IVariable::Domain::Binary, {}, {});
  }
};

}  // namespace ravlen::test
