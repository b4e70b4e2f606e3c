/*
 * Converts between a model and the flat columns and rows of an LP or MPS file. Going out,
 * buildLinearProgram lays the columns down in a fixed order (master variables, then each graph's
 * vertices and edges, then subproblems) and finds a term's column by adding its id to the start of
 * its block. Coming back, addLinearProgram ignores column order and recovers each item from the
 * column's name, so the names are the link between the two directions. The graphs and subproblems
 * must already be in the model by then, since names are resolved against them.
 */
#include "io/linear_program.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "io/text_util.hpp"

namespace ravlen::io {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

std::string withNumber(std::string_view prefix, uint32_t n) {
  std::string s(prefix);
  s += std::to_string(n);
  return s;
}

// Collects one row's entries, summing repeated columns in place.
class RowBuilder {
 public:
  // slot_ has one element per column of the program: the column's position in entries_, or -1
  // while the current row does not use it.
  explicit RowBuilder(std::size_t numCols) : slot_(numCols, -1) {}

  // Entries keep the order in which columns first appear. Adding (4, 1.5), (2, 1) and (4, 0.5)
  // yields (4, 2), (2, 1). Coefficients that cancel leave an entry with 0. The column must be
  // below the count given to the constructor.
  void add(int col, double coef) {
    int& slot = slot_[static_cast<std::size_t>(col)];
    if (slot < 0) {
      slot = static_cast<int>(entries_.size());
      entries_.emplace_back(col, coef);
    } else {
      entries_[static_cast<std::size_t>(slot)].second += coef;
    }
  }

  std::vector<std::pair<int, double>> take() {
    // Only the columns this row touched are reset, so the cost follows the row's length and not
    // the number of columns. It must happen before the move, which empties entries_ and leaves the
    // builder ready for the next row.
    for (const auto& [col, coef] : entries_) slot_[static_cast<std::size_t>(col)] = -1;
    return std::move(entries_);
  }

 private:
  std::vector<int> slot_;
  std::vector<std::pair<int, double>> entries_;
};

}  // namespace

// The column vectors are parallel and grow together here; the returned index is valid in all of
// them.
int LinearProgram::addColumn(std::string name, double cost, double lower, double upper, ColumnType type) {
  colNames.push_back(std::move(name));
  colCost.push_back(cost);
  colLower.push_back(lower);
  colUpper.push_back(upper);
  colType.push_back(type);
  return static_cast<int>(colNames.size()) - 1;
}

