#pragma once
// Class bits of one Unicode code point, as the text segmentation and the environments see them.

#include <cstdint>

namespace clf {

enum codepoint_bits : std::uint32_t {
    cp_basic = 0x001,      // below U+00A0
    cp_kana = 0x002,       // hiragana, katakana and the prolonged sound mark
    cp_ideograph = 0x004,  // every CJK ideograph block, U+3005 and U+3007
    cp_digit = 0x008,      // '0'..'9'
    cp_nul = 0x010,        // U+0000
    cp_letter = 0x020,     // ASCII letters
    cp_other = 0x040,      // nothing else applies
    cp_space = 0x080,      // U+0020 and U+3000
    cp_small_kana = 0x100, // the small kana, always together with cp_kana
};

std::uint32_t codepoint_class(std::uint32_t code_point);

} // namespace clf
