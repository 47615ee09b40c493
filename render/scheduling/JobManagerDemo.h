// A job manager that renders nothing but simulated chunks, for watching the scheduler at work:
// its jobs ask for input in runs of 50 chunks and spend a set time on every chunk. Used by the
// scheduler demonstration view; printCurrentState dumps any manager's jobs and flags as text.
// Message thread, except the jobs, which run on the scheduler's threads.
#pragma once

#include "render/scheduling/JobManager.h"

#include <iostream>

namespace LRS
{
class JobManagerDemo : public JobManager
{
public:
    class DemoRenderJob;

    JobManagerDemo (Scheduler* scheduler, double playbackLookaheadSeconds);
    ~JobManagerDemo() override;

    // The simulated time one chunk takes to render.
    void setChunkDuration (int milliseconds) noexcept { chunkDurationMs = milliseconds; }
    int getChunkDuration() const noexcept { return chunkDurationMs; }

protected:
    RenderJob* createJob (Key key, juce::Range<int> chunks) override;
    void handleInputDataRequest (const RenderJob::InputDataRequest& request) override;

private:
    std::atomic<int> chunkDurationMs { 100 };
};

class JobManagerDemo::DemoRenderJob final : public RenderJob
{
public:
    DemoRenderJob (JobManagerDemo& owner, Key key, juce::Range<int> chunks);

protected:
    int inputDemand() override;
    void takeInput (const InputDataChunk& chunk) override;
    bool renderStep (bool final) override;

private:
    const int chunkDurationMs;
    int stepCount = 0, finalCount = 0;
    int receivedEnd;
};

// One letter for a key's kind: "H" playback window, "M" visible range, "L" background.
juce::String describeKeyKind (Scheduler::Key key);
// One line per job (kind letters and its remaining chunks as dots), then the chunk flags.
void printCurrentState (JobManager& manager, std::ostream& out = std::cout);
} // namespace LRS
