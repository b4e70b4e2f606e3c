// The ".graph" text file: one record per line, a record letter and fields
// separated by single blanks. The writer puts out the records in the order
// p, g, r, s, u, f, v, e, and the reader (graph_file_reader.cpp) insists on
// that order per graph.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "io/linear_program.hpp"
#include "io/model_io.hpp"
#include "io/mps_file.hpp"
#include "io/text_util.hpp"

namespace ravlen {

namespace io {

namespace {

// Turns the graphs and subproblems of a model into the text of the graph file and writes it to
// disk in one go. writeGraphs drives this: it checks the path, has graphFileText build the text
// through a GraphWriter, runs the checks that concern the linear part, and only then writes. The
// small letter functions and checkName throw on a value that the format cannot hold, which ends
// the write before the file is touched. What is written here must stay in step, field by field,
// with what GraphReader takes in.
const char* pathSenseLetter(IGraph::PathSense s) {
  switch (s) {
    case IGraph::PathSense::NoneType: return "N";
    case IGraph::PathSense::Simple: return "S";
  }
  // Reached only by a value outside the named ones, such as one cast from an integer; a new
  // enumerator needs a case here and a branch in the reader.
  throw std::logic_error("unknown path sense");
}

const char* consumptionLetter(IResource::ConsumptionType t) {
  switch (t) {
    case IResource::ConsumptionType::Vertex: return "V";
    case IResource::ConsumptionType::Edge: return "E";
  }
  throw std::logic_error("unknown consumption type");
}

// The letters must be the ones readResource tests for; a Global bound is stored as one number, the
// other two as a pair per vertex or edge.
const char* boundsLetter(IResource::BoundsType t) {
  switch (t) {
    case IResource::BoundsType::Vertex: return "V";
    case IResource::BoundsType::Edge: return "E";
    case IResource::BoundsType::Global: return "G";
  }
  throw std::logic_error("unknown bounds type");
}

// Besides giving the letter, its throw serves writeGraphs as the check on the domains of the
// model's variables.
const char* domainLetter(IVariable::Domain d) {
  switch (d) {
    case IVariable::Domain::Binary: return "B";
    case IVariable::Domain::Integer: return "I";
    case IVariable::Domain::Continuous: return "C";
  }
  throw std::logic_error("unknown variable domain");
}

// parseRuleType compares the whole token, not just its first letter, so each text here must match
// it exactly.
const char* ruleTypeToken(IRule::Type t) {
  switch (t) {
    case IRule::Type::Window: return "W";
    case IRule::Type::Capacity: return "C";
    case IRule::Type::MutuallyExclusiveSets: return "MES";
  }
  throw std::logic_error("unknown rule type");
}

// Names are single fields of a line.
void checkName(const std::string& name, const char* what) {
  // An empty name would put nothing between two separators, and a blank inside a name would split
  // it into two fields; either would shift the fields after it.
  bool bad = name.empty();
  for (const char c : name)
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') bad = true;
  if (bad || !isValidUtf8(name)) {
    std::string message = "Cannot write ";
    message += what;
    message += " \"";
    message += printable(name);
    message += "\": names must be non-empty UTF-8 and contain no blanks or line breaks";
    throw std::domain_error(message);
  }
}

// Compares position by position, so the same rules in another order count as different.
bool sameRules(const std::vector<IRule>& a, const std::vector<IRule>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].type != b[i].type || a[i].name != b[i].name || a[i].resources != b[i].resources ||
        a[i].rules != b[i].rules)
      return false;
  return true;
}

// Reading a subproblem without rule records rebuilds the default rules of
// its graph; the rules are written whenever that would give others.
bool rulesNeeded(const ISubproblem& s) {
  // The trial subproblem gets both rule lists empty. A difference in either list is enough, since
  // one flag per subproblem governs its "u" and its "f" records alike.
  const ISubproblem rebuilt(s.id, s.graph, s.source, s.target, s.obj, s.lb, s.ub, s.domain, {}, {});
  return !sameRules(rebuilt.updateRules, s.updateRules) || !sameRules(rebuilt.feasibilityRules, s.feasibilityRules);
}

// Appends fields to a string it does not own, which must outlive it. first_ tells whether the
// current line is still empty, so blanks stand only between fields: "p", 2, 1 and end() give "p 2
// 1" and a line feed.
class GraphWriter {
 public:
  explicit GraphWriter(std::string& out) : out_(out) {}

