// The residual steps of the signal-model analysis: the noise envelope smoothed over time with
// its correction array, and the transients turned into waveform inserts.
#include "engine/signal/analysis_routines.h"
#include "engine/signal/band_filters.h"
#include "engine/signal/cepstrum.h"
#include "engine/signal/harmonics.h"
#include "engine/signal/interpolation.h"
#include "engine/signal/pitch_tracking.h"
#include "engine/signal/signal_analysis_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {
// Rounds up to a power of two and keeps exact powers; 960 gives 1024. The floor of 2 keeps the
// logarithm at 1 or more, so the shift count is positive.
int next_power_of_two(double v)
{
    return 1 << static_cast<int>(std::ceil(std::log2(std::max(v, 2.0))));
}

// Positions outside the signal read as zero, so frames near either end keep their full length. A
// start of -2 with count 4 gives {0, 0, r[0], r[1]}.
std::vector<float> residual_segment(const float* r, int nx, int start, int count)
{
    std::vector<float> s(static_cast<size_t>(count), 0.0f);
    for (int k = 0; k < count; ++k) {
        const int i = start + k;
        if (i >= 0 && i < nx)
            s[k] = r[i];
    }
    return s;
}

float population_variance(float a, float b, float c)
{
    const float m = (a + b + c) / 3.0f;
    return ((a - m) * (a - m) + (b - m) * (b - m) + (c - m) * (c - m)) / 3.0f;
}

// Smoothed magnitude spectra of x on the nfft grid (nfft/2 + 1 bins per frame, frame-major).
std::vector<float> smoothed_spectra(const sgm_analysis_grid& grid, const float* x, const float* f0, int N4, int nfft)
{
    const int nfrm = grid.nfrm;
    std::vector<int> lengths(static_cast<size_t>(nfrm));
    int longest = 0;
    for (int l = 0; l < nfrm; ++l) {
        // Voiced frames use a window of three periods, so 100 Hz at 48000 Hz gives 1440 samples.
        // Unvoiced frames use the fixed length N4.
        lengths[l] = f0[l] > 0.0f ? static_cast<int>(3.0f * grid.fs / f0[l]) : N4;
        longest = std::max(longest, lengths[l]);
    }
    // Low voices and long hops get a transform that holds their whole window.
    const int ns = std::max(next_power_of_two(0.03 * grid.fs), next_power_of_two(longest));
    const int bins = ns / 2 + 1;
    std::vector<float> mag(static_cast<size_t>(nfrm) * bins);
    std::vector<float*> rows(static_cast<size_t>(nfrm));
    for (int l = 0; l < nfrm; ++l)
        rows[l] = mag.data() + static_cast<size_t>(l) * bins;
    sgm_stft_amplitudes(x, grid.nx, grid.centre.data(), lengths.data(), nfrm, ns, "hanning", rows.data(), nullptr);
    const int out_bins = nfft / 2 + 1;
    std::vector<float> S(static_cast<size_t>(nfrm) * out_bins);
    for (int l = 0; l < nfrm; ++l) {
        // Unvoiced frames are smoothed as though they had an f0 of 200 Hz, since the smoother
        // needs a non-zero pitch.
        const float F = f0[l] > 0.0f ? f0[l] : 200.0f;
        const float nu = F / grid.fs;
        float* T = dsp_cepstral_smooth(rows[l], ns, static_cast<int>(std::floor((ns / 2) / nu)), nullptr, nu);
        // Maps the output grid onto the transform's own grid, rounding down. With ns = 2048 and
        // nfft = 1024 it takes alternate bins; with ns below nfft bins repeat. The last index,
        // nfft/2, maps to ns/2, which is the last bin of T.
        for (int i = 0; i < out_bins; ++i)
            S[static_cast<size_t>(l) * out_bins + i] = 2.0f * T[static_cast<size_t>(i) * ns / nfft];
        std::free(T);
    }
    return S;
}
} // namespace

