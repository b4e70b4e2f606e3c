/*
 * Checks the set-up first on small models whose pool order, LP rows and index lists can be worked
 * out by hand, then on random graphs by comparing optimal values. The small tests swap in a
 * recording LP before the set-up runs, so its calls and matrix can be read back without solving.
 * The last test keeps a real LP, lists all paths by brute force, adds them as columns through
 * LpBuilder and compares the optimum with that of an arc-flow LP for the same model. That
 * exercises the rows and the column-side index together.
 */
#include "master/initial_master.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "master/lp_builder.hpp"
#include "master/master_test_util.hpp"
#include "model/model.hpp"

namespace ravlen {
namespace {

using instance::testing::edge;
using testing::buildNetwork;
using testing::Network;
using testing::RecordingLp;
using Sense = IConstraint::Sense;
// Compared exactly with recorded row bounds, so the recording LP has to report this same value as
// its infinity.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The graph id is fixed at 0 because each test model here has at most one graph.
IVertex vtx(uint32_t v) { return IVertex{makeId<VertexId>(v), makeId<GraphId>(0)}; }

// One acyclic graph 0 -> 1 -> 2 -> 3 with the chord 0 -> 2, one subproblem
// from 0 to 3 with bounds [1, 2], and `vars` master variables.
struct Chain {
  IModel m;
  const IGraph* g;
  explicit Chain(int vars = 1, int subproblems = 1) {
    g = &m.addGraph({edge(0, 0, 1), edge(1, 1, 2), edge(2, 2, 3), edge(3, 0, 2)}, {1, 1, 1, 1}, {}, {},
                    IGraph::PathSense::NoneType);
    // Bounds shift with k, giving [1, 2] and then [2, 3], so rows of different subproblems can be
    // told apart.
    for (int k = 0; k < subproblems; ++k)
      m.addSubproblem(*g, makeId<VertexId>(0), makeId<VertexId>(3), 0.0, 1.0 + k, 2.0 + k,
                      IVariable::Domain::Continuous, {}, {});
    // Cost and upper bound also depend on the index: variable 1 has cost 2 and upper bound 6.
    for (int i = 0; i < vars; ++i) m.addVariable(1.0 + i, 0.0, 5.0 + i, IVariable::Domain::Continuous);
  }
};

// The LP is replaced before initialize() is called, so the recorder sees the whole set-up.
std::unique_ptr<Network> recordedNetwork(const IModel& m) {
  auto n = buildNetwork(m);
  n->lp = std::make_unique<RecordingLp>();
  return n;
}
// The cast is unchecked and holds only for networks made by recordedNetwork.
RecordingLp& rec(Network& n) { return static_cast<RecordingLp&>(*n.lp); }

// Follows three constraints and one convexity row to their places. Pool rows 0, 1 and 3 become LP
// rows 0, 1 and 2, while the lazy pool row 2 gets none.
TEST(InitialMaster, ColumnsRowsAndPoolOrder) {
  Chain c(2);
  // Sparse first in the model (master terms only), then a dense one (graph
  // terms), then a lazy one: the dense one still comes first.
  c.m.addConstraint({{1, makeId<VariableId>(0)}, {2, makeId<VariableId>(1)}, {0, makeId<VariableId>(1)}}, {}, {},
                    Sense::GreaterEqual, 2, false);
  c.m.addConstraint({}, {}, {{makeId<GraphId>(0), {{{1, vtx(1)}}, {}}}}, Sense::LessEqual, 2, false);
  c.m.addConstraint({{1, makeId<VariableId>(0)}}, {}, {}, Sense::Equal, 2, true);
  auto n = recordedNetwork(c.m);
  n->initialize();
  EXPECT_EQ(n->network, nullptr);
  ASSERT_EQ(n->graphModels.size(), 1u);
  EXPECT_EQ(n->domains, (std::vector<model::Variable::Domain>(2, model::Variable::Domain::Continuous)));
  RecordingLp& lp = rec(*n);
  EXPECT_EQ(lp.addColsCalls, 1);
  EXPECT_EQ(lp.addRowsCalls, 1);
  ASSERT_EQ(lp.cols.size(), 2u);
  EXPECT_EQ(lp.cols[1].cost, 2.0);
  EXPECT_EQ(lp.cols[1].upper, 6.0);
  EXPECT_EQ(n->mapper.varIdToColIndex(model::VariableId{1}), 1u);

  // Pool: dense (constraint 1), sparse (0), lazy (2), convexity.
  ASSERT_EQ(n->mapper.rowPoolSize(), 4u);
  EXPECT_EQ(n->mapper.conIdToRowIndex(model::ConstraintId{1}), 0u);
  EXPECT_EQ(n->mapper.conIdToRowIndex(model::ConstraintId{0}), 1u);
  EXPECT_EQ(n->mapper.conIdToRowIndex(model::ConstraintId{2}), 2u);
  // Convexity rows come from graph models, not constraints, so no constraint id is registered for
  // them.
  EXPECT_FALSE(n->mapper.findRowIndexToConId(3).has_value());
  EXPECT_EQ(n->mapper.getRow(2).type, Row::Type::Lazy);
  EXPECT_FALSE(n->mapper.getRow(2).inLp);
  EXPECT_FALSE(n->mapper.rowIndexToLpRowIndexExists(2));
  // Pool and LP positions part at the lazy row: pool row 3 is the third row sent.
  EXPECT_EQ(n->mapper.rowIndexToLpRowIndex(3), 2);

  // LP rows: dense [-inf, 2] without entries, sparse [2, inf] with the
  // summed terms (the zero term makes none), convexity [1, 2].
  ASSERT_EQ(lp.rows.size(), 3u);
  EXPECT_EQ(lp.rows[0], std::make_pair(-kInf, 2.0));
  EXPECT_EQ(lp.rows[1], std::make_pair(2.0, kInf));
  EXPECT_EQ(lp.rows[2], std::make_pair(1.0, 2.0));
  // Keys are LP row and LP column. The sparse row has 1 on column 0 and 2 + 0 on column 1; the
  // other two rows have no entries before any path column exists.
  EXPECT_EQ(lp.matrix, (std::map<std::pair<int, int>, double>{{{1, 0}, 1.0}, {{1, 1}, 2.0}}));
  EXPECT_EQ(n->mapper.getSrCutInfos().size(), 1u);
}

TEST(InitialMaster, EmptyAndLazyOnlyModels) {
  {
    IModel empty;
    auto n = recordedNetwork(empty);
    n->initialize();
    EXPECT_EQ(rec(*n).addColsCalls, 0);
    // Unlike the column call, the row call is made even when there is nothing to add.
    EXPECT_EQ(rec(*n).addRowsCalls, 1);
    EXPECT_EQ(rec(*n).rows.size(), 0u);
    EXPECT_TRUE(n->mapper.getSubproblemIdToRowExprs().empty());
  }
  Chain c(0);
  c.m.addConstraint({}, {}, {{makeId<GraphId>(0), {{{1, vtx(2)}}, {}}}}, Sense::LessEqual, 1, true);
  auto n = recordedNetwork(c.m);
  n->initialize();
  EXPECT_EQ(rec(*n).addColsCalls, 0);
  // The lazy constraint still takes pool row 0, which moves the convexity row to pool row 1.
  EXPECT_EQ(n->mapper.getRow(0).type, Row::Type::Lazy);
  EXPECT_EQ(n->mapper.rowIndexToLpRowIndex(1), 0);  // the convexity row
  // The lazy row is in the column-side index all the same.
  EXPECT_EQ(n->mapper.getVertexIdToRowExpr(model::GraphId{0}).at(model::VertexId{2}).terms.size(), 1u);
}

TEST(InitialMaster, UnknownSenseThrowsAndKeepsTheNetwork) {
  Chain c;
  auto n = recordedNetwork(c.m);
  // Sense 7 is written straight into the built network model, so it reaches senseBounds unchanged.
  n->network->linear.sparseConstraints.emplace_back(model::ConstraintId{0}, model::LinearExpr<model::VariableId>{},
                                                    model::SubproblemCoefficients{},
                                                    std::unordered_map<model::GraphId, model::LinearGraphExpr>{},
                                                    static_cast<model::Constraint::Sense>(7), 1.0, false);
  // EXPECT_THROW checks only the type, so the inner handler compares the message and then rethrows
  // for the outer check.
  EXPECT_THROW(
      {
        try {
          n->initialize();
        } catch (const std::domain_error& e) {
          EXPECT_STREQ(e.what(), "Unknown sense type");
          throw;
        }
      },
      std::domain_error);
  // Releasing the network is the last step of initialize(), so an exception before it leaves the
  // pointer set.
  EXPECT_NE(n->network, nullptr);
}

TEST(InitialMaster, ConvexityRowsPerTargetAndDisabledModels) {
  Chain c(0, 2);
  auto n = recordedNetwork(c.m);
  // Graph model 0 as if merged: three targets with their own bounds.
  model::GraphModel& gm = n->network->graphModels[0];
  gm.sourceTargets->targets.push_back(model::VertexId{2});
  gm.sourceTargets->targets.push_back(model::VertexId{1});
  // The target lists take their length from the objective, so it needs three entries like the
  // bounds.
  gm.objective = {0, 0, 0};
  gm.lowerBounds = {1, 0, 0.5};
  gm.upperBounds = {2, 3, 4};
  // A model without a graph gets no convexity row, so three pool rows are expected in all.
  n->network->graphModels[1].disableGraph();
  n->initialize();
  ASSERT_EQ(n->mapper.rowPoolSize(), 3u);
  const auto& lists = n->mapper.getSubproblemTargetIdIndexToRowExpr(model::GraphModelId{0});
  ASSERT_EQ(lists.size(), 3u);
  for (unsigned j = 0; j < 3; ++j) {
    // The expected coefficients of row j are a unit vector: for j = 1, they are 0, 1, 0.
    std::vector<double> unit(3, 0.0);
    unit[j] = 1.0;
    const model::TargetCoefficients& coefs =
        n->mapper.getRow(j).getSubproblemExpr(model::GraphModelId{0})->get();
    EXPECT_EQ(coefs, model::TargetCoefficients(unit));
    EXPECT_EQ(coefs.terms().size(), 1u);  // its own target only, however many the model has
    EXPECT_EQ(rec(*n).rows[j], std::make_pair(gm.lowerBounds.empty() ? 0.0 : std::vector<double>{1, 0, 0.5}[j],
                                              std::vector<double>{2, 3, 4}[j]));
    ASSERT_EQ(lists[j].terms.size(), 1u);
    // There are no constraints, so pool row j is the convexity row of target j.
    EXPECT_EQ(lists[j].terms[0].id, j);
  }
  // No row refers to the disabled model, so its list is never resized.
  EXPECT_TRUE(n->mapper.getSubproblemTargetIdIndexToRowExpr(model::GraphModelId{1}).empty());
}

TEST(InitialMaster, RowExpressionMapsMergeAndKeepZeros) {
  Chain c(0, 2);
  auto n = recordedNetwork(c.m);
  auto& sparse = n->network->linear.sparseConstraints;
  // Writes a sparse constraint straight into the network model. The subproblem coefficients go to
  // graph model 1, and the row with id 3 is the lazy one.
  auto row = [&](uint32_t id, std::vector<std::pair<double, uint32_t>> edgeTerms,
                 std::vector<std::pair<double, uint32_t>> vertexTerms, std::vector<double> sp1) {
    model::LinearGraphExpr ge;
    for (auto [coef, e] : edgeTerms) ge.edgeTerms.terms.push_back({coef, model::EdgeId{e}});
    for (auto [coef, v] : vertexTerms) ge.vertexTerms.terms.push_back({coef, model::VertexId{v}});
    std::unordered_map<model::GraphId, model::LinearGraphExpr> graphs;
    // An expression without terms is left out, so row 2 adds nothing to the index.
    if (!ge.empty()) graphs.emplace(model::GraphId{0}, std::move(ge));
    model::SubproblemCoefficients sps;
    if (!sp1.empty()) sps.emplace(model::GraphModelId{1}, model::TargetCoefficients(sp1));
    sparse.emplace_back(model::ConstraintId{id}, model::LinearExpr<model::VariableId>{}, std::move(sps),
                        std::move(graphs), model::Constraint::Sense::LessEqual, 1.0, id == 3);
  };
  row(0, {{2, 0}, {3, 0}, {1, 1}}, {{1, 2}, {-1, 2}}, {});  // e0 twice; vertex 2 cancels
  // Two different rules meet here: a zero edge term is kept, while 5e-7 is below the 1e-6 limit
  // for target lists and is dropped.
  row(1, {{0, 2}}, {}, {5e-7});                           // zero edge term; tiny subproblem term
  row(2, {}, {}, {});
  row(3, {{-1, 1}}, {}, {2});  // lazy
  // Afterwards pool rows 0 to 3 are the constraints, and 4 and 5 are the convexity rows of graph
  // models 0 and 1.
  n->initialize();
  const auto& edges = n->mapper.getEdgeIdToRowExpr(model::GraphId{0});
  using Terms = std::vector<DataMapper::RowExpr::Term>;
  // Each term is a coefficient and a pool row; edge 0 has 2 + 3 = 5 in row 0.
  EXPECT_EQ(edges.at(model::EdgeId{0}).terms, (Terms{{5, 0}}));
  EXPECT_EQ(edges.at(model::EdgeId{1}).terms, (Terms{{1, 0}, {-1, 3}}));
  EXPECT_EQ(edges.at(model::EdgeId{2}).terms, (Terms{{0, 1}}));
  // An edge that no row names has no map entry at all, not an empty list.
  EXPECT_FALSE(edges.count(model::EdgeId{3}));
  // 1 - 1 leaves a zero term, which stays in the list.
  EXPECT_EQ(n->mapper.getVertexIdToRowExpr(model::GraphId{0}).at(model::VertexId{2}).terms, (Terms{{0, 0}}));
  // Graph model 1, one target: row 3 (2.0) then its convexity row (pool row 5).
  EXPECT_EQ(n->mapper.getSubproblemTargetIdIndexToRowExpr(model::GraphModelId{1})[0].terms, (Terms{{2, 3}, {1, 5}}));
}

// --- path LP equals arc-flow LP ---------------------------------------------

struct RandomDag {
  IModel m;
  const IGraph* g = nullptr;
  unsigned n = 0;
};

// Builds a small random model whose LP is always feasible and bounded, so both formulations have
// an optimum to compare.
void addRandomDag(RandomDag& d, std::mt19937& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  d.n = static_cast<unsigned>(pick(5, 7));
  std::vector<IEdge> edges;
  std::vector<double> costs;
  // Edges run from lower to higher vertices, so there are no cycles. The edges i to i + 1 are
  // always present, so each target can be reached; other pairs get an edge one time in three.
  for (unsigned i = 0; i < d.n; ++i)
    for (unsigned j = i + 1; j < d.n; ++j)
      if (j == i + 1 || pick(0, 2) == 0) {
        edges.push_back(edge(static_cast<uint32_t>(edges.size()), i, j));
        // Costs may be negative, which is harmless because the paths are finite in number and each
        // subproblem's path count has an upper bound.
        costs.push_back(pick(-3, 6));
      }
  d.g = &d.m.addGraph(edges, costs, {}, {}, IGraph::PathSense::NoneType);
  d.m.addSubproblem(*d.g, makeId<VertexId>(0), makeId<VertexId>(d.n - 1), pick(0, 3), pick(0, 1), pick(2, 3),
                    IVariable::Domain::Continuous, {}, {});
  // With at least five vertices, n - 2 is at least 3, so a path from vertex 1 exists.
  d.m.addSubproblem(*d.g, makeId<VertexId>(1), makeId<VertexId>(d.n - 2), pick(0, 3), pick(0, 1), pick(2, 3),
                    IVariable::Domain::Continuous, {}, {});
  d.m.addVariable(1.0, 0.0, kInf, IVariable::Domain::Continuous);
  // This variable lowers the objective, so its upper bound of 2 keeps the LP bounded.
  d.m.addVariable(-1.0, 0.0, 2.0, IVariable::Domain::Continuous);
  for (int k = 0; k < 6; ++k) {
    LinearGraphExpr ge;
    // Vertices and edges are drawn with repetition, so repeated and zero terms occur too.
    for (int t = pick(0, 3); t > 0; --t) ge.vertexTerms.push_back({double(pick(-2, 3)), vtx(pick(0, d.n - 1))});
    for (int t = pick(0, 3); t > 0; --t)
      ge.edgeTerms.push_back({double(pick(-2, 3)), d.g->edges[pick(0, int(d.g->edges.size()) - 1)]});
    std::vector<ITerm<SubproblemId>> sps;
    for (int t = pick(0, 2); t > 0; --t) sps.push_back({double(pick(-2, 2)), d.m.subproblems()[pick(0, 1)].id});
    const auto sense = static_cast<Sense>(pick(0, 2));
    // A slack of cost 100 keeps every row satisfiable.
    const unsigned slack = d.m.variables().size();
    d.m.addVariable(100.0, 0.0, kInf, IVariable::Domain::Continuous);
    // The slack's sign lets it repair the row: it lowers the left side for LessEqual and raises it
    // otherwise. An equality needs both directions and so gets a second slack.
    std::vector<ITerm<VariableId>> vars{{sense == Sense::LessEqual ? -1.0 : 1.0, makeId<VariableId>(slack)}};
    if (sense == Sense::Equal) {
      d.m.addVariable(100.0, 0.0, kInf, IVariable::Domain::Continuous);
      vars.push_back({-1.0, makeId<VariableId>(slack + 1)});
    }
    if (pick(0, 1)) vars.push_back({double(pick(-1, 2)), makeId<VariableId>(pick(0, 1))});
    GraphExprs exprs;
    if (!ge.vertexTerms.empty() || !ge.edgeTerms.empty()) exprs[makeId<GraphId>(0)] = ge;
    d.m.addConstraint(vars, sps, exprs, sense, pick(0, 3), false);
  }
  // A lazy row that every path of subproblem 0 violates: out of both LPs.
  d.m.addConstraint({}, {{1.0, d.m.subproblems()[0].id}}, {}, Sense::LessEqual, -1.0, true);
}

// Depth-first search that records each path as its edge ids. cur is shared by all levels, with
// each push undone after the recursive call. It ends only because the graph has no cycles.
void paths(const IGraph& g, uint32_t at, uint32_t target, std::vector<unsigned>& cur,
           std::vector<std::vector<unsigned>>& out) {
  if (at == target) {
    out.push_back(cur);
    return;
  }
  for (const IEdge& e : g.edges)
    if (idValue(e.source) == at) {
      cur.push_back(idValue(e.id));
      paths(g, idValue(e.target), target, cur, out);
      cur.pop_back();
    }
}

// A flow on an acyclic graph splits into paths and paths add up to a flow, so the two LPs must
// have the same optimum.
TEST(InitialMaster, PathLpEqualsArcFlowLp) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    RandomDag d;
    addRandomDag(d, rng);
    Settings s;
    // Even seeds run with four threads and odd ones with one, to cover both ways of initialising
    // the engines.
    s.NumThreads = seed % 2 == 0 ? 4 : 1;
    auto net = buildNetwork(d.m, s);
    net->initialize();
    LpBuilder builder(net->mapper, *net->lp, net->graphModels);
    std::vector<unsigned> cols;
    for (std::size_t k = 0; k < 2; ++k) {
      const ISubproblem& sp = d.m.subproblems()[k];
      std::vector<std::vector<unsigned>> found;
      std::vector<unsigned> cur;
      paths(*d.g, idValue(sp.source), idValue(sp.target), cur, found);
      for (const auto& p : found) {
        double cost = sp.obj;
        // Edge ids were handed out in insertion order, so they also index the cost list.
        for (unsigned e : p) cost += d.g->edgeCosts[e];
        // Each subproblem is its own graph model with one target, hence id k and target index 0.
        // The column starts outside the LP.
        cols.push_back(net->mapper.getColumnPool().emplace(Column::Type::Path, cost, 0.0, kInf,
                                                           model::GraphModelId{static_cast<uint32_t>(k)}, 0, p,
                                                           false));
      }
    }
    // Added after initialize(), so the rows and their index already exist; false keeps the real
    // path costs.
    builder.addCols(cols, 0, false);
    ASSERT_EQ(net->lp->solve(), lp::LpInterface::LpStatus::Optimal);
    EXPECT_NEAR(net->lp->getObjectiveValue(), testing::arcFlowOptimum(d.m, *net), 1e-6);
  }
}

}  // namespace
}  // namespace ravlen
