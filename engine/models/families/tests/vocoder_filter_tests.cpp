/*
 * Tests the signal filters of the vocoder: the recursive prediction filter, the two filter banks
 * that convert between band frames and samples, and the postfilter that smooths frames over time.
 * All of them keep history between calls, so a recurring check feeds the same input whole and in
 * small chunks, with a reset in between, and demands identical results. Small hand-picked
 * coefficients give outputs that can be worked out on paper, while the filter banks use seeded
 * random ones. Bad nodes must load as a null root, and frames of the wrong width must throw.
 */
#include "engine/models/families/tests/families_test_support.h"
#include "engine/models/families/vocoder/filterbanks.h"
#include "engine/models/families/vocoder/linear_prediction_filter.h"
#include "engine/models/families/vocoder/modulation_spectrum_postfilter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vocoder_filter_test {
namespace {

using families_test::loaded;
using modelimage::make_node;
using modelimage::node;


// Joins the frames into one flat list, so outputs can be compared however they were divided into
// calls.
std::vector<float> values_of(const hnni::sequence& s)
{
    std::vector<float> v;
    for (const auto& f : s.frames)
        for (float x : f->to_floats())
            v.push_back(x);
    return v;
}

// The gain travels in the payload as a 32-bit float; the coefficients, including the leading one,
// are the only child.
node lpc(float gain, std::vector<float> coefficients)
{
    modelimage::writer w;
    w.f32(gain);
    return make_node("_lprfv0", {modelimage::parameter_vector(std::move(coefficients))}, w.data);
}

// One child per band, each a filter of the same length. The number of children is thus the number
// of bands.
node bank(const char* tag, int bands, int taps, unsigned seed = 5)
{
    modelimage::seeded_layers s(seed);
    std::vector<node> filters;
    for (int b = 0; b < bands; ++b)
        filters.push_back(s.vector(taps));
    return make_node(tag, std::move(filters));
}

// Each output is the scaled input minus the coefficient times the previous output. With a gain of
// 0.5 and -0.8 an impulse gives 0.5, 0.4, 0.32, 0.256 and 0.2048. The leading coefficient of 7
// must have no influence.
TEST(LinearPrediction, ImpulseResponseIsAGeometricSeries)
{
    loaded m(lpc(0.5f, {7.0f, -0.8f}));
    hnni::sequence out;
    m.as<hnni::module>().forward(&out, m.samples({1, 0, 0, 0, 0}, false));
    const auto y = values_of(out);
    for (int k = 0; k < 5; ++k)
        EXPECT_FLOAT_EQ(y[static_cast<std::size_t>(k)], 0.5f * std::pow(0.8f, static_cast<float>(k))) << k;

    // With only the leading coefficient there is no feedback left, so the filter just multiplies:
    // 2 and -1 become 6 and -3. The final flag is passed on.
    loaded gain_only(lpc(3.0f, {1.0f}));
    gain_only.as<hnni::module>().forward(&out, gain_only.samples({2, -1}, true));
    EXPECT_EQ(values_of(out), (std::vector<float>{6, -3}));
    EXPECT_TRUE(out.final);
}

TEST(LinearPrediction, ChunkedInPlaceAndWholeAgree)
{
    const std::vector<float> x{0.3f, -1, 0.5f, 2, 0, 0.25f, -0.75f};
    loaded m(lpc(0.9f, {1.0f, -0.5f, 0.2f, 0.1f}));
    hnni::sequence whole;
    m.as<hnni::module>().forward(&whole, m.samples(x, true));
    // Clears the past outputs left by the first pass; otherwise the recursion would start from
    // them and the pieces would differ.
    m.root->reset();
    std::vector<float> pieces;
    for (float v : x) {
        hnni::sequence frame = m.samples({v}, false);
        // Input and output are the same sequence, so each sample must be read before it is
        // overwritten.
        m.as<hnni::module>().forward(&frame, frame);
        pieces.push_back(frame.frames[0]->get(0));
    }
    EXPECT_EQ(pieces, values_of(whole));
    // The output starts with two old frames. An empty input must clear them, or the caller would
    // take them for new samples.
    hnni::sequence out = m.samples({1, 2}, false);
    m.as<hnni::module>().forward(&out, m.samples({}, false));
    EXPECT_TRUE(out.frames.empty());

    // Three bytes cannot hold the 4-byte gain, and a filter needs at least its leading
    // coefficient; both nodes are refused.
    EXPECT_EQ(loaded(make_node("_lprfv0", {modelimage::parameter_vector({1})}, {0, 0, 0})).root, nullptr);
    EXPECT_EQ(loaded(lpc(1.0f, {})).root, nullptr);
}

// Each frame stands for as many samples as there are bands. The filter delay holds back the first
// samples, and the final flush makes up for them.
TEST(FilterBanks, SynthesisEmitsKSamplesPerFrameInAnyChunking)
{
    const int bands = 4;
    loaded m(bank("_ppusv0", bands, 9));
    auto& synthesis = dynamic_cast<qlslab::upscale_filterbank&>(*m.root);
    // Half of the 9 taps, rounded down.
    EXPECT_EQ(synthesis.delay(), 4);
    EXPECT_EQ(synthesis.upsampling(), bands);
    modelimage::seeded_layers s(9);
    std::vector<std::vector<float>> frames;
    for (int f = 0; f < 6; ++f)
        frames.push_back(s.values(bands));
    // Builds a chunk from frames `from` up to but not including `to`. Equal bounds give an empty
    // chunk, which with the final flag is a pure flush.
    const auto make = [&](std::size_t from, std::size_t to, bool final) {
        hnni::sequence seq;
        for (std::size_t f = from; f < to; ++f) {
            seq.frames.push_back(m.backend.new_vector(bands, false, false));
            for (int b = 0; b < bands; ++b)
                seq.frames.back()->set(b, frames[f][static_cast<std::size_t>(b)]);
        }
        seq.final = final;
        return seq;
    };
    hnni::sequence out;
    synthesis.forward(&out, make(0, 1, false));
    // The delay of 4 swallows all four samples of the first frame, so nothing comes out yet.
    EXPECT_EQ(out.frames.size(), static_cast<std::size_t>(bands - 4));
    synthesis.reset();
    synthesis.forward(&out, make(0, 6, true));
    const auto whole = values_of(out);
    // With the flush included, the total is again 4 samples for each of the 6 frames, 24 in all.
    EXPECT_EQ(whole.size(), static_cast<std::size_t>(bands * 6));

    synthesis.reset();
    std::vector<float> pieces;
    for (std::size_t f = 0; f < 6; ++f) {
        synthesis.forward(&out, make(f, f + 1, false));
        for (float v : values_of(out))
            pieces.push_back(v);
    }
    // Releases the samples still held back by the delay, without adding a frame.
    synthesis.forward(&out, make(0, 0, true));
    for (float v : values_of(out))
        pieces.push_back(v);
    EXPECT_EQ(pieces, whole);

    hnni::sequence short_frame;
    // A frame with one band too few must throw instead of being read past its end.
    short_frame.frames.push_back(m.backend.new_vector(bands - 1, true, false));
    EXPECT_THROW(synthesis.forward(&out, short_frame), hnni::shape_error);
}

// A frame falls due when the samples received plus half the filter length reach a multiple of the
// band count.
TEST(FilterBanks, AnalysisTimingAndFlush)
{
    // t = 8, K = 4: the counter starts at 4, so the first frame comes after 4 samples.
    loaded m(bank("_ppdsv0", 4, 8));
    auto& analysis = dynamic_cast<qlslab::downscale_filterbank&>(*m.root);
    hnni::sequence out;
    // Three samples give 4 + 3 = 7, one short of the next multiple of 4.
    analysis.forward(&out, m.samples({1, 2, 3}, false));
    EXPECT_TRUE(out.frames.empty());
    analysis.forward(&out, m.samples({4}, false));
    EXPECT_EQ(out.frames.size(), 1u);
    // An empty chunk that is not final adds no samples and must also clear the frame of the
    // previous call.
    analysis.forward(&out, m.samples({}, false));
    EXPECT_TRUE(out.frames.empty());
    // Four more samples, then the final flush of t/2 zeros: two frames.
    analysis.forward(&out, m.samples({5, 6, 7, 8}, true));
    EXPECT_EQ(out.frames.size(), 2u);
    // One value per band.
    EXPECT_EQ(out.frames[0]->size(), 4);

    // t = 6, K = 4: the counter starts at 3 and reaches 4 after one sample.
    loaded odd(bank("_ppdsv0", 4, 6));
    dynamic_cast<hnni::module&>(*odd.root).forward(&out, odd.samples({1}, false));
    EXPECT_EQ(out.frames.size(), 1u);
}

// The history buffer must hold at least as many samples as a filter has taps, here 600. Filters of
// 4 and 3 taps in one bank are refused, and so is a bank without filters.
TEST(FilterBanks, LongFiltersSizeTheRingAndUnequalBandsAreRefused)
{
    loaded long_bank(bank("_ppusv0", 2, 600));
    EXPECT_EQ(dynamic_cast<qlslab::upscale_filterbank&>(*long_bank.root).m_ring.size(), 600u);
    node unequal = bank("_ppdsv0", 2, 4);
    unequal.children[1] = modelimage::parameter_vector({1, 2, 3});
    EXPECT_EQ(loaded(unequal).root, nullptr);
    EXPECT_EQ(loaded(make_node("_ppusv0")).root, nullptr);
}

} // namespace
} // namespace vocoder_filter_test

