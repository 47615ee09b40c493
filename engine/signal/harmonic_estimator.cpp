/*
 * Estimates the complex amplitude of each harmonic in each frame of a signal and returns what
 * remains after resynthesis. Raw amplitudes from a harmonic transform are turned back by the
 * accumulated phase of the fundamental, so that steady harmonics vary slowly and can be smoothed
 * across frames. Each pass fuses the raw values with a local prior, weighted by the noise
 * estimate, restores the phase and subtracts the resynthesis; the residual then supplies the next
 * pass's noise estimate. Tracks are stored frame by frame in rows of W values, the largest
 * harmonic count.
 */
#include "engine/signal/harmonic_estimator.h"

#include "engine/signal/input_checks.h"
#include "engine/signal/interpolation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {
using track = std::vector<float>;

// Turns component k by (k + 1) phi, or by (2k + 1) phi in half-integer mode, where phi is built
// from half turns and the result is k + 0.5 full turns. A direction of -1 reverses the rotation.
// Angles advance by complex multiplication, so no sine or cosine is computed per harmonic.
void rotate_components(const float* cos_phase, const float* sin_phase, int nfrm, float* re, float* im,
                       int half_integer, int W, float direction)
{
    for (int l = 0; l < nfrm; ++l) {
        const float c1 = cos_phase[l];
        const float s1 = direction * sin_phase[l];
        float step_c = c1;
        float step_s = s1;
        if (half_integer) {
            // Double-angle formulas: the step becomes 2 phi, so the angles run phi, 3 phi, 5 phi.
            step_c = c1 * c1 - s1 * s1;
            step_s = 2.0f * c1 * s1;
        }
        float rc = c1;
        float rs = s1;
        for (int k = 0; k < W; ++k) {
            float& a = re[static_cast<size_t>(l) * W + k];
            float& b = im[static_cast<size_t>(l) * W + k];
            // Held in a temporary because the imaginary part still needs the old real part; next_c
            // does the same for the rotating factor.
            const float ra = a * rc - b * rs;
            b = a * rs + b * rc;
            a = ra;
            const float next_c = rc * step_c - rs * step_s;
            rs = rc * step_s + rs * step_c;
            rc = next_c;
        }
    }
}

// The f0 track through every frame: voiced values joined linearly, held flat before the first
// and after the last; all zero when no frame is voiced.
track interpolated_f0n(const float* f0, int nfrm, float fs)
{
    std::vector<float> px, py;
    for (int l = 0; l < nfrm; ++l) {
        if (f0[l] != 0.0f) {
            px.push_back(static_cast<float>(l));
            py.push_back(f0[l]);
        }
    }
    track f0n(static_cast<size_t>(nfrm), 0.0f);
    if (px.empty())
        return f0n;
    // Extra knots at 0 and nfrm repeat the end values, which holds the track flat there. For f0 of
    // 0, 100, 0, 120 the knots 0, 1, 3, 4 carry 100, 100, 120, 120, and the frames read 100, 100,
    // 110, 120.
    px.insert(px.begin(), 0.0f);
    py.insert(py.begin(), py.front());
    px.push_back(static_cast<float>(nfrm));
    py.push_back(py.back());
    std::vector<float> q(static_cast<size_t>(nfrm));
    for (int l = 0; l < nfrm; ++l)
        q[l] = static_cast<float>(l);
    float* v = dsp_interp_linear(px.data(), py.data(), static_cast<int>(px.size()), q.data(), nfrm);
    // Dividing by the sampling rate turns Hz into cycles per sample.
    for (int l = 0; l < nfrm; ++l)
        f0n[l] = v[l] / fs;
    std::free(v);
    return f0n;
}

// Working set of one estimate. x, c and nhar are borrowed from the caller. The raw tracks stay
// demodulated throughout, while re and im are demodulated only for fusion and carry their true
// phase between passes.
struct estimator_state {
    int nx, nfrm, W;
    const float* x;
    const int* c;
    const int* nhar;
    int half_integer;
    track re_raw, im_raw, re, im, D, g, cos_phase, sin_phase;
    std::vector<int> h1, h2;

