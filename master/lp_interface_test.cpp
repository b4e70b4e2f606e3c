/*
 * Checks the HiGHS-backed LP solver through its general interface, on small programmes solved by
 * hand and on larger ones generated from fixed seeds. A test builds a Fixture, fills its LP
 * through load or loadCovering, solves, changes rows, columns, bounds or basis, and compares what
 * the LP reports with hand-worked figures or with a second LP. Retry, stall and stop behaviour is
 * watched through a run hook that counts attempts and can make one fail. The trial tests share a
 * basis pointer taken from one solved LP, which has to stay unchanged while copies start from it.
 */
#include "master/lp_highs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/exec.hpp"
#include "core/logger.hpp"
#include "core/settings.hpp"

namespace ravlen::lp {
namespace {

// Stands for a missing bound throughout. The LP must accept it as input and hand the same value
// back, so tests compare against it exactly.
constexpr double kInf = std::numeric_limits<double>::infinity();
using Status = LpInterface::LpStatus;

// One logger serves all fixtures. As a function-local static it is built on first use and outlives
// each test's LP, so references to it stay good.
Logger& quietLog() {
  static Logger log(Logger::Level::Off, Logger::Level::Off, "");
  return log;
}

// Members are destroyed in reverse order: the LP goes first, then the Exec it was built on, then
// the settings whose address the Exec was given. Reordering these fields would break that.
struct Fixture {
  Settings settings;
  std::unique_ptr<Exec> exec;
  std::unique_ptr<LpHighs> lp;
  // The settings are filled in before the Exec and the LP are built from them. The argument is the
  // number of retries allowed after a failed run, so 10 permits 11 runs in one solve.
  explicit Fixture(unsigned recover = 10) {
    settings.NumThreads = 1;
    settings.Lp_MaxIterationsRecover = recover;
    exec = std::make_unique<Exec>(quietLog(), &settings);
    lp = std::make_unique<LpHighs>(quietLog(), settings, *exec);
  }
};

struct Col {
  double cost, lower, upper;
};
// One row in sparse form: values[k] is the coefficient of column cols[k], so both vectors need the
// same length. Equal bounds make an equation and two infinite ones a free row.
struct RowSpec {
  double lower, upper;
  std::vector<int> cols;
  std::vector<double> values;
};

// Builds the programme column by column without entries, then lets the rows bring the
// coefficients. Columns have to come first because a row naming a column that does not exist is
// refused.
void load(LpInterface& lp, const std::vector<Col>& cols, const std::vector<RowSpec>& rows) {
  std::vector<double> c, lo, up;
  for (const Col& col : cols) {
    c.push_back(col.cost);
    lo.push_back(col.lower);
    up.push_back(col.upper);
  }
  lp.addCols(static_cast<int>(cols.size()), c.data(), lo.data(), up.data(), 0, nullptr, nullptr, nullptr);
  for (const RowSpec& r : rows)
    lp.addRow(r.lower, r.upper, static_cast<int>(r.cols.size()), r.cols.data(), r.values.data());
}

// A programme with its expected answer. The unbounded flag tells the two kinds of NotOptimal
// apart, and the last four fields are compared only when the status is Optimal.
struct LpCase {
  const char* name;
  std::vector<Col> cols;
  std::vector<RowSpec> rows;
  Status status;
  bool unbounded;
  double objective;
  std::vector<double> x, duals, reduced;
};

std::vector<LpCase> lpCases() {
  // All cases minimise. A dual is the change of the objective per unit of a row's bound, so a
  // binding upper bound has a dual of zero or less. In the first case x + y = 4 and x + 3y = 6
  // give (3, 1) and -3 - 2 = -5; duals -0.5 and -0.5 price both columns to their costs, -1 and
  // -0.5 - 1.5 = -2, hence reduced costs of 0.
  return {
      {"feasible",
       {{-1, 0, kInf}, {-2, 0, kInf}},
       {{-kInf, 4, {0, 1}, {1, 1}}, {-kInf, 6, {0, 1}, {1, 3}}},
       Status::Optimal, false, -5, {3, 1}, {-0.5, -0.5}, {0, 0}},
      {"infeasible", {{0, 0, kInf}, {0, 0, kInf}}, {{5, kInf, {0, 1}, {1, 1}}, {-kInf, 3, {0, 1}, {1, 1}}},
       Status::NotOptimal, false, 0, {}, {}, {}},
      {"unbounded", {{-1, 0, kInf}, {0, 0, kInf}}, {{-kInf, 1, {0, 1}, {1, -1}}}, Status::NotOptimal, true, 0, {},
       {}, {}},
      {"free and equality rows, free column",
       {{1, -kInf, kInf}, {1, 0, kInf}},
       {{1, 1, {0, 1}, {1, -1}}, {-kInf, kInf, {0, 1}, {1, 1}}, {-3, kInf, {0}, {1}}},
       Status::Optimal, false, 1, {1, 0}, {1, 0, 0}, {0, 2}},
      {"ranged row", {{-1, 0, kInf}, {0, 0.5, 2}}, {{1, 3, {0, 1}, {1, 1}}}, Status::Optimal, false, -2.5,
       {2.5, 0.5}, {-1}, {0, 1}},
      {"column unbounded below", {{1, -kInf, 5}}, {{-2, kInf, {0}, {1}}}, Status::Optimal, false, -2, {-2}, {1},
       {0}},
      {"empty", {}, {}, Status::Optimal, false, 0, {}, {}, {}},
      {"empty row out of bounds", {{1, 0, kInf}}, {{1, kInf, {}, {}}}, Status::NotOptimal, false, 0, {}, {}, {}},
      // Infeasible, whatever its columns could do.
      {"empty row out of bounds and empty column unbounded", {{-1, 0, kInf}}, {{1, kInf, {}, {}}},
       Status::NotOptimal, false, 0, {}, {}, {}},
  };
}

TEST(LpHighs, HandSolvedTable) {
  for (const LpCase& c : lpCases()) {
    SCOPED_TRACE(c.name);
    Fixture f;
    load(*f.lp, c.cols, c.rows);
    EXPECT_EQ(f.lp->solve(), c.status);
    EXPECT_EQ(f.lp->isUnbounded(), c.unbounded);
    // An infeasible or unbounded programme has no solution to compare; its table entries for
    // objective and vectors are only fillers.
    if (c.status != Status::Optimal) continue;
    EXPECT_NEAR(f.lp->getObjectiveValue(), c.objective, 1e-9);
    // The sizes are asserted, not just expected, because the loops below index the solver's
    // vectors by the table's lengths.
    ASSERT_EQ(f.lp->getColSol().size(), c.x.size());
    ASSERT_EQ(f.lp->getDualSol().size(), c.duals.size());
    for (std::size_t j = 0; j < c.x.size(); ++j) {
      EXPECT_NEAR(f.lp->getColSol()[j], c.x[j], 1e-9) << "column " << j;
      // A reduced cost is the cost less the duals times the column's entries. In the ranged row
      // case the second column costs 0, has entry 1 and the row's dual is -1, so it reads 0 - (-1)
      // = 1.
      EXPECT_NEAR(f.lp->getReducedSol()[j], c.reduced[j], 1e-9) << "column " << j;
    }
    for (std::size_t i = 0; i < c.duals.size(); ++i) EXPECT_NEAR(f.lp->getDualSol()[i], c.duals[i], 1e-9);
  }
}

// The ray of an unbounded programme keeps every bound and row, lowers the
// objective and has a largest entry of 1; other programmes have none.
void expectRay(const LpCase& c, const std::vector<double>& ray) {
  if (!c.unbounded) {
    EXPECT_TRUE(ray.empty());
    return;
  }
  ASSERT_EQ(ray.size(), c.cols.size());
  double largest = 0.0, descent = 0.0;
  for (std::size_t j = 0; j < ray.size(); ++j) {
    largest = std::max(largest, std::abs(ray[j]));
    descent += c.cols[j].cost * ray[j];
    // A ray can be followed without end, so an entry may be negative only where the column has no
    // lower bound, and positive only where it has no upper one. The size of a finite bound does
    // not matter, hence the comparison with 0 and not with the bound.
    EXPECT_GE(ray[j], c.cols[j].lower == -kInf ? -kInf : -1e-9) << "column " << j;
    EXPECT_LE(ray[j], c.cols[j].upper == kInf ? kInf : 1e-9) << "column " << j;
  }
  // Any positive multiple of a ray is a ray too, so the scale is fixed by convention. Without it
  // the tolerances of 1e-9 used here would mean nothing.
  EXPECT_NEAR(largest, 1.0, 1e-12);
  EXPECT_LT(descent, -1e-9);
  for (const RowSpec& r : c.rows) {
    double a = 0.0;
    for (std::size_t k = 0; k < r.cols.size(); ++k)
      a += r.values[k] * ray[static_cast<std::size_t>(r.cols[k])];
    // The same rule for rows: the activity along the ray may not fall where the row has a lower
    // bound, nor rise where it has an upper one. For x - y <= 1 the ray (1, 1) gives 0 and passes.
    EXPECT_GE(a, r.lower == -kInf ? -kInf : -1e-9);
    EXPECT_LE(a, r.upper == kInf ? kInf : 1e-9);
  }
}

TEST(LpHighs, UnboundedRayFromEitherSimplex) {
  std::vector<LpCase> cases = lpCases();
  // Descent needs two columns to move at once and a third to move against.
  cases.push_back({"two descents", {{-1, 0, kInf}, {0, -kInf, 2}, {0, 0, kInf}},
                   {{-kInf, 3, {0, 2}, {1, -1}}, {-kInf, 5, {0, 1}, {1, 1}}},
                   Status::NotOptimal, true, 0, {}, {}, {}});
  for (const LpCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    load(*f.lp, c.cols, c.rows);
    // New columns: the primal simplex.
    f.lp->solve();
    expectRay(c, f.lp->getUnboundedRay());
    // A new row that changes nothing: the dual simplex. (It would fill the
    // empty column of the empty-check cases.)
    if (c.cols.empty() || std::string(c.name).find("empty") != std::string::npos) continue;
    // The expected case gets the same free row as the LP, so the ray is checked against the
    // programme actually solved the second time.
    LpCase wider = c;
    wider.rows.push_back({-kInf, kInf, {0}, {1}});
    const int idx[] = {0};
    const double val[] = {1};
    f.lp->addRow(-kInf, kInf, 1, idx, val);
    f.lp->solve();
    EXPECT_EQ(f.lp->isUnbounded(), c.unbounded);
    expectRay(wider, f.lp->getUnboundedRay());
  }
}

TEST(LpHighs, InfiniteBoundsReadBackAsInfinity) {
  Fixture f;
  // The four infinite bounds sit on a free column, a column with only a lower bound, a row with
  // only an upper bound and a row with only a lower one, so both signs are read back for rows and
  // columns.
  load(*f.lp, {{1, -kInf, kInf}, {0, 0, kInf}}, {{-kInf, 3, {0}, {1}}, {-1, kInf, {1}, {1}}});
  EXPECT_EQ(f.lp->getInfinity(), kInf);
  EXPECT_EQ(f.lp->getColLower(0), -kInf);
  EXPECT_EQ(f.lp->getColUpper(0), kInf);
  EXPECT_EQ(f.lp->getRowLower(), (std::vector<double>{-kInf, -1}));
  EXPECT_EQ(f.lp->getRowUpper(), (std::vector<double>{3, kInf}));
  // Changing a bound later has to handle infinity the same way as adding the column did.
  f.lp->setColBounds(1, -kInf, 2);
  EXPECT_EQ(f.lp->getColLower(1), -kInf);
  EXPECT_EQ(f.lp->getColUpper(1), 2);
}

TEST(LpHighs, RepeatedIndicesAreSummedAndBadInputRefused) {
  Fixture f;
  // Column 0 is listed twice with 1 and 2, which must act as 3x <= 6, so x = 2. Keeping just the
  // last entry would give 3, and just the first 6.
  load(*f.lp, {{-1, 0, kInf}}, {{-kInf, 6, {0, 0}, {1, 2}}});
  ASSERT_EQ(f.lp->solve(), Status::Optimal);
  EXPECT_NEAR(f.lp->getColSol()[0], 2.0, 1e-9);

  // The LP has a single column, so index 3 names nothing.
  const int bad[] = {3};
  const double one[] = {1.0};
  EXPECT_THROW(f.lp->addRow(0, 1, 1, bad, one), std::domain_error);
  const double nan[] = {std::nan("")};
  const int zero[] = {0};
  EXPECT_THROW(f.lp->addRow(0, 1, 1, zero, nan), std::domain_error);
  EXPECT_THROW(f.lp->setColBounds(0, std::nan(""), 1), std::domain_error);
  // Costs this large are refused, not taken as infinite.
  const double huge[] = {1e25};
  const double lo[] = {0.0};
  EXPECT_THROW(f.lp->addCols(1, huge, lo, one, 0, nullptr, nullptr, nullptr), std::domain_error);
  EXPECT_THROW(f.lp->setColObjs(0, 0, huge), std::domain_error);
  // The range ends past the single column, and the mask below has two entries for one row. Both
  // are refused whole, not cut down to what exists.
  EXPECT_THROW(f.lp->deleteCols(0, 4), std::domain_error);
  std::vector<int> shortMask{1, 0};
  EXPECT_THROW(f.lp->deleteRows(shortMask), std::domain_error);
  // A refused call must leave the programme as it was, with no half-added row or column behind.
  EXPECT_EQ(f.lp->getNumRows(), 1);
  EXPECT_EQ(f.lp->getNumCols(), 1);
}

TEST(LpHighs, ColumnsWithoutEntriesAndCompressedAdds) {
  Fixture f;
  load(*f.lp, {{1, 0, kInf}}, {{1, kInf, {0}, {1}}, {-kInf, 4, {}, {}}});
  // Two columns in one call, the first without entries.
  const double c[] = {5, -1}, lo[] = {0, 0}, up[] = {kInf, kInf};
  // Column k owns the entries from starts[k] up to the next start, or to the end for the last one.
  // With starts 0 and 0 the first new column gets none, and the second gets both, in rows 0 and 1.
  const int starts[] = {0, 0}, idx[] = {0, 1};
  const double val[] = {1, 1};
  f.lp->addCols(2, c, lo, up, 2, starts, idx, val);
  ASSERT_EQ(f.lp->solve(), Status::Optimal);
  // Column 2 covers row 0 and pays -1 per unit up to row 1's bound 4.
  EXPECT_NEAR(f.lp->getObjectiveValue(), -4, 1e-9);
  EXPECT_NEAR(f.lp->getColSol()[2], 4, 1e-9);
}

TEST(LpHighs, MaskDeletionRenumbers) {
  Fixture f;
  std::vector<RowSpec> rows;
  // The upper bounds 10 to 14 act as labels, so reading them back shows which rows survived.
  for (int i = 0; i < 5; ++i) rows.push_back({-kInf, double(i + 10), {0}, {1}});
  load(*f.lp, {{0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}}, rows);
  std::vector<int> rowMask{0, 1, 0, 1, 0};
  f.lp->deleteRows(rowMask);
  // The mask is input and output: a 1 asks for deletion, and afterwards it holds each old row's
  // new index or -1. Rows 0, 2 and 4 become 0, 1 and 2. A caller that needs the original marks has
  // to copy them first.
  EXPECT_EQ(rowMask, (std::vector<int>{0, -1, 1, -1, 2}));
  EXPECT_EQ(f.lp->getRowUpper(), (std::vector<double>{10, 12, 14}));

  std::vector<int> colMask{1, 0, 0, 0};
  f.lp->deleteCols(colMask);
  EXPECT_EQ(colMask, (std::vector<int>{-1, 0, 1, 2}));
  // Indices refer to the numbering after the mask deletion. The columns left have upper bounds 2,
  // 3 and 4, so removing index 1 leaves 2 and 4.
  f.lp->deleteCols(1, 1);
  ASSERT_EQ(f.lp->getNumCols(), 2);
  EXPECT_EQ(f.lp->getColUpper(0), 2);
  EXPECT_EQ(f.lp->getColUpper(1), 4);
  // A mask without marks removes nothing but is still rewritten, to the identity.
  std::vector<int> none{0, 0, 0};
  f.lp->deleteRows(none);
  EXPECT_EQ(none, (std::vector<int>{0, 1, 2}));
}

// The solution of the last solve stays in step with the rows and columns:
// deleted items take their entries along, added ones read 0.
TEST(LpHighs, SolutionFollowsDeletionsAndAdditions) {
  Fixture f;
  // Each of the first three columns is limited by its own row, so x = (1, 2, 3) with duals equal
  // to the costs. The fourth is in no row and costs 5, so it stays at 0 with reduced cost 5. All
  // values differ, which shows any entry that moves wrongly.
  load(*f.lp, {{-1, 0, kInf}, {-2, 0, kInf}, {-3, 0, kInf}, {5, 0, 1}},
       {{-kInf, 1, {0}, {1}}, {-kInf, 2, {1}, {1}}, {-kInf, 3, {2}, {1}}});
  ASSERT_EQ(f.lp->solve(), Status::Optimal);
  using V = std::vector<double>;
  auto near = [](const V& want) { return ::testing::Pointwise(::testing::DoubleNear(1e-9), want); };
  EXPECT_THAT(f.lp->getDualSol(), near(V{-1, -2, -3}));
  EXPECT_THAT(f.lp->getColSol(), near(V{1, 2, 3, 0}));
  EXPECT_THAT(f.lp->getReducedSol(), near(V{0, 0, 0, 5}));

  std::vector<int> rowMask{0, 1, 0};
  f.lp->deleteRows(rowMask);
  // No solve runs from here to the end of the test: the vectors are edited in place as rows and
  // columns come and go, not computed anew.
  EXPECT_THAT(f.lp->getDualSol(), near(V{-1, -3}));
  const int idx[] = {0};
  const double val[] = {1};
  f.lp->addRow(-kInf, 7, 1, idx, val);
  EXPECT_THAT(f.lp->getDualSol(), near(V{-1, -3, 0}));

  std::vector<int> colMask{0, 1, 0, 0};
  f.lp->deleteCols(colMask);
  EXPECT_THAT(f.lp->getColSol(), near(V{1, 3, 0}));
  EXPECT_THAT(f.lp->getReducedSol(), near(V{0, 0, 5}));
  const double c[] = {1}, lo[] = {0}, up[] = {1};
  f.lp->addCols(1, c, lo, up, 0, nullptr, nullptr, nullptr);
  EXPECT_THAT(f.lp->getColSol(), near(V{1, 3, 0, 0}));
  EXPECT_THAT(f.lp->getReducedSol(), near(V{0, 0, 5, 0}));
  f.lp->deleteCols(0, 0);
  EXPECT_THAT(f.lp->getColSol(), near(V{3, 0, 0}));
  EXPECT_THAT(f.lp->getReducedSol(), near(V{0, 5, 0}));
  EXPECT_EQ(f.lp->getDualSol().size(), 3u);
}

TEST(LpHighs, BasisRoundTripAndWrongSizeRefused) {
  Fixture f;
  load(*f.lp, {{-1, 0, kInf}, {-2, 0, kInf}}, {{-kInf, 4, {0, 1}, {1, 1}}, {-kInf, 6, {0, 1}, {1, 3}}});
  // Before any solve the basis consists of row slacks, which this list does not report as columns.
  EXPECT_TRUE(f.lp->getBasicVariables().empty());  // slacks only
  ASSERT_EQ(f.lp->solve(), Status::Optimal);
  // Sorted because the order in which basic columns are listed is not part of what is tested.
  auto basic = [](const LpInterface& lp) {
    std::vector<int> b = lp.getBasicVariables();
    std::sort(b.begin(), b.end());
    return b;
  };
  EXPECT_EQ(basic(*f.lp), (std::vector<int>{0, 1}));

  Fixture g;
  load(*g.lp, {{-1, 0, kInf}, {-2, 0, kInf}}, {{-kInf, 4, {0, 1}, {1, 1}}, {-kInf, 6, {0, 1}, {1, 3}}});
  // The basis passes between LPs as an opaque pointer into f, and it fits because both programmes
  // have the same rows and columns.
  g.lp->setBasis(f.lp->getBasis());
  EXPECT_EQ(basic(*g.lp), (std::vector<int>{0, 1}));
  ASSERT_EQ(g.lp->solve(), Status::Optimal);
  EXPECT_NEAR(g.lp->getObjectiveValue(), -5, 1e-9);

  const int idx[] = {0};
  const double one[] = {1};
  g.lp->addRow(-kInf, 10, 1, idx, one);
  // g now has three rows and f's basis covers two. A basis of another size is refused with an
  // exception, as is a null pointer.
  EXPECT_THROW(g.lp->setBasis(f.lp->getBasis()), std::domain_error);
  EXPECT_THROW(g.lp->setBasis(nullptr), std::domain_error);
}

// Failure injected by the run hook: the first `failures` runs fail.
struct RecoverCase {
  unsigned setting;
  unsigned failures;
  Status status;
  unsigned runs;
  unsigned firstCleared;  // attempt index of the first cleared run; runs when none
};

TEST(LpHighs, RecoveryRetriesWithFreshSeedsAndClearsLast) {
  // With 10 retries the cleared runs are those at index 9 and 10; with a single retry it is index
  // 1. The first run is not cleared in any case, even when no retry is allowed.
  const std::vector<RecoverCase> cases{
      {0, 100, Status::Error, 1, 1},  {1, 100, Status::Error, 2, 1},  {10, 100, Status::Error, 11, 9},
      {10, 3, Status::Optimal, 4, 4}, {10, 9, Status::Optimal, 10, 9}, {1, 1, Status::Optimal, 2, 1},
  };
  for (const RecoverCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "setting " << c.setting << " failures " << c.failures);
    Fixture f(c.setting);
    load(*f.lp, {{-1, 0, kInf}, {-2, 0, kInf}}, {{-kInf, 4, {0, 1}, {1, 1}}, {-kInf, 6, {0, 1}, {1, 3}}});
    std::vector<LpHighs::Attempt> seen;
    // Returning true makes the run count as failed. The attempt is recorded before the comparison,
    // so with 3 failures sizes 1 to 3 fail and the fourth run stands.
    f.lp->setRunHook([&](const LpHighs::Attempt& a) {
      seen.push_back(a);
      return seen.size() <= c.failures;
    });
    EXPECT_EQ(f.lp->solve(), c.status);
    ASSERT_EQ(seen.size(), c.runs);
    for (unsigned k = 0; k < seen.size(); ++k) {
      EXPECT_EQ(seen[k].index, k);
      EXPECT_EQ(seen[k].cleared, k >= c.firstCleared) << "attempt " << k;
      if (k == 0) {
        // A seed of -1 marks the first run, which keeps the solver's usual seed; retries carry one
        // that is zero or more.
        EXPECT_EQ(seen[k].seed, -1);
      } else {
        EXPECT_GE(seen[k].seed, 0);
      }
    }
    if (c.status == Status::Optimal) {
      EXPECT_NEAR(f.lp->getObjectiveValue(), -5, 1e-9);
      // A later solve starts clean.
      seen.clear();
      // Emptying the list also arms the hook again, so this solve meets the same number of
      // failures and has to recover from index 0 with its full set of retries.
      EXPECT_EQ(f.lp->solve(), Status::Optimal);
    }
  }
}

TEST(LpHighs, InfeasibleAndUnboundedAreNotRetried) {
  Fixture f;
  load(*f.lp, {{0, 0, kInf}}, {{5, kInf, {0}, {1}}, {-kInf, 3, {0}, {1}}});
  unsigned runs = 0;
  // The hook only counts here. Ten retries are allowed, yet the bounds x >= 5 and x <= 3 are a
  // proper answer of the solver and not a failure, so one run is enough.
  f.lp->setRunHook([&](const LpHighs::Attempt&) {
    ++runs;
    return false;
  });
  EXPECT_EQ(f.lp->solve(), Status::NotOptimal);
  EXPECT_EQ(runs, 1u);
}

// Warm re-solves after new columns and new rows.
TEST(LpHighs, WarmResolvesAfterChanges) {
  Fixture f;
  load(*f.lp, {{-1, 0, kInf}, {-2, 0, kInf}}, {{-kInf, 4, {0, 1}, {1, 1}}, {-kInf, 6, {0, 1}, {1, 3}}});
  ASSERT_EQ(f.lp->solve(), Status::Optimal);
  const int idx[] = {0, 1};
  const double val[] = {1, 1};
  f.lp->addRow(-kInf, 3, 2, idx, val);  // x + y <= 3
  ASSERT_EQ(f.lp->solve(), Status::Optimal);
  EXPECT_NEAR(f.lp->getObjectiveValue(), -4.5, 1e-9);  // (1.5, 1.5)
  // The new column is in no row, so it goes to its upper bound 1 and adds -3 to the objective:
  // -4.5 - 3 = -7.5.
  const double c[] = {-3}, lo[] = {0}, up[] = {1};
  f.lp->addCols(1, c, lo, up, 0, nullptr, nullptr, nullptr);
  ASSERT_EQ(f.lp->solve(), Status::Optimal);
  EXPECT_NEAR(f.lp->getObjectiveValue(), -7.5, 1e-9);
  const double costs[] = {0, 0};
  // The range is inclusive, so the costs of columns 0 and 1 become 0 and only the third column's
  // -3 remains.
  f.lp->setColObjs(0, 1, costs);
  ASSERT_EQ(f.lp->solve(), Status::Optimal);
  EXPECT_NEAR(f.lp->getObjectiveValue(), -3, 1e-9);
}

// A covering programme with random columns: every row wants one unit of
// the columns that cover it.
struct Programme {
  std::vector<Col> cols;
  std::vector<RowSpec> rows;
};

Programme covering(unsigned seed, int numRows, int numCols) {
  Programme p;
  // A small generator with wrapping unsigned arithmetic gives the same programme for a seed on any
  // platform. The shift by 8 drops the low bits, which repeat quickly in generators of this kind.
  unsigned state = seed * 2654435761u + 1;
  auto next = [&state](unsigned n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  for (int r = 0; r < numRows; ++r) p.rows.push_back({1, kInf, {}, {}});
  for (int j = 0; j < numCols; ++j) {
    p.cols.push_back({1.0 + next(9), 0, kInf});
    for (int k = 0; k < 3; ++k) {
      RowSpec& row = p.rows[next(static_cast<unsigned>(numRows))];
      // Columns are added in rising order, so if column j is already in this row it is the last
      // entry. A repeat is skipped, since repeated indices would be summed to 2.
      if (!row.cols.empty() && row.cols.back() == j) continue;
      row.cols.push_back(j);
      row.values.push_back(1);
    }
  }
  // Every row coverable.
  for (int r = 0; r < numRows; ++r) {
    // Row r gets its own column at index numCols + r, which matches the order of the pushes below.
    // At cost 50, against 1 to 9 for the others, it is a last resort that keeps the programme
    // feasible.
    p.rows[static_cast<std::size_t>(r)].cols.push_back(numCols + r);
    p.rows[static_cast<std::size_t>(r)].values.push_back(1);
    p.cols.push_back({50, 0, kInf});
  }
  return p;
}

// The programme without the rows and columns marked in the masks.
Programme without(const Programme& p, const std::vector<int>& rowMask, const std::vector<int>& colMask) {
  Programme q;
  // Maps old column indices to new ones, with -1 for removed columns, so that the surviving rows
  // can be renumbered. An empty mask removes nothing.
  std::vector<int> index(p.cols.size(), -1);
  for (std::size_t j = 0; j < p.cols.size(); ++j)
    if (colMask.empty() || colMask[j] == 0) index[j] = static_cast<int>(q.cols.size()), q.cols.push_back(p.cols[j]);
  for (std::size_t r = 0; r < p.rows.size(); ++r) {
    if (!rowMask.empty() && rowMask[r] != 0) continue;
    RowSpec row{p.rows[r].lower, p.rows[r].upper, {}, {}};
    for (std::size_t k = 0; k < p.rows[r].cols.size(); ++k)
      if (const int j = index[static_cast<std::size_t>(p.rows[r].cols[k])]; j >= 0)
        row.cols.push_back(j), row.values.push_back(p.rows[r].values[k]);
    q.rows.push_back(row);
  }
  return q;
}

// Deleting binding rows or basic columns keeps a valid basis, and the next
// solve reaches the optimum of the programme built without them.
TEST(LpHighs, DeletionsKeepAValidBasis) {
  struct Case {
    const char* name;
    std::size_t rows, cols, rangeCols;
  };
  const std::vector<Case> cases{{"one binding row", 1, 0, 0},
                                {"three binding rows", 3, 0, 0},
                                {"one basic column", 0, 1, 0},
                                {"four basic columns", 0, 4, 0},
                                {"a range with basic columns", 0, 0, 5}};
  for (const Case& c : cases) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(::testing::Message() << c.name << ", seed " << seed);
      const Programme p = covering(seed, 20, 60);
      Fixture f;
      load(*f.lp, p.cols, p.rows);
      ASSERT_EQ(f.lp->solve(), Status::Optimal);
      const auto m = static_cast<std::size_t>(f.lp->getNumRows()), n = static_cast<std::size_t>(f.lp->getNumCols());
      std::vector<int> rowMask(m, 0), colMask(n, 0);
      std::size_t marked = 0;
      // A nonzero dual shows a row that binds, whose slack is therefore usually outside the basis;
      // deleting such a row is the harder case for keeping the basis whole.
      for (std::size_t r = 0; r < m && marked < c.rows; ++r)
        if (std::abs(f.lp->getDualSol()[r]) > 1e-9) rowMask[r] = 1, ++marked;
      std::vector<int> basic = f.lp->getBasicVariables();
      std::sort(basic.begin(), basic.end());
      // What is left is used as an index into colMask, so negative entries have to go first.
      basic.erase(std::remove_if(basic.begin(), basic.end(), [](int v) { return v < 0; }), basic.end());
      for (std::size_t k = 0; k < basic.size() && k < c.cols; ++k) colMask[static_cast<std::size_t>(basic[k])] = 1;
      int first = 0, last = -1;
      if (c.rangeCols > 0) {
        ASSERT_FALSE(basic.empty());
        // The range starts up to two columns before the first basic one, so it can mix nonbasic
        // and basic columns. If the first basic column is 7, columns 5 to 9 are deleted.
        first = std::max(0, basic.front() - 2);
        last = std::min(static_cast<int>(n) - 1, first + static_cast<int>(c.rangeCols) - 1);
        for (int j = first; j <= last; ++j) colMask[static_cast<std::size_t>(j)] = 1;
      }
      ASSERT_GT(std::count(rowMask.begin(), rowMask.end(), 1) + std::count(colMask.begin(), colMask.end(), 1), 0);
      // This has to come before the deletions, which overwrite the masks with new indices.
      const Programme q = without(p, rowMask, colMask);
      if (c.rows > 0) f.lp->deleteRows(rowMask);
      if (c.cols > 0) f.lp->deleteCols(colMask);
      if (c.rangeCols > 0) f.lp->deleteCols(first, last);
      // Checked before the next solve, because a solve would build a valid basis anyway and hide a
      // broken one.
      EXPECT_TRUE(static_cast<const HighsBasis*>(f.lp->getBasis())->valid);
      // The reference LP is built from scratch and starts without a basis, so an equal objective
      // shows that the kept basis did not lead f astray.
      Fixture g;
      load(*g.lp, q.cols, q.rows);
      ASSERT_EQ(g.lp->solve(), Status::Optimal);
      ASSERT_EQ(f.lp->solve(), Status::Optimal);
      EXPECT_NEAR(f.lp->getObjectiveValue(), g.lp->getObjectiveValue(), 1e-7);
    }
  }
}

