// Per-frame transforms of the harmonic estimator: the initial noise/harmonic split, the raw
// estimates, the noise power per component and the resynthesis.
#include "engine/signal/errors.h"
#include "engine/signal/fft.h"
#include "engine/signal/harmonic_estimator.h"
#include "engine/signal/rounding.h"
#include "engine/signal/spectral_sums.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {
// Reads outside [0, nx) come back as zeros, so windows centred near either end of the signal may
// start at a negative index or run past nx.
void copy_segment(const float* x, int nx, int start, int count, float* out)
{
    for (int k = 0; k < count; ++k) {
        const int i = start + k;
        out[k] = i >= 0 && i < nx ? x[i] : 0.0f;
    }
}

// The DFT, the noise power and the resynthesis share this test, so a frame left out of the
// estimates is also left out of the rebuilt signal.
bool is_estimated(const float* f0n, const int* nhar, int l)
{
    return f0n[l] != 0.0f && nhar[l] > 0;
}

// Samples between frame l and its predecessor (the first frame uses the next one); one frame
// alone has no spacing.
int frame_spacing(const int* c, int nfrm, int l)
{
    if (nfrm < 2)
        return 0;
    return l == 0 ? c[1] - c[0] : c[l] - c[l - 1];
}

// The split's twelve working spectra, allocated once per call.
struct split_work {
    // Four periods of at most 2048 samples: sgm_harmonic_split caps T at 2048, and raising that
    // cap means raising this size too.
    static constexpr int size = 8192;
    std::vector<float> seg, w, ar, ai, br, bi, hr, hi, nr, ni, er, ei;
    split_work()
        : seg(size), w(size), ar(size), ai(size), br(size), bi(size), hr(size), hi(size), nr(size), ni(size),
          er(size), ei(size)
    {
    }
};

// Splits one segment of exactly four periods. The plain spectrum A and the Hann-windowed spectrum
// B give a first division by bin, the noise level under the harmonics then corrects it, and both
// parts are transformed back and overlap-added. The spectra in s are overwritten as it goes, er
// and ei serving three purposes in turn.
void split_voiced(split_work& s, int L, float* noise_out, float* harmonic_out, int start, int nx)
{
    const float step = static_cast<float>(2.0 * M_PI / L);
    float* windowed = s.er.data();
    for (int k = 0; k < L; ++k)
        windowed[k] = s.seg[k] * s.w[k];
    dsp_chirp_z(s.seg.data(), nullptr, s.ar.data(), s.ai.data(), L, step);
    dsp_chirp_z(windowed, nullptr, s.br.data(), s.bi.data(), L, step);
    for (int k = 0; k < L; ++k) {
        // With L = 4T, harmonic h falls on bin 4h. The Hann window makes B[k] about A[k] / 2 -
        // (A[k-1] + A[k+1]) / 4, so 2B[k] is the peak less the mean of its neighbours, and A - 2B
        // leaves about that mean as noise.
        const bool harmonic = k % 4 == 0;
        s.hr[k] = harmonic ? 2.0f * s.br[k] : 0.0f;
        s.hi[k] = harmonic ? 2.0f * s.bi[k] : 0.0f;
        s.nr[k] = s.ar[k] - s.hr[k];
        s.ni[k] = s.ai[k] - s.hi[k];
    }
    // Noise spectrum under the harmonics: the windowed noise-only signal, transformed again.
    dsp_chirp_z(s.nr.data(), s.ni.data(), s.er.data(), s.ei.data(), L, -step);
    // Only the real part of the inverse is kept. It needs the 1/L here because the transform pair
    // does not scale, and the window matches the one behind B, so the two levels compare.
    for (int k = 0; k < L; ++k)
        s.er[k] = s.er[k] / static_cast<float>(L) * s.w[k];
    dsp_chirp_z(s.er.data(), nullptr, s.er.data(), s.ei.data(), L, step);
    std::vector<float>& power = s.er;
    for (int k = 0; k < L; ++k)
        power[k] = s.er[k] * s.er[k] + s.ei[k] * s.ei[k];
    // The neighbouring bins give the noise magnitude q at a harmonic; bin 0 has no left neighbour
    // and uses its own. With |B| = 4 and q = 3, rho is 0.6 and sigma 0.8: the harmonic shrinks to
    // 0.8 of itself, and the noise gains 0.6 of that, 0.48 of the first value. The 1e-10 avoids 0
    // / 0 in silence.
    for (int k = 0; k < L; k += 4) {
        const float q = k > 0 && k < L - 1 ? std::sqrt((power[k - 1] + power[k + 1]) / 2.0f) : std::sqrt(power[k]);
        const float b2 = s.br[k] * s.br[k] + s.bi[k] * s.bi[k];
        const float rho = q / std::sqrt(b2 + q * q + 1e-10f);
        const float sigma = std::sqrt(1.0f - rho * rho);
        s.hr[k] *= sigma;
        s.hi[k] *= sigma;
        s.nr[k] += rho * s.hr[k];
        s.ni[k] += rho * s.hi[k];
    }
    dsp_chirp_z(s.nr.data(), s.ni.data(), s.nr.data(), nullptr, L, -step);
    dsp_chirp_z(s.hr.data(), s.hi.data(), s.hr.data(), nullptr, L, -step);
    for (int k = 0; k < L; ++k) {
        const int i = start + k;
        if (i < 0 || i >= nx)
            continue;
        noise_out[i] += s.nr[k] / static_cast<float>(L) * s.w[k];
        harmonic_out[i] += s.hr[k] / static_cast<float>(L) * s.w[k];
    }
}
} // namespace

