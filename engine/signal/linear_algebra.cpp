/*
 * Solves small correlation, prediction, linear-system and polynomial problems on plain buffers
 * supplied by the caller. The factorisation routines form a chain: dsp_pivot_columns rearranges a
 * matrix, dsp_lu_decompose overwrites it with both factors, and dsp_lu_solve reads those factors
 * while turning the right-hand side into the solution in place. dsp_permute replays the recorded
 * exchanges on other data. dsp_poly_roots evaluates its polynomial through dsp_poly_eval at each
 * estimate. No state outlives a call.
 */
#include "engine/signal/linear_algebra.h"

#include "engine/signal/errors.h"
#include "engine/signal/fast_math.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {
dsp_complex mul(dsp_complex a, dsp_complex b)
{
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

dsp_complex divide(dsp_complex a, dsp_complex b)
{
    const float d = b.re * b.re + b.im * b.im;
    return {(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
}

float magnitude(dsp_complex a)
{
    return std::sqrt(a.re * a.re + a.im * a.im);
}
} // namespace

float* dsp_xcorr(const float* a, const float* b, int n, int m)
{
    if (m < 1)
        return nullptr;
    float* out = static_cast<float*>(sgm_calloc(static_cast<size_t>(m), sizeof(float)));
    // Lags from n upwards have no overlapping samples and keep the zero from calloc.
    for (int i = 0; i < m && i < n; ++i) {
        float s = 0.0f;
        for (int j = 0; j < n - i; ++j)
            s += a[i + j] * b[j];
        out[i] = s;
    }
    return out;
}

float* dsp_levinson(const float* r, int n)
{
    if (n < 2)
        return nullptr;
    float* a = static_cast<float*>(sgm_calloc(static_cast<size_t>(n), sizeof(float)));
    std::vector<float> old(static_cast<size_t>(n));
    a[0] = 1.0f;
    // The two constants are reciprocal to rounding, so k1 and E both behave as if r[0] were raised
    // by one part in a million. r[0] must be non-zero.
    const float k1 = static_cast<float>(-r[1] * 0.9999990000010001 / r[0]);
    a[1] = k1;
    float E = static_cast<float>((1.0f - k1 * k1) * r[0] * 1.000001);
    for (int i = 2; i < n; ++i) {
        // e is what the current predictor leaves unexplained at lag i. For r = 1, 0.5, 0.25, a[1]
        // is about -0.5, so e = 0.25 - 0.5 * 0.5, about 0, and the second coefficient nearly
        // vanishes.
        float e = r[i];
        for (int j = 1; j < i; ++j)
            e += a[j] * r[i - j];
        const float k = -e / E;
        // The update pairs a[j] with a[i - j], so it needs the coefficients from before this
        // order; updating in place would mix old and new values.
        std::copy(a, a + n, old.begin());
        for (int j = 1; j < i; ++j)
            a[j] = old[j] + k * old[i - j];
        a[i] = k;
        E *= 1.0f - k * k;
    }
    return a;
}

int* dsp_pivot_columns(float* M, int n)
{
    int* perm = static_cast<int*>(sgm_malloc(sizeof(int) * static_cast<size_t>(n > 1 ? n : 1)));
    for (int i = 0; i < n; ++i) {
        // The search looks right of the diagonal only, so columns settled for earlier rows stay
        // put. On a tie the leftmost column wins.
        int best = i;
        for (int j = i + 1; j < n; ++j) {
            if (std::fabs(M[i * n + j]) > std::fabs(M[i * n + best]))
                best = j;
        }
        // perm holds the exchange made at step i, not a final ordering, so it has to be replayed
        // from index 0 upwards, as dsp_permute does.
        perm[i] = best;
        if (best != i) {
            for (int r = 0; r < n; ++r)
                std::swap(M[r * n + i], M[r * n + best]);
        }
    }
    return perm;
}

void dsp_permute(float* v, const int* perm, int n, int m)
{
    for (int i = 0; i < n; ++i) {
        const int p = perm[i];
        if (p == i)
            continue;
        if (m == 1) {
            std::swap(v[i], v[p]);
        } else {
            for (int r = 0; r < m; ++r)
                std::swap(v[r * m + i], v[r * m + p]);
        }
    }
}

void dsp_lu_decompose(float* M, int n)
{
    for (int j = 0; j < n; ++j) {
        // Column j is finished from top to bottom: entries above the diagonal are divided by the
        // pivot of their row, which an earlier column has already produced and which must be
        // non-zero. For rows (4, 2) and (2, 3) the stored result is (4, 0.5) and (2, 2).
        for (int k = 0; k < j; ++k) {
            float s = M[k * n + j];
            for (int c = 0; c < k; ++c)
                s -= M[k * n + c] * M[c * n + j];
            M[k * n + j] = s / M[k * n + k];
        }
        for (int k = j; k < n; ++k) {
            float s = M[k * n + j];
            for (int c = 0; c < j; ++c)
                s -= M[k * n + c] * M[c * n + j];
            M[k * n + j] = s;
        }
    }
}

void dsp_lu_solve(const float* M, float* b, int n)
{
    // Forward pass with U transposed; its unit diagonal is not stored, so nothing is divided. With
    // the factors (4, 0.5), (2, 2) and b = (6, 5), b[1] becomes 5 - 0.5 * 6 = 2.
    for (int i = 1; i < n; ++i)
        for (int j = i; j < n; ++j)
            b[j] -= M[(i - 1) * n + j] * b[i - 1];
    // Backward pass with L transposed. Continuing the example, b[1] = 2 / 2 = 1, then b[0] = (6 -
    // 2 * 1) / 4 = 1.
    for (int k = n - 1; k >= 0; --k) {
        b[k] /= M[k * n + k];
        for (int i = 0; i < k; ++i)
            b[i] -= M[k * n + i] * b[k];
    }
}

void dsp_matmul(const float* R, const float* L, float* out, int C, int K, int N)
{
    for (int i = 0; i < N; ++i) {
        float* row = out + static_cast<size_t>(i) * C;
        // Rows are cleared before the inputs are read, so out must not overlap L or R.
        std::fill(row, row + C, 0.0f);
        for (int k = 0; k < K; ++k)
            for (int c = 0; c < C; ++c)
                row[c] += L[static_cast<size_t>(i) * K + k] * R[static_cast<size_t>(k) * C + c];
    }
}

void dsp_matvec_transposed(const float* M, const float* x, float* out, int C, int N)
{
    if (C <= 0)
        return;
    std::fill(out, out + C, 0.0f);
    for (int i = 0; i < N; ++i)
        for (int c = 0; c < C; ++c)
            out[c] += x[i] * M[static_cast<size_t>(i) * C + c];
}

dsp_complex dsp_poly_eval(const dsp_complex* c, int count, dsp_complex z)
{
    dsp_complex sum{0.0f, 0.0f};
    dsp_complex power{1.0f, 0.0f};
    for (int k = count - 1; k >= 0; --k) {
        const dsp_complex term = mul(c[k], power);
        sum.re += term.re;
        sum.im += term.im;
        power = mul(power, z);
    }
    return sum;
}

dsp_complex* dsp_poly_roots(const dsp_complex* c, int count)
{
    if (count < 2)
        return nullptr;
    const int d = count - 1;
    std::vector<dsp_complex> monic(static_cast<size_t>(count));
    float bound = 0.0f;
    for (int k = 0; k < count; ++k) {
        // Dividing by the leading coefficient makes the polynomial monic, which the update below
        // relies on; c[0] must be non-zero.
        monic[k] = divide(c[k], c[0]);
        bound = std::max(bound, magnitude(monic[k]));
    }
    // No root of a monic polynomial is larger in magnitude than this. For z^2 - 3z + 2 the bound
    // is 1 + 3 = 4, and the roots are 1 and 2.
    const float rho = 1.0f + bound;
    std::vector<dsp_complex> z(static_cast<size_t>(d)), next(static_cast<size_t>(d));
    z[0] = {1.0f, 0.0f};
    if (d == 2) {
        z[1] = {0.4f, 0.6f};
    } else if (d >= 3) {
        const float g = 6.2831855f / static_cast<float>(d);
        // A sine shifted by a quarter turn gives the cosine, so step is a rotation by 1/d of a
        // turn and the starting points spread around the unit circle.
        const dsp_complex step{dsp_fast_sin_coarse(g + 1.5707964f), dsp_fast_sin_coarse(g)};
        for (int k = 1; k < d; ++k)
            z[k] = mul(z[k - 1], step);
    }
    for (int iteration = 0; iteration < 50; ++iteration) {
        float residual = 0.0f;
        for (int j = 0; j < d; ++j) {
            const dsp_complex p = dsp_poly_eval(monic.data(), count, z[j]);
            residual = std::max(residual, magnitude(p));
            dsp_complex q{1.0f, 0.0f};
            for (int k = 0; k < d; ++k) {
                if (k != j)
                    q = mul(q, {z[j].re - z[k].re, z[j].im - z[k].im});
            }
            const dsp_complex delta = divide(p, q);
            // New estimates go to a second buffer so that each root in this pass is corrected
            // against the same set of old ones.
            next[j] = {z[j].re - delta.re, z[j].im - delta.im};
        }
        z.swap(next);
        // The residual belongs to the estimates before this update, so the returned roots are one
        // step further on. After 50 passes the latest estimates are returned whether or not this
        // test was met.
        if (residual < 1e-6f)
            break;
        for (dsp_complex& r : z) {
            const float m = magnitude(r);
            if (m > rho)
                r = {r.re * rho / m, r.im * rho / m};
        }
    }
    auto* roots = static_cast<dsp_complex*>(sgm_calloc(static_cast<size_t>(d), sizeof(dsp_complex)));
    std::copy(z.begin(), z.end(), roots);
    return roots;
}
