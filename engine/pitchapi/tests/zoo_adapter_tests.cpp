/*
 * Tests the adapters that put the second, third and fourth pitch generators behind the common
 * f0model interface. The make_ functions load small networks through a model_host and wrap them;
 * the tests then prepare notes, send a request with evaluate_note and draw curves. Some tests look
 * only at the curves, while others reach into the wrapped generator to see which settings arrived.
 * Requests are sent before each draw, since repeatability is promised per request and not per
 * call.
 */
#include "engine/models/families/pitch/f0_embedding_predictor.h"
#include "engine/models/families/pitch/f0_gen4.h"
#include "engine/models/families/pitch/f0_generator_ae.h"
#include "engine/models/families/pitch/f0_generators.h"
#include "engine/models/families/pitch/f0_joint_vae_ar.h"
#include "engine/pitchapi/f0model_gen4.h"
#include "engine/pitchapi/note_baseline.h"
#include "engine/pitchapi/tests/pitch_models.h"
#include "engine/pitchapi/tests/pitch_notes.h"
#include "tools/modelimage/layer_nodes.h"
#include "tools/modelimage/pitch_model_nodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace pitchapi_test {
namespace {

namespace pitch_nodes = modelimage::pitch;
using qlx::api::f0model_adapter;

// One generation to test: how to build its adapter, and the feature numbers for which is_supported
// must answer true. Numbers outside the list must be refused.
struct zoo_case {
    const char* name;
    std::function<std::unique_ptr<f0model_adapter>(model_host&)> make;
    std::vector<std::int32_t> features;
};

// This generation needs two separately loaded networks, which are moved into one generator that
// the adapter then owns.
std::unique_ptr<f0model_adapter> make_gen2(model_host& host)
{
    auto decoder = host.load<qlslab::f0_gru_decoder>(pitch_nodes::gru_decoder());
    auto predictor = host.load<qlslab::f0_embedding_predictor_ncsn>(pitch_nodes::embedding_predictor());
    return std::make_unique<qlx::api::f0model_gen2>(
        host.backend, std::make_unique<qlslab::f0_generator_ae_ncsn>(std::move(decoder), std::move(predictor)));
}

std::unique_ptr<f0model_adapter> make_gen3(model_host& host)
{
    auto joint = host.load<qlslab::f0_joint_vae_ar>(pitch_nodes::joint_vae());
    return std::make_unique<qlx::api::f0model_gen3>(host.backend,
                                                    std::make_unique<qlslab::f0_generator_vae_ar>(std::move(joint)));
}

// The generator image is a parameter so that tests can choose one with a style book, with a
// parameter vector or with neither.
std::unique_ptr<f0model_adapter> make_gen4(model_host& host, const modelimage::node& generator)
{
    return std::make_unique<qlx::api::f0model_gen4>(host.backend, host.load<qlslab::f0_generator_gen4>(generator));
}

const zoo_case zoo_cases[] = {
    {"gen2", make_gen2, {0, 1, 2, 3}},
    {"gen3", make_gen3, {0, 2, 3}},
    {"gen4",
     [](model_host& h) { return make_gen4(h, pitch_nodes::gen4_generator(modelimage::parameter_vector({0.5f, -0.5f}))); },
     {0, 2, 3, 4}},
};

TEST(ZooPitchAdapters, EveryGenerationDrawsThePhraseAndRepeatsItUnderOneRequest)
{
    for (const zoo_case& c : zoo_cases) {
        SCOPED_TRACE(c.name);
        // Declared before the adapter, so the backend and parameter pool are destroyed after the
        // adapter that was built on them.
        model_host host;
        auto adapter = c.make(host);
        ASSERT_NE(adapter, nullptr);
        EXPECT_FLOAT_EQ(adapter->get_frame_period(), 0.005);
        auto notes = phrase16();
        adapter->prepare_notes(notes);
        // phrase16 gives its long notes a vibrato depth of 0.4, so this fails unless prepare_notes
        // clears it.
        for (const auto& n : notes)
            EXPECT_EQ(n.depth_left + n.depth_right + n.transition_offset + n.vibrato_depth, 0.0);

        qlx::api::f0_request request;
        request.seed = 5;
        request.sampling_steps = 2;
        // Stored in m_request as well as passed to evaluate_note, so both places hold the same
        // seed and step count.
        adapter->m_request = request;
        adapter->evaluate_note(request);
        const auto first = adapter->generate(notes, {}, 0);
        ASSERT_FALSE(first.empty());
        for (float v : first)
            ASSERT_TRUE(std::isfinite(v));
        adapter->evaluate_note(request);
        EXPECT_EQ(adapter->generate(notes, {}, 0), first);

        // The deviation is the curve less the plain baseline, at the requested length.
        adapter->evaluate_note(request);
        // 300 frames of 5 ms cover 1.5 s. Index 100, compared below, lies at 0.5 s, where the
        // leading rest ends and the first sung note begins.
        const auto deviation = adapter->generate_curve(notes, {}, 300);
        ASSERT_EQ(deviation.size(), 300u);
        const auto baseline = qlx::note_baseline_curve(notes, false, 300, 0.005);
        EXPECT_NEAR(deviation[100] + baseline[100], first[100], 1e-4);

        // Runs from -1 to 8, so numbers below and above the listed ones are tested as well.
        for (std::int32_t feature = -1; feature < 9; ++feature) {
            const bool listed = std::find(c.features.begin(), c.features.end(), feature) != c.features.end();
            EXPECT_EQ(adapter->is_supported(feature), listed) << feature;
        }
    }
}

TEST(ZooPitchAdapters, TheCorrectionPullsNotesTowardsTheirPitch)
{
    model_host host;
    auto adapter = make_gen4(host, pitch_nodes::gen4_generator());
    auto notes = phrase16();
    adapter->prepare_notes(notes);
    // Both runs use the adapter's own m_request, and the test changes just the correction fields
    // between them. Strength 0 gives the reference curve; strength 1 with tolerance 0 gives the
    // corrected one.
    adapter->m_request.correction_strength = 0.0f;
    adapter->evaluate_note(adapter->m_request);
    const auto free = adapter->generate(notes, {}, 0);
    adapter->m_request.correction_strength = 1.0f;
    adapter->m_request.correction_tolerance = 0.0f;
    adapter->evaluate_note(adapter->m_request);
    const auto corrected = adapter->generate(notes, {}, 0);
    // The long fourth note (65, frames 190 to 310) sits centred on its pitch once corrected.
    const auto off = [](const std::vector<float>& c) { return std::abs(c[250] - 65.0f); };
    // Not a strict comparison: the free curve may already be as close to the pitch as the
    // corrected one.
    EXPECT_LE(off(corrected), off(free));
}

// Checks how set_style combines book entries into the generator's style vector. The starting
// weights are {1, 0} for absolute styles and {0, 0} for offsets, and the allowed range starts at 0
// or -1 accordingly.
TEST(ZooPitchAdapters, Gen4StylesMixFromTheBook)
{
    struct Case {
        const char* name;
        modelimage::node generator;
        std::vector<std::string> names;
        qlx::style_range range;
        std::vector<float> weights;
    };
    const Case cases[] = {
        {"no book", pitch_nodes::gen4_generator(), {}, {-1.0f, 1.0f}, {}},
        {"absolute styles", pitch_nodes::gen4_generator(pitch_nodes::gen4_style_book({"soft", "bright"}, false)),
         {"soft", "bright"}, {0.0f, 1.0f}, {1.0f, 0.0f}},
        {"offsets to a base", pitch_nodes::gen4_generator(pitch_nodes::gen4_style_book({"soft", "bright"}, true)),
         {"soft", "bright"}, {-1.0f, 1.0f}, {0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model_host host;
        auto generator = host.load<qlslab::f0_generator_gen4>(c.generator);
        ASSERT_NE(generator, nullptr);
        // The adapter takes ownership on the next line; this pointer lets the test read m_style
        // and is good only while the adapter lives.
        qlslab::f0_generator_gen4* raw = generator.get();
        qlx::api::f0model_gen4 adapter(host.backend, std::move(generator));
        EXPECT_EQ(adapter.get_style_names(), c.names);
        // The range depends on the kind of book, not on the name asked for.
        EXPECT_EQ(adapter.get_style("anything"), c.range);
        EXPECT_EQ(adapter.style_weights(), c.weights);
        const auto before = raw->m_model->m_style;
        adapter.set_style("bright", 0.5f);
        // Without a book set_style must change nothing. Leaving here also keeps weights[0] below
        // from reading an empty vector.
        if (c.names.empty()) {
            EXPECT_EQ(raw->m_model->m_style, before);
            continue;
        }
        // Styles are {1, -1} and {2, -2}; the base is {0.25, 0.25}.
        const float base = c.range.lower < 0 ? 0.25f : 0.0f;
        const float soft = c.weights[0];
        // Weights are not normalised. Absolute: 1 * {1, -1} + 0.5 * {2, -2} = {2, -2}. Offsets:
        // {0.25, 0.25} + 0.5 * {2, -2} = {1.25, -0.75}.
        EXPECT_EQ(raw->m_model->m_style, std::vector<float>({base + soft + 1.0f, base - soft - 1.0f}));
        // An unknown name re-sends the mix unchanged.
        raw->m_model->m_style = {9.0f, 9.0f};
        // The 9s written above must be gone afterwards, which shows that the mix was written again
        // and not merely left alone.
        adapter.set_style("missing", 3.0f);
        EXPECT_EQ(raw->m_model->m_style, std::vector<float>({base + soft + 1.0f, base - soft - 1.0f}));
    }
}

// Reaches the concrete generator inside an adapter. Casting to references makes a wrong type throw
// std::bad_cast instead of giving null, and the result is valid only as long as the adapter.
template <typename Generator>
Generator& zoo_generator(f0model_adapter& adapter)
{
    return dynamic_cast<Generator&>(dynamic_cast<qlx::api::f0model_qlslab&>(adapter).get_generator());
}

// No curve is drawn here: evaluate_note alone has to write the request's values into the model.
TEST(ZooPitchAdapters, RequestsMapOntoEachSampler)
{
    model_host host;
    qlx::api::f0_request r;
    r.expressiveness = 0.25f;
    r.sampling_steps = 7;
    auto gen3 = make_gen3(host);
    gen3->evaluate_note(r);
    const auto& joint = *zoo_generator<qlslab::f0_generator_vae_ar>(*gen3).m_model;
    EXPECT_FLOAT_EQ(joint.m_latent_temperature, 0.5f);

    r.expressiveness = 0.5f;
    auto gen4 = make_gen4(host, pitch_nodes::gen4_generator());
    gen4->evaluate_note(r);
    const auto& model = *zoo_generator<qlslab::f0_generator_gen4>(*gen4).m_model;
    // Expressiveness 0.5 with 7 steps must give a width of 1 - cos(pi / 8), about 0.0761.
    EXPECT_NEAR(model.m_width, 1.0 - std::cos(3.14159265 / 8.0), 1e-6);
}

} // namespace
} // namespace pitchapi_test
