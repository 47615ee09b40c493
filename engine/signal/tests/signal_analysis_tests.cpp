/*
 * Checks sgm_analyze on synthetic signals at 8 kHz whose noise is seeded, so amplitudes, residuals
 * and inserts can be held against known values. A test builds the samples and one f0 per frame,
 * sets options through Analysis, runs the analysis and reads the results out of the member tables
 * of the returned frames. Frame l sits at sample l times the hop, 40 samples at 5 ms, and n is
 * chosen as nfrm whole hops. The returned sequence belongs to the test, as do the harmonic and
 * residual buffers that the analysis allocates.
 */
#include "engine/signal/signal_analysis.h"

#include "engine/signal/errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace signal_analysis_tests {
constexpr float fs = 8000;
constexpr float hop = 0.005f;

// The partials at f0 and 2 f0 have amplitudes 0.5 and 0.2, which the tests expect back as
// amplitudes[0] and amplitudes[1]. The noise deviation of 0.01 is a twentieth of the weaker
// partial, and one seed gives the same samples each time.
std::vector<float> voiced_signal(int n, float f0, unsigned noise_seed)
{
    std::mt19937 rng(noise_seed);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = 0.5f * static_cast<float>(std::cos(2 * M_PI * f0 * i / fs)) +
               0.2f * static_cast<float>(std::cos(4 * M_PI * f0 * i / fs + 1)) + noise(rng);
    return x;
}

// Owns the options for one test, so they are released even when a failed ASSERT returns early. A
// copy would share the pointer and delete it twice.
struct Analysis {
    sgm_analysis_options* options = sgm_create_analysis_options();
    Analysis() { options->frame_period = hop; }
    ~Analysis() { sgm_delete_analysis_options(options); }
};

// Every frame's members in one flat list, for comparing two analyses.
std::vector<float> flatten(const sgm_frame_sequence* seq, int nfrm)
{
    std::vector<float> v;
    for (int l = 0; l < nfrm; ++l) {
        const sgm_member_table* f = seq->frames[l];
        v.push_back(*sgm_member_float(f, SGM_FRM_F0));
        // Unvoiced or converted frames may lack this member, so it is optional here. The count
        // itself is not stored, but a differing count changes the length of the list and so still
        // breaks equality.
        if (const auto* h = static_cast<const sgm_harmonics*>(sgm_member_table_get(f, SGM_FRM_HARMONICS)))
            v.insert(v.end(), h->amplitudes, h->amplitudes + h->count);
        // Noise is read without a null check: a frame passed to flatten must carry it.
        const auto* noise = static_cast<const sgm_noise*>(sgm_member_table_get(f, SGM_FRM_NOISE));
        v.insert(v.end(), noise->envelope, noise->envelope + noise->envelope_size);
        v.insert(v.end(), noise->level, noise->level + noise->channel_count);
        // Only frames that hold an insert have a waveform; the others add nothing to the list.
        if (const auto* w = static_cast<const sgm_waveform*>(sgm_member_table_get(f, SGM_FRM_WAVEFORM))) {
            v.push_back(w->start_time);
            v.insert(v.end(), w->samples, w->samples + w->count);
        }
    }
    return v;
}
} // namespace signal_analysis_tests

using signal_analysis_tests::fs;
using signal_analysis_tests::hop;

TEST(SignalAnalysis, UnvoicedSignalKeepsItselfAsResidual)
{
    const int n = 1600, nfrm = 40;
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> x(n);
    for (float& v : x)
        v = noise(rng);
    std::vector<float> f0(nfrm, 0.0f);
    signal_analysis_tests::Analysis a;
    // A pointer that is null on entry asks the analysis to allocate the residual and hand it over,
    // hence the free below.
    float* residual = nullptr;
    sgm_frame_sequence* seq = sgm_analyze(a.options, x.data(), n, f0.data(), nullptr, nfrm, fs, nullptr, &residual);
    ASSERT_NE(residual, nullptr);
    // With f0 zero in all frames there is no harmonic part to subtract, so the residual must equal
    // the input bit for bit, not just closely.
    EXPECT_EQ(std::memcmp(residual, x.data(), sizeof(float) * n), 0);
    for (int l = 0; l < nfrm; ++l) {
        SCOPED_TRACE(l);
        const auto* h = static_cast<const sgm_harmonics*>(sgm_member_table_get(seq->frames[l], SGM_FRM_HARMONICS));
        // An unvoiced frame still carries a harmonics object, one with a count of 0, so it can be
        // read without a null check.
        EXPECT_EQ(h->count, 0);
        const auto* nz = static_cast<const sgm_noise*>(sgm_member_table_get(seq->frames[l], SGM_FRM_NOISE));
        EXPECT_EQ(nz->modulation[0]->count, 0);
        EXPECT_GT(nz->level[0], 0.0f);
        for (int i = 0; i < nz->envelope_size; ++i)
            ASSERT_TRUE(std::isfinite(nz->envelope[i]));
        ASSERT_NE(sgm_member_float_array(seq->frames[l], SGM_FRM_NOISE_OFFSET), nullptr);
    }
    std::free(residual);
    sgm_delete_frame_sequence(seq);
}

