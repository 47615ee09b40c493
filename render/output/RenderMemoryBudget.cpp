#include "render/output/RenderMemoryBudget.h"

namespace LRS
{
RenderMemoryBudget& RenderMemoryBudget::getInstance()
{
    // About twelve minutes of stereo at 44.1 kHz, for every track together: with the block pool
    // and the program itself the studio stays well under a gigabyte.
    static RenderMemoryBudget budget (256u << 20);
    return budget;
}

bool RenderMemoryBudget::tryExchange (size_t oldBytes, size_t newBytes)
{
    auto current = held.load();
    for (;;)
    {
        if (newBytes > oldBytes && current - oldBytes + newBytes > limit.load())
            return false;
        if (held.compare_exchange_weak (current, current - oldBytes + newBytes))
            return true;
    }
}
} // namespace LRS
