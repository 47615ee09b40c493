/*
 * Does the per-bin arithmetic of pulse synthesis: frequency ramps, angles from sine and cosine
 * pairs, pulse magnitudes, the sum of delayed pulse spectra and the final gain. Each public
 * function passes one index k through its loops in turn: the eight-lane form when the start-up
 * flag allows it, a four-lane loop in two of the functions, and a scalar loop for what is left. A
 * loop must leave k at the first untouched bin, since a skipped bin keeps its old value and a
 * repeated one would be added or scaled twice.
 */
#include "engine/signal/pulse_bins.h"

#include "engine/signal/fast_math.h"
#include "engine/signal/fast_math_avx.h"
#include "engine/signal/fast_math_sse.h"

#include <cmath>

namespace {
constexpr float k_quarter_turn = static_cast<float>(M_PI / 2.0);
constexpr float k_level_scale = 0.115129255f;
// Multiplies the slope times the natural logarithm of bin over cutoff: a slope of 6 at half the
// cutoff adds 6 * 0.1661 * ln 0.5 = -0.69 to the exponent, a gain of about 0.5.
constexpr float k_slope_scale = 0.1661f;

// A cutoff of 0 or less switches the slope off, which also keeps the later division by the cutoff
// from meeting zero.
bool shapes(const sgm_pulse_callback* shape)
{
    return shape != nullptr && shape->cutoff > 0.0f;
}

#if defined(__SSE2__)
// Bitwise choice, so each mask lane must be all ones or all zeros, as the comparisons give.
inline __m128 select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

// Arc tangent to about 1.5e-7 rad: reduction to |x| <= tan(pi/8) and an odd polynomial.
inline __m128 arc_tangent4(__m128 x)
{
    const __m128 sign_mask = _mm_set1_ps(-0.0f);
    const __m128 sign = _mm_and_ps(sign_mask, x);
    const __m128 ax = _mm_andnot_ps(sign_mask, x);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 big = _mm_cmpgt_ps(ax, _mm_set1_ps(2.41421356f));
    const __m128 mid = _mm_andnot_ps(big, _mm_cmpgt_ps(ax, _mm_set1_ps(0.41421356f)));
    // Uses atan(a) = pi/2 + atan(-1/a) for the large range and pi/4 + atan((a - 1)/(a + 1)) for
    // the middle one. The quotients are computed in all lanes, so -1/0 arises when a is 0 and the
    // selection drops it. For a = 1 the reduced value is 0 and base alone gives pi/4.
    const __m128 reduced = select(big, _mm_div_ps(_mm_set1_ps(-1.0f), ax),
                                  select(mid, _mm_div_ps(_mm_sub_ps(ax, one), _mm_add_ps(ax, one)), ax));
    const __m128 base = select(big, _mm_set1_ps(1.57079633f), select(mid, _mm_set1_ps(0.78539816f), _mm_setzero_ps()));
    const __m128 z = _mm_mul_ps(reduced, reduced);
    __m128 p = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(8.05374449538e-2f), z), _mm_set1_ps(1.38776856032e-1f));
    p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(1.99777106478e-1f));
    p = _mm_sub_ps(_mm_mul_ps(p, z), _mm_set1_ps(3.33329491539e-1f));
    p = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(p, z), reduced), reduced);
    // The exclusive or puts the input's sign back. An infinite input reduces to zero and yields
    // pi/2 with that sign, which arc_tangent2_4 relies on where x is 0 and y is not.
    return _mm_xor_ps(_mm_add_ps(base, p), sign);
}

// atan2(y, x) four at a time; 0 where both are 0.
inline __m128 arc_tangent2_4(__m128 y, __m128 x)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 a = arc_tangent4(_mm_div_ps(y, x));
    const __m128 pi = _mm_set1_ps(3.14159265f);
    const __m128 y_sign = _mm_and_ps(_mm_set1_ps(-0.0f), y);
    // Where x is negative the ratio alone is half a turn off; pi with the sign of y corrects it.
    // For y = -1 and x = -1 the ratio gives pi/4, and adding -pi gives -3pi/4.
    const __m128 turn = _mm_and_ps(_mm_cmplt_ps(x, zero), _mm_xor_ps(pi, y_sign));
    // In these lanes 0/0 has made the angle NaN, so the mask clears them to 0.
    const __m128 both_zero = _mm_and_ps(_mm_cmpeq_ps(x, zero), _mm_cmpeq_ps(y, zero));
    return _mm_andnot_ps(both_zero, _mm_add_ps(a, turn));
}
#endif

