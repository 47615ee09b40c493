/*
 * Measures pitch, harmonics, group delay and glottal shape on raw float signals.
 * sgm_analyze_harmonics is the longest path: it selects the frames whose f0 is in range, sizes a
 * window for each, and then either measures harmonics directly or takes a scaled spectrum and
 * picks peaks from it. The glottal part builds a table of model spectra once, matches measured
 * amplitudes against it and frees it at the end. The routines share no state; arrays they return
 * or store for the caller are C allocations that the caller must free.
 */
#include "engine/signal/analysis_routines.h"

#include "engine/signal/cepstrum.h"
#include "engine/signal/fast_math.h"
#include "engine/signal/fft.h"
#include "engine/signal/filters.h"
#include "engine/signal/glottal.h"
#include "engine/signal/harmonics.h"
#include "engine/signal/input_checks.h"
#include "engine/signal/interpolation.h"
#include "engine/signal/rounding.h"
#include "engine/signal/selection.h"
#include "engine/signal/stft.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
// count samples of x starting at start, zeros outside the signal.
std::vector<float> segment_of(const float* x, int n, int start, int count)
{
    // A count of zero or less gives an empty vector, and the loop below does not run.
    std::vector<float> s(static_cast<size_t>(count > 0 ? count : 0), 0.0f);
    for (int k = 0; k < count; ++k) {
        const int i = start + k;
        if (i >= 0 && i < n)
            s[k] = x[i];
    }
    return s;
}

// Sample index at the middle of frame i: frame 2 at 5 ms and 44100 Hz is sample 441. Pitch
// refinement and harmonic analysis both use it, so they look at the same place in the signal.
int frame_centre(int i, float period, float fs)
{
    return sgm_round_half_away(static_cast<double>(static_cast<float>(i) * period * fs));
}
} // namespace

// Refines f0 in place from the first three harmonics. Each is measured near j times the current
// value and divided by j, so all three estimate the same fundamental, in cycles per sample. Frames
// whose f0 is out of range are left as they are.
void sgm_refine_f0(const float* x, int n, float* f0, int frames, float fs, float period)
{
    for (int i = 0; i < frames; ++i) {
        const float v = f0[i];
        if (!sgm_f0_in_range(v, fs))
            continue;
        const int c = frame_centre(i, period, fs);
        const float base = v / fs;
        float sum = 0.0f;
        int kept = 0;
        for (int j = 1; j <= 3; ++j) {
            dsp_ifreq* estimator = dsp_ifreq_create(static_cast<float>(j) * v / fs, base);
            const int L = estimator->length;
            // Cut anew for each harmonic, because the estimator decides its own length.
            const std::vector<float> s = segment_of(x, n, c - L / 2, L);
            const float t = dsp_ifreq_estimate(estimator, s.data(), L) / static_cast<float>(j);
            dsp_ifreq_delete(estimator);
            // Estimates 10% or more away are dropped, and so is a NaN, which fails the comparison.
            // For 200 Hz, estimates of 201, 202 and 230 Hz keep the first two and give 201.5. If
            // none is kept, f0 stays unchanged.
            if (std::fabs(t - base) < 0.1f * base) {
                sum += t;
                ++kept;
            }
        }
        if (kept > 0)
            f0[i] = sum / static_cast<float>(kept) * fs;
    }
}

