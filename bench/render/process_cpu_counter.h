// Reports, per iteration, the CPU time of the whole process (every thread, the ones that ended
// included) beside the wall time, with its minor page faults and its context switches: on a
// machine shared with other work the CPU time shows the cost of a render better than its wall
// time, and the two counts show where a noisy figure came from (first touches of fresh memory,
// threads handing work to each other).
#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>

struct ProcessCpuCounter
{
    struct Usage
    {
        double cpuSeconds = 0.0, pageFaults = 0.0, contextSwitches = 0.0;
    };

    static Usage now()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1.0e-6; };
        return { seconds (usage.ru_utime) + seconds (usage.ru_stime), (double) usage.ru_minflt + (double) usage.ru_majflt,
                 (double) usage.ru_nvcsw + (double) usage.ru_nivcsw };
    }

    explicit ProcessCpuCounter (benchmark::State& s) : state (s), start (now()) {}
    ~ProcessCpuCounter()
    {
        const auto end = now();
        const auto perIteration = [] (double value) { return benchmark::Counter (value, benchmark::Counter::kAvgIterations); };
        state.counters["process_cpu_ms"] = perIteration ((end.cpuSeconds - start.cpuSeconds - excluded.cpuSeconds) * 1000.0);
        state.counters["page_faults"] = perIteration (end.pageFaults - start.pageFaults - excluded.pageFaults);
        state.counters["context_switches"] = perIteration (end.contextSwitches - start.contextSwitches - excluded.contextSwitches);
    }

    // Beside the benchmark's own PauseTiming and ResumeTiming: what happens between the two (a
    // project being built) is left out of the counts as well.
    void pause() { pausedAt = now(); }
    void resume()
    {
        const auto end = now();
        excluded.cpuSeconds += end.cpuSeconds - pausedAt.cpuSeconds;
        excluded.pageFaults += end.pageFaults - pausedAt.pageFaults;
        excluded.contextSwitches += end.contextSwitches - pausedAt.contextSwitches;
    }

    benchmark::State& state;
    const Usage start;
    Usage pausedAt, excluded;
};
