/*
 * Runs the model facade against a scripted solver and scripted file functions, so that its
 * bookkeeping can be checked without a real search or real model files. The fixture installs both
 * fakes through the seams before a test and puts the earlier ones back afterwards. Tests steer the
 * fakes through the globals config and files, and read back what happened from events,
 * conversions, files.writes and the log files. The solver fake copies its costs when it is built,
 * so config.costs must be set before solve(). The death tests at the end run solves in child
 * processes and judge them by exit status and standard error, with a few hand-written signal
 * handlers standing before or after the module's own.
 */
#include "model/model.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/test_util.hpp"

namespace ravlen {
namespace {

namespace fs = std::filesystem;
using test::cat;
using test::edge;
using test::render;
using Domain = IVariable::Domain;
using Sense = IConstraint::Sense;

VertexId vid(uint32_t v) { return makeId<VertexId>(v); }

// A file that cannot be opened gives an empty string and no error, so a search for expected text
// then fails at the caller's check.
std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// ---- A fake top-level solver, installed through the seam ----------------

struct FakeConfig {
  // Read by fakeFactory, before any solver exists: the two throwing values make the build itself
  // fail, once with a std::exception and once with something else.
  enum class Build { Ok, ThrowStd, ThrowOther } build = Build::Ok;
  // Read inside FakeSolver::solve, when the solver is already built and owned by the model, so a
  // failure here differs from a failed build in what it leaves behind.
  enum class Run { Ok, ThrowStd, Fpe, Segv } run = Run::Ok;
  bool result = true;
  std::vector<double> costs;  // one solution per cost
};
// These globals carry settings into the fakes and observations out of them, because the seams take
// plain functions. SetUp resets them, so serial numbers and counts start afresh in each test.
FakeConfig config;
std::vector<std::string> events;
int serials = 0;
// Counts the calls of getISolutions, which shows whether the facade answered from its cache or
// asked the solver again.
int conversions = 0;

// Keeps references to the model and the Logger, as a real solver may, and uses the Logger even in
// its destructor. A facade that destroyed the Logger first would show up in the events and in the
// log text.
class FakeSolver : public SolverInterface {
 public:
  // The serial is taken by pre-increment, so the first solver of a test is number 1. The costs are
  // copied here, and a later change of config.costs affects only solvers built after it.
  FakeSolver(const IModel& model, Logger& logger)
      : model_(model), logger_(logger), serial_(++serials), costs_(config.costs) {
    events.push_back(cat("build ", serial_, logger_is_current() ? " on the current logger" : ""));
    logger_.asyncLogger->info("fake solver {} built", serial_);
  }
  ~FakeSolver() override {
    // The Logger this solver refers to must still be alive: it would have
    // cleared ravlen::logger when destroyed.
    events.push_back(cat("teardown ", serial_, logger_is_current() ? " (its logger alive)" : " (logger gone)"));
    logger_.asyncLogger->info("fake solver {} torn down", serial_);
  }
  // The time point is ignored. The raised signals are expected to end the process through the
  // installed handlers; were a handler to return, the break would lead on to the configured
  // result.
  bool solve(Timer::TimePoint) override {
    events.push_back(cat("solve ", serial_));
    switch (config.run) {
      case FakeConfig::Run::ThrowStd: throw std::logic_error("Unknown branch decision");
      case FakeConfig::Run::Fpe: ::raise(SIGFPE); break;
      case FakeConfig::Run::Segv: ::raise(SIGSEGV); break;
      case FakeConfig::Run::Ok: break;
    }
    return config.result;
  }
  // Makes one solution per cost, in the order given, without sorting. The cost doubles as the
  // value of the first variable, so costs {1.0, 2.0} give two solutions with x0 at 1.0 and 2.0.
  // The solutions point at the model's own items, which lets a test compare addresses.
  std::vector<ISolution> getISolutions() override {
    ++conversions;
    std::vector<ISolution> out;
    for (double c : costs_) {
      ISolution s{c, {}, {}};
      if (!model_.subproblems().empty()) {
        const ISubproblem& sp = model_.subproblems()[0];
        // Takes the first edge of the graph without a check, so a model with a subproblem needs at
        // least one edge in that graph when its solutions are read.
        s.paths.emplace_back(sp, std::vector<const IEdge*>{&sp.graph->edges[0]}, 1.0);
      }
      if (!model_.variables().empty()) s.variables.push_back({&model_.variables()[0], c});
      out.push_back(std::move(s));
    }
    return out;
  }

