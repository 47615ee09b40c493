/*
 * Drives the stages of a neural singing voice one at a time on small hand-made inputs, so that
 * results can be checked against numbers worked out on paper. The duration test builds its own
 * tiny network image, while the vocoder and timbre tests take their modules from a synthetic
 * voice. The stages work on streams: frames or segments are pushed in, output may wait until
 * enough context has arrived, and state such as envelopes, gains and windows carries over between
 * calls. The order of pushes, takes and count checks is therefore part of what is tested.
 */
#include "engine/aivoice/channel_impulse_remover.h"
#include "engine/aivoice/duration_module.h"
#include "engine/aivoice/folded_timbre_module.h"
#include "engine/aivoice/lcod_smoother_module.h"
#include "engine/aivoice/nhv_vocoder_module.h"
#include "engine/aivoice/tests/engine_test_support.h"
#include "engine/aivoice/wavernn_vocoder_module.h"
#include "engine/inference/backend_fallback.h"
#include "engine/models/families/duration/phoneme_duration_cnn.h"
#include "engine/models/families/registry/family_tags.h"
#include "tools/modelimage/loaded_model.h"
#include "tools/modelimage/zoo_nodes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace aivoice_test {
namespace {

using synthvoice::ai_vocoder_kind;

// Each value becomes a frame of its own with one channel, so {1, 9, 1} is three frames in time,
// not one frame of three channels.
hnni::sequence column(hnni::backend& b, const std::vector<float>& values)
{
    hnni::sequence s;
    for (float v : values) {
        auto x = b.new_vector(1, true, false);
        x->set(0, v);
        s.frames.push_back(std::move(x));
    }
    return s;
}

// Each call's frames as they leave the remover (the model passes one sequence as out and in).
std::vector<std::vector<float>> push_calls(qlx::channel_impulse_remover& r, hnni::backend& b,
                                           const std::vector<std::vector<float>>& calls)
{
    std::vector<std::vector<float>> out;
    for (const auto& values : calls) {
        hnni::sequence s = column(b, values);
        // Output replaces input in the same sequence, so the values are read from s after the
        // call, and there may be fewer of them than were pushed.
        r.forward(&s, s);
        out.emplace_back();
        for (const auto& f : s.frames)
            out.back().push_back(f->get(0));
    }
    return out;
}

TEST(ChannelImpulseRemover, PassesThreeFramesThenFiltersTwoFramesBehind)
{
    struct Case {
        const char* name;
        std::vector<std::vector<float>> calls;
        std::vector<std::vector<float>> expected;
    };
    // When the first three frames leave raw, the second and third come out again once filtered, so
    // the ramp 1, 2, 3, 4, 5 is expected as 1, 2, 3, 2, 3.
    const Case cases[] = {
        {"three frames come back unchanged, a fourth gives the filtered second",
         {{1, 9, 1}, {1}},
         {{1, 9, 1}, {1}}},
        {"a spike two frames back is replaced by its median",
         {{0}, {0}, {5}, {0}, {0}},
         {{0}, {0}, {5}, {0}, {0}}},
        // After the spike the envelope holds 5: a deviation of 10 needs more than 5 / 0.33 + 0.01.
        {"a raised envelope lets a smaller deviation through",
         {{0}, {0}, {5}, {0}, {0}, {10}, {0}, {0}},
         {{0}, {0}, {5}, {0}, {0}, {0}, {0}, {10}}},
        {"a ramp has its middle value as median", {{1}, {2}, {3}, {4}, {5}}, {{1}, {2}, {3}, {2}, {3}}},
        {"a first call of five frames gives two", {{0, 0, 7, 0, 0}}, {{0, 0}}},
    };
    hnni::backend_fallback b;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new remover, because the history and the raised envelope of one case
        // would change the results of the next.
        qlx::channel_impulse_remover r(&b, 0.33f);
        EXPECT_EQ(push_calls(r, b, c.calls), c.expected);
    }
}

