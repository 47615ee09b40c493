/*
 * Checks the timbre format from phoneme to finished frame: the phoneme's one-hot row with its log
 * duration, the clean-up of generated frames, the optional post-filter and the layouts a node must
 * have to load. Finished frames here have nine values: a thresholded one, a clamped one, two
 * coefficients that go through the DCT and five bands. Nodes come from one seeded builder, and the
 * refusal cases start from a layout that loads and damage a single aspect of it.
 */
#include "engine/inference/tests/test_support.h"
#include "engine/models/blocks/features/dct_operator.h"
#include "engine/models/families/tests/families_test_support.h"
#include "engine/models/families/timbre/folded_timbre_format.h"
#include "tools/modelimage/timbre_nodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace timbre_format_test {
namespace {

using families_test::loaded;
using modelimage::node;
namespace timbre = modelimage::timbre;

node format_node(int version, const timbre::shape& f = {}, bool postfilter = false)
{
    // The fixed seed lets two formats built with the same arguments be compared value by value.
    modelimage::seeded_layers s(5);
    return timbre::format(s, version, f, postfilter);
}

TEST(TimbreFormat, PhonemeFeaturesAreOneHotWithLogDurationAndLanguageMapping)
{
    loaded m(format_node(2));
    const auto& format = m.as<qlslab::folded_timbre_format>();
    struct Case {
        const char* phoneme;
        const char* language;
        float duration;
        const char* mapped;
        // Index of the expected 1 among the three phoneme slots; the fourth slot holds the log
        // duration.
        int hot;
    };
    const Case cases[] = {
        {"a", "", 0.0f, "a", 0},
        {"a", "jpn", 0.25f, "a", 0},    // contained in both labels: the first set
        {"a", "eng", 0.25f, "k", 1},    // the second set maps "a" to "k"
        {"a", "zz", 0.25f, "a", 0},     // no label matches: the primary set
        {"zz", "", 0.1f, "zz", 2},      // unlisted: the row of "sil"
    };
    auto out = m.backend.new_vector(4, false, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.phoneme) + "/" + c.language);
        // The call may rewrite the name to its mapped phoneme, so each case starts from its own
        // copy.
        std::string name = c.phoneme;
        format.phoneme_features(out.get(), name, c.language, c.duration);
        EXPECT_EQ(name, c.mapped);
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(out->get(j), j == c.hot ? 1.0f : 0.0f);
        // The added 0.05 keeps a duration of 0 finite, at log(0.05).
        EXPECT_FLOAT_EQ(out->get(3), std::log(c.duration + 0.05f));
    }
}

TEST(TimbreFormat, FinishedFramesAreThresholdedClampedAndTransformed)
{
    loaded m(format_node(1));
    auto& format = m.as<qlslab::folded_timbre_format>();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    hnni::sequence frames = inference_test::make_sequence(
        m.backend,
        {{0.5f, 5.0f, 0.3f, -0.7f, 1.7f, -0.2f, nan, 1.0f, 0.4f},
         {0.5001f, -1.0f, 1.0f, 2.0f, 0.0f, 0.99f, 0.5f, 0.01f, -3.0f}},
        true);
    // The raw coefficients are kept here because the frames are finished in place, which
    // overwrites them.
    const std::vector<std::vector<float>> blocks{{0.3f, -0.7f}, {1.0f, 2.0f}};
    format.finish_frames(&frames, frames, false);
    ASSERT_EQ(frames.frames.size(), 2u);
    EXPECT_TRUE(frames.final);
    auto block = m.backend.new_vector(2, false, false);
    // The threshold is strict: 0.5 becomes 0 and 0.5001 becomes 1. The second value is held
    // between 0.01 and 3, so 5 ends at 3 and -1 at 0.01.
    const std::vector<std::vector<float>> expected_head{{0.0f, 3.0f}, {1.0f, 0.01f}};
    // Bands are limited to the range 0 to 1: 1.7 becomes 1, -0.2 becomes 0, and NaN comes out as
    // 1.
    const std::vector<std::vector<float>> expected_bands{{1, 0, 1, 1, 0.4f}, {0, 0.99f, 0.5f, 0.01f, 0}};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto f = frames.frames[i]->to_floats();
        EXPECT_EQ(f[0], expected_head[i][0]);
        EXPECT_FLOAT_EQ(f[1], expected_head[i][1]);
        // The expected pair is computed by the format's own operator from the raw values, so the
        // check covers where the DCT is applied and not its arithmetic.
        auto raw = inference_test::make_vector(m.backend, blocks[i]);
        format.m_dct->apply(block.get(), raw.get());
        EXPECT_FLOAT_EQ(f[2], block->get(0));
        EXPECT_FLOAT_EQ(f[3], block->get(1));
        for (int k = 0; k < 5; ++k)
            EXPECT_FLOAT_EQ(f[4 + static_cast<std::size_t>(k)], expected_bands[i][static_cast<std::size_t>(k)]);
    }
}