LinearProgram buildLinearProgram(const IModel& model) {
  LinearProgram lp;
  for (const IVariable& v : model.variables()) {
    LinearProgram::ColumnType type{};
    // Binary and Integer share one column type. The difference survives only through the bounds,
    // from which addLinearProgram works out the domain again.
    switch (v.domain) {
      case IVariable::Domain::Binary:
      case IVariable::Domain::Integer:
        type = LinearProgram::ColumnType::Integer;
        break;
      case IVariable::Domain::Continuous:
        type = LinearProgram::ColumnType::Continuous;
        break;
      default:
        throw std::logic_error("unknown variable domain");
    }
    // Variables come first, so a variable's id is also its column index; the masterExpr terms
    // below depend on that.
    lp.addColumn(withNumber("y", idValue(v.id)), v.obj, v.lb, v.ub, type);
  }
  // Per graph, the first column of its vertices and of its edges.
  std::vector<int> vertexStart;
  // With 2 variables and one graph of 3 vertices and 2 edges, vertexStart[0] is 2, edgeStart[0] is
  // 5 and subproblemStart is 7, so edge 1 is column 6.
  std::vector<int> edgeStart;
  for (const IGraph& g : model.graphs()) {
    const uint32_t gid = idValue(g.id);
    vertexStart.push_back(static_cast<int>(lp.colNames.size()));
    for (const IVertex& v : g.vertices) {
      std::string name = withNumber("xv", gid);
      name += '_';
      name += std::to_string(idValue(v.id));
      lp.addColumn(std::move(name), 0.0, 0.0, kInf, LinearProgram::ColumnType::Continuous);
    }
    edgeStart.push_back(static_cast<int>(lp.colNames.size()));
    for (const IEdge& e : g.edges) {
      std::string name = withNumber("xe", gid);
      // Edge 1 of graph 0, running from vertex 1 to vertex 2, becomes "xe0_1_2_1". The id alone
      // would identify it; the end vertices let classify detect a graph file that does not belong
      // to this model file.
      for (const uint32_t part : {idValue(e.source), idValue(e.target), idValue(e.id)}) {
        name += '_';
        name += std::to_string(part);
      }
      lp.addColumn(std::move(name), 0.0, 0.0, kInf, LinearProgram::ColumnType::Continuous);
    }
  }
  const int subproblemStart = static_cast<int>(lp.colNames.size());
  for (const ISubproblem& s : model.subproblems())
    lp.addColumn(withNumber("xk", idValue(s.id)), 0.0, 0.0, kInf, LinearProgram::ColumnType::Continuous);

  // The model checks every term when it stores a constraint, so the ids
  // below index existing columns.
  RowBuilder row(lp.colNames.size());
  for (const IConstraint& c : model.constraints()) {
    double lower = 0.0;
    double upper = 0.0;
    // The sense becomes a pair of row bounds: a right-hand side of 5 gives [5, inf] for
    // GreaterEqual, [-inf, 5] for LessEqual and [5, 5] for Equal.
    switch (c.sense) {
      case IConstraint::Sense::GreaterEqual:
        lower = c.rhs;
        upper = kInf;
        break;
      case IConstraint::Sense::LessEqual:
        lower = -kInf;
        upper = c.rhs;
        break;
      case IConstraint::Sense::Equal:
        lower = c.rhs;
        upper = c.rhs;
        break;
      default:
        throw std::logic_error("Unknown constraint sense");
    }
    for (const auto& t : c.masterExpr) row.add(static_cast<int>(idValue(t.item)), t.coef);
    for (const auto& t : c.subproblemExpr) row.add(subproblemStart + static_cast<int>(idValue(t.item)), t.coef);
    for (const auto& [graphId, expr] : c.graphExprs) {
      const std::size_t g = idValue(graphId);
      for (const auto& t : expr.vertexTerms) row.add(vertexStart[g] + static_cast<int>(idValue(t.item.id)), t.coef);
      for (const auto& t : expr.edgeTerms) row.add(edgeStart[g] + static_cast<int>(idValue(t.item.id)), t.coef);
    }
    std::string name = withNumber("c", idValue(c.id));
    if (c.lazy) name += "_lazy";
    lp.rowNames.push_back(std::move(name));
    lp.rowLower.push_back(lower);
    lp.rowUpper.push_back(upper);
    lp.rowEntries.push_back(row.take());
  }
  return lp;
}