// Runs the transform and rescales magnitudes so that a sinusoid of amplitude A reads about A for
// any window length. Lengths must be positive, since each one divides the scale.
void sgm_stft_amplitudes(const float* x, int n, const int* centres, const int* lengths, int frames, int fft_size,
                         const char* window, float** magnitudes, float** phases)
{
    float* w = dsp_window(window, 1024, 2);
    float g = 0.0f;
    for (int k = 0; k < 1024; ++k)
        g += w[k];
    std::free(w);
    // A sinusoid peaks at A times half the window's sum. The sum is taken once on 1024 points and
    // stretched to each length below: a flat window has h = 512, so length 512 peaks at 256 A and
    // is scaled by 1/256.
    const float h = g / 2.0f;
    dsp_stft(x, n, centres, lengths, frames, fft_size, window, 0, 2, nullptr, nullptr, magnitudes, phases);
    // Phases are still delivered when the caller wants no magnitudes.
    if (magnitudes == nullptr)
        return;
    for (int i = 0; i < frames; ++i) {
        const float scale = 1024.0f / (static_cast<float>(lengths[i]) * h);
        for (int k = 0; k <= fft_size / 2; ++k)
            magnitudes[i][k] *= scale;
    }
}

void sgm_local_mean(const float* x, int n, const int* centres, const int* lengths, int frames, float* out)
{
    for (int i = 0; i < frames; ++i) {
        const int L = lengths[i];
        if (L < 1) {
            out[i] = 0.0f;
            continue;
        }
        const int start = centres[i] - L / 2;
        float sum = 0.0f;
        // Only samples inside the signal are added, but the sum is divided by the full L, so those
        // outside count as zeros. With L = 4 centred on sample 0 of a signal of ones, the result
        // is 0.5.
        for (int k = std::max(start, 0); k < std::min(start + L, n); ++k)
            sum += x[k];
        out[i] = sum / static_cast<float>(L);
    }
}

// Delay of each bin in samples, measured from the middle of the segment, found without unwrapping
// phase: it combines the spectrum of x with that of x weighted by time. The outputs need room for
// n / 2 + 1 values; re and im may be null.
void sgm_group_delay(const float* x, int n, float* delay, float* re, float* im)
{
    sgm_require(n >= 2 && (n & (n - 1)) == 0, "sgm_group_delay", "the segment length is not a power of two");
    const int half = n / 2;
    std::vector<float> rotated(static_cast<size_t>(n)), weighted(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // Moves the middle sample to index 0, which makes it the time origin. With n = 8, an
        // impulse at sample 6 lands at index 2 with weight -2 and gives a delay of 2 in each bin.
        const int j = (i + half) % n;
        rotated[i] = x[j];
        weighted[i] = -static_cast<float>(j - half) * x[j];
    }
    std::vector<float> xr(static_cast<size_t>(n)), xi(static_cast<size_t>(n)), yr(static_cast<size_t>(n)),
        yi(static_cast<size_t>(n)), work(static_cast<size_t>(2 * n));
    dsp_fft(rotated.data(), nullptr, xr.data(), xi.data(), n, work.data(), -1.0f);
    // The weighted signal goes in as the imaginary part, which is why the formula below crosses
    // real and imaginary terms.
    dsp_fft(nullptr, weighted.data(), yr.data(), yi.data(), n, work.data(), -1.0f);
    for (int k = 0; k <= half; ++k) {
        delay[k] = (yr[k] * xi[k] - yi[k] * xr[k]) / (xr[k] * xr[k] + xi[k] * xi[k]);
        if (re != nullptr)
            re[k] = xr[k];
        if (im != nullptr)
            im[k] = xi[k];
    }
}

// Smooths the group delay over half_width bins on either side, weighting by power so that weak
// bins count little. Dividing by n gives a fraction of the segment: a delay of 2 with n = 8
// becomes 0.25. The caller frees the result.
float* sgm_weighted_group_delay(const float* x, int n, int half_width)
{
    const int bins = n / 2 + 1;
    std::vector<float> delay(static_cast<size_t>(bins)), re(static_cast<size_t>(bins)), im(static_cast<size_t>(bins));
    sgm_group_delay(x, n, delay.data(), re.data(), im.data());
    float* out = sgm_zeroed_floats(bins);
    for (int k = 0; k < bins; ++k) {
        float num = 0.0f;
        float den = 0.0f;
        for (int m = std::max(k - half_width, 0); m <= std::min(k + half_width, n / 2); ++m) {
            const float p = re[m] * re[m] + im[m] * im[m];
            num += delay[m] * p;
            den += p;
        }
        out[k] = num / (static_cast<float>(n) * den);
    }
    return out;
}

