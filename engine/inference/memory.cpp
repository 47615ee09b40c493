/*
 * Gets aligned blocks from the C library and gives them back.
 */
#include "engine/inference/memory.h"

#include <cstdlib>

namespace hnni {

void* aligned_alloc(std::size_t alignment, std::size_t bytes)
{
    if (bytes == 0)
        return nullptr;
    const std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
    // Near the size limit the sum wraps, leaving a smaller result.
    if (rounded < bytes)
        return nullptr;
    return std::aligned_alloc(alignment, rounded);
}

void aligned_free(void* p)
{
    std::free(p);
}

} // namespace hnni
