#pragma once
// The PCG XSH-RR 64/32 engine that draws the VQ-VAE timbre model's codes and noise, usable as a
// Boost.Random engine. A value; one thread at a time.

#include <cstdint>

namespace qlx::vqx {

class pcg32 {
public:
    using result_type = std::uint32_t;
    static constexpr std::uint64_t multiplier = 6364136223846793005ULL;

    pcg32() = default;
    pcg32(std::uint64_t state, std::uint64_t increment) : m_state(state), m_increment(increment) {}

    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xFFFFFFFFu; }

    // Keeps the increment.
    void seed(std::uint32_t v) { m_state = (v + m_increment) * multiplier + m_increment; }

    result_type operator()()
    {
        const std::uint64_t old = m_state;
        m_state = old * multiplier + m_increment;
        const auto shifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
        const auto rotation = static_cast<std::uint32_t>(old >> 59u);
        return (shifted >> rotation) | (shifted << ((32u - rotation) & 31u));
    }

private:
    std::uint64_t m_state = 0x4D595DF4D0F33173ULL;
    std::uint64_t m_increment = 1442695040888963407ULL;
};

} // namespace qlx::vqx