 private:
  // Compares addresses only, so the process-wide pointer may be null or belong to another Logger
  // without harm.
  bool logger_is_current() const { return ravlen::logger.load() == &logger_; }
  const IModel& model_;
  Logger& logger_;
  int serial_;
  std::vector<double> costs_;
};

// Records its call before it may throw, so a failed build still leaves "factory" in the events but
// no "build" entry.
std::unique_ptr<SolverInterface> fakeFactory(const IModel& model, Logger& logger) {
  events.push_back("factory");
  if (config.build == FakeConfig::Build::ThrowStd) throw std::logic_error("Graph type not supported");
  // An int is no std::exception, so it reaches the facade's "Unknown exception" branch and must
  // come out of solve() as the same int.
  if (config.build == FakeConfig::Build::ThrowOther) throw 42;
  return std::make_unique<FakeSolver>(model, logger);
}

// ---- Fake model files, installed through the seam -----------------------

struct FakeFiles {
  // When false, the graph read throws before it adds anything, as for a missing file.
  bool exists = true;
  bool malformed = false;  // the linear part fails after the graphs were read
  // The call is recorded before it fails, so a test can see that the graph part was tried and that
  // nothing followed it.
  bool failGraphWrite = false;
  std::vector<std::string> writes;
};
FakeFiles files;

// Builds the path 0>1>2>3 with three edges, where populate() makes two, so the edge count tells
// whether a model holds the read items or its old ones.
void fakeReadGraphs(IModel& m, std::string_view) {
  if (!files.exists) throw std::domain_error("File could not open");
  const IGraph& g = m.addGraph({edge(0, 0, 1), edge(1, 1, 2), edge(2, 2, 3)}, {}, {}, {}, IGraph::PathSense::Simple);
  m.addSubproblem(g, vid(0), vid(3), 1.0, 0.0, 2.0, Domain::Integer, {}, {});
}
// Must run after fakeReadGraphs, since the constraint uses subproblem 0. The variable is added
// before the malformed case throws, so the failure comes with items already read, which is the
// harder case for keeping the old model.
void fakeReadLinearModel(IModel& m, std::string_view) {
  const IVariable& v = m.addVariable(3.0, 0.0, 1.0, Domain::Continuous);
  if (files.malformed) throw std::logic_error("unknown variable domain");
  m += v + m.subproblems()[0] <= 1.0;
}
void fakeWriteGraphs(const IModel& m, std::string_view path) {
  files.writes.push_back(cat("graphs ", path, " ", m.graphs().size()));
  if (files.failGraphWrite) throw std::domain_error("File could not open");
}
void fakeWriteLinearModel(const IModel& m, std::string_view path) {
  files.writes.push_back(cat("linear ", path, " ", m.constraints().size()));
}

// Gives each test a folder of its own and the two fakes, and restores the process-wide seams
// afterwards so that tests do not affect one another.
class Facade : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep the folders of parallel runs apart, and also
    // those of death-test children, which have their own process id.
    dir_ = fs::temp_directory_path() /
           cat("ravlen_model_", ::getpid(), "_", ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left, since the tests search
    // whole log files for text.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    config = FakeConfig{};
    files = FakeFiles{};
    events.clear();
    serials = 0;
    conversions = 0;
    // The setters return what was installed before; TearDown needs these values to put it back.
    previousFactory_ = setSolverFactory(&fakeFactory);
    previousIO_ = setModelIO({&fakeWriteGraphs, &fakeWriteLinearModel, &fakeReadGraphs, &fakeReadLinearModel});
  }
  void TearDown() override {
    setSolverFactory(previousFactory_);
    setModelIO(previousIO_);
    fs::remove_all(dir_);
  }

  // A quiet console, the log file at info under the test's folder.
  void quiet(IModel& m, const std::string& logName = "ravlen.log") {
    m.setParam("LogLevel", 6);
    m.setParam("LogLevelFile", 2);
    m.setParam("LogFilepath", (dir_ / logName).string());
  }

  // One graph 0>1>2, one subproblem, two variables.
  static void populate(IModel& m) {
    // Two edge costs for two edges, since the counts must match; the empty vertex costs and
    // resources are accepted as none given.
    const IGraph& g = m.addGraph({edge(0, 0, 1), edge(1, 1, 2)}, {1.0, 2.0}, {}, {}, IGraph::PathSense::Simple);
    m.addSubproblem(g, vid(0), vid(2), 1.0, 0.0, 1.0, Domain::Binary, {}, {});
    m.addVariable(1.0, 0.0, 1.0, Domain::Binary);
    m.addVariable(2.0, 0.0, 5.0, Domain::Integer);
  }

