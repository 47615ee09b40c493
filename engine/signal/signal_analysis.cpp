/*
 * Runs the analysis in a fixed order, in which later steps read what earlier ones stored. f0 is
 * refined first, because the harmonic, noise and transient steps depend on it. Harmonics are then
 * measured and attached to the frames, and the harmonic signal is synthesised from those frames
 * and subtracted from the input to give the residual, unless the caller supplied one. The noise
 * envelope, the noise channels and the transient inserts are derived last and written into the
 * same frame sequence.
 */
#include "engine/signal/signal_analysis.h"

#include "engine/signal/analysis_routines.h"
#include "engine/signal/band_filters.h"
#include "engine/signal/harmonic_estimator.h"
#include "engine/signal/harmonics.h"
#include "engine/signal/input_checks.h"
#include "engine/signal/signal_analysis_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
// Per-frame harmonic results, owned here until attached.
struct harmonic_table {
    // The three vectors share the frame index: counts[l] is the number of values to read from
    // amplitudes[l] and phases[l]. A frame without results keeps a count of 0 and null pointers,
    // which the destructor may pass to free.
    std::vector<int> counts;
    std::vector<float*> amplitudes, phases;

    explicit harmonic_table(int nfrm) : counts(nfrm, 0), amplitudes(nfrm, nullptr), phases(nfrm, nullptr) {}
    ~harmonic_table()
    {
        for (size_t l = 0; l < counts.size(); ++l) {
            std::free(amplitudes[l]);
            std::free(phases[l]);
        }
    }
    // A copy would hold the same raw pointers and free them a second time.
    harmonic_table(const harmonic_table&) = delete;
    harmonic_table& operator=(const harmonic_table&) = delete;

    // Copies frame l into a new record that belongs to the caller, so the table can still free its
    // own arrays afterwards.
    sgm_harmonics* record(int l) const
    {
        sgm_harmonics* h = sgm_create_harmonics(counts[l]);
        for (int k = 0; k < counts[l]; ++k) {
            h->amplitudes[k] = amplitudes[l][k];
            h->phases[k] = phases[l][k];
        }
        return h;
    }
};

// Option values of zero or below select the defaults: 5 iterations, 5 smoothing frames and 0.026 s
// of noise time.
sgm_harmonic_estimate_options estimator_options(const sgm_analysis_options* o, int half_integer)
{
    return {o->estimate_iterations > 0 ? o->estimate_iterations : 5, half_integer,
            o->estimate_smoothing_frames > 0 ? o->estimate_smoothing_frames : 5,
            o->estimate_noise_time > 0.0f ? o->estimate_noise_time : 0.026f};
}

// Fills the table through the iterative estimator, which returns real and imaginary parts that are
// turned into amplitude and phase here. nhar_limit, when given, replaces max_harmonics, so it must
// already be clamped to it; sgm_analyze does that beforehand.
void estimate_harmonics(const sgm_analysis_grid& grid, const sgm_analysis_options* options, const float* x,
                        const float* f0, const int* nhar_limit, harmonic_table& table)
{
    std::vector<float> f0n(static_cast<size_t>(grid.nfrm));
    for (int l = 0; l < grid.nfrm; ++l)
        f0n[l] = f0[l] / grid.fs;
    int* count = sgm_harmonic_count(f0n.data(), grid.nfrm);
    for (int l = 0; l < grid.nfrm; ++l)
        table.counts[l] = std::max(std::min(count[l], nhar_limit != nullptr ? nhar_limit[l] : options->max_harmonics), 0);
    std::free(count);
    // The rows share one buffer with the widest frame as stride. Counts of {3, 5, 0} give W = 5,
    // and frame 2 starts at offset 10.
    const int W = std::max(*std::max_element(table.counts.begin(), table.counts.end()), 0);
    std::vector<float> re(static_cast<size_t>(grid.nfrm) * W), im(re.size());
    std::vector<float*> re_rows(grid.nfrm), im_rows(grid.nfrm);
    for (int l = 0; l < grid.nfrm; ++l) {
        re_rows[l] = re.data() + static_cast<size_t>(l) * W;
        im_rows[l] = im.data() + static_cast<size_t>(l) * W;
    }
    float* residual = sgm_harmonic_estimate(x, grid.nx, grid.centre.data(), f0, table.counts.data(), grid.nfrm,
                                            grid.fs, estimator_options(options, 0), re_rows.data(), im_rows.data());
    // This step needs the coefficients alone; the residual is computed later from the synthesised
    // harmonics.
    std::free(residual);
    for (int l = 0; l < grid.nfrm; ++l) {
        const int n = std::max(table.counts[l], 0);
        table.amplitudes[l] = sgm_zeroed_floats(n);
        table.phases[l] = sgm_zeroed_floats(n);
        for (int k = 0; k < n; ++k) {
            table.amplitudes[l][k] = std::sqrt(re_rows[l][k] * re_rows[l][k] + im_rows[l][k] * im_rows[l][k]);
            table.phases[l][k] = std::atan2(im_rows[l][k], re_rows[l][k]);
        }
    }
}

