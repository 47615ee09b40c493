#include "engine/generators/seeds/iterative_seed.h"
#include "engine/generators/seeds/seed_hash.h"
#include "engine/generators/seeds/seeded_normal.h"

#include <gtest/gtest.h>

namespace seed_test {
namespace {

using qlx::seed_string_hash;

// The seeds a schedule issues over `calls` calls, -1 where it issues none (as int64 so -1 is
// no seed value).
std::vector<std::int64_t> schedule(qlx::iterative_seed& seed, int calls)
{
    std::vector<std::int64_t> issued;
    for (int i = 0; i < calls; ++i) {
        std::int32_t value = 0;
        issued.push_back(seed.next(value) ? static_cast<std::int64_t>(static_cast<std::uint32_t>(value)) : -1);
    }
    return issued;
}

TEST(SeedHash, KnownValues)
{
    struct Case {
        std::string text;
        std::uint32_t hash;
    };
    const Case cases[] = {
        {"", 0x811C9DC5u},
        {"a", 0xE40C292Cu},
        {"foobar", 0xBF9CF968u},
        {"\x80", 0x04F3B29Fu}, // sign-extended: textbook FNV-1a differs here
        {"\xff", 0xF9F3A14Eu},
        {"magic_a_b_7", 0xDBAAA6BBu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(seed_string_hash(c.text), c.hash);
    }
    EXPECT_EQ(qlx::decimal(-3), "-3");
    EXPECT_EQ(qlx::decimal(0), "0");
}

TEST(ContextualSeed, IssuesOneHashedSeedAtEachTokenStart)
{
    qlx::contextual_seed seed({"a", "b"}, {3, 2}, 7);
    seed.set_context("magic");
    EXPECT_EQ(schedule(seed, 6),
              (std::vector<std::int64_t>{0xDBAAA6BB, -1, -1, 0xD67C9F99, -1, -1})); // "magica_b__7" at step 3
}

TEST(ContextualSeed, ZeroDurationsIssueOnConsecutiveCallsAndAClonesStartsOver)
{
    qlx::contextual_seed seed({"x", "y", "z"}, {0, 0, 1}, -2);
    const auto all = schedule(seed, 4);
    EXPECT_NE(all[0], -1);
    EXPECT_NE(all[1], -1);
    EXPECT_NE(all[2], -1);
    EXPECT_EQ(all[3], -1);
    EXPECT_EQ(all[0], seed_string_hash("_x_y_-2")); // the negative salt keeps its sign

    qlx::contextual_seed half({"x", "y", "z"}, {0, 0, 1}, -2);
    schedule(half, 2);
    auto copy = half.clone();
    EXPECT_EQ(schedule(*copy, 4), all);
    half.reset();
    EXPECT_EQ(schedule(half, 4), all);
}

// Tokens past the end of the durations start at once after the last one that has a duration.
TEST(ContextualSeed, MissingDurationsReadNothingPastTheList)
{
    qlx::contextual_seed seed({"a", "b", "c"}, {2}, 0);
    const auto issued = schedule(seed, 4);
    EXPECT_NE(issued[0], -1);
    EXPECT_EQ(issued[1], -1);
    EXPECT_NE(issued[2], -1);
    EXPECT_NE(issued[3], -1);
}

TEST(IterativeSeeds, EmptySchedulesNeverIssue)
{
    qlx::contextual_seed contextual({}, {}, 0);
    qlx::local_seed local({}, {});
    qlx::seed_aggregrator empty;
    for (qlx::iterative_seed* seed : std::initializer_list<qlx::iterative_seed*>{&contextual, &local, &empty}) {
        std::int32_t value = 99;
        EXPECT_FALSE(seed->next(value));
        EXPECT_EQ(value, 99);
    }
}

// A note list longer than its seeds (a damaged request) issues no seed past the values.
TEST(LocalSeed, EntriesBeyondTheValuesIssueNothing)
{
    qlx::local_seed seed({7}, {2, 3, 1});
    EXPECT_EQ(schedule(seed, 7), (std::vector<std::int64_t>{7, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(schedule(*seed.clone(), 3), (std::vector<std::int64_t>{7, -1, -1}));
}

TEST(SeedAggregator, XorsTheLastSeedOfEveryChildUntilReset)
{
    qlx::seed_aggregrator seed;
    seed.add_child(std::make_unique<qlx::local_seed>(std::vector<std::int32_t>{5, 6}, std::vector<std::int32_t>{2, 2}));
    seed.add_child(std::make_unique<qlx::local_seed>(std::vector<std::int32_t>{0, 3}, std::vector<std::int32_t>{1, 5}));
    // Step: 0 both issue (5 ^ 0), 1 the second (5 ^ 3), 2 the first (6 ^ 3), 3 none.
    EXPECT_EQ(schedule(seed, 4), (std::vector<std::int64_t>{5, 6, 5, -1}));
    std::int32_t value = -1;
    EXPECT_FALSE(seed.next(value));
    EXPECT_EQ(value, 5); // written even when no child issues

    seed.reset();
    EXPECT_EQ(schedule(*seed.clone(), 1), std::vector<std::int64_t>{5});
}

// A reset aggregator forgets what its children issued: a child silent after the reset (an
// emptied stream) adds 0, not its seed from before.
TEST(SeedAggregator, ResetClearsTheLastSeedsOfItsChildren)
{
    qlx::seed_aggregrator seed;
    seed.add_child(std::make_unique<qlx::local_seed>(std::vector<std::int32_t>{5}, std::vector<std::int32_t>{4}));
    auto stream = std::make_unique<qlx::streaming_contextual_seed>(0);
    qlx::streaming_contextual_seed& chunks = *stream;
    seed.add_child(std::move(stream));
    chunks.push("2", 3, 0);
    EXPECT_EQ(schedule(seed, 1), std::vector<std::int64_t>{5 ^ 0x5F109514});
    seed.reset();
    EXPECT_EQ(schedule(seed, 2), (std::vector<std::int64_t>{5, -1}));
}

TEST(SeedAggregator, ChildrenThatHaveNotIssuedGiveZeroAndFalse)
{
    qlx::seed_aggregrator waiting;
    waiting.add_child(std::make_unique<qlx::local_seed>(std::vector<std::int32_t>{7}, std::vector<std::int32_t>{}));
    std::int32_t value = 42;
    EXPECT_FALSE(waiting.next(value));
    EXPECT_EQ(value, 0);
}

TEST(StreamingSeed, IssuesEachChunksKeyAtItsFirstStep)
{
    qlx::streaming_contextual_seed seed(0);
    seed.push("2", 3, 0);
    EXPECT_EQ(schedule(seed, 3), (std::vector<std::int64_t>{0x5F109514, -1, -1})); // "__2_00"
    seed.push("5", 2, 0);
    EXPECT_EQ(schedule(seed, 2), (std::vector<std::int64_t>{0x7EB7F30F, -1})); // "2__5_00"
    seed.push("7", 1, 0);
    std::int32_t value = 0;
    ASSERT_TRUE(seed.next(value));
    EXPECT_EQ(static_cast<std::uint32_t>(value), seed_string_hash("5_2_7_00"));
}

// A reset stream draws what a fresh one draws, so a score renders the same whatever came before.
TEST(StreamingSeed, AResetStreamRepeatsAFreshOne)
{
    auto run = [](qlx::streaming_contextual_seed& seed) {
        std::vector<std::int64_t> issued;
        for (const char* token : {"a", "b", "c"}) {
            seed.push(token, 3, 1);
            for (auto v : schedule(seed, 3))
                issued.push_back(v);
        }
        return issued;
    };
    qlx::streaming_contextual_seed fresh(4);
    const auto expected = run(fresh);
    EXPECT_NE(expected[0], -1);
    qlx::streaming_contextual_seed used(4);
    used.push("zz", 5, 2);
    schedule(used, 2);
    used.reset();
    EXPECT_EQ(run(used), expected);
}

TEST(SeededNormal, MersenneTwisterAndPolarPairs)
{
    std::mt19937 generator(5489u);
    generator.discard(9999);
    EXPECT_EQ(generator(), 4123659995u);

    std::mt19937 a(11u);
    qlx::polar_normal normal;
    const float first = normal(a);
    const float second = normal(a);
    // The second variate of a pair comes from the saved value: re-seeding does not drop it.
    std::mt19937 b(11u);
    qlx::polar_normal other;
    EXPECT_EQ(other(b), first);
    b.seed(12345u);
    EXPECT_EQ(other(b), second);
    EXPECT_TRUE(std::isfinite(first));
}

} // namespace
} // namespace seed_test