    // Needs re and im remodulated, since the resynthesis has to line up with the signal's phase.
    track residual(const float* f0n_resynth) const
    {
        float* y = sgm_harmonic_resynth(re.data(), im.data(), nhar, nfrm, c, f0n_resynth, half_integer, nx, W);
        track r(static_cast<size_t>(nx));
        for (int i = 0; i < nx; ++i)
            r[i] = x[i] - y[i];
        std::free(y);
        return r;
    }
};

// A sign of -1 adds b back.
void subtract(track& a, const track& b, float sign)
{
    for (size_t i = 0; i < a.size(); ++i)
        a[i] -= sign * b[i];
}

// One smoothing pass on one part (real or imaginary). The first pass takes its prior from the
// raw estimates with the noise subtracted from their variance; later ones from the current track.
void fuse_part(estimator_state& s, track& raw, track& current, bool first)
{
    const size_t size = raw.size();
    track mean(size), md(size), vd(size);
    // The moving mean is removed first, so the prior's mean and variance describe deviations from
    // the local trend instead of the trend itself.
    sgm_track_moving_stats((first ? raw : current).data(), s.W, s.nfrm, s.h1.data(), mean.data(), nullptr);
    subtract(raw, mean, 1.0f);
    if (!first)
        subtract(current, mean, 1.0f);
    sgm_track_moving_stats((first ? raw : current).data(), s.W, s.nfrm, s.h1.data(), md.data(), vd.data());
    if (first) {
        for (int l = 0; l < s.nfrm; ++l)
            for (int k = 0; k < s.W; ++k) {
                const size_t i = static_cast<size_t>(l) * s.W + k;
                // The spread of raw estimates includes noise, whose share in one of the two parts
                // is half of D times g. The absolute value keeps the result non-negative when
                // noise exceeds the spread: 0.2 less 0.5 gives 0.3.
                vd[i] = std::fabs(vd[i] - s.D[i] * s.g[l] * 0.5f);
            }
        // A separate buffer is needed because the moving statistics still read earlier frames
        // after writing them.
        track smoothed(size);
        sgm_track_moving_stats(vd.data(), s.W, s.nfrm, s.h2.data(), smoothed.data(), nullptr);
        vd.swap(smoothed);
    }
    // Cleared only after the prior has been taken from it; on the first pass this also gives the
    // track its size.
    current.assign(size, 0.0f);
    sgm_track_fuse(raw.data(), md.data(), vd.data(), s.D.data(), s.g.data(), s.nfrm, s.W, current.data());
    // The trend returns to both tracks; raw must be restored because the next pass starts from it
    // again.
    subtract(current, mean, -1.0f);
    subtract(raw, mean, -1.0f);
}
} // namespace

sgm_harmonic_estimate_options sgm_harmonic_estimate_defaults()
{
    return {5, 0, 5, 0.026f};
}

// Windows are cut at the track's ends and n counts the frames really used: half width 2 at frame 0
// averages frames 0 to 2. The variance is the unbiased one, so 1, 2, 3 gives 1. Either output may
// be null, but neither may overlap the input.
void sgm_track_moving_stats(const float* tracks, int W, int nfrm, const int* half_width, float* mean,
                            float* variance)
{
    for (int l = 0; l < nfrm; ++l) {
        const int first = std::max(l - half_width[l], 0);
        const int last = std::min(l + half_width[l], nfrm - 1);
        const float n = static_cast<float>(last - first + 1);
        for (int k = 0; k < W; ++k) {
            float sum = 0.0f;
            float sum_sq = 0.0f;
            for (int i = first; i <= last; ++i) {
                const float v = tracks[static_cast<size_t>(i) * W + k];
                sum += v;
                sum_sq += v * v;
            }
            const float m = sum / n;
            const size_t at = static_cast<size_t>(l) * W + k;
            if (mean != nullptr)
                mean[at] = m;
            // A window of one frame shows no spread.
            if (variance != nullptr)
                variance[at] = n > 1.0f ? (sum_sq / n - m * m) * n / (n - 1.0f) : 0.0f;
        }
    }
}

