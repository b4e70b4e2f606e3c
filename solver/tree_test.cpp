// The search tree, its nodes, decisions, branching rows and dives on small
// real models with hand-made decisions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "master/lp_highs.hpp"
#include "solver/tree_test_util.hpp"

namespace ravlen {
namespace {

using instance::testing::Vrp;
using testing::RecordingLp;
using Status = BranchNode::BranchNodeStatus;
constexpr double kInf = std::numeric_limits<double>::infinity();

// A random VRPTW with two integer master variables x (bounds [0, 5]) and y
// (bounds [0, 4]) in one plain row.
void vrpWithVariables(const Vrp& v, IModel& m) {
  instance::testing::vrpModel(v, IGraph::PathSense::Simple, 0, 1, m);
  instance::testing::addCovering(v, m);
  const IVariable& x = m.addVariable(1.0, 0.0, 5.0, IVariable::Domain::Integer);
  const IVariable& y = m.addVariable(1.0, 0.0, 4.0, IVariable::Domain::Integer);
  m.addConstraint({{1.0, x.id}, {1.0, y.id}}, {}, {}, IConstraint::Sense::GreaterEqual, 0.0, false);
}

std::unique_ptr<testing::TreeRun> recordingTree(const IModel& m, Settings s = {}) {
  s.NumThreads = 1;
  return testing::makeTree(m, s, testing::quietLogger(), 1e-6, Timer::now(), std::make_unique<RecordingLp>());
}

// What a programme holds, independent of its row order and pool indices.
struct LpState {
  std::multiset<std::tuple<double, double, std::vector<std::pair<int, double>>>> rows;
  std::vector<std::pair<double, double>> cols;
  bool operator==(const LpState&) const = default;
};

LpState snapshot(const RecordingLp& lp) {
  LpState s;
  for (int r = 0; r < lp.getNumRows(); ++r) {
    std::vector<std::pair<int, double>> entries;
    for (const auto& [key, value] : lp.matrix)
      if (key.first == r) entries.emplace_back(key.second, value);
    s.rows.emplace(lp.rows[static_cast<std::size_t>(r)].first, lp.rows[static_cast<std::size_t>(r)].second,
                   std::move(entries));
  }
  for (const auto& c : lp.cols) s.cols.emplace_back(c.lower, c.upper);
  return s;
}

// The programme of the node's path built from scratch: the initial master,
// then each decision from the root down.
LpState rebuilt(const IModel& m, const BranchNode& node) {
  std::vector<Brancher::Decision> path;
  for (const BranchNode* n = &node; n->getParent() != nullptr; n = n->getParent()) path.push_back(n->getDecision());
  std::reverse(path.begin(), path.end());
  auto net = testing::buildNetwork(m);
  net->lp = std::make_unique<RecordingLp>();
  net->initialize();
  LpBuilder builder(net->mapper, *net->lp, net->graphModels);
  for (Brancher::Decision& d : path) {
    Brancher::addBranchRow(*net->lp, d, net->mapper, net->graphModels);
    std::visit(
        [&](auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (requires { x.rowIndex; }) {
            builder.addRows({*x.rowIndex}, 0);
          } else if constexpr (std::is_same_v<T, Brancher::VariableDecision>) {
            const int c = net->mapper.colIndexToLpColIndex(net->mapper.varIdToColIndex(x.variableId));
            if (x.isUpper) net->lp->setColBounds(c, net->lp->getColLower(c), x.value);
            else net->lp->setColBounds(c, x.value, net->lp->getColUpper(c));
          }
        },
        d);
  }
  return snapshot(static_cast<RecordingLp&>(*net->lp));
}

// Every pool column in the programme carries the programme's bounds.
void expectPoolAgrees(const testing::Network& net) {
  for (int j = 0; j < net.lp->getNumCols(); ++j) {
    const std::optional<unsigned> c = net.mapper.findLpColIndexToColIndex(j);
    if (!c) continue;
    EXPECT_EQ(net.mapper.getColumn(*c).lower, net.lp->getColLower(j));
    EXPECT_EQ(net.mapper.getColumn(*c).upper, net.lp->getColUpper(j));
  }
}

Brancher::Decision vertexDecision(uint32_t v, double value, bool isUpper) {
  return Brancher::createVertexChild(model::GraphId{0}, model::VertexId{v}, value, isUpper);
}

TEST(TreeManager, NodesAreTakenByBoundThenId) {
  IModel m;
  vrpWithVariables(instance::testing::randomVrp(2), m);
  auto run = recordingTree(m);
  std::unique_ptr<BranchNode> root = run->tree->popNode();
  EXPECT_EQ(root->getId(), 0u);
  std::vector<std::unique_ptr<BranchNode>> children;
  for (int i = 0; i < 4; ++i) children.push_back(std::make_unique<BranchNode>(*root, vertexDecision(1, 0.0, true)));
  const std::vector<double> bounds{10.0, 5.0, 10.0, 5.0};
  for (int i = 0; i < 4; ++i) children[i]->setLocalLowerBound(bounds[i]);
  for (auto& c : children) run->tree->pushNode(std::move(c));
  std::vector<unsigned> order;
  while (!run->tree->getOpenNodes().empty()) order.push_back(run->tree->popNode()->getId());
  EXPECT_EQ(order, (std::vector<unsigned>{2, 4, 1, 3}));
}

TEST(TreeManager, UpperBoundPrunesOpenNodesAndGapRuleClosesTheRest) {
  IModel m;
  vrpWithVariables(instance::testing::randomVrp(2), m);
  Settings s;
  s.MIPGap = 1e-4;
  s.MIPGapAbs = 1e-10;
  auto run = recordingTree(m, s);
  std::unique_ptr<BranchNode> root = run->tree->popNode();
  const std::vector<double> bounds{50.0, 99.99, 99.9999995, 100.0, 101.0, 99.9};
  std::vector<std::unique_ptr<BranchNode>> children;
  for (std::size_t i = 0; i < bounds.size(); ++i)
    children.push_back(std::make_unique<BranchNode>(*root, vertexDecision(1, 0.0, true)));
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    children[i]->setLocalLowerBound(bounds[i]);
    run->tree->pushNode(std::move(children[i]));
  }
  run->upper.update(100.0);
  std::set<unsigned> open;
  for (const auto& n : run->tree->getOpenNodes()) open.insert(n->getId());
  EXPECT_EQ(open, (std::set<unsigned>{1, 2, 6}));
  // The parent is not told of pruned children.
  EXPECT_EQ(root->getChildLowerBounds().size(), bounds.size());
  std::vector<std::pair<unsigned, Status>> taken;
  while (!run->tree->getOpenNodes().empty()) {
    std::unique_ptr<BranchNode> n = run->tree->popNode();
    n->updateStatus();
    taken.emplace_back(n->getId(), n->getStatus());
  }
  // 99.99 against 100 is a relative gap of 1e-4: closed; 99.9 is not.
  EXPECT_EQ(taken, (std::vector<std::pair<unsigned, Status>>{
                       {1, Status::Open}, {6, Status::Open}, {2, Status::Finished}}));
  // A parent with pruned children never finishes.
  EXPECT_EQ(root->getStatus(), Status::Open);
}

TEST(TreeManager, MovingTheProgrammeLeavesExactlyTheTargetPath) {
  IModel m;
  vrpWithVariables(instance::testing::randomVrp(3), m);
  auto run = recordingTree(m);
  testing::Network& net = *run->net;
  TreeManager& tree = *run->tree;
  const model::VariableId x{0}, y{1};
  std::unique_ptr<BranchNode> root = tree.popNode();
  auto child = [&](BranchNode& parent, Brancher::Decision d) {
    auto n = std::make_unique<BranchNode>(parent, d);
    Brancher::addBranchRow(*net.lp, n->getDecision(), net.mapper, net.graphModels);
    return n;
  };
  const Brancher::Decision xAtMost3 = Brancher::VariableDecision{0.0, 5.0, 3.0, x, true};
  const Brancher::Decision xAtMost1 = Brancher::VariableDecision{0.0, 3.0, 1.0, x, true};
  auto a = child(*root, vertexDecision(2, 0.0, true));
  auto a1 = child(*a, xAtMost3);
  auto a11 = child(*a1, xAtMost1);
  auto a12 = child(*a1, Brancher::createEdgeChild(model::GraphId{0}, model::EdgeId{0}, 1.0, false));
  auto a2 = child(*a, Brancher::createGraphChild(model::GraphModelId{0}, 0, 1.0, false));
  auto b = child(*root, Brancher::VariableDecision{0.0, 4.0, 2.0, y, false});
  auto b1 = child(*b, vertexDecision(1, 1.0, false));
  EXPECT_EQ(a11->getDepth(), 3u);

  // Siblings at depth 3: only their own decisions move.
  std::vector<unsigned> remove, add;
  std::vector<LpBuilder::LpColIndexBounds> restore, apply;
  tree.calculateBranchNodeChanges(a12.get(), a11.get(), remove, add, restore, apply);
  EXPECT_TRUE(remove.empty());
  EXPECT_EQ(add, (std::vector<unsigned>{*std::get<Brancher::RowEdgeDecision>(a12->getDecision()).rowIndex}));
  ASSERT_EQ(restore.size(), 1u);
  EXPECT_EQ(std::pair(restore[0].lower, restore[0].upper), std::pair(0.0, 3.0));
  EXPECT_TRUE(apply.empty());

  const BranchNode* configured = root.get();
  for (const BranchNode* to : {a11.get(), a12.get(), a2.get(), b1.get(), a11.get(), a1.get(), b.get(), root.get()}) {
    SCOPED_TRACE(::testing::Message() << "to node " << to->getId());
    tree.prepareLp(*to, configured);
    configured = to;
    EXPECT_EQ(snapshot(static_cast<RecordingLp&>(*net.lp)), rebuilt(m, *to));
    expectPoolAgrees(net);
  }
  // Back at the root, x has the bounds it had before either decision.
  const int cx = net.mapper.colIndexToLpColIndex(net.mapper.varIdToColIndex(x));
  EXPECT_EQ(std::pair(net.lp->getColLower(cx), net.lp->getColUpper(cx)), std::pair(0.0, 5.0));

  // Finishing a node whose parent is then finished takes both decisions back.
  tree.prepareLp(*a11, configured);
  a12->setStatus(Status::Finished);
  a11->setStatus(Status::Finished);
  EXPECT_EQ(a1->getStatus(), Status::Finished);
  EXPECT_EQ(tree.unprepareLp(*a11), a.get());
  EXPECT_EQ(snapshot(static_cast<RecordingLp&>(*net.lp)), rebuilt(m, *a));
}

// The listener stays on the bound after the tree is gone and then does
// nothing; each tree numbers its own nodes.
TEST(TreeManager, TreesAreIndependentOfEachOtherAndOfTheirBound) {
  IModel m;
  vrpWithVariables(instance::testing::randomVrp(2), m);
  auto first = recordingTree(m);
  auto second = recordingTree(m);
  std::unique_ptr<BranchNode> a = first->tree->popNode(), b = second->tree->popNode();
  EXPECT_EQ(std::make_unique<BranchNode>(*a, vertexDecision(1, 0.0, true))->getId(), 1u);
  EXPECT_EQ(std::make_unique<BranchNode>(*a, vertexDecision(1, 0.0, true))->getId(), 2u);
  EXPECT_EQ(std::make_unique<BranchNode>(*b, vertexDecision(1, 0.0, true))->getId(), 1u);
  first->tree->pushNode(std::move(a));
  first->tree.reset();
  first->upper.update(5.0);
  EXPECT_EQ(first->upper.getValue(), 5.0);
}

TEST(TreeManager, UnknownDecisionsAreRejected) {
  IModel m;
  vrpWithVariables(instance::testing::randomVrp(2), m);
  auto run = recordingTree(m);
  std::vector<unsigned> rows;
  std::vector<LpBuilder::LpColIndexBounds> bounds;
  for (const Brancher::Decision& d : {Brancher::Decision{}, Brancher::Decision{Brancher::PathDecision{}}})
    EXPECT_THROW(run->tree->handleDecision(d, rows, bounds, false), std::logic_error);
}

TEST(Brancher, DecisionsAndTheirRows) {
  IModel m;
  vrpWithVariables(instance::testing::randomVrp(2), m);
  auto run = recordingTree(m);
  testing::Network& net = *run->net;
  Brancher& b = run->tree->getOpenNodes().front()->getBrancher();
  lp::LpInterface& lp = *net.lp;

  // A vertex total of 2.4 on vertex 5 of graph 0.
  Brancher::Candidate vertex;
  vertex.type = Brancher::Vertex;
  vertex.graphId = model::GraphId{0};
  vertex.vertexId = model::VertexId{5};
  std::vector<Brancher::Decision> d = b.createChildren(lp, {1.0, 1, vertex, 2.0, 3.0});
  ASSERT_EQ(d.size(), 2u);
  const auto down = std::get<Brancher::RowVertexDecision>(d[0]);
  const auto up = std::get<Brancher::RowVertexDecision>(d[1]);
  EXPECT_EQ(std::tuple(model::value(down.graphId), model::value(down.vertexId), down.value, down.isUpper),
            std::tuple(0u, 5u, 2.0, true));
  EXPECT_EQ(std::tuple(model::value(up.graphId), model::value(up.vertexId), up.value, up.isUpper),
            std::tuple(0u, 5u, 3.0, false));
  EXPECT_FALSE(down.rowIndex || up.rowIndex);

  const unsigned pool = net.mapper.rowPoolSize();
  const int lpRows = lp.getNumRows();
  Brancher::addBranchRow(lp, d[0], net.mapper, net.graphModels);
  const unsigned k = pool;
  ASSERT_EQ(net.mapper.rowPoolSize(), pool + 1);
  const Row& row = net.mapper.getRow(k);
  EXPECT_EQ(row.type, Row::Type::Branch);
  EXPECT_EQ(std::pair(row.lower, row.upper), std::pair(-kInf, 2.0));
  ASSERT_EQ(row.graphTermsMap.size(), 1u);
  const model::LinearGraphExpr& expr = row.graphTermsMap.at(model::GraphId{0});
  ASSERT_EQ(expr.vertexTerms.terms.size(), 1u);
  EXPECT_EQ(expr.vertexTerms.terms[0].coef, 1.0);
  EXPECT_EQ(model::value(expr.vertexTerms.terms[0].id), 5u);
  EXPECT_TRUE(expr.edgeTerms.terms.empty());
  EXPECT_FALSE(row.inLp);
  EXPECT_EQ(lp.getNumRows(), lpRows);
  const auto& list = net.mapper.getVertexIdToRowExpr(model::GraphId{0}).at(model::VertexId{5}).terms;
  EXPECT_EQ(list.back().coef, 1.0);
  EXPECT_EQ(list.back().id, k);
  EXPECT_EQ(std::get<Brancher::RowVertexDecision>(d[0]).rowIndex, std::optional<uint32_t>(k));
  // A second call makes a second row.
  Brancher::addBranchRow(lp, d[0], net.mapper, net.graphModels);
  EXPECT_EQ(std::get<Brancher::RowVertexDecision>(d[0]).rowIndex, std::optional<uint32_t>(k + 1));

  // A master variable at 1.5 with bounds [0, 4] records those bounds.
  Brancher::Candidate var;
  var.type = Brancher::MasterVariable;
  var.variableId = model::VariableId{1};
  d = b.createChildren(lp, {1.0, 1, var, 1.0, 2.0});
  const auto vd = std::get<Brancher::VariableDecision>(d[0]), vu = std::get<Brancher::VariableDecision>(d[1]);
  EXPECT_EQ(std::tuple(vd.lower, vd.upper, vd.value, vd.isUpper), std::tuple(0.0, 4.0, 1.0, true));
  EXPECT_EQ(std::tuple(vu.lower, vu.upper, vu.value, vu.isUpper), std::tuple(0.0, 4.0, 2.0, false));

  // A dive candidate on an edge at 1.0: a row of at least 1.
  Brancher::Candidate edge;
  edge.type = Brancher::Edge;
  edge.graphId = model::GraphId{0};
  edge.edgeId = model::EdgeId{3};
  Brancher::Decision e = b.createChild(lp, {5.0, 1, edge, 1.0});
  Brancher::addBranchRow(lp, e, net.mapper, net.graphModels);
  const Row& er = net.mapper.getRow(*std::get<Brancher::RowEdgeDecision>(e).rowIndex);
  EXPECT_EQ(std::pair(er.lower, er.upper), std::pair(1.0, kInf));
  EXPECT_EQ(net.mapper.getEdgeIdToRowExpr(model::GraphId{0}).at(model::EdgeId{3}).terms.back().id,
            *std::get<Brancher::RowEdgeDecision>(e).rowIndex);

  // Unknown kinds give no decision.
  Brancher::Candidate unknown;
  unknown.type = 7;
  EXPECT_TRUE(b.createChildren(lp, {1.0, 1, unknown, 1.0, 2.0}).empty());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(b.createChild(lp, {1.0, 1, unknown, 1.0})));
}