// Statuses read from one programme start another with a row more where
// the first ended; wrong sizes are ignored, and a basis short of basic
// entries is mended.
TEST(LpHighs, StatusesCarryABasisAcrossProgrammes) {
  using S = LpInterface::VarStatus;
  auto sorted = [](std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    Programme p = covering(seed, 20, 60);
    Fixture a;
    load(*a.lp, p.cols, p.rows);
    ASSERT_EQ(a.lp->solve(), Status::Optimal);
    std::vector<S> cols, rows;
    a.lp->getStatuses(cols, rows);
    ASSERT_EQ(cols.size(), p.cols.size());
    ASSERT_EQ(rows.size(), p.rows.size());

    // The extra row is far from binding, so the optimum stays the same and its slack can be basic.
    p.rows.push_back({-kInf, 100, {0, 1}, {1, 1}});
    Fixture b;
    load(*b.lp, p.cols, p.rows);
    b.lp->setStatuses(cols, rows);  // a row short: ignored
    EXPECT_TRUE(b.lp->getBasicVariables().empty());
    // A basis needs as many basic entries as rows. Marking the new row's slack basic brings the
    // count from 20 to 21 and leaves the basic columns as they were in a.
    rows.push_back(S::Basic);
    b.lp->setStatuses(cols, rows);
    EXPECT_EQ(sorted(b.lp->getBasicVariables()), sorted(a.lp->getBasicVariables()));
    ASSERT_EQ(b.lp->solve(), Status::Optimal);
    EXPECT_NEAR(b.lp->getObjectiveValue(), a.lp->getObjectiveValue(), 1e-7);

    Fixture c;
    load(*c.lp, p.cols, p.rows);
    const std::vector<int> basic = a.lp->getBasicVariables();
    ASSERT_FALSE(basic.empty());
    // Taking one basic column out leaves 20 basic entries for 21 rows. The solve must still start
    // and reach the same optimum.
    cols[static_cast<std::size_t>(basic.front())] = S::AtLower;
    c.lp->setStatuses(cols, rows);
    ASSERT_EQ(c.lp->solve(), Status::Optimal);
    EXPECT_NEAR(c.lp->getObjectiveValue(), a.lp->getObjectiveValue(), 1e-7);
  }
}

