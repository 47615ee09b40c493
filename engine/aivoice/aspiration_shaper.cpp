/*
 * Shapes the spectrum of one real frame: forward transform, log magnitudes, comb filling, peak
 * limiting, equalizer, inverse transform. The log magnitudes are taken once, before any shaping,
 * so the comb and peak steps both measure the untouched spectrum and their gains multiply in re
 * and im. The shaping steps scale both parts of a bin by one factor, which keeps its phase. The
 * caller can keep the scratch buffers between frames to save allocations.
 */
#include "engine/aivoice/aspiration_shaper.h"

#include "engine/aivoice/clamped_index.h"
#include "engine/aivoice/fast_math.h"
#include "engine/signal/real_fft.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qlx {
namespace {

// Variance of the log magnitude of Rayleigh-distributed noise (pi^2 / 24).
constexpr float noise_variance = 0.41123f;

// Spread of the variance of noise log magnitudes over a window of n bins, by min(n, 99).
constexpr std::array<float, 100> noise_spread{
    0.93784f, 0.74755f, 0.55725f, 0.46346f, 0.41374f, 0.37232f, 0.34160f, 0.31812f, 0.29807f, 0.28104f,
    0.26615f, 0.25382f, 0.24353f, 0.23464f, 0.22685f, 0.21902f, 0.21207f, 0.20604f, 0.20023f, 0.19480f,
    0.19007f, 0.18597f, 0.18222f, 0.17822f, 0.17437f, 0.17072f, 0.16753f, 0.16462f, 0.16137f, 0.15861f,
    0.15588f, 0.15378f, 0.15130f, 0.14913f, 0.14683f, 0.14463f, 0.14287f, 0.14105f, 0.13955f, 0.13770f,
    0.13593f, 0.13408f, 0.13249f, 0.13086f, 0.12936f, 0.12783f, 0.12662f, 0.12537f, 0.12414f, 0.12271f,
    0.12123f, 0.12001f, 0.11901f, 0.11810f, 0.11692f, 0.11585f, 0.11464f, 0.11368f, 0.11262f, 0.11193f,
    0.11110f, 0.11022f, 0.10931f, 0.10839f, 0.10754f, 0.10646f, 0.10569f, 0.10488f, 0.10421f, 0.10358f,
    0.10288f, 0.10219f, 0.10146f, 0.10069f, 0.09998f, 0.09920f, 0.09864f, 0.09803f, 0.09731f, 0.09676f,
    0.09625f, 0.09580f, 0.09511f, 0.09464f, 0.09395f, 0.09349f, 0.09287f, 0.09233f, 0.09176f, 0.09122f,
    0.09074f, 0.09035f, 0.08975f, 0.08923f, 0.08869f, 0.08821f, 0.08787f, 0.08728f, 0.08692f, 0.08667f,
};

void scale_bin(float* re, float* im, int k, float factor)
{
    re[k] *= factor;
    im[k] *= factor;
}

// Lifts the bins where the harmonic subtraction left a comb of dips.
void fill_comb(float* re, float* im, const float* logmag, int n, float a, aspiration_scratch& scratch)
{
    const int half = n / 2;
    // Below half a bin the windows hold one bin; above half the spectrum there are none.
    if (!(a >= 0.5f) || a > static_cast<float>(half))
        return;
    // For a = 10 a window has 21 bins and starts 10 bins after the one before, so neighbours
    // overlap by about half. As a is at least 0.5, length is at least 2, which the division by
    // count - 1 below needs.
    const int length = static_cast<int>(std::round(2.0f * a + 1.0f));
    // With half = 512 and a = 10 this gives 51, so windows 1 to 50 are used. Entry 0 of the
    // per-window vectors stays unused.
    const int count = static_cast<int>(static_cast<float>(half) / a);
    if (count < 2)
        return;
    const auto start = [&](int k) { return static_cast<int>(static_cast<float>(k - 1) * a); };
    // Windows that would reach past the analysed half are left out.
    int last = count - 1;
    while (last >= 1 && start(last) + length > half + 1)
        --last;
    if (last < 1)
        return;
    std::vector<float>& variance = scratch.variance;
    std::vector<float>& mean = scratch.mean;
    variance.assign(static_cast<std::size_t>(last + 1), 0.0f);
    mean.assign(static_cast<std::size_t>(last + 1), 0.0f);
    for (int k = 1; k <= last; ++k) {
        float sum = 0.0f;
        float squares = 0.0f;
        for (int j = 0; j < length; ++j) {
            const float v = logmag[start(k) + j];
            sum += v;
            squares += v * v;
        }
        const float m = sum / static_cast<float>(length);
        mean[static_cast<std::size_t>(k)] = m;
        const auto count = static_cast<float>(length);
        variance[static_cast<std::size_t>(k)] = (squares / count - m * m) * count / (count - 1.0f);
    }
    std::vector<float>& weight = scratch.weight;
    weight.assign(static_cast<std::size_t>(last + 1), 0.0f);
    float total = 0.0f;
    for (int k = 1; k <= last; ++k) {
        // Averages the window's variance with that of its neighbours. At either end of the row one
        // is missing, so q counts those present.
        float v = variance[static_cast<std::size_t>(k)];
        int q = 1;
        if (k - 1 >= 1) {
            v += variance[static_cast<std::size_t>(k - 1)];
            ++q;
        }
        if (k + 1 <= last) {
            v += variance[static_cast<std::size_t>(k + 1)];
            ++q;
        }
        v /= static_cast<float>(q);
        // The weight is 0 up to the variance expected of noise, then climbs to 1. With length 21
        // and q = 3 the climb is 0.18597 / sqrt(3), or 0.107, wide, so v = 0.465 gives about 0.5
        // and v above 0.519 gives 1.
        float w = 0.0f;
        if (v >= noise_variance)
            w = std::min(1.0f, (v - noise_variance) / (noise_spread[static_cast<std::size_t>(std::min(length, 99))]
                                                       / std::sqrt(static_cast<float>(q))));
        weight[static_cast<std::size_t>(k)] = w;
        total += w;
    }
    // No window varies more than noise would, so there is nothing to fill; total is also the
    // divisor below.
    if (total == 0.0f)
        return;
    std::vector<float>& pattern = scratch.pattern;
    pattern.assign(static_cast<std::size_t>(length), 0.0f);
    for (int k = 1; k <= last; ++k)
        for (int j = 0; j < length; ++j)
            pattern[static_cast<std::size_t>(j)] += weight[static_cast<std::size_t>(k)] * logmag[start(k) + j];
    float pattern_mean = 0.0f;
    for (float& p : pattern) {
        p /= total;
        pattern_mean += p;
    }
    // With its mean removed the pattern holds only the comb's shape, and its negative entries are
    // the dips.
    pattern_mean /= static_cast<float>(length);
    for (float& p : pattern)
        p -= pattern_mean;
    for (int k = 1; k <= last; ++k) {
        float correlation = 0.0f;
        const float window_mean = mean[static_cast<std::size_t>(k)];
        for (int j = 0; j < length; ++j)
            correlation += (logmag[start(k) + j] - window_mean) * pattern[static_cast<std::size_t>(j)];
        if (correlation < 0.0f)
            continue;
        for (int j = 0; j < length; ++j) {
            // Only dips are lifted, by exp(-g): g = -0.5 multiplies the bin by about 1.65. As
            // windows overlap, a bin can be lifted by more than one of them.
            const float g = pattern[static_cast<std::size_t>(j)] * weight[static_cast<std::size_t>(k)];
            if (g < 0.0f)
                scale_bin(re, im, start(k) + j, fast_exp(-g));
        }
    }
}

// Brings a single dominant peak down to margin above the strongest bin around it.
void limit_peak(float* re, float* im, const float* logmag, int n, float margin, int halfwidth)
{
    const int half = n / 2;
    int p = 0;
    float top = -10.0f;
    for (int k = 0; k <= half; ++k)
        if (logmag[k] > top) {
            top = logmag[k];
            p = k;
        }
    float surround = -10.0f;
    for (int k = std::max(p - 50, 0); k < p + 50; ++k) {
        if (std::abs(k - p) <= halfwidth)
            continue;
        // Bins past half count as 0, the value the caller leaves in logmag there.
        surround = std::max(surround, k <= half ? logmag[k] : 0.0f);
    }
    if (top - surround <= margin)
        return;
    // With surround 1 and margin 0.5 the ceiling is 1.5, and a bin at 3 is scaled by exp(-1.5),
    // about 0.22.
    const float ceiling = surround + margin;
    for (int k = std::max(p - halfwidth, 0); k < std::min(p + halfwidth, half + 1); ++k)
        if (logmag[k] >= ceiling)
            scale_bin(re, im, k, fast_exp(ceiling - logmag[k]));
}

} // namespace