// Weights raw value and prior mean by inverse variance. Raw 2 with noise variance 1 and prior mean
// 0 with variance 3 give 1.5. The small constants prevent division by zero; a prior variance of
// zero pulls the result almost wholly to the prior mean, unless the noise is zero too.
void sgm_track_fuse(const float* raw, const float* prior_mean, const float* prior_var, const float* D,
                    const float* g, int nfrm, int W, float* out)
{
    for (int l = 0; l < nfrm; ++l) {
        for (int k = 0; k < W; ++k) {
            const size_t i = static_cast<size_t>(l) * W + k;
            const float a = 1.0f / (g[l] * D[i] * 0.5f + 1e-12f);
            const float b = 1.0f / (prior_var[i] + 1e-12f);
            out[i] = (raw[i] * a + prior_mean[i] * b) / (a + b);
        }
    }
}

// Works in place and removes the phase advance between frames, without which averaging
// neighbouring frames would cancel a steady harmonic.
void sgm_harmonic_demodulate(const float* cos_phase, const float* sin_phase, int nfrm, float* re, float* im,
                             int half_integer, int W)
{
    rotate_components(cos_phase, sin_phase, nfrm, re, im, half_integer, W, -1.0f);
}

// Undoes sgm_harmonic_demodulate when given the same phases and mode.
void sgm_harmonic_remodulate(const float* cos_phase, const float* sin_phase, int nfrm, float* re, float* im,
                             int half_integer, int W)
{
    rotate_components(cos_phase, sin_phase, nfrm, re, im, half_integer, W, 1.0f);
}