// Index of the sample farthest from its moving average. Ties keep the earliest, and an empty input
// also gives 0, so the caller has to check n itself.
int sgm_find_outlier(const float* x, int n)
{
    if (n <= 0)
        return 0;
    float* m = dsp_moving_average(x, n, 5.0f);
    int best = 0;
    for (int i = 1; i < n; ++i) {
        if (std::fabs(x[i] - m[i]) > std::fabs(x[best] - m[best]))
            best = i;
    }
    std::free(m);
    return best;
}

void sgm_pick_harmonic_peaks(const float* log_magnitude, const float* phase, int fft_size, int count,
                             float* amplitudes, float* phases, float fs, float f0)
{
    const float g = f0 / fs;
    // The last bin that still has a neighbour above it below the end of the half spectrum, as the
    // parabola needs. Transforms shorter than 4 leave the outputs untouched.
    const int top = fft_size / 2 - 1;
    if (top < 1)
        return;
    for (int i = 1; i <= count; ++i) {
        // Searches 0.3 of the harmonic spacing to either side. With fft_size 1024 and f0 / fs =
        // 0.01, harmonic 2 is sought in bins 17 to 24. lo is limited by hi last, so the range is
        // never inverted.
        const int hi = std::min(sgm_round_half_away((i + 0.3) * fft_size * g), top);
        const int lo = std::min(std::max(sgm_round_half_away((i - 0.3) * fft_size * g), 1), hi);
        const int p = dsp_find_peak(log_magnitude, lo, hi, 1);
        float position = 0.0f;
        const float value = dsp_parabolic_peak(log_magnitude, p, &position);
        const int b = static_cast<int>(std::floor(position));
        const float frac = position - static_cast<float>(b);
        // The input is a log magnitude, so the interpolated peak is turned back into a linear
        // amplitude.
        amplitudes[i - 1] = std::exp(value);
        phases[i - 1] = phase[b] + frac * (phase[b + 1] - phase[b]);
    }
}

int sgm_analysis_window_size(const float* f0, int frames, float fs, float periods)
{
    // Starting at 1000 makes that the highest f0 used, also when no frame is voiced.
    float m = 1000.0f;
    for (int i = 0; i < frames; ++i) {
        if (f0[i] > 0.0f && f0[i] < m)
            m = f0[i];
    }
    // Half the window for the lowest f0. At 100 Hz, 44100 Hz and 3 periods this is 661.5, rounded
    // to 662; the full 1324 samples then need a size of 2048.
    const int d = sgm_round_half_away(static_cast<double>(periods * 0.5f * fs / m));
    return 1 << static_cast<int>(std::ceil(std::log2(static_cast<double>(std::max(2 * d, 1)))));
}