// Clones of one programme are made and solved on several threads at once.
TEST(LpHighs, ClonesSolveInParallel) {
  Fixture f;
  const int n = 30;
  std::vector<Col> cols;
  std::vector<RowSpec> rows;
  for (int j = 0; j < n; ++j) cols.push_back({-1.0 - (j % 7), 0, 10});
  for (int i = 0; i < n; ++i) {
    RowSpec r{-kInf, 5.0 + i % 4, {}, {}};
    for (int j = 0; j < n; ++j)
      if ((i * 7 + j * 3) % 5 < 2) {
        r.cols.push_back(j);
        r.values.push_back(1.0 + (i + j) % 3);
      }
    rows.push_back(r);
  }
  load(*f.lp, cols, rows);
  ASSERT_EQ(f.lp->solve(), Status::Optimal);
  const double expected = f.lp->getObjectiveValue();
  // The source is changed after its optimum is recorded, and each clone undoes the change on
  // itself. A clone sharing bounds with the source would show up in the last check, where column 0
  // must still be fixed at 0.
  f.lp->setColBounds(0, 0, 0);

  // Sized before the threads start, so each thread writes its own element and nothing is
  // reallocated or locked.
  std::vector<double> got(8, 0.0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < got.size(); ++t)
    threads.emplace_back([&, t] {
      std::unique_ptr<LpInterface> copy = f.lp->clone();
      copy->setColBounds(0, 0, 10);
      // The large value makes the comparison fail for a clone that did not reach an optimum;
      // checks run on the main thread after the joins.
      got[t] = copy->solve() == Status::Optimal ? copy->getObjectiveValue() : 1e30;
    });
  for (auto& th : threads) th.join();
  for (double v : got) EXPECT_NEAR(v, expected, 1e-7);
  EXPECT_EQ(f.lp->getColUpper(0), 0);
}