// The returned residual holds nx samples and belongs to the caller. Amplitudes are written only
// when both out_re and out_im are given, and row l of each needs room for nhar[l] values.
float* sgm_harmonic_estimate(const float* x, int nx, const int* c, const float* f0, const int* nhar, int nfrm,
                             float fs, sgm_harmonic_estimate_options options, float** out_re, float** out_im)
{
    const char* name = "sgm_harmonic_estimate";
    sgm_require_signal(x, nx, 1, name);
    sgm_require_f0_track(f0, nfrm, fs, name);
    for (int l = 0; l < nfrm; ++l) {
        sgm_require(nhar[l] >= 0, name, "a harmonic count is negative");
        sgm_require(l == 0 || c[l] > c[l - 1], name, "the frame centres do not ascend");
    }
    estimator_state s;
    s.x = x;
    s.nx = nx;
    s.c = c;
    s.nhar = nhar;
    s.nfrm = nfrm;
    s.half_integer = options.half_integer ? 1 : 0;
    s.W = *std::max_element(nhar, nhar + nfrm);
    const size_t size = static_cast<size_t>(nfrm) * static_cast<size_t>(s.W);
    // Analysis uses the gap-free track, so unvoiced frames between voiced ones still get a
    // frequency; f0n_r keeps their zeros.
    const track f0n_i = interpolated_f0n(f0, nfrm, fs);
    track f0n_r(static_cast<size_t>(nfrm));
    for (int l = 0; l < nfrm; ++l)
        f0n_r[l] = f0[l] / fs;
    // Converts the noise time from seconds to samples: 0.02 s at 16000 Hz is 320.
    const int S = static_cast<int>(std::round(fs * options.noise_time));

    track noise(static_cast<size_t>(nx)), harmonic(static_cast<size_t>(nx));
    sgm_harmonic_split(x, nx, c, f0n_i.data(), nfrm, noise.data(), harmonic.data());
    // Half-integer components lie midway between the harmonics, so for them the harmonic part is
    // the disturbance that the first noise estimate measures.
    track r = s.half_integer ? harmonic : noise;
    s.D.assign(size, 0.0f);
    sgm_harmonic_noise_psd(r.data(), nx, c, f0n_i.data(), nhar, nfrm, S, s.D.data(), s.W);
    s.re_raw.assign(size, 0.0f);
    s.im_raw.assign(size, 0.0f);
    float* g = sgm_harmonic_dft(x, nx, c, f0n_i.data(), nhar, nfrm, s.half_integer, s.re_raw.data(),
                                s.im_raw.data(), s.W);
    s.g.assign(g, g + nfrm);
    std::free(g);

    s.cos_phase.resize(static_cast<size_t>(nfrm));
    s.sin_phase.resize(static_cast<size_t>(nfrm));
    const float turn = s.half_integer ? 3.1415927f : 6.2831855f;
    float phi = 0.0f;
    for (int l = 0; l < nfrm; ++l) {
        // Frame 0 has no predecessor and borrows the spacing to frame 1; a lone frame gets phase
        // 0. At 0.01 cycles per sample and 80 samples between centres, phi grows by 0.8 turn per
        // frame. The starting offset does no harm, because remodulation applies the same angle in
        // reverse.
        const int spacing = nfrm < 2 ? 0 : (l == 0 ? c[1] - c[0] : c[l] - c[l - 1]);
        phi = (l == 0 ? 0.0f : phi) + turn * f0n_i[l] * static_cast<float>(spacing);
        s.cos_phase[l] = std::cos(phi);
        s.sin_phase[l] = std::sin(phi);
    }
    sgm_harmonic_demodulate(s.cos_phase.data(), s.sin_phase.data(), nfrm, s.re_raw.data(), s.im_raw.data(),
                            s.half_integer, s.W);
    // Five smoothing frames make a window of 11 frames, or 21 in half-integer mode, where the
    // variance window also widens from 3 frames to 9.
    s.h1.assign(static_cast<size_t>(nfrm), std::max(options.smoothing_frames, 0) * (1 + s.half_integer));
    s.h2.assign(static_cast<size_t>(nfrm), 1 + 3 * s.half_integer);

    const float* f0n_resynth = s.half_integer ? f0n_r.data() : f0n_i.data();
    // At least one pass runs, since re and im are first filled there.
    for (int pass = 0; pass < std::max(options.iterations, 1); ++pass) {
        const bool first = pass == 0;
        if (!first) {
            // Noise is measured again on the last residual, and the amplitudes, remodulated at the
            // end of the previous pass, are turned back to match the raw tracks.
            sgm_harmonic_noise_psd(r.data(), nx, c, f0n_i.data(), nhar, nfrm, S, s.D.data(), s.W);
            sgm_harmonic_demodulate(s.cos_phase.data(), s.sin_phase.data(), nfrm, s.re.data(), s.im.data(),
                                    s.half_integer, s.W);
        }
        fuse_part(s, s.re_raw, s.re, first);
        fuse_part(s, s.im_raw, s.im, first);
        sgm_harmonic_remodulate(s.cos_phase.data(), s.sin_phase.data(), nfrm, s.re.data(), s.im.data(),
                                s.half_integer, s.W);
        r = s.residual(f0n_resynth);
    }
    if (out_re != nullptr && out_im != nullptr) {
        for (int l = 0; l < nfrm; ++l)
            for (int k = 0; k < nhar[l]; ++k) {
                out_re[l][k] = s.re[static_cast<size_t>(l) * s.W + k];
                out_im[l][k] = s.im[static_cast<size_t>(l) * s.W + k];
            }
    }
    float* residual = static_cast<float*>(sgm_malloc(sizeof(float) * static_cast<size_t>(nx)));
    std::copy(r.begin(), r.end(), residual);
    return residual;
}