  fs::path dir_;
  SolverFactory previousFactory_ = nullptr;
  ModelIOFunctions previousIO_;
};

// ---- Building ----------------------------------------------------------------

TEST_F(Facade, NewModel) {
  IModel m;
  EXPECT_EQ(m.settings().LogFilepath, "logs/ravlen.log");
  EXPECT_EQ(m.settings().LogLevel, 2u);
  EXPECT_TRUE(m.graphs().empty());
  EXPECT_TRUE(m.subproblems().empty());
  EXPECT_TRUE(m.variables().empty());
  EXPECT_TRUE(m.constraints().empty());
  EXPECT_EQ(m.solver(), nullptr);
  // Without a solver there are no solutions.
  EXPECT_EQ(m.getNumSolutions(), 0u);
  // An index past the end gives null, and here even index 0 is past the end.
  EXPECT_EQ(m.getSolution(0), nullptr);
  EXPECT_TRUE(m.getSolutions().empty());
}

TEST_F(Facade, GraphIdsStampedAndDenseAcrossFailedAdds) {
  IModel m;
  const IGraph& g0 = m.addGraph({edge(0, 0, 1)}, {}, {}, {}, IGraph::PathSense::Simple);
  try {
    // Two costs for one edge are refused. The next graph then gets id 1, which shows that the
    // refused one used up no id.
    m.addGraph({edge(0, 0, 1)}, {1.0, 2.0}, {}, {}, IGraph::PathSense::Simple);
    FAIL();
  } catch (const std::domain_error& e) {
    EXPECT_STREQ(e.what(), "edges and edge costs must have same dimension");
  }
  EXPECT_EQ(m.graphs().size(), 1u);
  // The edges 0>2 and 2>1 name vertices out of order; the graph still has the three vertices 0, 1
  // and 2.
  const IGraph& g1 = m.addGraph({edge(0, 0, 2), edge(1, 2, 1)}, {}, {}, {}, IGraph::PathSense::NoneType);
  const IGraph& g2 = m.addGraph({}, {}, {}, {}, IGraph::PathSense::Simple);
  EXPECT_EQ(idValue(g0.id), 0u);
  EXPECT_EQ(idValue(g1.id), 1u);
  EXPECT_EQ(idValue(g2.id), 2u);
  // The edges were given without this graph's id, so the value 1 must have been stamped on them
  // when the graph was added.
  for (const IEdge& e : g1.edges) EXPECT_EQ(idValue(e.graphId), 1u);
  EXPECT_EQ(g1.vertices.size(), 3u);
  // Earlier items never move.
  EXPECT_EQ(&m.graphs()[0], &g0);
}

TEST_F(Facade, OtherIdsDenseAcrossFailedAdds) {
  IModel m;
  populate(m);
  const IGraph& g = m.graphs()[0];
  const IResource cap(IResource::ConsumptionType::Edge, {1, 1}, IResource::BoundsType::Global, 5, "cap");
  const IGraph& withResource = m.addGraph({edge(0, 0, 1), edge(1, 1, 2)}, {}, {}, {cap}, IGraph::PathSense::Simple);
  // A rule error: nothing stored.
  EXPECT_THROW(m.addSubproblem(withResource, vid(0), vid(2), 1, 0, 1, Domain::Binary,
                               {IRule(IRule::Type::MutuallyExclusiveSets, {"cap"}, "m")}, {}),
               std::domain_error);
  // populate() made subproblem 0, and the refused one above used no id, so this one is 1.
  const ISubproblem& s1 = m.addSubproblem(g, vid(1), vid(2), 1, 0, 1, Domain::Binary, {}, {});
  EXPECT_EQ(idValue(s1.id), 1u);
  EXPECT_EQ(s1.graph, &g);

  // A constraint on an unknown variable: nothing stored.
  EXPECT_THROW(m.addConstraint({{1.0, makeId<VariableId>(9)}}, {}, {}, Sense::LessEqual, 1.0, false), std::domain_error);
  const IConstraint& c0 = m.addConstraint({{1.0, makeId<VariableId>(1)}}, {}, {}, Sense::LessEqual, 1.0, true);
  EXPECT_EQ(idValue(c0.id), 0u);
  EXPECT_TRUE(c0.lazy);

  const IVariable& v2 = m.addVariable(0, 0, 1, Domain::Continuous);
  EXPECT_EQ(idValue(v2.id), 2u);
}

TEST_F(Facade, AppendingConstraints) {
  IModel m;
  populate(m);
  const IVariable& x = m.variables()[0];
  const IVariable& y = m.variables()[1];
  m += x + y <= 1.0;  // temporary: moved in
  IConstraint given = x - y >= 0.0;
  // An id set by the caller is not kept: the stored copy gets the next id, 1, while the caller's
  // object goes on showing 77.
  given.id = makeId<ConstraintId>(77);
  // Adding the constant 0.0 turns the variable into an expression without adding a term, as the
  // rendered single term 1*x0 shows.
  IConstraint lazy(x + 0.0 == 1.0, true);
  m += given;  // constant reference: copied
  m += std::move(lazy);
  ASSERT_EQ(m.constraints().size(), 3u);
  EXPECT_EQ(render(m.constraints()[0]), "m[1*x0 1*x1] s[] {} <= 1 id=0");
  // The right-hand side is a negative zero, which equals 0 in comparisons; only the rendered text
  // tells them apart.
  EXPECT_EQ(render(m.constraints()[1]), "m[1*x0 -1*x1] s[] {} >= -0 id=1");
  EXPECT_EQ(render(given), "m[1*x0 -1*x1] s[] {} >= -0 id=77") << "the given constraint is unchanged";
  EXPECT_EQ(render(m.constraints()[2]), "m[1*x0] s[] {} == 1 id=2 lazy");
}

// Input checks when an item is added, with nothing added.
TEST_F(Facade, InputChecksTable) {
  IModel m;
  populate(m);
  IModel other;
  // The edge 1>5 gives this graph a vertex 5, used below as a vertex that exists in its own model
  // but lies beyond the three vertices of graph 0 here.
  const IGraph& foreign = other.addGraph({edge(0, 0, 1), edge(1, 1, 5)}, {}, {}, {}, IGraph::PathSense::Simple);
  const IGraph& g = m.graphs()[0];  // 3 vertices, 2 edges
  const IGraph copy = g;            // equal data, not this model's graph
  // Both helpers take the graph id apart from the item's id, so a term can be filed under a key
  // that its own graph id contradicts.
  auto vertexTerm = [](uint32_t v, uint32_t graph) { return ITerm<IVertex>{1.0, test::vertex(v, graph)}; };
  auto edgeTerm = [](uint32_t e, uint32_t graph) { return ITerm<IEdge>{1.0, test::edge(e, 0, 1, graph)}; };
  auto graphExprs = [](uint32_t key, std::vector<ITerm<IVertex>> v, std::vector<ITerm<IEdge>> e) {
    GraphExprs out;
    out[makeId<GraphId>(key)] = LinearGraphExpr{std::move(v), std::move(e)};
    return out;
  };
  const uint32_t U = kUnassignedId;
  struct Case {
    const char* name;
    std::function<void()> add;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"edge source unassigned", [&] { m.addGraph({edge(0, U, 1)}, {}, {}, {}, IGraph::PathSense::Simple); },
       "Edge endpoint must be a vertex id below 4294967295"},
      {"edge target unassigned", [&] { m.addGraph({edge(0, 0, 1), edge(1, 1, U)}, {}, {}, {}, IGraph::PathSense::Simple); },
       "Edge endpoint must be a vertex id below 4294967295"},
      {"subproblem on another model's graph",
       [&] { m.addSubproblem(foreign, vid(0), vid(1), 1, 0, 1, Domain::Binary, {}, {}); },
       "Subproblem graph is not a graph of this model"},
      {"subproblem on a copy of a graph", [&] { m.addSubproblem(copy, vid(0), vid(1), 1, 0, 1, Domain::Binary, {}, {}); },
       "Subproblem graph is not a graph of this model"},
      {"source beyond the vertices", [&] { m.addSubproblem(g, vid(3), vid(1), 1, 0, 1, Domain::Binary, {}, {}); },
       "Subproblem source is not a vertex of its graph"},
      {"target unassigned", [&] { m.addSubproblem(g, vid(0), vid(U), 1, 0, 1, Domain::Binary, {}, {}); },
       "Subproblem target is not a vertex of its graph"},
      {"unknown variable", [&] { m.addConstraint({{1.0, makeId<VariableId>(2)}}, {}, {}, Sense::Equal, 0, false); },
       "Constraint refers to a master variable that the model does not have"},
      {"unknown subproblem", [&] { m.addConstraint({}, {{1.0, makeId<SubproblemId>(1)}}, {}, Sense::Equal, 0, false); },
       "Constraint refers to a subproblem that the model does not have"},
      {"unknown graph", [&] { m.addConstraint({}, {}, graphExprs(1, {vertexTerm(0, 1)}, {}), Sense::Equal, 0, false); },
       "Constraint refers to a graph that the model does not have"},
      {"unassigned graph key", [&] { m.addConstraint({}, {}, graphExprs(U, {vertexTerm(0, U)}, {}), Sense::Equal, 0, false); },
       "Constraint refers to a graph that the model does not have"},
      {"vertex beyond the graph", [&] { m.addConstraint({}, {}, graphExprs(0, {vertexTerm(3, 0)}, {}), Sense::Equal, 0, false); },
       "Constraint refers to a vertex that its graph does not have"},
      {"vertex filed under another graph",
       [&] { m.addConstraint({}, {}, graphExprs(0, {vertexTerm(0, 5)}, {}), Sense::Equal, 0, false); },
       "Constraint refers to a vertex that its graph does not have"},
      {"edge beyond the graph", [&] { m.addConstraint({}, {}, graphExprs(0, {}, {edgeTerm(2, 0)}), Sense::Equal, 0, false); },
       "Constraint refers to an edge that its graph does not have"},
      // Terms carry ids only: a vertex of another model counts by its ids.
      {"operator+= with a vertex beyond the graph", [&] { m += (foreign.vertices[5] <= 1.0); },
       "Constraint refers to a vertex that its graph does not have"},
      {"operator+= (copy) with an unknown variable",
       [&] {
         // A named constant makes operator+= take its copying overload, so both overloads are
         // shown to run the check.
         const IConstraint c = test::variable(7) >= 0.0;
         m += c;
       },
       "Constraint refers to a master variable that the model does not have"},
  };
  // The cases share one model, so a refusal that stored something would also upset the counts of
  // the cases after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.add();
      ADD_FAILURE() << "accepted";
    } catch (const std::domain_error& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    EXPECT_EQ(m.graphs().size(), 1u);
    EXPECT_EQ(m.subproblems().size(), 1u);
    EXPECT_EQ(m.variables().size(), 2u);
    EXPECT_EQ(m.constraints().size(), 0u);
  }
  // The checks let the valid forms through.
  m += (g.vertices[2] + g.edges[1] + m.subproblems()[0] + m.variables()[1] <= 4.0);
  // Id 0 after all the refused constraints above: none of them consumed an id.
  EXPECT_EQ(idValue(m.constraints()[0].id), 0u);
  // The edges run 0>1>2, so no path leads from 2 to 0. The subproblem is still accepted, because
  // the endpoints only have to be vertices of the graph.
  EXPECT_EQ(idValue(m.addSubproblem(g, vid(2), vid(0), 1, 0, 1, Domain::Binary, {}, {}).id), 1u);
}

