#include "engine/language/codepoint_class.h"

#include <algorithm>
#include <array>

namespace clf {

namespace {

constexpr std::array<std::uint32_t, 22> small_kana = {
    0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3083, 0x3085, 0x3087, 0x308E, 0x3095, 0x3096,
    0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30F5, 0x30F6,
};

bool is_kana(std::uint32_t cp)
{
    return (cp >= 0x3041 && cp <= 0x3096) || (cp >= 0x30A1 && cp <= 0x30FA) || cp == 0x30FC;
}

} // namespace

std::uint32_t codepoint_class(std::uint32_t cp)
{
    std::uint32_t bits = 0;
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z'))
        bits |= cp_letter;
    if (cp < 0xA0)
        bits |= cp_basic;
    if (cp == 0)
        return cp_basic | cp_nul;
    if (cp == 0x20 || cp == 0x3000)
        bits |= cp_space;
    if (cp >= '0' && cp <= '9')
        bits |= cp_digit;
    if (!is_kana(cp)) {
        if ((cp >= 0x4E00 && cp <= 0x9FFF) || cp == 0x3005)
            bits |= cp_ideograph;
        return bits != 0 ? bits : cp_other;
    }
    if (std::binary_search(small_kana.begin(), small_kana.end(), cp))
        return cp_kana | cp_small_kana;
    return bits | cp_kana;
}

} // namespace clf
