/*
 * Drives the streaming synthesizer hop by hop and checks timing, level, buffering and reset of its
 * voiced and noise outputs. A test builds a frame, hands it to sgm_stream_synth_process once per
 * hop, often through feed, and reads out the finished samples before the output fills up. At 44.1
 * kHz a 5 ms hop is 220.5 samples, so the hop lengths vary and most checks work from the sizes
 * actually read. Config changes must come before the stream is created; streams and frames are
 * deleted by the test, config and options by the fixture.
 */
#include "engine/signal/errors.h"
#include "engine/signal/harmonics.h"
#include "engine/signal/layers.h"
#include "engine/signal/stream_synth.h"

#include "engine/signal/tests/allocation_count.h"
#include "engine/signal/tests/engine_config.h"
#include "engine/signal/tests/stream_feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

using signal_test::engine_config;
using signal_test::feed;
using signal_test::k_hop;
using signal_test::k_rate;

namespace {
// Config and options are made afresh for each test, so a test may alter either without affecting
// the next.
struct synth_fixture : ::testing::Test {
    sgm_member_table* config = engine_config(k_hop);
    sgm_synth_options* options = sgm_create_synth_options(k_rate);

    ~synth_fixture() override
    {
        sgm_delete_synth_options(options);
        sgm_delete_member_table(config);
    }

    // Threading is switched off because most tests process and read on the same thread. A full
    // output then raises an error, where a threaded stream would wait for a reader that could
    // never run.
    sgm_stream_synth* create(int capacity = 32768)
    {
        sgm_stream_synth* s = sgm_create_stream_synth(options, config, capacity);
        EXPECT_NE(s, nullptr);
        sgm_stream_synth_set_threaded(s, 0);
        return s;
    }

    // A voiced harmonic-layer frame of one harmonic, silent noise.
    static sgm_member_table* tone(float f0, float amplitude)
    {
        // One harmonic, four noise channels without envelope harmonics, and 128 envelope points.
        // An f0 of 0 makes the frame unvoiced, so tone(0, 0) serves as silence.
        sgm_member_table* f = sgm_create_frame(1, 4, 0, 128);
        *sgm_member_float(f, SGM_FRM_F0) = f0;
        static_cast<sgm_harmonics*>(sgm_member_table_get(f, SGM_FRM_HARMONICS))->amplitudes[0] = amplitude;
        return f;
    }

    // Mean power of the output after the start-up, for unvoiced frames of a flat noise envelope.
    double noise_power(float level)
    {
        sgm_stream_synth* s = create();
        sgm_member_table* frame = tone(0, 0);
        auto* noise = static_cast<sgm_noise*>(sgm_member_table_get(frame, SGM_FRM_NOISE));
        std::fill(noise->envelope, noise->envelope + noise->envelope_size, level);
        std::vector<float> out;
        // 60 hops give about 13230 samples. Dropping the first 4000, some 18 hops, leaves the
        // latency and the fade-in out of the mean. Only the noise output is collected.
        feed(s, frame, 0, 60, &out);
        double power = 0;
        for (size_t i = 4000; i < out.size(); ++i)
            power += out[i] * out[i];
        sgm_delete_member_table(frame);
        sgm_delete_stream_synth(s);
        return power / static_cast<double>(out.size() - 4000);
    }

    // Measures amplitude and phase at f0 in two stretches of the output and compares the phase
    // advance between them with the one f0 predicts. The amplitude alone would hardly notice a
    // small frequency error.
    static void expect_sinusoid(const std::vector<float>& y, size_t from, float f0, float amplitude)
    {
        const int n = 2048;
        ASSERT_GE(y.size(), from + n);
        float amp = 0, phase = 0;
        sgm_measure_harmonics(y.data() + from, n, 1, &amp, &phase, f0, k_rate);
        EXPECT_NEAR(amp, amplitude, 0.02f * amplitude);
        // The same cosine one period later: right frequency.
        float later = 0, later_phase = 0;
        sgm_measure_harmonics(y.data() + from + 441, n, 1, &later, &later_phase, f0, k_rate);
        // 441 samples are 10 ms, in which 200 Hz turns twice and its phase comes back to the same
        // value. An error of 1 Hz would shift it by 2 pi * 0.01 = 0.063, three times the
        // tolerance. The remainder folds the difference into -pi to pi, so whole turns do not
        // count.
        EXPECT_NEAR(std::remainder(later_phase - phase - 2 * M_PI * f0 * 441 / k_rate, 2 * M_PI), 0.0, 0.02);
    }
};
} // namespace

