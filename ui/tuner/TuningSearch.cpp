// The measuring half of the benchmark thread: which cores slow each other down, and which of a
// list of configurations runs fastest per worker.
#include "ui/tuner/BenchmarkThread.h"

#include "ui/tuner/BenchmarkWorkers.h"

namespace
{
// Sets one bit per core. The remainder keeps the shift below the width of the mask, where it is
// defined, so core 33 shares bit 1 with core 1. Cores 0 and 2 give 5.
juce::uint32 maskOf (const std::vector<int>& cores)
{
    juce::uint32 mask = 0;
    for (const auto core : cores)
        mask |= 1u << (core % 32);
    return mask;
}

// Formats groups for the log: cores 0 and 2 together and 1 alone read "{0, 2}, {1}".
juce::String describe (const std::vector<std::vector<int>>& groups)
{
    juce::StringArray texts;
    for (const auto& group : groups)
    {
        juce::StringArray cores;
        for (const auto core : group)
            cores.add (juce::String (core));
        texts.add ("{" + cores.joinIntoString (", ") + "}");
    }
    return texts.joinIntoString (", ");
}
} // namespace

// Pairs up cores that slow each other down, then appends one mask per group to coreGroupMasks,
// fastest group first. Each core has a worker pinned to it. A core is timed alone and then
// together with each core not yet grouped. The masks must be in place before
// benchmarkConfigurations runs if its workers are to be spread over the groups.
void PerformanceTuningComponent::BenchmarkThread::measureProcessorConfiguration()
{
    const auto n = plan.numCpus;
    std::vector<std::unique_ptr<hnni::backend_asmjit>> backends;
    std::vector<std::unique_ptr<SyntheticBenchmarkParameterStorage>> storages;
    std::vector<std::unique_ptr<BenchmarkWorker>> workers;
    std::vector<std::vector<int>> groups;

    // Every core measures with the same options, so that differences in time come from the cores.
    auto options = optionsFor ({ true, true, 4, {}, {} });
    for (int i = 0; i < n && ! stopping(); ++i)
    {
        backends.push_back (std::make_unique<hnni::backend_asmjit> (options));
        storages.push_back (std::make_unique<SyntheticBenchmarkParameterStorage> (*backends.back(), plan.processorVectorCount, &stopRequested));
        storages.back()->measuredCalls = plan.syntheticCalls;
    }
    // Counts storages, not CPUs, because a stop request may have ended the loop above early.
    for (int i = 0; i < (int) storages.size() && ! stopping(); ++i)
    {
        workers.push_back (storages[(size_t) i]->createWorker());
        workers.back()->setAffinityMask (1u << (i % 32));
        workers.back()->benchmark (true);
    }

    std::vector<int> ungrouped;
    for (int i = 0; i < (int) workers.size(); ++i)
        ungrouped.push_back (i);
    // Each round takes the first ungrouped core and removes it, alone or with a partner, so the
    // loop ends. Say core 0 takes 1.0 ms alone and averages 1.1, 1.9 and 1.05 ms beside cores 1, 2
    // and 3. Core 2 is the worst partner and 1.9 exceeds 1.5 times 1.0, so the group is {0, 2},
    // and cores 1 and 3 remain.
    while (! ungrouped.empty() && ! stopping())
    {
        const auto c = ungrouped.front();
        log ("Testing association for logical core " + juce::String (c) + "...", 2);
        runAndWait ({ workers[(size_t) c].get() });
        // Copied now, because the paired runs below overwrite the worker's time.
        const auto solo = workers[(size_t) c]->secondsPerCall;

        auto worst = 0.0;
        auto candidate = -1;
        // Starts at 1 because entry 0 is the core under test.
        for (size_t k = 1; k < ungrouped.size() && ! stopping(); ++k)
        {
            auto* other = workers[(size_t) ungrouped[k]].get();
            runAndWait ({ workers[(size_t) c].get(), other });
            const auto mean = (workers[(size_t) c]->secondsPerCall + other->secondsPerCall) / 2.0;
            if (mean > worst)
            {
                worst = mean;
                candidate = ungrouped[k];
            }
        }
        // Waits until the pair loop is done, since that loop relies on the tested core being in
        // front. The candidate came from a later entry, so it is still in the list when it is
        // looked up below.
        ungrouped.erase (ungrouped.begin());
        if (candidate >= 0 && worst > 1.5 * solo)
        {
            groups.push_back ({ c, candidate });
            ungrouped.erase (std::find (ungrouped.begin(), ungrouped.end(), candidate));
        }
        else
            groups.push_back ({ c });
    }
    log ("Core groups: " + describe (groups), 2);

    std::vector<std::pair<double, size_t>> throughputs;
    for (size_t g = 0; g < groups.size() && ! stopping(); ++g)
    {
        auto sum = 0.0;
        for (const auto core : groups[g])
        {
            // Members run one after the other, so the group's figure is the mean of its cores'
            // solo throughputs: 10 and 14 give 12. A time of zero counts as zero throughput and
            // avoids a division by zero.
            auto& worker = *workers[(size_t) core];
            runAndWait ({ &worker });
            sum += worker.secondsPerCall > 0.0 ? worker.getWorkPerCall() / worker.secondsPerCall : 0.0;
        }
        const auto throughput = sum / (double) groups[g].size();
        throughputs.push_back ({ throughput, g });
        // The group number serves as a worker index only to fetch the unit. It is in range because
        // there are no more groups than workers.
        log ("Core group " + juce::String ((int) g) + " throughput: " + juce::String (throughput) + " " + workers[g]->getPerformanceUnit(), 2);
    }
    // Stable, so equally fast groups keep the order in which they were found.
    std::stable_sort (throughputs.begin(), throughputs.end(), [] (const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [throughput, g] : throughputs)
        coreGroupMasks.add (maskOf (groups[g]));

    // Torn down against the order of creation: workers come from the storages, which were built on
    // the backends.
    workers.clear();
    storages.clear();
    backends.clear();
}

// Returns the index of the configuration with the highest throughput per worker, averaged over the
// thread counts with equal weight. It returns 0 if the list is empty or nothing was measured.
int PerformanceTuningComponent::BenchmarkThread::benchmarkConfigurations (const std::vector<Configuration>& configurations,
                                                                          juce::Array<int> threadCounts)
{
    std::vector<std::unique_ptr<hnni::backend_asmjit>> backends;
    std::vector<std::unique_ptr<BenchmarkParameterStorage>> storages;
    std::vector<double> results;

    for (const auto& configuration : configurations)
    {
        backends.push_back (std::make_unique<hnni::backend_asmjit> (optionsFor (configuration)));
        auto& backend = *backends.back();
        auto vocoder = std::make_unique<VocoderBenchmarkParameterStorage> (backend, plan.payloadModelFile, &stopRequested);
        vocoder->measuredCalls = plan.vocoderCalls;
        // The probing worker is a temporary and is gone before the storage is moved. Without a
        // usable payload model the synthetic matrices stand in for this configuration.
        if (vocoder->createWorker()->isValid())
            storages.push_back (std::move (vocoder));
        else
        {
            auto synthetic = std::make_unique<SyntheticBenchmarkParameterStorage> (backend, plan.fallbackVectorCount, &stopRequested);
            synthetic->measuredCalls = plan.syntheticCalls;
            storages.push_back (std::move (synthetic));
        }
        results.push_back (0.0);
    }
    log ("Backends created.", 2);

    for (const auto threadCount : threadCounts)
    {
        // A count below one would leave nothing to measure: it measures one worker.
        const auto count = std::max (1, threadCount);
        log ("* " + juce::String (count) + " thread(s)", 2);
        for (size_t c = 0; c < storages.size() && ! stopping(); ++c)
        {
            log ("Starting tests with configuration " + juce::String ((int) c + 1) + "...", 4);
            std::vector<std::unique_ptr<BenchmarkWorker>> workers;
            std::vector<BenchmarkWorker*> running;
            for (int i = 0; i < count; ++i)
            {
                workers.push_back (storages[c]->createWorker());
                workers.back()->benchmark (true);
                // Hands out the groups in turn, fastest first: with 3 masks, 5 workers get masks
                // 0, 1, 2, 0, 1. With no masks the affinity is left alone, which also avoids a
                // remainder by zero.
                if (! coreGroupMasks.isEmpty())
                    workers.back()->setAffinityMask (coreGroupMasks[i % coreGroupMasks.size()]);
                running.push_back (workers.back().get());
            }
            runAndWait (running);

            auto seconds = 0.0;
            for (const auto* worker : running)
                seconds += worker->secondsPerCall;
            seconds /= (double) count;
            // All workers come from one storage, so the first one's work stands for each. With 0.5
            // units per call and times of 0.02 and 0.03 s, the mean is 0.025 s, so 20 per worker
            // is added to the result while the log shows the total of 40.
            const auto work = workers.front()->getWorkPerCall();
            const auto perWorker = seconds > 0.0 ? work / seconds : 0.0;
            log ("Measured performance: " + juce::String (perWorker * count) + " " + workers.front()->getPerformanceUnit(), 4);
            results[c] += perWorker;
            while (! workers.empty())
                workers.pop_back();
        }
    }
    log ("Sub tests completed.", 2);

    auto bestIndex = 0;
    auto bestValue = 0.0;
    for (size_t c = 0; c < results.size(); ++c)
    {
        // The divisor is at least 1, so an empty list of thread counts yields 0 instead of a
        // division by zero.
        const auto average = results[c] / (double) std::max (1, threadCounts.size());
        log ("Configuration " + juce::String ((int) c + 1) + " weighted average: " + juce::String (average), 2);
        // Strictly greater, so a tie keeps the earlier configuration: averages of 20, 20 and 18
        // select index 0.
        if (average > bestValue)
        {
            bestIndex = (int) c;
            bestValue = average;
        }
    }
    // Storages go before the backends they were built on.
    while (! storages.empty())
        storages.pop_back();
    while (! backends.empty())
        backends.pop_back();
    return bestIndex;
}
