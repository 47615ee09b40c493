/*
 * Checks voice transformers from building to storage: offsets averaged from frame pairs, mixture
 * states, blending by pitch in a chain, and the flat float format. The helpers make small frames
 * and one-component mixtures whose results can be worked out by hand. A chain written to floats is
 * read into a fresh one, which also gains a neutral transformer that the array does not hold.
 * Damaged arrays are checked for where reading stops and how refusal shows: false when the data
 * runs out, an exception when a length is negative or NaN.
 */
#include "engine/synth/frame_transforms.h"
#include "engine/synth/vocoder.h"
#include "engine/synth/voice_transformer.h"

#include "engine/signal/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace qlx {
namespace {

// A dense frame at f0 with a flat envelope (none when unvoiced), flat noise levels and a shape.
std::unique_ptr<sgm_frame> transformer_frame(const vocoder& v, float f0, float envelope, float noise, float shape)
{
    // Ownership moves from the returned pointer to this one; the unchecked cast relies on the
    // vocoder's frames being sgm_frame objects.
    std::unique_ptr<sgm_frame> frame(static_cast<sgm_frame*>(v.make_frame(encoding_dense).release()));
    frame->set_levels(std::vector<float>(static_cast<std::size_t>(v.get_settings().noise_spectrum_bins), noise), false);
    // An f0 of 0 leaves the envelope unset, which is what makes accumulate count the pair for
    // noise only.
    if (f0 > 0.0f) {
        frame->set_member11(std::vector<float>(8, envelope));
        sgm_member_table_attach_as(frame->members, SGM_FRM_F0, sgm_create_float(f0), sgm_float_kind);
        frame->set_member10(shape);
    }
    return frame;
}

// One component of dimension 1 centred on 0.
gmm single_component()
{
    gmm model;
    // Component count, dimension, then one weight, one centre and one further value per component:
    // 2 + 1 + 2 * 1 * 1 = 5 floats.
    const std::vector<float> stored {1, 1, 1.0f, 0.0f, 1.0f};
    model.read(stored.data(), stored.data() + stored.size());
    return model;
}

// A mixture transformer whose offsets are all `offset`, at the given pitches.
std::unique_ptr<voice_transformer> mixture(float source, float target, float offset)
{
    auto t = std::make_unique<voice_transformer>(single_component(), 2, 1);
    t->source_pitch = source;
    t->target_pitch = target;
    // Two envelope values and one noise value match the lengths given to the constructor; the
    // single component takes the whole weight, so the state equals `offset`.
    t->envelope_offsets[0].assign(2, offset);
    t->noise_offsets[0].assign(1, offset);
    t->shape_shifts[0] = offset;
    return t;
}

TEST(VoiceTransformer, ChainBlendsBetweenTheTransformersBracketingThePitch)
{
    transformer_chain chain;
    chain.neutral_pitch = 100.0f;
    chain.add(mixture(200.0f, 200.0f, 4.0f));
    const std::vector<float> written = chain.write();
    transformer_chain read;
    ASSERT_TRUE(read.read_data(written));
    ASSERT_EQ(read.list.size(), 2u); // the neutral transformer sits at the first source pitch
    EXPECT_EQ(read.list[0]->target_pitch, 200.0f);
    EXPECT_EQ(read.list[1]->target_pitch, 200.0f);

    // Only reading inserted a neutral transformer, so the written chain gets its own here, at 100
    // Hz and in front to keep the list in rising pitch.
    chain.list.insert(chain.list.begin(), std::make_unique<transformer_base>(100.0f, 100.0f, 2, 1));
    struct Case {
        float pitch;
        float envelope;
    };
    const Case cases[] = {
        {50.0f, 0.0f},   // below both: the neutral one unblended
        {150.0f, 2.0f},  // halfway
        {200.0f, 4.0f * (100.0f / 100.00001f)}, // on the upper target: just under the whole offset
        {300.0f, 4.0f},  // above both: the upper one
    };
    const std::vector<float> input {0.0f};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pitch);
        const auto state = chain.apply(input, c.pitch);
        ASSERT_EQ(state.envelope.size(), 2u);
        // At 150 Hz the pitch is halfway from 100 to 200, so the neutral 0 and the mixture's 4
        // blend to 2; noise and shape carry the same offset and must give the same number.
        EXPECT_NEAR(state.envelope[1], c.envelope, 1e-5f);
        EXPECT_NEAR(state.noise[0], c.envelope, 1e-5f);
        EXPECT_NEAR(state.shape, c.envelope, 1e-5f);
    }
    EXPECT_TRUE(transformer_chain().apply(input, 100.0f).envelope.empty());
}

