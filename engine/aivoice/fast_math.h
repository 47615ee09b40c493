#pragma once
// Fast approximations of the logarithm, the exponential, sine and cosine with errors around
// 1e-4 relative. They run for every bin of every spectrum the vocoders shape, and their exact
// formulas are part of the sound, so they must not be replaced by the library's. Stateless.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace qlx {

// ln 10 / 20: decibels to natural-log amplitude.
constexpr float decibels_to_nepers = 0.115129255f;

// The float whose bit pattern is v truncated, from 0 up to infinity's pattern: an argument that
// overflows gives infinity, a NaN gives 0, and no conversion is undefined.
inline float float_from_bits(float v)
{
    constexpr float largest = 2139095040.0f; // 0x7F800000, +infinity
    if (!(v > 0.0f))
        return std::bit_cast<float>(std::uint32_t{0});
    return std::bit_cast<float>(static_cast<std::uint32_t>(std::min(v, largest)));
}

inline float fast_log(float x)
{
    return static_cast<float>(std::bit_cast<std::uint32_t>(x)) * 8.262958e-8f - 87.98997f;
}

inline float fast_exp(float y)
{
    return float_from_bits((std::max(y * 1.442695f, -126.0f) + 126.942696f) * 8388608.0f);
}

inline float fast_log2(float x)
{
    const auto i = std::bit_cast<std::uint32_t>(x);
    const float y = static_cast<float>(i) * 1.1920929e-7f;
    const float mx = std::bit_cast<float>((i & 0x7FFFFFu) | 0x3F000000u);
    return y - 124.22552f - 1.4980303f * mx - 1.72588f / (0.35208872f + mx);
}

inline float fast_pow2(float p)
{
    const float offset = p < 0.0f ? 1.0f : 0.0f;
    const float c = std::max(p, -126.0f);
    const float w = std::trunc(c);
    const float z = c - w + offset;
    return float_from_bits((c + 121.274055f + 27.728024f / (4.8425255f - z) - 1.4901291f * z) * 8388608.0f);
}

inline float fast_sin(float x)
{
    const float k = std::trunc(x * 0.15915494f);
    const float half = x < 0.0f ? -0.5f : 0.5f;
    const float y = (k + half) * 6.2831855f - x;
    const float q = 1.2732395f * y - 0.40528473f * y * std::fabs(y);
    const float p = y >= 0.0f ? 0.20363937f : -0.20363937f;
    const float r = y >= 0.0f ? 0.015124941f : -0.015124941f;
    const float s = y >= 0.0f ? -0.00322259f : 0.00322259f;
    const float q2 = q * q;
    return 0.78444487f * q + q2 * (p + q2 * (r + q2 * s));
}

inline float fast_cos(float x)
{
    return fast_sin(x + 1.5707964f);
}

} // namespace qlx
