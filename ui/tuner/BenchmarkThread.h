// The tuner's benchmark: measures the processor's core groups, then half precision, fixed point
// and pipeline parallelism in turn with the tuning search, and stores the choice. Runs on its
// own thread; reaches the view only through its posted calls. Deleting it asks the run to stop
// and waits for it, which takes at most one workload call: every wait of the search is on a
// worker that checks the same stop flag between calls.
#pragma once

#include "engine/inference/jit/backend_asmjit.h"
#include "ui/tuner/PerformanceTuningComponent.h"

class BenchmarkParameterStorage;
class BenchmarkWorker;

class PerformanceTuningComponent::BenchmarkThread : public juce::Thread
{
public:
    using Log = std::function<void (const juce::String& message, int indent)>;

    BenchmarkThread (PerformanceTuningComponent* owner, Plan plan);
    // A thread for the search alone: its lines go to the log function.
    BenchmarkThread (Log log, Plan plan);
    ~BenchmarkThread() override;

    void run() override;

    // The tuning search. Both run on this thread.
    void measureProcessorConfiguration();
    int benchmarkConfigurations (const std::vector<Configuration>& configurations, juce::Array<int> threadCounts);

    juce::Array<juce::uint32> coreGroupMasks;
    // The configuration the last run stored.
    Configuration chosen;

private:
    hnni::backend_asmjit::options optionsFor (const Configuration& configuration) const;
    void runAndWait (const std::vector<BenchmarkWorker*>& workers);
    bool stopping() const { return stopRequested.load(); }
    void saveConfiguration (const Configuration& configuration);

    juce::WeakReference<PerformanceTuningComponent> owner;
    Log log;
    const Plan plan;
    std::atomic<bool> stopRequested { false };
};
