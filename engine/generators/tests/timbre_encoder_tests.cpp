/*
 * Feeds the timbre context encoder short streams of phonemes with frame counts and adds up the
 * frames it releases. The stream helper builds the inputs for each chunk, calls encode once per
 * chunk and checks that the two outputs stay in step, so a test has just the total to compare. The
 * encoder holds state between calls, so a new stream on the same object starts with reset. Other
 * tests check the cyclic code by value, run a copy on a second backend and pass in damaged models
 * that must be refused.
 */
#include "engine/generators/tests/generators_test_support.h"
#include "engine/generators/timbre/cyclic_code.h"
#include "engine/generators/timbre/timbre_context_encoder_v2.h"

#include "engine/inference/backend_eigen.h"

#include <gtest/gtest.h>

namespace timbre_encoder_test {
namespace {

using generators_test::loaded;
using modelimage::generators::timbre_encoder_sizes;

TEST(TimbreEncoder, CyclicCodes)
{
    // Raising v by 0.25 moves the four values one place to the right, with wrap-around: 0.5, 1,
    // 0.5, 0 at v = 0 becomes 0, 0.5, 1, 0.5 at v = 0.25, and one more step gives the row for 0.5.
    struct Case {
        float v;
        float code[4];
    };
    const Case cases[] = {{0.0f, {0.5f, 1.0f, 0.5f, 0.0f}}, {0.5f, {0.5f, 0.0f, 0.5f, 1.0f}}, {0.25f, {0.0f, 0.5f, 1.0f, 0.5f}}};
    for (const auto& c : cases)
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(qlx::cyclic_code(c.v, k), c.code[k], 1e-6f) << c.v << " " << k;
}

// One chunk of phonemes with their frames; every frame comes out once, in one call or later.
struct chunk {
    std::vector<std::vector<float>> phonemes;
    std::vector<std::int32_t> counts;
    bool final;
};

// Returns the number of frames released over all the chunks. The total is what matters, because a
// frame may come out in a later call than the one that brought it.
std::size_t stream(loaded& m, qlx::timbre_context_encoder_v2& encoder, const std::vector<chunk>& chunks,
                   bool with_languages, bool with_styles = true)
{
    std::size_t released = 0;
    for (const auto& c : chunks) {
        // Inputs come in two lengths: w, constants and styles have one entry per frame, languages
        // and scales one per phoneme. Counts of 1 and 3 give 4 frame entries but 2 language
        // entries.
        int frames = 0;
        for (int n : c.counts)
            frames += n;
        const std::vector<float> w(static_cast<std::size_t>(frames), 0.3f);
        const auto constants = m.frames(std::vector<std::vector<float>>(static_cast<std::size_t>(frames), {0.1f, 0.2f}));
        const auto styles = m.frames(std::vector<std::vector<float>>(static_cast<std::size_t>(frames), {1.0f, 0.0f}));
        const std::vector<std::int32_t> languages(c.counts.size(), 1);
        const std::vector<float> scales(c.counts.size(), 0.5f);
        hnni::sequence out1, out2;
        // Leaving out styles or languages is done with a null pointer, not with an empty list.
        encoder.encode(&out1, &out2, w.data(), m.frames(c.phonemes, c.final), constants,
                       with_styles ? &styles : nullptr, c.counts.data(), with_languages ? languages.data() : nullptr,
                       scales.data());
        EXPECT_EQ(out1.frames.size(), out2.frames.size());
        EXPECT_EQ(out1.final, c.final);
        released += out1.frames.size();
        // A call may release nothing, so the first frame is looked at only when there is one.
        if (!out1.frames.empty()) {
            EXPECT_EQ(out1.frames[0]->size(), 4);
            EXPECT_EQ(out2.frames[0]->size(), 3);
        }
    }
    return released;
}

TEST(TimbreEncoder, EveryFrameOfTheStreamIsReleasedOnce)
{
    modelimage::seeded_layers s(2);
    loaded m(modelimage::generators::timbre_context_encoder_v2(s, timbre_encoder_sizes{}));
    ASSERT_NE(m.root, nullptr);
    auto& encoder = m.as<qlx::timbre_context_encoder_v2>();
    const std::vector<float> a{1, 0, 0, 0, 0}, b{0, 1, 0, 0, 0};
    // A first call without frames stores nothing: its phoneme is lost.
    EXPECT_EQ(stream(m, encoder, {{{a}, {0}, false}}, true), 0u);
    // The counts 1 + 3, 2 and 0 add up to 6. The closing chunk brings no frames of its own, yet
    // its final flag must still flush what the encoder holds back.
    EXPECT_EQ(stream(m, encoder, {{{a, b}, {1, 3}, false}, {{b}, {2}, false}, {{a}, {0}, true}}, true), 6u);
    // The stream above was closed by a final chunk. After the reset, a single chunk that is both
    // first and last must release its 4 frames at once, with nothing left over from before.
    encoder.reset();
    EXPECT_EQ(stream(m, encoder, {{{a}, {4}, true}}, true), 4u);
}

// Language indices given to a model without a language embedding are left out of the frames.
TEST(TimbreEncoder, LanguagesWithoutAnEmbeddingAreIgnored)
{
    timbre_encoder_sizes no_language;
    // The helper still passes language index 1 for the phoneme, so this covers a given index that
    // has no table to look it up in.
    no_language.language = 0;
    modelimage::seeded_layers s(4);
    loaded m(modelimage::generators::timbre_context_encoder_v2(s, no_language));
    ASSERT_NE(m.root, nullptr);
    auto& encoder = m.as<qlx::timbre_context_encoder_v2>();
    EXPECT_EQ(stream(m, encoder, {{{{1, 0, 0, 0, 0}}, {3}, true}}, true), 3u);
}

// A copy made for another backend keeps its own work vectors on that backend.
TEST(TimbreEncoder, ACloneForAnotherBackendRuns)
{
    modelimage::seeded_layers s(3);
    loaded m(modelimage::generators::timbre_context_encoder_v2(s, timbre_encoder_sizes{}));
    ASSERT_NE(m.root, nullptr);
    hnni::backend_eigen eigen;
    // The copy takes its parameters from a pool cloned to the second backend, and the frames
    // lambda below makes its input vectors there too, so the whole encode call runs on one
    // backend.
    const auto pool = m.pool->clone_to(&eigen);
    auto copy = hnni::clone_as(m.as<qlx::timbre_context_encoder_v2>(), pool.get());
    ASSERT_NE(copy, nullptr);
    // Checked before encode, because configuring is the step that can refuse a component's
    // children.
    ASSERT_TRUE(copy->configure_children());
    const std::vector<float> w(2, 0.1f);
    const std::vector<std::int32_t> counts{2}, languages{1};
    const float scale = 1.0f;
    auto frames = [&](int n, int size) {
        hnni::sequence seq;
        for (int i = 0; i < n; ++i)
            seq.frames.push_back(eigen.new_vector(size, true, false));
        // With both the phoneme and its frames marked final, the two frames must come out of this
        // one call.
        seq.final = true;
        return seq;
    };
    hnni::sequence out1, out2;
    const hnni::sequence styles = frames(2, 2);
    // The sizes agree with each other: one phoneme with a count of 2, hence two values in w, two
    // constant frames and two style frames, but one language and one scale.
    copy->encode(&out1, &out2, w.data(), frames(1, 5), frames(2, 2), &styles, counts.data(), languages.data(), &scale);
    EXPECT_EQ(out1.frames.size(), 2u);
}

TEST(TimbreEncoder, MissingOrMistypedChildrenAreRefused)
{
    // Each model is built whole and then damaged in one place, so a refusal can be put down to
    // that place: a list cut to two children, or a plain vector standing where child 3 or child 1
    // has another type.
    modelimage::seeded_layers s(6);
    auto two = modelimage::generators::timbre_context_encoder_v2(s, {});
    two.children.resize(2);
    auto bad_embedding = modelimage::generators::timbre_context_encoder_v2(s, {});
    bad_embedding.children[3] = s.vector(2);
    auto bad_network = modelimage::generators::timbre_context_encoder_v2(s, {});
    bad_network.children[1] = s.vector(2);
    generators_test::expect_refused({two, bad_embedding, bad_network});
}

} // namespace
} // namespace timbre_encoder_test
