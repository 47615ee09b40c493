/*
 * Tests the text-to-speech models built from seeded nodes: the format that turns raw network
 * output into durations and acoustic frames, and the generator that encodes rows of text and
 * decodes them token by token. Encoding returns one frame count per token, and decoding may then
 * ask for those frames in pieces of any size. `speak` carries out that whole sequence, and the
 * generator tests compare its results across splits and clones. Further tests follow the style
 * through loading, setting and reset, and check that damaged nodes load as a null root.
 */
#include "engine/inference/tests/test_support.h"
#include "engine/models/blocks/features/dct_operator.h"
#include "engine/models/families/tests/families_test_support.h"
#include "engine/models/families/tts/tts_e2e_format.h"
#include "engine/models/families/tts/tts_generator.h"
#include "engine/models/families/tts/tts_non_attentive_arpn.h"
#include "tools/modelimage/tts_nodes.h"
#include "tools/modelimage/zoo_nodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace tts_test {
namespace {

using families_test::loaded;
using modelimage::make_node;
using modelimage::node;
namespace tts = modelimage::tts;

using rows = std::vector<std::vector<std::string>>;

// One row per token: a symbol and a number written as text. The third symbol differs in form from
// the others but must still produce a token.
const rows sentence{{"a", "0.5"}, {"c", "-1"}, {"zz", "2"}};

node format_node(bool dct = true)
{
    // The seed is fixed, so every call with the same flag gives the same format, with or without
    // the transform child.
    modelimage::seeded_layers s(21);
    return tts::format(s, dct);
}

// Tokens of about four frames each.
node network_node(const tts::network_sizes& sizes = {})
{
    node format = format_node();
    // Durations are predicted as logarithms. A mean of 1.4 centres them on e^1.4, about 4.06
    // frames, and taking off a tenth and rounding gives 4. Longer tokens are needed here, as a
    // token of one frame could not be split over several calls.
    format.children[3] = modelimage::zoo::meanstd_normalizer({1.4f}, {0.5f});
    modelimage::seeded_layers s(23);
    return tts::network(s, std::move(format), sizes);
}

// Puts the network first and any style nodes after it. More than one style node is possible here
// only so that the refusal test can build too many children.
node generator_node(std::vector<node> style = {})
{
    std::vector<node> children{network_node()};
    for (node& n : style)
        children.push_back(std::move(n));
    return make_node("_ttsgv0", std::move(children));
}

// The input is the logarithm of a frame count. The count is recovered, lowered by 0.1 and rounded,
// and can never fall below 1.
TEST(TtsFormat, FrameCountsRoundHalfAwayFromZeroAfterATenthIsTakenOff)
{
    loaded m(format_node());
    const auto& format = m.as<qlslab::tts_e2e_format>();
    struct Case {
        float frames;
        std::int32_t count;
    };
    // 1.55 becomes 1.45 and rounds to 1, while 1.6 becomes 1.5 and the half rounds up to 2. 0.2
    // becomes 0.1, which would round to 0 but is raised to 1. The pair 2.58 and 2.61 falls on
    // either side of 2.5.
    const Case cases[] = {{1.55f, 1}, {1.6f, 2}, {1.0f, 1}, {0.2f, 1}, {3.7f, 4}, {2.58f, 2}, {2.61f, 3}};
    std::vector<float> values;
    std::vector<std::int32_t> expected;
    for (const Case& c : cases) {
        values.push_back(std::log(c.frames));
        expected.push_back(c.count);
    }
    EXPECT_EQ(format.durations(m.samples(values, true)), expected);
}

// A frame has 72 values: voicing at 0, a value left alone at 1, a clamped scalar at 2, 64 spectral
// coefficients from 3 to 66 and five bands from 67 to 71.
TEST(TtsFormat, PostprocessThresholdsClampsAndTransformsInPlace)
{
    struct Case {
        float voicing;
        float scalar;
        float band;
        float voicing_out;
        float scalar_out;
        float band_out;
    };
    // Voicing of exactly 0.5 gives 0, and only a value above it gives 1. The scalar is held
    // between 0.01 and 3 and the bands between 0 and 1; the last row lies inside the limits and
    // must pass unchanged.
    const Case cases[] = {
        {0.5f, 5.0f, 1.7f, 0.0f, 3.0f, 1.0f},
        {0.5001f, -1.0f, -0.2f, 1.0f, 0.01f, 0.0f},
        {0.9f, 1.5f, 0.25f, 1.0f, 1.5f, 0.25f},
    };
    for (bool dct : {true, false}) {
        loaded m(format_node(dct));
        auto& format = m.as<qlslab::tts_e2e_format>();
        format.reset();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.voicing) + (dct ? " with DCT" : ""));
            std::vector<float> frame(72);
            // A rising ramp gives all coefficients different values, so a shifted or swapped range
            // would show up in the comparison.
            std::iota(frame.begin(), frame.end(), -10.0f);
            frame[0] = c.voicing;
            frame[2] = c.scalar;
            for (int k = 67; k < 72; ++k)
                frame[static_cast<std::size_t>(k)] = c.band;
            hnni::sequence s = m.frames({frame}, true);
            // Remembers the vector's address. The same sequence is passed as input and output, and
            // the frame must be changed where it is and not replaced by a new one.
            const hnni::vector* kept = s.frames[0].get();
            format.postprocess(&s, s);
            ASSERT_EQ(s.frames[0].get(), kept);
            EXPECT_TRUE(s.final);
            const auto out = s.frames[0]->to_floats();
            EXPECT_EQ(out[0], c.voicing_out);
            EXPECT_EQ(out[1], frame[1]);
            EXPECT_FLOAT_EQ(out[2], c.scalar_out);
            for (std::size_t k = 67; k < 72; ++k)
                EXPECT_FLOAT_EQ(out[k], c.band_out);
            // The expected coefficients come from the untouched copy of the frame, run through the
            // format's own transform. Without a transform they must come out as they went in.
            auto coefficients = inference_test::make_vector(m.backend, {frame.begin() + 3, frame.begin() + 67});
            if (dct)
                format.m_dct->apply(coefficients.get(), coefficients.get());
            inference_test::expect_near({out.begin() + 3, out.begin() + 67}, coefficients->to_floats(), 1e-4f);
        }
    }
}

