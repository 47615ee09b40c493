/*
 * Hashes text byte by byte into a nonzero 32-bit value, retrying with one more leading space while
 * the result is zero.
 */
#include "engine/generators/seeds/seed_hash.h"

namespace qlx {

std::uint32_t seed_string_hash(const std::string& s)
{
    constexpr std::uint32_t basis = 0x811C9DC5u;
    // The loop would also give the basis for empty text; this skips the copy.
    if (s.empty())
        return basis;
    std::string text = s;
    for (;;) {
        std::uint32_t h = basis;
        for (char c : text)
            h = (h ^ static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)))) * 0x01000193u;
        if (h != 0)
            return h;
        text.insert(text.begin(), ' ');
    }
}

std::string decimal(std::int32_t x)
{
    return std::to_string(x);
}

} // namespace qlx
