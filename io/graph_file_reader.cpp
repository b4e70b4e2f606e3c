// Reading the ".graph" file that graph_file.cpp writes: the records of a
// graph in the order p, g, r, s, u, f, v, e, every line checked as it is
// read and every failure naming its line.

#include "io/graph_file.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/model_io.hpp"
#include "io/text_util.hpp"

namespace ravlen {

namespace io {

// Parses the text of a graph file into plain entries and, once the records are complete, moves
// them into the model. GraphReader goes through the text line by line, wraps each record in a
// Record that hands out its fields in turn, and passes it to the read method for its letter. The
// "p" record sizes the lists of graphs and subproblems, a "g" record those of its graph, and the
// later records fill them in by id. finish then looks for gaps and adds the graphs before the
// subproblems that refer to them. Counts are charged against the size of the file before memory is
// taken for them.
IRule::Type parseRuleType(std::string_view token) {
  if (token == "W") return IRule::Type::Window;
  if (token == "C") return IRule::Type::Capacity;
  if (token == "MES") return IRule::Type::MutuallyExclusiveSets;
  throw std::logic_error("unknown rule type");
}

namespace {

// One graph as gathered so far. Its "g" record sizes the vertex and edge lists, the "v" and "e"
// records fill them by id, and the seen flags let finish find ids that never came.
struct GraphEntry {
  bool seen = false;        // its "g" record was read
  bool attributes = false;  // a "v" or "e" record was read: no more resources
  uint64_t numVertices = 0;
  std::vector<double> vertexCosts;
  std::vector<double> edgeCosts;
  std::vector<IEdge> edges;
  // In the order of the "r" records, which is also the order of the values in each "v" and "e"
  // record; globalSeen runs parallel to it.
  std::vector<IResource> resources;
  std::vector<bool> vertexSeen;
  std::vector<bool> edgeSeen;
  std::vector<bool> globalSeen;  // per resource: its Global bound was read
  IGraph::PathSense pathSense = IGraph::PathSense::NoneType;
};

// One subproblem as gathered so far. The graph is kept as an id, because the model's graph object
// exists only once finish has added it.
struct SubproblemEntry {
  bool seen = false;
  uint32_t graph = 0;
  uint32_t source = 0;
  uint32_t target = 0;
  double obj = 0.0;
  double lb = 0.0;
  double ub = 0.0;
  IVariable::Domain domain = IVariable::Domain::Binary;
  std::vector<IRule> updateRules;
  std::vector<IRule> feasibilityRules;
};

// The fields of one record line with checked conversions; every failure
// names the line.
class Record {
 public:
  // Neither the path nor the line is copied: fields_ holds views into the reader's text, so a
  // record must not outlive the GraphReader that made it.
  Record(const std::string& path, std::size_t lineNumber, std::string_view line)
      : path_(path), lineNumber_(lineNumber), fields_(splitFields(line)) {}

  [[noreturn]] void fail(std::string_view why) const {
    std::string message(why);
    message += " in line ";
    message += std::to_string(lineNumber_);
    message += " of the graph file ";
    message += printable(path_);
    throw std::domain_error(message);
  }

  // Takes the next field and moves on. pos_ never passes the number of fields, which keeps the
  // subtraction in nameCount from wrapping.
  std::string_view next(std::string_view what) {
    if (pos_ >= fields_.size()) {
      std::string why = "missing ";
      why += what;
      fail(why);
    }
    return fields_[pos_++];
  }
  uint32_t id(std::string_view what) { return checked(parseUint32(next(what)), what); }
  uint64_t count(std::string_view what) { return checked(parseUint64(next(what)), what); }
  double number(std::string_view what) { return checked(parseDouble(next(what)), what); }
  int value(std::string_view what) { return checked(parseInt32(next(what)), what); }
  std::string name(std::string_view what) {
    const std::string_view text = next(what);
    if (!isValidUtf8(text)) {
      std::string why(what);
      why += " \"";
      why += printable(text);
      why += "\" that is not valid UTF-8";
      fail(why);
    }
    return std::string(text);
  }
  // A count of names that must all stand on this line.
  uint64_t nameCount(std::string_view what) {
    const uint64_t n = count(what);
    // In "u 0 cap C 2 load" the count 2 is followed by one name, so it fails here, before a list
    // of that length is allocated.
    if (n > fields_.size() - pos_) fail("a name count beyond the names on the line");
    return n;
  }
  void done() const {
    // Catches a record with more values than its resources call for, just as next catches one with
    // fewer.
    if (pos_ != fields_.size()) fail("unexpected fields at the end of the record");
  }