// Takes eq as pairs of frequency in Hz and gain in decibels, ignoring an odd last value. Bins
// below the first point keep their level, and the last gain is held up to bin half - 1.
void apply_spectral_eq(float* re, float* im, int n, const std::vector<float>& eq, float strength, float nyquist)
{
    const int half = n / 2;
    const std::size_t points = eq.size() / 2;
    if (points == 0 || !(nyquist > 0.0f))
        return;
    const float per_hz = static_cast<float>(half) / nyquist;
    const auto bin = [&](float hz) { return clamped_index(static_cast<double>(per_hz) * hz, 0, half); };
    const auto apply = [&](int k, float gain) { scale_bin(re, im, k, fast_exp(gain * strength * decibels_to_nepers)); };
    for (std::size_t i = 1; i < points; ++i) {
        const int from = bin(eq[2 * (i - 1)]);
        const int to = bin(eq[2 * i]);
        const float g0 = eq[2 * (i - 1) + 1];
        const float g1 = eq[2 * i + 1];
        // Half-open, so with rising frequencies the bin where two segments meet is scaled once.
        // Points that share a bin give an empty loop and no division by zero. From 0 dB at bin 10
        // to 6 dB at bin 20, bin 15 gets 3 dB times strength.
        for (int k = from; k < to; ++k)
            apply(k, g0 + (g1 - g0) * static_cast<float>(k - from) / static_cast<float>(to - from));
    }
    for (int k = bin(eq[2 * (points - 1)]); k < half; ++k)
        apply(k, eq[2 * (points - 1) + 1]);
}