// A degenerate covering programme: each of `rows` items covered by columns
// over pseudo-random subsets, with entries of different sizes.
void loadCovering(LpInterface& lp, int rows, int cols) {
  std::vector<Col> c;
  // The rows are equations, so a column with entry 4.5 covers its item at x = 1 / 4.5. Entries of
  // 1, 4.5 and 8 make fractional solutions likely, which the trial tests need.
  std::vector<RowSpec> r(static_cast<std::size_t>(rows), RowSpec{1, 1, {}, {}});
  unsigned state = 12345;
  auto next = [&state] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7fff; };
  for (int j = 0; j < cols; ++j) {
    const int size = 1 + static_cast<int>(next() % 4);
    double cost = 1.0;
    for (int k = 0; k < size; ++k) {
      // The first `rows` columns cover one item each, column j item j, at cost 100, so a feasible
      // start exists. The others cover up to four random items and cost between 1.5 and 19.
      const auto i = static_cast<std::size_t>(j < rows ? j : static_cast<int>(next() % static_cast<unsigned>(rows)));
      if (!r[i].cols.empty() && r[i].cols.back() == j) continue;
      r[i].cols.push_back(j);
      r[i].values.push_back(1.0 + static_cast<double>(next() % 3) * 3.5);
      cost += 0.5 + static_cast<double>(next() % 5);
      if (j < rows) break;
    }
    c.push_back({j < rows ? 100.0 : cost, 0, kInf});
  }
  load(lp, c, r);
}

