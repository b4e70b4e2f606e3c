/*
 * Round-trip and refusal tests for the pair of files a model is written to: the LP or MPS file a
 * test names, and a ".graph" file with the same stem beside it. The accepting tests build a model
 * in memory, write it, read it into a second model and compare the two; one also pins the graph
 * file's text to a golden copy. The refusing tests hand over a model that is invalid in a single
 * way, expect write to throw, and check that no graph file is left behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "io/graph_file.hpp"
#include "io/test_support.hpp"

namespace ravlen::test {
namespace {

// GoogleTest builds a new fixture for each test, so registerModelIO runs once per test and has to
// tolerate repetition within one process.
class GraphFileTest : public ::testing::Test {
 protected:
  void SetUp() override { io::registerModelIO(); }
  ScratchDir dir;
};

// Three vertices, two edges, one resource with vertex consumption and
// vertex bounds; one subproblem with default rules, one with a
// mutually-exclusive-set rule.
void buildSmallModel(IModel& m) {
  // The consumption and bound lists hold one value per vertex: vertex 1 consumes 2 and is bounded
  // by -5 and 10.
  IResource cap(IResource::ConsumptionType::Vertex, {1, 2, 3}, IResource::BoundsType::Vertex, {0, -5, 0},
                {10, 10, 20}, "cap");
  const IGraph& g = m.addGraph({edgeOf(0, 0, 1), edgeOf(1, 1, 2)}, {1.5, 0.1234567}, {}, {cap},
                               IGraph::PathSense::Simple);
  m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(2), 1.0, 0.0, kInf, IVariable::Domain::Integer, {}, {});
  m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(2), 0.5, 0.0, 1.0, IVariable::Domain::Binary, {},
                  {IRule(IRule::Type::Window, {"cap"}, "win"), IRule(IRule::Type::MutuallyExclusiveSets, {"cap"}, "mes")});
}

TEST_F(GraphFileTest, SmallModelMatchesTheGoldenFile) {
  IModel m;
  buildSmallModel(m);
  m.write(dir.path("small.lp"));
  const std::string golden = fileText(RAVLEN_IO_TESTDATA "/small.graph");
  // Without this stop, an empty golden text and an empty output would compare equal and the test
  // would pass.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(fileText(dir.path("small.graph")), golden);

  // The golden file itself reads back into the same graphs and subproblems.
  writeText(dir.path("small.graph"), golden);
  // Only small.graph was replaced by the golden text; small.lp is still the one written above, so
  // the read combines the two.
  IModel copy;
  copy.read(dir.path("small.lp"));
  expectSameModel(m, copy, 0.0);
}

TEST_F(GraphFileTest, EmptyModelIsCommentsAndCounts) {
  IModel m;
  m.write(dir.path("e.mps"));
  const std::string text = fileText(dir.path("e.graph"));
  std::size_t comments = 0;
  std::size_t lines = 0;
  // Each step moves pos to the first character of the next line. This relies on the last line
  // ending in a newline too: pos then equals text.size() and the loop stops.
  for (std::size_t pos = 0; pos < text.size(); pos = text.find('\n', pos) + 1, ++lines)
    if (text[pos] == 'c') ++comments;
  EXPECT_EQ(comments, 17u);
  // The 17 comment lines plus the single "p" line, whose two counts are 0.
  EXPECT_EQ(lines, 18u);
  EXPECT_NE(text.find("\np 0 0\n"), std::string::npos);
  IModel copy;
  // The target starts out filled, so the checks below fail if read adds to a model instead of
  // replacing its contents.
  buildFullModel(copy);
  copy.read(dir.path("e.mps"));
  EXPECT_TRUE(copy.graphs().empty());
  EXPECT_TRUE(copy.variables().empty());
}

// Costs take no special numbers (addGraph refuses them); the extremes they
// may take survive like the special numbers of a subproblem.
TEST_F(GraphFileTest, SpecialNumbersSurvive) {
  IModel m;
  const IGraph& g = m.addGraph({edgeOf(0, 0, 1)}, {kMaxCostMagnitude}, {-kMaxCostMagnitude, 1e-300}, {},
                               IGraph::PathSense::NoneType);
  // NaN is unequal to itself, so a comparison with plain == would report a difference here even
  // after a perfect round trip.
  m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(1), std::nan(""), -kInf, kInf,
                  IVariable::Domain::Continuous, {}, {});
  m.write(dir.path("s.lp"));
  IModel copy;
  copy.read(dir.path("s.lp"));
  expectSameModel(m, copy, 0.0);
}

TEST_F(GraphFileTest, NamesThatCannotBeFieldsAreRefused) {
  for (const char* name : {"", "two words", "line\nbreak", "tab\there"}) {
    SCOPED_TRACE(name);
    IModel m;
    // The graph has vertices, so the Global bound of 5 is acceptable and the name is the only
    // reason left to refuse.
    IResource r(IResource::ConsumptionType::Edge, {1}, IResource::BoundsType::Global, 5, name);
    m.addGraph({edgeOf(0, 0, 1)}, {}, {}, {r}, IGraph::PathSense::Simple);
    EXPECT_THROW(m.write(dir.path("n.lp")), std::domain_error);
    EXPECT_FALSE(std::filesystem::exists(dir.path("n.graph")));
    // The model file must be absent as well: a refusal may not leave half of the pair on disk.
    EXPECT_FALSE(std::filesystem::exists(dir.path("n.lp")));
  }
}

TEST_F(GraphFileTest, RuleTypeTokensAreExact) {
  EXPECT_EQ(io::parseRuleType("W"), IRule::Type::Window);
  EXPECT_EQ(io::parseRuleType("C"), IRule::Type::Capacity);
  EXPECT_EQ(io::parseRuleType("MES"), IRule::Type::MutuallyExclusiveSets);
  // "MESS" extends a valid token, "w" differs in case and "Window" is the enumerator's own name,
  // so prefix or case-blind matching would be caught.
  for (const char* bad : {"", "MESS", "w", "Window"}) EXPECT_THROW(io::parseRuleType(bad), std::logic_error) << bad;
}

TEST_F(GraphFileTest, EnumerationsOutsideTheirValuesAreRefusedBeforeWriting) {
  {
    IModel m;
    m.addVariable(0.0, 0.0, 1.0, static_cast<IVariable::Domain>(7));
    EXPECT_THROW(m.write(dir.path("d.lp")), std::logic_error);
  }
  {
    IModel m;
    m.addConstraint({}, {}, {}, static_cast<IConstraint::Sense>(9), 0.0, false);
    EXPECT_THROW(m.write(dir.path("d.mps")), std::logic_error);
  }
  {
    IModel m;
    m.addGraph({edgeOf(0, 0, 1)}, {}, {}, {}, static_cast<IGraph::PathSense>(5));
    EXPECT_THROW(m.write(dir.path("d.lp")), std::logic_error);
  }
  // All three cases use the stem "d", so one check after them covers every write.
  EXPECT_FALSE(std::filesystem::exists(dir.path("d.graph")));
}

TEST_F(GraphFileTest, EdgeIdsMustBeTheirPositions) {
  IModel m;
  // Both edges carry id 0 although the second sits at position 1. buildLinearProgram uses the id
  // as an offset into the edge columns, so these two would share a column.
  m.addGraph({edgeOf(0, 0, 1), edgeOf(0, 1, 2)}, {}, {}, {}, IGraph::PathSense::Simple);
  EXPECT_THROW(m.write(dir.path("p.lp")), std::domain_error);
  EXPECT_FALSE(std::filesystem::exists(dir.path("p.graph")));
}

// A Global bound lives in the "v" records: a graph without vertices keeps
// only the bound 0 through a round trip, so another one is refused.
TEST_F(GraphFileTest, GlobalBoundOfAGraphWithoutVertices) {
  for (const int bound : {0, 7}) {
    IModel m;
    IResource load(IResource::ConsumptionType::Edge, {}, IResource::BoundsType::Global, bound, "load");
    m.addGraph({}, {}, {}, {load}, IGraph::PathSense::NoneType);
    const std::string path = dir.path("g" + std::to_string(bound) + ".lp");
    if (bound != 0) {
      EXPECT_THROW(m.write(path), std::domain_error);
      EXPECT_FALSE(std::filesystem::exists(dir.path("g7.graph")));
      continue;
    }
    m.write(path);
    IModel copy;
    copy.read(path);
    expectSameModel(m, copy, 0.0);
  }
}

}  // namespace
}  // namespace ravlen::test
