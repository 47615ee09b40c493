/*
 * Resamples tables by linear or Lanczos interpolation and builds a moving average on top of the
 * uniform linear form. For arbitrary breakpoints the work is split: a search assigns each query a
 * segment, and a second pass does the arithmetic, either directly or from prepared offsets and
 * widths that serve many value tables. Vector loops take eight queries at a time where AVX2 is
 * present, and scalar loops finish the rest from the index they return. Both the segment search
 * and the uniform form expect ascending queries.
 */
#include "engine/signal/interpolation.h"

#include "engine/signal/errors.h"
#include "engine/signal/fast_math.h"
#include "engine/signal/fast_math_avx.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {
// Asks for at least one element, so an empty result is still a buffer the caller can free.
float* allocate(int m)
{
    return static_cast<float*>(sgm_malloc(sizeof(float) * static_cast<size_t>(m > 1 ? m : 1)));
}
} // namespace

namespace {
#if defined(__x86_64__) || defined(__i386__)
const bool g_interp_avx2 = dsp_processor_has_avx2();

struct neighbours {
    __m256 at, next;
};

// v[j] and v[min(j + 1, n - 1)] for the eight lanes of j, the first of which holds `low`: from two
// loads where all lanes lie within eight entries of it, as dense queries do, else gathered.
DSP_AVX2 inline neighbours pick_neighbours(const float* v, int n, __m256i j, int low)
{
    const __m256i offset = _mm256_sub_epi32(j, _mm256_set1_epi32(low));
    // The mask test passes only if each offset lies in 0 to 7, which also rejects negative ones.
    // The second load reads up to v[low + 8], hence the need for nine entries from low.
    if (low + 9 <= n && _mm256_testz_si256(offset, _mm256_set1_epi32(~7)))
        return {_mm256_permutevar8x32_ps(_mm256_loadu_ps(v + low), offset),
                _mm256_permutevar8x32_ps(_mm256_loadu_ps(v + low + 1), offset)};
    // The clamp keeps the gather inside the table. In the last entry both neighbours coincide, and
    // callers must not use the resulting zero width.
    const __m256i after = _mm256_min_epi32(_mm256_add_epi32(j, _mm256_set1_epi32(1)), _mm256_set1_epi32(n - 1));
    return {_mm256_i32gather_ps(v, j, 4), _mm256_i32gather_ps(v, after, 4)};
}

// The queries from k on, eight at a time; returns the first one left.
DSP_AVX2 int at_segments_avx2(int k, const float* x, const float* y, int n, const float* q, int m, const int* segment,
                              float* out)
{
    const __m256i last = _mm256_set1_epi32(n - 1);
    const __m256 first_x = _mm256_set1_ps(x[0]);
    for (; k + 8 <= m; k += 8) {
        const __m256i j = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(segment + k));
        const neighbours xs = pick_neighbours(x, n, j, segment[k]);
        const neighbours ys = pick_neighbours(y, n, j, segment[k]);
        const __m256 query = _mm256_loadu_ps(q + k);
        const __m256 inside = _mm256_add_ps(ys.at, _mm256_div_ps(_mm256_mul_ps(_mm256_sub_ps(query, xs.at),
                                                                               _mm256_sub_ps(ys.next, ys.at)),
                                                                 _mm256_sub_ps(xs.next, xs.at)));
        // Lanes at the last breakpoint divide by a zero width; the blend replaces their result
        // with the held value, as the scalar loop does by branching.
        const __m256 held = _mm256_or_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(j, last)),
                                         _mm256_cmp_ps(query, first_x, _CMP_LE_OQ));
        _mm256_storeu_ps(out + k, _mm256_blendv_ps(inside, ys.at, held));
    }
    return k;
}

