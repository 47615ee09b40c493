#include "engine/signal/harmonics.h"
#include "engine/signal/layers.h"
#include "engine/signal/stream_synth.h"

#include "engine/signal/tests/engine_config.h"
#include "engine/signal/tests/stream_feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <vector>

using signal_test::engine_config;
using signal_test::feed;
using signal_test::k_hop;
using signal_test::k_rate;

namespace {
struct pulse_fixture : ::testing::Test {
    sgm_member_table* config = engine_config(k_hop);
    sgm_synth_options* options = sgm_create_synth_options(k_rate);
    sgm_vector_coder* coder = sgm_create_vector_coder(config, 64, 5);

    pulse_fixture() { options->pulse_synthesis = 1; }
    ~pulse_fixture() override
    {
        sgm_delete_vector_coder(coder);
        sgm_delete_synth_options(options);
        sgm_delete_member_table(config);
    }

    // A source-layer frame as the engine makes it from a parameter vector, in pulse mode.
    sgm_member_table* voice(float f0, int pulse_mode)
    {
        std::vector<float> v(72, 0.0f);
        v[0] = 1;
        v[1] = f0;
        v[2] = 1.0f;
        v[3] = -1.0f;
        for (int k = 0; k < 5; ++k)
            v[67 + k] = 0.001f;
        sgm_member_table* f = sgm_frame_from_vector_source(coder, v.data());
        auto* noise = static_cast<sgm_noise*>(sgm_member_table_get(f, SGM_FRM_NOISE));
        for (int i = 0; i < noise->envelope_size; ++i)
            noise->envelope[i] = -120.0f;
        sgm_member_table_attach_as(f, SGM_FRM_PULSE_MODE, sgm_create_int(pulse_mode), sgm_int_kind);
        return f;
    }

    sgm_stream_synth* create()
    {
        sgm_stream_synth* s = sgm_create_stream_synth(options, config, 32768);
        sgm_stream_synth_set_threaded(s, 0);
        sgm_stream_synth_set_latency(s, 2048);
        return s;
    }

    // Forty hops of each frame in turn, the voice phase restarting with each run of forty.
    std::vector<float> render(std::initializer_list<sgm_member_table*> frames, float f0)
    {
        sgm_stream_synth* s = create();
        std::vector<float> y;
        for (sgm_member_table* f : frames) {
            const auto more = feed(s, f, f0, 40);
            y.insert(y.end(), more.begin(), more.end());
        }
        sgm_delete_stream_synth(s);
        return y;
    }

    // Forty hops of harmonics, forty of pulses, forty of harmonics again.
    std::vector<float> switch_modes_twice(float f0)
    {
        sgm_member_table* pulses = voice(f0, 1);
        sgm_member_table* harmonics = voice(f0, 0);
        const std::vector<float> y = render({harmonics, pulses, harmonics}, f0);
        sgm_delete_member_table(pulses);
        sgm_delete_member_table(harmonics);
        return y;
    }
};
} // namespace

TEST_F(pulse_fixture, PulseTrainReproducesTheHarmonicLayer)
{
    const float f0 = 180;
    sgm_member_table* frame = voice(f0, 1);
    sgm_member_table* derived = sgm_copy_member_table(frame);
    sgm_frame_to_harmonic_layer(derived, config);
    const auto* h = static_cast<const sgm_harmonics*>(sgm_member_table_get(derived, SGM_FRM_HARMONICS));

    sgm_stream_synth* s = create();
    const auto y = feed(s, frame, f0, 100);
    const size_t from = 2048 + 8000;
    float amp[3], phase[3];
    sgm_measure_harmonics(y.data() + from, 2048, 3, amp, phase, f0, k_rate);
    for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(amp[j] / h->amplitudes[j], 1.0f, 0.15f) << j;
    // Pulses recur once per period: the autocorrelation peaks at the period (the pulses sit on
    // the integer hop grid, so single pulses may move by a sample).
    const int period = static_cast<int>(std::lround(k_rate / f0));
    int best_lag = 0;
    double best = -1e30;
    for (int lag = 100; lag < 600; ++lag) {
        double c = 0;
        for (size_t i = from; i < from + 3000; ++i)
            c += y[i] * y[i + static_cast<size_t>(lag)];
        if (c > best) {
            best = c;
            best_lag = lag;
        }
    }
    EXPECT_NEAR(best_lag, period, 1);
    sgm_delete_member_table(frame);
    sgm_delete_member_table(derived);
    sgm_delete_stream_synth(s);
}

