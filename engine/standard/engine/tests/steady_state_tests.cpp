// A singing engine's steps allocate nothing once it is warm. Replacing the global operator new
// affects this whole test executable; counting is on only inside the measured steps.

#include "engine/standard/engine/engine_v.h"
#include "engine/standard/engine/tests/singing_database.h"

#include <gtest/gtest.h>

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

namespace qlx {
namespace {

note sung(const char* phonemes, std::int32_t pitch, double duration)
{
    note n;
    n.text = phonemes;
    n.pitch = pitch;
    n.duration = duration;
    return n;
}

TEST(StandardEngineSteadyState, StepsWithinAPhraseAllocateNothing)
{
    testing::singing_database shared(synthvoice::make_singing_voice());
    engine_v engine(shared.db);
    ASSERT_TRUE(engine.ready);
    for (int k = 0; k < 6; ++k) {
        engine.add_note(sung("s a", 60 + k, 0.5));
        engine.add_note(sung("k i", 64 + k, 0.4));
    }
    engine.add_trailing_rest();

    float block[256];
    long steps = 0;
    long counted_steps = 0;
    long allocations = 0;
    for (std::int32_t r = 0; r != 2 && steps < 200000; ++steps) {
        const bool measured = steps >= 400;
        allocation_count = 0;
        allocation_counting = measured;
        r = engine.synthesize();
        while (engine.read_samples(block, 256) > 0) {
        }
        allocation_counting = false;
        if (measured && r == 0) {
            ++counted_steps;
            allocations += allocation_count;
            if (std::getenv("QL_PROBE")) fprintf(stderr, "step %ld: %ld\n", steps, allocation_count.load());
        }
    }
    ASSERT_GT(counted_steps, 100);
    EXPECT_EQ(allocations, 0) << "over " << counted_steps << " steps";
}

} // namespace
} // namespace qlx