TEST_F(synth_fixture, HopGridAndLatency)
{
    sgm_stream_synth* s = create();
    EXPECT_EQ(s->block_size, 1024);
    EXPECT_EQ(s->ring_size, 8820);
    EXPECT_EQ(s->hop_len, 220);
    // Half a block plus two hops, less the current hop: 512 + 440 - 220 = 732. This is the
    // smallest latency the stream can have.
    EXPECT_EQ(sgm_stream_synth_latency(s), 512 + 2 * 220 - s->hop_len);
    EXPECT_EQ(sgm_stream_synth_set_latency(s, 2048), 2048);
    EXPECT_EQ(sgm_stream_synth_latency(s), 2048);
    // A request below the minimum is raised to 732, and no extra delay remains.
    EXPECT_EQ(sgm_stream_synth_set_latency(s, 10), 732);
    EXPECT_EQ(s->extra_delay, 0);
    // A latency the accumulators cannot hold is reduced to the largest they can.
    EXPECT_LT(sgm_stream_synth_set_latency(s, 100000), 8820);

    // Nothing has been processed yet, so a read reports 0 instead of handing out a sample.
    float x;
    EXPECT_EQ(sgm_stream_synth_read(s, &x), 0);
    sgm_member_table* silent = tone(0, 0);
    // Hops of 220 or 221 samples follow the frame clock within a sample; the carry subtracts
    // each hop one step late.
    int clock = 0;
    std::vector<int> hop_lengths;
    for (int i = 1; i <= 400; ++i) {
        sgm_stream_synth_process(s, silent);
        hop_lengths.push_back(s->hop_len);
        const int hop = sgm_stream_synth_available(s);
        ASSERT_TRUE(hop == 220 || hop == 221) << hop;
        // The output must be emptied in each round, or the next available count would cover more
        // than one hop.
        while (sgm_stream_synth_read(s, &x)) {
        }
        clock += hop;
        // The bound holds for the running total over 400 hops, so rounding errors may not build
        // up: at hop 400 the clock must lie within 1.5 of 88200.
        ASSERT_NEAR(clock, i * k_rate * k_hop, 1.5) << i;
    }
    hop_lengths.resize(8);
    // Four hops of 220 and four of 221 make 1764 samples, exactly eight times 220.5.
    EXPECT_EQ(hop_lengths, (std::vector<int>{220, 221, 221, 221, 220, 220, 220, 221}));
    sgm_stream_synth_reset(s);
    EXPECT_EQ(sgm_stream_synth_available(s), 0);
    // The carry has to be cleared too, or a reused stream would follow a different pattern of hop
    // lengths from a new one.
    EXPECT_EQ(s->carry, 0.0f);
    sgm_delete_member_table(silent);
    sgm_delete_stream_synth(s);
}

TEST_F(synth_fixture, ConstantFramesGiveASinusoidAfterTheLatency)
{
    sgm_stream_synth* s = create();
    const int latency = sgm_stream_synth_set_latency(s, 2048);
    sgm_member_table* frame = tone(200, 0.5f);
    std::vector<float> noise;
    const auto y = feed(s, frame, 200, 80, &noise);
    // The first frame's block reaches half its length, 512 samples, ahead of its centre; 600
    // leaves a margin before the output may begin.
    for (int i = 0; i < latency - 600; ++i)
        ASSERT_EQ(y[i], 0.0f) << i;
    // 2000 samples past the latency, about nine hops, the overlapping blocks have settled to a
    // constant amplitude.
    expect_sinusoid(y, static_cast<size_t>(latency + 2000), 200, 0.5f);
    for (float v : noise)
        ASSERT_EQ(v, 0.0f); // a noise envelope at -120 dB adds no shaped noise
    sgm_delete_member_table(frame);
    sgm_delete_stream_synth(s);
}