TEST_F(Facade, SetParam) {
  IModel m;
  // The literal picks the int overload although the setting is unsigned, and the name is matched
  // in lower case; the next lines do the same for the other overloads and spellings.
  m.setParam("numthreads", 3);
  m.setParam("MIPGAP", 0.5);
  m.setParam("Master_Cut_UseSubsetRow", true);
  m.setParam("LogFilepath", std::string_view("x.log"));
  m.setParam("Master_PrintFrequency", 4u);
  EXPECT_EQ(m.settings().NumThreads, 3u);
  EXPECT_EQ(m.settings().MIPGap, 0.5);
  EXPECT_TRUE(m.settings().Master_Cut_UseSubsetRow);
  EXPECT_EQ(m.settings().LogFilepath, "x.log");
  EXPECT_EQ(m.settings().Master_PrintFrequency, 4u);
  try {
    m.setParam("NoSuchKey", 1);
    FAIL();
  } catch (const std::domain_error& e) {
    // The message repeats the name as the caller spelled it.
    EXPECT_STREQ(e.what(), "Unknown parameter name, NoSuchKey");
  }
}

// ---- Seams not yet implemented -------------------------------------------------

TEST_F(Facade, NotImplementedWithoutSeams) {
  setSolverFactory(nullptr);
  setModelIO({});
  {
    // The inner scope ends the model, and its Logger with it, before the log file is read below.
    IModel m;
    quiet(m);
    populate(m);
    try {
      m.solve();
      FAIL();
    } catch (const std::domain_error& e) {
      EXPECT_STREQ(e.what(), "Not implemented!");
    }
    // The factory seam is consulted only after the Logger is in place, so the failure is logged
    // even though no solver comes of it.
    EXPECT_EQ(m.solver(), nullptr);
    EXPECT_THROW(m.write((dir_ / "m.lp").string()), std::domain_error);
    try {
      m.read((dir_ / "m.lp").string());
      FAIL();
    } catch (const std::domain_error& e) {
      EXPECT_STREQ(e.what(), "Not implemented!");
    }
    EXPECT_EQ(m.graphs().size(), 1u) << "a refused read leaves the model as it was";
  }
  EXPECT_NE(readFile(dir_ / "ravlen.log").find("Exception: Not implemented!"), std::string::npos);
}