TEST(Brancher, SubproblemRowOfAThreeTargetGraphModel) {
  IModel m;
  vrpWithVariables(instance::testing::randomVrp(2), m);
  auto run = recordingTree(m);
  testing::Network& net = *run->net;
  // As presolve leaves a merged graph model: three targets.
  net.graphModels[0].objective.resize(3, 0.0);
  net.mapper.getSubproblemTargetIdIndexToRowExpr(model::GraphModelId{0}).resize(3);
  Brancher::Decision d = Brancher::createGraphChild(model::GraphModelId{0}, 1, 1.0, false);
  Brancher::addBranchRow(*net.lp, d, net.mapper, net.graphModels);
  const unsigned k = *std::get<Brancher::RowSubproblemDecision>(d).rowIndex;
  const Row& row = net.mapper.getRow(k);
  EXPECT_EQ(row.subproblemCoefs.at(model::GraphModelId{0}), (model::TargetCoefficients{0.0, 1.0, 0.0}));
  EXPECT_EQ(std::pair(row.lower, row.upper), std::pair(1.0, kInf));
  EXPECT_EQ(net.mapper.getSubproblemTargetIdIndexToRowExpr(model::GraphModelId{0})[1].terms.back().id, k);
}

TEST(Brancher, PathCoefficientsCountDepartures) {
  const Vrp v = instance::testing::randomVrp(2);
  IModel m;
  vrpWithVariables(v, m);
  auto run = recordingTree(m);
  testing::Network& net = *run->net;
  auto arc = [&](unsigned i, unsigned j) {
    const auto it = std::find(v.arcs.begin(), v.arcs.end(), std::array<unsigned, 2>{i, j});
    EXPECT_NE(it, v.arcs.end());
    return static_cast<unsigned>(it - v.arcs.begin());
  };
  // 0 -> 1 -> 2 -> 1 -> target: vertex 1 is left twice, the target never.
  const std::vector<unsigned> edges{arc(0, 1), arc(1, 2), arc(2, 1), arc(1, v.target())};
  const unsigned c = net.mapper.getColumnPool().emplace(Column::Type::Path, 10.0, 0.0, kInf, model::GraphModelId{0},
                                                        0, edges, false);
  LpBuilder(net.mapper, *net.lp, net.graphModels).addCols({c}, 0, false);
  const int lpCol = *net.mapper.findColIndexToLpColIndex(c);
  Brancher& b = run->tree->getOpenNodes().front()->getBrancher();
  const Column& col = net.mapper.getColumn(c);
  const model::GraphId g{0};
  EXPECT_EQ(b.getPathCoefficient(g, model::VertexId{1}, col), 2);
  EXPECT_EQ(b.getPathCoefficient(g, model::VertexId{2}, col), 1);
  EXPECT_EQ(b.getPathCoefficient(g, model::VertexId{v.target()}, col), 0);
  EXPECT_EQ(b.getPathCoefficient(g, model::EdgeId{arc(1, 2)}, col), 1);
  EXPECT_EQ(b.getPathCoefficient(model::GraphId{1}, model::EdgeId{arc(1, 2)}, col), 0);
  EXPECT_EQ(b.getPathCoefficient(model::GraphModelId{0}, 0, col), 1);
  EXPECT_EQ(b.getPathCoefficient(model::GraphModelId{0}, 1, col), 0);
  // The trial row of a vertex matches the master's covering row of it.
  const auto& rec = static_cast<RecordingLp&>(*net.lp);
  for (unsigned u = 1; u <= v.customers; ++u) {
    Brancher::Candidate cand;
    cand.type = Brancher::Vertex;
    cand.graphId = g;
    cand.vertexId = model::VertexId{u};
    int count = 0;
    std::vector<int> idx;
    std::vector<double> val;
    b.createLpRow(*net.lp, cand, count, idx, val);
    const int lpRow = net.mapper.rowIndexToLpRowIndex(net.mapper.conIdToRowIndex(model::ConstraintId{u - 1}));
    const auto it = rec.matrix.find({lpRow, lpCol});
    const double want = it == rec.matrix.end() ? 0.0 : it->second;
    EXPECT_EQ(count == 0 ? 0.0 : val[0], want) << "vertex " << u;
    EXPECT_EQ(count, want == 0.0 ? 0 : 1);
  }
}

