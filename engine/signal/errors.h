#pragma once
// The failures the signal library reports: a caller broke a precondition that would otherwise
// index outside a buffer (a bad lag, an overfull output, a chunk larger than a ring), and an
// allocation that could not be made (std::bad_alloc, as from any container, never a null buffer).
// Thrown by any thread that calls the library; nothing is changed when sgm_error is thrown.
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

struct sgm_error : std::runtime_error {
    explicit sgm_error(const std::string& what) : std::runtime_error(what) {}
};

inline void* sgm_calloc(size_t count, size_t size)
{
    // A product past the address space is refused before the allocator sees it.
    void* p = size != 0 && count > SIZE_MAX / size ? nullptr : std::calloc(count, size);
    if (p == nullptr && count != 0 && size != 0)
        throw std::bad_alloc();
    return p;
}

// n zeroed floats, at least one, so that the array always has an address to free.
inline float* sgm_zeroed_floats(int n)
{
    return static_cast<float*>(sgm_calloc(static_cast<size_t>(n > 1 ? n : 1), sizeof(float)));
}

inline void* sgm_malloc(size_t size)
{
    void* p = std::malloc(size);
    if (p == nullptr && size != 0)
        throw std::bad_alloc();
    return p;
}
