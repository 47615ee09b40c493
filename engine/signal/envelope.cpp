/*
 * Derives spectral envelopes, phases and noise ratios from the amplitudes of a harmonic series.
 * For an envelope, the harmonics are drawn as peaks on a spectrum grid, smoothed through the
 * cepstrum and converted to decibels. The noise ratio turns that envelope into power, samples it
 * on a warped frequency axis and compares it with the frame's noise envelope. The phase path is
 * separate and works from logarithms of the amplitudes. Returned arrays are the caller's to free.
 */
#include "engine/signal/envelope.h"

#include "engine/signal/cepstrum.h"
#include "engine/signal/errors.h"
#include "engine/signal/frame.h"
#include "engine/signal/interpolation.h"
#include "engine/signal/real_fft.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
// Transform size for an envelope of `count` harmonics: at least 64 and four times the next
// power of two above the count.
int envelope_fft_size(int count)
{
    // 40 harmonics give log2 + 2 = 7.3, rounded up to 8, so 256. The max(count, 1) keeps the
    // logarithm finite for an empty series.
    const double exponent = std::ceil(std::log2(static_cast<double>(std::max(count, 1))) + 2.0);
    return std::max(1 << static_cast<int>(exponent), 64);
}

double dirichlet(double v, int length)
{
    const double s = std::sin(v / 2.0);
    // Towards v = 0 the ratio tends to length; dividing there would give 0 / 0 at a peak's centre.
    if (std::fabs(s) < 1e-4)
        return length;
    return std::sin(v * length / 2.0) / s;
}
} // namespace

float* sgm_warped_axis(int count, float low, float high, float warp)
{
    auto mel = [warp](double f) { return 5000.0 * std::log(1.0 + f / warp); };
    const float m_low = static_cast<float>(mel(low));
    // high itself is left out. With low = 0, high = warp and 4 points, the axis is 0, 0.19, 0.41
    // and 0.68 times warp, so the points spread out towards the top.
    const double step = (mel(high) - m_low) / count;
    float* axis = sgm_zeroed_floats(count);
    for (int i = 0; i < count; ++i)
        axis[i] = static_cast<float>(warp * (std::exp((m_low + i * step) * 2e-4) - 1.0));
    return axis;
}

float* sgm_sample_spectrum(const float* spectrum, int bins, const float* axis, int points, float limit)
{
    float* out = sgm_zeroed_floats(points);
    const float scale = static_cast<float>(bins) / limit;
    for (int i = 0; i < points; ++i) {
        const float a = i == 0 ? 0.0f : axis[i - 1];
        float b;
        if (i + 1 < points)
            b = axis[i + 1];
        else
            b = i > 0 ? 2.0f * axis[i] - axis[i - 1] : 2.0f * axis[i];
        const int c = std::clamp(static_cast<int>(a * scale), 0, bins - 1);
        const int d = std::clamp(static_cast<int>(b * scale + 1.0f), 0, bins - 1);
        if (i > 0 && c == d) {
            out[i] = out[i - 1];
            continue;
        }
        // bins must be at least 3 for this clamp to have a valid range.
        const int m = std::clamp(static_cast<int>((c + d) * 0.5f), 1, bins - 2);
        const int w = std::max(m - c, 1);
        float sum = 0.0f;
        // Triangular weights: c = 10 and d = 15 give m = 12 and w = 2, so weights 1, 2, 3, 2, 1
        // with a sum of 9, which is (w + 1) squared. Indices past an end reuse the edge bin.
        for (int k = -w; k <= w; ++k) {
            const int bin = std::clamp(m + k, 0, bins - 1);
            sum += static_cast<float>(w + 1 - std::abs(k)) * spectrum[bin];
        }
        out[i] = sum / static_cast<float>((w + 1) * (w + 1));
    }
    return out;
}

float* sgm_resample_to_grid(const float* x, const float* y, int pairs, int n, float limit)
{
    float* grid = sgm_zeroed_floats(n);
    for (int i = 0; i < n; ++i)
        grid[i] = static_cast<float>(i) * limit / static_cast<float>(n);
    float* out = dsp_interp_linear(x, y, pairs, grid, n);
    std::free(grid);
    return out;
}

