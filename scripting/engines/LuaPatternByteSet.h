// The bytes one item of a Lua pattern stands for (a class, a set), one bit each: read once from
// the pattern, then every byte of the subject tested against it costs one lookup, however long
// the set was. A value; any thread.
#pragma once

#include <cstdint>

struct LuaPatternByteSet
{
    std::uint64_t words[4];

    constexpr bool holds (unsigned char c) const noexcept { return ((words[c >> 6] >> (c & 63)) & 1) != 0; }

    constexpr void add (unsigned char c) noexcept { words[c >> 6] |= std::uint64_t { 1 } << (c & 63); }
    constexpr void add (const LuaPatternByteSet& other) noexcept
    {
        for (int i = 0; i < 4; ++i)
            words[i] |= other.words[i];
    }
    // The bytes from `low` to `high`; none when `high` is below `low`.
    constexpr void addRange (unsigned char low, unsigned char high) noexcept
    {
        for (unsigned word = low >> 6; low <= high && word <= (unsigned) (high >> 6); ++word)
        {
            const unsigned first = word == (unsigned) (low >> 6) ? low & 63 : 0, last = word == (unsigned) (high >> 6) ? high & 63 : 63;
            words[word] |= (~std::uint64_t { 0 } >> (63 - last)) & (~std::uint64_t { 0 } << first);
        }
    }
    constexpr void complement() noexcept
    {
        for (auto& word : words)
            word = ~word;
    }
};