// A trial on a copy: a row over the first `width` columns with the given
// bounds, or new bounds of column `col`; undone after the solve.
struct Trial {
  int width;
  double lower, upper;
  int col;
};

struct Outcome {
  Status status;
  double objective;
  std::vector<double> x, duals;
};

Outcome runTrial(LpInterface& copy, const void* basis, const Trial& t) {
  // The basis goes in before the row is added, while the copy still has the row count the basis
  // was taken with; afterwards the size would not match and the call would throw.
  copy.setBasis(basis);
  double savedLower = 0, savedUpper = 0;
  if (t.width > 0) {
    std::vector<int> idx;
    std::vector<double> val;
    // The row takes every third column with coefficients 1, 2, 3, 4 in turn. Width 90 reaches
    // column 267, within the 400 that the tests load.
    for (int j = 0; j < t.width; ++j) idx.push_back(3 * j), val.push_back(1.0 + j % 4);
    copy.addRow(t.lower, t.upper, t.width, idx.data(), val.data());
  } else {
    savedLower = copy.getColLower(t.col), savedUpper = copy.getColUpper(t.col);
    copy.setColBounds(t.col, t.lower, t.upper);
  }
  // Braces evaluate their items from left to right, so the solve is done before the objective and
  // vectors are read. The results are copied here because undoing the trial changes the LP's
  // solution vectors.
  Outcome o{copy.solve(), copy.getObjectiveValue(), copy.getColSol(), copy.getDualSol()};
  if (t.width > 0) {
    std::vector<int> mask(static_cast<std::size_t>(copy.getNumRows()), 0);
    // The trial's row was added last, so it is the last one in the mask.
    mask.back() = 1;
    copy.deleteRows(mask);
  } else {
    copy.setColBounds(t.col, savedLower, savedUpper);
  }
  return o;
}