// ---- The solve sequence with the fake solver -----------------------------------

TEST_F(Facade, SolveSequenceAndReplacementOrder) {
  {
    IModel m;
    quiet(m, "first.log");
    populate(m);
    EXPECT_TRUE(m.solve());
    const SolverInterface* first = m.solver();
    ASSERT_NE(first, nullptr);
    Logger* firstLogger = ravlen::logger.load();
    ASSERT_NE(firstLogger, nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"factory", "build 1 on the current logger", "solve 1"}));

    events.clear();
    config.result = false;
    // A second file keeps the two solves' logs apart, so the text found in each can be tied to the
    // Logger that wrote it.
    m.setParam("LogFilepath", (dir_ / "second.log").string());
    EXPECT_FALSE(m.solve());
    // The old solver goes first, while its Logger is alive, then the new one is built.
    EXPECT_EQ(events, (std::vector<std::string>{"teardown 1 (its logger alive)", "factory",
                                                "build 2 on the current logger", "solve 2"}));
    EXPECT_NE(m.solver(), nullptr);
    EXPECT_NE(ravlen::logger.load(), nullptr);

    // The handlers stay installed after the solve.
    for (int sig : {SIGFPE, SIGSEGV}) {
      // With a null new action, sigaction only reports the current one and changes nothing.
      struct sigaction current {};
      ::sigaction(sig, nullptr, &current);
      EXPECT_TRUE(current.sa_flags & SA_SIGINFO);
      EXPECT_EQ(current.sa_sigaction, &handleSignal);
    }
    // Leaves the events empty, so that what is compared after the scope comes from the model's
    // destruction alone.
    events.clear();
  }
  // Destruction: the solver first, while its Logger is alive; the Logger clears ravlen::logger.
  EXPECT_EQ(events, (std::vector<std::string>{"teardown 2 (its logger alive)"}));
  EXPECT_EQ(ravlen::logger.load(), nullptr);

  const std::string first = readFile(dir_ / "first.log");
  const std::string second = readFile(dir_ / "second.log");
  EXPECT_NE(first.find("Ravlen Optimisation Solver, version " RAVLEN_VERSION), std::string::npos);
  EXPECT_NE(first.find("fake solver 1 built"), std::string::npos);
  // The teardown logged through the first Logger, so that Logger outlived the solver.
  EXPECT_NE(first.find("fake solver 1 torn down"), std::string::npos);
  // The literal pins the value that RAVLEN_VERSION must have, which the check with the macro
  // itself cannot do.
  EXPECT_NE(second.find("version 0.1.0"), std::string::npos);
  EXPECT_NE(second.find("fake solver 2 torn down"), std::string::npos);
  EXPECT_EQ(second.find("Exception"), std::string::npos);
}

