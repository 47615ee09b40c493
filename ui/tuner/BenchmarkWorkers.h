// The performance tuner's measuring threads and what they share. A storage holds the parameters
// of one measurement on one backend and makes workers of its kind; a worker runs its workload a
// fixed number of times on its own thread and keeps the average seconds per call. The tuning
// search creates, warms up and deletes them on the benchmark thread; a worker's result is read
// only after its thread has ended. A run ends early, between two calls, once the stop flag the
// storage was given is set.
#pragma once

#include "engine/inference/backend.h"
#include "engine/inference/component.h"
#include "engine/inference/parameter_pool.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace qlslab
{
class vocoder_generic_autoregressive;
}

class BenchmarkWorker : public juce::Thread
{
public:
    BenchmarkWorker (const juce::String& threadName, const std::atomic<bool>* stopFlag) : juce::Thread (threadName), stop (stopFlag) {}
    ~BenchmarkWorker() override = default;

    void run() override { secondsPerCall = benchmark (false); }
    // One call for a warm-up, else the measured count; seconds per call.
    virtual double benchmark (bool warmUp) = 0;
    virtual bool isValid() const { return true; }
    virtual double getWorkPerCall() const = 0;
    virtual juce::String getPerformanceUnit() const = 0;

    double secondsPerCall = 0.0;

protected:
    // Times `calls` calls of the body; once a stop is asked for the rest are skipped.
    double timeCalls (const std::function<void()>& body, int calls) const;

private:
    const std::atomic<bool>* stop;
};

class BenchmarkParameterStorage
{
public:
    explicit BenchmarkParameterStorage (hnni::backend& backend, const std::atomic<bool>* stopFlag = nullptr)
        : pool (&backend), stop (stopFlag)
    {
    }
    virtual ~BenchmarkParameterStorage() = default;
    virtual std::unique_ptr<BenchmarkWorker> createWorker() = 0;

    hnni::parameter_pool pool;
    const std::atomic<bool>* const stop;
};

class SyntheticBenchmarkParameterStorage : public BenchmarkParameterStorage
{
public:
    SyntheticBenchmarkParameterStorage (hnni::backend& backend, int vectorCount, const std::atomic<bool>* stopFlag = nullptr);
    ~SyntheticBenchmarkParameterStorage() override;
    std::unique_ptr<BenchmarkWorker> createWorker() override;

    std::unique_ptr<hnni::matrix> floatMatrix;
    std::unique_ptr<hnni::matrix> quantizedMatrix;
    int inputSize = 960;
    int outputSize = 960;
    int vectorCount;
    int measuredCalls = 25;
};

class VocoderBenchmarkParameterStorage : public BenchmarkParameterStorage
{
public:
    VocoderBenchmarkParameterStorage (hnni::backend& backend, const juce::File& payloadModelFile, const std::atomic<bool>* stopFlag = nullptr)
        : BenchmarkParameterStorage (backend, stopFlag), payload (payloadModelFile)
    {
    }
    std::unique_ptr<BenchmarkWorker> createWorker() override;

    const juce::File payload;
    int measuredCalls = 5;
};

class SyntheticBenchmarkWorker : public BenchmarkWorker
{
public:
    explicit SyntheticBenchmarkWorker (SyntheticBenchmarkParameterStorage& storage);
    ~SyntheticBenchmarkWorker() override;

    double benchmark (bool warmUp) override;
    double getWorkPerCall() const override;
    juce::String getPerformanceUnit() const override { return "GFLOPs"; }

private:
    void multiplyAll();

    std::vector<std::unique_ptr<hnni::vector>> inputs, outputs;
    const hnni::matrix* floatMatrix;
    const hnni::matrix* quantizedMatrix;
    const int measuredCalls;
};

class VocoderBenchmarkWorker : public BenchmarkWorker
{
public:
    static constexpr int frameCount = 32;

    explicit VocoderBenchmarkWorker (VocoderBenchmarkParameterStorage& storage);
    ~VocoderBenchmarkWorker() override;

    double benchmark (bool warmUp) override;
    bool isValid() const override { return model != nullptr; }
    double getWorkPerCall() const override { return (double) outputs.frames.size() / 1000.0; }
    juce::String getPerformanceUnit() const override { return "ksteps"; }
    const hnni::sequence& getInputs() const noexcept { return inputs; }

private:
    hnni::sequence inputs, outputs;
    std::unique_ptr<qlslab::vocoder_generic_autoregressive> model;
    const int measuredCalls;
};
