#include "engine/aivoice/folded_timbre_module.h"
#include "engine/aivoice/lcod_smoother_module.h"
#include "engine/aivoice/nhv_vocoder_module.h"
#include "engine/generators/timbre/codeswitching_lcod_generator.h"
#include "engine/models/blocks/features/style_book.h"
#include "engine/models/families/registry/family_tags.h"
#include "engine/vocoder/pipeline.h"
#include "tools/modelimage/loaded_model.h"
#include "tools/modelimage/zoo_nodes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace aivoice_test {
namespace {

TEST(StyleMixing, WeightsAreLimitedNormalisedAndMixed)
{
    // The default style is {1, 1} and the two styles are unit vectors, so each component of the
    // result minus 1 is the weight its style was given.
    const modelimage::loaded_model m(modelimage::zoo::style_book({"a", "b"}, modelimage::parameter_vector({1.0f, 1.0f}),
                                                                 {modelimage::parameter_vector({1.0f, 0.0f}),
                                                                  modelimage::parameter_vector({0.0f, 1.0f})}),
                                     qlslab::loader::attach_handlers);
    ASSERT_NE(m.root, nullptr);
    const auto& book = m.as<qlslab::style_book>();
    struct Case {
        const char* name;
        qlx::timbre_module::style_weights weights;
        std::vector<float> expected;
    };
    // The limit bends from 1.45 on: 1.5 is 0.05 above it, 0.05 / 0.2 = 0.25, and the result is
    // about 1.49898. The tolerance of 1e-5 is fine enough to tell that from an unlimited 1.5.
    const double limited = 1.45 + 0.2 * std::tanh(0.25);
    const Case cases[] = {
        {"no weights: the default style", {}, {1.0f, 1.0f}},
        {"capped sum 1.2: both scaled to 0.5", {{"a", 0.6}, {"b", 0.6}}, {1.5f, 1.5f}},
        {"1.5 is softly limited", {{"a", 1.5}}, {static_cast<float>(1.0 + limited), 1.0f}},
        {"negative and unknown weights count as 0", {{"a", -1.0}, {"c", 0.7}}, {1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> style;
        // Starts at a value that is not the expected one, so a mix_style that left the scale unset
        // would be noticed.
        double scale = 7.0;
        qlx::mix_style(&book, c.weights, style, scale);
        ASSERT_EQ(style.size(), 2u);
        EXPECT_NEAR(style[0], c.expected[0], 1e-5f);
        EXPECT_NEAR(style[1], c.expected[1], 1e-5f);
        EXPECT_EQ(scale, 1.0); // the book has no log gains
    }
}

TEST(LcodSmoother, UnvoicedEnvelopeFadesAsTheWindowBecomesVoiced)
{
    qlx::config::mu_voice::smoother_settings s;
    // With a window of one frame, the weight depends on that frame's voicing alone and a single
    // push already yields a frame.
    s.window_length = 1;
    // Read as (position, value) pairs, a line from -2 at coefficient 0 to 0 at 32. Coefficient 16
    // gets -1, 31 gets -2 / 32 = -0.0625, and from 32 on the envelope stays 0.
    s.unvoiced_envelope = {0.0f, -2.0f, 32.0f, 0.0f};
    for (const float voicing : {0.0f, 1.0f}) {
        SCOPED_TRACE(voicing);
        qlx::lcod_smoother_module m(s);
        qlx::encoding_frame f;
        f.first_size = 64;
        // Three leading values, the first of them the voicing, then the 64 coefficients; hence the
        // offset of 3 in the checks below.
        f.values.assign(67, 0.0f);
        f.values[0] = voicing;
        m.push_frame(f, false);
        std::vector<std::unique_ptr<qlx::vocoder_frame>> out;
        m.take_frames(out);
        ASSERT_EQ(out.size(), 1u);
        // Refers into the frame owned by out, so out has to outlive it.
        const auto& v = static_cast<qlx::encoding_frame&>(*out[0]).values;
        EXPECT_EQ(v[0], voicing);
        const float weight = voicing > 0.5f ? 0.0f : 1.0f;
        EXPECT_FLOAT_EQ(v[3], -2.0f * weight);
        EXPECT_FLOAT_EQ(v[3 + 16], -1.0f * weight);
        EXPECT_FLOAT_EQ(v[3 + 31], -2.0f / 32.0f * weight);
        EXPECT_FLOAT_EQ(v[3 + 32], 0.0f);
        EXPECT_FLOAT_EQ(v[3 + 63], 0.0f);
    }
}

// A pipeline that asks for the spectra filter by filter, as the real one does: every pending
// frame's harmonic spectrum, then every aspiration spectrum; it records the magnitude of bin 1
// after shaping, and gives each input frame a hop of samples equal to its index.
class spy_pipeline final : public nhv::pipeline {
public:
    explicit spy_pipeline(hnni::backend* b) : nhv::pipeline(b) {}
    void proc(hnni::sequence*, hnni::sequence* voice, hnni::sequence* aspiration, const hnni::sequence& in,
              const float*, nhv::spectrum_callback callback) override
    {
        // All harmonic spectra come before the first aspiration one, so a module that took a new
        // frame at each call, ignoring the type, would shape spectra with other frames' gains.
        for (const nhv::spectrum_type type : {nhv::spectrum_harmonic, nhv::spectrum_noise})
            for (std::size_t i = 0; i < in.frames.size(); ++i) {
                std::vector<float> buffer(64, 0.0f);
                buffer[0] = 1.0f;
                // Real and imaginary parts alternate, and bins 1 to 31 become 1 + 0i. With unit
                // magnitude going in, the magnitude after the callback is the gain itself.
                for (int k = 1; k < 32; ++k)
                    buffer[static_cast<std::size_t>(2 * k)] = 1.0f;
                callback(buffer.data(), 64, type);
                if (type == nhv::spectrum_noise)
                    shaped.push_back(std::hypot(buffer[2], buffer[3]));
            }
        // A caller that passes the same sequences for the next block would otherwise receive the
        // earlier frames again.
        voice->frames.clear();
        aspiration->frames.clear();
        for (std::size_t i = 0; i < in.frames.size(); ++i) {
            voice->frames.push_back(m_backend->new_vector(hop, true, false));
            auto a = m_backend->new_vector(hop, true, false);
            for (int j = 0; j < hop; ++j)
                a->set(j, 1.0f);
            aspiration->frames.push_back(std::move(a));
        }
    }
    void proc(hnni::sequence*, const hnni::sequence&) override {}
    // The three values belong together: 0.005 s at 8000 Hz is 40 samples, the hop.
    std::tuple<int, float, float> frame_timing() const override { return {hop, 0.005f, 8000.0f}; }
    bool has_subharmonics() const override { return false; }
    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool*) const override
    {
        return std::make_unique<spy_pipeline>(m_backend);
    }

    static constexpr int hop = 40;
    // One magnitude per aspiration spectrum in callback order, kept across proc calls so that the
    // blocks of a render line up in one list.
    std::vector<float> shaped;
};

qlx::encoding_frame sounding_frame()
{
    qlx::encoding_frame f;
    f.first_size = 4;
    // Three leading values plus first_size = 4 coefficients; the two counts have to agree.
    f.values = {1.0f, 220.0f, 1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    return f;
}

TEST(NhvVocoderModule, SpectraGoWithTheirOwnFramesAndThePartialLastBlockIsRendered)
{
    // Declared before the module so that it is destroyed after it, as the pipeline allocates
    // through this pointer.
    hnni::backend_fallback backend;
    auto owned = std::make_unique<spy_pipeline>(&backend);
    // Moving the unique_ptr does not move the object, so the reference stays valid while the
    // module keeps the pipeline.
    spy_pipeline& spy = *owned;
    qlx::nhv_vocoder_module m(std::move(owned));
    m.reset();
    // All different and at least 0.1 apart, against a tolerance of 0.002, so a gain applied to the
    // wrong frame shows.
    const double gains[] = {0.2, 0.4, 0.6, 0.8, 0.3, 0.7};
    for (const double g : gains) {
        qlx::control_point c;
        c.params = {220.0, 0.0, g, g, 1.0, 1.0}; // equal gains: the aspiration spectrum scales by g
        m.push_frame(sounding_frame(), c, false);
    }
    m.finish();
    // Exactly one aspiration spectrum per pushed frame: filling up the last block with extra
    // frames would raise the count.
    ASSERT_EQ(spy.shaped.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(spy.shaped[i], gains[i], 2e-3) << i;
    std::vector<float> voice;
    std::vector<float> aspiration;
    m.take_samples(voice, aspiration);
    EXPECT_EQ(aspiration.size(), 6u * spy_pipeline::hop); // the last two frames come out too
}

} // namespace
} // namespace aivoice_test

namespace aivoice_test {
namespace {

TEST(TimbreSettings, ExpressionSeedsAndSamplingParameters)
{
    struct Expression {
        double in;
        double out;
    };
    // Up to 1 the expected result is the input times 0.8, so 0.5 gives 0.4. Above 1 it climbs
    // towards 1.1: 1.25 gives 0.95, halfway, and 2.0 stops at 1.1.
    for (const Expression e :
         {Expression{0.5, 0.4}, Expression{1.0, 0.8}, Expression{1.25, 0.95}, Expression{2.0, 1.1}})
        EXPECT_NEAR(qlx::map_expression(e.in, 0.8f, 1.1f), e.out, 1e-6) << e.in;

    qlx::note_segment s;
    s.phonemes = {"aa", ""};
    qlx::note_item item;
    item.alt = 2;
    EXPECT_EQ(qlx::phoneme_seed(s, item, 0), 177573 + 2);
    EXPECT_EQ(qlx::phoneme_seed(s, item, 1), 0); // an empty phoneme keeps the segment's seed
    // With alt at 0 the segment's own seed comes back as it is, not 177573 + 0.
    item.alt = 0;
    s.source.seed = 9;
    EXPECT_EQ(qlx::phoneme_seed(s, item, 0), 9);

    struct Sampling {
        double expression;
        std::int32_t seed;
        float diffusion;
        float source;
        float guidance;
    };
    // The source temperature is half the expression while the seed is 0 (1.5 gives 0.75). Seed 3
    // changes it to 1.0 and the guidance from 0.5 to 0.1, but leaves the diffusion temperature
    // alone.
    for (const Sampling c : {Sampling{0.25, 0, 0.5f, 0.125f, 1.0f}, Sampling{1.5, 0, 0.995f, 0.75f, 0.5f},
                             Sampling{1.5, 3, 0.995f, 1.0f, 0.1f}}) {
        SCOPED_TRACE(c.expression + c.seed);
        qlx::note n;
        n.expressiveness = c.expression;
        const auto p = qlx::dds_sampling_for(n, c.seed);
        EXPECT_NEAR(p.diffusion_temp, c.diffusion, 1e-6f);
        EXPECT_NEAR(p.source_temp, c.source, 1e-6f);
        EXPECT_NEAR(p.guidance, c.guidance, 1e-6f);
    }
    qlx::note named;
    // A named value on the note takes precedence over the guidance derived from expression and
    // seed.
    named.named_values = {{"dds_guidance", 2.0}};
    EXPECT_EQ(qlx::dds_sampling_for(named, 0).guidance, 2.0f);
}

} // namespace
} // namespace aivoice_test
