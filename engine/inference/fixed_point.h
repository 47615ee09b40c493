#pragma once
// The 16-bit fixed-point arithmetic of the quantized matrix products: inputs rounded to
// 16-bit integers, weight products rounded back to 16 bits and accumulated with saturation.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace hnni::fixed_point {

// x × factor rounded half away from zero into [-32768, 32767]; NaN gives 32767.
inline std::int16_t quantize(float x, float factor)
{
    const float v = x * factor;
    if (!(v < 32767.0f))
        return 32767;
    if (v <= -32768.0f)
        return -32768;
    return static_cast<std::int16_t>(std::round(v));
}

inline std::int16_t saturate16(std::int32_t v)
{
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, -32768, 32767));
}

// The product of an input and a weight divided by 2^(8 × element_size - 1), rounded half up.
// The one product that does not fit 16 bits, -32768 × -32768 (or × -128), saturates instead
// of wrapping to -32768.
inline std::int16_t term(std::int16_t input, std::int32_t weight, int element_size)
{
    const std::int32_t product = static_cast<std::int32_t>(input) * weight;
    const int shift = element_size == 1 ? 6 : 14;
    return saturate16(((product >> shift) + 1) >> 1);
}

inline std::int16_t accumulate(std::int16_t acc, std::int16_t t)
{
    return saturate16(static_cast<std::int32_t>(acc) + t);
}

// The signed weight at `index` of an array of element_size-byte little-endian integers.
inline std::int32_t weight_at(const std::uint8_t* weights, std::int64_t index, int element_size)
{
    if (element_size == 1)
        return static_cast<std::int8_t>(weights[index]);
    const std::uint8_t* p = weights + 2 * index;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

// 2^e as a float, exact wherever it is representable.
inline float power_of_two(int e)
{
    return std::ldexp(1.0f, e);
}

} // namespace hnni::fixed_point
