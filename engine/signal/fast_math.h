#pragma once
// Single-precision approximations of sin, cos, log and exp used by the inner loops of the
// signal library. Their exact formulas fix the library's numbers, so they must not be
// replaced by the C library. Pure inline functions, callable from any thread.
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstring>

namespace dsp_detail {
inline std::uint32_t float_bits(float x)
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// static_cast<std::uint32_t> as x86-64 performs it, without its undefined behaviour out of range:
// the low half of the 64-bit truncation; NaN and magnitudes from 2^63 give 0. The vector lanes match it.
inline std::uint32_t wrap_to_unsigned(float v)
{
    if (!(v > -0x1p63f && v < 0x1p63f))
        return 0;
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(v));
}

inline float bits_float(std::uint32_t bits)
{
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// Parabolic first guess z of sin(y) for y in [-pi, pi], refined by an odd polynomial in z.
inline float sin_of_wrapped(float y)
{
    const float z = 1.2732395f * y - 0.40528473f * y * std::fabs(y);
    const float sign = std::signbit(y) ? -1.0f : 1.0f;
    const float a = sign * bits_float(0x3e5086d7u);
    const float c = sign * bits_float(0x3c77ce9au);
    const float b = sign * bits_float(0xbb533217u);
    const float z2 = z * z;
    return z * 0.78444487f + z2 * (a + z2 * (c + z2 * b));
}
} // namespace dsp_detail

inline float dsp_fast_sin(float x)
{
    const int k = static_cast<int>(x * 0.15915494f);
    const float h = x < 0.0f ? -0.5f : 0.5f;
    const float y = (static_cast<float>(k) + h) * 6.2831855f - x;
    return dsp_detail::sin_of_wrapped(y);
}

inline float dsp_fast_cos(float x)
{
    const float u = x + 1.5707964f;
    const int k = static_cast<int>(u * 0.15915494f);
    const float h = x < -1.5707964f ? -0.5f : 0.5f;
    const float y = (static_cast<float>(k) + h) * 6.2831855f - u;
    return dsp_detail::sin_of_wrapped(y);
}

inline float dsp_fast_sin_coarse(float x)
{
    const int k = static_cast<int>(x * 0.15915494f);
    const float h = x < 0.0f ? -0.5f : 0.5f;
    const float y = (static_cast<float>(k) + h) * 6.2831855f - x;
    const float z = 1.2732395f * y - 0.40528473f * y * std::fabs(y);
    return 0.77633023f * z + 0.2230851f * z * std::fabs(z);
}

inline float dsp_fast_log2(float x)
{
    const std::uint32_t i = dsp_detail::float_bits(x);
    const float m = dsp_detail::bits_float((i & 0x007FFFFFu) | 0x3F000000u);
    return static_cast<float>(i) * 1.1920929e-7f - 124.22552f - 1.4980303f * m - 1.72588f / (0.35208872f + m);
}

inline float dsp_fast_log(float x)
{
    return 0.6931472f * dsp_fast_log2(x);
}

inline float dsp_fast_pow2(float p)
{
    const float c = p >= -126.0f ? p : -126.0f;
    // Out of range the processor's truncation gives INT_MIN, as the vector lanes do.
    const int w = c < 0x1p31f ? static_cast<int>(c) : INT_MIN;
    const float z = c - static_cast<float>(w) + (p < 0.0f ? 1.0f : 0.0f);
    const float v = (c + 121.274055f + 27.728024f / (4.8425255f - z) - 1.4901291f * z) * 8388608.0f;
    return dsp_detail::bits_float(dsp_detail::wrap_to_unsigned(v));
}

inline float dsp_fast_exp(float x)
{
    return dsp_fast_pow2(1.442695f * x);
}
