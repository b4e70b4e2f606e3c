/*
 * Implements the mask operations on whole vectors: a count scans all bits on each call, an update
 * can only clear bits, and a resize or reset fills the mask with true again. No running total is
 * kept, so direct writes to the masks need no bookkeeping.
 */
#include "graph/graph_filter.hpp"

#include <algorithm>
#include <mutex>

namespace ravlen::graph {

namespace {

uint64_t countTrue(const std::vector<bool>& bits) {
  return static_cast<uint64_t>(std::count(bits.begin(), bits.end(), true));
}

// Bits beyond the shorter length stay as they are: 11111 narrowed by 110 gives 11011.
void narrow(std::vector<bool>& bits, const std::vector<bool>& mask) {
  const std::size_t n = std::min(bits.size(), mask.size());
  for (std::size_t i = 0; i < n; ++i)
    if (!mask[i]) bits[i] = false;
}

}  // namespace

uint64_t GraphFilter::num_existing_vertices() const { return countTrue(existing_vertices); }
uint64_t GraphFilter::num_existing_edges() const { return countTrue(existing_edges); }

void GraphFilter::update_is_existing_vertices(const std::vector<bool>& mask) {
  std::unique_lock lock(mutex);
  narrow(existing_vertices, mask);
}

void GraphFilter::update_is_existing_edges(const std::vector<bool>& mask) {
  std::unique_lock lock(mutex);
  narrow(existing_edges, mask);
}

void GraphFilter::resize_vertices(uint64_t n) {
  std::unique_lock lock(mutex);
  existing_vertices.assign(n, true);
}

void GraphFilter::resize_edges(uint64_t n) { existing_edges.assign(n, true); }

void GraphFilter::reset() {
  std::unique_lock lock(mutex);
  existing_vertices.assign(existing_vertices.size(), true);
  existing_edges.assign(existing_edges.size(), true);
}

}  // namespace ravlen::graph