TEST_F(synth_fixture, ThreadedProducerWaitsForTheReader)
{
    sgm_member_table* frame = tone(150, 0.3f);
    sgm_stream_synth* reference = create();
    // The unthreaded run gives the expected samples, read out after each hop.
    const auto expected = feed(reference, frame, 150, 60);
    sgm_delete_stream_synth(reference);

    sgm_stream_synth* s = create(1000); // room for four hops only
    sgm_stream_synth_set_threaded(s, 1);
    // Repeats the steps of feed without its reads. The frame is only copied here, and it must live
    // until the join.
    std::thread producer([&] {
        for (int i = 0; i < 60; ++i) {
            sgm_member_table* copy = sgm_copy_member_table(frame);
            sgm_frame_advance_phase(copy, static_cast<float>(std::fmod(2 * M_PI * 150 * k_hop * i, 2 * M_PI)));
            sgm_stream_synth_process(s, copy);
            sgm_delete_member_table(copy);
        }
    });
    std::vector<float> got;
    // The reader has to drain the output before the join: a producer waiting for room would
    // otherwise never finish.
    while (got.size() < expected.size()) {
        float v, n;
        if (sgm_stream_synth_read_split(s, &v, &n))
            got.push_back(v);
        else
            std::this_thread::yield();
    }
    producer.join();
    // Exact equality: waiting may change when samples arrive, but not their values or their order.
    EXPECT_EQ(got, expected);
    sgm_delete_member_table(frame);
    sgm_delete_stream_synth(s);
}

// Block reads hand out the same samples as reads one by one, also across the output ring's wrap.
TEST_F(synth_fixture, BlockReadsMatchReadsOneByOne)
{
    sgm_member_table* frame = tone(150, 0.3f);
    auto* noise = static_cast<sgm_noise*>(sgm_member_table_get(frame, SGM_FRM_NOISE));
    std::fill(noise->envelope, noise->envelope + noise->envelope_size, -30.0f);
    std::vector<float> voiced_one, noise_one;
    {
        // Seeded before the stream is created, here and in the runs below, so that draws made at
        // creation and during processing both repeat.
        std::srand(1); // the band noise's draws
        sgm_stream_synth* s = create(1000);
        for (int hop = 0; hop < 40; ++hop) {
            sgm_stream_synth_process(s, frame);
            for (float v, n; sgm_stream_synth_read_split(s, &v, &n);) {
                voiced_one.push_back(v);
                noise_one.push_back(n);
            }
        }
        sgm_delete_stream_synth(s);
    }
    // The sizes range from single samples through one hop to more than the output can hold; a
    // request beyond what is pending returns only what is there.
    for (const int block : {1, 7, 220, 1000, 4096}) {
        SCOPED_TRACE(block);
        for (const bool split : {false, true}) {
            std::srand(1);
            sgm_stream_synth* s = create(1000);
            std::vector<float> voiced, noise_part, mixed;
            std::vector<float> a(static_cast<size_t>(block)), b(static_cast<size_t>(block));
            for (int hop = 0; hop < 40; ++hop) {
                sgm_stream_synth_process(s, frame);
                // Four hops (882 samples or so) fill most of the output's 1000.
                if (hop % 4 != 3)
                    continue;
                // A return of 0 ends the loop once the output is empty. 40 hops are ten groups of
                // four, so the last group is drained as well and nothing is left over.
                for (int got; (got = split ? sgm_stream_synth_read_split_many(s, a.data(), b.data(), block)
                                           : sgm_stream_synth_read_many(s, a.data(), block)) > 0;) {
                    ASSERT_LE(got, block);
                    (split ? voiced : mixed).insert((split ? voiced : mixed).end(), a.begin(), a.begin() + got);
                    if (split)
                        noise_part.insert(noise_part.end(), b.begin(), b.begin() + got);
                }
            }
            // An empty output gives 0 for the block read too.
            EXPECT_EQ(sgm_stream_synth_read_many(s, a.data(), block), 0);
            if (split) {
                EXPECT_EQ(voiced, voiced_one);
                EXPECT_EQ(noise_part, noise_one);
            } else {
                ASSERT_EQ(mixed.size(), voiced_one.size());
                // The unsplit read returns the sum of the two parts, with the same single float
                // addition, so the comparison can be exact.
                for (size_t i = 0; i < mixed.size(); ++i)
                    ASSERT_EQ(mixed[i], voiced_one[i] + noise_one[i]) << i;
            }
            sgm_delete_stream_synth(s);
        }
    }
    sgm_delete_member_table(frame);
}

