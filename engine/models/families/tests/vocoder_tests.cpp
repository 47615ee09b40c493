/*
 * Builds small vocoder models in memory from seeded layers, loads them, and checks what they
 * produce and which images the loader refuses. The node builders nest: the format and output
 * layers are reusable parts, and the full vocoder combines them with a network and a conditioner.
 * The streaming tests share one helper that resets, seeds and feeds a model in chosen chunks, so
 * sample lists from different chunkings can be compared exactly. The remaining tests poke at
 * payload bytes, pitch encoding, sampler state and smoothing controls directly.
 */
#include "engine/models/blocks/distributions/lehmer_generator.h"
#include "engine/models/families/tests/families_test_support.h"
#include "engine/models/families/vocoder/generic_autoregressive_vocoder.h"
#include "engine/models/families/vocoder/vocoder_format.h"
#include "engine/models/families/vocoder/vocoder_output_layers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace vocoder_test {
namespace {

using families_test::loaded;
using modelimage::make_node;
using modelimage::node;
using modelimage::words;

constexpr int raw = 4;       // voicing, f0, two features
constexpr int pitch_code = 2;
// The single f0 value is replaced by a two-value code while the other three inputs stay, giving 4
// + 2 - 1 = 5.
constexpr int encoded = raw + pitch_code - 1;
constexpr int bands = 2;
constexpr int classes = 16;
constexpr int hidden = 6;
constexpr int conditioning = 3;


// Sample rate 16 and period 0.25 s over two bands: two network steps per frame.
node format_node(int version = 0, int rate = 16, node lpc = modelimage::none())
{
    modelimage::writer w;
    // Eleven four-byte fields make 44 bytes, so the first version-dependent word starts at byte
    // 44. The payload test relies on that offset, and adding a field here would shift it.
    w.i32(encoded).i32(bands).i32(rate).f32(0.25f).i32(raw).i32(0).i32(bands).i32(classes).i32(pitch_code).i32(1).i32(0);
    // One extra zero word per version step: version 1 comes to 48 bytes.
    for (int v = 0; v < version; ++v)
        w.i32(0);
    modelimage::seeded_layers s(17);
    std::vector<node> children{modelimage::zoo::maxmin_normalizer({0, 4, -1, -1}, {1, 7, 1, 1}, -1, 1),
                               modelimage::zoo::meanstd_normalizer({0, 0}, {1, 1}),
                               make_node("_ppusv0", {s.vector(3), s.vector(3)}), modelimage::none()};
    // A node tagged cmpno means there is no such child, and the list then stays at four entries.
    if (lpc.tag != "cmpno")
        children.push_back(std::move(lpc));
    return make_node("_vocfv" + std::to_string(version), std::move(children), w.data);
}

// Takes the layer source by reference, so its weights continue the caller's seeded sequence
// instead of repeating it. The width 2 * hidden = 12 appears in both the linear layer and the
// payload and has to agree.
node output_layers(modelimage::seeded_layers& s)
{
    return make_node("_vwrpv0",
                     {make_node("modm0", {s.linear(hidden, 2 * hidden)}),
                      modelimage::zoo::multi_categorical(s, bands, hidden, classes)},
                     words({bands, 2 * hidden}));
}

// Only the sample rate varies between callers. Braced lists are evaluated left to right, so the
// seeded weights are drawn in a fixed order and each call builds the same model; reordering the
// layers changes every weight drawn after them.
node vocoder_node(int rate = 16)
{
    modelimage::seeded_layers s(23);
    const int x = 4;
    const node network = make_node("_wrv0",
                                   {s.linear(bands, x), s.linear(hidden, 3 * hidden), s.linear(x, 3 * hidden),
                                    s.linear(conditioning + 1, x), output_layers(s)},
                                   words({bands, hidden, classes}));
    const node conditioner = make_node("modm0", {s.conv1d(3, 1, 1, encoded, conditioning), make_node("moda1")});
    return make_node("_vwrv0", {format_node(0, rate), network, conditioner}, words({conditioning}));
}

// Voicing is 0 on each third frame starting with the first, so six frames read 0, 1, 1, 0, 1, 1
// and contain two onsets, at frames 1 and 4. The f0 climbs by 10 per frame from 200.
std::vector<std::vector<float>> acoustic_frames(int count)
{
    std::vector<std::vector<float>> frames;
    for (int t = 0; t < count; ++t)
        frames.push_back({t % 3 == 0 ? 0.0f : 1.0f, 200.0f + 10.0f * static_cast<float>(t), 0.1f * static_cast<float>(t), -0.2f});
    return frames;
}

// Resetting and reseeding with a constant on entry makes runs on the same loaded model comparable
// sample by sample. The chunk sizes must sum to the same frame count for two runs to see the same
// input.
std::vector<float> run(loaded& m, const std::vector<int>& chunks, bool empty_final = false)
{
    auto& vocoder = m.as<qlslab::vocoder_generic_autoregressive>();
    vocoder.reset();
    vocoder.seed(5);
    const auto all = acoustic_frames(std::accumulate(chunks.begin(), chunks.end(), 0));
    std::vector<float> samples;
    std::size_t at = 0;
    hnni::sequence out;
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        const auto from = all.begin() + static_cast<std::ptrdiff_t>(at);
        at += static_cast<std::size_t>(chunks[k]);
        // With an empty final chunk requested, even the last chunk holding frames is sent as
        // non-final, leaving the flush to the extra call below.
        const bool last = k + 1 == chunks.size();
        vocoder.forward(&out, m.frames({from, all.begin() + static_cast<std::ptrdiff_t>(at)}, last && !empty_final));
        for (const auto& f : out.frames)
            samples.push_back(f->get(0));
    }
    if (empty_final) {
        vocoder.forward(&out, m.frames({}, true));
        for (const auto& f : out.frames)
            samples.push_back(f->get(0));
    }
    return samples;
}

