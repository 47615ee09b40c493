#pragma once
// Eight-lane forms of dsp_fast_sin, dsp_fast_cos, dsp_fast_log and dsp_fast_exp for per-bin
// loops on processors with AVX2, which callers choose at run time (dsp_processor_has_avx2).
// Every lane performs the scalar functions' operations in the same order, and conversions the
// instruction set lacks are built to give the same bits, so results are bit-identical to them.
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

namespace dsp_detail {
// static_cast<float> of unsigned bit patterns: both 16-bit halves convert exactly, the sum
// rounds once.
DSP_AVX2 inline __m256 unsigned_to_float8(__m256i i)
{
    const __m256 high = _mm256_cvtepi32_ps(_mm256_srli_epi32(i, 16));
    const __m256 low = _mm256_cvtepi32_ps(_mm256_and_si256(i, _mm256_set1_epi32(0xffff)));
    return _mm256_add_ps(_mm256_mul_ps(high, _mm256_set1_ps(65536.0f)), low);
}

// static_cast<std::uint32_t> of floats as x86-64 performs it: the low half of the 64-bit
// truncation, so magnitudes past 2^32 wrap and NaN or magnitudes from 2^63 give 0.
DSP_AVX2 inline __m256i float_to_unsigned8(__m256 v)
{
    const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v);
    // The residue modulo 2^32 is exact in single precision.
    const __m256 two_32 = _mm256_set1_ps(4294967296.0f);
    const __m256 residue = _mm256_sub_ps(
        magnitude, _mm256_mul_ps(_mm256_floor_ps(_mm256_mul_ps(magnitude, _mm256_set1_ps(0x1p-32f))), two_32));
    const __m256 top_bit = _mm256_cmp_ps(residue, _mm256_set1_ps(2147483648.0f), _CMP_GE_OQ);
    const __m256 below_top = _mm256_sub_ps(residue, _mm256_and_ps(top_bit, _mm256_set1_ps(2147483648.0f)));
    const __m256i low = _mm256_cvttps_epi32(below_top);
    const __m256i bits = _mm256_xor_si256(low, _mm256_slli_epi32(_mm256_castps_si256(top_bit), 31));
    // Negative values wrap to the two's complement of their magnitude's bits.
    const __m256i signed_bits = _mm256_sign_epi32(bits, _mm256_castps_si256(v));
    const __m256 in_range = _mm256_cmp_ps(magnitude, _mm256_set1_ps(0x1p63f), _CMP_LT_OQ);
    return _mm256_and_si256(signed_bits, _mm256_castps_si256(in_range));
}
} // namespace dsp_detail

DSP_AVX2 inline __m256 dsp_fast_log2_8(__m256 x)
{
    const __m256i i = _mm256_castps_si256(x);
    const __m256 m = _mm256_castsi256_ps(
        _mm256_or_si256(_mm256_and_si256(i, _mm256_set1_epi32(0x007FFFFF)), _mm256_set1_epi32(0x3F000000)));
    const __m256 linear = _mm256_sub_ps(_mm256_mul_ps(dsp_detail::unsigned_to_float8(i), _mm256_set1_ps(1.1920929e-7f)),
                                        _mm256_set1_ps(124.22552f));
    return _mm256_sub_ps(_mm256_sub_ps(linear, _mm256_mul_ps(_mm256_set1_ps(1.4980303f), m)),
                         _mm256_div_ps(_mm256_set1_ps(1.72588f), _mm256_add_ps(_mm256_set1_ps(0.35208872f), m)));
}

DSP_AVX2 inline __m256 dsp_fast_log8(__m256 x)
{
    return _mm256_mul_ps(_mm256_set1_ps(0.6931472f), dsp_fast_log2_8(x));
}

DSP_AVX2 inline __m256 dsp_fast_pow2_8(__m256 p)
{
    // max returns its second operand for NaN, as the scalar comparison does.
    const __m256 c = _mm256_max_ps(p, _mm256_set1_ps(-126.0f));
    const __m256 whole = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(c));
    const __m256 negative = _mm256_cmp_ps(p, _mm256_setzero_ps(), _CMP_LT_OQ);
    const __m256 z = _mm256_add_ps(_mm256_sub_ps(c, whole), _mm256_and_ps(negative, _mm256_set1_ps(1.0f)));
    const __m256 ratio = _mm256_div_ps(_mm256_set1_ps(27.728024f), _mm256_sub_ps(_mm256_set1_ps(4.8425255f), z));
    const __m256 sum = _mm256_add_ps(_mm256_add_ps(c, _mm256_set1_ps(121.274055f)), ratio);
    const __m256 v = _mm256_mul_ps(_mm256_sub_ps(sum, _mm256_mul_ps(_mm256_set1_ps(1.4901291f), z)),
                                   _mm256_set1_ps(8388608.0f));
    return _mm256_castsi256_ps(dsp_detail::float_to_unsigned8(v));
}

DSP_AVX2 inline __m256 dsp_fast_exp8(__m256 x)
{
    return dsp_fast_pow2_8(_mm256_mul_ps(_mm256_set1_ps(1.442695f), x));
}
#endif