namespace {

// What one column of a file stands for.
struct ColumnItem {
  // Ignored is the default, kept by columns with an empty name or an unknown prefix.
  enum class Kind { Ignored, Variable, Vertex, Edge, Subproblem } kind = Kind::Ignored;
  uint32_t id = 0;     // variable, vertex, edge or subproblem id
  uint32_t graph = 0;  // for vertices and edges
};

[[noreturn]] void badColumn(const std::string& name, std::string_view why) {
  std::string message = "Column \"";
  message += printable(name);
  message += "\" of the model file ";
  message += why;
  throw std::domain_error(message);
}

// The numbers of a name after its prefix, separated by '_': each a plain
// unsigned decimal below 2^32.
std::vector<uint32_t> nameNumbers(const std::string& name, std::size_t prefix, std::size_t count) {
  std::vector<uint32_t> numbers;
  std::string_view rest = std::string_view(name).substr(prefix);
  for (std::size_t i = 0; i < count; ++i) {
    // The last number takes all the remaining text, so a surplus part as in "xk3_4" fails the
    // digit test instead of being dropped.
    const std::size_t sep = i + 1 < count ? rest.find('_') : std::string_view::npos;
    const std::string_view part = rest.substr(0, sep);
    const bool digits = !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    const std::optional<uint32_t> value = digits ? parseUint32(part) : std::nullopt;
    if (!value) badColumn(name, "does not name an item: expected numbers after the prefix");
    numbers.push_back(*value);
    if (i + 1 < count) {
      // Reached when a number is fine but nothing follows it, as in "xv5", which lacks its vertex.
      if (sep == std::string_view::npos) badColumn(name, "does not name an item: too few numbers");
      rest.remove_prefix(sep + 1);
    }
  }
  return numbers;
}

// The prefix decides the kind, and a known prefix commits the name: "z1" is ignored, but "yield"
// throws because no number follows the "y". Graph, vertex, edge and subproblem numbers are
// range-checked here, so later code can index the model with them directly.
ColumnItem classify(const IModel& model, const LinearProgram& lp, std::size_t col) {
  const std::string& name = lp.colNames[col];
  const std::string_view view(name);
  ColumnItem item;
  if (view.starts_with("y")) {
    item.kind = ColumnItem::Kind::Variable;
    // The id's range cannot be checked yet, as the number of master variables is known only after
    // all columns are classified; addLinearProgram checks it.
    item.id = nameNumbers(name, 1, 1)[0];
  } else if (view.starts_with("xv")) {
    const auto n = nameNumbers(name, 2, 2);
    // Has to precede the next test, which indexes the graphs with this number.
    if (n[0] >= model.graphs().size()) badColumn(name, "refers to a graph that the graph file does not hold");
    if (n[1] >= model.graphs()[n[0]].vertices.size())
      badColumn(name, "refers to a vertex that its graph does not have");
    item = {ColumnItem::Kind::Vertex, n[1], n[0]};
  } else if (view.starts_with("xe")) {
    const auto n = nameNumbers(name, 2, 4);
    if (n[0] >= model.graphs().size()) badColumn(name, "refers to a graph that the graph file does not hold");
    const IGraph& g = model.graphs()[n[0]];
    if (n[3] >= g.edges.size()) badColumn(name, "refers to an edge that its graph does not have");
    const IEdge& e = g.edges[n[3]];
    if (idValue(e.source) != n[1] || idValue(e.target) != n[2])
      badColumn(name, "does not match the end vertices of that edge in the graph file");
    item = {ColumnItem::Kind::Edge, n[3], n[0]};
  } else if (view.starts_with("xk")) {
    const auto n = nameNumbers(name, 2, 1);
    if (n[0] >= model.subproblems().size())
      badColumn(name, "refers to a subproblem that the graph file does not hold");
    item = {ColumnItem::Kind::Subproblem, n[0], 0};
  }
  return item;
}

}  // namespace