 private:
  template <class T>
  T checked(std::optional<T> v, std::string_view what) {
    if (!v) {
      std::string why = "malformed ";
      why += what;
      why += " \"";
      // Quotes the field taken last, so checked must be called straight after next, as the
      // conversions above do.
      why += printable(fields_[pos_ - 1]);
      why += '"';
      fail(why);
    }
    return *v;
  }

  const std::string& path_;
  std::size_t lineNumber_;
  std::vector<std::string_view> fields_;
  std::size_t pos_ = 0;
};

// Holds all state of one read: the text, the allowance for counts and the entries. An object is
// good for a single read, since finish moves the entries out and counted_ is not reset.
class GraphReader {
 public:
  GraphReader(std::string path, std::string text)
      : path_(std::move(path)), text_(std::move(text)), budget_(text_.size()) {}

  void read(IModel& model) {
    std::size_t lineNumber = 0;
    std::size_t pos = 0;
    while (pos < text_.size()) {
      std::size_t end = text_.find('\n', pos);
      if (end == std::string::npos) end = text_.size();
      // Counted before blank and comment lines are skipped, so the numbers in messages are those a
      // text editor shows.
      ++lineNumber;
      const std::string_view line = std::string_view(text_).substr(pos, end - pos);
      pos = end + 1;
      if (line.empty()) continue;
      const char letter = line.front();
      if (std::string_view("pgrsufve").find(letter) == std::string_view::npos) continue;  // comments and others
      Record rec(path_, lineNumber, line);
      // The test above looked at one character only: a line starting with "graph" passes it and is
      // refused here, because its first field is longer than one letter.
      if (rec.next("record letter").size() != 1) rec.fail("unknown record");
      // Until the "p" record is read, the lists are empty and no id could be valid.
      if (letter != 'p' && !counted_) rec.fail("a record before the \"p\" record");
      switch (letter) {
        case 'p': readCounts(rec); break;
        case 'g': readGraph(rec); break;
        case 'r': readResource(rec); break;
        case 's': readSubproblem(rec); break;
        case 'u': readRule(rec, false); break;
        case 'f': readRule(rec, true); break;
        case 'v': readVertex(rec); break;
        case 'e': readEdge(rec); break;
        default: break;
      }
      rec.done();
    }
    finish(model);
  }

 private:
  // For faults of the file as a whole, such as an absent record, which have no line to point to.
  [[noreturn]] void failFile(std::string_view why) const {
    std::string message(why);
    message += " in the graph file ";
    message += printable(path_);
    throw std::domain_error(message);
  }

  // Every graph, subproblem, vertex, edge and resource value of a valid
  // file takes at least one byte of it, so the lists together never hold
  // more entries than the file has bytes; this keeps corrupt counts from
  // driving allocations.
  void charge(Record& rec, uint64_t n) {
    // Compared before subtracting, as budget_ is unsigned and would wrap round to a huge
    // allowance. With 500 left, 100 vertices and 200 edges bring it to 200.
    if (n > budget_) rec.fail("a count larger than the file could hold");
    budget_ -= n;
  }

  uint64_t boundedCount(Record& rec, std::string_view what) {
    const uint64_t n = rec.count(what);
    charge(rec, n);
    return n;
  }

  // Creates an empty entry for each id the file may use. A second "p" record is refused, since it
  // would resize lists already in use.
  void readCounts(Record& rec) {
    if (counted_) rec.fail("a second \"p\" record");
    graphs_.resize(boundedCount(rec, "number of graphs"));
    subproblems_.resize(boundedCount(rec, "number of subproblems"));
    counted_ = true;
  }

