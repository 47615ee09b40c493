#pragma once
// A random sequence over the C library generator's range [0, 2^31), started from its first seed.
// Each model owns one, so that what one engine draws never depends on other engines, and a
// restarted model draws its sequence again. One thread per owner.

#include <cstdint>

namespace qlx {

class c_range_random {
public:
    // A 48-bit linear congruential sequence; its top 31 bits span the range.
    std::uint32_t next()
    {
        m_state = (m_state * 0x5DEECE66DULL + 0xBULL) & ((1ULL << 48) - 1);
        return static_cast<std::uint32_t>(m_state >> 17);
    }
    void restart() { m_state = 1; }

    static constexpr float scale = 4.656612873077393e-10f; // 2^-31

private:
    std::uint64_t m_state = 1;
};

} // namespace qlx