#if defined(__x86_64__) || defined(__i386__)
const bool g_bins_avx2 = dsp_processor_has_avx2();

// The blend picks its second operand where the mask is set, hence the swapped arguments that keep
// the order of select.
DSP_AVX2 inline __m256 select8(__m256 mask, __m256 a, __m256 b) { return _mm256_blendv_ps(b, a, mask); }

// arc_tangent4 on eight lanes, the same operations in the same order.
DSP_AVX2 inline __m256 arc_tangent8(__m256 x)
{
    const __m256 sign_mask = _mm256_set1_ps(-0.0f);
    const __m256 sign = _mm256_and_ps(sign_mask, x);
    const __m256 ax = _mm256_andnot_ps(sign_mask, x);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 big = _mm256_cmp_ps(ax, _mm256_set1_ps(2.41421356f), _CMP_GT_OS);
    const __m256 mid = _mm256_andnot_ps(big, _mm256_cmp_ps(ax, _mm256_set1_ps(0.41421356f), _CMP_GT_OS));
    const __m256 reduced =
        select8(big, _mm256_div_ps(_mm256_set1_ps(-1.0f), ax),
                select8(mid, _mm256_div_ps(_mm256_sub_ps(ax, one), _mm256_add_ps(ax, one)), ax));
    const __m256 base = select8(big, _mm256_set1_ps(1.57079633f),
                                select8(mid, _mm256_set1_ps(0.78539816f), _mm256_setzero_ps()));
    const __m256 z = _mm256_mul_ps(reduced, reduced);
    __m256 p = _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(8.05374449538e-2f), z), _mm256_set1_ps(1.38776856032e-1f));
    p = _mm256_add_ps(_mm256_mul_ps(p, z), _mm256_set1_ps(1.99777106478e-1f));
    p = _mm256_sub_ps(_mm256_mul_ps(p, z), _mm256_set1_ps(3.33329491539e-1f));
    p = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(p, z), reduced), reduced);
    return _mm256_xor_ps(_mm256_add_ps(base, p), sign);
}

// Does what arc_tangent2_4 does on eight lanes; a change to the half-turn or zero handling belongs
// in both.
DSP_AVX2 inline __m256 arc_tangent2_8(__m256 y, __m256 x)
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 a = arc_tangent8(_mm256_div_ps(y, x));
    const __m256 pi = _mm256_set1_ps(3.14159265f);
    const __m256 y_sign = _mm256_and_ps(_mm256_set1_ps(-0.0f), y);
    const __m256 turn = _mm256_and_ps(_mm256_cmp_ps(x, zero, _CMP_LT_OS), _mm256_xor_ps(pi, y_sign));
    const __m256 both_zero =
        _mm256_and_ps(_mm256_cmp_ps(x, zero, _CMP_EQ_OQ), _mm256_cmp_ps(y, zero, _CMP_EQ_OQ));
    return _mm256_andnot_ps(both_zero, _mm256_add_ps(a, turn));
}