// Splits the spectrum into bands and stores, per band and frame, the mean energy and the harmonics
// of the energy's variation at the pitch rate. The frames must already carry their noise records.
void analyse_noise_channels(const sgm_analysis_grid& grid, const sgm_analysis_options* options, const float* x,
                            const float* r, const float* f0, sgm_frame_sequence* seq)
{
    std::vector<int> widths(static_cast<size_t>(grid.nfrm));
    // Averages over two pitch periods when voiced and two hops otherwise. At 48000 Hz, an f0 of
    // 100 gives 960 samples, and an unvoiced frame with a 5 ms hop gives 480.
    for (int l = 0; l < grid.nfrm; ++l)
        widths[l] = static_cast<int>(std::round(f0[l] > 0.0f ? 2.0f * grid.fs / f0[l] : 2.0f * grid.hop * grid.fs));
    const int channels = options->channel_count;
    std::vector<float> level(static_cast<size_t>(grid.nfrm));
    for (int j = 0; j < channels; ++j) {
        // The edges are the inner boundaries, channel_count - 1 of them; the outer limits are 0
        // and fs/2. Edges {2000, 4000} with three channels give 0-2000, 2000-4000 and 4000-fs/2.
        const float lo = j == 0 ? 0.0f : options->channel_edges[j - 1];
        const float hi = j == channels - 1 ? grid.fs / 2.0f : options->channel_edges[j];
        // Bands that start above 6000 Hz are measured on the input itself, lower ones on the
        // residual.
        float* band = sgm_band_energy(lo > 6000.0f ? x : r, grid.nx, lo / grid.fs, hi / grid.fs);
        harmonic_table modulation(grid.nfrm);
        sgm_analyze_harmonics(band, grid.nx, f0, grid.nfrm, options->modulation_harmonics, options->harmonic_method,
                              grid.fs, grid.hop, options->window_periods, modulation.counts.data(),
                              modulation.amplitudes.data(), modulation.phases.data());
        sgm_local_mean(band, grid.nx, grid.centre.data(), widths.data(), grid.nfrm, level.data());
        for (int l = 0; l < grid.nfrm; ++l) {
            auto* noise = static_cast<sgm_noise*>(sgm_member_table_get(seq->frames[l], SGM_FRM_NOISE));
            noise->level[j] = level[l];
            // Unvoiced frames have no pitch to modulate at, so their modulation records are left
            // as they were created.
            if (f0[l] > 0.0f) {
                sgm_harmonics* h = modulation.record(l);
                sgm_assign_harmonics(noise->modulation[j], h);
                sgm_delete_harmonics(h);
            }
        }
        std::free(band);
    }
}

void check_options(const sgm_analysis_options* o, int nfrm, float fs)
{
    const char* name = "sgm_analyze";
    // The null test has to come first, since the later ones read through o.
    sgm_require(o != nullptr, name, "no options");
    sgm_require(std::isfinite(o->frame_period) && o->frame_period * fs >= 1.0f, name,
                "the frame period is shorter than one sample");
    // Two envelope points are the minimum because the envelope's frequency axis divides by the
    // point count minus one.
    sgm_require(o->envelope_size >= 2 && o->channel_count >= 1 && o->max_harmonics >= 0 &&
                    o->modulation_harmonics >= 0,
                name, "the options describe no envelope, channel or harmonic count");
    sgm_require(o->channel_count == 1 || o->channel_edges != nullptr, name, "the channel edges are missing");
    sgm_require(std::isfinite(o->window_periods) && o->window_periods > 0.0f, name,
                "the window length in periods is not positive");
    // Frame centres are stored as int, so the product is formed in double and bounded before a
    // centre is computed. With 240 samples per frame the limit is about 8.9 million frames.
    sgm_require(static_cast<double>(nfrm) * o->frame_period * fs < 2147483647.0, name, "too many frames");
}
} // namespace

