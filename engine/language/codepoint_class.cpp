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

// Every CJK ideograph block, not only the unified block: written Cantonese and names use the
// extensions (U+3597, U+282E2, U+4DAE), and a character outside these ranges would be dropped
// from a lyric instead of being kept as an item of its own.
struct code_range {
    std::uint32_t first;
    std::uint32_t last;
};

constexpr std::array<code_range, 7> ideograph_blocks = {{
    {0x3400, 0x4DBF},   // Extension A
    {0x4E00, 0x9FFF},   // Unified Ideographs
    {0xF900, 0xFAFF},   // Compatibility Ideographs
    {0x20000, 0x2A6DF}, // Extension B
    {0x2A700, 0x2EE5F}, // Extensions C, D, E, F and I
    {0x2F800, 0x2FA1F}, // Compatibility Ideographs Supplement
    {0x30000, 0x323AF}, // Extensions G and H
}};

bool is_ideograph(std::uint32_t cp)
{
    if (cp == 0x3005 || cp == 0x3007) // the iteration mark and the ideographic zero
        return true;
    return std::any_of(ideograph_blocks.begin(), ideograph_blocks.end(),
                       [cp](const code_range& block) { return cp >= block.first && cp <= block.last; });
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
        if (is_ideograph(cp))
            bits |= cp_ideograph;
        return bits != 0 ? bits : cp_other;
    }
    if (std::binary_search(small_kana.begin(), small_kana.end(), cp))
        return cp_kana | cp_small_kana;
    return bits | cp_kana;
}

} // namespace clf