// Started from the source's basis, a trial on a copy ends exactly as on a
// fresh copy, whatever the copy solved before (a recovered run included):
// strong branching reuses its copies and must not depend on which trials a
// copy ran first.
TEST(LpHighs, TrialsFromOneBasisDoNotDependOnTheCopysHistory) {
  Fixture f;
  loadCovering(*f.lp, 40, 400);
  ASSERT_EQ(f.lp->solve(), Status::Optimal);
  const void* basis = f.lp->getBasis();
  // Finds a column with a fractional value, so that the trials raising its lower bound to 1 and
  // fixing it at 0 both cut off the current solution, as the two sides of a branch do.
  const int frac = [&] {
    for (int j = 0; j < f.lp->getNumCols(); ++j)
      if (std::abs(f.lp->getColSol()[j] - std::round(f.lp->getColSol()[j])) > 1e-3) return j;
    return -1;
  }();
  ASSERT_GE(frac, 0);
  const std::vector<Trial> trials{{30, 2, kInf, 0}, {25, -kInf, 1, 0}, {0, 1, kInf, frac}, {0, 0, 0, frac},
                                  {40, 3, kInf, 0}};
  for (std::size_t k = 0; k < trials.size(); ++k) {
    SCOPED_TRACE(::testing::Message() << "trial " << k);
    std::unique_ptr<LpInterface> fresh = f.lp->clone();
    const Outcome expected = runTrial(*fresh, basis, trials[k]);
    std::unique_ptr<LpInterface> used = f.lp->clone();
    // Its first run fails: the retries' seeds must not stay behind.
    bool failed = false;
    // The exchange yields false on the first call and true afterwards, so exactly the first run on
    // this copy fails.
    dynamic_cast<LpHighs&>(*used).setRunHook(
        [&failed](const LpHighs::Attempt&) { return !std::exchange(failed, true); });
    // The other trials run in reverse order, so the copy has a history different from the table's
    // order. Decrementing inside the condition lets the unsigned index reach 0 without wrapping.
    for (std::size_t other = trials.size(); other-- > 0;)
      if (other != k) runTrial(*used, basis, trials[other]);
    ASSERT_TRUE(failed);
    const Outcome got = runTrial(*used, basis, trials[k]);
    // Compared for exact equality, not within a tolerance: the same basis must lead through the
    // same steps to the same bits.
    EXPECT_EQ(got.status, expected.status);
    EXPECT_EQ(got.objective, expected.objective);
    EXPECT_EQ(got.x, expected.x);
    EXPECT_EQ(got.duals, expected.duals);
  }
}

