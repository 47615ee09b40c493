/*
 * Computes the angle of (x, y) by dividing y by x, reducing the quotient's magnitude, evaluating
 * one rational approximation and then restoring sign and quadrant. The scalar functions define the
 * result; the two-lane and four-lane forms repeat their operations in the same order, so a change
 * to any step has to be made in all three. Zero x and non-finite input go to std::atan2, and one
 * such lane sends its whole vector through the scalar function. The four-lane form is for callers
 * that already know the processor has AVX2.
 */
#pragma once
// Double-precision arc tangent of y / x over all four quadrants, within two units in the last
// place of the C library's atan2 (so equal to it once rounded to single precision), without
// the library's rounding-mode bookkeeping that dominates per-bin phase loops. Pure.
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include "engine/signal/fast_math_avx.h"
#endif

// Range reduction to |x| <= 0.66 and a rational approximation in x^2, shared by both forms.
namespace dsp_arc_tangent_constants {
// Numerator in z = x^2, highest power first. p4 / q4 is -1/3, so for small x the result starts as
// x - x^3 / 3.
constexpr double p0 = -8.750608600031904122785E-1, p1 = -1.615753718733365076637E1,
                 p2 = -7.500855792314704667340E1, p3 = -1.228866684490136173410E2,
                 p4 = -6.485021904942025371773E1;
// The denominator is of degree five with a leading coefficient of 1 that is not stored, hence the
// bare z + q0 that starts each evaluation.
constexpr double q0 = 2.485846490142306297962E1, q1 = 1.650270098316988542046E2,
                 q2 = 4.328810604912902668951E2, q3 = 4.853903996359136964868E2,
                 q4 = 1.945506571482613964425E2;
// The part of pi/2 that M_PI_2 loses to rounding, added back separately because one double cannot
// hold both.
constexpr double low_bits_of_half_pi = 6.123233995736765886130E-17;
// Equals 1 + sqrt(2). At this limit both reductions give a magnitude of about 0.414, well inside
// the range of the approximation.
constexpr double tan_3pi_8 = 2.41421356237309504880;
} // namespace dsp_arc_tangent_constants

// Works on |x| and puts the sign back at the end, giving a result from -pi/2 to pi/2. An infinite
// x is fine: -1 / x becomes zero and only base and extra remain.
inline double dsp_arc_tangent(double x)
{
    using namespace dsp_arc_tangent_constants;
    const double sign = x < 0.0 ? -1.0 : 1.0;
    x = std::fabs(x);
    double base, extra;
    if (x > tan_3pi_8) {
        base = M_PI_2;
        extra = low_bits_of_half_pi;
        // atan(x) = pi/2 + atan(-1/x): x = 10 gives -0.1, and 1.5708 - 0.0997 = 1.4711.
        x = -1.0 / x;
    } else if (x <= 0.66) {
        base = 0.0;
        extra = 0.0;
    } else {
        base = M_PI_4;
        extra = 0.5 * low_bits_of_half_pi;
        // atan(x) = pi/4 + atan((x - 1) / (x + 1)): x = 1 gives 0 and so pi/4, x just above 0.66
        // gives about -0.205.
        x = (x - 1.0) / (x + 1.0);
    }
    const double z = x * x;
    const double p = (((p0 * z + p1) * z + p2) * z + p3) * z + p4;
    const double q = ((((z + q0) * z + q1) * z + q2) * z + q3) * z + q4;
    // The small terms are summed before base is added, so that the low bits in extra are not
    // rounded away. The vector forms copy this grouping.
    return sign * (base + ((x * (z * p / q) + x) + extra));
}

inline double dsp_arc_tangent2(double y, double x)
{
    // These inputs would make the quotient useless, for instance infinity / infinity is NaN, while
    // std::atan2 defines a result for them.
    if (!std::isfinite(x) || !std::isfinite(y) || x == 0.0)
        return std::atan2(y, x);
    // Finite operands can still overflow to an infinite quotient, which dsp_arc_tangent accepts.
    const double a = dsp_arc_tangent(y / x);
    if (x > 0.0)
        return a;
    // The quotient cannot tell opposite quadrants apart, so x < 0 needs half a turn: y = 1, x = -1
    // gives -pi/4 + pi = 3pi/4. Testing the sign bit rather than y < 0 sends y = -0.0 to -pi.
    return std::signbit(y) ? a - M_PI : a + M_PI;
}

