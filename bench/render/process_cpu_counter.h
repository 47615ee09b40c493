// Reports the CPU time of the whole process (every thread) per iteration beside the wall time:
// on a machine shared with other work this shows the cost of a render better than its wall time.
#pragma once

#include <benchmark/benchmark.h>

#include <ctime>

struct ProcessCpuCounter
{
    static double processCpuSeconds() { return (double) std::clock() / CLOCKS_PER_SEC; }

    explicit ProcessCpuCounter (benchmark::State& s) : state (s), start (processCpuSeconds()) {}
    ~ProcessCpuCounter()
    {
        state.counters["process_cpu_ms"] = benchmark::Counter ((processCpuSeconds() - start) * 1000.0, benchmark::Counter::kAvgIterations);
    }
    benchmark::State& state;
    const double start;
};