TEST(Vocoder, EveryFrameBecomesStepsTimesBandsSamplesInAnyChunking)
{
    loaded m(vocoder_node());
    ASSERT_NE(m.root, nullptr);
    auto& vocoder = m.as<qlslab::vocoder_generic_autoregressive>();
    EXPECT_EQ(vocoder.steps_per_frame(), 2);
    EXPECT_EQ(vocoder.delay(), 2);
    const auto whole = run(m, {6});
    // Six frames of two steps with two bands each give 24 samples, look-ahead included, because
    // the final chunk flushes it.
    EXPECT_EQ(whole.size(), 6u * 2u * bands);
    for (float v : whole)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(run(m, {1, 1, 1, 1, 1, 1}), whole);
    EXPECT_EQ(run(m, {4, 2}), whole);
    // An empty final chunk still flushes the look-ahead and the synthesis bank.
    EXPECT_EQ(run(m, {6}, true), whole);
    // A non-final chunk without frames, sent after a finished stream, must release nothing.
    hnni::sequence out;
    vocoder.forward(&out, m.frames({}, false));
    EXPECT_TRUE(out.frames.empty());
}

// If the onset restarts the sampler, the seed no longer matters afterwards, so both seeds have to
// end in the same state. That state is the one a default-constructed generator reaches after the
// draws of the onset frame alone: two steps times two bands, four draws.
TEST(Vocoder, AVoicingOnsetRestartsTheSamplerAtStateOne)
{
    loaded m(vocoder_node());
    auto& vocoder = m.as<qlslab::vocoder_generic_autoregressive>();
    qlslab::lehmer_generator expected;
    for (int draw = 0; draw < 2 * bands; ++draw)
        expected.next();
    for (unsigned seed : {3u, 777u}) {
        vocoder.reset();
        vocoder.seed(seed);
        hnni::sequence out;
        // The conditioning look-ahead holds the onset frame back until the final chunk.
        vocoder.forward(&out, m.frames({{0, 220, 0, 0}, {1, 220, 0, 0}}, true));
        EXPECT_EQ(vocoder.m_sampler->m_generator.state, expected.state) << seed;
    }
}

// Rate 4 with a 0.25 s period gives one sample per frame, and one divided over two bands is zero
// whole steps. The model still loads and runs, but yields an empty output.
TEST(Vocoder, FewerSamplesPerFrameThanBandsGiveNoSamples)
{
    loaded m(vocoder_node(4));
    ASSERT_NE(m.root, nullptr);
    EXPECT_EQ(m.as<qlslab::vocoder_generic_autoregressive>().steps_per_frame(), 0);
    EXPECT_TRUE(run(m, {3}).empty());
}