// Without pulse synthesis a source-layer frame sings through the harmonics derived from it.
TEST_F(pulse_fixture, HarmonicSynthesisRendersASourceLayerFrame)
{
    options->pulse_synthesis = 0;
    const float f0 = 180;
    sgm_member_table* frame = voice(f0, 0);
    ASSERT_EQ(sgm_member_table_get(frame, SGM_FRM_HARMONICS), nullptr);
    sgm_member_table* derived = sgm_copy_member_table(frame);
    sgm_frame_to_harmonic_layer(derived, config);
    const auto* h = static_cast<const sgm_harmonics*>(sgm_member_table_get(derived, SGM_FRM_HARMONICS));

    sgm_stream_synth* s = create();
    const auto y = feed(s, frame, f0, 100);
    float amp[3], phase[3];
    sgm_measure_harmonics(y.data() + 2048 + 8000, 2048, 3, amp, phase, f0, k_rate);
    for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(amp[j] / h->amplitudes[j], 1.0f, 0.15f) << j;
    sgm_delete_member_table(frame);
    sgm_delete_member_table(derived);
    sgm_delete_stream_synth(s);
}

TEST_F(pulse_fixture, SwitchingModesKeepsTheLevel)
{
    const std::vector<float> y = switch_modes_twice(220);
    // Root-mean-square level in windows across both switches stays within a few dB.
    std::vector<double> levels;
    for (size_t from = 4000; from + 882 < y.size(); from += 882) {
        double e = 0;
        for (size_t i = from; i < from + 882; ++i)
            e += y[i] * y[i];
        levels.push_back(std::sqrt(e / 882));
    }
    const double first = levels.front();
    for (double level : levels)
        EXPECT_NEAR(20 * std::log10(level / first), 0.0, 3.0);
}

TEST_F(pulse_fixture, UnvoicedFrameLeavesThePulseStateAndVeryLowF0RendersWithoutPulses)
{
    sgm_stream_synth* s = create();
    sgm_member_table* frame = voice(150, 1);
    feed(s, frame, 150, 5);
    const float next_pulse = s->next_pulse;
    const int lag = s->pulse_lag;
    const int hop = s->hop_len;
    *sgm_member_float(frame, SGM_FRM_F0) = 0.0f;
    sgm_stream_synth_process(s, frame);
    EXPECT_EQ(s->pulse_lag, lag);
    EXPECT_EQ(s->next_pulse, next_pulse - static_cast<float>(hop));
    EXPECT_EQ(s->pulse_mode, 1);

    // f0 of 5 Hz: a pulse period longer than the pulse buffer.
    sgm_member_table* low = voice(20, 1);
    *sgm_member_float(low, SGM_FRM_F0) = 5.0f;
    std::vector<float> y;
    EXPECT_NO_THROW(y = feed(s, low, 5, 30));
    for (float v : y)
        ASSERT_TRUE(std::isfinite(v));
    sgm_delete_member_table(frame);
    sgm_delete_member_table(low);
    sgm_delete_stream_synth(s);
}