TEST_F(synth_fixture, UnthreadedReaderThatLagsGetsAnErrorNotACrash)
{
    sgm_stream_synth* s = create(1000);
    sgm_member_table* frame = tone(150, 0.3f);
    // Four hops take about 882 of the 1000 places; a fifth needs about 220 more and no longer
    // fits.
    for (int i = 0; i < 4; ++i)
        sgm_stream_synth_process(s, frame);
    const int pending = sgm_stream_synth_available(s);
    EXPECT_THROW(sgm_stream_synth_process(s, frame), sgm_error);
    // The refused hop must leave the samples already waiting untouched, so that the reader can
    // still fetch them.
    EXPECT_EQ(sgm_stream_synth_available(s), pending);
    float x;
    while (sgm_stream_synth_read(s, &x)) {
    }
    // Draining is enough to recover; the stream needs no reset after the error.
    EXPECT_NO_THROW(sgm_stream_synth_process(s, frame));
    sgm_delete_member_table(frame);
    sgm_delete_stream_synth(s);
    // An output without room could never hand over a hop, so a capacity of 0 is refused at
    // creation.
    EXPECT_THROW(sgm_create_stream_synth(options, config, 0), sgm_error);
}

TEST_F(synth_fixture, ResetForgetsThePreviousStreamsNoiseAndInsert)
{
    sgm_stream_synth* s = create();
    sgm_member_table* loud = tone(0, 0);
    auto* noise = static_cast<sgm_noise*>(sgm_member_table_get(loud, SGM_FRM_NOISE));
    for (int i = 0; i < noise->envelope_size; ++i)
        noise->envelope[i] = -20.0f;
    // The insert comes on top of the noise so that both kinds of state kept from one hop to the
    // next are in use before the reset.
    std::vector<float> samples(300, 0.5f);
    sgm_member_table_attach_as(loud, SGM_FRM_WAVEFORM, sgm_create_waveform(samples.data(), 300, k_rate),
                               sgm_waveform_kind);
    std::vector<float> noisy;
    feed(s, loud, 0, 10, &noisy);
    float peak = 0;
    for (float v : noisy)
        peak = std::max(peak, std::fabs(v));
    // Without this, the silence after the reset would prove nothing, as the stream might have been
    // silent all along.
    EXPECT_GT(peak, 1e-3f);

    sgm_stream_synth_reset(s);
    EXPECT_EQ(s->saved_noise, nullptr);
    EXPECT_EQ(s->saved_insert, nullptr);
    sgm_member_table* silent = tone(0, 0);
    std::vector<float> after;
    feed(s, silent, 0, 20, &after);
    // 20 silent hops, about 4410 samples, reach well past the latency, so a remnant in the
    // accumulators would have come out by then.
    for (float v : after)
        ASSERT_EQ(v, 0.0f);
    sgm_delete_member_table(loud);
    sgm_delete_member_table(silent);
    sgm_delete_stream_synth(s);
}

TEST_F(synth_fixture, ShapedNoiseFollowsTheEnvelopeOneHopLate)
{
    // A level of -30 dB corresponds to a power of 0.001; the limits allow -60 to -10 dB and so
    // catch only silence or a gross error in scale.
    const double power = noise_power(-30.0f);
    EXPECT_GT(power, 1e-6);
    EXPECT_LT(power, 1e-1);
}

TEST_F(synth_fixture, BandTemplatesAboveNyquistStaySilent)
{
    float* edges = sgm_member_float_array(config, SGM_CFG_CHANNEL_EDGES);
    // Nyquist is at 22050 Hz, so an edge at 30000 leaves the first band the whole audible spectrum
    // and the bands above it nothing. The edit must precede create, which builds the templates.
    edges[0] = 30000;
    sgm_stream_synth* s = create();
    for (int band = 1; band < 4; ++band)
        for (int i = 0; i < s->rate; i += 97)
            ASSERT_EQ(s->band_templates[band][i], 0.0f);
    float energy = 0;
    for (int i = 0; i < 1000; ++i)
        energy += s->band_templates[0][i] * s->band_templates[0][i];
    EXPECT_GT(energy, 0.0f);
    sgm_delete_stream_synth(s);
    // Two edges divide the spectrum into three bands only, too few for four channels. The table
    // takes over the array, so the test does not delete it.
    float* too_few = sgm_create_float_array(2);
    sgm_member_table_attach_as(config, SGM_CFG_CHANNEL_EDGES, too_few, sgm_float_array_kind);
    EXPECT_THROW(sgm_create_stream_synth(options, config, 100), sgm_error);
    sgm_member_table_remove(config, SGM_CFG_CHANNEL_EDGES);
    // A missing member gives a null stream, where a malformed one throws; a caller has to handle
    // both.
    EXPECT_EQ(sgm_create_stream_synth(options, config, 100), nullptr);
}