TEST_F(Facade, BuildFailureIsLoggedAndLeavesAUsableModel) {
  {
    IModel m;
    quiet(m, "a.log");
    populate(m);
    config.costs = {4.0};
    m.solve();
    EXPECT_EQ(m.getNumSolutions(), 1u);

    config.build = FakeConfig::Build::ThrowStd;
    m.setParam("LogFilepath", (dir_ / "b.log").string());
    try {
      m.solve();
      FAIL();
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "Graph type not supported");
    }
    // The old solver has to go before the new Logger takes over, so a failed build cannot fall
    // back on it.
    EXPECT_EQ(m.solver(), nullptr) << "the old solver was torn down with its Logger";
    EXPECT_EQ(m.getNumSolutions(), 0u) << "no solutions of the earlier solve";
    EXPECT_EQ(m.getSolution(0), nullptr);

    config.build = FakeConfig::Build::ThrowOther;
    m.setParam("LogFilepath", (dir_ / "c.log").string());
    try {
      m.solve();
      // Catching by the thrown type shows that the exception was passed on as it was, not wrapped.
      FAIL();
    } catch (int code) {
      EXPECT_EQ(code, 42);
    }

    // The model is still usable: the next solve works.
    config.build = FakeConfig::Build::Ok;
    config.costs = {6.0};
    m.setParam("LogFilepath", (dir_ / "d.log").string());
    EXPECT_TRUE(m.solve());
    ASSERT_EQ(m.getNumSolutions(), 1u);
    EXPECT_EQ(m.getSolution(0)->cost, 6.0);
  }
  EXPECT_NE(readFile(dir_ / "b.log").find("Exception: Graph type not supported"), std::string::npos);
  EXPECT_NE(readFile(dir_ / "c.log").find("Unknown exception"), std::string::npos);
  // Leaving out the first letter matches both "Exception: ..." and "Unknown exception".
  EXPECT_EQ(readFile(dir_ / "d.log").find("xception"), std::string::npos);
}

TEST_F(Facade, RunFailureKeepsTheNewSolver) {
  {
    IModel m;
    quiet(m);
    populate(m);
    config.run = FakeConfig::Run::ThrowStd;
    config.costs = {1.0};
    EXPECT_THROW(m.solve(), std::logic_error);
    // The solver was stored before its run began, so an exception from the run leaves it in place,
    // with whatever solutions it can report.
    ASSERT_NE(m.solver(), nullptr);
    EXPECT_EQ(m.getNumSolutions(), 1u);  // read from the solver that failed in its search
  }
  EXPECT_NE(readFile(dir_ / "ravlen.log").find("Exception: Unknown branch decision"), std::string::npos);
}