// All names are checked before the model is first changed, so a bad column name leaves it
// untouched. Of the columns, only master variables pass on their cost, bounds and type; the others
// matter just as targets of row entries.
void addLinearProgram(IModel& model, const LinearProgram& lp) {
  for (const std::string& name : lp.colNames)
    if (!isValidUtf8(name)) badColumn(name, "is not valid UTF-8");
  for (const std::string& name : lp.rowNames)
    if (!isValidUtf8(name)) throw std::domain_error("Row \"" + printable(name) + "\" of the model file is not valid UTF-8");
  const std::size_t numCols = lp.colNames.size();
  std::vector<ColumnItem> items(numCols);
  std::size_t numVariables = 0;
  for (std::size_t j = 0; j < numCols; ++j) {
    if (lp.colNames[j].empty()) continue;
    items[j] = classify(model, lp, j);
    if (items[j].kind == ColumnItem::Kind::Variable) ++numVariables;
  }

  // Master variables are placed by their ids, which must be 0 .. n-1, each once.
  std::vector<int> columnOfVariable(numVariables, -1);
  for (std::size_t j = 0; j < numCols; ++j) {
    if (items[j].kind != ColumnItem::Kind::Variable) continue;
    const uint32_t id = items[j].id;
    // The n ids are all below n and none repeats, so every slot ends up filled and the loop below
    // never meets a -1. Columns "y1", "y0" give {1, 0}; "y0", "y2" are refused at "y2", since only
    // two variables exist.
    if (id >= numVariables)
      badColumn(lp.colNames[j], "has a master variable id beyond the number of master variables");
    if (columnOfVariable[id] >= 0) badColumn(lp.colNames[j], "repeats a master variable id");
    columnOfVariable[id] = static_cast<int>(j);
  }
  for (std::size_t id = 0; id < numVariables; ++id) {
    const auto j = static_cast<std::size_t>(columnOfVariable[id]);
    IVariable::Domain domain{};
    switch (lp.colType[j]) {
      case LinearProgram::ColumnType::Continuous:
        domain = IVariable::Domain::Continuous;
        break;
      case LinearProgram::ColumnType::Integer:
        // An integer column within [0, 1], give or take 1e-6, becomes Binary, including one fixed
        // at [1, 1]; [0, 2] stays Integer. An Integer variable written with bounds 0 and 1
        // therefore returns as Binary. The bounds themselves are passed on unrounded.
        domain = lp.colLower[j] >= -1e-6 && lp.colUpper[j] <= 1.000001 ? IVariable::Domain::Binary
                                                                        : IVariable::Domain::Integer;
        break;
      default:
        throw std::domain_error("unknown variable domain");
    }
    model.addVariable(lp.colCost[j], lp.colLower[j], lp.colUpper[j], domain);
  }

  for (std::size_t i = 0; i < lp.rowNames.size(); ++i) {
    const std::string& name = lp.rowNames[i];
    // The number in a row name is not read: constraints are added in row order, and beyond error
    // messages the name only supplies this flag.
    const bool lazy = name.size() > 3 && name.ends_with("lazy");
    const double lower = lp.rowLower[i];
    const double upper = lp.rowUpper[i];
    IConstraint::Sense sense{};
    double rhs = 0.0;
    // The order of these tests matters: a row unbounded on both sides is caught here and becomes
    // LessEqual with an infinite right-hand side.
    if (lower == -kInf) {
      sense = IConstraint::Sense::LessEqual;
      rhs = upper;
    } else if (upper == kInf) {
      sense = IConstraint::Sense::GreaterEqual;
      // Bounds such as 3 and 3.0000005 count as equal, and the lower one is kept. An Equal
      // constraint with a NaN right-hand side is written as two NaN bounds; their difference is
      // NaN and fails the tolerance test, hence the separate check.
      rhs = lower;
    } else if (std::abs(upper - lower) <= 1e-6 || (std::isnan(lower) && std::isnan(upper))) {
      sense = IConstraint::Sense::Equal;
      rhs = lower;
    } else {
      std::string message = "unknown constraint sense: row \"";
      message += printable(name);
      message += "\" has two different finite bounds";
      // A constraint stores a single right-hand side, so a range such as [1, 4] has no equivalent.
      throw std::domain_error(message);
    }

    std::vector<ITerm<VariableId>> masterExpr;
    std::vector<ITerm<SubproblemId>> subproblemExpr;
    GraphExprs graphExprs;
    for (const auto& [col, coef] : lp.rowEntries[i]) {
      const ColumnItem& item = items[static_cast<std::size_t>(col)];
      switch (item.kind) {
        case ColumnItem::Kind::Variable:
          masterExpr.push_back({coef, makeId<VariableId>(item.id)});
          break;
        case ColumnItem::Kind::Subproblem:
          subproblemExpr.push_back({coef, makeId<SubproblemId>(item.id)});
          break;
        case ColumnItem::Kind::Vertex: {
          const GraphId g = makeId<GraphId>(item.graph);
          // operator[] creates the graph's expression at its first term, so only graphs this row
          // uses get one. The indices were validated in classify.
          graphExprs[g].vertexTerms.push_back({coef, model.graphs()[item.graph].vertices[item.id]});
          break;
        }
        case ColumnItem::Kind::Edge: {
          const GraphId g = makeId<GraphId>(item.graph);
          graphExprs[g].edgeTerms.push_back({coef, model.graphs()[item.graph].edges[item.id]});
          break;
        }
        // The term is dropped without an error. A row made up only of such terms is still added,
        // with empty expressions.
        case ColumnItem::Kind::Ignored:
          break;
      }
    }
    model.addConstraint(std::move(masterExpr), std::move(subproblemExpr), std::move(graphExprs), sense, rhs,
                        lazy);
  }
}

}  // namespace ravlen::io