// dsp_interp_at_segments' loop on positions worked out beforehand.
DSP_AVX2 int prepared_avx2(int k, const float* y, int n, int m, const int* segment, const float* offset,
                           const float* width, const int* held, float* out)
{
    for (; k + 8 <= m; k += 8) {
        const __m256i j = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(segment + k));
        const neighbours ys = pick_neighbours(y, n, j, segment[k]);
        const __m256 inside = _mm256_add_ps(
            ys.at, _mm256_div_ps(_mm256_mul_ps(_mm256_loadu_ps(offset + k), _mm256_sub_ps(ys.next, ys.at)),
                                 _mm256_loadu_ps(width + k)));
        // The blend looks only at the sign bit of each lane, which is why dsp_interp_prepare
        // stores -1 for a held query.
        const __m256 holds = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(held + k)));
        _mm256_storeu_ps(out + k, _mm256_blendv_ps(inside, ys.at, holds));
    }
    return k;
}

// The queries from k to last (whose neighbours lie inside y), eight at a time; returns the
// first one left.
DSP_AVX2 int uniform_avx2(int k, int last, const float* y, int n, const float* q, float x0, float s, float* out)
{
    for (; k + 8 <= last; k += 8) {
        const __m256 d = _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(q + k), _mm256_set1_ps(x0)), _mm256_set1_ps(s));
        const __m256i i = _mm256_cvttps_epi32(d);
        // Truncation equals rounding down here, because the caller has already removed the queries
        // below x0.
        const neighbours ys = pick_neighbours(y, n, i, _mm256_cvtsi256_si32(i));
        const __m256 fraction = _mm256_sub_ps(d, _mm256_cvtepi32_ps(i));
        _mm256_storeu_ps(out + k, _mm256_add_ps(ys.at, _mm256_mul_ps(fraction, _mm256_sub_ps(ys.next, ys.at))));
    }
    return k;
}
#endif
} // namespace

// Gives each query the last breakpoint strictly below it, or 0 if there is none. Breakpoints 0, 1,
// 2 and queries 0.5, 1, 1.5, 3 give segments 0, 0, 1, 2.
void dsp_interp_segments(const float* x, int n, const float* q, int m, int* segment)
{
    // One query at a time: wide forms of this search lose to the branch predictor, which is
    // rarely wrong for queries denser than the breakpoints.
    int j = 0;
    for (int k = 0; k < m; ++k) {
        // The position never moves back, so one pass covers all queries, but a query smaller than
        // its predecessor would keep a segment too far right.
        while (j + 1 < n && q[k] > x[j + 1])
            ++j;
        segment[k] = j;
    }
}

void dsp_interp_at_segments(const float* x, const float* y, int n, const float* q, int m, const int* segment,
                            float* out)
{
    int k = 0;
    if (n <= 0) {
        for (; k < m; ++k)
            out[k] = 0.0f;
        return;
    }
#if defined(__x86_64__) || defined(__i386__)
    if (g_interp_avx2)
        k = at_segments_avx2(k, x, y, n, q, m, segment, out);
#endif
    for (; k < m; ++k) {
        const int j = segment[k];
        const float query = q[k];
        // Queries outside the breakpoints hold the end values, and the test also keeps j + 1
        // inside the tables. Between x = 0, 2 with y = 10, 20, the query 0.5 gives 10 + 0.5 * 10 /
        // 2 = 12.5.
        if (j == n - 1 || query <= x[0])
            out[k] = y[j];
        else
            out[k] = y[j] + (query - x[j]) * (y[j + 1] - y[j]) / (x[j + 1] - x[j]);
    }
}

// Stores the part of the interpolation that depends only on x and q, so that dsp_interp_prepared
// can apply it to any y of the same length n.
void dsp_interp_prepare(const float* x, int n, const float* q, int m, const int* segment, float* offset, float* width,
                        int* held)
{
    for (int k = 0; k < m; ++k) {
        const int j = n > 0 ? segment[k] : 0;
        const bool holds = n <= 0 || j == n - 1 || q[k] <= x[0];
        offset[k] = n > 0 ? q[k] - x[j] : 0.0f;
        // The index is clamped for the last breakpoint; the zero width this yields goes with a
        // held query and is never divided by.
        width[k] = n > 0 ? x[std::min(j + 1, n - 1)] - x[j] : 0.0f;
        held[k] = holds ? -1 : 0;
    }
}

