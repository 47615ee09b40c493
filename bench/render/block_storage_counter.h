// Reports, per iteration, the block storage the renders had to get from the system because the
// block pool kept none to hand out: a render on warm storage takes none, and each megabyte taken
// is some 256 first touches of fresh pages while the blocks are written.
#pragma once

#include "render/output/RenderBlockPool.h"

#include <benchmark/benchmark.h>

struct BlockStorageCounter
{
    explicit BlockStorageCounter (benchmark::State& s) : state (s), start (allocated()) {}
    ~BlockStorageCounter()
    {
        state.counters["new_block_storage_mb"] = benchmark::Counter ((double) (allocated() - start) / (1 << 20), benchmark::Counter::kAvgIterations);
    }

    static size_t allocated() { return LRS::RenderBlockPool::getInstance().getAllocatedBytes(); }

    benchmark::State& state;
    const size_t start;
};