// Pitches of 0 and -3 have no finite logarithm, and one of them sits in a voiced frame, so the
// encoder must cope with them whatever the voicing says.
TEST(VocoderFormat, ZeroPitchEncodesFinitely)
{
    loaded m(format_node());
    auto& format = m.as<qlslab::vocoder_format>();
    hnni::sequence out;
    format.encode_input(&out, m.frames({{0, 0, 0.5f, 0.5f}, {1, -3, 0, 0}, {1, 440, 0, 0}}, false));
    ASSERT_EQ(out.frames.size(), 3u);
    for (const auto& f : out.frames) {
        ASSERT_EQ(f->size(), encoded);
        for (float v : f->to_floats())
            EXPECT_TRUE(std::isfinite(v));
        // Elements 1 and 2 hold the two-value pitch code, which must stay within -1 to 1 even for
        // those pitches.
        EXPECT_LE(std::fabs(f->get(1)), 1.0f);
        EXPECT_LE(std::fabs(f->get(2)), 1.0f);
    }
}

// Each bad node breaks one rule: version 0 with 48 bytes instead of 44, version 1 with 44 instead
// of 48, the word at byte 44 set without the child it calls for, and an empty third child. The
// same word with its child present must load, which shows that the flag itself is accepted. A
// refusal appears as a null root.
TEST(VocoderFormat, PayloadsAndRolesAreChecked)
{
    modelimage::writer lpc_gain;
    lpc_gain.f32(1.0f);
    const node lpc = make_node("_lprfv0", {modelimage::parameter_vector({1})}, lpc_gain.data);
    node wrong_size = format_node(0);
    wrong_size.data.resize(48, 0);
    node v1_short = format_node(1);
    v1_short.data.resize(44);
    node lpc_missing = format_node(1);
    lpc_missing.data[44] = 1;
    node lpc_present = format_node(1, 16, lpc);
    lpc_present.data[44] = 1;
    node no_bank = format_node(0);
    no_bank.children[2] = modelimage::none();
    EXPECT_NE(loaded(lpc_present).root, nullptr);
    for (const node& n : {wrong_size, v1_short, lpc_missing, no_bank})
        EXPECT_EQ(loaded(n).root, nullptr) << n.tag;
}

TEST(VocoderOutputLayers, UnsmoothedDrawsEqualTheBaseAndClonesStartPlain)
{
    modelimage::seeded_layers s(29);
    loaded m(output_layers(s));
    ASSERT_NE(m.root, nullptr);
    auto& layers = m.as<qlslab::vocoder_pmf_output_layers>();
    auto copy = m.root->clone(nullptr);
    auto& twin = dynamic_cast<qlslab::vocoder_pmf_output_layers&>(*copy);
    // Changes the original after the copy was made; the copy must still show the default cutoff
    // and zero controls, which proves that the settings are not shared.
    layers.set_smoothing({1e6f, 1e6f}, 0.1f);
    EXPECT_EQ(twin.m_cutoff, 0.02f);
    EXPECT_EQ(twin.m_controls, (std::vector<float>{0, 0}));
    // Zero controls turn smoothing off again, so from here both objects should draw identically.
    layers.set_smoothing({0, 0}, 0.02f);
    auto hidden_state = m.backend.new_vector(hidden, false, false);
    hidden_state->fill_uniform(-1, 1);
    auto a = m.backend.new_vector(bands, true, false);
    auto b = m.backend.new_vector(bands, true, false);
    // Equality over twenty draws also requires the two generators to start alike and advance in
    // step. The drawn values are class indices stored as floats, hence the check for whole
    // numbers.
    for (int i = 0; i < 20; ++i) {
        layers.sample(a.get(), hidden_state.get());
        twin.sample(b.get(), hidden_state.get());
        EXPECT_EQ(a->to_floats(), b->to_floats());
        EXPECT_EQ(a->get(0), std::trunc(a->get(0)));
    }
    // With zero controls the smoothing memory must remain untouched by the draws.
    EXPECT_EQ(layers.m_x1, (std::vector<float>{0, 0}));
    EXPECT_EQ(loaded(make_node("_vwrpv0", {}, words({2}))).root, nullptr);
}

} // namespace
} // namespace vocoder_test