TEST(VoiceTransformer, MixtureStateSkipsNegligibleComponents)
{
    gmm model;
    // Two components of dimension 1 with equal weights, centred on -10 and 10.
    const std::vector<float> stored {2, 1, 0.5f, 0.5f, -10.0f, 10.0f, 1.0f, 1.0f};
    model.read(stored.data(), stored.data() + stored.size());
    voice_transformer t(model, 1, 1);
    t.envelope_offsets = {{1.0f}, {100.0f}};
    t.noise_offsets = {{2.0f}, {200.0f}};
    t.shape_shifts = {3.0f, 300.0f};
    // The input sits on the first centre and 20 away from the second, so a noticeable share of the
    // second would pull in its 100, 200 and 300.
    const auto state = t.make_state({-10.0f});
    EXPECT_FLOAT_EQ(state.envelope[0], 1.0f);
    EXPECT_FLOAT_EQ(state.noise[0], 2.0f);
    EXPECT_FLOAT_EQ(state.shape, 3.0f);
    const auto between = t.make_state({0.0f});
    // Both centres are equally far from 0, so each component weighs one half: 0.5 * 1 + 0.5 * 100
    // = 50.5.
    EXPECT_NEAR(between.envelope[0], 50.5f, 1e-3f);
}

TEST(VoiceTransformer, DamagedArraysAreRefused)
{
    struct Case {
        const char* name;
        std::vector<float> values;
        // How many floats read() moves past before it stops, counted from the start of the array.
        long consumed;
    };
    const Case cases[] = {
        {"one value", {1}, 0},
        {"empty chain", {0, 0}, 2},
        // A constant transformer whose noise offsets are cut short stops after its envelope.
        {"noise cut short", {0, 1, 2, 3, 100, 200, 0, 1, 2, 9}, 9},
        {"more transformers than data", {1e9f, 0}, 2},
        // The model reads, the header announces more offsets than there are.
        {"offsets cut short", {1, 0, 1, 0, 1, 2, 100, 100, 0.5f, 1}, 9},
        {"huge lengths", {1, 0, 1, 0, 1, 3e9f, 3e9f, 100, 100, 0.5f}, 9},
        {"huge lengths without components", {1, 0, 0, 0, 2, 1.4e14f, 100, 100, 0.5f}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transformer_chain chain;
        const float* end = chain.read(c.values.data(), c.values.data() + c.values.size());
        EXPECT_EQ(end - c.values.data(), c.consumed);
        // The returned position alone does not tell a whole chain from a cut one: the empty chain
        // and the one announcing 1e9 transformers both stop after 2 values, and only the first is
        // accepted.
        EXPECT_EQ(chain.read_data(c.values), std::string(c.name) == "empty chain");
    }
    // The first two values announce no mixtures but a constant transformer, so -2 is read as its
    // envelope length; in the next array NAN is its noise length.
    const std::vector<float> negative {0, 1, -2, 1, 0, 0, 0, 5};
    EXPECT_THROW(transformer_chain().read_data(negative), std::length_error);
    const std::vector<float> nan_length {0, 1, 1, NAN, 0, 0, 0, 5};
    EXPECT_THROW(transformer_chain().read_data(nan_length), std::length_error);
    // An empty array is what a missing file reads as: not a chain.
    EXPECT_FALSE(transformer_chain().read_data({}));
    EXPECT_FALSE(transformer_chain().read_file((std::filesystem::temp_directory_path() / "no-such-chain.bin").string()));
}

TEST(VoiceTransformer, BuiltTransformersWriteAndReadBack)
{
    const vocoder v{vocoder::settings{}};
    auto constant = std::make_unique<simple_transformer>(8, 4);
    // Unvoiced pairs move only the noise offsets.
    constant->accumulate(*transformer_frame(v, 0.0f, 0.0f, -30.0f, 1.0f), *transformer_frame(v, 0.0f, 0.0f, -20.0f, 1.0f));
    // The unvoiced pair has no envelopes, so only the noise sums moved: -20 - (-30) = 10, not yet
    // divided.
    EXPECT_EQ(constant->envelope_weight, 0.0f);
    EXPECT_EQ(constant->noise_offsets[3], 10.0f);
    constant->accumulate(*transformer_frame(v, 200.0f, -10.0f, -30.0f, 1.0f),
                         *transformer_frame(v, 220.0f, -4.0f, -30.0f, 2.0f));
    // No smoothing, and a decay of 0.5 that halves the averages.
    constant->finalize(0.0, 0.5);
    EXPECT_FLOAT_EQ(constant->envelope_offsets[0], 3.0f); // 6 dB averaged over one pair, halved
    EXPECT_FLOAT_EQ(constant->noise_offsets[0], 2.5f);    // 10 dB over two pairs, halved
    EXPECT_FLOAT_EQ(constant->shape_shift, 0.5f * (shape_to_axis(2.0) - shape_to_axis(1.0)));
    EXPECT_EQ(constant->source_pitch, 200.0f);

    // With no pairs the weights are 0 and the division is skipped, so the offsets stay 0 instead
    // of turning into NaN.
    simple_transformer untouched(2, 2);
    untouched.finalize(0.5, 0.0);
    EXPECT_EQ(untouched.envelope_offsets, std::vector<float>(2, 0.0f));

    auto voice = std::make_unique<voice_transformer>(single_component(), 8, 4);
    // A single component takes the whole of each pair whatever the input, so both pairs count
    // fully: pitches average to (200 + 100) / 2 = 150 and (300 + 100) / 2 = 200.
    voice->accumulate({0.0f}, *transformer_frame(v, 200.0f, -10.0f, -30.0f, 1.0f), *transformer_frame(v, 300.0f, -4.0f, -30.0f, 1.0f));
    voice->accumulate({0.5f}, *transformer_frame(v, 100.0f, -10.0f, -30.0f, 1.0f), *transformer_frame(v, 100.0f, -4.0f, -30.0f, 1.0f));
    voice->finalize();
    EXPECT_FLOAT_EQ(voice->envelope_offsets[0][7], 6.0f);
    EXPECT_FLOAT_EQ(voice->source_pitch, 150.0f);
    EXPECT_FLOAT_EQ(voice->target_pitch, 200.0f);

    transformer_chain chain;
    chain.main = std::move(constant);
    chain.add(std::move(voice));
    const auto written = chain.write();
    transformer_chain read;
    ASSERT_TRUE(read.read_data(written));
    ASSERT_TRUE(read.main);
    EXPECT_EQ(read.main->write(), chain.main->write());
    ASSERT_EQ(read.list.size(), 2u);
    // The neutral pitch is not stored; it comes from the source pitch of the first mixture read.
    EXPECT_EQ(read.neutral_pitch, 150.0f);
    EXPECT_EQ(read.list[0]->target_pitch, 150.0f); // neutral, before the mixture at 200 Hz
    EXPECT_EQ(static_cast<voice_transformer&>(*read.list[1]).write(), static_cast<voice_transformer&>(*chain.list[0]).write());
    const transformer_chain copy = read;
    // The copy also holds the neutral transformer, but write() leaves it out, so the floats match
    // those of the chain that never had one.
    EXPECT_EQ(copy.write(), written);
}

} // namespace
} // namespace qlx
