#pragma once
// Scalar conversions between float and IEEE binary16 bit patterns, shared by the
// half-precision matrices and the backend's factories. Pure functions, any thread.

#include <cstdint>

namespace hnni::jit {

// Rounds half a unit of the last kept bit away from zero (not to nearest even);
// values from 65520 up become infinity, NaN stays NaN.
std::uint16_t float_to_half(float x);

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
