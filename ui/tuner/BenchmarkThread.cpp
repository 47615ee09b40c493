/*
 * Runs the tuning search as a chain of rounds, each built on the winner of the one before: half
 * precision, then fixed point, then pipeline parallelism. The stop flag set by the destructor is
 * checked between rounds, and a run that finds it set returns without storing. Progress goes out
 * through the log function, and the final choice is handed to the message thread.
 */
#include "ui/tuner/BenchmarkThread.h"

#include "ui/tuner/BenchmarkWorkers.h"

// The view is held weakly because lines are logged during the run, and the view may be deleted
// before it ends.
PerformanceTuningComponent::BenchmarkThread::BenchmarkThread (PerformanceTuningComponent* view, Plan p)
    : BenchmarkThread ([view = juce::WeakReference<PerformanceTuningComponent> (view)] (const juce::String& message, int indent)
                       {
                           // The view posts the line itself; a view gone meanwhile gets nothing.
                           if (auto* v = view.get())
                               v->handleNewLogMessage (message, indent);
                       },
                       std::move (p))
{
    // Set in the body because a delegating constructor cannot have member initialisers. The other
    // constructor leaves it null, and run() then skips the completion call.
    owner = view;
}

PerformanceTuningComponent::BenchmarkThread::BenchmarkThread (Log logFunction, Plan p)
    : juce::Thread ("Benchmark Thread"), log (std::move (logFunction)), plan (std::move (p))
{
}

PerformanceTuningComponent::BenchmarkThread::~BenchmarkThread()
{
    // This flag is what the search and its workers poll. The wait below has no time limit, so
    // run() has left the members before they are destroyed.
    stopRequested = true;
    signalThreadShouldExit();
    stopThread (-1); // prompt: see the class comment
}

void PerformanceTuningComponent::BenchmarkThread::run()
{
    const hnni::backend_asmjit::options capabilities (true);
    auto halfPrecision = capabilities.reduced().f16c;
    auto fixedPoint = capabilities.ssse3;

    log ("> Measuring processor configuration.", 0);
    measureProcessorConfiguration();
    const auto threadCounts = threadCountsFor (plan.numPhysicalCpus);

    if (halfPrecision && ! stopping())
    {
        log ("> Benchmarking half-precision capabilities.", 0);
        // The result is the index of the winner: 0 is without half precision, 1 with it.
        halfPrecision = benchmarkConfigurations ({ { false, false, 4, {}, {} }, { true, false, 4, {}, {} } }, threadCounts) == 1;
    }
    if (fixedPoint && ! stopping())
    {
        log ("> Benchmarking fixed-point capabilities.", 0);
        // Both candidates carry the half-precision result, so they differ in fixed point alone.
        fixedPoint = benchmarkConfigurations ({ { halfPrecision, false, 4, {}, {} }, { halfPrecision, true, 4, {}, {} } }, threadCounts) == 1;
    }
    if (stopping())
        return;

    log ("> Benchmarking pipeline parallelism.", 0);
    static constexpr int parallelisms[] = { 1, 2, 4, 6, 8, 12 };
    // Kept in the order of parallelisms, so the winning index leads back to the value: index 3 is
    // 6.
    std::vector<Configuration> pipelines;
    for (const auto p : parallelisms)
        pipelines.push_back ({ halfPrecision, fixedPoint, p, {}, {} });
    const auto best = benchmarkConfigurations (pipelines, threadCounts);
    // Checked before best is used as an index, as a stopped search has no real winner.
    if (stopping())
        return;

    saveConfiguration ({ halfPrecision, fixedPoint, parallelisms[best], {}, {} });
    log ("Configuration saved.", 0);
    log ("Restart Live Rendering System for changes to take effect.", 0);
    if (auto* view = owner.get())
        view->handleBenchmarkComplete();
}

void PerformanceTuningComponent::BenchmarkThread::saveConfiguration (const Configuration& configuration)
{
    // The lambda holds the configuration by value, so the store can run after this object is gone.
    chosen = configuration;
    juce::MessageManager::callAsync ([configuration] { storeConfiguration (configuration); });
}

hnni::backend_asmjit::options PerformanceTuningComponent::BenchmarkThread::optionsFor (const Configuration& configuration) const
{
    hnni::backend_asmjit::options options (true);
    // A configuration can switch a detected feature off, but cannot switch on one the processor
    // lacks.
    options.f16c = options.f16c && configuration.enable_f16c;
    options.ssse3 = options.ssse3 && configuration.enable_quantization;
    options.accumulator_budget = configuration.pipeline_parallelism;
    return options;
}

void PerformanceTuningComponent::BenchmarkThread::runAndWait (const std::vector<BenchmarkWorker*>& workers)
{
    // All workers start before the first wait, so that they load the processor together.
    for (auto* worker : workers)
        worker->startThread();
    // Each worker ends within one call of a stop request.
    for (auto* worker : workers)
        worker->waitForThreadToExit (-1);
}