TEST(Brancher, ProductRuleAndItsTies) {
  EXPECT_EQ(Brancher::productRule(10.0, 12.0, 13.0), 6.0);
  EXPECT_EQ(Brancher::productRule(10.0, 11.0, 20.0), 10.0);
  EXPECT_EQ(Brancher::productRule(10.0, 9.5, 8.0), 1.0);
  EXPECT_EQ(Brancher::productRule(10.0, 10.0, 10.0), 0.0);
  EXPECT_EQ(Brancher::productRule(10.0, kInf, 11.0), kInf);
  auto S = [](double score, uint64_t numFractional) {
    Brancher::StrongBranchCandidate c;
    c.score = score;
    c.numFractional = numFractional;
    return c;
  };
  struct Case {
    std::vector<Brancher::StrongBranchCandidate> results;
    std::size_t best;
  };
  const std::vector<Case> cases{
      {{S(6.0, 0), S(10.0, 9)}, 1},
      {{S(10.0, 0), S(kInf, 5)}, 1},
      {{S(kInf, 4), S(kInf, 3)}, 1},
      {{S(kInf, 3), S(kInf, 3)}, 0},
      {{S(2.0, 4), S(2.0, 3), S(2.0, 3)}, 1},
      {{S(std::nan(""), 4), S(1.0, 2)}, 1},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(Brancher::pickStrongBranchCandidate(cases[i].results), cases[i].best) << "case " << i;
}

TEST(Brancher, DiveCandidateOrder) {
  using D = Brancher::DiveCandidate;
  Brancher::Candidate a, b, c;
  a.type = Brancher::Vertex;
  b.type = Brancher::Edge;
  c.type = Brancher::Subproblem;
  const D A{10.0, 2, a, 1.0}, B{9.0, 2, b, 1.0}, C{50.0, 1, c, 1.0}, Inf{kInf, 0, a, 1.0};
  EXPECT_EQ(Brancher::pickDiveCandidates({A, B, C}, 1)[0].candidate.type, Brancher::Subproblem);
  EXPECT_EQ(Brancher::pickDiveCandidates({A, B}, 1)[0].candidate.type, Brancher::Edge);
  const auto all = Brancher::pickDiveCandidates({A, B, C}, 3);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(std::vector<uint32_t>({all[0].candidate.type, all[1].candidate.type, all[2].candidate.type}),
            (std::vector<uint32_t>{Brancher::Subproblem, Brancher::Edge, Brancher::Vertex}));
  // Infeasible up branches come last; among them the first one wins.
  EXPECT_EQ(Brancher::pickDiveCandidates({Inf, A}, 1)[0].candidate.type, Brancher::Vertex);
  EXPECT_EQ(Brancher::pickDiveCandidates({Inf, A}, 1)[0].objective, 10.0);
  D inf2 = Inf;
  inf2.candidate.type = Brancher::Edge;
  EXPECT_EQ(Brancher::pickDiveCandidates({Inf, inf2}, 1)[0].candidate.type, Brancher::Vertex);
  // Equal results: the earlier one.
  D a2 = A;
  a2.candidate.type = Brancher::Edge;
  EXPECT_EQ(Brancher::pickDiveCandidates({A, a2}, 1)[0].candidate.type, Brancher::Vertex);
}

TEST(TreeManager, NodeAndDiveLinesFollowTheirFrequencies) {
  // A tree that branches and dives at its root, printed at every node, and
  // the same tree silent.
  for (uint32_t frequency : {1u, 0u}) {
    bool branched = false;
    for (uint32_t seed = 1; seed <= 12 && !branched; ++seed) {
      const Vrp v = instance::testing::randomVrp(seed);
      IModel m;
      instance::testing::vrpModel(v, IGraph::PathSense::Simple, 0, 1, m);
      instance::testing::addCovering(v, m);
      Settings s;
      s.NumThreads = 1;
      s.TreeManager_PrintFrequency = frequency;
      s.PrimalHeu_DivePrintFrequency = frequency;
      s.Master_PrintFrequency = 0;
      testing::CapturedLog log;
      uint64_t taken = 0;
      {
        auto run = testing::makeTree(m, s, *log.logger);
        run->tree->solve();
        branched = run->tree->getNumNodes() > 1;
        taken = run->tree->getNumNodes();
      }
      const std::string text = log.text();
      if (!branched) continue;
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " frequency " << frequency);
      if (frequency == 0) {
        EXPECT_EQ(text.find("Node "), std::string::npos);
        EXPECT_EQ(text.find("Div"), std::string::npos);
      } else {
        EXPECT_EQ(text.find("Node 0(0), Tree=1/1, GUB="), 0u) << text;
        EXPECT_NE(text.find("Diving..."), std::string::npos) << text;
        std::size_t lines = 0;
        for (std::size_t at = text.find("Node "); at != std::string::npos; at = text.find("Node ", at + 1)) ++lines;
        EXPECT_GE(lines, 1u);
        EXPECT_LE(lines, taken);
      }
    }
    EXPECT_TRUE(branched);
  }
  const Vrp v = instance::testing::randomVrp(2);
  // Dive lines: the first, every tenth and the final one.
  IModel m;
  instance::testing::vrpModel(v, IGraph::PathSense::Simple, 0, 1, m);
  instance::testing::addCovering(v, m);
  Settings s;
  s.PrimalHeu_DivePrintFrequency = 10;
  testing::CapturedLog log;
  std::string text;
  {
    auto run = testing::makeTree(m, s, *log.logger, 1e-6, Timer::now(), std::make_unique<RecordingLp>());
    PrimalHeuristic& heuristic = run->tree->getOpenNodes().front()->getPrimalHeuristic();
    for (unsigned i = 0; i < 25; ++i) heuristic.printStatus(i, i == 24);
    heuristic.printStatusReason(PrimalHeuristic::Status::NoImprovement);
  }
  text = log.text();
  std::vector<std::string> steps;
  for (std::size_t at = text.find("Dive 0("); at != std::string::npos; at = text.find("Dive 0(", at + 1))
    steps.push_back(text.substr(at + 7, text.find(')', at) - at - 7));
  EXPECT_EQ(steps, (std::vector<std::string>{"0", "10", "20", "24"}));
  EXPECT_EQ(text.find("aborting"), std::string::npos);
}

