/*
 * Tests two stages that run one after the other: the generators that turn parameter vectors into
 * packed spectra, and the overlap-add stage that applies one such spectrum per frame of samples.
 * The generators are checked value by value on a 16-point transform. The overlap-add stage is
 * checked first with spectra of ones, where the input must come back, and then against a direct
 * double-precision sum with long responses. Streams are cut into chunks whose last one carries the
 * final flag, and a stage is reset before it takes another stream.
 */
#include "engine/signal/real_fft.h"
#include "engine/vocoder/intern/check.h"
#include "engine/vocoder/intern/ltvapply.h"
#include "engine/vocoder/intern/ltvgen.h"
#include "engine/vocoder/tests/stage_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace filter_stage_tests {

using stage_test::vectors;

constexpr int fft = 16;

// Spectra are packed as bin 0, bin fft/2, then real and imaginary pairs, so indices 0, 1 and the
// even ones hold real parts and the odd ones from 3 hold imaginary parts. A first coefficient of
// 0.1 raises the real parts to e^1 and 0.2 to e^2, so it acts as ten times a log gain. The third
// vector has just two coefficients, showing that short orders are accepted.
TEST(Ltvgen, CepstraBecomeResponsesAndBadOrdersAreRefused)
{
    auto pool = nhv::cfg::create_ltvbuf_pool(fft);
    nhv::ltvgen_simple gen(pool, fft);
    nhv::frmbuf_sequence out;
    std::vector<float> flat(fft, 0.0f), c0(fft, 0.0f);
    c0[0] = 0.1f;
    gen.proc(out, vectors({flat, c0, {0.2f, 0.0f}}, false));
    ASSERT_EQ(out.data.size(), 3u);
    for (int k = 0; k < fft; ++k) {
        EXPECT_NEAR((*out.data[0])[static_cast<std::size_t>(k)], k < 2 || k % 2 == 0 ? 1.0f : 0.0f, 1e-6f);
        EXPECT_NEAR((*out.data[1])[static_cast<std::size_t>(k)], k < 2 || k % 2 == 0 ? std::exp(1.0f) : 0.0f, 1e-5f);
        EXPECT_NEAR((*out.data[2])[static_cast<std::size_t>(k)], k < 2 || k % 2 == 0 ? std::exp(2.0f) : 0.0f, 1e-5f);
    }
    EXPECT_FALSE(out.is_final);

    struct Case {
        int order;
        bool ok;
    };
    // Orders may be even numbers up to the transform size, with zero included: 18 is too long for
    // 16 points and 3 is odd.
    for (const Case c : {Case{fft, true}, Case{fft + 2, false}, Case{3, false}, Case{0, true}}) {
        SCOPED_TRACE(c.order);
        nhv::ltvgen_simple g(pool, fft);
        const auto run = [&] { g.proc(out, vectors({std::vector<float>(static_cast<std::size_t>(c.order), 0.0f)}, false)); };
        if (c.ok)
            EXPECT_NO_THROW(run());
        else
            EXPECT_THROW(run(), nhv::check_failure);
    }
    // An empty final chunk still ends the stream, so the call after it is refused although it
    // carries no data.
    gen.proc(out, vectors({}, true));
    EXPECT_TRUE(out.data.empty());
    EXPECT_TRUE(out.is_final);
    EXPECT_THROW(gen.proc(out, vectors({}, true)), nhv::check_failure);
}

