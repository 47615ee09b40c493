#include "engine/signal/growing_ring.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace qlx {
namespace {

// Pushes and pops that wrap the ring around, then grow it while it is wrapped, keep the order a
// deque keeps; owned elements leave with their values.
TEST(GrowingRing, KeepsFirstInFirstOutOrderAcrossWrapsAndGrowth)
{
    growing_ring<std::unique_ptr<int>> ring(4);
    std::deque<int> expected;
    int next = 0;
    const auto push = [&](int n) {
        for (int k = 0; k < n; ++k) {
            ring.push_back(std::make_unique<int>(next));
            expected.push_back(next++);
        }
    };
    const auto pop = [&](int n) {
        for (int k = 0; k < n; ++k) {
            ASSERT_FALSE(ring.empty());
            EXPECT_EQ(*ring.front(), expected.front());
            const std::unique_ptr<int> taken = std::move(ring.front());
            ring.pop_front();
            EXPECT_EQ(*taken, expected.front());
            expected.pop_front();
        }
    };
    push(3);
    pop(2);
    push(3); // wraps around the end of four slots
    push(5); // grows while wrapped
    ASSERT_EQ(ring.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(*ring[i], expected[i]) << i;
    EXPECT_EQ(*ring.back(), expected.back());
    pop(static_cast<int>(expected.size()));
    EXPECT_TRUE(ring.empty());
    push(2);
    ring.clear();
    expected.clear();
    EXPECT_TRUE(ring.empty());
    push(1);
    pop(1);
}

} // namespace
} // namespace qlx