// The dive tests' settings: two threads, quiet dives and masters.
Settings quietDiveSettings() {
  Settings s;
  s.NumThreads = 2;
  s.PrimalHeu_DivePrintFrequency = 0;
  s.Master_PrintFrequency = 0;
  s.TreeManager_PrintFrequency = 0;
  return s;
}

// A dive leaves the node's programme as it was; one with no time budget
// ends at its first step, before any pricing.
TEST(PrimalHeuristic, DiveLeavesTheNodeProgrammeAsItWasAndPricesHeuristically) {
  std::size_t dives = 0, budgetEnds = 0;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    IModel m;
    vrpWithVariables(instance::testing::randomVrp(seed), m);
    Settings s = quietDiveSettings();
    s.PrimalHeu_DiveMaxIterations = 4;
    auto run = testing::makeTree(m, s);
    testing::Network& net = *run->net;
    // Off the heap, as the tree holds a node while solving it.
    std::unique_ptr<BranchNode> node = run->tree->popNode();
    BranchNode& root = *node;
    if (root.getMaster().solve() != Master::Finished) continue;
    if (Brancher(testing::quietLogger(), net.settings, *net.exec, run->upper, net.domains, net.graphModels,
                 net.graphData, net.mapper)
            .getFractionalVariables(*net.lp, 100, true)
            .empty())
      continue;
    const double objective = net.lp->getObjectiveValue();
    const std::vector<double> rowLower = net.lp->getRowLower(), rowUpper = net.lp->getRowUpper();
    std::vector<std::tuple<unsigned, double, double>> bounds;
    for (int j = 0; j < net.lp->getNumCols(); ++j)
      if (auto c = net.mapper.findLpColIndexToColIndex(j)) bounds.emplace_back(*c, net.lp->getColLower(j), net.lp->getColUpper(j));
    const double lowerBefore = root.getLocalLowerBound();
    // The dive's LP bounds nothing: outside phase one, which these dives
    // never enter, it never runs the exact level.
    const auto levels = root.getMaster().getPricer().getLevelStats();
    for (const double budget : {0.0, std::numeric_limits<double>::infinity()}) {
      SCOPED_TRACE(::testing::Message() << "budget " << budget);
      const uint64_t exactCalls = levels->calls[4];
      const uint64_t heuristicCalls = levels->calls[1] + levels->calls[3];
      const PrimalHeuristic::Status status = root.getPrimalHeuristic().solve(budget);
      ++dives;
      EXPECT_EQ(levels->calls[4], exactCalls);
      if (budget == 0.0) {
        EXPECT_EQ(status, PrimalHeuristic::Status::TimeBudget);
        EXPECT_EQ(levels->calls[1] + levels->calls[3], heuristicCalls);
        ++budgetEnds;
      } else {
        EXPECT_NE(status, PrimalHeuristic::Status::TimeBudget);
        EXPECT_GT(levels->calls[1] + levels->calls[3], heuristicCalls);
      }
      EXPECT_NEAR(net.lp->getObjectiveValue(), objective, 1e-6);
      EXPECT_EQ(net.lp->getRowLower(), rowLower);
      EXPECT_EQ(net.lp->getRowUpper(), rowUpper);
      for (const auto& [c, lower, upper] : bounds) {
        const int j = *net.mapper.findColIndexToLpColIndex(c);
        EXPECT_EQ(std::pair(net.lp->getColLower(j), net.lp->getColUpper(j)), std::pair(lower, upper));
        EXPECT_EQ(std::pair(net.mapper.getColumn(c).lower, net.mapper.getColumn(c).upper), std::pair(lower, upper));
      }
      EXPECT_EQ(root.getLocalLowerBound(), lowerBefore);
      EXPECT_FALSE(root.getMaster().diving_);
      EXPECT_EQ(root.getMaster().diveDeadline_, Master::TimePoint::max());
    }
  }
  EXPECT_GT(dives, 0u);
  EXPECT_GT(budgetEnds, 0u);
}

