#pragma once
// The weight cache's file as the tests damage it: header of magic (8), record count (4), text
// length (4) and checksum (8), the text, then 32-byte records of rows, cols, offset, size and
// fingerprint, then the structures section (model count, length, checksum, the models), each
// checksum as the cache computes it, so that a test can reseal a damaged file.

#include "engine/inference/byte_reader.h"

#include <cstdint>
#include <string>

namespace weight_cache_file {

inline const unsigned char* bytes_of(const std::string& file)
{
    return reinterpret_cast<const unsigned char*>(file.data());
}

inline std::size_t records_at(const std::string& file)
{
    return 24 + hnni::bytes::read_u32(bytes_of(file) + 12);
}

inline std::size_t structures_at(const std::string& file)
{
    return records_at(file) + 32 * static_cast<std::size_t>(hnni::bytes::read_u32(bytes_of(file) + 8));
}

// The table's checksum made right again, so that a damaged field meets its own check.
inline void reseal(std::string& file)
{
    const unsigned char* p = bytes_of(file);
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t k = 24; k < structures_at(file); ++k)
        h = (h ^ p[k]) * 0x100000001b3ull;
    for (int k = 0; k < 8; ++k)
        file[16 + static_cast<std::size_t>(k)] = static_cast<char>(h >> (8 * k));
}

inline void put_u32(std::string& file, std::size_t at, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        file[at + static_cast<std::size_t>(k)] = static_cast<char>(v >> (8 * k));
}

inline void put_u64(std::string& file, std::size_t at, std::uint64_t v)
{
    put_u32(file, at, static_cast<std::uint32_t>(v));
    put_u32(file, at + 4, static_cast<std::uint32_t>(v >> 32));
}

// The structures' checksum made right again: four lanes over 8-byte words, then FNV-1a over the
// length, the lanes and the bytes left.
inline void reseal_structures(std::string& file)
{
    const std::size_t at = structures_at(file);
    const std::size_t length = hnni::bytes::read_u32(bytes_of(file) + at + 4);
    const unsigned char* p = bytes_of(file) + at + 16;
    const auto word = [](const unsigned char* q) {
        return static_cast<std::uint64_t>(hnni::bytes::read_u32(q)) | static_cast<std::uint64_t>(hnni::bytes::read_u32(q + 4)) << 32;
    };
    constexpr std::uint64_t prime = 0x100000001b3ull;
    std::uint64_t lanes[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0xD6E8FEB86659FD93ull};
    std::size_t k = 0;
    for (; k + 32 <= length; k += 32)
        for (int l = 0; l < 4; ++l) {
            const std::uint64_t mixed = (lanes[l] ^ word(p + k + 8 * static_cast<std::size_t>(l))) * prime;
            lanes[l] = (mixed << 29) | (mixed >> 35);
        }
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto add = [&](std::uint64_t v) {
        for (int b = 0; b < 8; ++b)
            h = (h ^ ((v >> (8 * b)) & 0xFF)) * prime;
    };
    add(length);
    for (const std::uint64_t lane : lanes)
        add(lane);
    for (; k < length; ++k)
        h = (h ^ p[k]) * prime;
    put_u64(file, at + 8, h);
}

} // namespace weight_cache_file
