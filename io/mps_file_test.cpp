/*
 * Tests the limits of the MPS path through IModel::write and IModel::read: values the writer must
 * refuse, extremes it must keep, and files the reader must reject with a useful message. Most read
 * tests write a full model, change a piece of the resulting text and read it again, so they depend
 * on the exact layout that mpsText produces. Files live in a scratch directory owned by the
 * fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "io/test_support.hpp"
#include "io/text_util.hpp"

namespace ravlen::test {
namespace {

class MpsTest : public ::testing::Test {
 protected:
  // IModel::read and IModel::write need the registered functions, so they are installed before
  // each test, whichever test runs first.
  void SetUp() override { io::registerModelIO(); }
  ScratchDir dir;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

IConstraint& addRow(IModel& m, double coef, const IVariable& y, IConstraint::Sense sense, double rhs) {
  return m.addConstraint({{coef, y.id}}, {}, {}, sense, rhs, false);
}

// One model that MPS cannot hold. message is only a part of the expected error text, searched for
// with find.
struct Unwritable {
  const char* name;
  std::function<void(IModel&)> build;
  const char* message;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name when a test fails,
// instead of the raw bytes of the struct.
void PrintTo(const Unwritable& u, std::ostream* os) { *os << u.name; }

using Sense = IConstraint::Sense;
using Domain = IVariable::Domain;

// The messages rely on the first variable being named y0 and the first row c0. 1e300 and 1e-300
// lie outside the magnitude limits of 1e290 and 1e-290; -1e26 lies inside them and fails only the
// 1e25 limit for bounds.
const Unwritable kUnwritable[] = {
    {"nan objective", [](IModel& m) { m.addVariable(kNaN, 0, 1, Domain::Continuous); },
     "objective coefficient nan of column y0"},
    {"infinite coefficient",
     [](IModel& m) { addRow(m, kInf, m.addVariable(1, 0, 1, Domain::Continuous), Sense::LessEqual, 1); },
     "coefficient inf of column y0 in row c0"},
    {"nan right-hand side",
     [](IModel& m) { addRow(m, 1, m.addVariable(1, 0, 1, Domain::Continuous), Sense::GreaterEqual, kNaN); },
     "right-hand side nan of row c0"},
    {"infinite equality",
     [](IModel& m) { addRow(m, 1, m.addVariable(1, 0, 1, Domain::Continuous), Sense::Equal, kInf); },
     "right-hand side inf of row c0"},
    {"huge coefficient",
     [](IModel& m) { addRow(m, 1e300, m.addVariable(1, 0, 1, Domain::Continuous), Sense::LessEqual, 1); },
     "coefficient 1e+300"},
    {"tiny coefficient",
     [](IModel& m) { addRow(m, 1e-300, m.addVariable(1, 0, 1, Domain::Continuous), Sense::LessEqual, 1); },
     "coefficient 1e-300"},
    {"bound beyond 1e25", [](IModel& m) { m.addVariable(1, -1e26, 1, Domain::Continuous); },
     "lower bound -1e+26 of column y0 would read back as infinite"},
};

class MpsUnwritableTest : public MpsTest, public ::testing::WithParamInterface<Unwritable> {};

// Refused before either file is written; the LP file keeps such values.
TEST_P(MpsUnwritableTest, WriterRefusesAndWritesNothing) {
  IModel m;
  m.addGraph({edgeOf(0, 0, 1)}, {}, {}, {}, IGraph::PathSense::NoneType);
  GetParam().build(m);
  try {
    m.write(dir.path("m.mps"));
    // ADD_FAILURE records the failure without leaving the test, so the file checks below still
    // run.
    ADD_FAILURE() << "write succeeded";
  } catch (const std::domain_error& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path("m.mps")));
  // The graph file must be missing too: a refused linear part must not leave half of the pair
  // behind.
  EXPECT_FALSE(std::filesystem::exists(dir.path("m.graph")));
  EXPECT_NO_THROW(m.write(dir.path("m.lp")));
}

INSTANTIATE_TEST_SUITE_P(Table, MpsUnwritableTest, ::testing::ValuesIn(kUnwritable), [](const auto& param) {
  // Test names may hold only letters, digits and underscores, so "nan right-hand side" becomes
  // "nan_right_hand_side".
  std::string name = param.param.name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

// The extremes the writer accepts come back within the MPS tolerance, and
// integrality survives fixed and negative bounds.
TEST_F(MpsTest, ExtremeValuesRoundTrip) {
  IModel m;
  m.addGraph({edgeOf(0, 0, 1)}, {}, {}, {}, IGraph::PathSense::NoneType);
  // The cost and both bounds sit exactly on the writer's limits, which are inclusive.
  const IVariable& a = m.addVariable(1e290, -1e25, 1e25, Domain::Continuous);
  // Equal bounds are written as a single FX line; the column must still come back as an integer.
  const IVariable& b = m.addVariable(-1.2345678901234567e-290, 2, 2, Domain::Integer);
  // Negative upper bound: the file needs UP -1 followed by LO -3 for the lower bound to survive.
  const IVariable& c = m.addVariable(0, -3, -1, Domain::Integer);
  // This column and the next have one infinite side each, giving UP with MI and PL with LO. Their
  // finite bounds are tiny and must not turn into 0.
  m.addVariable(0, -kInf, -1e-20, Domain::Continuous);
  m.addVariable(0, 1e-20, kInf, Domain::Continuous);
  addRow(m, 1e-290, a, Sense::LessEqual, 9.87654321e289);
  addRow(m, -1.2345678901234567e289, b, Sense::GreaterEqual, -1e-290);
  // This row has no finite bound, so it travels as an "L" row with the largest double.
  addRow(m, 3, c, Sense::GreaterEqual, -kInf);
  m.write(dir.path("m.mps"));
  IModel copy;
  copy.read(dir.path("m.mps"));
  expectSameModel(m, copy, 1e-15);
}

// Lines a library buffer cannot hold once killed the process; they must
// give the normal error. Each read runs in a child process.
TEST_F(MpsTest, OverlongFieldsAndLinesGiveAClearError) {
  IModel source;
  buildFullModel(source);
  source.write(dir.path("m.mps"));
  const std::string text = fileText(dir.path("m.mps"));
  const std::string longName(200, 'n');
  // The first two variants break the 150-character field limit, in a column name of 203 characters
  // and in the NAME line with 170. The third has only short fields and breaks the 512-character
  // line limit by trailing blanks alone.
  const std::string variants[] = {
      std::string(text).replace(text.find("xk3"), 3, "xk3" + longName),
      std::string(text).replace(text.find("RAVLEN"), 6, std::string(170, 'N')),
      std::string(text).replace(text.find("    RHS c0 1\n"), 13, "    RHS c0 1" + std::string(900, ' ') + "\n"),
  };
  for (const std::string& variant : variants) {
    writeText(dir.path("m.mps"), variant);
    // Exit code 0 means the expected error, 2 a domain_error with other text, 3 a read that
    // succeeded. A crash ends the child by a signal, which does not match ExitedWithCode(0)
    // either.
    EXPECT_EXIT(
        {
          IModel m;
          try {
            m.read(dir.path("m.mps"));
          } catch (const std::domain_error& e) {
            const std::string what = e.what();
            // "longer than" occurs in both the field and the line message of scanMps, so one check
            // serves all three variants.
            std::exit(what.find("longer than") != std::string::npos ? 0 : 2);
          }
          std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(MpsTest, ReadErrorsNameTheLineAndReason) {
  IModel source;
  buildFullModel(source);
  source.write(dir.path("m.mps"));
  const std::string text = fileText(dir.path("m.mps"));
  // An RHS entry for a row that does not exist. scanMps does not check row names, so the error has
  // to come from the library through CapturingHandler.
  writeText(dir.path("m.mps"), std::string(text).replace(text.find("RHS c4_lazy"), 11, "RHS c9_lazy"));
  IModel m;
  try {
    m.read(dir.path("m.mps"));
    ADD_FAILURE() << "read succeeded";
  } catch (const std::domain_error& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find(dir.path("m.mps")), std::string::npos) << what;
    EXPECT_NE(what.find("c9_lazy"), std::string::npos) << what;
    // The number depends on how many lines the full model takes up before this entry; a change to
    // buildFullModel or to the layout of mpsText can shift it.
    EXPECT_NE(what.find("line 50"), std::string::npos) << what;
  }
}

// The library's notice on an objective sense goes past its message
// handler; none of it may reach standard output.
TEST_F(MpsTest, ObjectiveSensePrintsNothing) {
  IModel source;
  buildFullModel(source);
  source.write(dir.path("m.mps"));
  const std::string text = fileText(dir.path("m.mps"));
  // The first "ROWS" in the text is the section header right after the NAME line, so the sense
  // lands before it.
  writeText(dir.path("m.mps"), std::string(text).replace(text.find("ROWS"), 4, "OBJSENSE\n    MAX\nROWS"));
  IModel m;
  ::testing::internal::CaptureStdout();
  m.read(dir.path("m.mps"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // MAX leaves the costs as they are; the model read equals the source.
  expectSameModel(source, m, 1e-15);
}

TEST_F(MpsTest, PathsAreNamedAndNulBytesRefused) {
  IModel m;
  buildFullModel(m);
  for (const char* file : {"m.lp", "m.mps"}) {
    const std::string missing = dir.path("none/") + file;
    for (const bool reading : {false, true}) {
      try {
        reading ? m.read(missing) : m.write(missing);
        ADD_FAILURE() << "no error for " << missing;
      } catch (const std::domain_error& e) {
        // The match ends at the folder, so it holds whichever file of the pair is opened first.
        EXPECT_NE(std::string(e.what()).find("File could not open: " + dir.path("none/")), std::string::npos)
            << e.what();
      }
    }
    // The NUL is built with a count because a literal would end at it. C file functions would cut
    // this path to "a", hence the check that no such file appears.
    const std::string withNul = dir.path("a") + std::string(1, '\0') + file;
    EXPECT_THROW(m.write(withNul), std::domain_error);
    EXPECT_FALSE(std::filesystem::exists(dir.path("a")));
  }
  IModel empty;
  EXPECT_THROW(empty.read(dir.path("a") + std::string(1, '\0') + "b.lp"), std::domain_error);
}

}  // namespace
}  // namespace ravlen::test