// The AVX2 forms below take the elements from k on, eight at a time, and return the first left.
DSP_AVX2 int ramp_avx2(int k, float* out, int n, float scale, float divisor)
{
    for (; k + 8 <= n; k += 8) {
        // The index is built from integers and then converted, so it is exact up to 2^24, like the
        // scalar loop's cast.
        const __m256 index = _mm256_cvtepi32_ps(
            _mm256_add_epi32(_mm256_set1_epi32(k), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
        _mm256_storeu_ps(out + k,
                         _mm256_div_ps(_mm256_mul_ps(index, _mm256_set1_ps(scale)), _mm256_set1_ps(divisor)));
    }
    return k;
}

DSP_AVX2 int residual_angles_avx2(int k, const float* sines, const float* cosines, float* out, int n)
{
    for (; k + 8 <= n; k += 8)
        _mm256_storeu_ps(out + k, arc_tangent2_8(_mm256_loadu_ps(sines + k), _mm256_loadu_ps(cosines + k)));
    return k;
}

DSP_AVX2 int magnitudes_avx2(int k, const float* lf, const float* bins, float a0, float nyquist, int half,
                             float* magnitude)
{
    // Bin half is included, so the end is half + 1: with half = 8, one block covers bins 1 to 8
    // and 9 is returned.
    for (; k + 8 <= half + 1; k += 8) {
        const __m256 scale =
            _mm256_div_ps(_mm256_set1_ps(nyquist), _mm256_mul_ps(_mm256_set1_ps(a0), _mm256_loadu_ps(bins + k)));
        // The array lf has no entry for bin 0, so bin k reads element k - 1.
        _mm256_storeu_ps(magnitude + k, _mm256_mul_ps(scale, _mm256_loadu_ps(lf + k - 1)));
    }
    return k;
}

DSP_AVX2 int add_pulse_avx2(int k, const float* residual, const float* theta, const float* magnitude, float step,
                            int half, float* re, float* im)
{
    for (; k + 8 <= half + 1; k += 8) {
        const __m256 index = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(k)),
                                           _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f));
        const __m256 q = _mm256_sub_ps(_mm256_add_ps(_mm256_sub_ps(_mm256_loadu_ps(residual + k),
                                                                   _mm256_set1_ps(k_quarter_turn)),
                                                     _mm256_loadu_ps(theta + k)),
                                       _mm256_mul_ps(_mm256_set1_ps(step), index));
        const __m256 m = _mm256_loadu_ps(magnitude + k);
        _mm256_storeu_ps(re + k, _mm256_add_ps(_mm256_loadu_ps(re + k), _mm256_mul_ps(dsp_fast_cos8(q), m)));
        _mm256_storeu_ps(im + k, _mm256_add_ps(_mm256_loadu_ps(im + k), _mm256_mul_ps(dsp_fast_sin8(q), m)));
    }
    return k;
}

DSP_AVX2 int apply_levels_avx2(int k, const float* level, const float* bins, const sgm_pulse_callback* shape, int n,
                               float* re, float* im)
{
    const bool shaped = shapes(shape);
    const float cutoff = shaped ? shape->cutoff : 0.0f;
    const float slope = shaped ? k_slope_scale * shape->slope : 0.0f;
    for (; k + 8 <= n; k += 8) {
        __m256 g = _mm256_mul_ps(_mm256_set1_ps(k_level_scale), _mm256_loadu_ps(level + k));
        if (shaped) {
            const __m256 b = _mm256_loadu_ps(bins + k);
            const __m256 below = _mm256_cmp_ps(b, _mm256_set1_ps(cutoff), _CMP_LE_OQ);
            const __m256 relative = _mm256_div_ps(b, _mm256_set1_ps(cutoff));
            const __m256 tilt = _mm256_mul_ps(_mm256_set1_ps(slope), dsp_fast_log8(relative));
            // Lanes above the cutoff keep the plain level. At the cutoff the logarithm is of 1, so
            // the tilt starts from nothing and the gain has no jump there.
            g = _mm256_blendv_ps(g, _mm256_add_ps(g, tilt), below);
        }
        const __m256 gain = dsp_fast_exp8(g);
        _mm256_storeu_ps(re + k, _mm256_mul_ps(_mm256_loadu_ps(re + k), gain));
        _mm256_storeu_ps(im + k, _mm256_mul_ps(_mm256_loadu_ps(im + k), gain));
    }
    return k;
}
#endif
} // namespace

// The synthesizer lays out both its transform bins and its envelope axis with this: scale 48000
// and divisor 1024 put 24000 in element 512. The divisor must not be 0.
void sgm_pulse_ramp(float* out, int n, float scale, float divisor)
{
    int k = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (g_bins_avx2)
        k = ramp_avx2(k, out, n, scale, divisor);
#endif
    for (; k < n; ++k)
        out[k] = static_cast<float>(k) * scale / divisor;
}

