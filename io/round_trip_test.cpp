/*
 * Checks that models survive being written and read as LP and MPS, and that LP text from other
 * sources is understood. The round-trip tests compare whole models, while the LP parsing tests
 * replace the LP file of an empty model with literal text and inspect the variables and
 * constraints that result. The rest covers the header, number formatting, extension checks and
 * write errors. The fixture registers the file functions before each test and supplies a scratch
 * directory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "io/lp_file.hpp"
#include "io/test_support.hpp"

namespace ravlen::test {
namespace {

class IoTest : public ::testing::Test {
 protected:
  void SetUp() override { io::registerModelIO(); }
  ScratchDir dir;
};

struct FormatCase {
  const char* file;
  // MPS keeps 16 significant digits; LP numbers are exact.
  double relTol;
};

class RoundTripTest : public IoTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(RoundTripTest, FullModelSurvivesFieldForField) {
  IModel original;
  buildFullModel(original);
  const std::string path = dir.path(GetParam().file);
  original.write(path);
  // The extension is replaced whatever its letter case, so all four formats share this graph name.
  ASSERT_TRUE(std::filesystem::exists(dir.path("model.graph")));

  IModel copy;
  copy.read(path);
  expectSameModel(original, copy, GetParam().relTol);

  // And once more from the copy: nothing drifts.
  const std::string again = dir.path(std::string("again") + std::filesystem::path(path).extension().string());
  copy.write(again);
  IModel third;
  third.read(again);
  // Compared with copy and not with original, so each trip is held to the tolerance by itself.
  expectSameModel(copy, third, GetParam().relTol);
}

// The mixed-case names check that the extension is matched without regard to case. A dot is not
// allowed in a test name, so "model.LP" becomes "model_LP".
INSTANTIATE_TEST_SUITE_P(Formats, RoundTripTest,
                         ::testing::Values(FormatCase{"model.lp", 0.0}, FormatCase{"model.mps", 1e-15},
                                           FormatCase{"model.LP", 0.0}, FormatCase{"model.Mps", 1e-15}),
                         [](const auto& param) {
                           std::string name = param.param.file;
                           for (char& c : name)
                             if (c == '.') c = '_';
                           return name;
                         });

TEST_F(IoTest, LpHeaderIsTheFirstLineAndMpsHasNone) {
  IModel m;
  buildFullModel(m);
  m.write(dir.path("m.lp"));
  m.write(dir.path("m.mps"));
  const std::string lp = fileText(dir.path("m.lp"));
  const std::string header = lp.substr(0, lp.find('\n'));
  EXPECT_EQ(header, "\\ Ravlen model .lp file, graph in .graph");
  // The escaped backslash counts as one character.
  EXPECT_EQ(header.size(), 40u);
  // MPS text has to begin with its NAME line; a backslash comment is LP syntax.
  EXPECT_NE(fileText(dir.path("m.mps")).front(), '\\');
}

TEST_F(IoTest, LpNumbersAreShortestExact) {
  IModel m;
  // 0.1 must not appear with extra digits, and one third needs 16 of them to read back exactly.
  // The lower bound 1e-300 is fine in LP, though the MPS writer would refuse it.
  m.addVariable(0.1, 1e-300, 1.0 / 3.0, IVariable::Domain::Continuous);
  m.write(dir.path("m.lp"));
  const std::string lp = fileText(dir.path("m.lp"));
  EXPECT_NE(lp.find("+ 0.1 y0"), std::string::npos) << lp;
  EXPECT_NE(lp.find("1e-300 <= y0 <= 0.3333333333333333"), std::string::npos) << lp;
}

TEST_F(IoTest, SpecialValuesSurviveLp) {
  IModel m;
  // NaN and infinite values in costs, bounds, coefficients and right-hand sides are tried in LP
  // only, as the MPS writer throws for NaN and for infinite costs and coefficients.
  const IVariable& y0 = m.addVariable(std::nan(""), -kInf, std::nan(""), IVariable::Domain::Continuous);
  const IVariable& y1 = m.addVariable(-kInf, 0.0, 1.0, IVariable::Domain::Continuous);
  m.addConstraint({{kInf, y0.id}, {std::nan(""), y1.id}}, {}, {}, IConstraint::Sense::Equal, std::nan(""), false);
  m.addConstraint({{-0.0, y0.id}}, {}, {}, IConstraint::Sense::GreaterEqual, kInf, false);
  m.write(dir.path("m.lp"));
  IModel copy;
  copy.read(dir.path("m.lp"));
  expectSameModel(m, copy, 0.0);
  // -0.0 compares equal to 0.0, so a lost sign would show only here.
  EXPECT_TRUE(std::signbit(copy.constraints()[1].masterExpr[0].coef));
}

TEST_F(IoTest, RepeatedItemsAreSummedIntoOneEntry) {
  IModel m;
  const IVariable& y = m.addVariable(1.0, 0.0, 5.0, IVariable::Domain::Continuous);
  // The same variable twice in one row: 2 y0 + 3 y0 must arrive as the single entry 5 y0, in both
  // formats.
  m.addConstraint({{2.0, y.id}, {3.0, y.id}}, {}, {}, IConstraint::Sense::LessEqual, 4.0, false);
  for (const char* file : {"m.lp", "m.mps"}) {
    m.write(dir.path(file));
    IModel copy;
    copy.read(dir.path(file));
    ASSERT_EQ(copy.constraints().size(), 1u);
    ASSERT_EQ(copy.constraints()[0].masterExpr.size(), 1u) << file;
    EXPECT_EQ(copy.constraints()[0].masterExpr[0].coef, 5.0) << file;
  }
  EXPECT_EQ(m.constraints()[0].masterExpr.size(), 2u);  // the stored constraint keeps its list
}

TEST_F(IoTest, IntegerDomainFollowsTheBounds) {
  IModel m;
  // An integer variable on 0 to 1 comes back as Binary, and the next one, declared Binary with
  // upper bound 2, as Integer. The reader derives the domain from the bounds, not from the
  // declared kind.
  m.addVariable(0.0, 0.0, 1.0, IVariable::Domain::Integer);
  m.addVariable(0.0, 0.0, 2.0, IVariable::Domain::Binary);
  m.write(dir.path("m.lp"));
  IModel copy;
  copy.read(dir.path("m.lp"));
  EXPECT_EQ(copy.variables()[0].domain, IVariable::Domain::Binary);
  EXPECT_EQ(copy.variables()[1].domain, IVariable::Domain::Integer);
}

TEST_F(IoTest, ReadsTheCommonLpFormOfOtherSolvers) {
  IModel empty;
  // Reading opens the graph file as well, so the pair is written first and only the LP half is
  // then replaced.
  empty.write(dir.path("h.lp"));  // an empty graph file beside it
  writeText(dir.path("h.lp"),
            "\\ File written by another solver\n"
            "Minimize\n"
            " obj: +2 y0 -1.5 y1 +3\n"
            "   + 0 y2\n"
            "st\n"
            " c0: +1 y0 +1 y1 -y2 >= 2\n"
            " c1_lazy: 2 y1 + 1e-3 y3 <= 7  \\ a comment after a row\n"
            " r3: y0 + y1 = 1\n"
            "\\* a block\n comment *\\\n"
            "Bounds\n"
            " y1 <= 4\n"
            " -Inf <= y2 <= +inf\n"
            " y3 free\n"
            " -0.0000005 <= y4 <= 1.0000005\n"
            "bin\n"
            " y0\n"
            "gen\n"
            " y1 y4\n"
            "End\n");
  IModel m;
  m.read(dir.path("h.lp"));
  // y3 first occurs in a row and y4 only in the bounds and "gen" sections; both still become
  // variables.
  ASSERT_EQ(m.variables().size(), 5u);
  const auto& v = m.variables();
  EXPECT_EQ(v[0].domain, IVariable::Domain::Binary);
  // The objective runs over two lines and has the constant +3 in between, which must not be
  // attached to a variable.
  EXPECT_EQ(v[0].obj, 2.0);
  // y0 has no bounds line; the upper bound 1 comes from the "bin" section.
  EXPECT_EQ(v[0].ub, 1.0);
  EXPECT_EQ(v[1].domain, IVariable::Domain::Integer);
  EXPECT_EQ(v[1].obj, -1.5);
  // Only an upper bound is given for y1, so the lower one stays at the LP default of 0.
  EXPECT_EQ(v[1].lb, 0.0);
  EXPECT_EQ(v[1].ub, 4.0);
  EXPECT_EQ(v[2].lb, -kInf);
  EXPECT_EQ(v[2].ub, kInf);
  EXPECT_EQ(v[2].domain, IVariable::Domain::Continuous);
  EXPECT_EQ(v[3].lb, -kInf);
  // y4 is listed under "gen", yet its bounds are only 5e-7 away from 0 and 1.
  EXPECT_EQ(v[4].domain, IVariable::Domain::Binary);  // within the tolerance of [0, 1]
  ASSERT_EQ(m.constraints().size(), 3u);
  const auto& c = m.constraints();
  EXPECT_EQ(c[0].sense, IConstraint::Sense::GreaterEqual);
  EXPECT_EQ(c[0].rhs, 2.0);
  ASSERT_EQ(c[0].masterExpr.size(), 3u);
  // A sign without a number means a coefficient of one, so "-y2" gives -1.
  EXPECT_EQ(c[0].masterExpr[2].coef, -1.0);
  EXPECT_FALSE(c[0].lazy);
  // The name's "_lazy" suffix carries the flag, since LP rows have no field for it; c0 above lacks
  // the suffix and is not lazy.
  EXPECT_TRUE(c[1].lazy);
  EXPECT_EQ(c[1].sense, IConstraint::Sense::LessEqual);
  EXPECT_EQ(c[1].masterExpr[1].coef, 1e-3);
  // The name r3 does not follow the c-number pattern, and the row is accepted all the same.
  EXPECT_EQ(c[2].sense, IConstraint::Sense::Equal);
}

TEST_F(IoTest, ReadsTheLongSectionKeywords) {
  IModel empty;
  empty.write(dir.path("k.lp"));
  // Mixes letter cases and carriage returns, and its only row has no name and bounds on both
  // sides.
  writeText(dir.path("k.lp"),
            "MAXIMIZE\r\n value: 3 y0 + y1 + y2\r\n"
            "Subject To\r\n +1 <= +1 y0 +1 y1 <= +1\r\n"
            "BOUNDS\r\n y2 <= 9\r\n"
            "Binaries\r\n y0\r\nGenerals\r\n y1\r\nIntegers\r\n y2\r\nEND\r\n");
  IModel m;
  m.read(dir.path("k.lp"));
  ASSERT_EQ(m.variables().size(), 3u);
  EXPECT_EQ(m.variables()[0].domain, IVariable::Domain::Binary);
  EXPECT_EQ(m.variables()[0].obj, 3.0);  // the sense is not applied
  // No bounds line for y1, so its range is not 0 to 1 and it stays Integer.
  EXPECT_EQ(m.variables()[1].domain, IVariable::Domain::Integer);  // [0, inf)
  EXPECT_EQ(m.variables()[2].domain, IVariable::Domain::Integer);
  EXPECT_EQ(m.variables()[2].ub, 9.0);
  ASSERT_EQ(m.constraints().size(), 1u);
  // Both sides of the row are +1, which makes it an equality rather than a range.
  EXPECT_EQ(m.constraints()[0].sense, IConstraint::Sense::Equal);
  EXPECT_EQ(m.constraints()[0].masterExpr.size(), 2u);
}

TEST_F(IoTest, RowBoundsGiveTheSense) {
  IModel empty;
  empty.write(dir.path("r.lp"));
  writeText(dir.path("r.lp"),
            "min\n obj: y0\nst\n"
            " a: -inf <= y0 <= inf\n"
            " b: 2 <= y0 <= 2.0000005\n"
            "end\n");
  IModel m;
  m.read(dir.path("r.lp"));
  ASSERT_EQ(m.constraints().size(), 2u);
  EXPECT_EQ(m.constraints()[0].sense, IConstraint::Sense::LessEqual);
  // Row a has no finite bound and is represented as "<= inf", which every point satisfies.
  EXPECT_EQ(m.constraints()[0].rhs, kInf);
  EXPECT_EQ(m.constraints()[1].sense, IConstraint::Sense::Equal);
  // The sides of row b differ by 5e-7, within the tolerance for an equality; the right-hand side
  // is the lower bound, not the upper one or a mean.
  EXPECT_EQ(m.constraints()[1].rhs, 2.0);
}

TEST_F(IoTest, LinearPartExtensionsAreCheckedBeforeWriting) {
  IModel m;
  buildFullModel(m);
  // "m.lp.gz" counts as ".gz", ".lp" is a name starting with a dot and so has no extension, and
  // "m.lpx" shows that a matching prefix is not enough.
  for (const char* file : {"m.txt", "m", "m.lp.gz", "m.mps.gz", ".lp", "m.lpx"}) {
    SCOPED_TRACE(file);
    EXPECT_THROW(m.write(dir.path(file)), std::domain_error);
    IModel other;
    EXPECT_THROW(other.read(dir.path(file)), std::domain_error);
  }
  // The parent of any path in the scratch directory is the directory itself. It must be empty, so
  // neither a linear nor a graph file was started.
  EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(dir.path("x")).parent_path()));
  // Only the last dot of the last component counts: ".v1" stays, and the dots in folder names here
  // and in "a.b/m" are ignored.
  EXPECT_EQ(io::graphPath("a/b.c/m.v1.lp"), "a/b.c/m.v1.graph");
  EXPECT_EQ(io::graphPath("a/.hidden"), "a/.hidden.graph");
  EXPECT_EQ(io::graphPath("a.b/m"), "a.b/m.graph");
}

TEST_F(IoTest, WriteToAMissingFolderFails) {
  IModel m;
  buildFullModel(m);
  // Missing folders are not created on the way; the write fails in both formats.
  EXPECT_THROW(m.write(dir.path("no/such/folder/m.lp")), std::domain_error);
  EXPECT_THROW(m.write(dir.path("no/such/folder/m.mps")), std::domain_error);
}

}  // namespace
}  // namespace ravlen::test