// A root due for its early dive returns once with the pause, and goes on
// to its end after the dive; a whole search with the early dive finds the
// same optimum as one without.
TEST(PrimalHeuristic, EarlyRootDivePausesTheRootOnceAndKeepsTheOptimum) {
  std::size_t paused = 0;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    IModel m;
    vrpWithVariables(instance::testing::randomVrp(seed), m);
    const Settings s = quietDiveSettings();
    {
      auto run = testing::makeTree(m, s);
      std::unique_ptr<BranchNode> node = run->tree->popNode();
      Master& master = node->getMaster();
      master.earlyDiveRounds = 0;
      if (master.solve(true) == Master::PausedForDive) {
        ++paused;
        node->getPrimalHeuristic().solve();
        EXPECT_EQ(master.solve(true), Master::Finished);
      }
    }
    double best[2] = {0.0, 0.0};
    for (const int early : {0, 1}) {
      auto run = testing::makeTree(m, s);
      Master& root = run->tree->getOpenNodes().front()->getMaster();
      root.earlyDiveRounds = early ? 0 : std::numeric_limits<uint32_t>::max();
      root.earlyDiveSeconds = early ? 0.0 : std::numeric_limits<double>::infinity();
      run->tree->solve();
      best[early] = run->best();
    }
    EXPECT_NEAR(best[1], best[0], 1e-6);
  }
  EXPECT_GT(paused, 0u);
}

// A two-path graph whose root LP is integral: 0 -> 1 -> 3 at cost 2.
void integralModel(IModel& m) {
  const std::vector<std::array<unsigned, 2>> arcs{{0, 1}, {1, 3}, {1, 2}, {2, 3}};
  std::vector<IEdge> edges;
  for (unsigned k = 0; k < arcs.size(); ++k) edges.push_back(instance::testing::edge(k, arcs[k][0], arcs[k][1]));
  const IGraph& g = m.addGraph(edges, {1.0, 1.0, 1.0, 10.0}, {}, {}, IGraph::PathSense::Simple);
  m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(3), 0.0, 1.0, 1.0, IVariable::Domain::Integer, {}, {});
}

