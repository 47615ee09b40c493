#include "engine/aivoice/tests/engine_test_support.h"
#include "tools/synthvoice/ai_fake_modules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace aivoice_test {
namespace {

const std::vector<qlx::note> song{phonemes("k aa", 0.3), phonemes("s iy", 0.25, 62), phonemes("t aa", 0.35, 64)};

std::unique_ptr<qlx::engine_mu> fake_engine(bool threaded, bool with_vocoder = true, float throw_at_f0 = -1.0f)
{
    synthvoice::register_singing_language();
    return std::make_unique<qlx::engine_mu>(synthvoice::make_fake_ai_voice(with_vocoder, throw_at_f0), 1u, threaded);
}

TEST(EngineMu, SegmentTimesSumToNotesAndEveryScoreSampleReachesTheOutput)
{
    for (const bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "unthreaded");
        auto engine = fake_engine(threaded);
        EXPECT_EQ(engine->has_worker(), threaded);
        const double length = add_score(*engine, song);
        const rendered out = render(*engine);
        ASSERT_TRUE(out.finished);
        double total = 0.0;
        for (const auto& s : out.segments) {
            const double sum = std::accumulate(s.timings.begin(), s.timings.end(), 0.0);
            EXPECT_NEAR(sum, s.source.duration, 1e-9) << s.source.text;
            total += s.source.duration;
        }
        EXPECT_NEAR(total, length, 1e-9);
        EXPECT_EQ(out.voice.size(), out.aspiration.size());
        EXPECT_EQ(out.voice.size(), static_cast<std::size_t>(std::llround(length * 44100.0)));
        EXPECT_EQ(engine->synthesize(), 2);
    }
}

TEST(EngineMu, ThreadedUnthreadedFreshAndResetEnginesSingAlike)
{
    auto first = fake_engine(false);
    add_score(*first, song);
    const rendered reference = render(*first);
    ASSERT_TRUE(reference.finished);

    auto threaded = fake_engine(true);
    add_score(*threaded, song);
    EXPECT_EQ(render(*threaded).voice, reference.voice);

    first->reset();
    add_score(*first, song);
    const rendered again = render(*first);
    EXPECT_EQ(again.voice, reference.voice);
    EXPECT_EQ(again.aspiration, reference.aspiration);
}

TEST(EngineMu, OutputTimeDropsTheFramesBeforeIt)
{
    auto whole = fake_engine(false);
    const double length = add_score(*whole, song);
    const rendered all = render(*whole);
    auto late = fake_engine(false);
    late->set_output_time(1.0);
    add_score(*late, song);
    const rendered skipped = render(*late);
    ASSERT_TRUE(skipped.finished);
    EXPECT_EQ(skipped.voice.size(), static_cast<std::size_t>(std::llround((length - 1.0) * 44100.0)));
    EXPECT_LT(skipped.voice.size(), all.voice.size());
}

TEST(EngineMu, NoNotesFinishes)
{
    for (const bool threaded : {false, true}) {
        auto engine = fake_engine(threaded);
        const rendered out = render(*engine, 100000);
        EXPECT_TRUE(out.finished);
        EXPECT_TRUE(out.voice.empty());
    }
}

TEST(EngineMu, WorkerExceptionReachesTheCallerAtItsNextStep)
{
    auto engine = fake_engine(true, true, 230.0f);
    add_score(*engine, song);
    EXPECT_THROW(render(*engine), std::runtime_error);
    // A reset clears the failure; the same score then fails the same way again, never hangs.
    engine->reset();
    add_score(*engine, song);
    EXPECT_THROW(render(*engine), std::runtime_error);
}

TEST(EngineMu, ResetWhileTheWorkerIsBusyStopsItFirst)
{
    auto engine = fake_engine(true);
    add_score(*engine, song);
    render(*engine, 50);
    engine->reset();
    EXPECT_TRUE(engine->has_worker());
    EXPECT_EQ(engine->available(true), 0);
    add_score(*engine, song);
    EXPECT_TRUE(render(*engine).finished);
}

} // namespace
} // namespace aivoice_test
