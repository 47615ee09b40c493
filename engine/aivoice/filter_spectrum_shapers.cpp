/*
 * Reshapes the spectra of a vocoder's harmonic and aspiration filters in place, one frame per
 * call. Both shapers split the buffer into natural-log magnitude and phase, warp the formants, add
 * their corrections to the log magnitudes and write the result back with the phase as it was read.
 * Adding in the log domain multiplies the amplitudes, so the corrections simply accumulate. The
 * working arrays live in a caller's scratch, which must not serve two frames at once.
 */
#include "engine/aivoice/filter_spectrum_shapers.h"

#include "engine/aivoice/fast_math.h"
#include "engine/aivoice/harmonic_reshaper.h"
#include "engine/aivoice/log_polar.h"
#include "engine/signal/glottal.h"
#include "engine/signal/interpolation.h"
#include "engine/synth/frame_transforms.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace qlx {
namespace {

// Works on the scratch's buffers, which keep their room from frame to frame.
struct log_polar_spectrum {
    log_polar_spectrum(const float* buffer, int n, float nyquist, filter_spectrum_scratch& scratch)
        : bins(n / 2),
          magnitude(scratch.magnitude),
          phase(scratch.phase),
          grid(scratch.grid),
          work(scratch)
    {
        magnitude.assign(static_cast<std::size_t>(bins), 0.0f);
        phase.assign(static_cast<std::size_t>(bins), 0.0f);
        grid.assign(static_cast<std::size_t>(bins + 1), 0.0f);
        spectrum_to_log_polar(magnitude.data(), phase.data(), buffer, n);
        // Bin k lies at k * nyquist / bins, so n = 1024 and a nyquist of 22050 give 512 bins about
        // 43 Hz apart. The grid has one entry more than the magnitudes and ends at nyquist.
        for (int k = 0; k <= bins; ++k)
            grid[static_cast<std::size_t>(k)] = static_cast<float>(k) * (nyquist * (1.0f / static_cast<float>(bins)));
    }

    // Formants below about 4 kHz move by the factor formant.
    void shift_formants(float f0, float formant)
    {
        // A factor within 0.01 of 1 leaves the envelope alone, as does a warp that fails the order
        // check up to the last bin.
        if (std::fabs(formant - 1.0f) <= 0.01f
            || !formant_warp_in_order(f0, formant, grid[static_cast<std::size_t>(bins - 1)]))
            return;
        magnitude = make_envelope_curve(magnitude.data(), bins, grid.data(), f0, formant);
    }

    void equalise(const std::vector<float>& eq, float strength, float nyquist)
    {
        if (strength > 0.001f && eq.size() >= 2)
            add_spectral_eq_log(magnitude.data(), bins, eq, strength, nyquist);
    }

    void store(float* buffer, int n) const { spectrum_from_log_polar(buffer, magnitude.data(), phase.data(), n); }

    int bins;
    std::vector<float>& magnitude;
    std::vector<float>& phase;
    std::vector<float>& grid;
    filter_spectrum_scratch& work;
};

// The change of spectral tilt between two glottal pulse shapes, relative to the fundamental.
void correct_glottal_shape(log_polar_spectrum& s, float f0, float rd, float rd_target, float nyquist)
{
    // Written so that a zero, negative or NaN f0 leaves the spectrum unchanged. The upper bound
    // keeps the harmonic count, and with it the buffers, below a million.
    if (!(f0 > 0.0f) || !(nyquist / f0 < 1e6f))
        return;
    const int m = static_cast<int>(nyquist / f0);
    if (m < 2)
        return; // one harmonic below nyquist has no tilt to change
    dsp_lf_params a{};
    dsp_lf_params t{};
    dsp_lf_from_rd(&a, rd, 1.0f / f0, 1.0f);
    dsp_lf_from_rd(&t, rd_target, 1.0f / f0, 1.0f);
    std::vector<float>& h = s.work.harmonics;
    h.resize(static_cast<std::size_t>(m));
    // Harmonic frequencies run evenly from f0 to m * f0; the division by m - 1 relies on the check
    // for m < 2 above.
    for (int i = 0; i < m; ++i)
        h[static_cast<std::size_t>(i)] =
            f0 + static_cast<float>(i) * ((static_cast<float>(m) * f0 - f0) * (1.0f / static_cast<float>(m - 1)));
    std::vector<float>& ga = s.work.source;
    std::vector<float>& gt = s.work.target_source;
    ga.resize(static_cast<std::size_t>(m));
    gt.resize(static_cast<std::size_t>(m));
    dsp_lf_spectrum_into(h.data(), m, nullptr, a, ga.data());
    dsp_lf_spectrum_into(h.data(), m, nullptr, t, gt.data());
    // Both source spectra are scaled to their own fundamental, so only the shape counts and not
    // the level. g[0] may be overwritten only after the loop has divided by it. The factor i + 1
    // is the same in both and cancels in the ratio.
    for (float* g : {ga.data(), gt.data()}) {
        for (int i = 1; i < m; ++i)
            g[i] /= static_cast<float>(i + 1) * g[0];
        g[0] = 1.0f;
    }
    std::vector<float>& r = s.work.ratio;
    r.assign(static_cast<std::size_t>(m), 0.0f);
    // The factor is ln 2, turning log2 into the natural log of the magnitudes: a harmonic twice as
    // strong in the target adds about 0.69. r[0] stays 0, so the fundamental gets no correction.
    for (int i = 1; i < m; ++i)
        r[static_cast<std::size_t>(i)] = fast_log2(gt[static_cast<std::size_t>(i)] / ga[static_cast<std::size_t>(i)]) * 0.6931472f;
    std::vector<float>& c = s.work.correction;
    c.resize(static_cast<std::size_t>(s.bins));
    dsp_interp_uniform_into(r.data(), m, s.grid.data(), s.bins, f0, static_cast<float>(m) * f0, c.data());
    for (int k = 0; k < s.bins; ++k)
        s.magnitude[static_cast<std::size_t>(k)] += c[static_cast<std::size_t>(k)];
}

// Weight of the aspiration gain at frequency v: full above the band, easing by up to 30 % below.
float aspiration_weight(float v, float s, bool raised)
{
    const float lo = raised ? 500.0f : 3000.0f;
    const float hi = raised ? 2000.0f : 7000.0f;
    const float step = raised ? 0.00066666666f : 0.00025f;
    // With s = 1 the weight is 0.7 below lo and 1 above hi; raised and at 1250 Hz, t is 0.15 - 0.3
    // and the weight 0.85.
    double t = 0.3 - 0.30000000000000004;
    if (v < lo)
        t = -0.30000000000000004;
    else if (v < hi)
        t = static_cast<double>((v - lo) * step) * 0.3 - 0.30000000000000004;
    return static_cast<float>(t * s + 1.0);
}

} // namespace