TEST(SignalAnalysis, SuppliedResidualIsReadNotChanged)
{
    const int n = 1200, nfrm = 30;
    const auto x = signal_analysis_tests::voiced_signal(n, 250, 1);
    std::vector<float> given(n, 0.001f);
    // Pointing to existing samples turns the same argument into an input. The buffer stays with
    // the vector, so the test must not free it.
    float* supplied = given.data();
    std::vector<float> f0(nfrm, 250.0f);
    signal_analysis_tests::Analysis a;
    a.options->half_integer_pass = 1; // skipped: the residual is supplied
    float* harmonic = nullptr;
    sgm_frame_sequence* seq = sgm_analyze(a.options, x.data(), n, f0.data(), nullptr, nfrm, fs, &harmonic, &supplied);
    EXPECT_EQ(supplied, given.data());
    for (float v : given)
        ASSERT_EQ(v, 0.001f);
    // Frame 15 lies at sample 15 * 40 = 600, far from both ends of the signal, which is also where
    // the harmonic output is compared below.
    const auto* h = static_cast<const sgm_harmonics*>(sgm_member_table_get(seq->frames[15], SGM_FRM_HARMONICS));
    EXPECT_NEAR(h->amplitudes[0], 0.5f, 0.02f);
    // x[600] still contains its noise, so the tolerance is five times the noise deviation of 0.01.
    EXPECT_NEAR(harmonic[600], x[600], 0.05f);
    std::free(harmonic);
    sgm_delete_frame_sequence(seq);
}

TEST(SignalAnalysis, SeededDitherIsReproducibleAndMethodsAgree)
{
    const int n = 1200, nfrm = 30;
    const auto x = signal_analysis_tests::voiced_signal(n, 160, 2);
    signal_analysis_tests::Analysis a;
    std::vector<std::vector<float>> runs;
    // Method 1 runs twice to prove repeatability. Method 2 is held only to the known amplitudes,
    // since another method need not give the same bits.
    for (int method : {1, 1, 2}) {
        SCOPED_TRACE(method);
        a.options->harmonic_method = method;
        a.options->half_integer_pass = method == 2;
        // The f0 track and the limits are rebuilt for each run because the analysis may write to
        // them; a second run must not start from the first one's results.
        std::vector<float> f0(nfrm, 160.0f);
        std::vector<int> limit(nfrm, 500);
        // Seeding anew inside the loop gives each run the same draws. One source shared by the
        // runs would carry on where the previous run stopped.
        sgm_random_source source = sgm_seeded_random_source(42);
        sgm_frame_sequence* seq =
            sgm_analyze(a.options, x.data(), n, f0.data(), limit.data(), nfrm, fs, nullptr, nullptr, &source);
        // The limit goes in as 500 and comes back cut down to max_harmonics.
        EXPECT_EQ(limit[0], a.options->max_harmonics);
        const auto* h = static_cast<const sgm_harmonics*>(sgm_member_table_get(seq->frames[15], SGM_FRM_HARMONICS));
        EXPECT_NEAR(h->amplitudes[0], 0.5f, 0.03f);
        EXPECT_NEAR(h->amplitudes[1], 0.2f, 0.03f);
        runs.push_back(signal_analysis_tests::flatten(seq, nfrm));
        sgm_delete_frame_sequence(seq);
    }
    EXPECT_EQ(runs[0], runs[1]);
}

