// Presolve: merging with its tables, rewriting of subproblem, vertex and
// edge terms, renumbering of graphs, infeasible models next to feasible
// twins, and the cost granularity.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "solver/constraint_rewriting.hpp"
#include "solver/presolve.hpp"
#include "solver/solver_test_util.hpp"

namespace ravlen {
namespace {

using namespace solver_testing;
using Target = GraphModelMapper::Target;
using Sense = IConstraint::Sense;

// Takes (subproblem, coefficient) pairs and swaps them into the coefficient-first order of ITerm.
std::vector<ITerm<SubproblemId>> spTerms(std::vector<std::pair<uint32_t, double>> terms) {
  std::vector<ITerm<SubproblemId>> out;
  for (const auto& [s, c] : terms) out.push_back({c, makeId<SubproblemId>(s)});
  return out;
}

// The sparse constraint with this user id.
const model::ConstraintSparse* sparseById(const model::NetworkModel& n, uint32_t id) {
  // The pointer leads into the network's own vector, so it holds only while the constraints are
  // not changed. Null means that no sparse constraint has this id.
  for (const auto& c : n.linear.sparseConstraints)
    if (model::value(c.id) == id) return &c;
  return nullptr;
}

// Changes the network and the mapper inside b; tests inspect both afterwards.
PresolveResult run(Built& b) { return presolve(b.network, b.mapper, *b.exec); }

// Graph 0 without resources: 0 -> 1 -> 2 -> 3, 0 -> 3. Subproblems 0, 1, 2
// from 0 to 1, 2, 3 (Integer) and 3 from 0 to 3 (Continuous). Graph 1 with
// a time window, subproblems 4 and 5 from 0 to 2.
void fillMergeModel(IModel& m) {
  // The last list holds the vertex costs. They differ between the targets 1, 2 and 3, so a mix-up
  // of targets during the merge shows in the objectives.
  const IGraph& plain = addPlainGraph(m, {{0, 1}, {1, 2}, {2, 3}, {0, 3}}, {}, {0.0, 0.25, 0.5, 0.0});
  addPlainSubproblem(m, plain, 0, 1, 0.0, IVariable::Domain::Integer, 1.0);
  // The only lower bound other than 0, which must end up at position 1 of the merged model.
  addPlainSubproblem(m, plain, 0, 2, 1.0, IVariable::Domain::Integer, 2.0);
  addPlainSubproblem(m, plain, 0, 3, 0.0, IVariable::Domain::Integer, 3.0);
  // Same graph, source and target as the subproblem before it; the domain alone has to keep it out
  // of the merge.
  addPlainSubproblem(m, plain, 0, 3, 0.0, IVariable::Domain::Continuous, 4.0);
  std::vector<IResource> rs;
  rs.emplace_back(IResource::ConsumptionType::Edge, std::vector<int>{1, 1, 1}, IResource::BoundsType::Vertex,
                  std::vector<int>{0, 0, 0}, std::vector<int>{9, 9, 9}, "time");
  const IGraph& timed = m.addGraph({edge(0, 0, 1), edge(1, 1, 2), edge(2, 0, 2)}, {1.0, 1.0, 3.0}, {}, rs,
                                   IGraph::PathSense::Simple);
  // Two identical subproblems, so nothing but the resource can be the reason that they are not
  // merged.
  for (int k = 0; k < 2; ++k)
    m.addSubproblem(timed, makeId<VertexId>(0), makeId<VertexId>(2), 0.0, 0.0, 5.0,
                    IVariable::Domain::Integer, {}, {IRule(IRule::Type::Window, {"time"}, "w")});
}

// Six subproblems become four graph models, and the test follows them through the merged tables,
// the lookups in both directions and the rewritten subproblem terms.
TEST(Presolve, MergingTablesAndSubproblemTerms) {
  IModel m;
  fillMergeModel(m);
  // Names the first and the last merged subproblem and leaves out the middle one, so the rewritten
  // vector needs a 0 in between.
  m.addConstraint({}, spTerms({{0, 1.0}, {2, 2.0}}), {}, Sense::GreaterEqual, 1.0, false);
  m.addConstraint({}, spTerms({{1, 3.0}}), {}, Sense::GreaterEqual, 1.0, false);
  m.addConstraint({}, spTerms({{3, 5.0}, {5, 6.0}}), {}, Sense::GreaterEqual, 1.0, false);
  // The results must be the same with one thread and with eight, so the model is built afresh for
  // each count.
  for (const uint32_t threads : {1u, 8u}) {
    const auto b = build(m, threads);
    const PresolveResult r = run(*b);
    EXPECT_EQ(r.infeasibility, "");
    const auto& models = b->network.graphModels;
    // Subproblems 0, 1 and 2 form one model; the Continuous one and the two with a time window
    // remain: 1 + 1 + 2 = 4. The assertion stops the test before the indexing below could run past
    // the end.
    ASSERT_EQ(models.size(), 4u);
    const auto& merged = models[0];
    EXPECT_EQ(merged.id, gmId(0));
    EXPECT_EQ(merged.sourceTargets->targets, (std::vector<model::VertexId>{vid(1), vid(2), vid(3)}));
    // Subproblem obj plus the target's vertex cost, per target.
    EXPECT_EQ(merged.objective, (std::vector<double>{1.25, 2.5, 3.0}));
    EXPECT_EQ(merged.lowerBounds, (std::vector<double>{0.0, 1.0, 0.0}));
    EXPECT_EQ(merged.upperBounds, (std::vector<double>{10.0, 10.0, 10.0}));
    EXPECT_EQ(merged.domain, model::Variable::Domain::Integer);
    // Continuous stays apart on the same graph and source; the resource
    // models stay alone though they share graph and source.
    EXPECT_EQ(models[1].domain, model::Variable::Domain::Continuous);
    EXPECT_EQ(models[1].sourceTargets->targets, std::vector<model::VertexId>{vid(3)});
    // Ids are handed out anew after the merge and match the position in the vector.
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(models[i].id, gmId(i));
    EXPECT_EQ(models[2].graph, models[3].graph);
    // The merged Integer model and the Continuous one both use graph 0, so its count is 2 where it
    // was 4 before the merge.
    EXPECT_EQ(b->network.graphData[0].useCount, 2u);
    EXPECT_EQ(b->network.graphData[1].useCount, 2u);

    const auto& map = b->mapper;
    ASSERT_TRUE(map.isCollapsed());
    EXPECT_EQ(map.innerToOuterGraphModelIds(gmId(0)),
              (std::vector<model::GraphModelId>{gmId(0), gmId(1), gmId(2)}));
    // Subproblem 2 was the third to join the merged model, hence target index 2 of inner model 0.
    EXPECT_EQ(map.outerToInnerIds(gmId(2)), (std::vector<Target>{{gmId(0), 2}}));
    // Models behind the merged ones move up: subproblem 3 becomes model 1 and subproblem 5 becomes
    // model 3.
    EXPECT_EQ(map.outerToInnerId(gmId(3), 0), (Target{gmId(1), 0}));
    EXPECT_EQ(map.outerToInnerId(gmId(5), 0), (Target{gmId(3), 0}));
    for (std::size_t t = 0; t < 3; ++t) EXPECT_EQ(map.innerToOuterId(gmId(0), t), (Target{gmId(t), 0}));
    EXPECT_EQ(map.innerToOuterId(gmId(1), 0), (Target{gmId(3), 0}));

    const auto* c0 = sparseById(b->network, 0);
    const auto* c1 = sparseById(b->network, 1);
    const auto* c2 = sparseById(b->network, 2);
    ASSERT_TRUE(c0 && c1 && c2);
    // Coefficients are stored per target of the inner model. Subproblems 0 and 2 with 1 and 2
    // become {1, 0, 2}, where the 0 stands for subproblem 1.
    EXPECT_EQ(c0->subproblemTerms, (model::SubproblemCoefficients{{gmId(0), {1.0, 0.0, 2.0}}}));
    EXPECT_EQ(c1->subproblemTerms, (model::SubproblemCoefficients{{gmId(0), {0.0, 3.0, 0.0}}}));
    // The terms on subproblems 3 and 5 land on two different inner models, so they stay two
    // entries with one target each.
    EXPECT_EQ(c2->subproblemTerms, (model::SubproblemCoefficients{{gmId(1), {5.0}}, {gmId(3), {6.0}}}));
    // The Continuous subproblem puts the grid at its finest.
    EXPECT_DOUBLE_EQ(r.granularity, 1e-6);
  }
}

TEST(Presolve, MergedModelAloneOnItsGraphIsNotReduced) {
  // Three subproblems merged, alone on a graph with chains and a dead end.
  IModel alone;
  const IGraph& g = addPlainGraph(alone, {{0, 1}, {1, 2}, {2, 3}, {0, 3}, {4, 3}});
  addPlainSubproblem(alone, g, 0, 1);
  addPlainSubproblem(alone, g, 0, 2);
  addPlainSubproblem(alone, g, 0, 3);
  const auto b = build(alone);
  run(*b);
  ASSERT_EQ(b->network.graphModels.size(), 1u);
  const auto& gm = b->network.graphModels[0];
  // A count of 1 alone would let preprocessGraphModels go ahead, so the checks below make sure
  // separately that a merged model keeps its whole graph.
  EXPECT_EQ(b->network.graphData[0].useCount, 1u);
  EXPECT_FALSE(gm.graph->shared);
  // Preprocessing would contract the chains and drop vertex 4.
  EXPECT_EQ(gm.graph->num_vertices(), 5u);
  EXPECT_EQ(gm.sourceTargets->targets, (std::vector<model::VertexId>{vid(1), vid(2), vid(3)}));
  // Each vertex maps to itself, the dead end 4 included, as expected of a graph that was not
  // reduced.
  for (uint32_t v = 0; v < 5; ++v) EXPECT_EQ(gm.mapper->vertexOuterToInnerId(vid(v)), vid(v));
  for (std::size_t t = 0; t < 3; ++t) {
    EXPECT_EQ(b->mapper.innerToOuterId(gmId(0), t), (Target{gmId(static_cast<uint32_t>(t)), 0}));
    EXPECT_EQ(b->mapper.outerToInnerId(gmId(static_cast<uint32_t>(t)), 0), (Target{gmId(0), t}));
  }
}

TEST(Presolve, WithoutMergeLookupsAreIdentity) {
  IModel m;
  // The two subproblems differ in their source, so each forms a group of its own and
  // collapseGraphModels returns before it touches the mapper.
  const IGraph& g = addPlainGraph(m, {{0, 1}, {1, 2}});
  addPlainSubproblem(m, g, 0, 2);
  addPlainSubproblem(m, g, 1, 2);
  const auto b = build(m);
  run(*b);
  EXPECT_FALSE(b->mapper.isCollapsed());
  EXPECT_EQ(b->network.graphModels.size(), 2u);
  // Runs past the two models and their single targets on purpose: without a merge the lookup hands
  // back whatever id and index it is given.
  for (uint32_t i = 0; i < 3; ++i)
    for (std::size_t t = 0; t < 3; ++t) {
      EXPECT_EQ(b->mapper.innerToOuterId(gmId(i), t), (Target{gmId(i), t}));
      EXPECT_EQ(b->mapper.outerToInnerId(gmId(i), t), (Target{gmId(i), t}));
    }
}

TEST(Presolve, MissingGroupIsRefused) {
  IModel m;
  const IGraph& g = addPlainGraph(m, {{0, 1}, {1, 2}});
  addPlainSubproblem(m, g, 0, 1);
  addPlainSubproblem(m, g, 0, 2);
  addPlainSubproblem(m, g, 1, 2);
  auto b = build(m);
  // Only the first group: the merge fails half-way, and everything is
  // still released once.
  MergeGroups groups;
  // Models 0 and 1 share source 0 and are covered by this group. Model 2 starts at vertex 1, so
  // its key is missing from the groups.
  groups[mergeKey(b->network.graphModels[0])] = {gmId(0), gmId(1)};
  // A plain try block instead of EXPECT_THROW, so that the message can be compared too.
  try {
    b->mapper.moveGraphModels(b->network.graphModels, 2, groups);
    ADD_FAILURE() << "no exception";
  } catch (const std::domain_error& e) {
    EXPECT_STREQ(e.what(), "Graphmodel should be collapsible");
  }
  // Destroys the network and the mapper while the test is still running, so a graph model released
  // twice would show up here.
  b.reset();
}

// 0 -> 1 and 2 -> 3 with a time window: the bound search from 0 never
// reaches 3, so the graph model from 0 to 3 is disabled.
IGraph& addCutGraph(IModel& m) {
  std::vector<IResource> rs;
  // Each edge uses 1 and each vertex allows 0 to 9, so time never rules out a path. What cuts 3
  // off is that no edge leads from {0, 1} to {2, 3}.
  rs.emplace_back(IResource::ConsumptionType::Edge, std::vector<int>{1, 1}, IResource::BoundsType::Vertex,
                  std::vector<int>{0, 0, 0, 0}, std::vector<int>{9, 9, 9, 9}, "time");
  return m.addGraph({edge(0, 0, 1), edge(1, 2, 3)}, {2.0, 2.0}, {}, rs, IGraph::PathSense::Simple);
}
// With the default lb of 0 the subproblem is merely disabled; a positive lb asks for paths that do
// not exist and makes the model infeasible.
ISubproblem& addCutSubproblem(IModel& m, const IGraph& g, double lb = 0.0) {
  return m.addSubproblem(g, makeId<VertexId>(0), makeId<VertexId>(3), 0.0, lb, 5.0,
                         IVariable::Domain::Integer, {}, {IRule(IRule::Type::Window, {"time"}, "w")});
}

// 0 -e0-> 1 -e1-> 2 -e2-> 3, 2 -e3-> 5 -e4-> 3, 0 -e5-> 5, 3 -e6-> 4:
// vertex 1 is contracted into a chain edge 0 -> 2; 4 lies behind the
// target and goes.
IGraph& addChainGraph(IModel& m) {
  return addPlainGraph(m, {{0, 1}, {1, 2}, {2, 3}, {2, 5}, {5, 3}, {0, 5}, {3, 4}});
}

TEST(Presolve, VertexAndEdgeTermsFollowTheReducedGraph) {
  IModel m;
  const IGraph& g = addChainGraph(m);
  addPlainSubproblem(m, g, 0, 3);
  GraphExprs expr;
  auto& e = expr[g.id];
  // One term for each fate of a vertex: 1 is contracted, 4 is removed, and 5, entered from both 2
  // and 0, is kept.
  e.vertexTerms = {{4.0, g.vertices[1]}, {5.0, g.vertices[4]}, {0.5, g.vertices[5]}};
  // The same for edges: 0 and 1 merge into the chain edge, 6 goes with vertex 4, and 2 survives
  // alone.
  e.edgeTerms = {{1.0, g.edges[0]}, {2.0, g.edges[1]}, {3.0, g.edges[6]}, {1.5, g.edges[2]}};
  m.addConstraint({}, {}, std::move(expr), Sense::LessEqual, 1.0, false);
  const auto b = build(m);
  EXPECT_EQ(run(*b).infeasibility, "");
  const auto& gm = b->network.graphModels[0];
  const auto& mapper = *gm.mapper;
  // A contracted vertex is looked up as an edge, since it lives on only as part of the chain edge
  // that passes through it.
  const auto chain = mapper.vertexOuterToEdgeInnerId(vid(1));
  ASSERT_TRUE(chain);
  EXPECT_EQ(mapper.edgeInnerToOuterId(*chain), (std::vector<model::EdgeId>{eid(0), eid(1)}));
  EXPECT_FALSE(mapper.vertexOuterToInnerId(vid(4)));
  ASSERT_EQ(b->network.linear.denseConstraints.size(), 1u);
  const auto& c = b->network.linear.denseConstraints[0];
  ASSERT_EQ(c.graphTerms.size(), 1u);
  const auto& terms = c.graphTerms[0];
  // Only the term on vertex 5 is left: the one on 1 moved into the chain edge and the one on 4 is
  // gone.
  ASSERT_EQ(terms.vertexTerms.size(), 1u);
  EXPECT_EQ(terms.vertexTerms.terms[0].id, *mapper.vertexOuterToInnerId(vid(5)));
  EXPECT_EQ(terms.vertexTerms.terms[0].coef, 0.5);
  std::map<model::EdgeId, double> edges;
  for (const auto& t : terms.edgeTerms.terms) edges[t.id] = t.coef;
  // The chain edge collects 1 and 2 from its two user edges and 4 from the contracted vertex 1,
  // which makes 7. The terms on edge 6 and vertex 4 leave no trace.
  EXPECT_EQ(edges,
            (std::map<model::EdgeId, double>{{*chain, 7.0}, {*mapper.edgeOuterToInnerId(eid(2)), 1.5}}));
  // Increasing inner edge ids.
  for (std::size_t k = 1; k < terms.edgeTerms.size(); ++k)
    EXPECT_LT(model::value(terms.edgeTerms.terms[k - 1].id), model::value(terms.edgeTerms.terms[k].id));
}

// Random resource-free graphs with random vertex and edge terms: every
// path of the reduced graph has the activity (edge terms plus the vertex
// terms of each edge's tail) of its expansion into user edges.
TEST(Presolve, RewrittenTermsKeepEveryPathsActivity) {
  // A fixed seed, so each run tests the same graphs and a failing round can be repeated.
  std::mt19937 rng(5);
  int contracted = 0;
  int paths = 0;
  for (int round = 0; round < 150; ++round) {
    // Between 4 and 8 vertices, small enough to walk through all simple paths.
    const uint32_t n = 4 + rng() % 5;
    std::set<std::pair<uint32_t, uint32_t>> arcs;
    for (uint32_t k = rng() % (2 * n) + n; k > 0; --k) {
      // Arcs leave only 0 to n - 2 and enter only 1 to n - 1, so none leads into the source 0 or
      // out of the target n - 1. Duplicates vanish in the set.
      const uint32_t u = rng() % (n - 1), v = 1 + rng() % (n - 1);
      if (u != v) arcs.insert({u, v});
    }
    // Gives the target at least one incoming arc. It does not promise a path from 0, so some
    // rounds still end with a disabled model.
    arcs.insert({n - 2, n - 1});
    IModel m;
    const IGraph& g = addPlainGraph(m, {arcs.begin(), arcs.end()});
    addPlainSubproblem(m, g, 0, n - 1);
    GraphExprs expr;
    auto& e = expr[g.id];
    for (uint32_t v = 0; v < g.vertices.size(); ++v) e.vertexTerms.push_back({1.0 + rng() % 7, g.vertices[v]});
    for (const IEdge& edgeItem : g.edges) e.edgeTerms.push_back({double(rng() % 5), edgeItem});
    // Copied before the move below, because outerActivity needs the user's terms after presolve
    // has rewritten them.
    const GraphExprs outer = expr;
    m.addConstraint({}, {}, std::move(expr), Sense::LessEqual, 100.0, false);
    const auto b = build(m);
    run(*b);
    const auto& gm = b->network.graphModels[0];
    // Rounds without a path, or whose constraint was dropped, have nothing to compare, and the
    // indexing below needs a dense constraint.
    if (gm.isDisabled() || b->network.linear.denseConstraints.empty()) continue;
    const auto& inner = b->network.linear.denseConstraints[0].graphTerms[0];
    // Counts the vertices that became part of a chain edge; the total is checked after the last
    // round.
    for (uint32_t v = 0; v < n; ++v) contracted += gm.mapper->vertexOuterToEdgeInnerId(vid(v)).has_value();

    // Charges each edge its own coefficient plus that of its tail. The target is never a tail on a
    // path, so its vertex term is left out here as well as in innerActivity.
    auto outerActivity = [&](const std::vector<model::EdgeId>& edges) {
      double a = 0;
      for (const auto id : edges) {
        const IEdge& ue = g.edges[model::value(id)];
        for (const auto& t : outer.at(g.id).edgeTerms)
          if (t.item.id == ue.id) a += t.coef;
        for (const auto& t : outer.at(g.id).vertexTerms)
          if (t.item.id == ue.source) a += t.coef;
      }
      return a;
    };
    auto innerActivity = [&](const std::vector<uint32_t>& edges) {
      double a = 0;
      for (const uint32_t id : edges) {
        for (const auto& t : inner.edgeTerms.terms)
          if (model::value(t.id) == id) a += t.coef;
        for (const auto& t : inner.vertexTerms.terms)
          if (model::value(t.id) == gm.graph->getFromVertex(eid(id))) a += t.coef;
      }
      return a;
    };
    // Simple paths of the reduced graph from its source to its target.
    const uint32_t s = model::value(gm.sourceTargets->source);
    const uint32_t t = model::value(gm.sourceTargets->targets[0]);
    std::vector<uint32_t> path;
    // Marks the vertices on the current path. Without it the walk would run forever around a
    // cycle.
    std::vector<char> onPath(gm.graph->num_vertices(), 0);
    // Depth-first search that keeps the inner edge ids of the current path. It needs std::function
    // because the lambda calls itself.
    std::function<void(uint32_t)> walk = [&](uint32_t at) {
      if (at == t) {
        ++paths;
        // Inner edges are replaced by the user edges they stand for, so both sums describe the
        // same route through the network.
        std::vector<model::EdgeId> expanded;
        for (const uint32_t k : path)
          for (const auto o : gm.mapper->edgeInnerToOuterId(eid(k))) expanded.push_back(o);
        EXPECT_NEAR(innerActivity(path), outerActivity(expanded), 1e-9) << "round " << round;
        return;
      }
      onPath[at] = 1;
      for (uint32_t k = 0; k < gm.graph->num_edges(); ++k) {
        if (gm.graph->getFromVertex(eid(k)) != at) continue;
        const uint32_t next = gm.graph->getToVertex(eid(k));
        if (onPath[next]) continue;
        path.push_back(k);
        walk(next);
        path.pop_back();
      }
      // Unmarked on the way back, since other paths may pass through this vertex too.
      onPath[at] = 0;
    };
    walk(s);
  }
  // Guards against a test that passes without testing: too few contractions or paths would mean
  // that the random graphs no longer exercise the rewriting.
  EXPECT_GT(contracted, 30);
  EXPECT_GT(paths, 300);
}

TEST(Presolve, ReleasedGraphsAndRenumbering) {
  IModel m;
  // Graph 0: no path from 0 to 3, so its only graph model is disabled and
  // the graph released. Graph 1 and 2 stay; the first graph model using
  // graph 2 comes first.
  const IGraph& cut = addCutGraph(m);
  const IGraph& g1 = addPlainGraph(m, {{0, 1}, {1, 2}});
  const IGraph& g2 = addPlainGraph(m, {{0, 1}, {1, 2}, {0, 2}});
  // The subproblem on graph 2 is added before the one on graph 1, so that numbering by graph and
  // numbering by first use give different results.
  addPlainSubproblem(m, g2, 0, 2);
  addPlainSubproblem(m, g1, 0, 2);
  addCutSubproblem(m, cut);
  GraphExprs all;
  all[cut.id].edgeTerms = {{1.0, cut.edges[0]}};
  all[g1.id].edgeTerms = {{2.0, g1.edges[1]}};
  all[g2.id].edgeTerms = {{3.0, g2.edges[2]}};
  // Subproblem 2 is the one without a path, so its term has to disappear along with the edge term
  // on the cut graph.
  m.addConstraint({}, spTerms({{2, 1.0}}), std::move(all), Sense::LessEqual, 4.0, false);
  const auto b = build(m, 8);
  // Two sparse constraints by hand: one only on the released graph, one
  // only on graph 2.
  std::unordered_map<model::GraphId, model::LinearGraphExpr> onCut, onG2;
  onCut[model::GraphId{0}].edgeTerms.terms = {{1.0, eid(1)}};
  onG2[model::GraphId{2}].edgeTerms.terms = {{1.0, eid(0)}};
  auto& sparse = b->network.linear.sparseConstraints;
  sparse.emplace_back(model::ConstraintId{7}, model::LinearExpr<model::VariableId>{},
                      model::SubproblemCoefficients{}, std::move(onCut), model::Constraint::Sense::LessEqual,
                      1.0, false);
  sparse.emplace_back(model::ConstraintId{8}, model::LinearExpr<model::VariableId>{},
                      model::SubproblemCoefficients{}, std::move(onG2), model::Constraint::Sense::LessEqual,
                      1.0, false);
  EXPECT_EQ(run(*b).infeasibility, "");
  const auto& net = b->network;
  ASSERT_EQ(net.graphData.size(), 2u);
  // The released entry is removed and the rest close up in their old order: graph 1 becomes 0 and
  // graph 2 becomes 1, although the first graph model uses the latter.
  EXPECT_EQ(model::value(net.graphData[0].graph->graph_id), 0u);
  EXPECT_EQ(model::value(net.graphData[1].graph->graph_id), 1u);
  EXPECT_EQ(net.graphModels[0].graph, net.graphData[1].graph.get());
  EXPECT_EQ(net.graphModels[1].graph, net.graphData[0].graph.get());
  EXPECT_TRUE(net.graphModels[2].isDisabled());
  ASSERT_EQ(net.linear.denseConstraints.size(), 1u);
  const auto& dense = net.linear.denseConstraints[0];
  EXPECT_TRUE(dense.subproblemTerms.empty());
  ASSERT_EQ(dense.graphTerms.size(), 2u);
  // Coefficients tell the graphs apart: 2 came from graph 1, now first, and 3 from graph 2. The 1
  // on the cut graph is gone.
  EXPECT_EQ(dense.graphTerms[0].edgeTerms.terms[0].coef, 2.0);
  EXPECT_EQ(dense.graphTerms[1].edgeTerms.terms[0].coef, 3.0);
  // Constraint 7 lost its only term, and as 0 <= 1 holds it is dropped without a complaint.
  // Constraint 8 stays, with its graph key changed from 2 to 1.
  ASSERT_EQ(net.linear.sparseConstraints.size(), 1u);
  EXPECT_EQ(model::value(net.linear.sparseConstraints[0].id), 8u);
  EXPECT_EQ(net.linear.sparseConstraints[0].graphTerms.count(model::GraphId{1}), 1u);
}

// Each infeasible model has a feasible twin that differs in one number.
TEST(Presolve, InfeasibleModelsAndTheirTwins) {
  struct Case {
    std::string name;
    double value;  // the subproblem's lb, or the constraint's rhs
    Sense sense;
    int kind;  // 0: lb of a cut-off subproblem; 1: removed vertex; 2: term of a disabled model; 3: no terms
    // The exact message expected, or empty for the feasible twin.
    std::string reason;
  };
  // The constraint under test is the only one of its model, hence id 0. The 0 at the end is the
  // value of a sum without terms.
  const std::string removed = "constraint 0 has no terms left, and 0 ";
  // Without terms the left side is 0, so the rhs and the sense decide: 0 >= 1 is infeasible and 0
  // >= 0 is not. The last case shows a tolerance, as an rhs of 1e-7 still counts as met.
  const std::vector<Case> cases{
      {"lb 1, no path", 1.0, Sense::GreaterEqual, 0,
       "subproblem 1 needs at least 1 paths, but no path leads from its source to its target"},
      {"lb 0, no path", 0.0, Sense::GreaterEqual, 0, ""},
      {"removed vertex >= 1", 1.0, Sense::GreaterEqual, 1, removed + ">= 1 cannot hold"},
      {"removed vertex >= 0", 0.0, Sense::GreaterEqual, 1, ""},
      {"removed vertex == 2", 2.0, Sense::Equal, 1, removed + "= 2 cannot hold"},
      {"removed vertex == 0", 0.0, Sense::Equal, 1, ""},
      {"removed vertex <= -1", -1.0, Sense::LessEqual, 1, removed + "<= -1 cannot hold"},
      {"removed vertex <= 1", 1.0, Sense::LessEqual, 1, ""},
      {"disabled model >= 0.5", 0.5, Sense::GreaterEqual, 2, removed + ">= 0.5 cannot hold"},
      {"disabled model <= 0.5", 0.5, Sense::LessEqual, 2, ""},
      {"no terms >= 1", 1.0, Sense::GreaterEqual, 3, removed + ">= 1 cannot hold"},
      {"no terms >= 1e-7", 1e-7, Sense::GreaterEqual, 3, ""},
  };
  for (const Case& c : cases) {
    IModel m;
    const IGraph& g = addChainGraph(m);
    const IGraph& cut = addCutGraph(m);
    addPlainSubproblem(m, g, 0, 3);
    // Added second, so it is subproblem 1 in the terms and messages. For the other kinds its lb is
    // 0, and disabling it alone must not make the model infeasible.
    addCutSubproblem(m, cut, c.kind == 0 ? c.value : 0.0);
    if (c.kind == 1) {
      GraphExprs expr;
      // Vertex 4 lies behind the target, so preprocessing removes it and the constraint loses its
      // only term.
      expr[g.id].vertexTerms = {{1.0, g.vertices[4]}};
      m.addConstraint({}, {}, std::move(expr), c.sense, c.value, false);
    } else if (c.kind == 2) {
      m.addConstraint({}, spTerms({{1, 1.0}}), {}, c.sense, c.value, false);
    } else if (c.kind == 3) {
      m.addConstraint({}, {}, {}, c.sense, c.value, true);
    }
    const auto b = build(m);
    EXPECT_EQ(run(*b).infeasibility, c.reason) << c.name;
  }
}

TEST(Presolve, CostGranularity) {
  struct Case {
    std::string name;
    std::vector<double> edgeCosts;  // one graph 0 -> 1 -> 2 -> 3 when not empty
    double subproblemObj;
    IVariable::Domain subproblemDomain;
    std::vector<std::pair<double, IVariable::Domain>> variables;
    double granularity;
  };
  const auto I = IVariable::Domain::Integer;
  const auto C = IVariable::Domain::Continuous;
  // Values are counted in steps of 1e-4 and by magnitude: -0.5 and 1.5 are 5000 and 15000 steps,
  // which gives 0.5. The value 1e-10 rounds to 0 steps and changes nothing after 0.5, while
  // 1.00003 would need 10000.3 steps and forces 1e-6.
  const std::vector<Case> cases{
      {"obj 0.5 over integral edges", {1.0, 2.0, 3.0}, 0.5, I, {}, 0.5},
      {"graph 0.5, master 1.5 and 2", {0.5, 1.0, 1.5}, 0.0, I, {{1.5, I}, {2.0, I}}, 0.5},
      {"master 0.3 and 0.2", {}, 0.0, I, {{0.3, I}, {0.2, I}}, 0.1},
      {"negative first value", {}, 0.0, I, {{-0.5, I}, {1.5, I}}, 0.5},
      {"negative obj after the graph", {2.0, 2.0, 4.0}, -3.0, I, {}, 1.0},
      {"continuous subproblem", {1.0, 1.0, 1.0}, 0.0, C, {}, 1e-6},
      {"continuous variable", {1.0, 1.0, 1.0}, 0.0, I, {{1.0, I}, {2.0, C}}, 1e-6},
      {"first master cost 0", {}, 0.0, I, {{0.0, I}, {1.0, I}}, 1e-6},
      {"value 1e-10 after others", {}, 0.0, I, {{0.5, I}, {1e-10, I}}, 0.5},
      {"nothing at all", {}, 0.0, I, {}, 1e-6},
      // Costs beyond 1e9 are refused; the largest accepted ones fit the grid.
      {"largest accepted costs", {}, 0.0, I, {{0.5, I}, {1e9, I}, {-1e9, I}}, 0.5},
      {"master cost off the grid", {}, 0.0, I, {{1.0, I}, {1.00003, I}}, 1e-6},
      {"edge cost off the grid", {1.0, 1.23456789, 1.0}, 0.0, I, {}, 1e-6},
  };
  for (const Case& c : cases) {
    IModel m;
    // Cases without edge costs have no graph and no subproblem, so their subproblem objective and
    // domain play no part.
    if (!c.edgeCosts.empty()) {
      const IGraph& g = addPlainGraph(m, {{0, 1}, {1, 2}, {2, 3}}, c.edgeCosts);
      addPlainSubproblem(m, g, 0, 3, 0.0, c.subproblemDomain, c.subproblemObj);
    }
    for (const auto& [obj, domain] : c.variables) m.addVariable(obj, 0.0, 1.0, domain);
    const auto b = build(m);
    // Computed before and after presolve: in these cases its changes to the network must not alter
    // the granularity. calcGCD takes the network as const, so the first call cannot affect the
    // second.
    EXPECT_NEAR(calcGCD(b->network), c.granularity, 1e-12) << c.name;
    EXPECT_NEAR(run(*b).granularity, c.granularity, 1e-12) << c.name;
  }
}

TEST(Presolve, TargetVertexCostCountsInTheGranularity) {
  IModel m;
  const IGraph& g = addPlainGraph(m, {{0, 1}, {1, 2}}, {1.0, 1.0}, {0.0, 0.0, 0.25});
  addPlainSubproblem(m, g, 0, 2);
  const auto b = build(m);
  // The vertex cost reaches calcGCD through the objective of the target. Edge costs of 1 alone
  // would give 1; with 0.25 the steps are 10000 and 2500, and the divisor is 2500.
  EXPECT_DOUBLE_EQ(calcGCD(b->network), 0.25);
}

TEST(Presolve, DisabledModelForcesTheFinestGrid) {
  IModel m;
  const IGraph& cut = addCutGraph(m);
  addCutSubproblem(m, cut);
  m.addVariable(2.0, 0.0, 1.0, IVariable::Domain::Integer);
  const auto b = build(m);
  // Before presolve the cut model still counts with its edge costs of 2, and its objective of 0
  // leaves the divisor as it is.
  EXPECT_DOUBLE_EQ(calcGCD(b->network), 2.0);
  // The disabled model's 1e-6 lies off the 1e-4 grid.
  EXPECT_DOUBLE_EQ(run(*b).granularity, 1e-6);
}

}  // namespace
}  // namespace ravlen