#if defined(__SSE2__)
// dsp_arc_tangent2 on two lanes at once, bit for bit the scalar form: every lane takes the same
// operations, the range reduction chosen by masks instead of branches.
inline __m128d dsp_arc_tangent2_pair(__m128d y, __m128d x)
{
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
    const __m128d magnitude_mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const __m128d infinity = _mm_set1_pd(HUGE_VAL);
    // A comparison with NaN is false, so NaN lanes count as not finite here too.
    const __m128d finite = _mm_and_pd(_mm_cmplt_pd(_mm_and_pd(x, magnitude_mask), infinity),
                                      _mm_cmplt_pd(_mm_and_pd(y, magnitude_mask), infinity));
    // 3 means that both lanes are finite with nonzero x.
    if (_mm_movemask_pd(_mm_andnot_pd(_mm_cmpeq_pd(x, zero), finite)) != 3) {
        alignas(16) double ys[2], xs[2];
        _mm_store_pd(ys, y);
        _mm_store_pd(xs, x);
        // _mm_set_pd takes the high lane first.
        return _mm_set_pd(dsp_arc_tangent2(ys[1], xs[1]), dsp_arc_tangent2(ys[0], xs[0]));
    }
    using namespace dsp_arc_tangent_constants;
    // Works bit by bit, so a mask lane must be all ones or all zeros; that is why y's sign bit is
    // spread over its whole lane further down.
    const auto select = [](__m128d mask, __m128d yes, __m128d no) {
        return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
    };
    const __m128d t = _mm_div_pd(y, x);
    const __m128d sign = select(_mm_cmplt_pd(t, zero), _mm_set1_pd(-1.0), one);
    const __m128d a = _mm_and_pd(t, magnitude_mask);
    const __m128d large = _mm_cmpgt_pd(a, _mm_set1_pd(tan_3pi_8));
    const __m128d small = _mm_cmple_pd(a, _mm_set1_pd(0.66));
    // -1 / a where large, (a - 1) / (a + 1) in the middle: one division serves both.
    const __m128d reduced = _mm_div_pd(select(large, _mm_set1_pd(-1.0), _mm_sub_pd(a, one)),
                                       select(large, a, _mm_add_pd(a, one)));
    // Small lanes compute reduced as well and discard it; a + 1 is at least 1, so that division is
    // harmless.
    const __m128d r = select(small, a, reduced);
    const __m128d base = select(large, _mm_set1_pd(M_PI_2), select(small, zero, _mm_set1_pd(M_PI_4)));
    const __m128d extra =
        select(large, _mm_set1_pd(low_bits_of_half_pi), select(small, zero, _mm_set1_pd(0.5 * low_bits_of_half_pi)));
    const __m128d z = _mm_mul_pd(r, r);
    __m128d p = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(p0), z), _mm_set1_pd(p1));
    p = _mm_add_pd(_mm_mul_pd(p, z), _mm_set1_pd(p2));
    p = _mm_add_pd(_mm_mul_pd(p, z), _mm_set1_pd(p3));
    p = _mm_add_pd(_mm_mul_pd(p, z), _mm_set1_pd(p4));
    __m128d q = _mm_add_pd(z, _mm_set1_pd(q0));
    q = _mm_add_pd(_mm_mul_pd(q, z), _mm_set1_pd(q1));
    q = _mm_add_pd(_mm_mul_pd(q, z), _mm_set1_pd(q2));
    q = _mm_add_pd(_mm_mul_pd(q, z), _mm_set1_pd(q3));
    q = _mm_add_pd(_mm_mul_pd(q, z), _mm_set1_pd(q4));
    const __m128d series = _mm_add_pd(_mm_mul_pd(r, _mm_div_pd(_mm_mul_pd(z, p), q)), r);
    const __m128d angle = _mm_mul_pd(sign, _mm_add_pd(base, _mm_add_pd(series, extra)));
    // Left half-plane: a - pi where y has its sign bit set, a + pi otherwise.
    const __m128d y_negative =
        _mm_castsi128_pd(_mm_srai_epi32(_mm_shuffle_epi32(_mm_castpd_si128(y), _MM_SHUFFLE(3, 3, 1, 1)), 31));
    const __m128d pi = _mm_set1_pd(M_PI);
    const __m128d left = select(y_negative, _mm_sub_pd(angle, pi), _mm_add_pd(angle, pi));
    // x = 0 has already left through the scalar path, so a lane that is not greater than zero is
    // negative.
    return select(_mm_cmpgt_pd(x, zero), angle, left);
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// dsp_arc_tangent2 on four lanes at once for processors with AVX2, bit for bit the scalar form.
DSP_AVX2 inline __m256d dsp_arc_tangent2_quad(__m256d y, __m256d x)
{
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    const __m256d magnitude_mask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    const __m256d infinity = _mm256_set1_pd(HUGE_VAL);
    const __m256d finite = _mm256_and_pd(_mm256_cmp_pd(_mm256_and_pd(x, magnitude_mask), infinity, _CMP_LT_OQ),
                                         _mm256_cmp_pd(_mm256_and_pd(y, magnitude_mask), infinity, _CMP_LT_OQ));
    if (_mm256_movemask_pd(_mm256_andnot_pd(_mm256_cmp_pd(x, zero, _CMP_EQ_OQ), finite)) != 15) {
        double ys[4], xs[4];
        _mm256_storeu_pd(ys, y);
        _mm256_storeu_pd(xs, x);
        // _mm256_setr_pd takes the low lane first, the opposite of _mm_set_pd in the two-lane
        // form.
        return _mm256_setr_pd(dsp_arc_tangent2(ys[0], xs[0]), dsp_arc_tangent2(ys[1], xs[1]),
                              dsp_arc_tangent2(ys[2], xs[2]), dsp_arc_tangent2(ys[3], xs[3]));
    }
    using namespace dsp_arc_tangent_constants;
    const __m256d t = _mm256_div_pd(y, x);
    // _mm256_blendv_pd takes its second operand where the mask is set, so the default value comes
    // first.
    const __m256d sign = _mm256_blendv_pd(one, _mm256_set1_pd(-1.0), _mm256_cmp_pd(t, zero, _CMP_LT_OQ));
    const __m256d a = _mm256_and_pd(t, magnitude_mask);
    const __m256d large = _mm256_cmp_pd(a, _mm256_set1_pd(tan_3pi_8), _CMP_GT_OQ);
    const __m256d small = _mm256_cmp_pd(a, _mm256_set1_pd(0.66), _CMP_LE_OQ);
    const __m256d reduced = _mm256_div_pd(_mm256_blendv_pd(_mm256_sub_pd(a, one), _mm256_set1_pd(-1.0), large),
                                          _mm256_blendv_pd(_mm256_add_pd(a, one), a, large));
    const __m256d r = _mm256_blendv_pd(reduced, a, small);
    const __m256d base = _mm256_blendv_pd(_mm256_blendv_pd(_mm256_set1_pd(M_PI_4), zero, small),
                                          _mm256_set1_pd(M_PI_2), large);
    const __m256d extra = _mm256_blendv_pd(_mm256_blendv_pd(_mm256_set1_pd(0.5 * low_bits_of_half_pi), zero, small),
                                           _mm256_set1_pd(low_bits_of_half_pi), large);
    const __m256d z = _mm256_mul_pd(r, r);
    // Multiply and add stay separate steps: a fused operation rounds once instead of twice and
    // could differ from the scalar form in the last bit.
    __m256d p = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(p0), z), _mm256_set1_pd(p1));
    p = _mm256_add_pd(_mm256_mul_pd(p, z), _mm256_set1_pd(p2));
    p = _mm256_add_pd(_mm256_mul_pd(p, z), _mm256_set1_pd(p3));
    p = _mm256_add_pd(_mm256_mul_pd(p, z), _mm256_set1_pd(p4));
    __m256d q = _mm256_add_pd(z, _mm256_set1_pd(q0));
    q = _mm256_add_pd(_mm256_mul_pd(q, z), _mm256_set1_pd(q1));
    q = _mm256_add_pd(_mm256_mul_pd(q, z), _mm256_set1_pd(q2));
    q = _mm256_add_pd(_mm256_mul_pd(q, z), _mm256_set1_pd(q3));
    q = _mm256_add_pd(_mm256_mul_pd(q, z), _mm256_set1_pd(q4));
    const __m256d series = _mm256_add_pd(_mm256_mul_pd(r, _mm256_div_pd(_mm256_mul_pd(z, p), q)), r);
    const __m256d angle = _mm256_mul_pd(sign, _mm256_add_pd(base, _mm256_add_pd(series, extra)));
    // Left half-plane: a - pi where y has its sign bit set, a + pi otherwise (blendv reads the sign).
    const __m256d pi = _mm256_set1_pd(M_PI);
    const __m256d left = _mm256_blendv_pd(_mm256_add_pd(angle, pi), _mm256_sub_pd(angle, pi), y);
    return _mm256_blendv_pd(left, angle, _mm256_cmp_pd(x, zero, _CMP_GT_OQ));
}
#endif
