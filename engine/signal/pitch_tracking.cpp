/*
 * Measures how well a signal matches itself at a range of lags, resamples those rows onto a
 * frequency axis, and filters and smooths a noisy track over time. dsp_lag_measure fills rows
 * indexed by lag, the layout dsp_lag_to_freq reads. dsp_kalman_filter runs forwards and leaves the
 * means and variances that dsp_rts_smoother then needs, with the same q, for its backward pass.
 */
#include "engine/signal/pitch_tracking.h"

#include "engine/signal/errors.h"
#include "engine/signal/fast_math.h"
#include "engine/signal/interpolation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {
float lag_correlation(const float* x, const std::vector<double>& sum, const std::vector<double>& sum_sq, int b,
                      int L, int tau)
{
    if (L < 1)
        return 0.0f;
    // Differences of the running sums give the window totals without another loop; only the cross
    // product has to be summed for each lag.
    const float sx = static_cast<float>(sum[b + L] - sum[b]);
    const float sy = static_cast<float>(sum[b + tau + L] - sum[b + tau]);
    const float sxx = static_cast<float>(sum_sq[b + L] - sum_sq[b]);
    const float syy = static_cast<float>(sum_sq[b + tau + L] - sum_sq[b + tau]);
    float sxy = 0.0f;
    for (int m = 0; m < L; ++m)
        sxy += x[b + m] * x[b + m + tau];
    const float l = static_cast<float>(L);
    const float num = l * sxy - sx * sy;
    const double den = std::sqrt(static_cast<double>((l * syy - sy * sy) * (l * sxx - sx * sx)));
    const float rho = static_cast<float>(num / den);
    // A constant window has zero variance, so the quotient is not finite; it counts as no
    // correlation. Negative correlations are also raised to 0 below.
    if (!std::isfinite(rho))
        return 0.0f;
    return std::clamp(rho, 0.0f, 1.0f);
}

float lag_difference(const float* x, int b, int L, int tau, bool squared)
{
    float d = 0.0f;
    for (int m = 0; m < L; ++m) {
        const float e = x[b + m] - x[b + m + tau];
        d += squared ? e * e : std::fabs(e);
    }
    return d;
}
} // namespace

void dsp_lag_measure(const float* x, int N, const int* centres, const int* lengths, int F, int T, int method,
                     float** rows)
{
    if (N < 1 || T < 1)
        return;
    // Entry i holds the sum of the first i samples, hence the extra element. Double precision
    // limits the loss when two large, nearly equal totals are subtracted.
    std::vector<double> sum(static_cast<size_t>(N) + 1, 0.0);
    std::vector<double> sum_sq(static_cast<size_t>(N) + 1, 0.0);
    for (int i = 0; i < N; ++i) {
        sum[i + 1] = sum[i] + x[i];
        sum_sq[i + 1] = sum_sq[i] + static_cast<double>(x[i]) * x[i];
    }
    for (int k = 0; k < F; ++k) {
        float* row = rows[k];
        const int L = lengths[k];
        // Windows near the start are shifted to begin at sample 0. A centre of 100 with length 40
        // covers samples 80 to 119, and c is 120.
        const int b = std::clamp(centres[k] - L / 2, 0, N - 1);
        const int c = b + std::max(L, 0);
        // Lags whose shifted window would reach the end of the signal get the value that means no
        // match: 1 for the normalised difference, 0 for the other measures.
        const float beyond = method == DSP_LAG_CMND ? 1.0f : 0.0f;
        float running = 0.0f;
        if (method == DSP_LAG_CMND)
            row[0] = 1.0f;
        for (int tau = method == DSP_LAG_CMND ? 1 : 0; tau < T; ++tau) {
            if (c + tau >= N) {
                row[tau] = beyond;
                continue;
            }
            switch (method) {
            case DSP_LAG_CORRELATION:
                row[tau] = lag_correlation(x, sum, sum_sq, b, L, tau);
                break;
            case DSP_LAG_MAGNITUDE:
            case DSP_LAG_SQUARED:
                row[tau] = lag_difference(x, b, L, tau, method == DSP_LAG_SQUARED);
                break;
            default: {
                // The floor keeps running above zero. In a silent window the differences are
                // equal, so the row stays at about 1 instead of becoming 0 / 0.
                const float d = std::max(lag_difference(x, b, L, tau, true), 1e-10f);
                running += d;
                // This divides d by the mean of the differences so far, so lags must be visited in
                // ascending order. Differences 4 and 2 give 1 at lag 1 and 2 * 2 / 6, about 0.67,
                // at lag 2.
                row[tau] = d * static_cast<float>(tau) / running;
            }
            }
        }
    }
}

