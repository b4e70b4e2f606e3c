/*
 * Checks on masks of a few bits that resizing and resetting switch everything on, that updates
 * only switch off, and that an added edge extends the edge mask.
 */
#include "graph/graph_filter.hpp"

#include <gtest/gtest.h>

namespace ravlen::graph {
namespace {

TEST(GraphFilter, NewFilterIsEmpty) {
  GraphFilter f;
  EXPECT_EQ(f.num_existing_vertices(), 0u);
  EXPECT_EQ(f.num_existing_edges(), 0u);
  EXPECT_TRUE(f.is_existing_vertices().empty());
}

TEST(GraphFilter, ResizeMarksEverythingExisting) {
  GraphFilter f;
  f.resize_vertices(5);
  EXPECT_EQ(f.num_existing_vertices(), 5u);
  for (unsigned v = 0; v < 5; ++v) EXPECT_TRUE(f.is_existing_vertex(v));
  f.is_existing_vertices()[2] = false;
  EXPECT_EQ(f.num_existing_vertices(), 4u);
  // Growing refills the whole mask, so bit 2, cleared above, is true again: the count is 6, not 5.
  f.resize_vertices(6);
  EXPECT_EQ(f.num_existing_vertices(), 6u);
  f.resize_vertices(3);
  EXPECT_EQ(f.is_existing_vertices().size(), 3u);
  f.resize_edges(0);
  EXPECT_EQ(f.num_existing_edges(), 0u);
  EXPECT_TRUE(f.is_existing_edges().empty());
}

TEST(GraphFilter, UpdateOnlyNarrows) {
  GraphFilter f;
  f.resize_vertices(5);
  f.is_existing_vertices()[1] = false;
  // Bit 1 stays off although the mask has true there, bit 2 goes off, and bits 3 and 4 lie beyond
  // the mask and keep their value.
  f.update_is_existing_vertices({true, true, false});
  EXPECT_EQ(f.is_existing_vertices(), (std::vector<bool>{true, false, false, true, true}));
  f.resize_edges(4);
  f.is_existing_edges()[3] = false;
  f.update_is_existing_edges({false, true, true, true});
  EXPECT_EQ(f.is_existing_edges(), (std::vector<bool>{false, true, true, false}));
}

TEST(GraphFilter, AddEdgeAppendsAnExistingBit) {
  GraphFilter f;
  f.resize_edges(4);
  // The new bit's index is the old length, 4, so bits stay aligned with edge ids when edges are
  // added in id order.
  f.add_edge();
  EXPECT_EQ(f.is_existing_edges().size(), 5u);
  EXPECT_TRUE(f.is_existing_edge(4));
  EXPECT_EQ(f.num_existing_edges(), 5u);
}

TEST(GraphFilter, ResetRestoresEveryBitAndKeepsLengths) {
  GraphFilter f;
  f.resize_vertices(3);
  f.resize_edges(2);
  f.is_existing_vertices()[0] = false;
  f.is_existing_edges()[1] = false;
  f.reset();
  EXPECT_EQ(f.num_existing_vertices(), 3u);
  EXPECT_EQ(f.num_existing_edges(), 2u);
  EXPECT_EQ(f.is_existing_vertices().size(), 3u);
  EXPECT_EQ(f.is_existing_edges().size(), 2u);
}

}  // namespace
}  // namespace ravlen::graph
