// Counts heap allocations while streaming blocks run in steady state. Replacing the global
// operator new affects this whole test executable; counting is on only inside the measured span.

#include "engine/models/blocks/tests/stream_drivers.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> allocation_counting{false};
std::atomic<long> allocation_count{0};

} // namespace

void* operator new(std::size_t size)
{
    if (allocation_counting.load(std::memory_order_relaxed))
        allocation_count.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// The replacement new above takes its memory from malloc, so free is its matching release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
#pragma GCC diagnostic pop

namespace blocks_test {
namespace {

using namespace modelimage::zoo;

const streaming_block steady_blocks[] = {
    {"gated convolution", [](auto& s) { return gated_noncausal_conv(s, 3, 2, 3, 2, 0, true); }, 3, 0, 400},
    {"conditioned gated convolution", [](auto& s) { return gated_noncausal_conv(s, 3, 2, 3, 1, 2, false); }, 3, 2, 400},
    {"non-causal WaveNet", [](auto& s) { return noncausal_wavenet(s, 2, 3, 4, 3, 0); }, 2, 0, 400},
    {"conditioned non-causal WaveNet", [](auto& s) { return noncausal_wavenet(s, 2, 3, 4, 2, 3); }, 2, 3, 400},
    {"quantized causal convolution", [](auto& s) { return quantized_causal_conv(s, 3, 2, 4, 6, false, 2, 1); }, 2, 0, 400},
    {"continuous causal convolution", [](auto& s) { return continuous_causal_conv(s, 2, 3, 4); }, 3, 0, 400},
    {"WaveNet", [](auto& s) { return wavenet(s, 16, 4, 3, 5, 2, 3, 2); }, 2, 0, 400},
    {"WaveRNN", [](auto& s) { return wavernn(s, 16, 6, 4, 3); }, 3, 0, 400},
    {"WaveGRU", [](auto& s) { return wavegru(s, 5, 3, 2); }, 2, 0, 400},
};

TEST(SteadyState, StreamingBlocksAllocateNothingOnceWarm)
{
    for (const streaming_block& block : steady_blocks) {
        SCOPED_TRACE(block.name);
        modelimage::seeded_layers s(41);
        const loaded m = load(block.build(s));
        ASSERT_NE(m.root, nullptr);
        // Chunks of two frames, never final (the output keeps two frames): the first half
        // warms pools and rings.
        const std::vector<int> chunks(static_cast<std::size_t>(block.frames / 2), 2);
        chunked_stream stream(*m.backend, block, chunks, false);
        hnni::sequence out;
        const std::size_t half = chunks.size() / 2;
        for (std::size_t k = 0; k < chunks.size(); ++k) {
            if (k == half) {
                allocation_count = 0;
                allocation_counting = true;
            }
            feed(*m.root, &out, stream.inputs[k], block.cond_width > 0 ? &stream.conds[k] : nullptr);
        }
        allocation_counting = false;
        EXPECT_EQ(allocation_count.load(), 0);
    }
}

} // namespace
} // namespace blocks_test
