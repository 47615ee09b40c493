#pragma once
// Byte strings written as hex in tests: bytes("01 00 30 00").

#include <cstdint>
#include <sstream>
#include <string>

namespace nofs::testing {

inline std::string bytes(const std::string& hex)
{
    std::istringstream in(hex);
    std::string out;
    unsigned value = 0;
    while (in >> std::hex >> value)
        out.push_back(static_cast<char>(value));
    return out;
}

} // namespace nofs::testing