TEST(TimbreFormat, PostFilterRunsOnlyWhenPresentAndAsked)
{
    const std::vector<std::vector<float>> input{{0.9f, 1.0f, 0.1f, 0.2f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}};
    std::vector<std::vector<float>> plain;
    {
        loaded m(format_node(1, {}, false));
        auto& format = m.as<qlslab::folded_timbre_format>();
        hnni::sequence frames = inference_test::make_sequence(m.backend, input, false);
        // Asking for a post-filter the format does not have must be harmless; the result serves as
        // the unfiltered reference.
        format.finish_frames(&frames, frames, true);
        plain = inference_test::frames_of(frames);
    }
    loaded m(format_node(1, {}, true));
    auto& format = m.as<qlslab::folded_timbre_format>();
    ASSERT_NE(format.m_postfilter, nullptr);
    hnni::sequence frames = inference_test::make_sequence(m.backend, input, false);
    hnni::sequence separate;
    // Writing to another sequence leaves the input frames untouched for the filtered run below.
    format.finish_frames(&separate, frames, false);
    EXPECT_EQ(inference_test::frames_of(separate), plain);
    format.finish_frames(&frames, frames, true);
    ASSERT_EQ(frames.frames.size(), 1u);
    EXPECT_NE(frames.frames[0]->to_floats(), plain[0]);
}

TEST(TimbreFormat, DamagedNodesAreRefused)
{
    struct Case {
        const char* what;
        std::function<node()> build;
    };
    // Returns a builder that applies one change to the default shape. The values are captured by
    // copy because the builder runs after this call has returned. The coefficient range cases also
    // turn the DCT off, so a size mismatch there cannot be what refuses them.
    const auto with = [](int version, auto change) {
        return [version, change] {
            timbre::shape f;
            change(f);
            return format_node(version, f);
        };
    };
    const Case cases[] = {
        {"six children without a post-filter",
         [] {
             node n = format_node(1);
             // Without a post-filter the node has five children, so even a placeholder in sixth
             // place is one too many.
             n.children.push_back(modelimage::none());
             return n;
         }},
        {"placeholder where the DCT is used",
         [] {
             node n = format_node(1);
             // The payload still says the DCT is used, so its slot may not be empty.
             n.children[1] = modelimage::none();
             return n;
         }},
        {"a language list holding a normalizer",
         [] {
             node n = format_node(2);
             // Language lists may hold phoneme sets alone; child 3 is a normalizer.
             n.children[0].children.push_back(n.children[3]);
             return n;
         }},
        {"a post-filter that is not a module",
         [] {
             node n = format_node(1, {}, true);
             n.children.back() = modelimage::none();
             return n;
         }},
        {"short payload",
         [] {
             node n = format_node(1);
             // Cuts the payload off before its last fields.
             n.data.resize(28);
             return n;
         }},
        {"bands past the frame end", with(1, [](timbre::shape& f) { f.coef_end = 5; f.dct = false; })},
        {"coefficients running backwards", with(1, [](timbre::shape& f) { f.coef_begin = 5; f.dct = false; })},
        {"negative coefficient start", with(1, [](timbre::shape& f) { f.coef_begin = -1; f.dct = false; })},
        {"DCT of another size",
         [] {
             node n = format_node(1);
             modelimage::seeded_layers s(1);
             // An operator of size 3 does not fit the two coefficients of a frame.
             n.children[1] = modelimage::zoo::dct_operator(s, 3);
             return n;
         }},
        {"one-hot block over the log duration", with(1, [](timbre::shape& f) { f.phoneme_features = 3; })},
        {"input frames without their pitch", with(1, [](timbre::shape& f) { f.frame_features = 0; })},
        {"output normalizer shorter than a frame",
         [] {
             node n = format_node(1);
             // Two values cannot normalize a frame of nine.
             n.children[4] = modelimage::zoo::meanstd_normalizer({0, 0}, {1, 1});
             return n;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loaded(c.build()).root, nullptr);
    }
    // The control case: an undamaged node of version 0 loads.
    EXPECT_NE(loaded(format_node(0)).root, nullptr);
}

TEST(TimbreFormat, AnOperatorTheFormatDoesNotUseIsNeverApplied)
{
    node n = format_node(1);
    // Clears the flag after the node is built, so the operator stays among the children while the
    // payload says not to use it.
    n.data[20] = 0; // uses_dct
    loaded m(n);
    auto& format = m.as<qlslab::folded_timbre_format>();
    // The operator is loaded all the same, so the flag and not this pointer must decide whether it
    // is applied.
    ASSERT_NE(format.m_dct, nullptr);
    hnni::sequence frames = inference_test::make_sequence(m.backend, {{1, 1, 0.3f, -0.7f, 0, 0, 0, 0, 0}}, false);
    format.finish_frames(&frames, frames, false);
    // Both coefficients come out as they went in, which shows that no transform was run.
    EXPECT_FLOAT_EQ(frames.frames[0]->get(2), 0.3f);
    EXPECT_FLOAT_EQ(frames.frames[0]->get(3), -0.7f);
}

} // namespace
} // namespace timbre_format_test
