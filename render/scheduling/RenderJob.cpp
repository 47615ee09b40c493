#include "render/scheduling/RenderJob.h"

#include "render/scheduling/JobManager.h"

namespace LRS
{
RenderJob::RenderJob (JobManager* owner, Scheduler::Key initialKey, juce::Range<int> chunks)
    : Scheduler::Job (initialKey),
      manager (owner),
      nextChunk (chunks.getStart()),
      endChunk (chunks.getEnd()),
      startDelayMs (owner != nullptr ? owner->getStartDelay() : 0)
{
}

RenderJob::~RenderJob() = default;

void RenderJob::sleepUnlessExiting (int milliseconds)
{
    auto* thread = juce::Thread::getCurrentThread();
    if (thread == nullptr)
    {
        juce::Thread::sleep (milliseconds);
        return;
    }
    // The thread's own wait also ends on the scheduler's wake-ups, so wait out the remainder.
    const auto until = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    for (auto now = juce::Time::getMillisecondCounterHiRes(); now < until && ! thread->threadShouldExit();
         now = juce::Time::getMillisecondCounterHiRes())
        thread->wait (juce::jmax (1, (int) (until - now)));
}

void RenderJob::deliverInput (std::unique_ptr<InputDataChunk> chunk)
{
    {
        const std::scoped_lock sl (chunkLock);
        pendingChunk = std::move (chunk);
    }
    inputArrived.signal();
}

bool RenderJob::step()
{
    switch (state.load())
    {
        case notStarted:
            if (Scheduler::kindOf (schedulingKey) != Scheduler::dedicatedKind)
                sleepUnlessExiting (startDelayMs);
            return start();

        case parked:
        case parkedAwaitingInput:
            if (cancelled)
                return false;
            juce::Thread::sleep (5);
            if (waitForInput())
                return true;
            state = state == parked ? ready : awaitingInput;
            return true;

        case awaitingInput:
        case awaitingInputFinishing:
            return stepTakingInput();

        case ready:
        case readyFinishing:
            return stepRequestingOrRendering();

        default:
            return false;
    }
}

void RenderJob::detachFromManager()
{
    const std::scoped_lock il (inputLock);
    cancelled = true;
    manager = nullptr;
}

bool RenderJob::callWhileAttached (const std::function<void()>& call)
{
    const std::scoped_lock il (inputLock);
    if (manager == nullptr)
        return false;
    call();
    return true;
}

bool RenderJob::moveStart (int chunk) noexcept
{
    if (state != notStarted)
        return false;
    nextChunk = chunk;
    return true;
}

bool RenderJob::start()
{
    // The manager moves the start of a job it sees not started, under its lock: the job leaves
    // that state under the same lock, so its input starts where its rendering does.
    const std::scoped_lock il (inputLock);
    if (manager == nullptr || cancelled)
        return false;
    const SharedSpinLock::ScopedWrite w (manager->getLock());
    if (cancelled)
        return false;
    inputEnd = nextChunk.load();
    state = ready;
    return true;
}

RenderJob::Taken RenderJob::takePendingInput()
{
    std::unique_ptr<InputDataChunk> chunk;
    {
        const std::scoped_lock sl (chunkLock);
        chunk = std::move (pendingChunk);
    }
    if (chunk == nullptr)
        return Taken::nothing;

    requestOutstanding = false;
    if (chunk->stale)
    {
        // Asked again as before: a first request stays the first until it is answered.
        juce::Thread::sleep (10);
        return Taken::chunk;
    }
    firstRequest = false;

    // Taking input may read what the manager's owner shares (the time axis): only while the
    // manager is still there, which its destructor settles under this lock.
    const std::scoped_lock il (inputLock);
    if (manager == nullptr)
        return Taken::managerGone;
    takeInput (*chunk);
    inputEnd = chunk->end;
    inputComplete = inputComplete || chunk->final;
    return Taken::chunk;
}

bool RenderJob::stepTakingInput()
{
    switch (takePendingInput())
    {
        case Taken::managerGone:
            return false;
        case Taken::chunk:
            state = state == awaitingInput ? ready : readyFinishing;
            return true;
        case Taken::nothing:
            break;
    }

    // Woken by the delivery rather than polling for it.
    inputArrived.wait (1);
    if (state == awaitingInput && waitForInput())
        state = parkedAwaitingInput;
    return true;
}

bool RenderJob::stepRequestingOrRendering()
{
    if (! inputComplete)
    {
        // An answer to a request made while rendering on.
        if (requestOutstanding && takePendingInput() == Taken::managerGone)
            return false;

        const std::scoped_lock il (inputLock);
        if (manager == nullptr)
            return false;
        if (! requestOutstanding && ! inputComplete)
        {
            if (const auto demand = inputDemand(); demand > 0)
            {
                // The last answer has been taken (no request is outstanding), so the next one
                // cannot be confused with it: the request is posted without the chunk lock.
                manager->requestInput ({ self.lock(), inputEnd, demand, firstRequest });
                requestOutstanding = true;
            }
        }
        if (requestOutstanding && ! canRenderWhileRequesting())
        {
            state = state == readyFinishing ? awaitingInputFinishing : awaitingInput;
            return true;
        }
    }

    const auto final = state == readyFinishing;
    const auto ok = throttledRenderStep (final);

    {
        const std::scoped_lock il (inputLock);
        if (manager == nullptr || cancelled)
            return false;
        advanceAfterRender (ok);
    }

    if (ok && final)
        return false;
    if (! isFinishing() && waitForInput())
        state = parked;
    return true;
}

void RenderJob::advanceAfterRender (bool ok)
{
    throttleFactor = manager->getThrottleFactor();

    const SharedSpinLock::ScopedWrite w (manager->getLock());
    if (ok && (state == readyFinishing || nextChunk + 1 < endChunk))
    {
        manager->markChunkRendered (nextChunk);
        ++nextChunk;
        if (outputDone && nextChunk + 1 >= endChunk)
            state = readyFinishing;
    }
    else if (ok && state == ready && outputDone)
    {
        state = readyFinishing; // the last chunk is completed by a final render step
    }
    updateSchedulingKey();
}

bool RenderJob::throttledRenderStep (bool final)
{
    if (key != JobManager::backgroundKey || throttleFactor >= 1.0)
        return renderStep (final);

    const auto start = juce::Time::getHighResolutionTicks();
    const auto complete = renderStep (final);
    stepSeconds += juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
    if (complete)
    {
        stepCount += 1.0;
        sleepUnlessExiting ((int) (stepSeconds / stepCount * (1.0 / throttleFactor - 1.0) * 1000.0));
    }
    return complete;
}

bool RenderJob::waitForInput()
{
    if (Scheduler::kindOf (key) != Scheduler::dedicatedKind)
        return false;

    const std::scoped_lock il (inputLock);
    if (manager == nullptr)
        return false;
    const SharedSpinLock::ScopedRead r (manager->getLock());
    const auto n = nextChunk + 2;
    // Only for a window that will move on to the chunks ahead: one that stands still, or that
    // has passed the job, would leave the run's last chunks unrendered for good.
    return n < manager->getNumChunks() && n >= manager->getPlaybackRange().getEnd() && n >= juce::jmax (nextChunk.load(), endChunk.load())
        && manager->isPlaybackWindowMoving();
}

bool RenderJob::updateSchedulingKey()
{
    if (Scheduler::kindOf (key) != Scheduler::dedicatedKind)
        return false;
    const auto window = manager->getPlaybackRange();
    const auto before = schedulingKey.load();
    if (window.getEnd() > nextChunk && window.getStart() < juce::jmax (nextChunk.load(), endChunk.load()))
        schedulingKey = key.load();
    else if (manager->getVisibleRange().contains (nextChunk))
        schedulingKey = JobManager::visibleKey;
    else
        schedulingKey = JobManager::backgroundKey;
    return schedulingKey != before;
}
} // namespace LRS