// Smooths the log power of the residual along time, bin by bin, with a Kalman filter and a
// backward smoother. Spectra of the full input steer how quickly the estimate may move. The result
// is resampled to the envelope points in decibels, and the part removed by smoothing is kept
// beside it as the offset array.
void sgm_analysis_noise_envelopes(const sgm_analysis_grid& grid, const sgm_analysis_options* options,
                                  const float* x, const float* r, const float* f0, sgm_frame_sequence* seq)
{
    const int nfrm = grid.nfrm;
    // The segments span four hops. A 5 ms hop at 48000 Hz gives 960 samples, a transform of 1024
    // and 513 bins.
    const int N4 = static_cast<int>(std::round(4.0f * grid.hop * grid.fs));
    const int nfft = next_power_of_two(N4);
    const int bins = nfft / 2 + 1;
    const std::vector<float> S = smoothed_spectra(grid, x, f0, N4, nfft);
    // L and D are bin-major: the time series of bin k at k * nfrm.
    std::vector<float> L(static_cast<size_t>(bins) * nfrm), D(L.size());
    std::vector<float> P(static_cast<size_t>(bins));
    for (int l = 0; l < nfrm; ++l) {
        const std::vector<float> seg = residual_segment(r, grid.nx, grid.centre[l] - N4 / 2, N4);
        sgm_blackman_power_spectrum(seg.data(), N4, nfft, P.data());
        // The floor keeps the logarithm finite where the residual is silent.
        for (int k = 0; k < bins; ++k)
            L[static_cast<size_t>(k) * nfrm + l] = std::log(std::max(P[k], 1e-10f));
    }
    std::vector<float> q(static_cast<size_t>(nfrm)), obs(static_cast<size_t>(nfrm), 1.644934f),
        variance(static_cast<size_t>(nfrm));
    for (int k = 0; k < bins; ++k) {
        for (int l = 0; l < nfrm; ++l) {
            // Clamping repeats the edge frame, so frame 0 is compared with itself and frame 1.
            const auto at = [&](int i) { return S[static_cast<size_t>(std::clamp(i, 0, nfrm - 1)) * bins + k]; };
            // Where the input spectrum changes between neighbouring frames, the process variance
            // grows and the estimate follows the data more closely. The floor keeps it above zero
            // in steady passages.
            q[l] = std::max(1e-8f, population_variance(at(l - 1), at(l), at(l + 1)));
        }
        float* series = L.data() + static_cast<size_t>(k) * nfrm;
        float* mean = dsp_kalman_filter(series, q.data(), obs.data(), nfrm, variance.data(), nullptr, series[0]);
        float* smooth = dsp_rts_smoother(mean, variance.data(), q.data(), nfrm);
        for (int l = 0; l < nfrm; ++l) {
            // The deviation must be taken before the next line overwrites the series. The constant
            // goes into the envelope and not into the deviation.
            D[static_cast<size_t>(k) * nfrm + l] = series[l] - smooth[l];
            series[l] = smooth[l] + 0.57721566f;
        }
        std::free(mean);
        std::free(smooth);
    }
    const int points = options->envelope_size;
    std::vector<float> axis(static_cast<size_t>(points)), column(static_cast<size_t>(bins)),
        offsets(static_cast<size_t>(bins));
    // The points run from 0 to fs/2 inclusive; 129 points at 48000 Hz are 187.5 Hz apart.
    for (int i = 0; i < points; ++i)
        axis[i] = static_cast<float>(i) * (grid.fs / 2.0f) / static_cast<float>(points - 1);
    for (int l = 0; l < nfrm; ++l) {
        for (int k = 0; k < bins; ++k) {
            // Gathers one frame across the bins, because the interpolation needs contiguous values
            // in frequency order.
            column[k] = L[static_cast<size_t>(k) * nfrm + l];
            offsets[k] = D[static_cast<size_t>(k) * nfrm + l];
        }
        float* E = dsp_interp_uniform(column.data(), bins, axis.data(), points, 0.0f, grid.fs / 2.0f);
        float* Dv = dsp_interp_uniform(offsets.data(), bins, axis.data(), points, 0.0f, grid.fs / 2.0f);
        float* offset = sgm_create_float_array(points);
        auto* noise = static_cast<sgm_noise*>(sgm_member_table_get(seq->frames[l], SGM_FRM_NOISE));
        for (int i = 0; i < points; ++i) {
            // The factor equals 10 * log10(e), which turns the natural-log deviation into decibels
            // like the envelope below.
            offset[i] = static_cast<float>(Dv[i] * 4.342944805818469);
            // The power is scaled relative to 44100 Hz, so 22050 Hz adds about 3 dB. The small
            // addend limits the result to about -120 dB.
            noise->envelope[i] = 10.0f * std::log10(44100.0f / grid.fs * std::exp(E[i]) + 1e-12f);
        }
        // The offset array passes to the frame, so it is not released with E and Dv.
        sgm_member_table_attach_as(seq->frames[l], SGM_FRM_NOISE_OFFSET, offset, sgm_float_array_kind);
        std::free(E);
        std::free(Dv);
    }
}

