/*
 * XORs each byte with a running key that starts 0xA7, 0x7E, 0xB1, whatever the text holds.
 */
#include "engine/voicedb/types/scramble.h"

#include <cstdint>

namespace qlx {

std::string scramble_name(std::string text)
{
    std::uint8_t key = 0xA7;
    for (char& c : text) {
        c = static_cast<char>(static_cast<std::uint8_t>(c) ^ key);
        key = static_cast<std::uint8_t>(key * 5 + 0x3B);
    }
    return text;
}

} // namespace qlx