TEST(SignalAnalysis, LowVoicesAndLongHopsFitTheirTransforms)
{
    const int n = 4000, nfrm = 20;
    const auto x = signal_analysis_tests::voiced_signal(n, 60, 4); // 3 periods: 400 samples > 0.03 fs
    signal_analysis_tests::Analysis a;
    // 25 ms at 8 kHz makes a hop of 200 samples, and 20 such frames fill the 4000 samples.
    a.options->frame_period = 0.025f;
    a.options->refine_f0 = 0;
    std::vector<float> f0(nfrm, 60.0f);
    // One unvoiced frame amid voiced ones makes the analysis cross a voicing change in both
    // directions.
    f0[3] = 0.0f;
    sgm_random_source source = sgm_seeded_random_source(5);
    sgm_frame_sequence* seq = sgm_analyze(a.options, x.data(), n, f0.data(), nullptr, nfrm, fs, nullptr, nullptr, &source);
    const auto* nz = static_cast<const sgm_noise*>(sgm_member_table_get(seq->frames[10], SGM_FRM_NOISE));
    for (int i = 0; i < nz->envelope_size; ++i)
        ASSERT_TRUE(std::isfinite(nz->envelope[i]));
    sgm_delete_frame_sequence(seq);
}

TEST(SignalAnalysis, TransientBecomesAWaveformInsert)
{
    const int n = 2400, nfrm = 60;
    std::mt19937 rng(11);
    std::normal_distribution<float> background(0.0f, 0.01f);
    std::vector<float> x(n);
    for (float& v : x)
        v = background(rng);
    for (int i = 1200; i < 1204; ++i)
        x[i] = 1.0f; // a click 0.15 s in
    // All frames are unvoiced, so the click cannot be explained by harmonics.
    std::vector<float> f0(nfrm, 0.0f);
    signal_analysis_tests::Analysis a;
    sgm_random_source source = sgm_seeded_random_source(9);
    sgm_frame_sequence* seq = sgm_analyze(a.options, x.data(), n, f0.data(), nullptr, nfrm, fs, nullptr, nullptr, &source);
    int covering = 0;
    for (int l = 0; l < nfrm; ++l) {
        if (const auto* w = static_cast<const sgm_waveform*>(sgm_member_table_get(seq->frames[l], SGM_FRM_WAVEFORM))) {
            // start_time counts from the frame's own time. For frame 30, at 0.15 s, a start_time
            // of -0.005 s would give (0.15 - 0.005) * 8000 = 1160.
            const float first = (l * hop + w->start_time) * fs; // sample index of the insert's start
            if (first <= 1200.0f && first + w->count >= 1204.0f) {
                ++covering;
                // The click starts at 1200 / 40 = frame 30; three frames either way allow 15 ms.
                EXPECT_NEAR(l, 30, 3);
            }
        }
    }
    // Exactly one: the click must be neither missed nor stored again by a neighbouring frame.
    EXPECT_EQ(covering, 1);
    sgm_delete_frame_sequence(seq);
}

TEST(SignalAnalysis, RefusesBadInput)
{
    const int n = 800, nfrm = 20;
    auto x = signal_analysis_tests::voiced_signal(n, 200, 1);
    signal_analysis_tests::Analysis a;
    std::vector<float> f0(nfrm, 200.0f);
    EXPECT_THROW(sgm_analyze(a.options, x.data(), 0, f0.data(), nullptr, nfrm, fs, nullptr, nullptr), sgm_error);
    EXPECT_THROW(sgm_analyze(a.options, x.data(), n, f0.data(), nullptr, 0, fs, nullptr, nullptr), sgm_error);
    // 4000 Hz is half the sample rate, the first f0 with no room below Nyquist. Each bad value is
    // put back before the next one, so a throw has a single cause.
    f0[4] = 4000.0f;
    EXPECT_THROW(sgm_analyze(a.options, x.data(), n, f0.data(), nullptr, nfrm, fs, nullptr, nullptr), sgm_error);
    f0[4] = -100.0f;
    EXPECT_THROW(sgm_analyze(a.options, x.data(), n, f0.data(), nullptr, nfrm, fs, nullptr, nullptr), sgm_error);
    f0[4] = 200.0f;
    x[100] = INFINITY;
    EXPECT_THROW(sgm_analyze(a.options, x.data(), n, f0.data(), nullptr, nfrm, fs, nullptr, nullptr), sgm_error);
    x[100] = 0.0f;
    a.options->frame_period = 0.0f;
    EXPECT_THROW(sgm_analyze(a.options, x.data(), n, f0.data(), nullptr, nfrm, fs, nullptr, nullptr), sgm_error);
    EXPECT_THROW(sgm_analyze(nullptr, x.data(), n, f0.data(), nullptr, nfrm, fs, nullptr, nullptr), sgm_error);
}