  GraphEntry& graph(Record& rec) {
    const uint32_t id = rec.id("graph id");
    if (id >= graphs_.size()) rec.fail("a graph id beyond the number of graphs");
    return graphs_[id];
  }

  // For the records that need the sizes from the "g" record. An id in range alone is not enough,
  // as the entry exists from the "p" record on.
  GraphEntry& seenGraph(Record& rec) {
    GraphEntry& g = graph(rec);
    if (!g.seen) rec.fail("a record before the \"g\" record of its graph");
    return g;
  }

  void readGraph(Record& rec) {
    GraphEntry& g = graph(rec);
    if (g.seen) rec.fail("a repeated graph id");
    g.numVertices = boundedCount(rec, "number of vertices");
    const uint64_t numEdges = boundedCount(rec, "number of edges");
    // Must be a number, but its value is not used: the "r" records that follow decide how many
    // resources the graph has.
    rec.count("number of resources");
    const std::string_view sense = rec.next("path sense");
    // Only the first letter decides, so "Simple" is taken like "S"; the same holds for the
    // consumption, bounds and domain fields.
    if (sense.front() == 'N')
      g.pathSense = IGraph::PathSense::NoneType;
    else if (sense.front() == 'S')
      g.pathSense = IGraph::PathSense::Simple;
    else
      rec.fail("unknown path sense");
    g.vertexCosts.assign(g.numVertices, 0.0);
    g.vertexSeen.assign(g.numVertices, false);
    g.edgeCosts.assign(numEdges, 0.0);
    // Placeholders until the "e" records come; edgeSeen tells the two apart.
    g.edges.assign(numEdges, IEdge{});
    g.edgeSeen.assign(numEdges, false);
    g.seen = true;
  }

  void readResource(Record& rec) {
    GraphEntry& g = seenGraph(rec);
    // Vertex and edge records hold values for the resources known when they are read, so a
    // resource added later would have none from the earlier records.
    if (g.attributes) rec.fail("a resource record after the vertex or edge records of its graph");
    std::string name = rec.name("resource name");
    const std::string_view consumption = rec.next("consumption type");
    const std::string_view bounds = rec.next("bounds type");
    IResource::ConsumptionType ct{};
    std::size_t consumptionSize = 0;
    if (consumption.front() == 'E') {
      ct = IResource::ConsumptionType::Edge;
      consumptionSize = g.edges.size();
    } else if (consumption.front() == 'V') {
      ct = IResource::ConsumptionType::Vertex;
      consumptionSize = g.numVertices;
    } else {
      rec.fail("unknown consumption type");
    }
    // Charged before the list is made. With 10 vertices, consumption and bounds both per vertex
    // cost 10 here and 20 below, 30 in all.
    charge(rec, consumptionSize);
    std::vector<int> values(consumptionSize, 0);
    // Pushed for each kind of bound, not just Global, so that index k means the same resource in
    // both lists.
    g.globalSeen.push_back(false);
    if (bounds.front() == 'G') {
      // The bound 0 stands until a "v" record gives the real one, and stays if the graph has no
      // vertices.
      g.resources.emplace_back(ct, std::move(values), IResource::BoundsType::Global, 0, std::move(name));
    } else if (bounds.front() == 'V' || bounds.front() == 'E') {
      const bool vertex = bounds.front() == 'V';
      const std::size_t n = vertex ? g.numVertices : g.edges.size();
      charge(rec, 2 * static_cast<uint64_t>(n));
      g.resources.emplace_back(ct, std::move(values), vertex ? IResource::BoundsType::Vertex : IResource::BoundsType::Edge,
                               std::vector<int>(n, 0), std::vector<int>(n, 0), std::move(name));
    } else {
      rec.fail("unknown bounds type");
    }
  }

  SubproblemEntry& subproblem(Record& rec) {
    const uint32_t id = rec.id("subproblem id");
    if (id >= subproblems_.size()) rec.fail("a subproblem id beyond the number of subproblems");
    return subproblems_[id];
  }

