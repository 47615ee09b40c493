#include "engine/aivoice/tests/engine_test_support.h"
#include "tools/synthvoice/ai_fake_modules.h"
#include "tools/testing/WaitBounds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numeric>
#include <thread>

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

TEST(EngineMu, AStalledStepBacksOffWhileTheInputQueueIsFull)
{
    // Nothing is read, so the whole pipeline fills and stalls while notes still wait behind a
    // full input queue. Such a step does no work: it must back off, not spin against the worker.
    auto engine = fake_engine(true);
    const double length = add_score(*engine, std::vector<qlx::note>(300, phonemes("t aa", 0.05)));
    int steps = 0;
    std::int32_t r = 0;
    while (steps < 1000000 && (r = engine->synthesize()) != 3)
        ++steps;
    ASSERT_EQ(r, 3) << "no back-off in " << steps << " steps";
    const rendered out = render(*engine);
    ASSERT_TRUE(out.finished);
    EXPECT_EQ(out.voice.size(), static_cast<std::size_t>(std::llround(length * 44100.0)));
}

// Polls until the worker sleeps with nothing given to it since, at most the bound of an event.
bool await_asleep(const qlx::engine_mu& engine)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ql::testing::eventTimeoutMs);
    while (!engine.worker_asleep()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(EngineMu, StalledWorkersSleepUntilInputOrAReadWakesThem)
{
    // Workers waiting for their first frames, and one whose output nobody reads.
    std::vector<std::unique_ptr<qlx::engine_mu>> engines;
    for (int i = 0; i < 8; ++i)
        engines.push_back(fake_engine(true));
    auto stalled = fake_engine(true);
    const std::vector<qlx::note> long_song(20, phonemes("t aa", 0.1));
    add_score(*stalled, long_song);
    for (int steps = 0; stalled->available(true) <= 2047; ++steps) {
        ASSERT_LT(steps, 1000000);
        ASSERT_NE(stalled->synthesize(), 2);
    }
    // Each worker goes to sleep once it has nothing to do: the stalled one once its output
    // queue is full. Nothing is given to them while this thread renders the same song without a
    // worker: a worker that woke by itself (a poll) would go to sleep again meanwhile.
    engines.push_back(std::move(stalled));
    std::vector<std::uint64_t> sleeps;
    for (const auto& engine : engines) {
        ASSERT_TRUE(await_asleep(*engine));
        sleeps.push_back(engine->worker_sleeps());
    }
    auto unthreaded = fake_engine(false);
    add_score(*unthreaded, long_song);
    const rendered reference = render(*unthreaded);
    for (std::size_t i = 0; i < engines.size(); ++i)
        EXPECT_EQ(engines[i]->worker_sleeps(), sleeps[i]) << "worker " << i << " woke with nothing to do";

    // Reading wakes the stalled worker, which then sings the rest.
    const rendered rest = render(*engines.back());
    ASSERT_TRUE(rest.finished);
    EXPECT_EQ(rest.voice, reference.voice);
}

} // namespace
} // namespace aivoice_test

namespace aivoice_test {
namespace {

qlx::note silence(double duration)
{
    qlx::note n;
    n.kind = qlx::lyric_text; // an empty lyric is sung as silence
    n.duration = duration;
    return n;
}

TEST(EngineMu, LongSilencesAreCutAndShortOnesCloseTheVoice)
{
    auto c = synthvoice::fake_ai_voice_config();
    c.m_closure_threshold = 0.1;
    synthvoice::register_singing_language();
    qlx::engine_mu engine(synthvoice::make_fake_ai_voice(c, nullptr), 1u, false);
    add_score(
        engine,
        {phonemes("aa", 0.2), silence(2.5), phonemes("aa", 0.2), silence(0.05), phonemes("aa", 0.2), silence(2.0)});
    const rendered out = render(engine);
    ASSERT_TRUE(out.finished);
    std::vector<double> silent;
    std::vector<std::string> first;
    for (const auto& s : out.segments)
        if (s.source.kind == qlx::silence) {
            silent.push_back(s.source.duration);
            first.push_back(s.phonemes.empty() ? "" : s.phonemes.front());
        }
    // 2.5 s becomes two pieces of 1.25 s; 2.0 s is not cut; 0.05 s opens with a closure.
    ASSERT_EQ(silent.size(), 4u);
    EXPECT_DOUBLE_EQ(silent[0], 1.25);
    EXPECT_DOUBLE_EQ(silent[1], 1.25);
    EXPECT_DOUBLE_EQ(silent[2], 0.05);
    EXPECT_EQ(first[2], "cl");
    EXPECT_DOUBLE_EQ(silent[3], 2.0);
    EXPECT_NE(first[3], "cl");
}

TEST(EngineMu, PitchLimitsApplyToVoicedFramesBeforeTheVocoder)
{
    struct Case {
        float ceiling;
        float floor;
        float expected;
    };
    for (const Case c : {Case{0.0f, 0.0f, 900.0f}, Case{800.0f, 0.0f, 800.0f}, Case{800.0f, 1000.0f, 1000.0f}}) {
        SCOPED_TRACE(c.ceiling + c.floor);
        auto config = synthvoice::fake_ai_voice_config();
        config.m_post.pitch_max = c.ceiling;
        config.m_post.pitch_min = c.floor;
        auto seen = std::make_shared<std::vector<float>>();
        synthvoice::register_singing_language();
        qlx::engine_mu engine(synthvoice::make_fake_ai_voice(config, seen), 1u, false);
        engine.add_leading_rest();
        engine.add_note(phonemes("aa", 0.2));
        engine.add_trailing_rest();
        qlx::control_point p;
        p.params[0] = 900.0;
        engine.add_control_point(p);
        ASSERT_TRUE(render(engine).finished);
        ASSERT_FALSE(seen->empty());
        for (float f0 : *seen)
            ASSERT_EQ(f0, c.expected);
    }
}

} // namespace
} // namespace aivoice_test