TEST(ChannelImpulseRemover, ResetForgetsTheHistoryAndTheEnvelope)
{
    hnni::backend_fallback b;
    qlx::channel_impulse_remover r(&b, 0.33f);
    // The spike leaves an envelope of 5, which lets through deviations up to 5 / 0.33 + 0.01,
    // about 15.16. The 3 among twos below deviates by only 1 and would survive if reset kept that
    // envelope.
    push_calls(r, b, {{0, 0, 5, 0, 0}});
    r.reset();
    // A fresh history passes its first three frames; a fresh envelope catches a spike of 1.
    EXPECT_EQ(push_calls(r, b, {{2, 2, 2}, {2}, {2}, {3}, {2}, {2}}),
              (std::vector<std::vector<float>>{{2, 2, 2}, {2}, {2}, {2}, {2}, {2}}));
}

// Phonemes a (vowel), k, t and sil in the primary set "ja-a"; the set "en-b" names "a" "ah", which
// "ja-a" does not know (it is read as "sil"). The network gives "a" a log-duration of 1, "k" -1
// and the others 0.
modelimage::node two_language_duration_model()
{
    using modelimage::make_node;
    // One width serves the feature normaliser, the format's words and the columns of the weight
    // matrix, which have to agree.
    constexpr int width = 8;
    const std::vector<std::string> primary{"a", "k", "t", "sil"};
    const std::vector<std::string> classes{"vowel", "consonant", "consonant", "silence"};
    const std::vector<std::string> class_names{"vowel", "consonant", "silence"};
    namespace zoo = modelimage::zoo;
    const auto languages = modelimage::list({zoo::phoneset(2, "ja-a", primary, classes, primary, class_names),
                                             zoo::phoneset(2, "en-b", {"ah"}, {"vowel"}, {"a"}, {"vowel"})});
    const auto format = make_node(
        "_durfv1",
        {languages, zoo::phoneset(2, "ja-a", primary, classes, primary, class_names),
         zoo::meanstd_normalizer(std::vector<float>(width, 0.0f), std::vector<float>(width, 1.0f)),
         zoo::meanstd_normalizer({0.0f}, {1.0f}), modelimage::parameter_vector({9, 9, 9, 9}),
         modelimage::parameter_vector({0, 0, 0, 0})},
        modelimage::words({width, 0}));
    // Weights left at 0 give a log-duration of 0, that is a relative length of exp(0) = 1, for
    // phonemes other than "a" and "k".
    std::vector<float> weights(width, 0.0f);
    weights[0] = 1.0f;
    weights[1] = -1.0f;
    modelimage::writer w;
    w.i32(1).i32(1).i32(0).i32(1).i32(1);
    const auto network = make_node("modl1", {modelimage::dense_matrix(1, width, weights)}, w.data);
    return make_node("_pdcnv0", {format, network});
}

TEST(DurationModule, EveryPhonemeKeepsItsOwnLanguageTag)
{
    modelimage::loaded_model model(two_language_duration_model(), qlslab::loader::attach_handlers);
    ASSERT_NE(model.root, nullptr) << model.error;
    qlx::qlslab_cnn_duration_module module(
        std::unique_ptr<qlslab::phoneme_duration_cnn>(&model.as<qlslab::phoneme_duration_cnn>()));
    // The module's unique_ptr now owns the network, so the model must give up its pointer;
    // otherwise both destructors would delete the same object.
    model.root.release();
    module.set_language("ja-a");
    // Only the second phoneme gets a tag, so "k" is looked up in the set chosen by set_language in
    // both runs and a difference in the timings comes from "ah" alone. The tags "en" and "b"
    // together select "en-b".
    const auto timed = [&](const std::string& language, const std::string& phoneset) {
        qlx::note_segment s;
        s.source.duration = 0.5;
        s.phonemes = {"k", "ah"};
        s.source.items.resize(2);
        s.source.items[1].language = language;
        s.source.items[1].phoneset = phoneset;
        module.push_segment(s, true);
        qlx::note_segment out;
        module.pop_segment(out);
        return out.timings;
    };
    const std::vector<double> untagged = timed("", "");
    const std::vector<double> tagged = timed("en", "b");
    ASSERT_EQ(untagged.size(), 2u);
    ASSERT_EQ(tagged.size(), 2u);
    // Read as the vowel "a", the last phoneme takes most of the note; read as "sil", less.
    EXPECT_NEAR(tagged[1], 0.5 * std::exp(1.0) / (std::exp(1.0) + std::exp(-1.0)), 1e-5);
    // Phonemes share the note in proportion to exp(log-duration), with "k" at 0.368. The vowel at
    // 2.718 gets 0.5 * 2.718 / 3.086 = 0.440 s, and silence at 1 gets 0.5 / 1.368 = 0.366 s.
    EXPECT_NEAR(untagged[1], 0.5 / (1.0 + std::exp(-1.0)), 1e-5);
}

