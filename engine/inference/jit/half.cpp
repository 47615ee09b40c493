#include "engine/inference/jit/half.h"

#include <bit>

namespace hnni::jit {

std::uint16_t float_to_half(float x)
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

float half_to_float(std::uint16_t h)
{
    const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
    std::uint32_t exponent = (h >> 10) & 0x1Fu;
    std::uint32_t mantissa = h & 0x3FFu;

    if (exponent == 31)
        return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
    if (exponent != 0)
        return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
    if (mantissa == 0)
        return std::bit_cast<float>(sign);
    // Subnormal: shift the leading one up to the implicit position.
    exponent = 113;
    while ((mantissa & 0x400u) == 0) {
        mantissa <<= 1;
        --exponent;
    }
    return std::bit_cast<float>(sign | (exponent << 23) | ((mantissa & 0x3FFu) << 13));
}

} // namespace hnni::jit