int* sgm_harmonic_count(const float* f0n, int nfrm)
{
    // At least one element is requested, so nfrm = 0 does not turn into a zero-sized allocation.
    int* n = static_cast<int*>(sgm_calloc(static_cast<size_t>(nfrm > 1 ? nfrm : 1), sizeof(int)));
    // For example, f0n = 0.012 gives 0.5 / 0.012 = 41.67, hence 41 harmonics at or below half the
    // sample rate.
    for (int l = 0; l < nfrm; ++l)
        n[l] = f0n[l] != 0.0f ? static_cast<int>(std::floor(0.5f / f0n[l])) : 0;
    return n;
}

// Steps a window centre p through the signal, adds windowed noise and harmonic parts into the
// outputs, and finally divides by the summed windows. At least one frame is needed, since f0n[0]
// is read as soon as nx > 0.
void sgm_harmonic_split(const float* x, int nx, const int* c, const float* f0n, int nfrm, float* noise_out,
                        float* harmonic_out)
{
    std::fill(noise_out, noise_out + nx, 0.0f);
    std::fill(harmonic_out, harmonic_out + nx, 0.0f);
    // The tiny start value keeps the final division finite at samples where the summed windows are
    // zero.
    std::vector<float> weight(static_cast<size_t>(nx), 1e-10f);
    split_work s;
    int l = 0;
    for (int p = 0; p < nx;) {
        // Picks the first frame centred at or after p, or the last frame once p has passed them
        // all. l never moves back, which relies on ascending centres.
        while (l < nfrm - 1 && c[l] < p)
            ++l;
        // An f0n of 0 makes the quotient infinite, and the cap turns it into T = 2048, so unvoiced
        // stretches use the longest segment, 8192 samples.
        const int T = static_cast<int>(std::min(std::round(1.0 / static_cast<double>(f0n[l])), 2048.0));
        const int L = 4 * T;
        const int start = p - L / 2;
        copy_segment(x, nx, start, L, s.seg.data());
        for (int k = 0; k < L; ++k)
            s.w[k] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * M_PI * k / (L - 1))));
        int hop;
        // Without a pitch the windowed input goes to the noise whole; after the division by weight
        // it is the input again, and the harmonic part gets nothing.
        if (f0n[l] == 0.0f) {
            for (int k = 0; k < L; ++k) {
                const int i = start + k;
                if (i >= 0 && i < nx)
                    noise_out[i] += s.seg[k] * s.w[k];
            }
            hop = L / 4;
        } else {
            split_voiced(s, L, noise_out, harmonic_out, start, nx);
            // In effect min(T, 256): T = 256 gives L = 1024 and a hop of 256, T = 257 gives L =
            // 1028 and again 256.
            hop = L <= 1027 ? T : 256;
        }
        // Must add the same window that scaled the output in both branches, or the final division
        // would not restore the level.
        for (int k = 0; k < L; ++k) {
            const int i = start + k;
            if (i >= 0 && i < nx)
                weight[i] += s.w[k];
        }
        p += std::max(hop, 1);
    }
    for (int i = 0; i < nx; ++i) {
        noise_out[i] /= weight[i];
        harmonic_out[i] /= weight[i];
    }
}