// Only the ratio and the signs of a pair count, so the inputs need not lie on the unit circle;
// interpolated cosines and sines can be passed as they are.
void sgm_pulse_residual_angles(const float* sines, const float* cosines, float* out, int n)
{
    int k = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (g_bins_avx2)
        k = residual_angles_avx2(k, sines, cosines, out, n);
#endif
#if defined(__SSE2__)
    for (; k + 4 <= n; k += 4)
        _mm_storeu_ps(out + k, arc_tangent2_4(_mm_loadu_ps(sines + k), _mm_loadu_ps(cosines + k)));
#endif
    for (; k < n; ++k)
        out[k] = std::atan2(sines[k], cosines[k]);
}

void sgm_pulse_magnitudes(const float* lf, const float* bins, float a0, float nyquist, int half, float* magnitude)
{
    // Bin 0 is skipped because its frequency of 0 would be a divisor; magnitude[0] keeps what the
    // caller put there.
    int k = 1;
#if defined(__x86_64__) || defined(__i386__)
    if (g_bins_avx2)
        k = magnitudes_avx2(k, lf, bins, a0, nyquist, half, magnitude);
#endif
    for (; k <= half; ++k)
        magnitude[k] = nyquist / (a0 * bins[k]) * lf[k - 1];
}

// Accumulates, so re and im must be cleared before the first pulse of a block; bin 0 receives
// nothing.
void sgm_pulse_add(const float* residual, const float* theta, const float* magnitude, float step, int half, float* re,
                   float* im)
{
    int k = 1;
#if defined(__x86_64__) || defined(__i386__)
    if (g_bins_avx2)
        k = add_pulse_avx2(k, residual, theta, magnitude, step, half, re, im);
#endif
#if defined(__SSE2__)
    for (; k + 4 <= half + 1; k += 4) {
        const __m128 index = _mm_add_ps(_mm_set1_ps(static_cast<float>(k)), _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f));
        const __m128 q = _mm_sub_ps(
            _mm_add_ps(_mm_sub_ps(_mm_loadu_ps(residual + k), _mm_set1_ps(k_quarter_turn)), _mm_loadu_ps(theta + k)),
            _mm_mul_ps(_mm_set1_ps(step), index));
        const __m128 m = _mm_loadu_ps(magnitude + k);
        _mm_storeu_ps(re + k, _mm_add_ps(_mm_loadu_ps(re + k), _mm_mul_ps(dsp_fast_cos4(q), m)));
        _mm_storeu_ps(im + k, _mm_add_ps(_mm_loadu_ps(im + k), _mm_mul_ps(dsp_fast_sin4(q), m)));
    }
#endif
    for (; k <= half; ++k) {
        // Delaying a pulse by t samples turns bin k by -2 pi k t / nfft: with nfft 1024 and t 256
        // the step is pi/2, so bin 1 turns back a quarter and bin 2 a half.
        const float q = residual[k] - k_quarter_turn + theta[k] - step * static_cast<float>(k);
        re[k] += dsp_fast_cos(q) * magnitude[k];
        im[k] += dsp_fast_sin(q) * magnitude[k];
    }
}

void sgm_pulse_apply_levels(const float* level, const float* bins, const sgm_pulse_callback* shape, int n, float* re,
                            float* im)
{
    int k = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (g_bins_avx2)
        k = apply_levels_avx2(k, level, bins, shape, n, re, im);
#endif
    for (; k < n; ++k) {
        // A level of 20 dB gives g = 2.3026 and so a gain of about 10.
        float g = k_level_scale * level[k];
        if (shapes(shape) && bins[k] <= shape->cutoff)
            g += k_slope_scale * shape->slope * dsp_fast_log(bins[k] / shape->cutoff);
        const float gain = dsp_fast_exp(g);
        re[k] *= gain;
        im[k] *= gain;
    }
}