// The trials share LP copies: a copy runs one candidate after another, on
// as many copies as tasks run at once. Each trial starts from the node's
// basis, so the trial results come out the same in any candidate order and
// on any number of threads.
TEST(Brancher, TrialsDoNotDependOnOrderOrThreads) {
  auto key = [](const Brancher::Candidate& c) {
    return std::tuple(c.type, c.graphId ? model::value(*c.graphId) : 0u, c.vertexId ? model::value(*c.vertexId) : 0u,
                      c.edgeId ? model::value(*c.edgeId) : 0u, c.targetIndex.value_or(0), c.columnIndex.value_or(0));
  };
  using Dive = std::tuple<double, uint64_t, decltype(key(Brancher::Candidate{}))>;
  unsigned tried = 0;
  for (uint32_t seed = 1; seed <= 20 && tried < 3; ++seed) {
    std::optional<std::pair<double, uint64_t>> first;
    std::optional<std::vector<Dive>> firstDive;
    for (uint32_t threads : {1u, 4u}) {
      Settings s;
      s.NumThreads = threads;
      s.PrimalHeu_DiveFrequency = 0;
      const testing::SolvedRoot r = testing::solvedVrpRoot(seed, s);
      lp::LpInterface& lp = r.lp();
      const Brancher& b = r.brancher();
      std::vector<Brancher::ValuedCandidate> list = b.getFractionalVariables(lp, 16, false);
      if (list.size() < 3) break;
      if (threads == 1) ++tried;
      for (bool reversed : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " threads " << threads << " reversed " << reversed);
        if (reversed) std::reverse(list.begin(), list.end());
        const Brancher::StrongBranchCandidate best = b.findBestCandidate(lp, list);
        // Equal scores go to the earlier candidate, so only the best values are compared.
        const auto got = std::pair(best.score, best.numFractional);
        if (!first) first = got;
        EXPECT_EQ(got, *first);
        std::vector<Dive> dives;
        std::vector<Brancher::ValuedCandidate> diveList = b.getFractionalVariables(lp, 16, true);
        if (reversed) std::reverse(diveList.begin(), diveList.end());
        for (const Brancher::DiveCandidate& d : b.findDiveCandidates(lp, diveList, diveList.size()))
          dives.emplace_back(d.objective, d.numFractional, key(d.candidate));
        std::sort(dives.begin(), dives.end());
        if (!firstDive) firstDive = dives;
        EXPECT_EQ(dives, *firstDive);
      }
    }
  }
  EXPECT_EQ(tried, 3u) << "too few root LPs with three candidates";
}

// A failing trial (here a path column, which branching refuses) ends the
// batch with its error once the other trials are done, on one thread or
// several; its copy is dropped and the next batch runs as usual.
TEST(Brancher, AFailingTrialEndsTheBatchWithItsError) {
  bool tried = false;
  for (uint32_t seed = 1; seed <= 12 && !tried; ++seed) {
    for (uint32_t threads : {1u, 4u}) {
      Settings s;
      s.NumThreads = threads;
      s.PrimalHeu_DiveFrequency = 0;
      const testing::SolvedRoot r = testing::solvedVrpRoot(seed, s);
      lp::LpInterface& lp = r.lp();
      const Brancher& b = r.brancher();
      const std::vector<Brancher::ValuedCandidate> list = b.getFractionalVariables(lp, 6, false);
      if (list.size() < 2) break;
      tried = true;
      std::vector<Brancher::ValuedCandidate> bad = list;
      Brancher::Candidate path;
      path.type = Brancher::PathColumn;
      path.columnIndex = 0;
      bad.insert(bad.begin() + 1, {0.5, path});
      try {
        b.findBestCandidate(lp, bad);
        ADD_FAILURE() << "no error";
      } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Branching on path variables not implemented");
      }
      EXPECT_GT(b.findBestCandidate(lp, list).score, -kInf);
    }
  }
  EXPECT_TRUE(tried) << "no root LP with two candidates";
}

// A trial on a copy capped at one iteration stops early with the bound its
// dual simplex reached: at most the finished trial's objective and at least
// the node's (when it has one). A trial whose runs all fail numerically
// proves nothing, unlike an infeasible one.
TEST(Brancher, TrialsStoppedEarlyKeepALowerBound) {
  unsigned stopped = 0, bounded = 0;
  for (uint32_t seed = 1; seed <= 12 && stopped < 3; ++seed) {
    Settings s;
    s.PrimalHeu_DiveFrequency = 0;
    const testing::SolvedRoot r = testing::solvedVrpRoot(seed, s);
    lp::LpInterface& lp = r.lp();
    const double parent = lp.getObjectiveValue();
    const Brancher& b = r.brancher();
    for (const auto& [x, c] : b.getFractionalVariables(lp, 8, false)) {
      int count = 0;
      std::vector<int> indices;
      std::vector<double> values;
      b.createLpRow(lp, c, count, indices, values);
      auto trial = [&](lp::LpInterface& copy) {
        return Brancher::strongBranchRowCandidate(copy, b, count, indices.data(), values.data(), std::ceil(x), kInf);
      };
      std::unique_ptr<lp::LpInterface> full = lp.clone();
      const Brancher::TrialResult done = trial(*full);
      EXPECT_TRUE(done.finished);
      std::unique_ptr<lp::LpInterface> capped = lp.clone();
      capped->setIterationLimit(1);
      const Brancher::TrialResult early = trial(*capped);
      EXPECT_EQ(capped->getNumRows(), lp.getNumRows());
      if (early.finished) {
        EXPECT_EQ(early.objective, done.objective);
        continue;
      }
      ++stopped;
      if (early.objective > -kInf) {
        ++bounded;
        EXPECT_LE(early.objective, done.objective + 1e-9);
        EXPECT_GE(early.objective, parent - 1e-9);
      }
      std::unique_ptr<lp::LpInterface> failing = lp.clone();
      dynamic_cast<lp::LpHighs&>(*failing).setRunHook([](const lp::LpHighs::Attempt&) { return true; });
      const Brancher::TrialResult failed = trial(*failing);
      EXPECT_FALSE(failed.finished);
      EXPECT_EQ(failed.objective, -kInf);
    }
  }
  EXPECT_GE(stopped, 3u) << "too few trials stopped at one iteration";
  EXPECT_GT(bounded, 0u) << "no trial stopped with a bound";
}

// The history keeps gains per unit of change, each side and each
// candidate apart; a side without history takes the means over every
// candidate. Infeasible children and trials without a bound add nothing.
TEST(Brancher, PseudocostsPredictFromTheTrials) {
  Brancher::Pseudocosts p;
  Brancher::Candidate a, b, c;
  a.type = Brancher::Edge;
  a.graphId = model::GraphId{0};
  a.edgeId = model::EdgeId{1};
  b = a;
  b.edgeId = model::EdgeId{2};
  c.type = Brancher::Vertex;
  c.graphId = model::GraphId{0};
  c.vertexId = model::VertexId{1};
  EXPECT_DOUBLE_EQ(p.estimate(a, 2.5), 0.25);
  p.record(a, 2.5, 10.0, 12.0, 13.0);  // 4 and 6 per unit
  EXPECT_DOUBLE_EQ(p.estimate(a, 2.5), 6.0);
  EXPECT_DOUBLE_EQ(p.estimate(a, 7.25), 1.0 * 4.5);
  EXPECT_DOUBLE_EQ(p.estimate(b, 2.5), 6.0);
  EXPECT_DOUBLE_EQ(p.estimate(c, 0.5), 6.0);  // vertex 1 is not edge 1
  p.record(b, 0.5, 10.0, kInf, 10.0);
  EXPECT_DOUBLE_EQ(p.estimate(b, 0.5), 2.0 * 1e-6);
  p.record(a, 0.5, 10.0, -kInf, 9.0);  // below the node: no gain
  EXPECT_DOUBLE_EQ(p.estimate(a, 0.5), 2.0 * 1.5);
  EXPECT_DOUBLE_EQ(p.estimate(c, 0.5), 2.0 * 1.0);
}

