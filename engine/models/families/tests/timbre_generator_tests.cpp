/*
 * Builds small timbre models from seeded random weights, streams short phrases through them and
 * checks the acoustic frames that come out. The node builders feed `loaded`, which owns the
 * parameters; `take` moves the root object out into a generator, and a `rig` keeps both alive
 * together. `run` resets a generator, pushes a phrase phoneme by phoneme and collects the released
 * frames, so most generator tests compare the results of two runs or check one against a table.
 * The decoder and the predictor are also tested alone, on inputs chosen so that the expected
 * output can be worked out by hand. The last test breaks one detail of a good node at a time and
 * expects loading to yield a null root.
 */
#include "engine/inference/tests/test_support.h"
#include "engine/models/blocks/features/scalar_encoders.h"
#include "engine/models/families/tests/families_test_support.h"
#include "engine/models/families/timbre/folded_lcod_generators.h"
#include "engine/models/families/timbre/folded_timbre_autoregressive.h"
#include "engine/models/families/timbre/folded_timbre_decoder.h"
#include "engine/models/families/timbre/folded_timbre_format.h"
#include "engine/models/families/timbre/timbre_embedding_predictor.h"
#include "tools/modelimage/timbre_nodes.h"
#include "tools/modelimage/zoo_nodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace timbre_generator_test {
namespace {

using families_test::loaded;
using modelimage::make_node;
using modelimage::node;
namespace timbre = modelimage::timbre;

// One default shape is shared by the builders, so that the format, decoder, predictor and
// autoregressive nodes agree on their widths.
const timbre::shape shape;

node format_node(int version = 1)
{
    // A fresh source with a fixed seed makes repeated calls with the same version build the same
    // format. The decoder and the predictor of one rig each embed their own copy, and the copies
    // have to match.
    modelimage::seeded_layers s(5);
    return timbre::format(s, version, shape);
}

// The root of m as T, owned by the caller; m keeps the parameters.
template <typename T>
std::unique_ptr<T> take(loaded& m)
{
    // Releasing the root leaves m.root null, so this works once per model. T must be the root's
    // real type or a base of it. Since the parameters stay in m, m has to live at least as long as
    // the returned object.
    return std::unique_ptr<T>(dynamic_cast<T*>(m.root.release()));
}

// One phoneme of a test phrase. The pitch is given in plain hertz here, and `run` takes its
// logarithm before it reaches the generator.
struct phoneme_in {
    const char* name;
    int frames;
    float hz;
};

using phrase = std::vector<phoneme_in>;

// Twelve frames in all: 3 + 4 + 2 + 0 + 3. The second "a" has no frames on purpose, so that an
// empty phoneme passes through the middle of a stream.
const phrase song{{"sil", 3, 200.0f}, {"a", 4, 220.0f}, {"k", 2, 240.0f}, {"a", 0, 250.0f}, {"sil", 3, 260.0f}};

// A generator with the models it was built from.
struct rig {
    // Declared ahead of the generator because members are destroyed in reverse order: the
    // generator must go first, while the parameters it uses still exist.
    std::vector<std::unique_ptr<loaded>> models;
    std::unique_ptr<qlslab::folded_lcod_generator> generator;
    hnni::backend_fallback backend;
};

// Builds the decoder and the predictor from a single seeded source, so their order here settles
// which weights each one gets. Swapping the two lines would change the numbers of the whole model.
std::unique_ptr<rig> two_stage(int lookahead)
{
    auto r = std::make_unique<rig>();
    modelimage::seeded_layers s(11);
    timbre::predictor_sizes p;
    p.lookahead = lookahead;
    // The decoder is told the predictor's own embedding size, since the predictor's output is the
    // decoder's input. The last two arguments are two position taps and no style values.
    r->models.push_back(std::make_unique<loaded>(timbre::decoder(s, format_node(), shape, p.embedding, 2, 0)));
    r->models.push_back(std::make_unique<loaded>(timbre::predictor(s, format_node(), shape, p)));
    r->generator = std::make_unique<qlslab::folded_lcod_generator_ae>(
        take<qlslab::folded_timbre_decoder>(*r->models[0]), take<qlslab::timbre_embedding_predictor_argru>(*r->models[1]));
    return r;
}

// Only a version 2 network is paired with a version 2 format; versions 0 and 1 both use format
// version 1.
node autoregressive_node(const timbre::autoregressive_sizes& a)
{
    modelimage::seeded_layers s(13);
    return timbre::autoregressive(s, format_node(a.version == 2 ? 2 : 1), shape, a);
}

// Wraps an autoregressive network in a generator node. An optional style node follows the network
// as the second child; an empty list gives a generator without a style.
std::unique_ptr<rig> autoregressive(timbre::autoregressive_sizes a, std::vector<node> style = {})
{
    auto r = std::make_unique<rig>();
    std::vector<node> children{autoregressive_node(a)};
    // Nodes are moved into the child list, so the caller's style nodes are spent after this call.
    for (node& n : style)
        children.push_back(std::move(n));
    r->models.push_back(std::make_unique<loaded>(make_node("_g4tgv0", std::move(children))));
    r->generator = take<qlslab::folded_lcod_generator_ar>(*r->models[0]);
    return r;
}

// What one pass over a phrase produced: the frames joined in order, and how many of them came out
// of each push. Two generators may agree on the first and differ in the second.
struct stream_out {
    std::vector<std::vector<float>> frames;
    std::vector<int> released; // frames per call
};

// Streams a phrase from a clean start and gathers the result. The reset makes runs on one
// generator independent of each other, which the repeat, clone and style tests rely on.
stream_out run(qlslab::folded_lcod_generator& g, hnni::backend& b, const phrase& p, std::int32_t seed = 7)
{
    g.reset_stream(false);
    stream_out result;
    hnni::sequence out;
    for (std::size_t i = 0; i < p.size(); ++i) {
        std::vector<std::vector<float>> frames;
        // An input frame holds the natural logarithm of the pitch and a small ramp that restarts
        // at 0 for each phoneme: 0, 0.1, 0.2 and so on.
        for (int j = 0; j < p[i].frames; ++j)
            frames.push_back({std::log(p[i].hz), 0.1f * static_cast<float>(j)});
        // Only the last phoneme ends the stream. This is also what makes a generator with
        // lookahead give up the frames it is still holding.
        const bool final = i + 1 == p.size();
        const auto in = inference_test::make_sequence(b, frames, final);
        // Phoneme i gets seed + i, so with seed 7 the five phonemes of the song use 7 to 11, and
        // with seed 8 they use 8 to 12.
        const int count = g.push_phoneme(&out, p[i].name, in, final, seed + static_cast<std::int32_t>(i), 1.0f);
        // The returned count must equal what is in the reused output, so a push replaces the
        // frames of the previous one instead of adding to them.
        EXPECT_EQ(count, static_cast<int>(out.frames.size()));
        EXPECT_EQ(out.final, final);
        result.released.push_back(count);
        for (const auto& f : out.frames)
            result.frames.push_back(f->to_floats());
    }
    return result;
}

// A way to build one kind of generator with a chosen lookahead. The flag tells whether a different
// seed is expected to change its frames.
struct variant {
    const char* name;
    std::function<std::unique_ptr<rig>(int lookahead)> make;
    bool seeded;
};

// Takes the sizes by value and hands back the changed copy, so a default set of sizes can be
// adjusted within one expression.
timbre::autoregressive_sizes with_lookahead(timbre::autoregressive_sizes a, int lookahead)
{
    a.lookahead = lookahead;
    return a;
}

// The generator tests that loop over this table hold for all of its entries, so a new kind of
// generator is covered by adding a row. Only the two-stage one draws noise from the seed.
const variant variants[] = {
    {"two-stage", two_stage, true},
    {"autoregressive", [](int l) { return autoregressive(with_lookahead({}, l)); }, false},
    {"autoregressive without post-net",
     [](int l) {
         timbre::autoregressive_sizes a;
         a.postnet = false;
         return autoregressive(with_lookahead(a, l));
     },
     false},
    {"autoregressive with languages",
     [](int l) {
         timbre::autoregressive_sizes a;
         a.version = 2;
         auto r = autoregressive(with_lookahead(a, l));
         r->generator->set_language("eng");
         return r;
     },
     false},
    {"autoregressive without style", [](int l) {
         timbre::autoregressive_sizes a;
         a.version = 0;
         return autoregressive(with_lookahead(a, l));
     },
     false},
};

// Both NaN and the infinities count as failures. An empty list passes, so callers check the number
// of frames first.
bool all_finite(const std::vector<std::vector<float>>& frames)
{
    for (const auto& f : frames)
        for (float x : f)
            if (!std::isfinite(x))
                return false;
    return true;
}

// The number of output frames equals the number of input frames, and each output value must lie in
// the range that the finished format allows.
TEST(TimbreGenerators, PhonemesAndPitchBecomeOneFinishedFramePerInputFrame)
{
    for (const variant& v : variants) {
        SCOPED_TRACE(v.name);
        auto r = v.make(0);
        const auto out = run(*r->generator, r->backend, song);
        // Stops the test on a wrong count, because the loop below uses the frame number to index
        // the expected pitches, of which there are twelve.
        ASSERT_EQ(out.frames.size(), 12u);
        EXPECT_TRUE(all_finite(out.frames)); // the phoneme without frames included
        // Expected pitch per output frame, built by repeating a phoneme's pitch for its frame
        // count. The phoneme without frames adds nothing, so its 250 Hz must not show up anywhere.
        std::vector<float> hz;
        for (const auto& p : song)
            for (int j = 0; j < p.frames; ++j)
                hz.push_back(p.hz);
        for (std::size_t t = 0; t < out.frames.size(); ++t) {
            const auto& f = out.frames[t];
            ASSERT_EQ(f.size(), 10u);
            // The first value has already been thresholded to exactly 0 or 1, so an exact
            // comparison is right here.
            EXPECT_TRUE(f[0] == 0.0f || f[0] == 1.0f);
            // The pitch went in as a logarithm and must come back in hertz, in step with the input
            // frames.
            EXPECT_NEAR(f[1], hz[t], 1e-3f) << "frame " << t;
            EXPECT_GE(f[2], 0.01f);
            EXPECT_LE(f[2], 3.0f);
            // The last five values are limited to 0 to 1. Values 3 and 4 have no fixed range and
            // are left to the masking test.
            for (std::size_t k = 5; k < 10; ++k) {
                EXPECT_GE(f[k], 0.0f);
                EXPECT_LE(f[k], 1.0f);
            }
        }
    }
}

// Each phoneme is split into two halves, and a half is masked when its own phoneme and the
// neighbour it faces are both silent. The ends of the stream count as silent. For "sil" with 3
// frames before "a", the first half is 3 / 2 = 1 frame and faces the start, so it is masked; the
// other 2 frames face the vowel and are not.
TEST(TimbreGenerators, SpectraAreMaskedWhereBothHalvesOfABoundaryAreSilent)
{
    struct Case {
        const char* what;
        phrase input;
        // One flag per output frame, so its length is also the expected frame count.
        std::vector<bool> masked;
    };
    // In the last case the "k" has no frames of its own but still separates the silences: the
    // second frame and the third face it and stay unmasked, while the outer two face the ends of
    // the stream.
    const Case cases[] = {
        {"one silent phoneme", {{"sil", 4, 100}}, {true, true, true, true}},
        {"one voiced frame", {{"a", 1, 100}}, {false}},
        {"silence into a vowel", {{"sil", 3, 100}, {"a", 2, 100}}, {true, false, false, false, false}},
        {"an unlisted phoneme counts as silent", {{"zz", 2, 100}}, {true, true}},
        {"a consonant without frames between silences",
         {{"sil", 2, 100}, {"k", 0, 100}, {"sil", 2, 100}},
         {true, false, false, true}},
    };
    // One generator serves all cases; the reset inside `run` keeps the phonemes of one case from
    // acting as neighbours in the next.
    auto r = two_stage(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto out = run(*r->generator, r->backend, c.input);
        ASSERT_EQ(out.frames.size(), c.masked.size());
        for (std::size_t t = 0; t < out.frames.size(); ++t) {
            // A frame counts as masked only when both values of its spectrum hold the floor of
            // -12.
            const bool masked = out.frames[t][3] == -12.0f && out.frames[t][4] == -12.0f;
            EXPECT_EQ(masked, c.masked[t]) << "frame " << t;
            // The values on either side of the spectrum must not carry the floor, which pins the
            // mask to positions 3 and 4.
            EXPECT_NE(out.frames[t][2], -12.0f);
            EXPECT_NE(out.frames[t][5], -12.0f);
        }
    }
}

// With a lookahead of one phoneme, frames may come out later but must have the same values and the
// same total. For the seeded generator this also ties the noise to the phoneme and not to the call
// that releases it.
TEST(TimbreGenerators, ALaggingPhonemeEncoderReleasesTheSameFramesLater)
{
    for (const variant& v : variants) {
        SCOPED_TRACE(v.name);
        auto prompt = v.make(0);
        auto lagging = v.make(1);
        const auto a = run(*prompt->generator, prompt->backend, song);
        const auto b = run(*lagging->generator, lagging->backend, song);
        // The first phoneme has to wait for the one after it, so the first push releases nothing.
        EXPECT_EQ(b.released.front(), 0);
        EXPECT_NE(a.released, b.released);
        ASSERT_EQ(a.frames.size(), b.frames.size());
        for (std::size_t t = 0; t < a.frames.size(); ++t)
            inference_test::expect_near(b.frames[t], a.frames[t], 1e-5f);
    }
}

// Repeats and clones are compared for exact equality, since the same operations on the same state
// must give the same bits. A tolerance would hide state that leaks from one stream into the next.
TEST(TimbreGenerators, StreamsRepeatAfterResetAndInClonesAndOnlyTheTwoStageOneHearsTheSeed)
{
    for (const variant& v : variants) {
        SCOPED_TRACE(v.name);
        auto r = v.make(0);
        const auto first = run(*r->generator, r->backend, song, 7);
        EXPECT_EQ(run(*r->generator, r->backend, song, 7).frames, first.frames);
        auto copy = r->generator->clone();
        // The language is not part of the node; it was chosen by a call after building. The test
        // makes the same choice on the clone before comparing.
        if (std::string(v.name) == "autoregressive with languages")
            copy->set_language("eng");
        EXPECT_EQ(run(*copy, r->backend, song, 7).frames, first.frames);
        const auto reseeded = run(*r->generator, r->backend, song, 8);
        // Works in both directions: a seeded generator must change with the seed, and the others
        // must match to the last bit.
        EXPECT_EQ(reseeded.frames != first.frames, v.seeded);
    }
}

// Replaces the decoder's network with an identity matrix, so that the output frames show the
// joined network input itself.
TEST(TimbreDecoder, FrameInputsJoinEmbeddingStylePositionAndFeatures)
{
    modelimage::seeded_layers s(3);
    node n = timbre::decoder(s, format_node(), shape, 2, 2, 1);
    // Two embedding values, one style value, two position taps and the frame features. With the
    // two features used below this makes 7, the length of the expected frame.
    const int width = 2 + 1 + 2 + shape.frame_features;
    std::vector<float> identity(static_cast<std::size_t>(width * width), 0.0f);
    for (int i = 0; i < width; ++i)
        identity[static_cast<std::size_t>(i * width + i)] = 1.0f;
    n.children[1] = make_node("modl0", {modelimage::dense_matrix(width, width, identity)});
    n.children[2] = modelimage::parameter_vector({9.0f});
    loaded m(n);
    auto& decoder = m.as<qlslab::folded_timbre_decoder>();
    // The third value is surplus: the decoder was built for an embedding of two, and the 7 must
    // not appear in the output.
    const auto embedding = inference_test::make_vector(m.backend, {0.25f, -0.5f, 7.0f});
    struct Case {
        int frames;
        std::vector<float> positions;
    };
    // Frame j of n sits at j / (n - 1), so three frames give 0, 0.5 and 1. A lone frame has no
    // span to divide and sits in the middle at 0.5, and no frames give no output.
    const Case cases[] = {{3, {0.0f, 0.5f, 1.0f}}, {1, {0.5f}}, {2, {0.0f, 1.0f}}, {0, {}}};
    hnni::sequence out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        std::vector<std::vector<float>> frames;
        for (int j = 0; j < c.frames; ++j)
            frames.push_back({static_cast<float>(j), 3.0f});
        decoder.decode(&out, *embedding, inference_test::make_sequence(m.backend, frames, false), false);
        ASSERT_EQ(out.frames.size(), static_cast<std::size_t>(c.frames));
        for (int j = 0; j < c.frames; ++j) {
            // The expected taps come from the same encoder the model uses, so this checks which
            // position is encoded and where the taps land, not the encoding formula.
            std::vector<float> taps(2);
            qlslab::cyclical_encoding(taps, c.positions[static_cast<std::size_t>(j)]);
            inference_test::expect_near(out.frames[static_cast<std::size_t>(j)]->to_floats(),
                                        {0.25f, -0.5f, 9.0f, taps[0], taps[1], static_cast<float>(j), 3.0f}, 1e-6f);
        }
    }
}