TEST(Ltvgen, ResponseFramesTakeLogMagnitudesAndPhases)
{
    // The network is a pass-through, so the vector built below reaches the conversion unchanged; a
    // null network is refused on construction.
    auto pool = nhv::cfg::create_ltvbuf_pool(fft);
    stage_test::pass_through net;
    EXPECT_THROW(nhv::ltvgen_resp(pool, nullptr, fft), nhv::check_failure);
    nhv::ltvgen_resp gen(pool, &net, fft);
    // For 16 points there are 9 bins, so the vector holds 9 log magnitudes followed by 9 phases,
    // 18 values in all. Bin 8's log magnitude of 0.8 lands in b[1], and the phase of bin 1 sits at
    // index 10. The imaginary part is stored negated, which is why b[3] is minus the sine. A
    // vector of 17 values is refused.
    std::vector<float> v(fft + 2, 0.0f);
    for (int k = 0; k <= fft / 2; ++k)
        v[static_cast<std::size_t>(k)] = 0.1f * static_cast<float>(k);
    v[fft / 2 + 1 + 1] = 0.5f; // phase of bin 1
    nhv::frmbuf_sequence out;
    gen.proc(out, vectors({v}, false));
    const auto& b = *out.data[0];
    EXPECT_FLOAT_EQ(b[0], 1.0f);
    EXPECT_FLOAT_EQ(b[1], std::exp(0.8f));
    EXPECT_FLOAT_EQ(b[2], std::exp(0.1f) * std::cos(0.5f));
    EXPECT_FLOAT_EQ(b[3], -std::exp(0.1f) * std::sin(0.5f));
    EXPECT_FLOAT_EQ(b[4], std::exp(0.2f));
    EXPECT_EQ(b[5], 0.0f);
    EXPECT_THROW(gen.proc(out, vectors({std::vector<float>(fft + 1, 0.0f)}, false)), nhv::check_failure);
}

constexpr int hop = 4;
constexpr int win = 8;   // R = 2
constexpr int nfft = 64; // margin 28

std::vector<std::vector<float>> ramp_frames(int count)
{
    // The sine's argument runs on across frame borders (i * hop + j), so a frame put in the wrong
    // place shows up as a wrong value.
    std::vector<std::vector<float>> f;
    for (int i = 0; i < count; ++i) {
        f.emplace_back();
        for (int j = 0; j < hop; ++j)
            f.back().push_back(std::sin(0.3f * static_cast<float>(i * hop + j)));
    }
    return f;
}

std::vector<float> unit_filter()
{
    // A real gain of one in all bins with zero imaginary parts, in the packed order, which is an
    // impulse at time zero.
    std::vector<float> h(nfft, 0.0f);
    h[0] = h[1] = 1.0f;
    for (int k = 2; k < nfft; k += 2)
        h[static_cast<std::size_t>(k)] = 1.0f;
    return h;
}

// Streams the frames with unit filters in the given chunking; returns every output sample and
// the frames emitted per call.
std::vector<float> apply_units(nhv::ltvapply& a, const std::vector<std::vector<float>>& in, const std::vector<int>& chunks,
                               std::vector<std::size_t>* per_call = nullptr)
{
    auto frm_pool = nhv::cfg::create_frmbuf_pool(hop);
    auto flt_pool = nhv::cfg::create_ltvbuf_pool(nfft);
    std::vector<float> all;
    std::size_t at = 0;
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        const bool last = c + 1 == chunks.size();
        std::vector<std::vector<float>> part(in.begin() + static_cast<std::ptrdiff_t>(at),
                                             in.begin() + static_cast<std::ptrdiff_t>(at + static_cast<std::size_t>(chunks[c])));
        at += static_cast<std::size_t>(chunks[c]);
        auto frm = stage_test::frames(*frm_pool, part, last);
        auto filt = stage_test::frames(*flt_pool, std::vector<std::vector<float>>(part.size(), unit_filter()), last);
        nhv::frmbuf_sequence out;
        a.proc(out, filt, frm);
        // The stage takes over both inputs: their frames are gone and their final flags cleared
        // after the call, while the flag itself moves on to the output.
        EXPECT_TRUE(frm.data.empty() && filt.data.empty() && !frm.is_final && !filt.is_final);
        EXPECT_EQ(out.is_final, last);
        if (per_call != nullptr)
            per_call->push_back(out.data.size());
        const auto s = stage_test::samples(out);
        all.insert(all.end(), s.begin(), s.end());
    }
    return all;
}

