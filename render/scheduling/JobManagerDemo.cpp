/*
 * Replaces rendering with timed waits and prints a manager's jobs and chunk flags as text. A job
 * asks for input when its supply runs short, the manager answers with a chunk that carries only a
 * new end index, and the job then counts waits until a chunk is done.
 */
#include "render/scheduling/JobManagerDemo.h"

namespace LRS
{
JobManagerDemo::JobManagerDemo (Scheduler* scheduler, double playbackLookaheadSeconds)
    : JobManager (scheduler, 1.0)
{
    setPlaybackLookahead (playbackLookaheadSeconds);
}

JobManagerDemo::~JobManagerDemo()
{
    detachJobs();
}

RenderJob* JobManagerDemo::createJob (Key key, juce::Range<int> chunks)
{
    return new DemoRenderJob (*this, key, chunks);
}

void JobManagerDemo::handleInputDataRequest (const RenderJob::InputDataRequest& request)
{
    if (request.job == nullptr)
        return;
    auto chunk = std::make_unique<RenderJob::InputDataChunk>();
    chunk->end = request.inputEnd + 50;
    request.job->deliverInput (std::move (chunk));
}

// The duration is copied here, so a later setChunkDuration reaches only jobs created after it.
// Starting receivedEnd at the first chunk means no input has arrived yet.
JobManagerDemo::DemoRenderJob::DemoRenderJob (JobManagerDemo& owner, Key key, juce::Range<int> chunks)
    : RenderJob (&owner, key, chunks), chunkDurationMs (owner.getChunkDuration()), receivedEnd (chunks.getStart())
{
}

int JobManagerDemo::DemoRenderJob::inputDemand()
{
    // With input received up to 70, the job asks again once its next chunk is 61, as 70 - 61 = 9.
    return receivedEnd - getNextChunk() < 10 ? 1 : 0;
}

void JobManagerDemo::DemoRenderJob::takeInput (const InputDataChunk& chunk)
{
    receivedEnd = chunk.end;
}

bool JobManagerDemo::DemoRenderJob::renderStep (bool final)
{
    if (final)
    {
        sleepUnlessExiting (100);
        return ++finalCount == 5;
    }
    sleepUnlessExiting (chunkDurationMs / 10);
    // Ten waits of a tenth make one chunk; the count restarts for the next one.
    if (++stepCount < 10)
        return false;
    stepCount = 0;
    markOutputDone();
    return true;
}

juce::String describeKeyKind (Scheduler::Key key)
{
    switch (Scheduler::kindOf (key))
    {
        case 2: return "H";
        case 1: return "M";
        default: return "L";
    }
}

void printCurrentState (JobManager& manager, std::ostream& out)
{
    // Copied before the lock is taken, so a chunk finished in between can still show as x.
    const auto flags = manager.getRenderedChunks();
    const SharedSpinLock::ScopedWrite w (manager.getLock()); // collecting prunes the job list
    const auto numChunks = (int) flags.size();
    for (const auto& job : manager.collectJobs (true))
    {
        const auto remaining = job->getRemainingRange();
        juce::String line = describeKeyKind (job->key) + "(" + describeKeyKind (job->schedulingKey) + ")   ";
        for (int i = 0; i < numChunks; ++i)
            line << (remaining.contains (i) ? "." : " ");
        out << line << std::endl;
    }
    juce::String status = "STATUS ";
    for (int i = 0; i < numChunks; ++i)
        status << (flags[(size_t) i] ? "-" : "x");
    out << status << std::endl;
}
} // namespace LRS