void dsp_interp_prepared(const float* y, int n, int m, const int* segment, const float* offset, const float* width,
                         const int* held, float* out)
{
    if (n <= 0) {
        // An empty table gives zeros, as in dsp_interp_at_segments.
        std::fill_n(out, std::max(m, 0), 0.0f);
        return;
    }
    int k = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (g_interp_avx2)
        k = prepared_avx2(k, y, n, m, segment, offset, width, held, out);
#endif
    for (; k < m; ++k) {
        const int j = segment[k];
        out[k] = held[k] != 0 ? y[j] : y[j] + offset[k] * (y[j + 1] - y[j]) / width[k];
    }
}

// The caller owns the returned buffer; the segments are scratch space for this call.
float* dsp_interp_linear(const float* x, const float* y, int n, const float* q, int m)
{
    float* out = allocate(m);
    std::vector<int> segment(static_cast<size_t>(std::max(m, 0)));
    dsp_interp_linear_into(x, y, n, q, m, out, segment.data());
    return out;
}

void dsp_interp_linear_into(const float* x, const float* y, int n, const float* q, int m, float* out, int* segment)
{
    // All segments first: the search's mispredicted branches then discard no divisions in flight.
    dsp_interp_segments(x, n, q, m, segment);
    dsp_interp_at_segments(x, y, n, q, m, segment, out);
}

float* dsp_interp_uniform(const float* y, int n, const float* q, int m, float x0, float x1)
{
    float* out = allocate(m);
    dsp_interp_uniform_into(y, n, q, m, x0, x1, out);
    return out;
}

// Entry i of y sits at x0 + i * (x1 - x0) / n, so x1 lies one step past the last entry. With 10
// entries over 0 to 5, the query 1.25 maps to 2.5, halfway between entries 2 and 3. A query needs
// n of at least 1.
void dsp_interp_uniform_into(const float* y, int n, const float* q, int m, float x0, float x1, float* out)
{
    const float s = static_cast<float>(n) / (x1 - x0);
    int first = 0;
    // Trimming both ends first leaves a middle range whose neighbours exist, so the loops below
    // need no bounds test. It looks only from the ends inwards and therefore relies on ascending
    // queries.
    while (first < m && q[first] < x0)
        out[first++] = y[0];
    int last = m;
    while (last > first) {
        const float d = (q[last - 1] - x0) * s;
        // The margin beyond 1 keeps i + 1 within the table despite rounding. With 10 entries,
        // position 8.98 is still interpolated, while 8.995 already takes the last value.
        if (static_cast<double>(d) + 1.01 < static_cast<double>(n))
            break;
        out[--last] = y[n - 1];
    }
    int k = first;
#if defined(__x86_64__) || defined(__i386__)
    if (g_interp_avx2)
        k = uniform_avx2(k, last, y, n, q, x0, s, out);
#endif
    for (; k < last; ++k) {
        const float d = (q[k] - x0) * s;
        const int i = static_cast<int>(d);
        out[k] = y[i] + (d - static_cast<float>(i)) * (y[i + 1] - y[i]);
    }
}

// Lanczos window of half width 4: sinc(t) * sinc(t / 4), where the constant is 1 / pi^2. It is 1
// at zero, vanishes at the other whole numbers up to rounding, and is about 0.62 at 0.5.
float dsp_lanczos_weight(float t)
{
    if (t == 0.0f)
        return 1.0f;
    if (t > 4.0f || t < -4.0f)
        return 0.0f;
    const double pi_t = M_PI * static_cast<double>(t);
    const float product = 4.0f * dsp_fast_sin(static_cast<float>(pi_t)) * dsp_fast_sin(static_cast<float>(pi_t / 4.0));
    return static_cast<float>(static_cast<double>(product) * 0.10132118364233779 /
                              (static_cast<double>(t) * static_cast<double>(t)));
}

