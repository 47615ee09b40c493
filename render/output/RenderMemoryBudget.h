// The bytes of rendered blocks the output buffers of the process may keep in memory together.
// Beyond it a buffer writes blocks to its spill file: a score of hours then holds the memory of
// minutes, and a normal score (well within it) renders exactly as before. When the disk takes no
// more either, rendering pauses rather than let memory grow. Any thread.
#pragma once

#include <atomic>
#include <cstddef>

namespace LRS
{
class RenderMemoryBudget
{
public:
    explicit RenderMemoryBudget (size_t limitBytes) : limit (limitBytes) {}

    // The budget every output buffer shares.
    static RenderMemoryBudget& getInstance();

    // Exchanges bytes held for new ones; false, and nothing changes, when the new ones would
    // take the total over the limit (a block that shrinks always fits).
    bool tryExchange (size_t oldBytes, size_t newBytes);
    // Takes bytes whatever the limit: a block that cannot be written out is kept, not lost.
    void charge (size_t bytes) { held += bytes; }
    void release (size_t bytes) { held -= bytes; }

    // Whether the disk refused the last block the budget had no room for. While it did and the
    // budget is spent, a further block has nowhere to go: renderers pause.
    void setDiskRefused (bool refused) noexcept { diskRefused = refused; }
    bool isOutOfRoom() const noexcept { return diskRefused.load() && held.load() >= limit.load(); }

    size_t getHeldBytes() const noexcept { return held; }
    size_t getLimit() const noexcept { return limit; }
    void setLimit (size_t limitBytes) noexcept { limit = limitBytes; }

private:
    std::atomic<size_t> limit;
    std::atomic<size_t> held { 0 };
    std::atomic<bool> diskRefused { false };
};
} // namespace LRS
