#pragma once
// Counts the calls of the global operator new that the calling thread makes while counting is
// on. Linking this library replaces the global operator new and delete of the benchmark.

#include <cstdint>

namespace qlbench {

void start_counting_allocations();
// The allocations since the matching start; counting is off afterwards.
std::int64_t stop_counting_allocations();

} // namespace qlbench