// Evaluates a Hann-windowed segment around c[l] on a frequency grid of step f0, so output k + 1 is
// component k. Skipped frames, and components past the limits, leave re and im as the caller set
// them; g stays 0 for skipped frames.
float* sgm_harmonic_dft(const float* x, int nx, const int* c, const float* f0n, const int* nhar, int nfrm,
                        int half_integer, float* re, float* im, int W)
{
    float* g = sgm_zeroed_floats(nfrm);
    // Half-integer mode doubles the window to six periods, which halves the width of the spectral
    // peaks.
    const double periods = half_integer ? 6.0 : 3.0;
    for (int l = 0; l < nfrm; ++l) {
        if (!is_estimated(f0n, nhar, l))
            continue;
        const int m = sgm_round_half_away(periods / f0n[l]);
        std::vector<float> sr(static_cast<size_t>(m)), si(static_cast<size_t>(m), 0.0f);
        copy_segment(x, nx, c[l] - m / 2, m, sr.data());
        float sum = 0.0f;
        float sum_sq = 0.0f;
        for (int j = 0; j < m; ++j) {
            const float w = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * M_PI * j / (m - 1))));
            sum += w;
            sum_sq += w * w;
            sr[j] *= w;
            // Multiplying by e^(i pi f0n j) moves the spectrum up by f0 / 2, so grid point k + 1
            // reads the component at (k + 1/2) f0.
            if (half_integer) {
                const float a = static_cast<float>(M_PI) * f0n[l] * static_cast<float>(j);
                si[j] = sr[j] * std::sin(a);
                sr[j] = sr[j] * std::cos(a);
            }
        }
        const float step = static_cast<float>(2.0 * M_PI) * f0n[l];
        dsp_chirp_z(sr.data(), si.data(), sr.data(), si.data(), m, step);
        for (int k = 0; k < nhar[l] && k < W && k + 1 < m; ++k) {
            // Moves the phase reference from the segment's start to c[l]. It must use the same
            // integer m / 2 as the copy: at f0n = 0.01, m = 300 and the first harmonic turns by
            // 150 * 0.01 * 2 pi = 3 pi.
            const float theta = (static_cast<float>(k + 1) - 0.5f * static_cast<float>(half_integer)) *
                                static_cast<float>(m / 2) * step;
            const float cs = std::cos(theta);
            const float sn = std::sin(theta);
            // A cosine of amplitude A contributes A * sum / 2 at its frequency, so 2 / sum gives
            // back A.
            re[l * W + k] = (sr[k + 1] * cs - si[k + 1] * sn) * 2.0f / sum;
            im[l * W + k] = (sr[k + 1] * sn + si[k + 1] * cs) * 2.0f / sum;
        }
        // White noise of variance v adds an expected squared error of v * g to a complex estimate.
        // For the Hann window g is about 6 / m, or 0.02 at m = 300.
        g[l] = 4.0f * sum_sq / (sum * sum);
    }
    return g;
}

