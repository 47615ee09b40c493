/*
 * Sings short scores through the whole engine and checks the result from outside: total length,
 * finite samples, segment timings and agreement between different ways of running. Each test loads
 * a synthetic voice, creates an engine on it, adds a score and steps the engine until it reports
 * the end. Lengths are compared with the score in seconds times the output rate, which exposes
 * rounding errors that build up frame by frame. Comparisons between engines are exact, so
 * rendering has to be deterministic.
 */
#include "engine/aivoice/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace aivoice_test {
namespace {

using synthvoice::ai_vocoder_kind;

// The notes last 0.3 + 0.25 + 0.2 = 0.75 s, which is 150 frames of 5 ms or 33,075 samples at
// 44,100 Hz.
const std::vector<qlx::note> phrase{phonemes("k aa", 0.3), phonemes("s iy t", 0.25, 62), phonemes("aa", 0.2, 64)};

TEST(SingingVoice, LoadsEveryModuleOfEachVocoderKind)
{
    for (const auto kind : {ai_vocoder_kind::none, ai_vocoder_kind::autoregressive, ai_vocoder_kind::filter_based}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const loaded_voice v(synthvoice::make_singing_ai_voice(kind));
        ASSERT_TRUE(v.loader.is_valid()) << v.loader.problem();
        EXPECT_TRUE(v.voice->ok());
        // A voice without a neural vocoder is still complete: ok() holds and only this module is
        // absent.
        EXPECT_EQ(v.voice->has_vocoder_module(), kind != ai_vocoder_kind::none);
        EXPECT_TRUE(v.voice->supports("english", "arpabet"));
        EXPECT_FALSE(v.voice->supports("japanese", "romaji"));
        EXPECT_EQ(v.voice->query_vocoder_module(0), nullptr);
    }
}

TEST(SingingVoice, SingsAScoreToTheEndWithBothVocoders)
{
    for (const auto kind : {ai_vocoder_kind::autoregressive, ai_vocoder_kind::filter_based}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const loaded_voice v(synthvoice::make_singing_ai_voice(kind));
        qlx::engine_mu engine(v.voice, 1u, false);
        const double length = add_score(engine, phrase);
        const rendered out = render(engine);
        ASSERT_TRUE(out.finished);
        double total = 0.0;
        for (const auto& s : out.segments) {
            // Within a segment the phoneme timings must fill the note exactly, and the segments
            // together must fill the score, so no time is lost between stages.
            EXPECT_NEAR(std::accumulate(s.timings.begin(), s.timings.end(), 0.0), s.source.duration, 1e-6);
            total += s.source.duration;
        }
        EXPECT_NEAR(total, length, 1e-9);
        // Resampling by the plain ratio 44,100 / 22,050 would turn 110 samples into 220 instead of
        // 220.5 and leave the phrase 75 samples short after 150 frames.
        EXPECT_EQ(out.voice.size(), out.aspiration.size());
        // 110 vocoder samples (110.25 truncated) per 5 ms frame become 220.5 at 44,100 Hz.
        EXPECT_EQ(out.voice.size(), static_cast<std::size_t>(std::llround(length * 44100.0)));
        bool finite = true;
        for (float x : out.voice)
            finite = finite && std::isfinite(x);
        EXPECT_TRUE(finite);
    }
}

TEST(SingingVoice, OutputLastsAsLongAsTheScoreForAnyFramePeriodAndRate)
{
    struct Case {
        float frame_period;
        int vocoder_rate;
        double output_rate;
    };
    // Samples per frame 110.25, 110.25, 139.2 and a whole 160.
    const Case cases[] = {{0.005f, 22050, 44100.0}, {0.005f, 22050, 48000.0}, {0.0058f, 24000, 44100.0},
                          {0.01f, 16000, 22050.0}};
    // Three repeats give 2.25 s, or 450 frames of 5 ms. Losing half an output sample per frame at
    // 44,100 Hz would then add up to 225 samples, beyond the tolerance of about 111; a single
    // phrase would lose only 75 and pass.
    std::vector<qlx::note> notes;
    for (int i = 0; i < 3; ++i)
        notes.insert(notes.end(), phrase.begin(), phrase.end());
    for (const auto kind : {ai_vocoder_kind::autoregressive, ai_vocoder_kind::filter_based})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(kind) << " " << c.frame_period << " s, "
                                            << c.vocoder_rate << " Hz to " << c.output_rate << " Hz");
            const loaded_voice v(synthvoice::make_singing_ai_voice(kind, {}, {c.frame_period, c.vocoder_rate}));
            qlx::engine_mu engine(v.voice, 1u, false);
            engine.set_sample_rate(c.output_rate);
            const double length = add_score(engine, notes);
            const rendered out = render(engine);
            ASSERT_TRUE(out.finished);
            // The last frame may reach up to half a period past the score's end.
            const double half_frame = 0.5 * c.frame_period * c.output_rate;
            // The score need not end on a frame: 2.25 s at 5.8 ms is about 387.9 frames, so a
            // 388th runs slightly past the end. The extra 1 leaves room for rounding to whole
            // samples.
            EXPECT_NEAR(static_cast<double>(out.voice.size()), length * c.output_rate, half_frame + 1.0);
        }
}

