#include "solver/constraint_rewriting.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/numeric.hpp"

namespace ravlen {

namespace {

constexpr double kTolerance = 1e-6;

// What every constraint task reads.
struct RewriteContext {
  const std::vector<model::GraphModel>& graphModels;
  const GraphModelMapper& mapper;
  // By current graph id: the new id, or nothing for a released graph.
  std::vector<std::optional<std::size_t>> newGraphId;
  std::size_t newGraphCount = 0;
  // By current graph id: the mapper of the first graph model on the graph
  // that still has one; null when none does.
  std::vector<const GraphMapperInterface*> graphMapper;
};

// Each term moves to the inner graph model of its outer one, its
// coefficients to the inner target indices; the other targets of a merged
// model stay out (coefficient 0). Terms of disabled graph models are
// dropped. Linear in the constraint's terms (up to sorting them), never in
// the targets of a merged model.
void rewriteSubproblemTerms(model::Constraint& c, const RewriteContext& ctx) {
  auto& terms = c.subproblemTerms;
  if (terms.empty()) return;
  const bool collapsed = ctx.mapper.isCollapsed();
  model::SubproblemCoefficients rewritten;
  rewritten.reserve(terms.size());
  std::unordered_map<model::GraphModelId, std::vector<model::TargetCoefficients::Term>> merged;
  for (auto& [outer, coefficients] : terms) {
    assert(model::value(outer) < ctx.graphModels.size() || collapsed);
    if (!collapsed) {
      if (ctx.graphModels[model::value(outer)].graph != nullptr)
        rewritten.emplace(outer, std::move(coefficients));
      continue;
    }
    const auto& targets = ctx.mapper.outerToInnerIds(outer);
    if (targets.empty()) continue;
    const model::GraphModelId inner = targets.front().first;
    if (ctx.graphModels[model::value(inner)].graph == nullptr) continue;
    auto& row = merged[inner];
    for (const auto& t : coefficients.terms())
      if (t.target < targets.size()) row.push_back({targets[t.target].second, t.coef});
  }
  // Each inner target stands for one outer target, so no target repeats.
  for (auto& [inner, row] : merged)
    rewritten.emplace(inner, model::TargetCoefficients::fromTerms(std::move(row)));
  terms = std::move(rewritten);
}

// Moves the expression of graph `o` into the inner numbering of its graph;
// false when the graph was released or nothing is left of the expression.
bool rewriteGraphExpr(std::size_t o, model::LinearGraphExpr& expr, const RewriteContext& ctx) {
  if (o >= ctx.newGraphId.size() || !ctx.newGraphId[o]) return false;
  if (ctx.graphMapper[o] != nullptr) updateGraphExprTerms(expr, *ctx.graphMapper[o]);
  return !expr.empty();
}

void rewrite(model::ConstraintDense& c, const RewriteContext& ctx) {
  rewriteSubproblemTerms(c, ctx);
  // New ids never exceed old ones, so the slots fill front to back.
  std::vector<model::LinearGraphExpr> graphs(ctx.newGraphCount);
  for (std::size_t o = 0; o < c.graphTerms.size(); ++o)
    if (rewriteGraphExpr(o, c.graphTerms[o], ctx)) graphs[*ctx.newGraphId[o]] = std::move(c.graphTerms[o]);
  c.graphTerms = std::move(graphs);
}

void rewrite(model::ConstraintSparse& c, const RewriteContext& ctx) {
  rewriteSubproblemTerms(c, ctx);
  std::unordered_map<model::GraphId, model::LinearGraphExpr> graphs;
  graphs.reserve(c.graphTerms.size());
  for (auto& [g, expr] : c.graphTerms) {
    const std::size_t o = model::value(g);
    if (rewriteGraphExpr(o, expr, ctx))
      graphs.emplace(model::GraphId{static_cast<uint32_t>(*ctx.newGraphId[o])}, std::move(expr));
  }
  c.graphTerms = std::move(graphs);
}

const char* senseText(model::Constraint::Sense sense) {
  switch (sense) {
    case model::Constraint::Sense::GreaterEqual:
      return ">=";
    case model::Constraint::Sense::LessEqual:
      return "<=";
    default:
      return "=";
  }
}

bool hasNoTerms(const model::ConstraintDense& c) {
  return c.masterTerms.empty() && c.subproblemTerms.empty() &&
         std::all_of(c.graphTerms.begin(), c.graphTerms.end(), [](const auto& e) { return e.empty(); });
}

std::string unmeetable(const model::Constraint& c) {
  return "constraint " + std::to_string(model::value(c.id)) + " has no terms left, and 0 " +
         senseText(c.sense) + " " + numeric::formatDoubleStr(c.rhs) + " cannot hold";
}

}  // namespace

bool zeroMeets(model::Constraint::Sense sense, double rhs) noexcept {
  switch (sense) {
    case model::Constraint::Sense::GreaterEqual:
      return rhs <= kTolerance;
    case model::Constraint::Sense::LessEqual:
      return rhs >= -kTolerance;
    default:
      return std::abs(rhs) <= kTolerance;
  }
}

void updateGraphExprTerms(model::LinearGraphExpr& expr, const GraphMapperInterface& mapper) {
  std::map<uint32_t, double> edgeSums;
  auto& vertexTerms = expr.vertexTerms.terms;
  std::size_t kept = 0;
  for (const auto& t : vertexTerms) {
    if (const auto inner = mapper.vertexOuterToInnerId(t.id)) {
      vertexTerms[kept++] = {t.coef, *inner};
    } else if (const auto chain = mapper.vertexOuterToEdgeInnerId(t.id)) {
      edgeSums[model::value(*chain)] += t.coef;
    }
  }
  vertexTerms.resize(kept);
  for (const auto& t : expr.edgeTerms.terms)
    if (const auto inner = mapper.edgeOuterToInnerId(t.id)) edgeSums[model::value(*inner)] += t.coef;
  auto& edgeTerms = expr.edgeTerms.terms;
  edgeTerms.clear();
  edgeTerms.reserve(edgeSums.size());
  for (const auto& [e, coef] : edgeSums) edgeTerms.push_back({coef, model::EdgeId{e}});
}

std::string updateConstraints(model::NetworkModel& network, const GraphModelMapper& mapper, Exec& exec) {
  RewriteContext ctx{network.graphModels, mapper, {}, 0, {}};
  const std::size_t numGraphs = network.graphData.size();
  ctx.newGraphId.resize(numGraphs);
  ctx.graphMapper.assign(numGraphs, nullptr);
  for (std::size_t g = 0; g < numGraphs; ++g)
    if (network.graphData[g].graph) ctx.newGraphId[g] = ctx.newGraphCount++;
  for (const model::GraphModel& gm : network.graphModels) {
    if (gm.graph == nullptr || !gm.mapper) continue;
    const std::size_t g = model::value(gm.graph->graph_id);
    if (g < numGraphs && ctx.graphMapper[g] == nullptr) ctx.graphMapper[g] = gm.mapper.get();
  }

  auto& sparse = network.linear.sparseConstraints;
  auto& dense = network.linear.denseConstraints;
  exec.runBatch(Exec::Pool::First, sparse.size() + dense.size(), [&](std::size_t i) {
    if (i < sparse.size()) {
      rewrite(sparse[i], ctx);
    } else {
      rewrite(dense[i - sparse.size()], ctx);
    }
  });

  for (std::size_t g = 0; g < numGraphs; ++g)
    if (network.graphData[g].graph)
      network.graphData[g].graph->graph_id = model::GraphId{static_cast<uint32_t>(*ctx.newGraphId[g])};
  std::erase_if(network.graphData, [](const model::GraphData& d) { return d.graph == nullptr; });

  std::string reason;
  auto note = [&reason](const model::Constraint& c) {
    if (reason.empty() && !zeroMeets(c.sense, c.rhs)) reason = unmeetable(c);
  };
  std::erase_if(sparse, [&](const model::ConstraintSparse& c) {
    if (!c.isEmpty()) return false;
    note(c);
    return true;
  });
  // A dense constraint keeps its graph slots while a graph remains; one
  // without any term still cannot hold an rhs that 0 does not meet.
  for (const auto& c : dense)
    if (hasNoTerms(c)) note(c);
  std::erase_if(dense, [](const model::ConstraintDense& c) { return c.isEmpty(); });
  return reason;
}

}  // namespace ravlen
