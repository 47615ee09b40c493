#pragma once
// Four-lane forms of dsp_fast_sin and dsp_fast_cos for the per-bin loops. Every lane performs
// the scalar functions' operations in the same order, so results are bit-identical to them.
#if defined(__SSE2__)
#include <emmintrin.h>

namespace dsp_detail {
inline __m128 sin_of_wrapped4(__m128 y)
{
    const __m128 sign_mask = _mm_set1_ps(-0.0f);
    const __m128 magnitude = _mm_andnot_ps(sign_mask, y);
    const __m128 z =
        _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(1.2732395f), y), _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.40528473f), y), magnitude));
    const __m128 sign = _mm_and_ps(sign_mask, y);
    const __m128 a = _mm_xor_ps(_mm_castsi128_ps(_mm_set1_epi32(0x3e5086d7)), sign);
    const __m128 c = _mm_xor_ps(_mm_castsi128_ps(_mm_set1_epi32(0x3c77ce9a)), sign);
    const __m128 b = _mm_xor_ps(_mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0xbb533217u))), sign);
    const __m128 z2 = _mm_mul_ps(z, z);
    const __m128 poly = _mm_mul_ps(z2, _mm_add_ps(a, _mm_mul_ps(z2, _mm_add_ps(c, _mm_mul_ps(z2, b)))));
    return _mm_add_ps(_mm_mul_ps(z, _mm_set1_ps(0.78444487f)), poly);
}

// (k + h) * 2 pi - u with k = trunc(u / 2 pi) and h = -0.5 where `negative`, else 0.5.
inline __m128 wrap4(__m128 u, __m128 negative)
{
    const __m128 k = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_mul_ps(u, _mm_set1_ps(0.15915494f))));
    const __m128 h = _mm_or_ps(_mm_and_ps(negative, _mm_set1_ps(-0.5f)), _mm_andnot_ps(negative, _mm_set1_ps(0.5f)));
    return _mm_sub_ps(_mm_mul_ps(_mm_add_ps(k, h), _mm_set1_ps(6.2831855f)), u);
}
} // namespace dsp_detail

inline __m128 dsp_fast_sin4(__m128 x)
{
    return dsp_detail::sin_of_wrapped4(dsp_detail::wrap4(x, _mm_cmplt_ps(x, _mm_setzero_ps())));
}

inline __m128 dsp_fast_cos4(__m128 x)
{
    const __m128 u = _mm_add_ps(x, _mm_set1_ps(1.5707964f));
    return dsp_detail::sin_of_wrapped4(dsp_detail::wrap4(u, _mm_cmplt_ps(x, _mm_set1_ps(-1.5707964f))));
}
#endif