  void readSubproblem(Record& rec) {
    SubproblemEntry& s = subproblem(rec);
    if (s.seen) rec.fail("a repeated subproblem id");
    // Only the range is checked, so the "g" record may still be to come; finish makes sure that
    // each graph had one.
    s.graph = rec.id("graph id");
    if (s.graph >= graphs_.size()) rec.fail("a graph id beyond the number of graphs");
    s.source = rec.id("source vertex");
    s.target = rec.id("target vertex");
    s.obj = rec.number("objective coefficient");
    s.lb = rec.number("lower bound");
    s.ub = rec.number("upper bound");
    const std::string_view domain = rec.next("domain");
    if (domain.front() == 'C')
      s.domain = IVariable::Domain::Continuous;
    else if (domain.front() == 'I')
      s.domain = IVariable::Domain::Integer;
    else if (domain.front() == 'B')
      s.domain = IVariable::Domain::Binary;
    else
      rec.fail("unknown variable domain");
    s.seen = true;
  }

  // Reads "u" and "f" records, which differ only in the second list of names that "f" carries. The
  // subproblem need not have had its "s" record yet, and rules keep the order in which they stand
  // in the file.
  void readRule(Record& rec, bool feasibility) {
    SubproblemEntry& s = subproblem(rec);
    std::string name = rec.name("rule name");
    const std::string_view typeToken = rec.next("rule type");
    IRule::Type type{};
    // parseRuleType knows nothing of lines, so its error is replaced by one that names the line.
    try {
      type = parseRuleType(typeToken);
    } catch (const std::logic_error&) {
      rec.fail("unknown rule type");
    }
    std::vector<std::string> resources(rec.nameCount("number of resources"));
    for (std::string& r : resources) r = rec.name("resource name");
    if (!feasibility) {
      s.updateRules.emplace_back(type, std::move(resources), std::move(name));
      return;
    }
    std::vector<std::string> rules(rec.nameCount("number of rules"));
    for (std::string& r : rules) r = rec.name("rule name");
    s.feasibilityRules.emplace_back(type, std::move(resources), std::move(rules), std::move(name));
  }

  // Fills one vertex of the graph: the cost, then the values of each resource in turn.
  void readVertex(Record& rec) {
    GraphEntry& g = seenGraph(rec);
    g.attributes = true;
    const uint32_t v = rec.id("vertex id");
    if (v >= g.numVertices) rec.fail("a vertex id beyond the number of vertices");
    if (g.vertexSeen[v]) rec.fail("a repeated vertex id");
    g.vertexSeen[v] = true;
    g.vertexCosts[v] = rec.number("vertex cost");
    // Must take fields in the order graphFileText writes them. With resource A having bounds and
    // consumption on vertices and B a Global bound, "v 0 4 1.5 2 8 3 60" gives vertex 4 the cost
    // 1.5, A the bounds 2 to 8 and consumption 3, and B the bound 60.
    for (std::size_t k = 0; k < g.resources.size(); ++k) {
      IResource& r = g.resources[k];
      if (r.boundsType == IResource::BoundsType::Vertex) {
        r.lbs[v] = rec.value("resource lower bound");
        r.ubs[v] = rec.value("resource upper bound");
      }
      if (r.boundsType == IResource::BoundsType::Global) {
        // Every "v" record repeats the one bound; records that disagree
        // leave no value to keep.
        const int bound = rec.value("resource bound");
        // The flag is needed because the stored bound starts at 0: without it, a first bound of 60
        // would seem to contradict an earlier record.
        if (g.globalSeen[k] && r.ubs.front() != bound)
          rec.fail("a Global bound of resource \"" + printable(r.name) + "\" that differs from an earlier \"v\" record");
        g.globalSeen[k] = true;
        r.ubs.front() = bound;
      }
      if (r.consumptionType == IResource::ConsumptionType::Vertex) r.consumption[v] = rec.value("resource consumption");
    }
  }