TEST_F(pulse_fixture, PulseParameterConversionsInvertEachOther)
{
    dsp_lf_params lf;
    dsp_lf_from_rd(&lf, 1.3f, 1.0f / 170.0f, 1.0f);
    sgm_pulse_params p;
    sgm_lf_to_pulse_params(&p, &lf);
    EXPECT_FLOAT_EQ(p.rg, 0.5f / lf.tp);
    dsp_lf_params back;
    sgm_pulse_params_to_lf(&back, &p);
    EXPECT_FLOAT_EQ(back.T0, lf.T0);
    EXPECT_NEAR(back.te, lf.te, 1e-6);
    EXPECT_NEAR(back.tp, lf.tp, 1e-6);
    EXPECT_NEAR(back.ta, lf.ta, 1e-6);
}

namespace {
void shift_half_millisecond(sgm_pulse_params*, float* offset, void*, const sgm_member_table*)
{
    *offset = 0.0005f;
}
} // namespace

TEST_F(pulse_fixture, CallbackShiftsEveryPulse)
{
    const float f0 = 200;
    sgm_stream_synth* plain = create();
    sgm_member_table* frame = voice(f0, 1);
    const auto y = feed(plain, frame, f0, 80);
    sgm_stream_synth* shifted_synth = create();
    sgm_pulse_callback* callback = sgm_create_pulse_callback(shift_half_millisecond, nullptr);
    sgm_member_table_attach(frame, SGM_FRM_PULSE_CALLBACK, callback,
                            [](void* p) { sgm_delete_pulse_callback(static_cast<sgm_pulse_callback*>(p)); },
                            [](const void* p) -> void* {
                                return sgm_copy_pulse_callback(static_cast<const sgm_pulse_callback*>(p));
                            });
    const auto shifted = feed(shifted_synth, frame, f0, 80);
    // 0.5 ms at 44.1 kHz is 22 samples (22.05): compare against the plain output delayed by 22.
    double diff = 0, energy = 0;
    for (size_t i = 9000; i < 12000; ++i) {
        diff += (shifted[i] - y[i - 22]) * (shifted[i] - y[i - 22]);
        energy += y[i] * y[i];
    }
    EXPECT_LT(diff, 0.05 * energy);
    sgm_delete_member_table(frame);
    sgm_delete_stream_synth(plain);
    sgm_delete_stream_synth(shifted_synth);
}

TEST(PulseTrain, OnePulseIsPlacedAtItsSample)
{
    sgm_member_table* config = engine_config(k_hop);
    sgm_vector_coder* coder = sgm_create_vector_coder(config, 64, 5);
    std::vector<float> v(72, 0.0f);
    v[0] = 1;
    v[1] = 200;
    v[2] = 1.0f;
    sgm_member_table* frame = sgm_frame_from_vector_source(coder, v.data());
    dsp_lf_params lf;
    dsp_lf_from_rd(&lf, 1.0f, 1.0f / 200.0f, 1.0f);
    const float at_100[] = {100.0f}, at_300[] = {300.0f};
    float* a = sgm_synth_pulse_train(frame, &lf, at_100, 1, 0, 2048, 22050, 1.5f, k_rate);
    float* b = sgm_synth_pulse_train(frame, &lf, at_300, 1, 0, 2048, 22050, 1.5f, k_rate);
    int peak = 0;
    for (int i = 0; i < 2048; ++i)
        if (std::fabs(a[i]) > std::fabs(a[peak]))
            peak = i;
    // The same pulse, moved by 200 samples (to the accuracy of the fast cosine at large angles).
    for (int i = 400; i < 1500; ++i)
        ASSERT_NEAR(b[i], a[i - 200], 0.01f * std::fabs(a[peak])) << i;
    std::free(a);
    std::free(b);

    // Kept envelope segments give the searched result, also after the transform size or the
    // envelope's size changes.
    sgm_member_table* short_envelope = sgm_copy_member_table(frame);
    float* shorter = sgm_create_float_array(16);
    std::copy_n(sgm_member_float_array(frame, SGM_FRM_VT_ENVELOPE), 16, shorter);
    sgm_member_table_attach_as(short_envelope, SGM_FRM_VT_ENVELOPE, shorter, sgm_float_array_kind);
    struct Case {
        const sgm_member_table* frame;
        int nfft;
    };
    sgm_pulse_level_segments kept{};
    for (const Case& c : {Case{frame, 2048}, Case{frame, 2048}, Case{frame, 4096}, Case{frame, 2048},
                          Case{short_envelope, 2048}, Case{frame, 2048}}) {
        SCOPED_TRACE(::testing::Message() << c.nfft << (c.frame == frame ? "" : ", short envelope"));
        float* searched = sgm_synth_pulse_train(c.frame, &lf, at_100, 1, 0, c.nfft, 22050, 1.5f, k_rate);
        float* cached = sgm_synth_pulse_train(c.frame, &lf, at_100, 1, 0, c.nfft, 22050, 1.5f, k_rate, &kept);
        EXPECT_EQ(std::vector<float>(searched, searched + c.nfft), std::vector<float>(cached, cached + c.nfft));
        std::free(searched);
        std::free(cached);
    }
    std::free(kept.segment);
    sgm_delete_member_table(short_envelope);
    sgm_delete_member_table(frame);
    sgm_delete_vector_coder(coder);
    sgm_delete_member_table(config);
}