sgm_frame_sequence* sgm_analyze(const sgm_analysis_options* options, const float* x, int nx, float* f0,
                                int* nhar_limit, int nfrm, float fs, float** harmonic_out, float** residual,
                                sgm_random_source* source)
{
    // The checks run before the first allocation, so a throw from them leaves nothing to release.
    sgm_require_signal(x, nx, 1, "sgm_analyze");
    sgm_require_f0_track(f0, nfrm, fs, "sgm_analyze");
    check_options(options, nfrm, fs);
    const bool supplied = residual != nullptr && *residual != nullptr;
    if (supplied)
        sgm_require_signal(*residual, nx, 1, "sgm_analyze");

    sgm_member_table* config = sgm_analysis_config(options, fs / 2.0f);
    *sgm_member_int(config, SGM_CFG_FRAME_COUNT) = nfrm;
    sgm_frame_sequence* seq = sgm_create_frame_sequence(config, 1);
    sgm_delete_member_table(config);

    sgm_analysis_grid grid{nx, nfrm, fs, options->frame_period, std::vector<int>(static_cast<size_t>(nfrm))};
    // Computed from l rather than by adding a rounded hop, so a fractional hop such as 220.5
    // samples does not drift.
    for (int l = 0; l < nfrm; ++l)
        grid.centre[l] = static_cast<int>(std::round(static_cast<float>(l) * grid.hop * fs));
    if (options->refine_f0 != 0)
        sgm_refine_f0(x, nx, f0, nfrm, fs, grid.hop);
    for (int l = 0; l < nfrm; ++l) {
        *sgm_member_float(seq->frames[l], SGM_FRM_F0) = f0[l];
        if (nhar_limit != nullptr)
            nhar_limit[l] = std::min(nhar_limit[l], options->max_harmonics);
    }

    {
        // The inner scope releases the table's arrays once the frames have their own records.
        harmonic_table table(nfrm);
        if (options->harmonic_method == 2)
            estimate_harmonics(grid, options, x, f0, nhar_limit, table);
        else
            sgm_analyze_harmonics(x, nx, f0, nfrm, options->max_harmonics, options->harmonic_method, fs, grid.hop,
                                  options->window_periods, table.counts.data(), table.amplitudes.data(),
                                  table.phases.data());
        for (int l = 0; l < nfrm; ++l) {
            if (f0[l] != 0.0f)
                sgm_member_table_attach_as(seq->frames[l], SGM_FRM_HARMONICS, table.record(l), sgm_harmonics_kind);
        }
    }

    // Reads the harmonics attached above, so it must follow that loop.
    float* h = sgm_synth_harmonics_ola(nullptr, seq, f0, nfrm, nx, grid.hop, fs);
    float* r = static_cast<float*>(sgm_malloc(sizeof(float) * static_cast<size_t>(nx)));
    if (supplied) {
        std::memcpy(r, *residual, sizeof(float) * static_cast<size_t>(nx));
    } else {
        // A supplied residual skips both the subtraction and the half-integer pass; it is copied,
        // so the caller's buffer stays unchanged.
        for (int i = 0; i < nx; ++i)
            r[i] = x[i] - h[i];
        if (options->half_integer_pass != 0) {
            std::vector<int> m(static_cast<size_t>(nfrm));
            // The count of multiples of f0 up to fs/2: 120 for 200 Hz at 48000 Hz.
            for (int l = 0; l < nfrm; ++l)
                m[l] = f0[l] > 0.0f ? static_cast<int>(fs / 2.0f / f0[l]) : 0;
            float* cleaned = sgm_harmonic_estimate(r, nx, grid.centre.data(), f0, m.data(), nfrm, fs,
                                                   estimator_options(options, 1), nullptr, nullptr);
            std::free(r);
            r = cleaned;
        }
    }

    sgm_analysis_noise_envelopes(grid, options, x, r, f0, seq);
    analyse_noise_channels(grid, options, x, r, f0, seq);
    sgm_analysis_transients(grid, r, f0, seq, source);

    // r passes to the caller when a residual was requested but not supplied; otherwise it is
    // released here.
    if (residual != nullptr && !supplied)
        *residual = r;
    else
        std::free(r);
    if (harmonic_out != nullptr)
        *harmonic_out = h;
    else
        std::free(h);
    return seq;
}