void sgm_analyze_harmonics(const float* x, int n, const float* f0, int frames, int max_harmonics, int method,
                           float fs, float period, float periods, int* counts, float** amplitudes, float** phases)
{
    // Parallel lists indexed by voiced frame v, while the caller's arrays are indexed by the
    // original frame i. Entries for skipped frames are never written, so the caller must set them
    // beforehand.
    std::vector<int> voiced, lengths, centres;
    for (int i = 0; i < frames; ++i) {
        if (!sgm_f0_in_range(f0[i], fs))
            continue;
        voiced.push_back(i);
        lengths.push_back(2 * sgm_round_half_away(static_cast<double>(fs / f0[i] * periods / 2.0f)));
        centres.push_back(frame_centre(i, period, fs));
    }
    const int count = static_cast<int>(voiced.size());
    if (count == 0)
        return;
    for (int v = 0; v < count; ++v) {
        const int i = voiced[v];
        // Harmonics stop at half the sample rate: 200 Hz at 44100 Hz allows 110. A negative
        // max_harmonics is treated as zero.
        const int K = std::max(std::min(static_cast<int>(std::floor(0.5f * fs / f0[i])), max_harmonics), 0);
        counts[i] = K;
        amplitudes[i] = sgm_zeroed_floats(K);
        phases[i] = sgm_zeroed_floats(K);
    }
    if (method != 0) {
        for (int v = 0; v < count; ++v) {
            const int i = voiced[v];
            const std::vector<float> s = segment_of(x, n, centres[v] - lengths[v] / 2, lengths[v]);
            sgm_measure_harmonics(s.data(), lengths[v], counts[i], amplitudes[i], phases[i], f0[i], fs);
        }
        return;
    }
    // Every window fits the transform: the window size follows the lowest voiced f0 (or 1000 Hz).
    int N = sgm_analysis_window_size(f0, frames, fs, periods);
    for (int L : lengths)
        N = std::max(N, L);
    // Adding the lowest set bit until one bit remains rounds N up to a power of two: 20 becomes
    // 24, then 32.
    while ((N & (N - 1)) != 0)
        N += N & -N;
    const int bins = N / 2 + 1;
    std::vector<float> mag(static_cast<size_t>(count) * bins), ph(static_cast<size_t>(count) * bins);
    std::vector<float*> mag_rows(count), ph_rows(count);
    // Row pointers into two flat buffers, which must not be resized from here on.
    for (int v = 0; v < count; ++v) {
        mag_rows[v] = mag.data() + static_cast<size_t>(v) * bins;
        ph_rows[v] = ph.data() + static_cast<size_t>(v) * bins;
    }
    sgm_stft_amplitudes(x, n, centres.data(), lengths.data(), count, N, "blackman", mag_rows.data(), ph_rows.data());
    for (int v = 0; v < count; ++v) {
        const int i = voiced[v];
        // The small offset keeps the logarithm finite when a bin is zero.
        for (int k = 0; k < bins; ++k)
            mag_rows[v][k] = std::log(mag_rows[v][k] + 1e-8f);
        sgm_pick_harmonic_peaks(mag_rows[v], ph_rows[v], N, counts[i], amplitudes[i], phases[i], fs, f0[i]);
    }
}

// Tabulates the model's harmonic powers for each rd value. Frequencies are multiples of 200 Hz,
// matching the 0.005 s period given to the model. sgm_match_rd interpolates between neighbours, so
// rd_values should be in order. Release the table with sgm_delete_lf_table.
sgm_lf_table* sgm_create_lf_table(const float* rd_values, int count, int harmonics)
{
    auto* table = static_cast<sgm_lf_table*>(sgm_malloc(sizeof(sgm_lf_table)));
    table->count = std::max(count, 0);
    table->harmonics = std::max(harmonics, 0);
    table->spectra = static_cast<float**>(sgm_calloc(static_cast<size_t>(table->count > 0 ? table->count : 1),
                                                      sizeof(float*)));
    table->rd = sgm_zeroed_floats(table->count);
    float* frequencies = sgm_zeroed_floats(table->harmonics);
    for (int j = 0; j < table->harmonics; ++j)
        frequencies[j] = static_cast<float>(j + 1) * 200.0f;
    for (int i = 0; i < table->count; ++i) {
        table->rd[i] = rd_values[i];
        dsp_lf_params lf;
        dsp_lf_from_rd(&lf, rd_values[i], 0.005f, 1.0f);
        float* magnitude = dsp_lf_spectrum(frequencies, table->harmonics, nullptr, lf);
        table->spectra[i] = sgm_zeroed_floats(table->harmonics);
        for (int j = 0; j < table->harmonics; ++j) {
            const float a = magnitude[j] / static_cast<float>(j + 1);
            table->spectra[i][j] = a * a;
        }
        std::free(magnitude);
    }
    std::free(frequencies);
    return table;
}