float** dsp_lag_to_freq(const float* const* rows, int R, int T, int rate, const float* f, int M)
{
    if (T < 2 || R < 1 || M < 1)
        return nullptr;
    float* grid = sgm_zeroed_floats(T);
    const float step = static_cast<float>(T - 1) * (1.0f / static_cast<float>(T - 1));
    for (int i = 0; i < T; ++i)
        grid[i] = static_cast<float>(i) * step;
    float* lags = sgm_zeroed_floats(M);
    // Lag falls as frequency rises, so reading ascending frequencies backwards gives ascending
    // lags: at rate 16000, 100 and 200 Hz become 80 and 160. The frequencies must be non-zero.
    for (int k = 0; k < M; ++k)
        lags[k] = static_cast<float>(rate) / f[M - 1 - k];
    auto** out = static_cast<float**>(sgm_calloc(static_cast<size_t>(R), sizeof(float*)));
    for (int i = 0; i < R; ++i) {
        float* v = dsp_interp_linear(grid, rows[i], T, lags, M);
        out[i] = sgm_zeroed_floats(M);
        // Reversing again puts the values back in the order of f.
        for (int k = 0; k < M; ++k)
            out[i][k] = v[M - 1 - k];
        std::free(v);
    }
    std::free(grid);
    std::free(lags);
    return out;
}

float* dsp_kalman_filter(const float* y, const float* q, const float* r, int n, float* variance,
                         float* log_likelihood, float x0)
{
    if (n < 1)
        return nullptr;
    float* mean = sgm_zeroed_floats(n);
    float x = x0;
    // P is the variance of the prediction before its measurement is used, so the first step starts
    // from q[0] around x0.
    float P = q[0];
    float ll = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float e = y[i] - x;
        const float S = r[i] + P;
        // The gain weighs prediction against measurement. With x0 = 0, q[0] = r[0] = 1 and y[0] =
        // 2, K is 0.5, the mean becomes 1 and the variance 0.5.
        const float K = P / S;
        x = x + e * K;
        mean[i] = x;
        P = (1.0f - K) * P;
        variance[i] = P;
        const float quotient = static_cast<float>(static_cast<double>(e * e) * 0.5 / S);
        // Adds the Gaussian log density of the error e with variance S.
        ll = (ll - quotient) + -0.5f * dsp_fast_log(static_cast<float>(2.0 * M_PI * S));
        if (i < n - 1)
            P += q[i + 1];
    }
    if (log_likelihood != nullptr)
        *log_likelihood = ll;
    return mean;
}

float* dsp_rts_smoother(const float* mean, const float* variance, const float* q, int n)
{
    if (n < 1)
        return nullptr;
    float* s = sgm_zeroed_floats(n);
    // The last filtered mean has already seen the whole track, so it starts the backward pass
    // unchanged.
    s[n - 1] = mean[n - 1];
    for (int i = n - 1; i >= 1; --i) {
        // A small q against the filtered variance pulls the estimate strongly towards its
        // successor. With both at 0.5, G is 0.5, and a mean of 1 followed by a smoothed 3 becomes
        // 2.
        const float G = variance[i - 1] / (q[i] + variance[i - 1]);
        s[i - 1] = mean[i - 1] + (s[i] - mean[i - 1]) * G;
    }
    return s;
}