TEST_F(Facade, LoggerFailureChangesNothing) {
  IModel m;
  quiet(m);
  populate(m);
  config.costs = {2.0};
  m.solve();
  const SolverInterface* solver = m.solver();
  Logger* current = ravlen::logger.load();
  // Fills the cache before the failing solve, so that an emptied cache would show as another
  // address or a second conversion.
  const ISolution* cached = m.getSolution(0);
  events.clear();

  // setParam refuses a bad level, so the Logger fails on its file: a
  // regular file stands where its folder should be.
  { std::ofstream(dir_ / "taken") << "x"; }
  m.setParam("LogFilepath", (dir_ / "taken" / "ravlen.log").string());
  try {
    m.solve();
    FAIL();
  } catch (const std::exception& e) {
    // The text of the message belongs to the logging library, so only the folder name from the
    // path is looked for.
    EXPECT_NE(std::string(e.what()).find("taken"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(events.empty()) << "no teardown, no build";
  EXPECT_EQ(m.solver(), solver);
  EXPECT_EQ(ravlen::logger.load(), current);
  EXPECT_EQ(m.getSolution(0), cached);
  EXPECT_EQ(conversions, 1);

  // Puts back a log path that can be opened, and the next solve then works.
  quiet(m);
  EXPECT_NO_THROW(m.solve());
}

// Each solve empties the solution cache; earlier solutions are retired, not freed.
TEST_F(Facade, SolutionCache) {
  IModel m;
  quiet(m);
  populate(m);
  config.costs = {1.0, 2.0};
  m.solve();
  EXPECT_EQ(conversions, 0) << "converted only when first read";
  ASSERT_EQ(m.getNumSolutions(), 2u);
  EXPECT_EQ(m.getNumSolutions(), 2u);
  EXPECT_EQ(m.getSolutions().size(), 2u);
  EXPECT_EQ(conversions, 1) << "later reads use the cache";
  const ISolution* first = m.getSolution(0);
  ASSERT_NE(first, nullptr);
  // Two solutions have the indices 0 and 1, so 2 is the first index out of range.
  EXPECT_EQ(m.getSolution(2), nullptr);
  EXPECT_EQ(first->cost, 1.0);
  EXPECT_EQ(first->paths[0].subproblem, &m.subproblems()[0]);
  EXPECT_EQ(first->paths[0].edges[0], &m.graphs()[0].edges[0]);
  EXPECT_EQ(first->variables[0].variable, &m.variables()[0]);

  // Adding items after a solve changes neither the solver nor the cache.
  m.addVariable(0, 0, 1, Domain::Binary);
  EXPECT_EQ(m.getSolution(0), first);

  config.costs = {5.0};
  m.solve();
  ASSERT_EQ(m.getNumSolutions(), 1u);
  EXPECT_EQ(m.getSolution(0)->cost, 5.0) << "never the first solve's solutions";
  // One conversion for each solve whose solutions were read: two so far.
  EXPECT_EQ(conversions, 2);
  // The earlier solution is retired, still readable with its own values.
  EXPECT_EQ(first->cost, 1.0);
  EXPECT_EQ(first->paths[0].subproblem, &m.subproblems()[0]);

  // A solve whose solutions were never read retires nothing and works too.
  config.costs = {};
  m.solve();
  EXPECT_EQ(m.getNumSolutions(), 0u);
  // Still readable after two further solves, so retired solutions outlast more than the next
  // solve.
  EXPECT_EQ(first->cost, 1.0);
}

// ---- Model files --------------------------------------------------------------------

TEST_F(Facade, WriteCallsGraphsThenLinearPart) {
  IModel m;
  populate(m);
  m.write("model.lp");
  // The trailing numbers are the graph count and the constraint count that the fakes saw:
  // populate() adds one graph and no constraint.
  EXPECT_EQ(files.writes, (std::vector<std::string>{"graphs model.lp 1", "linear model.lp 0"}));
  files.writes.clear();
  files.failGraphWrite = true;
  EXPECT_THROW(m.write("model.lp"), std::domain_error);
  EXPECT_EQ(files.writes, (std::vector<std::string>{"graphs model.lp 1"})) << "no linear part after a failure";
}

// read replaces the items only on success.
TEST_F(Facade, ReadReplacesItemsOnlyOnSuccess) {
  IModel m;
  quiet(m);
  populate(m);
  // Adds a constraint so that all four item queues are non-empty and a loss in any of them would
  // show.
  m += m.variables()[0] <= 1.0;
  m.setParam("NumThreads", 5);
  config.costs = {1.0};
  m.solve();
  const ISolution* solution = m.getSolution(0);
  const IGraph* graph = &m.graphs()[0];
  const SolverInterface* solver = m.solver();

  for (const bool malformed : {false, true}) {
    SCOPED_TRACE(malformed ? "malformed file" : "missing file");
    // With exists false the graph read fails at once; with both flags true the graphs are read and
    // the linear part then fails.
    files.exists = malformed;
    files.malformed = malformed;
    EXPECT_ANY_THROW(m.read("model.lp"));
    EXPECT_EQ(m.graphs().size(), 1u);
    // The same address, not just the same count: the graph was neither rebuilt nor moved by the
    // failed read.
    EXPECT_EQ(&m.graphs()[0], graph);
    EXPECT_EQ(m.subproblems().size(), 1u);
    EXPECT_EQ(m.variables().size(), 2u);
    EXPECT_EQ(m.constraints().size(), 1u);
    EXPECT_EQ(m.solver(), solver);
    EXPECT_EQ(m.getSolution(0), solution);
  }

  files = FakeFiles{};
  events.clear();
  m.read("model.lp");
  EXPECT_EQ(events, (std::vector<std::string>{"teardown 1 (its logger alive)"}));
  EXPECT_EQ(m.solver(), nullptr);
  EXPECT_EQ(m.getNumSolutions(), 0u);
  ASSERT_EQ(m.graphs().size(), 1u);
  EXPECT_EQ(idValue(m.graphs()[0].id), 0u);
  EXPECT_EQ(m.graphs()[0].edges.size(), 3u);
  // The subproblem was built while the items were being read into fresh queues, and its graph
  // pointer must still be right once those queues have become the model's.
  EXPECT_EQ(m.subproblems()[0].graph, &m.graphs()[0]) << "points into this model's graphs";
  ASSERT_EQ(m.variables().size(), 1u);
  EXPECT_EQ(m.variables()[0].domain, Domain::Continuous);
  ASSERT_EQ(m.constraints().size(), 1u);
  EXPECT_EQ(render(m.constraints()[0]), "m[1*x0] s[1*s0] {} <= 1 id=0");
  EXPECT_EQ(m.settings().NumThreads, 5u) << "settings are kept";
  // Ids go on densely from the read items.
  EXPECT_EQ(idValue(m.addVariable(0, 0, 1, Domain::Binary).id), 1u);
  EXPECT_TRUE(m.solve());
}

// ---- Fatal signals -------------------------------------------------------------------

class FacadeDeathTest : public Facade {};

TEST_F(FacadeDeathTest, SignalsEndTheProcessWithTheirMessage) {
  // In this style the child starts the test program anew instead of only forking, which suits code
  // that runs threads such as the Logger's.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto solveWith = [this](FakeConfig::Run run) {
    IModel m;
    quiet(m);
    populate(m);
    config.run = run;
    m.solve();
  };
  // The anchors demand that standard error holds the message and nothing else, so console output
  // or a second message would fail the test.
  EXPECT_EXIT(solveWith(FakeConfig::Run::Fpe), ::testing::KilledBySignal(SIGFPE), "^Floating-point exception\n$");
  EXPECT_EXIT(solveWith(FakeConfig::Run::Segv), ::testing::KilledBySignal(SIGSEGV), "^Segmentation violation\n$");
  // Installed by a solve, the handlers stay after it.
  EXPECT_EXIT(
      {
        solveWith(FakeConfig::Run::Ok);
        ::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "Segmentation violation");
  // A real fault, not a raised signal.
  EXPECT_EXIT(
      {
        installSignalHandlers();
        // A page without access rights: a genuine fault under every build.
        void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(page, MAP_FAILED);
        *static_cast<volatile int*>(page) = 1;
      },
      ::testing::KilledBySignal(SIGSEGV), "Segmentation violation");
}

// The handler of a test that ran before the module's: it reports what it
// got and ends the process with a code of its own.
void* faultPage = nullptr;
// Holds the action that installForeign replaced, for handingBackHandler to put back. There is one
// slot, so it remembers only the latest installation.
struct sigaction foreignPrevious {};

// Uses write(2) because it may be called from a signal handler, which buffered output may not.
void writeText(const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, n);
}

// Exit code 7 marks that this handler ended the process, as opposed to a death by the signal
// itself.
void endingHandler(int sig, siginfo_t* info, void*) {
  writeText(sig == SIGFPE ? "previous handler: FPE" : "previous handler: SEGV");
  if (faultPage != nullptr && info->si_addr == faultPage) writeText(" at the faulting address");
  writeText("\n");
  ::_exit(7);
}

// Like Python's faulthandler when enabled after a solve: it puts back the
// action it found (ours) and sends the signal again.
void handingBackHandler(int sig) {
  // The signal stays blocked while this handler runs, so the raised one is delivered only when it
  // returns, and then to the action put back here.
  writeText("handing back\n");
  ::sigaction(sig, &foreignPrevious, nullptr);
  ::raise(sig);
}

// A broken handler that puts ours back and sends the signal again.
void reinstallingHandler(int sig) {
  writeText("reinstalling\n");
  struct sigaction ours {};
  // Installs handleSignal directly, without installSignalHandlers, so the module does not get the
  // chance to note a new previous action.
  ours.sa_sigaction = &handleSignal;
  ours.sa_flags = SA_SIGINFO;
  ::sigaction(sig, &ours, nullptr);
  ::raise(sig);
}

// The handler is installed without SA_SIGINFO or other flags, so it gets only the signal number,
// and its own signal is blocked while it runs.
void installForeign(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  ::sigaction(sig, &action, &foreignPrevious);
}

void fault() {
  faultPage = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // Code 2 is none of the expected outcomes, so a failed mapping cannot pass for a handled fault.
  if (faultPage == MAP_FAILED) ::_exit(2);
  *static_cast<volatile int*>(faultPage) = 1;
}

TEST_F(FacadeDeathTest, SignalsGoOnToTheHandlerInstalledBefore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Must run before the first solve in the child: the solve then finds this handler in place and
  // remembers it as the one to hand the signal on to.
  auto installEnding = [](int sig) {
    struct sigaction action {};
    action.sa_sigaction = &endingHandler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
  };
  // The model is gone when this returns, so a fault after it shows that the handlers need no
  // living model. Calling it twice checks that the second solve does not lose the handler
  // remembered by the first.
  auto solveOk = [this] {
    IModel m;
    quiet(m);
    populate(m);
    config.run = FakeConfig::Run::Ok;
    m.solve();
  };
  // A genuine fault reaches the earlier handler with its own address.
  EXPECT_EXIT(
      {
        installEnding(SIGSEGV);
        solveOk();
        solveOk();
        fault();
      },
      ::testing::ExitedWithCode(7),
      "^Segmentation violation\nprevious handler: SEGV at the faulting address\n$");
  // A raised signal too, during a solve.
  EXPECT_EXIT(
      {
        installEnding(SIGFPE);
        IModel m;
        quiet(m);
        populate(m);
        config.run = FakeConfig::Run::Fpe;
        m.solve();
      },
      ::testing::ExitedWithCode(7), "^Floating-point exception\nprevious handler: FPE\n$");
  // A handler installed after a solve stays in front at the next solve and
  // hands the signal back to ours, which ends it: no loop.
  EXPECT_EXIT(
      {
        solveOk();
        installForeign(SIGSEGV, &handingBackHandler);
        solveOk();
        fault();
      },
      ::testing::KilledBySignal(SIGSEGV), "^handing back\nSegmentation violation\n$");
  // Given back by the handler it went on to, ours ends the signal.
  EXPECT_EXIT(
      {
        installForeign(SIGSEGV, &reinstallingHandler);
        solveOk();
        fault();
      },
      ::testing::KilledBySignal(SIGSEGV), "^Segmentation violation\nreinstalling\n$");
}

TEST_F(Facade, OtherSignalsReturnAtOnce) {
  // The null info and context also show that the signal number is checked before either is used.
  handleSignal(SIGUSR1, nullptr, nullptr);  // would end the process if it re-raised
  SUCCEED();
}

}  // namespace
}  // namespace ravlen