// Three leading values (voicing, pitch and a fixed 1) come before the coefficients, so the default
// of 8 gives 11 values, while first_size counts the coefficients only.
qlx::encoding_frame frame_of(float voicing, float f0, float level, int coefficients = 8)
{
    qlx::encoding_frame f;
    f.first_size = coefficients;
    f.values.assign(static_cast<std::size_t>(3 + coefficients), level);
    f.values[0] = voicing;
    f.values[1] = f0;
    f.values[2] = 1.0f;
    return f;
}

TEST(WavernnVocoderModule, SilenceGateClosesAfterSixteenRunsOfFadedSilence)
{
    const loaded_voice v(synthvoice::make_singing_ai_voice(ai_vocoder_kind::autoregressive));
    auto module = v.voice->query_vocoder_module(1);
    module->set_settings(v.voice->get_config().m_vocoder);
    module->reset();
    auto& m = dynamic_cast<qlx::qlslab_wavernn_vocoder_module&>(*module);
    std::vector<float> samples;
    for (int i = 0; i < 16; ++i) {
        m.push_frame(frame_of(0.0f, 200.0f, -9.0f), false);
        // The vector is replaced, not extended: after sixteen takes it holds the 110 samples of
        // the last run, not 1,760.
        m.take_samples(samples);
        for (float x : samples)
            ASSERT_EQ(x, 0.0f); // the gain starts at 0 and only decays in silence
    }
    EXPECT_EQ(m.run_count(), 16);
    const std::size_t last_run = samples.size();
    EXPECT_EQ(last_run, 110u);
    // The seventeenth silent frame must not run the network, so the count stays at 16 although a
    // full frame of samples still comes out.
    m.push_frame(frame_of(0.0f, 200.0f, -9.0f), false);
    EXPECT_EQ(m.run_count(), 16);
    m.take_samples(samples);
    EXPECT_EQ(samples.size(), last_run); // the last run's output again, faded
    // A voiced frame opens the gate at once: the network runs again and the gain leaves 0.
    m.push_frame(frame_of(1.0f, 200.0f, -1.0f), false);
    EXPECT_EQ(m.run_count(), 17);
    EXPECT_GT(m.fade_gain(), 0.0f);
    ASSERT_NE(m.remover(), nullptr);
}

TEST(NhvVocoderModule, RendersBlocksOfFourWithEqualStreamsAndGains)
{
    const loaded_voice v(synthvoice::make_singing_ai_voice(ai_vocoder_kind::filter_based));
    auto module = v.voice->query_vocoder_module(1);
    auto& m = dynamic_cast<qlx::nhv_vocoder_module&>(*module);
    m.reset();
    qlx::control_point silent_voice;
    silent_voice.params = {220.0, 0.0, 0.0, 1.0, 1.0, 1.0}; // harmonic gain 0
    for (int i = 0; i < 3; ++i)
        m.push_frame(frame_of(1.0f, 220.0f, -1.0f), silent_voice, false);
    EXPECT_FALSE(m.has_output());
    EXPECT_EQ(m.run_count(), 0);
    // The fourth frame completes the block, and one run covers all four.
    m.push_frame(frame_of(1.0f, 220.0f, -1.0f), silent_voice, false);
    EXPECT_EQ(m.run_count(), 1);
    m.finish();
    std::vector<float> voice;
    std::vector<float> aspiration;
    m.take_samples(voice, aspiration);
    ASSERT_FALSE(voice.empty());
    EXPECT_EQ(voice.size(), aspiration.size());
    // The energy shows that the zeros in the voice stream come from its gain and not from a module
    // that rendered nothing.
    float aspiration_energy = 0.0f;
    for (std::size_t i = 0; i < voice.size(); ++i) {
        ASSERT_EQ(voice[i], 0.0f);
        aspiration_energy += aspiration[i] * aspiration[i];
    }
    EXPECT_GT(aspiration_energy, 0.0f);
}

