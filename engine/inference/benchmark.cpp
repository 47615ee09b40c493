/*
 * Runs a callable n times between two clock readings and returns the mean time in seconds, the
 * loop's own cost included.
 */
#include "engine/inference/benchmark.h"

#include <chrono>

namespace hnni {

double benchmark(const std::function<void()>& fn, int n)
{
    const auto t0 = std::chrono::system_clock::now();
    for (int i = 0; i < n; ++i)
        fn();
    const auto t1 = std::chrono::system_clock::now();
    const double nanoseconds = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
    return nanoseconds * 1e-9 / n;
}

} // namespace hnni