namespace postfilter_test {
namespace {

using families_test::loaded;
using modelimage::make_node;
using modelimage::node;

// Two dimensions; tap k weighs both by (k + 1); scale 2, offset (1, -1).
node postfilter(int taps)
{
    // Both dimensions get the same weight within a tap, so differences between them come only from
    // the input and the offset.
    std::vector<node> tap_nodes;
    for (int k = 0; k < taps; ++k)
        tap_nodes.push_back(modelimage::parameter_vector({static_cast<float>(k + 1), static_cast<float>(k + 1)}));
    return make_node("_mspfv0", {modelimage::list(std::move(tap_nodes)), modelimage::parameter_vector({2, 2}),
                                 modelimage::parameter_vector({1, -1})});
}

// Frame t is (t + 1, -t): (1, 0), (2, -1), (3, -2) and so on. The two dimensions differ, so mixing
// them up would be noticed.
std::vector<std::vector<float>> stream(int count)
{
    std::vector<std::vector<float>> frames;
    for (int t = 0; t < count; ++t)
        frames.push_back({static_cast<float>(t + 1), static_cast<float>(-t)});
    return frames;
}

std::vector<std::vector<float>> filtered(loaded& m, const std::vector<std::vector<float>>& frames, bool one_chunk)
{
    auto& filter = m.as<qlslab::modulation_spectrum_postfilter>();
    // Lets one loaded filter be run twice, whole and in pieces, without history from the first
    // run.
    filter.reset();
    std::vector<std::vector<float>> result;
    hnni::sequence out;
    // Called after each forward, since the next one overwrites the output.
    const auto take = [&] {
        for (const auto& f : out.frames)
            result.push_back(f->to_floats());
    };
    if (one_chunk) {
        filter.forward(&out, m.frames(frames, true));
        take();
        return result;
    }
    for (std::size_t t = 0; t < frames.size(); ++t) {
        // Only the last frame carries the final flag, to match the single chunk.
        filter.forward(&out, m.frames({frames[t]}, t + 1 == frames.size()));
        take();
    }
    return result;
}

// Five input frames give four outputs with 1 or 3 taps and five with 0 or 4. The counts and the
// values must not depend on the chunking.
TEST(PostFilter, FrameCountsFollowTheTapCount)
{
    struct Case {
        int taps;
        std::size_t frames;
    };
    for (const Case c : {Case{0, 5}, Case{1, 4}, Case{3, 4}, Case{4, 5}}) {
        SCOPED_TRACE(c.taps);
        loaded m(postfilter(c.taps));
        ASSERT_NE(m.root, nullptr);
        const auto whole = filtered(m, stream(5), true);
        EXPECT_EQ(whole.size(), c.frames);
        EXPECT_EQ(filtered(m, stream(5), false), whole);
    }
    // Without taps the weighted sum is 0, so a frame is the offset alone: (1, -1), and not the
    // input (2, -1).
    loaded none(postfilter(0));
    EXPECT_EQ(filtered(none, stream(2), true)[1], (std::vector<float>{1, -1}));
    // L = 3: output 0 is centred on input 0: 2 × (1·0 + 2·x0 + 3·x1) + offset.
    loaded three(postfilter(3));
    // Worked out, this is 2 × 8 + 1 = 17 and 2 × -3 - 1 = -7. The first tap falls before the start
    // of the stream, where the history is zero.
    EXPECT_EQ(filtered(three, stream(5), true)[0], (std::vector<float>{2 * (2 * 1 + 3 * 2) + 1.0f, 2 * (3 * -1) - 1.0f}));
}

// A tap narrower than the others is caught when the node is loaded; a frame of three values for a
// filter of two is only caught when it arrives, by an exception.
TEST(PostFilter, WidthsAreChecked)
{
    node short_tap = postfilter(2);
    short_tap.children[0].children[1] = modelimage::parameter_vector({1});
    EXPECT_EQ(loaded(short_tap).root, nullptr);
    loaded m(postfilter(2));
    hnni::sequence out;
    EXPECT_THROW(m.as<hnni::module>().forward(&out, m.frames({{1, 2, 3}}, false)), hnni::shape_error);
}

} // namespace
} // namespace postfilter_test