  // The counterpart of readVertex for edges. The endpoints are not compared with the vertex count
  // here; finish does that for the graph as a whole.
  void readEdge(Record& rec) {
    GraphEntry& g = seenGraph(rec);
    g.attributes = true;
    const uint32_t e = rec.id("edge id");
    if (e >= g.edges.size()) rec.fail("an edge id beyond the number of edges");
    if (g.edgeSeen[e]) rec.fail("a repeated edge id");
    g.edgeSeen[e] = true;
    IEdge& edge = g.edges[e];
    edge.id = makeId<EdgeId>(e);
    edge.source = makeId<VertexId>(rec.id("source vertex"));
    edge.target = makeId<VertexId>(rec.id("target vertex"));
    g.edgeCosts[e] = rec.number("edge cost");
    for (IResource& r : g.resources) {
      if (r.boundsType == IResource::BoundsType::Edge) {
        r.lbs[e] = rec.value("resource lower bound");
        r.ubs[e] = rec.value("resource upper bound");
      }
      if (r.consumptionType == IResource::ConsumptionType::Edge) r.consumption[e] = rec.value("resource consumption");
    }
  }

  // First looks for gaps, then hands everything over. Repeated ids were refused while reading, so
  // once each flag is set, each vertex and edge has had exactly one record.
  void finish(IModel& model) {
    if (!counted_) failFile("no \"p\" record");
    for (std::size_t i = 0; i < graphs_.size(); ++i) {
      const GraphEntry& g = graphs_[i];
      const std::string which = "graph " + std::to_string(i);
      if (!g.seen) failFile("no \"g\" record for " + which);
      for (std::size_t v = 0; v < g.vertexSeen.size(); ++v)
        if (!g.vertexSeen[v]) failFile("no \"v\" record for vertex " + std::to_string(v) + " of " + which);
      for (std::size_t e = 0; e < g.edgeSeen.size(); ++e)
        if (!g.edgeSeen[e]) failFile("no \"e\" record for edge " + std::to_string(e) + " of " + which);
    }
    for (std::size_t k = 0; k < subproblems_.size(); ++k)
      if (!subproblems_[k].seen) failFile("no \"s\" record for subproblem " + std::to_string(k));

    for (std::size_t i = 0; i < graphs_.size(); ++i) {
      GraphEntry& g = graphs_[i];
      // The vertex count of the file must be the one the edges imply: one
      // past the largest endpoint (no vertices without edges).
      uint64_t implied = 0;
      // Edges 0 to 1 and 1 to 3 imply 4 vertices. The sum is done in 64 bits, so that an endpoint
      // of 4294967295 gives 4294967296 and does not wrap to 0.
      for (const IEdge& e : g.edges)
        implied = std::max<uint64_t>(implied, uint64_t{std::max(idValue(e.source), idValue(e.target))} + 1);
      if (implied != g.numVertices)
        failFile("a vertex count that does not match the edges of graph " + std::to_string(i));
      // Moves the lists out, so the entry must not be used after this.
      model.addGraph(std::move(g.edges), std::move(g.edgeCosts), std::move(g.vertexCosts), std::move(g.resources),
                     g.pathSense);
    }
    // Runs after the graphs because it refers to them by position, which matches the ids of the
    // file only if the model had no graphs before the read. Feasibility rules are passed ahead of
    // update rules.
    for (SubproblemEntry& s : subproblems_)
      model.addSubproblem(model.graphs()[s.graph], makeId<VertexId>(s.source), makeId<VertexId>(s.target), s.obj,
                          s.lb, s.ub, s.domain, std::move(s.feasibilityRules), std::move(s.updateRules));
  }

  std::string path_;
  // Must be declared before budget_: members are initialized in this order, and the budget is
  // taken from the size of text_ after the text has been moved in.
  std::string text_;
  uint64_t budget_;
  bool counted_ = false;
  std::vector<GraphEntry> graphs_;
  std::vector<SubproblemEntry> subproblems_;
};

}  // namespace

}  // namespace io

void ModelIO::readGraphs(IModel& model, std::string_view path) {
  // Called for its exception alone: an unfit path is refused before the graph file is opened.
  io::linearFormat(path);
  std::string file = io::graphPath(path);
  std::string text = io::readWholeFile(file);
  // The reader takes over both strings, and as a temporary it lives until read returns, so the
  // views into the text stay valid throughout.
  io::GraphReader(std::move(file), std::move(text)).read(model);
}

}  // namespace ravlen
