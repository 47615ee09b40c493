// The performance tuner's view: a description, "Start Benchmark", the log and "Apply and restart
// Live Rendering System". Start runs the benchmark on a thread of its own, which logs into the
// view, stores the fastest inference settings in the "HNNI" settings section and then enables
// Apply. Message thread only; the benchmark thread reaches the view through posted calls, which
// are dropped once the view is gone. Closing the view stops a running benchmark within a call.
#pragma once

#include "engine/aivoice/mu_voice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

class PerformanceTuningComponent : public juce::Component, private juce::Button::Listener
{
public:
    using Configuration = qlx::mu_voice::backend_options;

    // The sizes the benchmark measures with; tests make them small.
    struct Plan
    {
        juce::File payloadModelFile;
        int numCpus = juce::SystemStats::getNumCpus();
        int numPhysicalCpus = juce::SystemStats::getNumPhysicalCpus();
        int processorVectorCount = 200;
        int fallbackVectorCount = 1000;
        int syntheticCalls = 25;
        int vocoderCalls = 5;

        static Plan ofThisMachine();
    };

    class BenchmarkThread;

    explicit PerformanceTuningComponent (Plan plan = Plan::ofThisMachine());
    ~PerformanceTuningComponent() override;

    // Restarts the live rendering of every open window; the application sets it.
    std::function<void()> restartLiveRendering = [] {};

    void paint (juce::Graphics&) override;
    void resized() override;

    // Any thread: post to the view.
    void handleNewLogMessage (const juce::String& message, int indent);
    void handleBenchmarkComplete();

    juce::TextButton& getStartButton() noexcept { return startButton; }
    juce::TextButton& getApplyButton() noexcept { return applyButton; }
    const juce::StringArray& getLogLines() const noexcept { return logLines; }
    bool isBenchmarkRunning() const;

    // The physical core count joins 2 and 4 in ascending order.
    static juce::Array<int> threadCountsFor (int numPhysicalCpus);
    // Writes the three "HNNI" settings.
    static void storeConfiguration (const Configuration& configuration);

    static inline const juce::String description {
        "This is a fully automated tool that tunes the Halvenor Neural Network Inference (HNNI) engine for maximum performance. "
        "HNNI is used to accelerate AI voice rendering. By pressing start, it will run a few benchmarks and pick the best "
        "configuration for your machine."
    };

private:
    void buttonClicked (juce::Button*) override;
    juce::TextLayout createDescriptionLayout() const;

    const Plan plan;
    juce::TextButton startButton { "Start Benchmark" };
    juce::TextButton applyButton { "Apply and restart Live Rendering System" };
    juce::TextEditor logView;
    juce::StringArray logLines;
    std::unique_ptr<BenchmarkThread> benchmarkThread;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PerformanceTuningComponent)
};