// Measures noise power around each component from a Blackman-windowed FFT, then averages it over
// neighbouring frames. White noise of variance v gives about v, the scale that g from
// sgm_harmonic_dft applies to.
void sgm_harmonic_noise_psd(const float* s, int nx, const int* c, const float* f0n, const int* nhar, int nfrm,
                            int half_width_samples, float* D, int W)
{
    // -1 marks a component without a measurement; the averaging below takes positive values only,
    // so such gaps do not pull the mean down.
    std::vector<float> raw(static_cast<size_t>(nfrm) * W, -1.0f);
    for (int l = 0; l < nfrm; ++l) {
        if (!is_estimated(f0n, nhar, l))
            continue;
        const int n = sgm_round_half_away(4.0 / f0n[l]);
        const int nfft = 1 << static_cast<int>(std::ceil(std::log2(static_cast<double>(std::max(n, 2)))));
        std::vector<float> seg(static_cast<size_t>(nfft), 0.0f), re(static_cast<size_t>(nfft)),
            im(static_cast<size_t>(nfft)), work(static_cast<size_t>(2 * nfft));
        copy_segment(s, nx, c[l] - n / 2, n, seg.data());
        float energy = 0.0f;
        for (int j = 0; j < n; ++j) {
            const float w = j == 0 ? -1.4901161e-8f
                                   : static_cast<float>(0.42 - 0.5 * std::cos(2.0 * M_PI * j / n) +
                                                        0.08 * std::cos(4.0 * M_PI * j / n));
            energy += w * w;
            seg[j] *= w;
        }
        dsp_fft(seg.data(), nullptr, re.data(), im.data(), nfft, work.data(), -1.0f);
        for (int k = 0; k <= nfft / 2; ++k)
            re[k] = re[k] * re[k] + im[k] * im[k];
        const float t = static_cast<float>(nfft) * f0n[l];
        for (int j = 0; j < nhar[l] && j < W; ++j) {
            const float u = static_cast<float>(j + 1) * t;
            // The band reaches one f0 to either side. At f0n = 0.01, n = 400, nfft = 512 and t =
            // 5.12, so the first component averages bins 0 to 10. It also covers the half-integer
            // position, so no mode flag is needed.
            const int lo = static_cast<int>(std::max(u - t, 0.0f));
            const int hi = static_cast<int>(std::min(u + t, static_cast<float>(nfft / 2)));
            // Happens when the band lies wholly above half the sample rate; the component keeps
            // its -1.
            if (hi < lo)
                continue;
            float sum = 0.0f;
            for (int k = lo; k <= hi; ++k)
                sum += re[k];
            raw[static_cast<size_t>(l) * W + j] = sum / (static_cast<float>(hi - lo + 1) * energy);
        }
    }
    std::fill(D, D + static_cast<size_t>(nfrm) * W, 0.0f);
    for (int l = 0; l < nfrm; ++l) {
        // Turns the half-width from samples into frames: 480 samples at a spacing of 100 give d =
        // 4, up to nine frames. The floor of 1 avoids dividing by zero for a single frame.
        const int d = half_width_samples / std::max(frame_spacing(c, nfrm, l), 1);
        for (int j = 0; j < nhar[l] && j < W; ++j) {
            float sum = 0.0f;
            int count = 0;
            for (int i = std::max(l - d, 0); i <= std::min(l + d, nfrm - 1); ++i) {
                const float v = raw[static_cast<size_t>(i) * W + j];
                if (v > 0.0f) {
                    sum += v;
                    ++count;
                }
            }
            // A component with no measurement of its own still gets its neighbours' mean, and 0
            // only when the whole window has none.
            D[static_cast<size_t>(l) * W + j] = count > 0 ? sum / static_cast<float>(count) : 0.0f;
        }
    }
}

// Overlap-adds a Hann-windowed sum of cosines per estimated frame; the result covers nx samples
// and is zero where no such frame reaches.
float* sgm_harmonic_resynth(const float* re, const float* im, const int* nhar, int nfrm, const int* c,
                            const float* f0n, int half_integer, int nx, int W)
{
    float* out = sgm_zeroed_floats(nx);
    for (int l = 0; l < nfrm; ++l) {
        if (!is_estimated(f0n, nhar, l))
            continue;
        int q;
        // The window runs from the previous centre to the next, so evenly spaced frames overlap by
        // half and their Hann windows sum to about one. The first and last frames double their one
        // known spacing.
        if (nfrm < 2)
            q = sgm_round_half_away((half_integer ? 6.0 : 3.0) / f0n[l]); // one frame spans its analysis window
        else if (l == nfrm - 1)
            q = 2 * (c[l] - c[l - 1]);
        else
            q = l == 0 ? 2 * (c[1] - c[0]) : c[l + 1] - c[l - 1];
        const int count = std::min(nhar[l], W);
        std::vector<float> freq(static_cast<size_t>(count)), amp(static_cast<size_t>(count)),
            phase(static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            const float a = re[static_cast<size_t>(l) * W + k];
            const float b = im[static_cast<size_t>(l) * W + k];
            // In cycles per sample, by the same formula as the phase turn in sgm_harmonic_dft; the
            // two must change together.
            freq[k] = (static_cast<float>(k + 1) - 0.5f * static_cast<float>(half_integer)) * f0n[l];
            amp[k] = std::sqrt(a * a + b * b);
            phase[k] = std::atan2(b, a);
        }
        float* y = dsp_cosine_sum(freq.data(), amp.data(), phase.data(), count, 1, q);
        for (int j = 0; j < q; ++j) {
            // Sample q / 2 lands on c[l], the instant the estimated phases refer to.
            const int i = c[l] - q / 2 + j;
            if (i >= 0 && i < nx)
                out[i] += y[j] * static_cast<float>(0.5 * (1.0 - std::cos(2.0 * M_PI * j / (q - 1))));
        }
        std::free(y);
    }
    return out;
}
