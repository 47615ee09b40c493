/*
 * Checks the source that turns per-frame pitch records into blocks of hop samples by overlapping
 * windowed harmonic sums. The helpers records and render feed a list of pitches in a chosen
 * chunking and collect samples, block counts and running phases, while direct_stream recomputes
 * the flat-spectrum signal as a reference. A stream ends with its final chunk, so a generator is
 * reset before it renders another one. The last test exercises the chirp transform's scratch
 * buffer on its own.
 */
#include "engine/signal/spectral_sums.h"
#include "engine/vocoder/intern/check.h"
#include "engine/vocoder/intern/srcgen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace srcgen_tests {

constexpr int hop = 40;
constexpr float period = 0.005f; // fs = 8000

nhv::source_param_sequence records(const std::vector<float>& f0s, bool final, bool voiced = true)
{
    nhv::source_param_sequence s;
    for (float f0 : f0s)
        s.data.push_back({f0, 1.0f, 0.0f, voiced});
    s.is_final = final;
    return s;
}

// Runs the stream in the given chunking and returns every sample, and the blocks per call.
std::vector<float> render(nhv::srcgen& g, const std::vector<float>& f0s, const std::vector<int>& chunks,
                          std::vector<std::size_t>* blocks = nullptr, std::vector<double>* phases = nullptr)
{
    std::vector<float> samples;
    std::size_t at = 0;
    nhv::frmbuf_sequence out;
    // The chunks may add up to at most f0s.size(), since the slices are cut without a bounds
    // check. Only the last chunk is marked final, which releases the block held back until then.
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        std::vector<float> part(f0s.begin() + static_cast<std::ptrdiff_t>(at),
                                f0s.begin() + static_cast<std::ptrdiff_t>(at + static_cast<std::size_t>(chunks[c])));
        at += static_cast<std::size_t>(chunks[c]);
        g.proc(out, records(part, c + 1 == chunks.size()), phases);
        if (blocks != nullptr)
            blocks->push_back(out.data.size());
        for (const auto& b : out.data)
            samples.insert(samples.end(), b->begin(), b->end());
    }
    return samples;
}

TEST(Srcgen, EmitsOneBlockPerRecordWhateverTheChunking)
{
    auto pool = nhv::cfg::create_frmbuf_pool(hop);
    nhv::srcgen g(pool, 1, hop, 1.0f, period);
    const std::vector<float> f0s(8, 220.0f);
    std::vector<std::size_t> blocks;
    const auto whole = render(g, f0s, {3, 1, 4}, &blocks);
    // One block waits for the frame that overlaps its second half: 3 records give 2 blocks, 1
    // gives 1, and the final 4 give 4 plus the held one.
    EXPECT_EQ(blocks, (std::vector<std::size_t>{2, 1, 5}));
    EXPECT_EQ(whole.size(), f0s.size() * hop);
    g.reset();
    EXPECT_EQ(render(g, f0s, {8}), whole);
    g.reset();
    EXPECT_EQ(render(g, f0s, {1, 1, 1, 1, 1, 1, 1, 1}), whole);
}

// The flat-spectrum stream computed sample by sample in double precision.
std::vector<double> direct_stream(const std::vector<float>& f0s, float gain)
{
    const double fs = hop / static_cast<double>(period);
    std::vector<double> y((f0s.size() + 1) * hop, 0.0);
    double phase = 0.0;
    for (std::size_t i = 0; i < f0s.size(); ++i) {
        const float f0 = f0s[i];
        // The product is rounded to single precision before it is widened, so 200 * 0.005f counts
        // as exactly one cycle per hop.
        phase += static_cast<double>(f0 * period);
        // Harmonics stop at half the rate of 8000: 95.5 gives int(41.88) = 41, 3000 gives 1, and
        // 50 just reaches the cap of 80.
        const int k_count = std::min(static_cast<int>(0.5 * fs / f0), 2 * hop);
        // theta0 is the phase at the window's start, one hop before its centre. At n = hop the f0
        // * period term cancels, so harmonic k stands at 2 pi k times the running phase.
        const double theta0 = 2 * M_PI * (std::fmod(phase, 1.0) - f0 * period);
        for (int n = 0; n < 2 * hop; ++n) {
            // The divisor stays k_count even when the top harmonic is dropped: at 50 the sum has
            // 79 terms, each divided by 80.
            double s = 0.0;
            // The harmonic at index 2·hop lies outside the transform and is left out.
            for (int k = 1; k <= std::min(k_count, 2 * hop - 1); ++k)
                s += std::cos(k * (2 * M_PI * f0 / fs * n + theta0)) / k_count;
            // Windows one hop apart add up to gain: n = 20 and n = 60 each give half of it, and n
            // = 40 gives all of it.
            const double w = 0.5 * gain * (1 - std::cos(2 * M_PI * n / (2.0 * hop)));
            // The first half of frame 0 would start at -hop, before the stream, and is dropped.
            const std::ptrdiff_t t = static_cast<std::ptrdiff_t>(i) * hop - hop + n;
            if (t >= 0)
                y[static_cast<std::size_t>(t)] += w * s;
        }
    }
    y.resize(f0s.size() * hop);
    return y;
}