void shape_harmonic_filter_spectrum(float* buffer, int n, float f0, float rd, float rd_target, float formant,
                                    const std::vector<float>& eq, float strength, float nyquist)
{
    // A scratch of its own makes this overload allocate on every call; callers shaping many frames
    // can pass one in.
    filter_spectrum_scratch scratch;
    shape_harmonic_filter_spectrum(buffer, n, f0, rd, rd_target, formant, eq, strength, nyquist, scratch);
}

void shape_harmonic_filter_spectrum(float* buffer, int n, float f0, float rd, float rd_target, float formant,
                                    const std::vector<float>& eq, float strength, float nyquist,
                                    filter_spectrum_scratch& scratch)
{
    if (n < 4 || !(nyquist > 0.0f))
        return;
    log_polar_spectrum s(buffer, n, nyquist, scratch);
    // The warp comes first because it moves the whole envelope; the tilt and equaliser added later
    // then stay at their own frequencies.
    s.shift_formants(f0, formant);
    if (std::fabs(rd_target - rd) > 0.01f)
        correct_glottal_shape(s, f0, rd, rd_target, nyquist);
    s.equalise(eq, strength, nyquist);
    s.store(buffer, n);
}

void shape_aspiration_filter_spectrum(float* buffer, int n, float f0, float formant, float ratio, float gain,
                                      const std::vector<float>& eq, float strength, float nyquist)
{
    filter_spectrum_scratch scratch;
    shape_aspiration_filter_spectrum(buffer, n, f0, formant, ratio, gain, eq, strength, nyquist, scratch);
}

void shape_aspiration_filter_spectrum(float* buffer, int n, float f0, float formant, float ratio, float gain,
                                      const std::vector<float>& eq, float strength, float nyquist,
                                      filter_spectrum_scratch& scratch)
{
    // At least two bins are needed, and a rejected call leaves the buffer untouched.
    if (n < 4 || !(nyquist > 0.0f))
        return;
    log_polar_spectrum s(buffer, n, nyquist, scratch);
    s.shift_formants(f0, formant);
    s.equalise(eq, strength, nyquist);
    // Doubling or halving the ratio already gives the full tilt of 1, while a ratio of 1 gives 0
    // and thus an even gain over all bins.
    const float tilt = std::min(std::fabs(std::log2(ratio)), 1.0f);
    const bool raised = ratio >= 1.0f;
    for (int k = 0; k < s.bins; ++k) {
        const float w = aspiration_weight(s.grid[static_cast<std::size_t>(k)], tilt, raised);
        float& l = s.magnitude[static_cast<std::size_t>(k)];
        // A boost is weighted as an exponent, a cut as a linear blend towards 1. With w = 0.7, a
        // gain of 2 gives a factor of about 1.62 and a gain of 0.5 gives 0.3 * 0.5 + 0.5 = 0.65.
        // The 1e-8 keeps the logarithm finite when gain is 0 and w is 1.
        if (gain >= 1.0f)
            l += static_cast<float>(w * std::log(gain + 1e-8));
        else
            l += static_cast<float>(std::log(static_cast<double>((1.0f - w) * (1.0f - gain)) + gain + 1e-8));
    }
    s.store(buffer, n);
}

} // namespace qlx