// A capped solve stops with IterationLimit and no retries; stopped on a
// dual feasible basis, its objective lies between the start's and the
// optimum. Clones keep the cap, and 0 lifts it.
TEST(LpHighs, IterationLimitStopsWithALowerBound) {
  Fixture f;
  loadCovering(*f.lp, 40, 400);
  ASSERT_EQ(f.lp->solve(), Status::Optimal);
  EXPECT_FALSE(f.lp->stoppedDualFeasible());
  // A trial only adds a row, which cannot lower a minimum, so the source's objective is a lower
  // end for anything a capped run reports.
  const double start = f.lp->getObjectiveValue();
  const void* basis = f.lp->getBasis();
  unsigned bounded = 0;
  for (const Trial& t : {Trial{40, 3, kInf, 0}, Trial{60, -kInf, 2, 0}, Trial{90, 6, kInf, 0}}) {
    std::unique_ptr<LpInterface> full = f.lp->clone();
    const Outcome optimum = runTrial(*full, basis, t);
    ASSERT_EQ(optimum.status, Status::Optimal);
    for (uint64_t limit : {1u, 2u, 4u}) {
      SCOPED_TRACE(::testing::Message() << "width " << t.width << " limit " << limit);
      std::unique_ptr<LpInterface> copy = f.lp->clone();
      copy->setIterationLimit(limit);
      unsigned runs = 0;
      dynamic_cast<LpHighs&>(*copy).setRunHook([&runs](const LpHighs::Attempt&) { return ++runs, false; });
      const Outcome o = runTrial(*copy, basis, t);
      EXPECT_EQ(runs, 1u);
      // A few iterations can be enough to finish. The full optimum is then required and the limit
      // checks do not apply.
      if (o.status == Status::Optimal) {
        EXPECT_NEAR(o.objective, optimum.objective, 1e-9);
        continue;
      }
      ASSERT_EQ(o.status, Status::IterationLimit);
      // The bound holds only if the run stopped on a dual feasible basis; otherwise the objective
      // says nothing about the optimum and is not compared.
      if (copy->stoppedDualFeasible()) {
        ++bounded;
        EXPECT_LE(o.objective, optimum.objective + 1e-9);
        EXPECT_GE(o.objective, start - 1e-9);
      }
      // The clone is given no limit of its own, so stopping again shows that it took over the cap.
      std::unique_ptr<LpInterface> again = copy->clone();
      EXPECT_EQ(runTrial(*again, basis, t).status, Status::IterationLimit);
      copy->setIterationLimit(0);
      const Outcome lifted = runTrial(*copy, basis, t);
      EXPECT_EQ(lifted.status, Status::Optimal);
      EXPECT_NEAR(lifted.objective, optimum.objective, 1e-9);
      EXPECT_FALSE(copy->stoppedDualFeasible());
    }
  }
  // Guards against a test that passes without checking anything: the bound has to have been
  // compared at least once.
  EXPECT_GT(bounded, 0u) << "no capped solve stopped dual feasible";
}