TEST(Ltvapply, UnitFiltersReturnTheInputAfterTheTaperedEnds)
{
    auto frm_pool = nhv::cfg::create_frmbuf_pool(hop);
    auto flt_pool = nhv::cfg::create_ltvbuf_pool(nfft);
    nhv::ltvapply a(frm_pool, flt_pool, win, nfft, hop);
    const int count = 20;
    const auto in = ramp_frames(count);
    std::vector<std::size_t> per_call;
    // Nine frames release the first one and the tenth releases another, which leaves eight held
    // back; the final chunk of ten flushes them too, giving 18.
    const auto whole = apply_units(a, in, {9, 1, 10}, &per_call);
    ASSERT_EQ(whole.size(), static_cast<std::size_t>(count * hop));
    // No frame comes out before R/2 + ceil(N / (2 hop)) = 9 frames are in, then one per frame.
    EXPECT_EQ(per_call, (std::vector<std::size_t>{1, 1, 18}));
    // The first and last frames are left out of the comparison. The last one, samples 76 to 79,
    // would need half its weight from a window centred on sample 80, which no frame supplies.
    for (int i = 1; i < count - 1; ++i)
        for (int j = 0; j < hop; ++j)
            ASSERT_NEAR(whole[static_cast<std::size_t>(i * hop + j)], in[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)], 1e-5f)
                << i << ":" << j;
    // Chunking must not change a single bit, so the results are compared exactly. The reset is
    // needed because the run before it ended its stream.
    for (const auto& chunks : {std::vector<int>{20}, std::vector<int>{1, 2, 3, 4, 10}, std::vector<int>{19, 1}}) {
        a.reset();
        EXPECT_EQ(apply_units(a, in, chunks), whole);
    }
}

// Frame k's filter, made from a decaying resonance that rings through the whole transform, so
// every window's output reaches the last hop of the accumulator.
std::vector<double> ringing_response(int k)
{
    std::vector<double> h(nfft);
    // At n = 63 the decay is still about 0.15, so the tail matters. The frequency grows with k, so
    // a filter paired with the wrong frame gives a different result.
    for (int n = 0; n < nfft; ++n)
        h[static_cast<std::size_t>(n)] = std::pow(0.97, n) * std::cos((0.4 + 0.1 * k) * n);
    return h;
}

// The stream written out in double precision: window k (Hann, weights summing to 1 at hop
// spacing) of the input around the start of frame k, circularly convolved with response k
// over the transform length, faded at both ends and added at stream position k·hop − N/2.
std::vector<double> filtered_stream(const std::vector<std::vector<float>>& in)
{
    const int frames = static_cast<int>(in.size());
    const int margin = (nfft - win) / 2;
    const auto input = [&](int t) {
        return t < 0 || t >= frames * hop ? 0.0
                                          : static_cast<double>(in[static_cast<std::size_t>(t / hop)][static_cast<std::size_t>(t % hop)]);
    };
    // The rise runs from 1/16 at i = 0 to 1 at i = 15; the fall runs from 15/16 at i = 48 to 0 at
    // i = 63, so the two ends are not mirror images.
    const auto fade = [](int i) {
        return i < 16 ? (i + 1) / 16.0 : i >= nfft - 16 ? (15 - (i - (nfft - 16))) / 16.0 : 1.0;
    };
    // Sums the window's weights one hop apart; l = 0 is skipped because its Hann weight is zero.
    // With win = 8 and hop = 4 only l = 4 counts, and the sum is 1.
    double window_sum = 0.0;
    for (int l = hop; l < win; l += hop)
        window_sum += 0.5 * (1.0 - std::cos(2.0 * M_PI * l / win));
    std::vector<double> out(static_cast<std::size_t>(frames * hop), 0.0);
    for (int k = 0; k < frames; ++k) {
        std::vector<double> x(nfft, 0.0);
        for (int i = 0; i < win; ++i)
            x[static_cast<std::size_t>(margin + i)] =
                0.5 * (1.0 - std::cos(2.0 * M_PI * i / win)) / window_sum * input(k * hop - win / 2 + i);
        const std::vector<double> h = ringing_response(k);
        for (int i = 0; i < nfft; ++i) {
            // Index nfft / 2 = 32 maps to sample k * hop. The window's centre, i = 4, was placed
            // at 28 + 4 = 32 as well, so the filter adds no delay of its own.
            const int t = k * hop - nfft / 2 + i;
            if (t < 0 || t >= frames * hop)
                continue;
            double y = 0.0;
            // Adding nfft keeps the index from going negative. The wrap is intended: output 0
            // takes input 28 through h[36], so the end of a response appears ahead of the window.
            for (int j = 0; j < nfft; ++j)
                y += x[static_cast<std::size_t>(j)] * h[static_cast<std::size_t>((i - j + nfft) % nfft)];
            out[static_cast<std::size_t>(t)] += fade(i) * y;
        }
    }
    return out;
}

