/*
 * Checks that a damaged graph, LP or MPS file makes a model's read fail with a telling message and
 * without side effects. Each row of kBadInputs names a target file, a function that damages its
 * valid text and a piece of the expected message. One parameterized test writes a full model,
 * damages one file, reads into a second model that already has content, then checks the message
 * and that content. The damage works by text patterns, so the table is tied to the exact output of
 * the writers for buildFullModel: a change there can call for new patterns or line numbers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "io/test_support.hpp"
#include "io/text_util.hpp"

namespace ravlen::test {
namespace {

// Changes the first occurrence only. A pattern that is not found is reported as a test failure, so
// a row cannot go stale unnoticed when the written text changes. EXPECT_NE is used because the
// fatal ASSERT_ macros work only in functions that return void.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t pos = text.find(from);
  EXPECT_NE(pos, std::string::npos) << "fixture lacks \"" << from << "\"";
  // The guard is needed because the check above does not stop the function, and replace() at npos
  // would throw std::out_of_range.
  if (pos != std::string::npos) text.replace(pos, from.size(), to);
  return text;
}

// For names that occur in several sections: changing "y5" in one place only would leave the old
// column beside the new one. Unlike replaced(), it reports nothing when the pattern is missing and
// returns the text unchanged, so such a mistake shows only later, in the test body.
std::string replacedAll(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the pattern cannot
  // make the loop endless.
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

// Says which file is damaged. Graph cases still go through the LP format: the test writes m.lp,
// damages the m.graph beside it and reads m.lp.
enum class Target { Graph, Lp, Mps };

// One row of the table. The functions capture nothing and work on the text they are given, so rows
// do not depend on each other or on their order.
struct BadInput {
  // Also becomes the test name once other characters are turned into underscores, so names must
  // still differ after that.
  const char* name;
  Target target;
  // The broken file from the valid one; nullopt removes the file.
  std::function<std::optional<std::string>(const std::string&)> breakFile;
  const char* message;  // part of the error message
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of BadInput. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const BadInput& bad, std::ostream* os) { *os << bad.name; }

// The length is passed because the data holds NUL bytes; built from the pointer alone, the string
// would stop at the first of them.
const std::string kGarbage = std::string("\x01\x7f\xfe garbage \xff\xd8\n%%%% 12 ## \n\0\0\x03 zz\n", 30);

// One table for all three readers: each broken file gives a clear
// std::domain_error and leaves the model being read into as it was.
const BadInput kBadInputs[] = {
    // graph file
    {"graph missing", Target::Graph, [](const std::string&) { return std::nullopt; }, "File could not open"},
    {"graph garbage", Target::Graph, [](const std::string&) { return kGarbage; }, "no \"p\" record"},
    {"graph truncated", Target::Graph, [](const std::string& t) { return t.substr(0, t.size() / 2); }, "no \""},
    {"graph cut mid line", Target::Graph, [](const std::string& t) { return t.substr(0, t.size() - 3); },
     "line 48"},
    {"record before p", Target::Graph, [](const std::string& t) { return replaced(t, "p 2 4", "g 0 3 3 0 S\np 2 4"); },
     "before the \"p\" record"},
    {"second p", Target::Graph, [](const std::string& t) { return replaced(t, "p 2 4", "p 2 4\np 2 4"); },
     "a second \"p\" record"},
    {"huge count", Target::Graph, [](const std::string& t) { return replaced(t, "p 2 4", "p 99999999999 4"); },
     "a count larger than the file"},
    {"counts beyond the file", Target::Graph,
     [](const std::string& t) { return replaced(t, "g 1 4 5 2 N", "g 1 4 1000000 2 N"); },
     "a count larger than the file"},
    {"resources beyond the file", Target::Graph,
     [](const std::string& t) {
       // Adds 400 lines, t0 to t399, of 11 to 13 characters each, 5090 in all. The file is then
       // longer in bytes than the 2000 claimed in the "g" record, so comparing that one number
       // with the file size would not refuse it; the case expects the refusal all the same.
       std::string many;
       for (int i = 0; i < 400; ++i) many += "r 1 t" + std::to_string(i) + " V V\n";
       // The inner call raises the number from 4 to 2000, the outer one puts the new lines right
       // behind an existing "r" record of graph 1. The place matters: another row expects an error
       // for a resource record that comes after vertices.
       return replaced(replaced(t, "g 1 4 5 2 N", "g 1 2000 5 2 N"), "r 1 load V G\n", "r 1 load V G\n" + many);
     },
     "a count larger than the file"},
    {"unknown record", Target::Graph, [](const std::string& t) { return replaced(t, "p 2 4", "pp 2 4"); },
     "unknown record in line 4"},
    {"path sense", Target::Graph, [](const std::string& t) { return replaced(t, "g 1 4 5 2 N", "g 1 4 5 2 X"); },
     "unknown path sense in line 8"},
    {"consumption", Target::Graph, [](const std::string& t) { return replaced(t, "r 1 time E V", "r 1 time Q V"); },
     "unknown consumption type"},
    {"bounds", Target::Graph, [](const std::string& t) { return replaced(t, "r 1 time E V", "r 1 time E Q"); },
     "unknown bounds type"},
    {"domain", Target::Graph, [](const std::string& t) { return replaced(t, "s 1 1 0 3 0 0 1 B", "s 1 1 0 3 0 0 1 Z"); },
     "unknown variable domain"},
    {"rule type", Target::Graph, [](const std::string& t) { return replaced(t, "u 3 mes MES", "u 3 mes MESS"); },
     "unknown rule type"},
    {"bad cost", Target::Graph, [](const std::string& t) { return replaced(t, "v 0 1 3", "v 0 1 3x"); },
     "malformed vertex cost \"3x\""},
    {"resource value range", Target::Graph,
     [](const std::string& t) { return replaced(t, "v 1 0 0.5 0 10", "v 1 0 0.5 0 2147483648"); },
     "malformed resource upper bound"},
    {"negative id", Target::Graph, [](const std::string& t) { return replaced(t, "s 1 1 0 3", "s -1 1 0 3"); },
     "malformed subproblem id"},
    {"missing field", Target::Graph, [](const std::string& t) { return replaced(t, "e 1 4 1 3 0 8", "e 1 4 1 3 0"); },
     "missing resource consumption"},
    {"extra field", Target::Graph, [](const std::string& t) { return replaced(t, "g 0 3 3 0 S", "g 0 3 3 0 S 7"); },
     "unexpected fields"},
    {"graph id range", Target::Graph, [](const std::string& t) { return replaced(t, "s 0 0 0 2", "s 0 2 0 2"); },
     "graph id beyond the number of graphs"},
    {"vertex id range", Target::Graph, [](const std::string& t) { return replaced(t, "v 0 2 1e-20", "v 0 3 1e-20"); },
     "vertex id beyond"},
    {"edge repeated", Target::Graph, [](const std::string& t) { return replaced(t, "e 0 1 1 2", "e 0 0 1 2"); },
     "repeated edge id"},
    {"subproblem repeated", Target::Graph, [](const std::string& t) { return replaced(t, "s 1 1 0 3", "s 0 1 0 3"); },
     "repeated subproblem id"},
    {"name count", Target::Graph, [](const std::string& t) { return replaced(t, "u 3 w W 1 time", "u 3 w W 9 time"); },
     "name count beyond"},
    {"resource after vertices", Target::Graph,
     [](const std::string& t) { return replaced(t, "v 1 3 ", "r 1 late E G\nv 1 3 "); }, "resource record after"},
    {"vertex count", Target::Graph, [](const std::string& t) { return replaced(t, "g 0 3 3 0 S", "g 0 4 3 0 S"); },
     "no \"v\" record for vertex 3 of graph 0"},
    {"global bounds differ", Target::Graph,
     [](const std::string& t) { return replaced(t, "v 1 1 0.25 1 20 15 1", "v 1 1 0.25 1 20 -3 1"); },
     "Global bound of resource \"load\" that differs"},
    // The vertex set was once built from the endpoints: 32 GB for this one.
    {"endpoint far beyond the vertices", Target::Graph,
     [](const std::string& t) { return replaced(t, "e 1 4 1 3 0 8", "e 1 4 1 3999999999 0 8"); },
     "vertex count that does not match the edges of graph 1"},
    {"name not UTF-8", Target::Graph, [](const std::string& t) { return replaced(t, "r 1 load", "r 1 lo\xff\xfe"); },
     "resource name \"lo\\xff\\xfe\" that is not valid UTF-8"},
    {"source not in graph", Target::Graph, [](const std::string& t) { return replaced(t, "s 0 0 0 2", "s 0 0 7 2"); },
     "Subproblem source is not a vertex"},
    // LP file
    {"lp missing", Target::Lp, [](const std::string&) { return std::nullopt; }, "File could not open"},
    {"lp garbage", Target::Lp, [](const std::string&) { return kGarbage; }, "LP file"},
    {"lp truncated", Target::Lp, [](const std::string& t) { return t.substr(0, t.size() / 2); }, "without \"end\""},
    {"lp cut before end", Target::Lp, [](const std::string& t) { return t.substr(0, t.size() - 3); },
     "without \"end\""},
    {"variable id gap", Target::Lp, [](const std::string& t) { return replacedAll(t, "y5", "y9"); },
     "master variable id beyond"},
    {"variable id repeated", Target::Lp, [](const std::string& t) { return replacedAll(t, "y5 ", "y04 "); },
     "repeats a master variable id"},
    {"word starting with y", Target::Lp, [](const std::string& t) { return replacedAll(t, "y5 ", "yes "); },
     "\"yes\""},
    {"y alone", Target::Lp, [](const std::string& t) { return replacedAll(t, "y5 ", "y "); }, "\"y\""},
    {"graph of vertex", Target::Lp, [](const std::string& t) { return replacedAll(t, "xv0_1", "xv7_1"); },
     "graph that the graph file does not hold"},
    {"vertex range", Target::Lp, [](const std::string& t) { return replacedAll(t, "xv0_1", "xv0_9"); },
     "vertex that its graph does not have"},
    {"vertex name short", Target::Lp, [](const std::string& t) { return replacedAll(t, "xv0_1", "xv01"); },
     "too few numbers"},
    {"edge range", Target::Lp, [](const std::string& t) { return replacedAll(t, "xe1_1_3_4", "xe1_1_3_5"); },
     "edge that its graph does not have"},
    {"edge ends", Target::Lp, [](const std::string& t) { return replacedAll(t, "xe1_1_3_4", "xe1_1_2_4"); },
     "end vertices"},
    {"subproblem range", Target::Lp, [](const std::string& t) { return replacedAll(t, "xk0", "xk4"); },
     "subproblem that the graph file does not hold"},
    {"ranged row", Target::Lp, [](const std::string& t) { return replaced(t, " c3: + 1 y1 <= inf", " c3: -1 <= y1 <= 1"); },
     "unknown constraint sense"},
    {"mixed range", Target::Lp, [](const std::string& t) { return replaced(t, " c3: + 1 y1 <= inf", " c3: 1 <= y1 >= 1"); },
     "two relations of the same direction"},
    {"two relations", Target::Lp, [](const std::string& t) { return replaced(t, " c3: + 1 y1 <= inf", " c3: + 1 y1 >= 1 <= 3"); },
     "line 8: a constraint with more relations"},
    {"lp row name not UTF-8", Target::Lp, [](const std::string& t) { return replaced(t, " c3:", " c\xc3" "3:"); },
     "Row \"c\\xc33\" of the model file is not valid UTF-8"},
    {"missing rhs", Target::Lp, [](const std::string& t) { return replaced(t, "<= inf", "<="); }, "number"},
    {"bad operator", Target::Lp, [](const std::string& t) { return replaced(t, "<= inf", "<> 3"); },
     "unknown operator"},
    {"missing sign", Target::Lp, [](const std::string& t) { return replaced(t, "+ 1 y1 <= inf", "+ 1 y1 y2 <= inf"); },
     "a term without a sign"},
    {"quadratic", Target::Lp, [](const std::string& t) { return replaced(t, "obj:", "obj: [ y0 ^ 2 ]"); },
     "quadratic"},
    {"semi-continuous", Target::Lp, [](const std::string& t) { return replaced(t, "general\n", "semi-continuous\n y2\ngeneral\n"); },
     "not supported"},
    {"bound without relation", Target::Lp, [](const std::string& t) { return replaced(t, " y2 free", " y2 3"); },
     "expected a relation"},
    {"text before objective", Target::Lp, [](const std::string& t) { return replaced(t, "minimize", "hello\nminimize"); },
     "line 2: text before the objective"},
    // MPS file
    {"mps missing", Target::Mps, [](const std::string&) { return std::nullopt; }, "File could not open"},
    {"mps garbage", Target::Mps, [](const std::string&) { return kGarbage; }, "MPS file"},
    {"mps truncated", Target::Mps, [](const std::string& t) { return t.substr(0, t.size() / 2); }, "MPS file"},
    {"mps cut before end", Target::Mps, [](const std::string& t) { return t.substr(0, t.size() - 7); }, "MPS file"},
    {"mps bad number", Target::Mps, [](const std::string& t) { return replaced(t, "OBJROW 1.5", "OBJROW 1.5x"); },
     "MPS file"},
    {"mps quadratic", Target::Mps, [](const std::string& t) { return replaced(t, "ENDATA", "QUADOBJ\n    y0 y0 1\nENDATA"); },
     "section \"QUADOBJ\" is not supported"},
    {"mps long line", Target::Mps,
     [](const std::string& t) { return replaced(t, "    RHS c0 1\n", "    RHS c0 1" + std::string(600, ' ') + "\n"); },
     "line 46: a line longer than 512 characters"},
    {"mps nul byte", Target::Mps, [](const std::string& t) { return replaced(t, "RHS c0", std::string("RHS\0c0", 6)); },
     "a NUL byte"},
    {"mps row name not UTF-8", Target::Mps, [](const std::string& t) { return replacedAll(t, "c3", "c\xe9"); },
     "Row \"c\\xe9\" of the model file is not valid UTF-8"},
    {"mps unknown row", Target::Mps, [](const std::string& t) { return replaced(t, "RHS c0 1", "RHS c7 1"); },
     "No match for row c7 at line 46"},
    {"mps column name", Target::Mps, [](const std::string& t) { return replacedAll(t, "xk0", "xk9"); },
     "subproblem that the graph file does not hold"},
};

// GoogleTest builds a new fixture object for each row, so each case has its own ScratchDir and
// starts from freshly written files.
class MalformedTest : public ::testing::TestWithParam<BadInput> {
 protected:
  // Runs before each row, so registerModelIO() is called many times in one process and has to
  // accept that.
  void SetUp() override { io::registerModelIO(); }
  ScratchDir dir;
};

TEST_P(MalformedTest, GivesAClearErrorAndKeepsTheModel) {
  const BadInput& bad = GetParam();
  IModel source;
  buildFullModel(source);
  const std::string path = dir.path(bad.target == Target::Mps ? "m.mps" : "m.lp");
  source.write(path);
  // The file to damage and the file to read differ for graph cases: read() is given path in either
  // case, and the graph file is reached through it.
  const std::string file = bad.target == Target::Graph ? dir.path("m.graph") : path;
  // The valid text is read for each row, also for those that remove the file; they ignore it and
  // return nullopt.
  const std::optional<std::string> broken = bad.breakFile(fileText(file));
  if (broken)
    writeText(file, *broken);
  else
    std::filesystem::remove(file);

  // The target model gets a graph, a variable and a constraint that uses both before the read.
  // With an empty model, a read that cleared the old content before failing would look the same as
  // one that left it alone.
  IModel m;
  const IGraph& g = m.addGraph({edgeOf(0, 0, 1)}, {}, {}, {}, IGraph::PathSense::Simple);
  const IVariable& y = m.addVariable(4.0, 0.0, 1.0, IVariable::Domain::Binary);
  m += y + g.vertices[1] <= 1.0;
  try {
    m.read(path);
    // Reached only if no exception came. The failure is recorded without leaving the test, so the
    // checks on the model still run. An exception of another type is not caught below and fails
    // the case through GoogleTest.
    ADD_FAILURE() << "read succeeded";
  } catch (const std::domain_error& e) {
    EXPECT_NE(std::string(e.what()).find(bad.message), std::string::npos) << e.what();
    // Python must be able to show every message.
    EXPECT_TRUE(io::isValidUtf8(e.what())) << e.what();
  }
  // ASSERT stops here on a wrong count, as the next line indexes the first graph.
  ASSERT_EQ(m.graphs().size(), 1u);
  // Compares addresses, not contents: a model that was emptied and rebuilt with an equal graph
  // would fail, since references held by callers, like g here, must survive a failed read.
  EXPECT_EQ(&m.graphs()[0], &g);
  EXPECT_EQ(m.variables().size(), 1u);
  EXPECT_EQ(m.variables()[0].obj, 4.0);
  EXPECT_EQ(m.constraints().size(), 1u);
  // The target model never had a subproblem, so one found here would be left over from the failed
  // read.
  EXPECT_TRUE(m.subproblems().empty());
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique
// within the suite. "lp row name not UTF-8" becomes "lp_row_name_not_UTF_8".
INSTANTIATE_TEST_SUITE_P(Table, MalformedTest, ::testing::ValuesIn(kBadInputs), [](const auto& param) {
  std::string name = param.param.name;
  // Works on a copy of the name, by reference to each character. The cast to unsigned char is
  // needed because std::isalnum is undefined for negative values other than EOF.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

}  // namespace
}  // namespace ravlen::test