float* sgm_peak_spectrum(const float* amplitudes, int count, int n, float f0_norm)
{
    const int bins = n / 2 + 1;
    float* out = sgm_zeroed_floats(bins);
    // Three periods of a raised-cosine window, whose spectrum is the sum of the three dirichlet
    // terms below. f0_norm is a divisor and must be above 0.
    const int length = static_cast<int>(3.0f / f0_norm);
    const double r = 2.0 * M_PI / length;
    const int half_width = static_cast<int>(std::ceil(1.5f * static_cast<float>(n) * f0_norm));
    for (int i = 0; i < count; ++i) {
        const float h = static_cast<float>(i + 1) * f0_norm;
        const int centre = static_cast<int>(std::round(static_cast<float>(n) * h));
        const int from = std::max(centre - half_width, 0);
        const int to = std::min(centre + half_width + 1, bins);
        for (int k = from; k < to; ++k) {
            const double u = 2.0 * M_PI * (static_cast<double>(k) / n - h);
            const double w = 0.5 * dirichlet(u, length) + 0.25 * dirichlet(u - r, length) +
                             0.25 * dirichlet(u + r, length);
            // Neighbouring peaks are joined by the larger value and not summed. Negative side
            // lobes drop out because out starts at 0.
            out[k] = std::max(out[k], static_cast<float>(w * amplitudes[i]));
        }
    }
    // Cancels the effect of the window length: at f0_norm = 0.01 a peak is 0.5 * 300 = 150 times
    // its amplitude, and 1.5 times after scaling.
    for (int k = 0; k < bins; ++k)
        out[k] *= f0_norm;
    return out;
}

float* sgm_harmonic_envelope(const float* amplitudes, int count, int n, float f0_norm)
{
    if (count <= 0)
        return sgm_zeroed_floats(n);
    const float peak = *std::max_element(amplitudes, amplitudes + count);
    const float c = std::log(peak);
    float* a = sgm_zeroed_floats(count);
    for (int i = 0; i < count; ++i) {
        // Levels are relative to the peak. A level of -14 becomes -12 here, and the loop after
        // smoothing turns -12 back into -14. An amplitude of 0 beside a nonzero peak passes
        // through minus infinity and comes out as 0.
        float d = std::log(amplitudes[i]) - c;
        if (d <= -10.0f)
            d = (d + 10.0f) * 0.5f - 10.0f; // deep valleys are compressed before smoothing
        a[i] = std::exp(d);
    }
    float* p = sgm_peak_spectrum(a, count, n, f0_norm);
    float* e = dsp_cepstral_smooth(p, n, count, nullptr, f0_norm);
    for (int k = 0; k <= n / 2; ++k) {
        float v = e[k];
        if (v <= -10.0f)
            v = (v + 10.0f) * 2.0f - 10.0f;
        // The factor is 20 / ln 10, from natural logarithm to decibels. Only bins 0 to n / 2 are
        // converted; the upper ones stay as the smoother returned them.
        e[k] = static_cast<float>((v + c) * 8.685889611636938);
    }
    std::free(a);
    std::free(p);
    return e;
}

float* sgm_minimum_phase(const float* amplitudes, int count)
{
    float* phases = sgm_zeroed_floats(std::max(count, 0));
    sgm_minimum_phase_scratch scratch;
    sgm_minimum_phase_into(amplitudes, count, phases, scratch);
    return phases;
}

