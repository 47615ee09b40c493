#pragma once
// Scalar conversions between float and IEEE binary16 bit patterns, shared by the
// half-precision matrices and the backend's factories. Pure functions, any thread.

#include <bit>
#include <cstdint>

namespace hnni::jit {

// Rounds half a unit of the last kept bit away from zero (not to nearest even);
// values from 65520 up become infinity, NaN stays NaN. Inline: loading a model converts
// every weight of its half-precision matrices.
inline std::uint16_t float_to_half(float x)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    const std::uint32_t mantissa = bits & 0x7FFFFFu;

    if (exponent >= 143) {
        if (exponent == 255 && mantissa != 0) {
            const std::uint32_t payload = mantissa >> 13;
            return static_cast<std::uint16_t>(sign | 0x7C00u | (payload != 0 ? payload : 1u));
        }
        return static_cast<std::uint16_t>(sign | 0x7C00u);
    }
    if (exponent >= 113) // the rounding carry may run into the exponent, up to infinity
        return static_cast<std::uint16_t>(sign + ((exponent - 112) << 10) + ((mantissa + 0x1000u) >> 13));
    if (exponent <= 101)
        return static_cast<std::uint16_t>(sign);
    const std::uint32_t shifted = (mantissa | 0x800000u) >> (113 - exponent);
    return static_cast<std::uint16_t>(sign + ((shifted + 0x1000u) >> 13));
}

// float_to_half of n little-endian floats (at any alignment), bit for bit; four at a time where
// the host has SSE2.
void floats_to_halves(const unsigned char* in, std::uint16_t* out, std::int64_t n);

// Exact, subnormals included.
float half_to_float(std::uint16_t h);

// An element of a float or half matrix as float, for code written once for both element types.
inline float widen(float v)
{
    return v;
}
inline float widen(std::uint16_t h)
{
    return half_to_float(h);
}

} // namespace hnni::jit