// A dive step tries the kDiveTrials candidates nearest to rounding up,
// path columns first, in the order of the list.
TEST(Brancher, DiveTrialsGoToTheCandidatesNearestToRoundingUp) {
  const std::size_t k = Brancher::kDiveTrials;
  std::vector<Brancher::ValuedCandidate> list;
  for (uint32_t e = 0; e < 2 * k; ++e) {
    Brancher::Candidate c;
    c.type = Brancher::PathColumn;
    c.columnIndex = e;
    list.emplace_back(e % 2 == 0 ? 0.3 : 0.9, c);
  }
  Brancher::Candidate edge;
  edge.type = Brancher::Edge;
  edge.edgeId = model::EdgeId{0};
  list.emplace_back(1.95, edge);
  auto columns = [](const std::vector<Brancher::ValuedCandidate>& l) {
    std::vector<unsigned> out;
    for (const auto& [x, c] : l) out.push_back(c.columnIndex ? *c.columnIndex : 999u);
    return out;
  };
  std::vector<unsigned> odd;
  for (unsigned e = 1; e < 2 * k; e += 2) odd.push_back(e);
  EXPECT_EQ(columns(Brancher::selectDiveCandidates(list)), odd);
  // Fewer path columns than trials: the others fill up, by fractional part.
  std::vector<Brancher::ValuedCandidate> mixed(list.begin() + static_cast<std::ptrdiff_t>(k + 2), list.end());
  for (uint32_t e = 0; e < 4; ++e) {
    Brancher::Candidate c;
    c.type = Brancher::Vertex;
    c.vertexId = model::VertexId{e};
    mixed.emplace_back(e == 2 ? 0.1 : 0.6, c);
  }
  const auto kept = Brancher::selectDiveCandidates(mixed);
  ASSERT_EQ(kept.size(), k);
  EXPECT_EQ(kept[k - 2].second.type, Brancher::Edge);
  EXPECT_EQ(kept[k - 1].second.type, Brancher::Vertex);
  for (const auto& [x, c] : kept) EXPECT_NE(x, 0.1);
  const std::vector<Brancher::ValuedCandidate> few(list.begin(), list.begin() + 3);
  EXPECT_EQ(columns(Brancher::selectDiveCandidates(few)), columns(few));
}

// A node tries the kTrialCandidates candidates the history rates best:
// without history the most fractional ones; the trials feed the history.
TEST(Brancher, TrialsGoToTheBestRatedCandidates) {
  const std::size_t k = Brancher::kTrialCandidates;
  std::vector<Brancher::ValuedCandidate> list;
  for (uint32_t e = 0; e < 2 * k; ++e) {
    Brancher::Candidate c;
    c.type = Brancher::Edge;
    c.graphId = model::GraphId{0};
    c.edgeId = model::EdgeId{e};
    list.emplace_back(e % 2 == 0 ? 0.5 : 0.2, c);
  }
  auto edges = [](const std::vector<Brancher::ValuedCandidate>& l) {
    std::vector<uint32_t> out;
    for (const auto& [x, c] : l) out.push_back(model::value(*c.edgeId));
    return out;
  };
  std::vector<uint32_t> even;
  for (uint32_t e = 0; e < 2 * k; e += 2) even.push_back(e);
  bool tried = false;
  for (uint32_t seed = 1; seed <= 12 && !tried; ++seed) {
    const Vrp v = instance::testing::randomVrp(seed);
    IModel m;
    instance::testing::vrpModel(v, IGraph::PathSense::Simple, 0, 1, m);
    instance::testing::addCovering(v, m);
    auto run = testing::makeTree(m, Settings{});
    std::unique_ptr<BranchNode> root = run->tree->popNode();
    const Brancher& b = root->getBrancher();
    const std::vector<Brancher::ValuedCandidate> few(list.begin(), list.begin() + 3);
    EXPECT_EQ(edges(b.selectTrialCandidates(few)), edges(few));
    EXPECT_EQ(edges(b.selectTrialCandidates(list)), even);

    root->solve();
    lp::LpInterface& lp = *run->net->lp;
    const std::vector<Brancher::ValuedCandidate> real = b.getFractionalVariables(lp, 4, false);
    if (real.size() < 2) continue;
    tried = true;
    std::vector<double> before;
    for (const auto& [x, c] : real) before.push_back(b.getPseudocosts().estimate(c, x));
    b.findBestCandidate(lp, real);
    bool changed = false;
    for (std::size_t i = 0; i < real.size(); ++i)
      changed = changed || b.getPseudocosts().estimate(real[i].second, real[i].first) != before[i];
    EXPECT_TRUE(changed);
    // A child shares the history.
    const auto child =
        std::make_unique<BranchNode>(*root, Brancher::createEdgeChild(model::GraphId{0}, model::EdgeId{0}, 0.0, true));
    EXPECT_EQ(&child->getBrancher().getPseudocosts(), &b.getPseudocosts());
  }
  EXPECT_TRUE(tried) << "no root LP with two candidates";
}

// Without any fractional quantity neither branching nor diving has a
// candidate: both say so by an empty list, never by an error.
TEST(Brancher, AnLpWithoutCandidatesGivesNoDecisions) {
  IModel m;
  integralModel(m);
  for (uint32_t candidates : {0u, 1u, 128u}) {
    Settings s;
    s.Branch_NumStrongBranchCandidates = candidates;
    auto run = testing::makeTree(m, s);
    std::unique_ptr<BranchNode> root = run->tree->popNode();
    root->solve();
    EXPECT_EQ(run->best(), 2.0);
    Brancher& b = root->getBrancher();
    EXPECT_TRUE(b.getBranchDecisions(*run->net->lp).empty());
    EXPECT_TRUE(b.getBranchDecisions(*run->net->lp, false).empty());
    EXPECT_TRUE(b.getDiveDecisions(*run->net->lp, 1).empty());
    EXPECT_THROW(b.findBestCandidate(*run->net->lp, {}), std::logic_error);
    EXPECT_THROW(b.findDiveCandidates(*run->net->lp, {}, 1), std::logic_error);
  }
}

