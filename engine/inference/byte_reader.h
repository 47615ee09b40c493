#pragma once
// Little-endian fields at any offset of a model image; no alignment is assumed.

#include <cstdint>
#include <cstring>

namespace hnni::bytes {

inline std::uint32_t read_u32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
         | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::int32_t read_i32(const unsigned char* p)
{
    return static_cast<std::int32_t>(read_u32(p));
}

inline std::uint16_t read_u16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline float read_f32(const unsigned char* p)
{
    const std::uint32_t bits = read_u32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// a × b ≤ limit for non-negative a and b, without overflow.
inline bool product_fits(std::int64_t a, std::int64_t b, std::int64_t limit)
{
    return a == 0 || b <= limit / a;
}

} // namespace hnni::bytes