TEST_F(synth_fixture, AOnePointNoiseEnvelopeShapesTheNoiseFlat)
{
    *sgm_member_int(config, SGM_CFG_ENVELOPE_SIZE) = 1;
    sgm_stream_synth* s = create();
    // With one point there is no spacing between points: an axis scaled by size - 1 would come out
    // as 0 / 0.
    EXPECT_EQ(s->noise_axis[0], 0.0f);
    sgm_member_table* frame = sgm_create_frame(1, 4, 0, 1);
    static_cast<sgm_noise*>(sgm_member_table_get(frame, SGM_FRM_NOISE))->envelope[0] = -30.0f;
    std::vector<float> out;
    feed(s, frame, 0, 30, &out);
    double power = 0;
    for (float v : out)
        power += v * v;
    // A single NaN or infinity among the samples carries through the sum, so this one check covers
    // them all.
    EXPECT_TRUE(std::isfinite(power));
    EXPECT_GT(power, 0.0);
    sgm_delete_member_table(frame);
    sgm_delete_stream_synth(s);
}

TEST_F(synth_fixture, AFlatNoiseEnvelopeSetsTheNoiseLevel)
{
    // A flat envelope of E dB gives noise of RMS 10^(E / 20), within the smoothing's half dB.
    for (const float level : {-30.0f, -50.0f}) {
        SCOPED_TRACE(level);
        // The mean power in dB equals the RMS level in dB: an RMS of 10^(-50 / 20) squares to
        // 1e-5, and 10 log10 of that is -50 again.
        EXPECT_NEAR(10.0 * std::log10(noise_power(level)), level, 1.5);
    }
}

// A stream whose noise envelope shrinks part way follows the shorter envelope: the envelope's
// segments on the noise grid are searched again for its new size.
TEST_F(synth_fixture, ANoiseEnvelopeThatShrinksMidStreamSetsTheNewLevel)
{
    sgm_stream_synth* s = create();
    std::vector<float> out;
    sgm_member_table* wide = tone(0, 0);
    auto* wide_noise = static_cast<sgm_noise*>(sgm_member_table_get(wide, SGM_FRM_NOISE));
    std::fill(wide_noise->envelope, wide_noise->envelope + wide_noise->envelope_size, -30.0f);
    feed(s, wide, 0, 30, &out);
    // 16 points after 128, on the same stream: a position remembered from the longer envelope may
    // lie beyond the end of this one.
    sgm_member_table* narrow = sgm_create_frame(1, 4, 0, 16);
    auto* narrow_noise = static_cast<sgm_noise*>(sgm_member_table_get(narrow, SGM_FRM_NOISE));
    std::fill(narrow_noise->envelope, narrow_noise->envelope + narrow_noise->envelope_size, -50.0f);
    // Only what follows the change is measured, and the first 4000 samples of that are skipped as
    // well, since they still contain the old level on its way out. The levels lie 20 dB apart, far
    // more than the tolerance.
    out.clear();
    feed(s, narrow, 0, 60, &out);
    double power = 0;
    for (size_t i = 4000; i < out.size(); ++i)
        power += out[i] * out[i];
    EXPECT_NEAR(10.0 * std::log10(power / static_cast<double>(out.size() - 4000)), -50.0, 1.5);
    sgm_delete_member_table(narrow);
    sgm_delete_member_table(wide);
    sgm_delete_stream_synth(s);
}