// The acoustic frames of a whole utterance, each token decoded in the given pieces.
std::vector<std::vector<float>> speak(qlslab::tts_generator& g, const rows& text,
                                      const std::function<std::vector<int>(int)>& pieces)
{
    // A reset first, so that speaking twice on one generator gives comparable results.
    g.reset();
    hnni::sequence encoded;
    const auto counts = g.encode(&encoded, text);
    EXPECT_EQ(counts.size(), encoded.frames.size());
    std::vector<std::vector<float>> frames;
    hnni::sequence out;
    for (std::size_t i = 0; i < encoded.frames.size(); ++i) {
        // The pieces must add up to the token's count, otherwise the utterance changes length. A
        // piece of 0 frames is allowed.
        const auto parts = pieces(counts[i]);
        for (std::size_t p = 0; p < parts.size(); ++p) {
            // Only the last piece of the last token is final, even when that piece is an empty
            // one.
            const bool final = i + 1 == encoded.frames.size() && p + 1 == parts.size();
            // The output is reused, so its frames are copied out before the next call overwrites
            // them.
            g.decode(&out, *encoded.frames[i], parts[p], final);
            for (const auto& f : out.frames)
                frames.push_back(f->to_floats());
        }
    }
    return frames;
}

// Decodes a token in a single call; this is the reference for the other ways of splitting.
const auto whole = [](int n) { return std::vector<int>{n}; };

// Checks the encoder's side first, then a complete utterance: the frames must number exactly the
// sum of the counts.
TEST(TtsGenerator, TokensBecomeTheirCountOfFiniteAcousticFrames)
{
    loaded m(generator_node());
    auto& generator = m.as<qlslab::tts_generator>();
    hnni::sequence encoded;
    const auto counts = generator.encode(&encoded, sentence);
    ASSERT_EQ(counts.size(), 3u);
    // At least one token must have three frames or more. Otherwise the splitting test below would
    // have little to split.
    EXPECT_GT(*std::max_element(counts.begin(), counts.end()), 2);
    // Encoding does not mark the end of the stream; that is the decoder's caller's task, through
    // its final flag.
    EXPECT_FALSE(encoded.final);
    for (const auto& frame : encoded.frames)
        EXPECT_EQ(frame->size(), 4);
    // Encoding again without a reset gives the same counts, so encoding carries nothing over that
    // affects them.
    EXPECT_EQ(generator.encode(&encoded, sentence), counts);

    const auto frames = speak(generator, sentence, whole);
    EXPECT_EQ(frames.size(), static_cast<std::size_t>(std::accumulate(counts.begin(), counts.end(), 0)));
    for (const auto& f : frames) {
        ASSERT_EQ(f.size(), 72u);
        EXPECT_TRUE(f[0] == 0.0f || f[0] == 1.0f);
        for (float x : f)
            EXPECT_TRUE(std::isfinite(x));
    }
}