TEST(SingingVoice, MixedSamplesAreVoicePlusAspiration)
{
    const loaded_voice v(synthvoice::make_singing_ai_voice(ai_vocoder_kind::filter_based));
    qlx::engine_mu apart(v.voice, 1u, false);
    add_score(apart, phrase);
    const rendered pairs = render(apart);
    // A second engine on the same voice sings the same score, but its output is read as one mixed
    // stream instead of two.
    qlx::engine_mu mixed(v.voice, 1u, false);
    add_score(mixed, phrase);
    std::vector<float> sum;
    std::vector<float> block(4096);
    // The limit on steps keeps an engine that never reports its end from hanging the test.
    for (int steps = 0; steps < 2000000; ++steps) {
        const std::int32_t r = mixed.synthesize();
        // The output is drained after every step and before the end is tested, so samples produced
        // by the last step are collected too.
        for (int n; (n = mixed.read_samples(block.data(), 4096)) > 0;)
            sum.insert(sum.end(), block.begin(), block.begin() + n);
        if (r == 2)
            break;
    }
    ASSERT_EQ(sum.size(), pairs.voice.size());
    float aspiration_peak = 0.0f;
    for (std::size_t i = 0; i < sum.size(); ++i) {
        ASSERT_EQ(sum[i], pairs.voice[i] + pairs.aspiration[i]) << i;
        aspiration_peak = std::max(aspiration_peak, std::fabs(pairs.aspiration[i]));
    }
    // With silent aspiration the sums above would match even if the mix left that stream out.
    EXPECT_GT(aspiration_peak, 0.0f);
}

TEST(SingingVoice, ThreadedAndUnthreadedEnginesSingAlike)
{
    for (const auto kind : {ai_vocoder_kind::autoregressive, ai_vocoder_kind::filter_based}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const loaded_voice v(synthvoice::make_singing_ai_voice(kind));
        qlx::engine_mu plain(v.voice, 1u, false);
        add_score(plain, phrase);
        const rendered a = render(plain);
        // The last argument asks for a worker thread, which may change when samples are made but
        // not their values, hence the exact comparison.
        qlx::engine_mu threaded(v.voice, 1u, true);
        add_score(threaded, phrase);
        const rendered b = render(threaded);
        EXPECT_EQ(a.voice, b.voice);
        EXPECT_EQ(a.aspiration, b.aspiration);
        // After reset the same engine must repeat its first result bit for bit, so state left over
        // from the earlier score would show here.
        plain.reset();
        add_score(plain, phrase);
        EXPECT_EQ(render(plain).voice, a.voice);
    }
}

} // namespace
} // namespace aivoice_test

namespace aivoice_test {
namespace {

TEST(SingingVoice, ANoteWithoutPhonemesKeepsItsTime)
{
    const loaded_voice v(synthvoice::make_singing_ai_voice(ai_vocoder_kind::filter_based));
    qlx::engine_mu engine(v.voice, 1u, false);
    // The silent middle note counts in full: 0.7 s gives 30,870 samples, while dropping it would
    // leave 17,640.
    const double length = add_score(engine, {phonemes("aa", 0.2), phonemes("", 0.3), phonemes("aa", 0.2)});
    const rendered out = render(engine);
    ASSERT_TRUE(out.finished);
    EXPECT_EQ(out.voice.size(), static_cast<std::size_t>(std::llround(length * 44100.0)));
}

TEST(SingingVoice, WithoutANeuralVocoderTheSignalVocoderSings)
{
    for (const auto kind : {ai_vocoder_kind::none, ai_vocoder_kind::autoregressive}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const loaded_voice v(synthvoice::make_singing_ai_voice(kind));
        // Render mode 0 asks for no vocoder module even when the voice has one.
        qlx::engine_mu engine(v.voice, 0u, true);
        // A worker is requested, but without a vocoder module in use the engine must not start
        // one.
        EXPECT_FALSE(engine.has_worker());
        add_score(engine, phrase);
        const rendered out = render(engine);
        EXPECT_TRUE(out.finished);
        EXPECT_FALSE(out.segments.empty());
    }
}

} // namespace
} // namespace aivoice_test