float dsp_lanczos_at(const float* y, int n, float c)
{
    int j = static_cast<int>(c);
    // The cast rounds towards zero, so negative positions need one step down: -0.5 becomes -1 with
    // fraction 0.5.
    if (static_cast<float>(j) > c)
        --j;
    const float f = c - static_cast<float>(j);
    float sum = 0.0f;
    for (int k = -3; k <= 4; ++k) {
        const int i = j + k;
        // Neighbours outside the table count as zero and the weights are not rescaled, so results
        // fade near the ends.
        if (i < 0 || i > n - 1)
            continue;
        sum += dsp_lanczos_weight(f - static_cast<float>(k)) * y[i];
    }
    return sum;
}

// Uses the grid of dsp_interp_uniform_into, but handles each query by itself, so they may come in
// any order.
float* dsp_interp_lanczos(const float* y, int n, const float* q, int m, float x0, float x1)
{
    float* out = allocate(m);
    const float s = static_cast<float>(n) / (x1 - x0);
    for (int k = 0; k < m; ++k)
        out[k] = dsp_lanczos_at(y, n, (q[k] - x0) * s);
    return out;
}

namespace {
// Entries the running sum of a moving average over n values of width w takes: the input and
// one copy more than the whole part of w at either end.
int moving_sum_size(int n, float w)
{
    return n + 2 * (static_cast<int>(w) + 1);
}
} // namespace

int dsp_moving_average_work_size(int n, float w)
{
    // Holds the running sum, followed by three arrays of n: upper queries, lower queries and the
    // values at the lower ones.
    return n <= 0 ? 0 : moving_sum_size(n, w) + 3 * n;
}

float* dsp_moving_average(const float* v, int n, float w)
{
    if (n <= 0)
        return allocate(0);
    float* out = allocate(n);
    float* work = allocate(dsp_moving_average_work_size(n, w));
    dsp_moving_average_into(v, n, w, out, work);
    std::free(work);
    return out;
}

// Takes the difference of the running sum at i + w and i - w and divides by 2w, so the cost per
// value does not grow with the width. w must be positive, and work must have the size given by
// dsp_moving_average_work_size.
void dsp_moving_average_into(const float* v, int n, float w, float* out, float* work)
{
    if (n <= 0)
        return;
    // Running sum of the input extended at both ends by copies of its end values, one copy more
    // than the whole part of w so that the fractional window edges fall inside the table.
    // Entry k belongs to abscissa k - e: unit spacing for any width.
    const int e = static_cast<int>(w) + 1;
    const int size = moving_sum_size(n, w);
    float* sums = work;
    // Copies of the first value lead up to entry e, which already includes v[0] itself. For v = 1,
    // 2, 3 and w = 1, e is 2 and the sums are 1, 2, 3, 5, 8, 11, 14.
    for (int k = 0; k <= e; ++k)
        sums[k] = static_cast<float>(k + 1) * v[0];
    for (int i = 1; i < n; ++i)
        sums[e + i] = sums[e + i - 1] + v[i];
    for (int r = 1; r <= e; ++r)
        sums[n + e - 1 + r] = sums[n + e - 2 + r] + v[n - 1];

    float* upper_q = sums + size;
    float* lower_q = upper_q + n;
    float* lower = lower_q + n;
    for (int i = 0; i < n; ++i) {
        upper_q[i] = static_cast<float>(i) + w;
        lower_q[i] = static_cast<float>(i) - w;
    }
    // The span n + 2e equals the number of entries, which makes the scale in
    // dsp_interp_uniform_into exactly 1. Changing the padding means changing these limits and
    // moving_sum_size together.
    const float x0 = static_cast<float>(-e);
    const float x1 = static_cast<float>(n + e);
    dsp_interp_uniform_into(sums, size, upper_q, n, x0, x1, out);
    dsp_interp_uniform_into(sums, size, lower_q, n, x0, x1, lower);
    const float factor = 1.0f / w * 0.5f;
    for (int i = 0; i < n; ++i)
        out[i] = (out[i] - lower[i]) * factor;
}