  GraphWriter& field(std::string_view text) {
    if (!first_) out_ += ' ';
    out_ += text;
    first_ = false;
    return *this;
  }
  // The temporary string lives until the call returns, and field copies the characters, so the
  // view does not dangle.
  GraphWriter& field(uint64_t n) { return field(std::string_view(std::to_string(n))); }
  GraphWriter& number(double d) { return field(std::string_view(formatDouble(d))); }
  // Signed values need their own method: passed to field, an int would convert to uint64_t and -3
  // would come out as 18446744073709551613.
  GraphWriter& value(int v) { return field(std::string_view(std::to_string(v))); }
  void end() {
    out_ += '\n';
    first_ = true;
  }
  // Leaves first_ alone, so it belongs between records, after end(), not in the middle of one.
  void line(std::string_view text) {
    out_ += text;
    out_ += '\n';
  }

 private:
  std::string& out_;
  bool first_ = true;
};

// An empty list means that all costs are 0. The cost field is still written, so the reader hands
// on a list of zeros instead of an empty one.
double costAt(const std::vector<double>& costs, std::size_t i) { return costs.empty() ? 0.0 : costs[i]; }

// The whole file in memory, so nothing is written unless every item can be.
std::string graphFileText(const IModel& model) {
  std::string text;
  GraphWriter w(text);
  const auto& graphs = model.graphs();
  const auto& subproblems = model.subproblems();

  // The reader skips a line when its first character is none of "pgrsufve", which is why headings
  // start with "c"; one that began with "graph" would be taken for a record.
  w.line("c graphs file");
  w.line("c");
  w.line("c graphs subproblems");
  w.field("p").field(graphs.size()).field(subproblems.size()).end();

  // Values are stored by edge id, so ids must be the positions.
  for (const IGraph& g : graphs)
    for (std::size_t i = 0; i < g.edges.size(); ++i)
      if (idValue(g.edges[i].id) != i)
        throw std::domain_error("Cannot write graph " + std::to_string(idValue(g.id)) + ": the edge at position " +
                                std::to_string(i) + " has id " + std::to_string(idValue(g.edges[i].id)));

  w.line("c");
  w.line("c graph vertices edges resources path_sense");
  for (const IGraph& g : graphs)
    w.field("g").field(idValue(g.id)).field(g.vertices.size()).field(g.edges.size()).field(g.resources.size())
        .field(pathSenseLetter(g.pathSense)).end();

  w.line("c");
  w.line("c graph resource consumption bounds");
  for (const IGraph& g : graphs)
    for (const IResource& r : g.resources) {
      checkName(r.name, "resource name");
      // A Global bound is carried by the "v" records; without vertices
      // only the bound the reader assumes (0) would come back.
      if (r.boundsType == IResource::BoundsType::Global && g.vertices.empty() && r.ubs.front() != 0)
        throw std::domain_error("Cannot write graph " + std::to_string(idValue(g.id)) + ": the Global bound " +
                                std::to_string(r.ubs.front()) + " of resource \"" + printable(r.name) +
                                "\" cannot be stored for a graph without vertices");
      // The order of these records matters: the "v" and "e" records name no resource and list
      // their values in this same order.
      w.field("r").field(idValue(g.id)).field(r.name).field(consumptionLetter(r.consumptionType))
          .field(boundsLetter(r.boundsType)).end();
    }

  w.line("c");
  w.line("c subproblem graph source target obj lb ub domain");
  for (const ISubproblem& s : subproblems)
    w.field("s").field(idValue(s.id)).field(idValue(s.graph->id)).field(idValue(s.source)).field(idValue(s.target))
        .number(s.obj).number(s.lb).number(s.ub).field(domainLetter(s.domain)).end();

  // Filled by position but looked up by subproblem id, so the two must agree.
  std::vector<bool> withRules;
  for (const ISubproblem& s : subproblems) withRules.push_back(rulesNeeded(s));

  w.line("c");
  w.line("c subproblem update_rule type num_resources resources");
  for (const ISubproblem& s : subproblems) {
    if (!withRules[idValue(s.id)]) continue;
    for (const IRule& rule : s.updateRules) {
      checkName(rule.name, "rule name");
      // The number of names comes first, since the reader uses it to tell where the list ends.
      w.field("u").field(idValue(s.id)).field(rule.name).field(ruleTypeToken(rule.type)).field(rule.resources.size());
      for (const std::string& r : rule.resources) {
        checkName(r, "resource name in a rule");
        w.field(r);
      }
      w.end();
    }
  }

  w.line("c");
  w.line("c subproblem feasibility_rule type num_resources resources num_rules rules");
  for (const ISubproblem& s : subproblems) {
    if (!withRules[idValue(s.id)]) continue;
    for (const IRule& rule : s.feasibilityRules) {
      checkName(rule.name, "rule name");
      w.field("f").field(idValue(s.id)).field(rule.name).field(ruleTypeToken(rule.type)).field(rule.resources.size());
      for (const std::string& r : rule.resources) {
        checkName(r, "resource name in a rule");
        w.field(r);
      }
      // Written even when it is 0, because the reader expects a second count in each "f" record,
      // though not in a "u" record.
      w.field(rule.rules.size());
      for (const std::string& r : rule.rules) {
        checkName(r, "rule name in a rule");
        w.field(r);
      }
      w.end();
    }
  }

  w.line("c");
  w.line("c graph vertex cost attributes");
  for (const IGraph& g : graphs)
    for (const IVertex& v : g.vertices) {
      const std::size_t i = idValue(v.id);
      w.field("v").field(idValue(g.id)).field(i).number(costAt(g.vertexCosts, i));
      // Bounds go before consumption, as readVertex takes them. A resource with bounds 2 to 8 and
      // consumption 3 at this vertex adds "2 8 3"; one with both on edges adds nothing here.
      for (const IResource& r : g.resources) {
        if (r.boundsType == IResource::BoundsType::Vertex) w.value(r.lbs[i]).value(r.ubs[i]);
        if (r.boundsType == IResource::BoundsType::Global) w.value(r.ubs.front());
        if (r.consumptionType == IResource::ConsumptionType::Vertex) w.value(r.consumption[i]);
      }
      w.end();
    }

  w.line("c");
  w.line("c graph edge source target cost attributes");
  for (const IGraph& g : graphs)
    for (const IEdge& e : g.edges) {
      // The id also serves as index into the costs and the resource values; the check near the top
      // has made sure that it equals the position.
      const std::size_t i = idValue(e.id);
      w.field("e").field(idValue(g.id)).field(i).field(idValue(e.source)).field(idValue(e.target))
          .number(costAt(g.edgeCosts, i));
      for (const IResource& r : g.resources) {
        // A resource may be split over both record kinds: with bounds on vertices and consumption
        // on edges, only the consumption appears here.
        if (r.boundsType == IResource::BoundsType::Edge) w.value(r.lbs[i]).value(r.ubs[i]);
        if (r.consumptionType == IResource::ConsumptionType::Edge) w.value(r.consumption[i]);
      }
      w.end();
    }
  return text;
}

}  // namespace

}  // namespace io

// Writes the graph file that belongs to the path of the linear part. The order is the point:
// whatever can throw on the model's content comes before the single write at the end, so a refused
// model leaves an existing graph file as it was.
void ModelIO::writeGraphs(const IModel& model, std::string_view path) {
  io::linearFormat(path);  // refuse a bad linear-part path before writing anything
  const std::string file = io::graphPath(path);
  const std::string text = io::graphFileText(model);
  // The linear part refuses these too; checking first keeps a failed write
  // from replacing the graph file alone.
  for (const IVariable& v : model.variables()) io::domainLetter(v.domain);
  for (const IConstraint& c : model.constraints())
    if (c.sense != IConstraint::Sense::GreaterEqual && c.sense != IConstraint::Sense::LessEqual &&
        c.sense != IConstraint::Sense::Equal)
      throw std::logic_error("Unknown constraint sense");
  // Values that MPS cannot carry are refused before either file is written.
  if (io::linearFormat(path) == io::LinearFormat::Mps) io::mpsText(io::buildLinearProgram(model));
  // Must stay last, after the checks whose results are thrown away and which are run only for
  // their exceptions.
  io::writeWholeFile(file, text, "graph file");
}

}  // namespace ravlen