void sgm_delete_lf_table(sgm_lf_table* table)
{
    if (table == nullptr)
        return;
    for (int i = 0; i < table->count; ++i)
        std::free(table->spectra[i]);
    std::free(table->spectra);
    std::free(table->rd);
    std::free(table);
}

// Finds the rd whose tabulated spectrum fits the measured amplitudes, comparing only the harmonics
// both have. A missing or empty table gives 0.
float sgm_match_rd(const float* amplitudes, int count, const sgm_lf_table* table)
{
    if (table == nullptr || table->count < 1)
        return 0.0f;
    const int m = std::min(count, table->harmonics);
    std::vector<float> power(static_cast<size_t>(std::max(m, 0)));
    for (int j = 0; j < m; ++j)
        power[j] = amplitudes[j] * amplitudes[j];
    std::vector<float> dist(static_cast<size_t>(table->count));
    for (int i = 0; i < table->count; ++i) {
        if (m < 1) {
            dist[i] = 5.877462e-39f;
            continue;
        }
        const float* s = table->spectra[i];
        float d = 0.0f;
        for (int j = 0; j < m; ++j) {
            // Scales the table row to the measured first harmonic, so overall loudness does not
            // matter. The term below is 0 at a ratio of 1, about 0.307 at 2 and 0.193 at 0.5.
            const float q = s[j] * power[0] / s[0];
            const float r = power[j] / q;
            d += r - 1.0f - dsp_fast_log(r);
        }
        dist[i] = std::exp(dsp_fast_log(d / static_cast<float>(m)));
    }
    const int u = dsp_find_max(dist.data(), 0, table->count - 1, -1);
    // An entry at either end lacks a neighbour for the parabola, so its rd is returned without
    // interpolation.
    if (u <= 0 || u >= table->count - 1)
        return table->rd[u];
    float position = 0.0f;
    dsp_parabolic_peak(dist.data(), u, &position);
    const int b = static_cast<int>(std::floor(position));
    // Position 2.25 between rd values 1.0 and 1.2 gives 1.05.
    return table->rd[b] + (position - static_cast<float>(b)) * (table->rd[b + 1] - table->rd[b]);
}

// Moving average that leans towards the side of the mean holding more samples, so a lone outlier
// pulls it less. Inputs shorter than the width are copied unchanged, and the caller frees the
// result.
float* sgm_skewed_moving_average(const float* x, int n, int width)
{
    float* out = sgm_zeroed_floats(n);
    if (n < width || width < 1) {
        if (n > 0)
            std::memcpy(out, x, sizeof(float) * static_cast<size_t>(n));
        return out;
    }
    const int h = width / 2;
    auto mean_of = [&](int start) {
        float s = 0.0f;
        for (int k = start; k < start + width; ++k)
            s += x[k];
        return s / static_cast<float>(width);
    };
    const float head = mean_of(0);
    const float tail = mean_of(n - width);
    // The first and last h outputs have no full window around them and take the mean of the
    // nearest full one.
    for (int k = 0; k < h; ++k) {
        out[k] = head;
        out[n - 1 - k] = tail;
    }
    // The width % 2 term makes the loop fill exactly the gap between the ends for odd and even
    // widths: with n = 10, widths 4 and 5 both write outputs 2 to 7.
    for (int i = 0; i + width < n + width % 2; ++i) {
        const float m = mean_of(i);
        float s = 0.0f;
        int above = 0;
        int below = 0;
        for (int k = i; k < i + width; ++k) {
            s += std::max(x[k] - m, 0.0f);
            // A sample equal to the mean counts on both sides and cancels out.
            above += x[k] >= m ? 1 : 0;
            below += x[k] <= m ? 1 : 0;
        }
        // For the window {0, 0, 3} the mean is 1, s is 2 and the counts are 1 and 2, giving 1 -
        // 2/9, about 0.78.
        out[i + h] = m + s * static_cast<float>(above - below) / static_cast<float>(width * width);
    }
    return out;
}