TEST(Srcgen, FlatSpectrumEqualsTheDirectHarmonicSum)
{
    auto pool = nhv::cfg::create_frmbuf_pool(hop);
    nhv::srcgen g(pool, 1, hop, 2.0f, period);
    // Includes an f0 low enough that the harmonic count is capped at two hops.
    const std::vector<float> f0s{200.0f, 210.0f, 400.0f, 95.5f, 50.0f, 3000.0f};
    const auto got = render(g, f0s, {2, 4});
    const auto want = direct_stream(f0s, 2.0f);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t t = 0; t < got.size(); ++t)
        ASSERT_NEAR(got[t], want[t], 1e-3) << t; // single precision over up to 79 harmonics
}

TEST(Srcgen, FramesWithoutAPeriodAreSilentButStillEmitted)
{
    auto pool = nhv::cfg::create_frmbuf_pool(hop);
    // 5000 lies above half the sample rate of 8000, so not even its first harmonic fits.
    for (float f0 : {0.0f, -100.0f, 5000.0f, std::nanf("")}) {
        SCOPED_TRACE(f0);
        nhv::srcgen g(pool, 0, hop, 1.0f, period);
        const auto samples = render(g, {f0, f0, f0}, {3});
        ASSERT_EQ(samples.size(), 3u * hop);
        for (float v : samples)
            ASSERT_EQ(v, 0.0f);
    }
}

// One bad pitch value is one silent frame: the frames after it sound as if it had been 0.
TEST(Srcgen, NonFiniteF0LeavesTheRunningPhaseAlone)
{
    auto pool = nhv::cfg::create_frmbuf_pool(hop);
    for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
        SCOPED_TRACE(bad);
        nhv::srcgen g(pool, 1, hop, 1.0f, period);
        std::vector<double> phases;
        const auto got = render(g, {200, bad, 200, 200}, {4}, nullptr, &phases);
        // At 200 the phase moves one whole cycle per hop, and the bad second frame adds nothing to
        // it.
        EXPECT_EQ(phases, (std::vector<double>{1.0, 1.0, 2.0, 3.0}));
        g.reset();
        const auto want = render(g, {200, 0, 200, 200}, {4});
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t t = 0; t < got.size(); ++t)
            ASSERT_EQ(got[t], want[t]) << t;
    }
}

TEST(Srcgen, GlottalModeIsFiniteAndUnvoicedFramesAdvanceThePhase)
{
    auto pool = nhv::cfg::create_frmbuf_pool(hop);
    nhv::srcgen g(pool, 0, hop, 1.0f, period);
    std::vector<double> phases;
    const auto samples = render(g, {200, 200, 200, 200}, {4}, nullptr, &phases);
    double energy = 0.0;
    for (float v : samples) {
        ASSERT_TRUE(std::isfinite(v));
        energy += v * v;
    }
    EXPECT_GT(energy, 0.0);
    EXPECT_EQ(phases, (std::vector<double>{1.0, 2.0, 3.0, 4.0}));

    g.reset();
    nhv::frmbuf_sequence out;
    phases.clear();
    // Unvoiced frames at 100 add half a cycle each, and the start at 0.5 shows that reset cleared
    // the 4.0 reached before.
    g.proc(out, records({100, 100}, false, false), &phases);
    EXPECT_EQ(phases, (std::vector<double>{0.5, 1.0}));
    for (const auto& b : out.data)
        for (float v : *b)
            EXPECT_EQ(v, 0.0f);
}