// A run that reaches the stall limit has gone round in circles: it counts
// as failed and is retried with other seeds, and the solve fails once
// every retry has stalled too. A caller's lower limit just stops the run.
TEST(LpHighs, StalledRunsAreRetried) {
  struct Case {
    uint64_t stall, limit;
    unsigned runs;
    Status status;
  };
  const unsigned retries = Settings{}.Lp_MaxIterationsRecover;
  // With a stall limit of 2 every run fails, giving the first run plus all retries. With a
  // caller's limit of 1 the run ends before it can stall, so it reports IterationLimit after one
  // run.
  for (const Case& c : {Case{0, 0, 1, Status::Optimal}, Case{2, 0, retries + 1, Status::Error},
                        Case{2, 1, 1, Status::IterationLimit}}) {
    SCOPED_TRACE(::testing::Message() << "stall " << c.stall << " limit " << c.limit);
    Fixture f(retries);
    loadCovering(*f.lp, 40, 400);
    f.lp->setIterationLimit(c.limit);
    f.lp->setStallLimit(c.stall);
    unsigned runs = 0;
    f.lp->setRunHook([&runs](const LpHighs::Attempt&) { return ++runs, false; });
    EXPECT_EQ(f.lp->solve(), c.status);
    EXPECT_EQ(runs, c.runs);
    // The programme is left as it was: without the limits it solves.
    f.lp->setIterationLimit(0);
    f.lp->setStallLimit(0);
    EXPECT_EQ(f.lp->solve(), Status::Optimal);
  }
}

// A raised stop ends a run at once: the solve fails as interrupted,
// without the retries of a numerical failure, and solves again once the
// stop is lowered.
TEST(LpHighs, TheStopEndsARunWithoutRetries) {
  Fixture f;
  loadCovering(*f.lp, 40, 400);
  unsigned runs = 0;
  f.lp->setRunHook([&runs](const LpHighs::Attempt&) { return ++runs, false; });
  // The clock is set to have started two seconds ago with one second allowed, so the time is
  // already up when the solve begins. Below, a limit of 0 takes the stop away again.
  f.exec->stop.setTimeLimit(Timer::now() - std::chrono::seconds(2), 1);
  EXPECT_EQ(f.lp->solve(), Status::Error);
  EXPECT_TRUE(f.lp->interrupted());
  EXPECT_EQ(runs, 1u);
  f.exec->stop.setTimeLimit(Timer::now(), 0);
  EXPECT_EQ(f.lp->solve(), Status::Optimal);
  EXPECT_FALSE(f.lp->interrupted());
}

}  // namespace
}  // namespace ravlen::lp