// The decoder has to keep its state across calls within a token as well as between tokens. If it
// lost or advanced it at a call boundary, the frames would depend on the split.
TEST(TtsGenerator, HowATokensFramesAreSplitOverCallsChangesNothing)
{
    loaded m(generator_node());
    auto& generator = m.as<qlslab::tts_generator>();
    const auto reference = speak(generator, sentence, whole);
    struct Case {
        const char* what;
        std::function<std::vector<int>(int)> pieces;
    };
    // The empty flush follows every token, so a request for no frames must leave the state alone
    // in mid-utterance too. The last split relies on counts being at least 1; for a count of 1 it
    // gives the pieces 1 and 0.
    const Case cases[] = {
        {"frame by frame", [](int n) { return std::vector<int>(static_cast<std::size_t>(n), 1); }},
        {"then an empty flush", [](int n) { return std::vector<int>{n, 0}; }},
        {"first frame apart", [](int n) { return std::vector<int>{1, n - 1}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto frames = speak(generator, sentence, c.pieces);
        ASSERT_EQ(frames.size(), reference.size());
        for (std::size_t t = 0; t < frames.size(); ++t)
            inference_test::expect_near(frames[t], reference[t], 1e-4f);
    }
    // The clone is compared exactly, as it runs the same calls as the reference; the splits above
    // are allowed a small difference.
    auto copy = hnni::clone_as(generator, nullptr);
    EXPECT_EQ(speak(*copy, sentence, whole), reference);
}

// A style that belongs to the model is in force after loading and returns on reset. A style set by
// the caller lasts only until then, unless the model has none of its own.
TEST(TtsGenerator, ResetPutsTheModelsOwnStyleBack)
{
    const std::vector<float> two{0.5f, -0.5f};
    struct Case {
        const char* what;
        std::function<node()> style;
        // The style expected right after loading as well as after a reset.
        std::vector<float> after_reset;
    };
    const Case cases[] = {
        {"fixed style vector", [] { return modelimage::parameter_vector({0.25f, 0.75f}); }, {0.25f, 0.75f}},
        {"style book default",
         [] {
             return modelimage::zoo::style_book({"calm"}, modelimage::none(), {modelimage::parameter_vector({1, 2})});
         },
         {1.0f, 2.0f}},
        {"empty style book", [] { return modelimage::zoo::style_book({}, modelimage::none(), {}); }, {0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<node> style;
        style.push_back(c.style());
        loaded m(generator_node(std::move(style)));
        auto& generator = m.as<qlslab::tts_generator>();
        EXPECT_EQ(generator.m_network->style(), c.after_reset);
        generator.set_style(two);
        EXPECT_EQ(generator.m_network->style(), two);
        // Leaves out the empty book: its zeros are a starting value and not a stored style, so
        // only loading and setting are checked for it.
        if (c.after_reset != std::vector<float>{0.0f, 0.0f}) {
            generator.reset();
            EXPECT_EQ(generator.m_network->style(), c.after_reset);
        }
    }
    // Without a style child there is nothing to restore, so the caller's style survives the reset.
    // The single value given is filled up with a 0 to the width of two.
    loaded bare(generator_node());
    auto& generator = bare.as<qlslab::tts_generator>();
    generator.set_style({3.0f});
    generator.reset();
    EXPECT_EQ(generator.m_network->style(), (std::vector<float>{3.0f, 0.0f}));
}

// One fault per case, and each must make loading return a null root.
TEST(TtsModels, DamagedNodesAreRefused)
{
    struct Case {
        const char* what;
        std::function<node()> build;
    };
    // Builds a good network when the case runs and then applies the change, so that cases share no
    // nodes.
    const auto network = [](auto change) {
        return [change] {
            node n = network_node();
            change(n);
            return n;
        };
    };
    const Case cases[] = {
        {"format of a short payload",
         [] {
             node n = format_node();
             n.data.resize(4);
             return n;
         }},
        {"format without its duration normalizer",
         [] {
             node n = format_node();
             // The duration normalizer is the last of the format's children, so dropping the last
             // one removes it.
             n.children.pop_back();
             return n;
         }},
        {"format DCT of another size",
         [] {
             node n = format_node();
             modelimage::seeded_layers s(1);
             // A transform of size 3 cannot cover the 64 coefficients of a frame.
             n.children[1] = modelimage::zoo::dct_operator(s, 3);
             return n;
         }},
        {"format normalizer shorter than a frame",
         [] {
             node n = format_node();
             // Mean and deviation for one value only, where a frame has 72.
             n.children[2] = modelimage::zoo::meanstd_normalizer({0}, {1});
             return n;
         }},
        {"network of ten children", network([](node& n) { n.children.pop_back(); })},
        {"network stacks swapped with networks", network([](node& n) { std::swap(n.children[5], n.children[6]); })},
        {"network recurrent encoder of another width", network([](node& n) {
             modelimage::seeded_layers s(1);
             n.children[2] = make_node("modl6", {s.grucell(4, 3), s.grucell(4, 3)});
         })},
        {"network negative encoding size", network([](node& n) { n.data = modelimage::words({0, -4, 0, 0, 0, 2}); })},
        {"network of a short payload", network([](node& n) { n.data.resize(20); })},
        {"generator with a placeholder style", [] {
             std::vector<node> style;
             style.push_back(modelimage::none());
             return generator_node(std::move(style));
         }},
        {"generator of three children", [] {
             // Two styles next to the network make three children; a generator takes one style at
             // most.
             std::vector<node> style;
             style.push_back(modelimage::parameter_vector({1, 2}));
             style.push_back(modelimage::parameter_vector({1, 2}));
             return generator_node(std::move(style));
         }},
        {"generator without its network", [] { return make_node("_ttsgv1", {format_node()}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loaded(c.build()).root, nullptr);
    }
}

} // namespace
} // namespace tts_test