// Each frame's pulse follows its own Rd, and more harmonics as f0 falls: a stream that starts
// at another Rd renders the same frames once it has switched over (at a steady f0).
TEST(Srcgen, GlottalFramesFollowTheirOwnRdAndHarmonicCount)
{
    const auto stream = [](float early_rd) {
        auto pool = nhv::cfg::create_frmbuf_pool(hop);
        nhv::srcgen g(pool, 0, hop, 1.0f, period);
        nhv::source_param_sequence in;
        for (int i = 0; i < 40; ++i) {
            // The pitch falls from 400 to 257.5 at frame 19 and then stays, so the harmonics below
            // 4000 grow from 10 to 15 before Rd switches at frame 20.
            const float f0 = 400.0f - 7.5f * static_cast<float>(std::min(i, 19));
            in.data.push_back({f0, i < 20 ? early_rd : 1.0f, 0.0f, true});
        }
        in.is_final = true;
        nhv::frmbuf_sequence out;
        g.proc(out, in, nullptr);
        std::vector<float> samples;
        for (const auto& b : out.data)
            samples.insert(samples.end(), b->begin(), b->end());
        return samples;
    };
    const auto steady = stream(1.0f);
    const auto switched = stream(2.0f);
    ASSERT_EQ(steady.size(), switched.size());
    // Without this difference the equality below would also hold if Rd were ignored. That check
    // starts four hops after the switch, clear of frames that overlap it.
    EXPECT_NE(steady[10 * hop], switched[10 * hop]);
    for (std::size_t t = 24 * hop; t < steady.size(); ++t)
        ASSERT_EQ(steady[t], switched[t]) << t;
}

TEST(Srcgen, ChecksItsPoolItsFinalChunkAndItsMode)
{
    EXPECT_THROW(nhv::srcgen(nullptr, 0, hop, 1.0f, period), nhv::check_failure);
    auto pool = nhv::cfg::create_frmbuf_pool(hop);
    nhv::srcgen g(pool, 0, hop, 1.0f, period);
    nhv::frmbuf_sequence out;
    g.proc(out, records({100}, true), nullptr);
    EXPECT_THROW(g.proc(out, records({100}, true), nullptr), nhv::check_failure);

    // An unknown mode passes construction and fails only when a frame needs a pulse: unvoiced and
    // zero-pitch frames go through, a voiced one at 100 throws.
    nhv::srcgen odd(pool, 2, hop, 1.0f, period);
    EXPECT_NO_THROW(odd.proc(out, records({100}, false, false), nullptr));
    EXPECT_NO_THROW(odd.proc(out, records({0}, false), nullptr));
    EXPECT_THROW(odd.proc(out, records({100}, false), nullptr), nhv::check_failure);
}

} // namespace srcgen_tests


namespace srcgen_tests {

// The source keeps one chirp scratch for its life; a scratch full of an earlier frame's
// values must give what a fresh transform gives.
TEST(Srcgen, ChirpScratchReusedAcrossFramesGivesTheFreshTransform)
{
    const int n = 2 * hop;
    std::vector<float> re(static_cast<std::size_t>(n)), im(re.size()), fresh(re.size()), reused(re.size());
    for (int k = 0; k < n; ++k) {
        re[static_cast<std::size_t>(k)] = 0.01f * static_cast<float>(k % 7);
        im[static_cast<std::size_t>(k)] = -0.02f * static_cast<float>(k % 5);
    }
    std::vector<float> scratch(static_cast<std::size_t>(dsp_chirp_z_work_size(n)), 123.0f);
    // Swapped inputs and 0.3 in place of -0.1 leave another transform's values in the scratch; the
    // next call overwrites this result in reused.
    dsp_chirp_z_work(im.data(), re.data(), reused.data(), nullptr, n, 0.3f, scratch.data());
    dsp_chirp_z_work(re.data(), im.data(), reused.data(), nullptr, n, -0.1f, scratch.data());
    dsp_chirp_z(re.data(), im.data(), fresh.data(), nullptr, n, -0.1f);
    EXPECT_EQ(reused, fresh);
}

} // namespace srcgen_tests