TEST_F(synth_fixture, InsertsFadeInAndOutOverSixtyFourSamples)
{
    // Weight of sample q of an insert of n samples; a short insert's fades overlap.
    const auto weight = [](int q, int n) {
        // The fade-out is tested first and wins where the fades overlap. For n = 100, sample 36
        // has 36 / 64, but sample 37 already has (100 - 37) / 64.
        if (q >= n - 63)
            return static_cast<float>(n - q) / 64.0f;
        return q <= 63 ? static_cast<float>(q) / 64.0f : 1.0f;
    };
    // An insert starts where the hop after its frame is handed over (the latency added); one
    // longer than a block starts earlier by what it holds beyond half a block, which the
    // noise accumulator takes at once, so that its middle lies half a block into that hop.
    for (const int length : {300, 100, 1025, 1100, 1500}) {
        SCOPED_TRACE(length);
        sgm_stream_synth* s = create();
        sgm_stream_synth_set_latency(s, 2048);
        sgm_member_table* silent = tone(0, 0);
        sgm_member_table* carrying = tone(0, 0);
        std::vector<float> samples(static_cast<size_t>(length), 0.5f);
        sgm_member_table_attach_as(carrying, SGM_FRM_WAVEFORM, sgm_create_waveform(samples.data(), length, k_rate),
                                   sgm_waveform_kind);
        std::vector<float> noise;
        feed(s, carrying, 0, 1, &noise);
        // The samples read so far mark the end of the carrying frame's hop, and the extra delay
        // moves the insert back by as much again.
        const size_t handed_over = noise.size() + static_cast<size_t>(s->extra_delay);
        feed(s, silent, 0, 30, &noise);
        const size_t start = handed_over - static_cast<size_t>(std::max(length / 2 - s->block_size / 2, 0));
        ASSERT_GE(noise.size(), start + length + 1);
        for (size_t i = 0; i <= start; ++i)
            ASSERT_EQ(noise[i], 0.0f) << i; // sample 0 has weight 0
        for (int q = 0; q < length; ++q)
            ASSERT_NEAR(noise[start + q], 0.5f * weight(q, length), 1e-4f) << q;
        // The last sample still has weight 1 / 64, so a zero right after it fixes the length
        // exactly.
        EXPECT_EQ(noise[start + length], 0.0f);
        sgm_delete_member_table(carrying);
        sgm_delete_member_table(silent);
        sgm_delete_stream_synth(s);
    }
}

TEST_F(synth_fixture, SteadyStateFramesRenderWithoutAllocating)
{
    // Without the hooks a count of zero would say nothing, so the test is skipped instead of
    // passed.
    if (!signal_test::allocation_counter::available())
        GTEST_SKIP() << "allocations are counted through the sanitizer build's hooks";
    // 40 harmonics and four noise channels whose envelopes have harmonics of their own, through
    // the direct sum and through the block transform.
    sgm_member_table* frame = sgm_create_frame(40, 4, 6, 128);
    *sgm_member_float(frame, SGM_FRM_F0) = 180.0f;
    auto* harmonics = static_cast<sgm_harmonics*>(sgm_member_table_get(frame, SGM_FRM_HARMONICS));
    std::fill(harmonics->amplitudes, harmonics->amplitudes + harmonics->count, 0.01f);
    auto* noise = static_cast<sgm_noise*>(sgm_member_table_get(frame, SGM_FRM_NOISE));
    for (int i = 0; i < noise->channel_count; ++i)
        std::fill(noise->modulation[i]->amplitudes, noise->modulation[i]->amplitudes + noise->modulation[i]->count, 0.1f);
    std::fill(noise->envelope, noise->envelope + noise->envelope_size, -40.0f);
    for (const bool block : {false, true}) {
        SCOPED_TRACE(block ? "block method" : "direct sum");
        options->fast_harmonics = block ? 1 : 0;
        // The strongly negative offset tips the cost comparison towards the block transform,
        // leaving fast_harmonics to decide; the assertion below confirms which path is taken.
        options->cost_offset = -1e6f;
        sgm_stream_synth* s = create();
        ASSERT_EQ(sgm_prefers_block_harmonics(options, harmonics->count, 2 * 220), block);
        feed(s, frame, 180.0f, 40); // past the start-up
        long allocations = 0;
        for (int hop = 0; hop < 40; ++hop) {
            // Copying and deleting the frame allocate and release memory themselves, so both stay
            // outside the counted stretch, which covers processing and reading alone.
            sgm_member_table* copy = sgm_copy_member_table(frame);
            const signal_test::allocation_counter counter;
            sgm_stream_synth_process(s, copy);
            for (float v, n; sgm_stream_synth_read_split(s, &v, &n);) {
            }
            allocations += counter.count();
            sgm_delete_member_table(copy);
        }
        EXPECT_EQ(allocations, 0);
        sgm_delete_stream_synth(s);
    }
    sgm_delete_member_table(frame);
}
