/*
 * Smooths a harmonic spectrum into a log envelope by weighting its cepstrum, and measures the
 * frequency of one component of a signal. The smoother hands its shrunken work block back as the
 * result, so the caller frees it. The estimator holds window tables made once for a target
 * frequency; estimates only read them, until the delete call releases them.
 */
#include "engine/signal/cepstrum.h"

#include "engine/signal/errors.h"
#include "engine/signal/fast_math.h"
#include "engine/signal/fft.h"
#include "engine/signal/interpolation.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {
// Makes x[0 .. len) symmetric about len/2 from its first half (the middle copied from its left
// neighbour for even lengths).
void mirror(float* x, int len)
{
    const int h = len / 2;
    if (len % 2 == 0 && h >= 1)
        x[h] = x[h - 1];
    for (int k = h + 1; k < len; ++k)
        x[k] = x[len - k];
}
} // namespace

float* dsp_cepstral_smooth(const float* spectrum, int len, int harmonic_count, float* cepstrum, float nu0)
{
    const int h = len / 2;
    // One block for envelope, cepstrum and transform workspace (len, len and 2 * len floats). The
    // envelope sits at its start, so the realloc at the end can return it.
    float* work = static_cast<float*>(sgm_calloc(4 * static_cast<size_t>(len), sizeof(float)));
    float* envelope = work;
    float* fft_work = work + 2 * len;
    std::memcpy(envelope, spectrum, sizeof(float) * static_cast<size_t>(h + 1));

    // Below the fundamental, bins are replaced by their mirror images about half of it.
    const int e = static_cast<int>(std::ceil(static_cast<float>(len) * nu0));
    if (e > 1) {
        for (int i = 0; i < e / 2; ++i)
            envelope[i] = envelope[e - i];
    }
    float* smooth = dsp_moving_average(envelope, h + 1, static_cast<float>(len) * (nu0 / 3.0f));
    // From top on, the curve is held flat at the value just below it: len = 512, nu0 = 0.01 and 40
    // harmonics give top = 194, so bins 194 to 256 repeat bin 193.
    const int top = static_cast<int>(std::floor(static_cast<float>(harmonic_count - 2) * nu0 * static_cast<float>(len)));
    if (top >= 1 && top <= h) {
        for (int i = top; i <= h; ++i)
            smooth[i] = smooth[top - 1];
    }
    // The small term keeps the logarithm finite in empty bins.
    for (int i = 0; i <= h; ++i)
        envelope[i] = dsp_fast_log(static_cast<float>(static_cast<double>(smooth[i]) + 1e-15));
    std::free(smooth);
    mirror(envelope, len);

    float* c = work + len;
    dsp_fft(envelope, nullptr, c, nullptr, len, fft_work, 1.0f);
    // q starts at 1 because arg is a divisor. The sinc falls to zero at q = 1 / nu0, where evenly
    // spaced harmonics show up, and the taper lifts the lags before it: at nu0 = 0.01 and q = 50
    // it is 1.36 against a sinc of 0.64.
    for (int q = 1; q <= h; ++q) {
        const float nq = nu0 * static_cast<float>(q);
        const double arg = M_PI * static_cast<double>(nq);
        const double sinc = dsp_fast_sin(static_cast<float>(arg)) / arg;
        const double taper = 1.18 - 0.18 * dsp_fast_cos(static_cast<float>(2.0 * arg));
        c[q] = static_cast<float>(c[q] * sinc * taper);
    }
    mirror(c, len);
    if (cepstrum != nullptr)
        std::memcpy(cepstrum, c, sizeof(float) * static_cast<size_t>(h + 1));
    dsp_fft(c, nullptr, envelope, nullptr, len, fft_work, -1.0f);
    return static_cast<float*>(std::realloc(work, sizeof(float) * static_cast<size_t>(len)));
}

dsp_ifreq* dsp_ifreq_create(float frequency, float window_frequency)
{
    auto* f = static_cast<dsp_ifreq*>(sgm_malloc(sizeof(dsp_ifreq)));
    // A window frequency of 0.0625 gives 64 samples. Above 4 the length is 0; the arrays still get
    // one element, and estimates return NaN.
    const int n = static_cast<int>(4.0f / window_frequency);
    const size_t size = static_cast<size_t>(n > 1 ? n : 1);
    f->frequency = frequency;
    f->length = n;
    f->wc = static_cast<float*>(sgm_calloc(size, sizeof(float)));
    f->ws = static_cast<float*>(sgm_calloc(size, sizeof(float)));
    f->dwc = static_cast<float*>(sgm_calloc(size, sizeof(float)));
    f->dws = static_cast<float*>(sgm_calloc(size, sizeof(float)));
    const double eps = 2.0 * M_PI / n;
    const float omega = static_cast<float>(2.0 * M_PI * frequency);
    const float eps_f = static_cast<float>(eps);
    for (int k = 0; k < n; ++k) {
        const int t = k - n / 2;
        const double a = eps * t;
        const float w = 0.338946f + 0.481973f * static_cast<float>(std::cos(a)) +
                        0.161054f * static_cast<float>(std::cos(2.0 * a)) +
                        0.018027f * static_cast<float>(std::cos(3.0 * a));
        // The window's derivative, term by term: 0.322108 and 0.054081 are the cosine weights
        // times 2 and 3. The product rule then gives dwc and dws.
        const float dw = -0.481973f * eps_f * static_cast<float>(std::sin(a)) -
                         0.322108f * eps_f * static_cast<float>(std::sin(2.0 * a)) -
                         0.054081f * eps_f * static_cast<float>(std::sin(3.0 * a));
        float s, c;
        sincosf(static_cast<float>(t) * omega, &s, &c);
        f->wc[k] = w * c;
        f->ws[k] = w * s;
        f->dwc[k] = dw * c - omega * w * s;
        f->dws[k] = dw * s + omega * w * c;
    }
    return f;
}

float dsp_ifreq_estimate(const dsp_ifreq* estimator, const float* x, int n)
{
    const int length = estimator->length;
    if (length <= 0)
        return NAN;
    if (n < length)
        return 0.0f;
    const float* segment = x + (n / 2 - length / 2);
    float e = 0, c = 0, d = 0, b = 0;
    for (int k = 0; k < length; ++k) {
        e += segment[k] * estimator->wc[k];
        c += segment[k] * estimator->ws[k];
        d += segment[k] * estimator->dwc[k];
        b += segment[k] * estimator->dws[k];
    }
    // With e and c as real and imaginary parts of the correlation and d and b as their
    // derivatives, the quotient is a phase rate in radians per sample. A silent segment gives 0 /
    // 0, so NaN.
    const double numerator = static_cast<double>(b) * e - static_cast<double>(d) * c;
    const double denominator = static_cast<double>(e) * e + static_cast<double>(c) * c;
    return static_cast<float>(numerator / denominator * (1.0 / (2.0 * M_PI)));
}

void dsp_ifreq_delete(dsp_ifreq* estimator)
{
    if (estimator == nullptr)
        return;
    std::free(estimator->wc);
    std::free(estimator->ws);
    std::free(estimator->dwc);
    std::free(estimator->dws);
    std::free(estimator);
}
