#pragma once
// Eight-lane forms of dsp_fast_sin and dsp_fast_cos for per-bin loops on processors with AVX2,
// which callers choose at run time (dsp_processor_has_avx2). Every lane performs the scalar
// functions' operations in the same order, so results are bit-identical to them.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define DSP_AVX __attribute__((target("avx")))
// Code that selects lanes by comparison masks: compiled for AVX alone, the blends are
// expanded lane by lane through general registers, several times slower than SSE.
#define DSP_AVX2 __attribute__((target("avx2")))

inline bool dsp_processor_has_avx()
{
    __builtin_cpu_init(); // may run before the constructors that would do it
    return __builtin_cpu_supports("avx") != 0;
}

inline bool dsp_processor_has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

namespace dsp_detail {
DSP_AVX2 inline __m256 sin_of_wrapped8(__m256 y)
{
    const __m256 sign_mask = _mm256_set1_ps(-0.0f);
    const __m256 magnitude = _mm256_andnot_ps(sign_mask, y);
    const __m256 z = _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(1.2732395f), y),
                                   _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.40528473f), y), magnitude));
    const __m256 sign = _mm256_and_ps(sign_mask, y);
    const __m256 a = _mm256_xor_ps(_mm256_castsi256_ps(_mm256_set1_epi32(0x3e5086d7)), sign);
    const __m256 c = _mm256_xor_ps(_mm256_castsi256_ps(_mm256_set1_epi32(0x3c77ce9a)), sign);
    const __m256 b = _mm256_xor_ps(_mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(0xbb533217u))), sign);
    const __m256 z2 = _mm256_mul_ps(z, z);
    const __m256 poly =
        _mm256_mul_ps(z2, _mm256_add_ps(a, _mm256_mul_ps(z2, _mm256_add_ps(c, _mm256_mul_ps(z2, b)))));
    return _mm256_add_ps(_mm256_mul_ps(z, _mm256_set1_ps(0.78444487f)), poly);
}

// (k + h) * 2 pi - u with k = trunc(u / 2 pi) and h = -0.5 where `negative`, else 0.5.
DSP_AVX2 inline __m256 wrap8(__m256 u, __m256 negative)
{
    const __m256 k = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(_mm256_mul_ps(u, _mm256_set1_ps(0.15915494f))));
    const __m256 h = _mm256_blendv_ps(_mm256_set1_ps(0.5f), _mm256_set1_ps(-0.5f), negative);
    return _mm256_sub_ps(_mm256_mul_ps(_mm256_add_ps(k, h), _mm256_set1_ps(6.2831855f)), u);
}
} // namespace dsp_detail

DSP_AVX2 inline __m256 dsp_fast_sin8(__m256 x)
{
    return dsp_detail::sin_of_wrapped8(dsp_detail::wrap8(x, _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_LT_OQ)));
}

DSP_AVX2 inline __m256 dsp_fast_cos8(__m256 x)
{
    const __m256 u = _mm256_add_ps(x, _mm256_set1_ps(1.5707964f));
    return dsp_detail::sin_of_wrapped8(dsp_detail::wrap8(u, _mm256_cmp_ps(x, _mm256_set1_ps(-1.5707964f), _CMP_LT_OQ)));
}
#endif