// The embedding of one phoneme of the given frames, from a fresh stream.
std::vector<float> embedding_of(qlslab::timbre_embedding_predictor_argru& p, hnni::backend& b,
                                const std::vector<std::vector<float>>& frames, std::int32_t seed)
{
    // Clears what earlier phonemes left behind, so the result depends on nothing but the frames
    // and the seed.
    p.reset();
    const auto features = inference_test::make_vector(b, {0.0f, 1.0f, 0.0f, -1.0f});
    hnni::sequence out;
    // Passing the phoneme as final makes its embedding come out in this same call.
    p.predict(&out, *features, inference_test::make_sequence(b, frames, true), true, seed);
    EXPECT_EQ(out.frames.size(), 1u);
    return out.frames.empty() ? std::vector<float>{} : out.frames[0]->to_floats();
}

// Two seeds give equal noise exactly when they lead to the same starting state of the random
// engine.
TEST(TimbreEmbeddingPredictor, TheSeedAloneDecidesTheNoise)
{
    modelimage::seeded_layers s(17);
    loaded m(timbre::predictor(s, format_node(), shape, {}));
    auto& predictor = m.as<qlslab::timbre_embedding_predictor_argru>();
    const std::vector<std::vector<float>> frames{{5.0f, 0.5f}};
    struct Case {
        std::int32_t a;
        std::int32_t b;
        bool same;
    };
    // Seeds are widened to 64 bits and reduced modulo 2^31 - 1, and a result of 0 becomes 1. So
    // 2147483647 reduces to 0 and meets seed 1. As 2^64 leaves 4, seed -2 becomes 2 and seed -1
    // becomes 3, while seed 0 becomes 1.
    const Case cases[] = {
        {1, 2147483647, true}, // the engine never starts at 0
        {2, -2, true},         // (2^64 - 2) mod (2^31 - 1)
        {1, 2, false},
        {0, 0, true},
        {0, 5, false},
        {-1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
        const auto a = embedding_of(predictor, m.backend, frames, c.a);
        const auto b = embedding_of(predictor, m.backend, frames, c.b);
        EXPECT_EQ(a == b, c.same);
    }
}

// An average over no frames would divide by zero. The predictor must act as if the mean were zero,
// which is the same as being given a single frame of zeros.
TEST(TimbreEmbeddingPredictor, APhonemeWithoutFramesIsSummarizedByAZeroMean)
{
    modelimage::seeded_layers s(17);
    loaded m(timbre::predictor(s, format_node(), shape, {}));
    auto& predictor = m.as<qlslab::timbre_embedding_predictor_argru>();
    const auto empty = embedding_of(predictor, m.backend, {}, 3);
    // Checked first, because the helper returns an empty vector on failure and two empty vectors
    // would compare equal below.
    ASSERT_EQ(empty.size(), 3u);
    for (float x : empty)
        EXPECT_TRUE(std::isfinite(x));
    EXPECT_EQ(empty, embedding_of(predictor, m.backend, {{0.0f, 0.0f}}, 3));
}

// Covers the three sources of a style: a plain vector child, a style book child, and no style at
// all.
TEST(TimbreGenerators, StyleWeightsComeFromTheVectorChildAtEveryReset)
{
    std::vector<node> weights;
    weights.push_back(modelimage::parameter_vector({0.5f, -0.5f}));
    auto styled = autoregressive({}, std::move(weights));
    auto& generator = dynamic_cast<qlslab::folded_lcod_generator_ar&>(*styled->generator);
    const auto baseline = run(generator, styled->backend, song);
    // Three weights are offered to a model that holds two; the stored list keeps its length of
    // two.
    generator.set_style_weights({3.0f, 3.0f, 3.0f});
    EXPECT_EQ(generator.m_model->m_style_weights.size(), 2u);
    // The run begins with a reset, which restores 0.5 and -0.5 from the child, so the weights set
    // above leave no trace in the frames.
    EXPECT_EQ(run(generator, styled->backend, song).frames, baseline.frames);
    EXPECT_EQ(generator.style_book(), nullptr);

    std::vector<node> book;
    book.push_back(modelimage::zoo::style_book({"soft"}, modelimage::none(), {modelimage::parameter_vector({1, 2})}));
    auto booked = autoregressive({}, std::move(book));
    EXPECT_NE(booked->generator->style_book(), nullptr);
    auto& model = *dynamic_cast<qlslab::folded_lcod_generator_ar&>(*booked->generator).m_model;
    // One weight for a model that holds two: the missing one is filled with 0.
    booked->generator->set_style_weights({1.0f});
    EXPECT_EQ(model.m_style_weights, (std::vector<float>{1.0f, 0.0f}));

    // A bare network can be wrapped by hand, without a generator node around it. It is declared
    // before the wrapper so that its parameters outlive it.
    loaded bare(autoregressive_node({}));
    qlslab::folded_lcod_generator_ar wrapped(take<qlslab::folded_timbre_autoregressive>(bare));
    EXPECT_EQ(wrapped.style_book(), nullptr);
    EXPECT_EQ(run(wrapped, bare.backend, song).frames.size(), 12u);
}

// Each case starts from a node that would load and spoils one detail. Loading must answer with a
// null root instead of throwing or building a half-valid model.
TEST(TimbreModels, DamagedNodesAreRefused)
{
    struct Case {
        const char* what;
        std::function<node()> build;
    };
    // Turns a change into a builder: the good predictor is made afresh and the change applied only
    // when the case runs, so cases cannot affect each other.
    const auto predictor = [](auto change) {
        return [change] {
            modelimage::seeded_layers s(2);
            node n = timbre::predictor(s, format_node(), shape, {});
            change(n);
            return n;
        };
    };
    // The same for the autoregressive network, with the sizes captured because the language case
    // needs version 2.
    const auto model = [](timbre::autoregressive_sizes a, auto change) {
        return [a, change] {
            node n = autoregressive_node(a);
            change(n);
            return n;
        };
    };
    timbre::autoregressive_sizes v2;
    v2.version = 2;
    const Case cases[] = {
        {"decoder style placeholder",
         [] {
             modelimage::seeded_layers s(2);
             node n = timbre::decoder(s, format_node(), shape, 3, 2, 1);
             n.children[2] = modelimage::none();
             return n;
         }},
        {"decoder without its network",
         [] {
             modelimage::seeded_layers s(2);
             node n = timbre::decoder(s, format_node(), shape, 3, 2, 0);
             // This decoder has no style child, so its network is the last child and is the one
             // removed.
             n.children.pop_back();
             return n;
         }},
        {"decoder negative taps",
         [] {
             modelimage::seeded_layers s(2);
             node n = timbre::decoder(s, format_node(), shape, 3, 2, 0);
             // The payload holds the embedding size and the number of taps; the first is kept
             // correct so that only the negative count can cause the refusal.
             n.data = modelimage::words({3, -2});
             return n;
         }},
        {"predictor cell of another width", predictor([](node& n) {
             modelimage::seeded_layers s(2);
             n.children[2] = s.grucell(5, 4);
         })},
        {"predictor hidden size unlike the cell's", predictor([](node& n) { n.data[12] = 5; })},
        {"predictor of a short payload", predictor([](node& n) { n.data.resize(16); })},
        {"predictor with the format elsewhere", predictor([](node& n) { std::swap(n.children[0], n.children[1]); })},
        {"timbre network post-net without its input network", model({}, [](node& n) { n.children[6] = modelimage::none(); })},
        {"timbre network without a conditioning vector", model({}, [](node& n) { n.children[1] = modelimage::none(); })},
        {"timbre network frame input too narrow for its parts", model({}, [](node& n) { n.data[4] = 9; })},
        {"timbre network negative style count", model({}, [](node& n) { n.data = modelimage::words({0, 17, 7, -1}); })},
        {"timbre network with fewer language rows than languages", model(v2, [](node& n) {
             modelimage::seeded_layers s(2);
             n.children[2] = s.embedding(2, 1);
         })},
        {"timbre network of ten children without languages", model({}, [](node& n) {
             n.children.push_back(modelimage::none());
         })},
        {"generator with a placeholder style", [] {
             return make_node("_g4tgv0", {autoregressive_node({}), modelimage::none()});
         }},
        {"generator without a model", [] { return make_node("_g4tgv0", {format_node()}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loaded(c.build()).root, nullptr);
    }
}

} // namespace
} // namespace timbre_generator_test