// Period by period across both switches: leaving pulse mode flushes the pulses not yet
// converted, so no period falls silent where the harmonics take over again.
TEST_F(pulse_fixture, NoPeriodFallsSilentWhereTheModesHandOver)
{
    const std::vector<float> y = switch_modes_twice(220);
    const size_t period = 200;
    double lowest = 1e9, highest = 0;
    for (size_t from = 4000; from + period < y.size(); from += period / 2) {
        double e = 0;
        for (size_t i = from; i < from + period; ++i)
            e += y[i] * y[i];
        lowest = std::min(lowest, e);
        highest = std::max(highest, e);
    }
    EXPECT_LT(10 * std::log10(highest / lowest), 20.0);
}

// Entering pulse mode: from the entering frame's centre the harmonics fade out over one hop
// while the pulses fade in, and from then on the output is that of a stream in pulse mode all
// along. Without the pulses that lead into the fade the first hop misses their tails; pulses
// rendered twice would double the level.
TEST_F(pulse_fixture, EnteringPulseModeCrossFadesIntoThePulsesOfAPulseStream)
{
    const float f0 = 220;
    sgm_member_table* pulses = voice(f0, 1);
    sgm_member_table* harmonics = voice(f0, 0);
    const std::vector<float> entering = render({harmonics, pulses}, f0);
    const std::vector<float> harmonic = render({harmonics, harmonics}, f0);
    const std::vector<float> pulsed = render({pulses, pulses}, f0);
    sgm_delete_member_table(pulses);
    sgm_delete_member_table(harmonics);

    size_t centre = 0;
    while (centre < entering.size() && entering[centre] == harmonic[centre])
        ++centre;
    const size_t hop = 220;
    ASSERT_LT(centre + 4 * hop, entering.size());
    // Relative error energy, in dB, of the output against the expected one over [from, to).
    const auto error_db = [&](size_t from, size_t to, auto expected) {
        double error = 0, energy = 0;
        for (size_t i = from; i < to; ++i) {
            error += (entering[i] - expected(i)) * (entering[i] - expected(i));
            energy += pulsed[i] * pulsed[i];
        }
        return 10 * std::log10(error / energy);
    };
    const double fade = error_db(centre, centre + hop, [&](size_t i) {
        const double rise = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i - centre) / (2 * hop - 1));
        return (1 - rise) * harmonic[i] + rise * pulsed[i];
    });
    EXPECT_LT(fade, -37.0);
    EXPECT_LT(error_db(centre + hop, centre + 4 * hop, [&](size_t i) { return pulsed[i]; }), -25.0);
}
