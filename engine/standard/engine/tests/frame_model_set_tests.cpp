/*
 * Checks that a vector_table accepts vectors of one length only, and how it answers a repeated or
 * an unknown name.
 */
#include "engine/standard/engine/frame_model_set.h"

#include <gtest/gtest.h>

namespace qlx {
namespace {

TEST(FrameModelSet, VectorTablesHoldOneLength)
{
    vector_table table;
    EXPECT_TRUE(table.add("a", std::vector<float>(8, 1.0f)));
    EXPECT_TRUE(table.add("b", std::vector<float>(8, 2.0f)));
    EXPECT_FALSE(table.add("c", std::vector<float>(9, 3.0f)));
    EXPECT_TRUE(table.add("a", std::vector<float>(8, 4.0f)));
    EXPECT_EQ(table.get("a"), std::vector<float>(8, 1.0f)) << "a name added twice keeps its first vector";
    EXPECT_TRUE(table.get("absent").empty());
    // Asking for an unknown name leaves an empty entry under it, while the table's length stays 8.
    EXPECT_EQ(table.vectors.count("absent"), 1u);
    EXPECT_EQ(table.length, 8);
}

} // namespace
} // namespace qlx
