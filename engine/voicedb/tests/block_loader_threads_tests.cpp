/*
 * Four threads share the two records of one database and switch between them each round, so probes
 * and range reads overlap on the same loader objects. Failures are gathered in an atomic and
 * judged after the joins.
 */
#include "engine/voicedb/database.h"
#include "engine/voicedb/tests/voice_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace qlx {
namespace {

using namespace qlx::testing;

// Several render threads probing and loading through the same lazy loaders of one database, as
// every engine of a voice does; run under ThreadSanitizer too.
TEST(BlockLoaderThreads, ProbesAndLoadsFromSeveralThreadsAgree)
{
    register_phonemes();
    auto loader = open_standard(synthvoice::make_standard_voice(1, 2, 8, 2, 40));
    database db(*loader, false, true);
    ASSERT_TRUE(db.complete()) << db.problem();
    std::atomic<int> failures {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // Threads 0 and 2 start on record 0, threads 1 and 3 on record 1.
                auto& record = db.records[static_cast<size_t>((t + round) % 2)];
                if (!record.vocoder_loader->exists() || !record.acoustic_loader->exists()) {
                    ++failures;
                    continue;
                }
                const int count = record.vocoder_loader->frame_count();
                // With 40 frames the start is taken modulo 35, so the range ends at 39 or earlier.
                // Thread 3 in round 19 starts at 40 % 35 = 5.
                const int first = (t * 7 + round) % (count - 5);
                auto vocoder = record.vocoder_loader->load_range(first, first + 5);
                auto acoustic = record.acoustic_loader->load_range(first, first + 5);
                if (count != 40 || record.vocoder_loader->frame_period() <= 0.0 || !vocoder || !acoustic)
                    ++failures;
                db.cache.store({t, round}, {static_cast<float>(first)});
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // The keys {t, round} never collide, so four threads of twenty rounds leave 80 entries.
    EXPECT_EQ(db.cache.size(), 80);
}

} // namespace
} // namespace qlx
