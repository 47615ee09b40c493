#pragma once
// The 32-bit hash that turns a piece of score text into a noise seed, and the plain decimal
// text of the numbers mixed into such texts. Pure functions; any thread.

#include <cstdint>
#include <string>

namespace qlx {

// FNV-1a over the bytes read as signed chars (sign-extended), so bytes from 0x80 mix in as
// 0xFFFFFF80 and above. A hash of 0 is never returned: the text is hashed again behind a space.
std::uint32_t seed_string_hash(const std::string& s);

// "-" for negative values, no leading zeros, no "+".
std::string decimal(std::int32_t x);

} // namespace qlx
