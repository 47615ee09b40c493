/*
 * Checks the seeds that the generator derives for items fed as token, tag and frame count. An
 * item's records depend on the tag of the item after it, so read holds them back until that tag
 * arrives or the read is marked final. Calls must follow an order: reset with settings, then feed
 * and read, and a new reset after a final read.
 */
#include "engine/generators/vqx/invariant_check.h"
#include "engine/generators/vqx/seed_generator.h"

#include <gtest/gtest.h>

namespace vq_seed_test {
namespace {

using qlx::vqx::seed_generator;
using qlx::vqx::seed_record;

TEST(VqSeeds, GroupsOfAnItemHashTheirWindows)
{
    // With a group length of 20, the 45 frames fall into groups starting at 0, 20 and 40, the last
    // one just 5 long. Records of one group share both seeds.
    seed_generator seeds;
    seeds.reset(3, 20);
    std::vector<seed_record> out;
    seeds.feed(7, 100, 45);
    EXPECT_EQ(seeds.read(out, false), 0u); // waits for the next item's tag
    seeds.feed(9, 200, 5);
    // The second feed releases the 45 records of the first item and not its own 5, since its own
    // next tag is still unknown.
    ASSERT_EQ(seeds.read(out, false), 45u);
    struct Group {
        std::size_t first;
        std::uint32_t noise, code;
    };
    // Windows: three "zefa" words, token 7, the group, "   I", "Love" (the next tag, 200, in
    // the last group), tag 100.
    const Group groups[] = {{0, 0xCEC9F8F1u, 0x0F492925u}, {20, 0xF78452D0u, 0x3C1DBB24u}, {40, 0xFE54188Bu, 0x2AEF79CFu}};
    for (const auto& g : groups)
        for (std::size_t k = g.first; k < std::min<std::size_t>(g.first + 20, 45); ++k) {
            // The index restarts in each group: record 41 has index 1.
            EXPECT_EQ(out[k].index_in_group, static_cast<std::int32_t>(k - g.first));
            EXPECT_EQ(out[k].noise_seed, g.noise) << k;
            EXPECT_EQ(out[k].code_seed, g.code) << k;
        }
    out.clear();
    ASSERT_EQ(seeds.read(out, true), 5u); // previous tag 100, no next item: "Love"
    EXPECT_EQ(out[0].noise_seed, 0xD610CCDBu);
    EXPECT_EQ(out[4].code_seed, 0x40FA90EFu);
    // A final read closes the stream, so both read and feed fail their check until reset is
    // called.
    EXPECT_THROW(seeds.read(out, false), qlx::invariant_failure);
    EXPECT_THROW(seeds.feed(1, 1, 1), qlx::invariant_failure);
    // Without arguments, reset reopens the stream with the settings given earlier.
    seeds.reset();
    EXPECT_EQ(seeds.read(out, false), 0u);
}

TEST(VqSeeds, AnEmptyItemMovesTheWindowOn)
{
    auto run = [](bool with_empty) {
        seed_generator seeds;
        seeds.reset(3, 20);
        // The item has no frames, but its token and tag still enter the window that the next item
        // hashes.
        if (with_empty)
            seeds.feed(4, 50, 0);
        seeds.feed(7, 100, 3);
        std::vector<seed_record> out;
        seeds.read(out, true);
        return out;
    };
    const auto plain = run(false);
    const auto shifted = run(true);
    ASSERT_EQ(plain.size(), 3u);
    ASSERT_EQ(shifted.size(), 3u); // the empty item yields no record
    EXPECT_NE(plain[0].noise_seed, shifted[0].noise_seed);
    // A second plain run gives the same seed, so the difference above comes from the empty item
    // and not from chance.
    EXPECT_EQ(plain[0].noise_seed, run(false)[0].noise_seed);
}

TEST(VqSeeds, MisuseFailsItsCheck)
{
    seed_generator fresh;
    // No settings have been given yet, so there is nothing to feed into and nothing for the reset
    // without arguments to reuse. A group length of 0 is refused as well.
    EXPECT_THROW(fresh.feed(1, 1, 1), qlx::invariant_failure);
    EXPECT_THROW(fresh.reset(), qlx::invariant_failure);
    EXPECT_THROW(fresh.reset(3, 0), qlx::invariant_failure);
}

} // namespace
} // namespace vq_seed_test