// A node under "no path uses edge e" has the LP of the node under "the
// flow on e is at most 0", and one under "some path uses e" a bound at
// least that of "the flow on e is at least 1" (a path may use e twice).
// The bucket engine prices edge-use rows through the push solver beside
// it, the push solver on its own: the same LP either way.
TEST(BranchNode, EdgeUseNodesBoundAsTheirEdgeFlowNodes) {
  int moved = 0, tried = 0;
  for (uint32_t seed = 1; seed <= 60 && tried < 5; ++seed) {
    Settings s;
    s.PrimalHeu_DiveFrequency = 0;
    s.NumThreads = seed % 2 == 0 ? 1 : 3;
    // One path per pricing: an engine that leaves the rows' charges out
    // hands back paths that the charges price out of reach.
    s.Pricer_MaxNumVars = 1;
    std::optional<model::EdgeId> edge;
    double rootBound = 0.0;
    std::unique_ptr<IModel> model;
    {
      // An edge of the root's LP solution past the source.
      testing::SolvedRoot r = testing::solvedVrpRoot(seed, s);
      model = std::move(r.model);  // the trees below are built on it again
      rootBound = r.lp().getObjectiveValue();
      if (r.brancher().getFractionalVariables(r.lp(), 1, false).empty()) continue;
      const std::vector<double>& x = r.lp().getColSol();
      for (std::size_t j = 0; j < x.size() && !edge; ++j) {
        const auto c = r.run->net->mapper.findLpColIndexToColIndex(static_cast<int>(j));
        if (!c || x[j] < 1e-6) continue;
        const Column& col = r.run->net->mapper.getColumn(*c);
        if (col.type == Column::Type::Path && col.edges.size() > 1) edge = model::EdgeId{col.edges[1]};
      }
    }
    ASSERT_TRUE(edge.has_value()) << seed;
    ++tried;
    for (const bool up : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " up " << up);
      auto bound = [&](uint32_t algorithm, bool byUse) {
        s.Pricer_Algorithm = algorithm;
        auto run = testing::makeTree(*model, s);
        std::unique_ptr<BranchNode> root = run->tree->popNode();
        root->solve();
        const double value = up ? 1.0 : 0.0;
        const Brancher::Decision d =
            byUse ? Brancher::Decision{Brancher::RowEdgeUseDecision{
                        Row::EdgeUse{model::GraphModelId{0}, {{model::value(*edge), 1u}}}, value, std::nullopt, !up}}
                  : Brancher::createEdgeChild(model::GraphId{0}, *edge, value, !up);
        BranchNode child(*root, d);
        Brancher::addBranchRow(*run->net->lp, child.getDecision(), run->net->mapper, run->net->graphModels);
        run->tree->prepareLp(child, root.get());
        child.solve();
        return child.getLocalLowerBound();
      };
      auto same = [](double a, double b) { return a == b || std::abs(a - b) <= 1e-6; };
      const double flow = bound(0, false);
      const double bucket = bound(0, true), push = bound(2, true);
      EXPECT_PRED2(same, bucket, push);
      EXPECT_PRED2(same, bucket, flow);
      moved += bucket > rootBound + 1e-6 ? 1 : 0;
    }
  }
  EXPECT_EQ(tried, 5);
  EXPECT_GE(moved, 3);  // rows that raise the bound
}

// A solved open node whose LP offers no candidate (here kept open by
// negative gap settings) is finished with a warning naming it; its dive
// ends at once and leaves the programme as it was.
TEST(TreeManager, NodeWithoutCandidateIsFinishedWithAWarning) {
  IModel m;
  integralModel(m);
  Settings s;
  s.MIPGap = -1.0;
  s.MIPGapAbs = -1.0;
  s.Master_PrintFrequency = 0;
  testing::CapturedLog log;
  {
    auto run = testing::makeTree(m, s, *log.logger);
    const int rows = run->net->lp->getNumRows();
    run->tree->solve();
    EXPECT_EQ(run->best(), 2.0);
    EXPECT_EQ(run->lower.getValue(), 2.0);
    EXPECT_EQ(run->tree->getNumNodes(), 1u);
    EXPECT_TRUE(run->tree->getOpenNodes().empty());
    EXPECT_TRUE(run->tree->getHospice().empty());
    EXPECT_EQ(run->net->lp->getNumRows(), rows);
  }
  const std::string text = log.text();
  EXPECT_NE(text.find("Diving..."), std::string::npos) << text;
  EXPECT_EQ(text.find("Dive aborting"), std::string::npos) << text;
  EXPECT_NE(text.find("node 0 offers no branching candidate"), std::string::npos) << text;
}

// On a cyclic graph without resources a >= branching row on a vertex pays
// every departure from it, so a cycle through the vertex can price below
// zero. Simple paths stay finite: the child prices the elementary path
// 0-1-2-3 (cost 12) instead of the walk 0-1-2-1-3. Walks (path sense N)
// are unbounded then: the resource-free engine says so, naming the graph,
// and the solve ends with that error.
TEST(TreeManager, NegativeCycleUnderABranchingRow) {
  for (const IGraph::PathSense sense : {IGraph::PathSense::Simple, IGraph::PathSense::NoneType}) {
    for (uint32_t threads : {1u, 4u}) {
      SCOPED_TRACE(::testing::Message() << "threads " << threads << " sense " << static_cast<int>(sense));
      IModel m;
      const std::vector<std::array<unsigned, 2>> arcs{{0, 1}, {1, 3}, {1, 2}, {2, 1}, {2, 3}};
      std::vector<IEdge> edges;
      for (unsigned k = 0; k < arcs.size(); ++k)
        edges.push_back(instance::testing::edge(k, arcs[k][0], arcs[k][1]));
      const IGraph& g = m.addGraph(edges, {1.0, 1.0, 1.0, 1.0, 10.0}, {}, {}, sense);
      m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(3), 0.0, 1.0, 1.0,
                      IVariable::Domain::Integer, {}, {});
      Settings s;
      s.NumThreads = threads;
      auto run = testing::makeTree(m, s);
      testing::Network& net = *run->net;
      std::unique_ptr<BranchNode> root = run->tree->popNode();
      auto child = std::make_unique<BranchNode>(*root, vertexDecision(2, 1.0, false));
      Brancher::addBranchRow(*net.lp, child->getDecision(), net.mapper, net.graphModels);
      run->tree->prepareLp(*child, root.get());
      if (sense == IGraph::PathSense::Simple) {
        child->solve();
        EXPECT_EQ(run->best(), 12.0);
        EXPECT_EQ(child->getLocalLowerBound(), 12.0);
        continue;
      }
      try {
        child->solve();
        ADD_FAILURE() << "no error";
      } catch (const std::domain_error& e) {
        EXPECT_NE(std::string(e.what()).find("graph 0"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("negative reduced cost"), std::string::npos) << e.what();
      }
    }
  }
}

}  // namespace
}  // namespace ravlen