void shape_aspiration_spectrum(const float* segment, float* re, float* im, float* logmag, float* workspace, int n,
                               float f0_bins, float margin, int halfwidth, const std::vector<float>& eq, float strength,
                               float nyquist)
{
    // These buffers last for one call; the overload below lets a caller keep their capacity from
    // frame to frame.
    aspiration_scratch scratch;
    shape_aspiration_spectrum(segment, re, im, logmag, workspace, n, f0_bins, margin, halfwidth, eq, strength, nyquist,
                              scratch);
}

void shape_aspiration_spectrum(const float* segment, float* re, float* im, float* logmag, float* workspace, int n,
                               float f0_bins, float margin, int halfwidth, const std::vector<float>& eq, float strength,
                               float nyquist, aspiration_scratch& scratch)
{
    const int half = n / 2;
    // With n below 2 there is no bin at half - 1 to read later, so the frame is passed through; a
    // negative n copies nothing.
    if (half < 1) {
        std::copy(segment, segment + std::max(n, 0), re);
        return;
    }
    // The frame is real, so the transforms are real ones: only bins 0 to n/2 are computed,
    // shaped and turned back, the rest being their mirror.
    dsp_rfft_forward(segment, n, re, im, workspace);
    std::fill(logmag, logmag + n, 0.0f);
    // The added 1e-8 keeps the logarithm of a silent bin finite, at about -18.4.
    for (int k = 0; k <= half; ++k)
        logmag[k] = fast_log(std::sqrt(re[k] * re[k] + im[k] * im[k]) + 1e-8f);
    if (f0_bins > 0.0f)
        fill_comb(re, im, logmag, n, f0_bins, scratch);
    limit_peak(re, im, logmag, n, margin, std::clamp(halfwidth, 0, n));
    if (strength > 0.001f && eq.size() >= 2)
        apply_spectral_eq(re, im, n, eq, strength, nyquist);
    // The equalizer stops below bin half, so that bin takes its real part from the shaped bin
    // beneath it. This must follow all scaling and precede the inverse, which overwrites re with
    // the finished frame.
    re[half] = re[half - 1];
    dsp_rfft_inverse(re, im, n, re, workspace);
}

} // namespace qlx
