#pragma once
// Aligned element storage for vectors and matrices. Any thread.

#include <cstddef>

namespace hnni {

// Null for 0 bytes or when the C library fails; bytes are rounded up to a multiple of alignment.
void* aligned_alloc(std::size_t alignment, std::size_t bytes);
void aligned_free(void* p);

// Bytes rounded up to a multiple of 64, the line size every backend's storage is padded to.
constexpr std::size_t round_up_64(std::size_t bytes)
{
    return (bytes + 63) / 64 * 64;
}

} // namespace hnni
