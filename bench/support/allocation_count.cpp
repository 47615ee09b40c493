#include "bench/support/allocation_count.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool counting = false;
thread_local std::int64_t counted = 0;

} // namespace

// The replacements pair malloc with free; the compiler only sees new paired with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    if (counting)
        ++counted;
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace qlbench {

void start_counting_allocations()
{
    counted = 0;
    counting = true;
}

std::int64_t stop_counting_allocations()
{
    counting = false;
    return counted;
}

} // namespace qlbench