TEST(TimbreModule, PhonemesEndOnTheFrameGridAndWaitForEnoughControls)
{
    const loaded_voice v(synthvoice::make_singing_ai_voice(ai_vocoder_kind::none));
    auto module = v.voice->query_timbre_module(1);
    auto& m = dynamic_cast<qlx::qlslab_folded_timbre_module&>(*module);
    m.set_language("english-arpabet");
    m.reset();
    qlx::note_segment s;
    s.source.duration = 0.0325;
    s.phonemes = {"k", "aa", "t"};
    // The timings add up to 0.0325 s, which is 6.5 frames of 5 ms, and six are planned. The
    // phoneme of length 0 in the middle must not upset the count.
    s.timings = {0.0125, 0.0, 0.02};
    s.source.items.resize(1); // fewer items than phonemes: the rest read as neutral
    m.push_controls(std::vector<qlx::control_point>(6));
    m.push_segment(s, false);
    EXPECT_EQ(m.frame_count(), 0); // 6 frames planned, 6 points: waits
    m.push_controls(std::vector<qlx::control_point>(1));
    EXPECT_EQ(m.frame_count(), 6);
    // The position keeps the exact 0.0325 s although six frames cover only 0.030 s, so the grid's
    // rounding does not enter the running time.
    EXPECT_NEAR(m.time(), 0.0325, 1e-12);

    std::vector<std::unique_ptr<qlx::vocoder_frame>> frames;
    std::vector<qlx::control_point> controls;
    m.pop_frames(frames, controls);
    EXPECT_EQ(frames.size(), controls.size());
    // Frames and control points leave in pairs, and the pitch in a frame must be exactly that of
    // the control point beside it.
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(static_cast<qlx::encoding_frame&>(*frames[i]).values[1], static_cast<float>(controls[i].params[0]));
}

TEST(LcodSmoother, WindowLagVoicingAndSlewLimit)
{
    qlx::config::mu_voice::smoother_settings s;
    s.enabled = true;
    qlx::lcod_smoother_module m(s);
    std::vector<std::unique_ptr<qlx::vocoder_frame>> out;
    m.push_frame(frame_of(1.0f, 200.0f, -5.0f), false);
    m.push_frame(frame_of(1.0f, 200.0f, -5.0f), false);
    EXPECT_FALSE(m.has_output());
    // The third frame completes the context for the first. The output keeps the voicing of that
    // centre frame, 1, although the newest frame is unvoiced.
    m.push_frame(frame_of(0.0f, 200.0f, 5.0f), false);
    m.take_frames(out);
    ASSERT_EQ(out.size(), 1u); // centred on the first frame
    EXPECT_EQ(static_cast<qlx::encoding_frame&>(*out[0]).values[0], 1.0f);
    m.push_frame(frame_of(0.0f, 200.0f, 5.0f), false);
    m.take_frames(out);
    ASSERT_EQ(out.size(), 1u);
    // The peak of the window is 5, far above the threshold: the width is 2.5, so the jump of 10
    // from the previous output moves by at most 2.5.
    const auto& second = static_cast<qlx::encoding_frame&>(*out[0]);
    // Index 3 is the first coefficient; coming from -5 it may reach -2.5 at most, although the
    // input has jumped to 5.
    EXPECT_LE(second.values[3], -5.0f + 2.5f + 1e-5f);
    // The frames still in the window come out when the stream ends.
    m.finish();
    // Four frames went in and two were taken, so exactly two must remain.
    m.take_frames(out);
    EXPECT_EQ(out.size(), 2u);
}

} // namespace
} // namespace aivoice_test