void sgm_minimum_phase_into(const float* amplitudes, int count, float* phases, sgm_minimum_phase_scratch& scratch)
{
    if (count <= 0)
        return;
    const int n = envelope_fft_size(count);
    const int d = n / 2;
    // Every buffer starts zeroed, as fresh ones would.
    const auto zeroed = [](std::vector<float>& v, int size) {
        // assign keeps the vector's capacity, so a scratch reused at the same size does not
        // allocate again. Calls running at once need separate ones.
        v.assign(static_cast<std::size_t>(size), 0.0f);
        return v.data();
    };
    float* positions = zeroed(scratch.positions, count + 1);
    float* logs = zeroed(scratch.logs, count + 1);
    for (int j = 0; j <= count; ++j)
        positions[j] = static_cast<float>(j) * static_cast<float>(d) / static_cast<float>(count + 1);
    for (int j = 1; j <= count; ++j)
        logs[j] = std::log(amplitudes[j - 1] + 1e-10f);
    // Zero frequency has no harmonic, so it repeats the first one's level.
    logs[0] = logs[1];

    float* bins = zeroed(scratch.bins, d + 1);
    for (int k = 0; k <= d; ++k)
        bins[k] = static_cast<float>(k);
    float* half = zeroed(scratch.half, d + 1);
    dsp_interp_uniform_into(logs, count + 1, bins, d + 1, 0.0f, static_cast<float>(d), half);
    float* spectrum = zeroed(scratch.spectrum, n);
    for (int k = 0; k <= d; ++k)
        spectrum[k] = half[k];
    for (int k = 1; k < d; ++k)
        spectrum[n - k] = spectrum[k];

    // The log spectrum is real and even: real transforms give the real cepstrum and the
    // imaginary part of the folded cepstrum's spectrum.
    float* work = zeroed(scratch.work, n);
    float* zeros = zeroed(scratch.zeros, d + 1);
    float* cepstrum = zeroed(scratch.cepstrum, n);
    dsp_rfft_inverse(spectrum, zeros, n, cepstrum, work);
    // Folding doubles lags 1 to d and clears those from d + 2 on. The result is no longer even, so
    // its transform has an imaginary part, which is the phase phi.
    for (int k = 1; k <= d; ++k)
        cepstrum[k] *= 2.0f;
    for (int k = d + 2; k < n; ++k)
        cepstrum[k] = 0.0f;
    float* folded_re = zeroed(scratch.folded_re, d + 1);
    float* phi = zeroed(scratch.phi, d + 1);
    dsp_rfft_forward(cepstrum, n, folded_re, phi, work);
    // positions + 1 skips the zero-frequency entry, so phases[0] belongs to the first harmonic.
    dsp_interp_uniform_into(phi, d + 1, positions + 1, count, 0.0f, static_cast<float>(d + 1), phases);
}

float* sgm_frame_noise_ratio(const sgm_member_table* frame, const sgm_member_table* config, int as_fraction)
{
    const float* f0 = sgm_member_float(frame, SGM_FRM_F0);
    const auto* harmonics = static_cast<const sgm_harmonics*>(sgm_member_table_get(frame, SGM_FRM_HARMONICS));
    const auto* noise = static_cast<const sgm_noise*>(sgm_member_table_get(frame, SGM_FRM_NOISE));
    const float* warp = sgm_member_float(config, SGM_CFG_WARP_FREQUENCY);
    const float* nyquist = sgm_member_float(config, SGM_CFG_NYQUIST);
    if (f0 == nullptr || harmonics == nullptr || noise == nullptr || warp == nullptr || nyquist == nullptr)
        return nullptr;
    const int count = harmonics->count;
    const int n = envelope_fft_size(count);
    // Half of f0 over the Nyquist frequency is f0 over the sample rate: 200 at 20000 gives 0.005.
    float* envelope = sgm_harmonic_envelope(harmonics->amplitudes, count, n, *f0 / *nyquist * 0.5f);
    for (int k = 0; k <= n / 2; ++k) {
        const double magnitude = std::pow(10.0, envelope[k] / 20.0);
        envelope[k] = static_cast<float>(0.5 * magnitude * magnitude);
    }
    float* axis = sgm_warped_axis(noise->envelope_size, 0.0f, *nyquist, *warp);
    float* harmonic_power = sgm_sample_spectrum(envelope, n / 2 + 1, axis, noise->envelope_size, *nyquist);
    for (int i = 0; i < noise->envelope_size; ++i) {
        const float g = noise->envelope[i];
        // With harmonic power 9 and g = 0 dB, the fraction is 1 / (9 + 1) = 0.1, the noise share
        // of the total; the other form gives 9.5 dB of harmonics over noise.
        if (as_fraction)
            harmonic_power[i] = static_cast<float>(1.0 / (harmonic_power[i] * std::pow(10.0, -g / 10.0) + 1.0));
        else
            harmonic_power[i] = static_cast<float>(10.0 * std::log10(harmonic_power[i]) - g);
    }
    std::free(envelope);
    std::free(axis);
    return harmonic_power;
}