TEST(Ltvapply, LongResponsesOverlapAddAcrossTheWholeTransform)
{
    auto frm_pool = nhv::cfg::create_frmbuf_pool(hop);
    auto flt_pool = nhv::cfg::create_ltvbuf_pool(nfft);
    nhv::ltvapply a(frm_pool, flt_pool, win, nfft, hop);
    const int count = 24;
    const auto in = ramp_frames(count);
    std::vector<std::vector<float>> filters;
    for (int k = 0; k < count; ++k) {
        const std::vector<double> h = ringing_response(k);
        // The response is transformed in place, giving the packed spectrum that the stage expects
        // as a filter.
        std::vector<float> spectrum(h.begin(), h.end());
        split_radix_rfft(nfft, 1, spectrum.data());
        filters.push_back(spectrum);
    }
    auto frm = stage_test::frames(*frm_pool, in, true);
    auto filt = stage_test::frames(*flt_pool, filters, true);
    nhv::frmbuf_sequence out;
    a.proc(out, filt, frm);
    const auto got = stage_test::samples(out);
    const auto want = filtered_stream(in);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t t = 0; t < want.size(); ++t)
        ASSERT_NEAR(got[t], want[t], 1e-4) << t;
}

TEST(Ltvapply, RefusesBadGeometryAndMismatchedChunks)
{
    auto frm_pool = nhv::cfg::create_frmbuf_pool(hop);
    auto flt_pool = nhv::cfg::create_ltvbuf_pool(nfft);
    EXPECT_NO_THROW(nhv::ltvapply(frm_pool, flt_pool, 2 * hop, nfft, hop));
    EXPECT_THROW(nhv::ltvapply(frm_pool, flt_pool, 3 * hop, nfft, hop), nhv::check_failure);
    EXPECT_THROW(nhv::ltvapply(frm_pool, flt_pool, 2 * hop, 2 * hop + 30, hop), nhv::check_failure);
    nhv::ltvapply a(frm_pool, flt_pool, win, nfft, hop);
    nhv::frmbuf_sequence out;
    // The counts agree here, two and two, but just one side is final. The second check then edits
    // the same filters, so it depends on the first refusal leaving them in place: with the flags
    // equal, two frames against one filter are refused.
    auto frm = stage_test::frames(*frm_pool, ramp_frames(2), true);
    auto filt = stage_test::frames(*flt_pool, {unit_filter(), unit_filter()}, false);
    EXPECT_THROW(a.proc(out, filt, frm), nhv::check_failure);
    filt.is_final = true;
    filt.data.pop_back();
    EXPECT_THROW(a.proc(out, filt, frm), nhv::check_failure);
}

} // namespace filter_stage_tests
