#include "scripting/engines/ScriptMemory.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace
{
// Far more than any score needs, far less than the machine has.
std::atomic<size_t> limit { size_t (512) << 20 };
} // namespace

void ScriptMemory::setLimit (size_t bytes) { limit = bytes; }
size_t ScriptMemory::getLimit() { return limit; }

void* ScriptMemory::resize (void* block, size_t oldSize, size_t newSize)
{
    if (block == nullptr)
        oldSize = 0;
    if (newSize == 0)
    {
        std::free (block);
        inUse -= oldSize;
        return nullptr;
    }
    if (enforcing && newSize > oldSize && (refusing || newSize - oldSize > limit.load() - std::min (inUse, limit.load())))
        return nullptr;

    auto* moved = std::realloc (block, newSize);
    if (moved != nullptr)
        inUse = inUse - oldSize + newSize;
    return moved;
}
