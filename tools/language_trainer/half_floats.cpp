/*
 * Converts floats to half precision by rearranging their bits, with rounding done by hand, and
 * lays the results out as a byte sequence for the model data.
 */
#include "tools/language_trainer/half_floats.h"

#include <cmath>
#include <cstring>

namespace clf_tools {

std::uint16_t float_to_half(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    if (std::isnan(value))
        return static_cast<std::uint16_t>(sign | 0x7E00u);
    const float magnitude = std::fabs(value);
    // 65520 lies midway between 65504, the largest finite half, and 65536, so the tie already
    // rounds to infinity; anything just below it still becomes 65504.
    if (magnitude >= 65520.0f)
        return static_cast<std::uint16_t>(sign | 0x7C00u);
    // Below 2^-14. Rounding up to 1024 units gives 0x0400, the smallest normal half, so the
    // boundary needs no special case.
    if (magnitude < 6.103515625e-05f) {
        // Subnormal: multiples of 2^-24, rounded to nearest even by nearbyint.
        const auto units = static_cast<std::uint16_t>(std::nearbyint(magnitude * 16777216.0f));
        return static_cast<std::uint16_t>(sign | units);
    }
    const std::uint32_t exponent = ((bits >> 23) & 0xFFu) - 127u + 15u;
    std::uint32_t mantissa = bits & 0x7FFFFFu;
    std::uint32_t half = (exponent << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u) != 0))
        ++half; // a carry into the exponent is the correct rounding too
    return static_cast<std::uint16_t>(sign | half);
}

std::vector<std::uint8_t> half_bytes(const std::vector<float>& values)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(values.size() * 2);
    for (const float value : values) {
        const std::uint16_t half = float_to_half(value);
        // Shifting, not copying memory, keeps the low byte first on any host.
        bytes.push_back(static_cast<std::uint8_t>(half & 0xFFu));
        bytes.push_back(static_cast<std::uint8_t>(half >> 8));
    }
    return bytes;
}

} // namespace clf_tools
