/*
 * Counts and caps the memory of one interpreter. Requests to take, grow, shrink or free a block
 * all go through resize, which notes why a limit refused one; takeRefusalReason later turns that
 * note into words. The limit is shared by the process, the count in use belongs to each object.
 */
#include "scripting/engines/ScriptMemory.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <utility>

namespace
{
// Far more than any score needs, far less than the machine has.
std::atomic<size_t> limit { size_t (512) << 20 };
// Only ever grows: freeing or shrinking a block takes nothing off.
thread_local size_t bytesTaken = 0;

juce::String sizeText (size_t bytes)
{
    if (bytes >= (size_t (1) << 20) && bytes % (size_t (1) << 20) == 0)
        return juce::String ((juce::int64) (bytes >> 20)) + " MB";
    return juce::String ((juce::int64) bytes) + " bytes";
}
} // namespace

void ScriptMemory::setLimit (size_t bytes) { limit = bytes; }
size_t ScriptMemory::getLimit() { return limit; }
size_t ScriptMemory::getBytesTakenOnThisThread() noexcept { return bytesTaken; }

void* ScriptMemory::resize (void* block, size_t oldSize, size_t newSize)
{
    // Lua passes a type tag, not a size, as the old size of a new block.
    if (block == nullptr)
        oldSize = 0;
    if (newSize == 0)
    {
        std::free (block);
        inUse -= oldSize;
        return nullptr;
    }
    if (enforcing && newSize > oldSize)
    {
        // Leaves no reason behind, since no limit was hit.
        if (refusing)
            return nullptr;
        if (newSize > largestBlock)
            return refusal = Refusal::block, nullptr;
        // Unenforced host allocations or a lowered limit can leave inUse above the limit; the min
        // keeps the subtraction from wrapping. With 500 of 512 MB in use, growing by 20 MB is
        // refused.
        if (newSize - oldSize > limit.load() - std::min (inUse, limit.load()))
            return refusal = Refusal::limit, nullptr;
    }

    // On failure the old block stays valid, so the counts stay too.
    auto* moved = std::realloc (block, newSize);
    if (moved != nullptr)
    {
        inUse = inUse - oldSize + newSize;
        bytesTaken += newSize > oldSize ? newSize - oldSize : 0;
    }
    return moved;
}

juce::String ScriptMemory::takeRefusalReason()
{
    const auto reason = std::exchange (refusal, Refusal::none);
    if (reason == Refusal::block)
        return "a single value (a string, the storage of one table or array) may take at most " + sizeText (largestBlock);
    if (reason == Refusal::limit)
        return "the script's memory limit of " + sizeText (limit.load()) + " is reached";
    return {};
}