// Marks frames whose group delay is large over a wide band, then cuts one waveform from the
// residual for a run of marked frames. The dither is drawn frame by frame, so repeatable results
// need a source in the same starting state.
void sgm_analysis_transients(const sgm_analysis_grid& grid, const float* r, const float* f0,
                             sgm_frame_sequence* seq, sgm_random_source* source)
{
    const int nfrm = grid.nfrm;
    const float fs = grid.fs;
    const int Ng = next_power_of_two(0.02 * fs);
    const int bins = Ng / 2 + 1;
    std::vector<float> window(static_cast<size_t>(Ng));
    for (int i = 0; i < Ng; ++i)
        window[i] = i == 0 ? -1.4901161e-8f
                           : static_cast<float>(0.42 - 0.5 * std::cos(2.0 * M_PI * i / Ng) +
                                                0.08 * std::cos(4.0 * M_PI * i / Ng));
    std::vector<float> A(static_cast<size_t>(bins) * nfrm); // bin-major
    const int half_width = static_cast<int>(std::ceil(0.01 * Ng));
    for (int l = 0; l < nfrm; ++l) {
        std::vector<float> seg = residual_segment(r, grid.nx, grid.centre[l] - Ng / 2, Ng);
        float* dither = source != nullptr ? sgm_gaussian_noise_from(source, Ng) : sgm_gaussian_noise(Ng);
        // The dither keeps a silent segment from reaching the group delay routine as all zeros.
        for (int i = 0; i < Ng; ++i)
            seg[i] = (seg[i] + 1e-5f * dither[i]) * window[i];
        std::free(dither);
        float* G = sgm_weighted_group_delay(seg.data(), Ng, half_width);
        for (int k = 0; k < bins; ++k) {
            const float g = std::max(G[k], 0.0f);
            // Averaging fourth powers and taking the fourth root later favours strong values: a
            // lone 0.4 among five frames yields about 0.27, where a plain mean gives 0.08.
            A[static_cast<size_t>(k) * nfrm + l] = g * g * g * g;
        }
        std::free(G);
    }
    // Half the window length in frames: 1024 samples with a 240-sample hop give 2. The averages
    // are written that many frames later, from a separate array, so the shift cannot overwrite its
    // own input.
    const int d = static_cast<int>(std::round(Ng / (fs * grid.hop) * 0.5f));
    for (int k = 0; k < bins; ++k) {
        float* series = A.data() + static_cast<size_t>(k) * nfrm;
        float* average = dsp_moving_average(series, nfrm, 0.005f / grid.hop);
        for (int i = 0; i + d < nfrm; ++i)
            series[d + i] = std::pow(average[i], 0.25f);
        std::free(average);
    }
    std::vector<int> flag(static_cast<size_t>(nfrm));
    for (int l = 0; l < nfrm; ++l) {
        const float tau = f0[l] > 0.0f ? 0.1f : 0.05f;
        const float band = f0[l] > 0.0f ? 4000.0f : 2000.0f;
        int above = 0;
        for (int k = 0; k < bins; ++k)
            above += A[static_cast<size_t>(k) * nfrm + l] > tau ? 1 : 0;
        // Converts the bin count to a bandwidth in Hz. At 48000 Hz with 1024 points a bin is
        // 46.875 Hz wide, so a voiced frame needs 86 bins above the threshold and an unvoiced one
        // 43.
        flag[l] = static_cast<float>(above) * fs / static_cast<float>(Ng) > band ? 1 : 0;
    }
    const float hop_samples = grid.hop * fs;
    for (int j = 1; j < nfrm;) {
        // A run begins where the flag rises from 0 to 1, so one already set at frame 0 gives no
        // insert.
        if (flag[j - 1] >= flag[j]) {
            ++j;
            continue;
        }
        int i = j;
        while (i < nfrm && flag[i])
            ++i;
        const int K = static_cast<int>(std::round(static_cast<float>(i - j) * hop_samples));
        // The cut is centred on the middle frame. For frames 10 to 13 and a 240-sample hop, K is
        // 960, m is 11 and s0 is 2640 - 480 = 2160.
        const int m = (j + i - 1) / 2;
        const int s0 = static_cast<int>(std::round(hop_samples * static_cast<float>(m))) - K / 2;
        const std::vector<float> seg = residual_segment(r, grid.nx, s0, K);
        sgm_waveform* insert = sgm_create_waveform(seg.data(), K, fs);
        const int p = sgm_find_outlier(seg.data(), K);
        // Attaches the insert to the frame nearest the outlier, capped at the last frame. With p =
        // 500 in that example, 2660 / 240 rounds to frame 11.
        const int t = std::min(static_cast<int>(std::round((s0 + p) / (fs * grid.hop))), nfrm - 1);
        // The start is relative to the chosen frame and may be negative: 0.045 s - 0.055 s =
        // -0.010 s here.
        insert->start_time = static_cast<float>(s0) / fs - static_cast<float>(t) * grid.hop;
        sgm_member_table_attach_as(seq->frames[t], SGM_FRM_WAVEFORM, insert, sgm_waveform_kind);
        // Frame i is unmarked or past the end, so the next rise can be at i + 1 at the earliest.
        j = i + 1;
    }
}
