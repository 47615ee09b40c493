#pragma once
// The binary value form of the language data: little-endian IEEE 754 half-precision numbers.

#include <cstdint>
#include <vector>

namespace clf_tools {

// The nearest half-precision value (ties to even); beyond the range infinity, NaN stays NaN.
std::uint16_t float_to_half(float value);
std::vector<std::uint8_t> half_bytes(const std::vector<float>& values);

} // namespace clf_tools
