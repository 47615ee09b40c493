// A scheduled job that renders one run of chunks for a job manager, alternating between asking
// the manager for input (assembled on the message thread) and rendering one chunk at a time;
// every finished chunk is flagged rendered in the manager. Each step does one unit of work.
// Stepped by one scheduler thread at a time. The input lock guards `manager` and the request
// and render branches and is taken before the chunk lock (guarding `pendingChunk`) and before
// the manager's lock; `nextChunk` and `endChunk` change only under the manager's lock.
#pragma once

#include "render/scheduling/Scheduler.h"

#include <juce_events/juce_events.h>

namespace LRS
{
class JobManager;

class RenderJob : public Scheduler::Job
{
public:
    // A job's request for input, answered by its manager on the message thread.
    struct InputDataRequest : juce::Message
    {
        InputDataRequest (std::shared_ptr<RenderJob> j, int end, int d, bool first)
            : job (std::move (j)), inputEnd (end), demand (d), firstRequest (first) {}
        std::shared_ptr<RenderJob> job; // null for a job not submitted through its manager
        int inputEnd;
        int demand;
        bool firstRequest;
    };

    // The answer: input up to chunk `end`.
    struct InputDataChunk
    {
        virtual ~InputDataChunk() = default;
        int end = 0;
        bool stale = false; // discarded unread, then asked again
        bool final = false; // the last input the job needs
    };

    enum State : int16_t
    {
        notStarted = 0,
        parked = 1,
        parkedAwaitingInput = 2,
        awaitingInput = 3,
        awaitingInputFinishing = 4,
        ready = 5,
        readyFinishing = 6
    };

    RenderJob (JobManager* owner, Scheduler::Key initialKey, juce::Range<int> chunks);
    ~RenderJob() override;

    bool step() override;

    // Stores the manager's answer (message thread); a chunk still pending is replaced.
    void deliverInput (std::unique_ptr<InputDataChunk> chunk);

    bool isFinishing() const noexcept { return state == awaitingInputFinishing || state == readyFinishing; }
    juce::Range<int> getRemainingRange() const noexcept { return { nextChunk.load(), juce::jmax (nextChunk.load(), endChunk.load()) }; }
    // Ranks a playback job by whether its range meets the playback window; callers hold the
    // manager's lock.
    void updateSchedulingKey();

    // Waits as a sleep would, but ends early when the stepping thread is asked to exit.
    static void sleepUnlessExiting (int milliseconds);

    JobManager* manager;
    bool outputDone = false;
    juce::CriticalSection inputLock;
    juce::CriticalSection chunkLock;
    std::atomic<int> nextChunk;
    std::atomic<int> endChunk;
    std::weak_ptr<RenderJob> self;
    int startDelayMs;
    std::unique_ptr<InputDataChunk> pendingChunk;
    std::atomic<int> inputEnd { 0 };
    bool firstRequest = true;
    bool inputComplete = false;
    std::atomic<int16_t> state { notStarted };
    double stepSeconds = 0.0;
    double stepCount = 0.0;
    double throttleFactor = 1.0;

protected:
    // Above 0: ask for input with that demand; 0 or less: render instead.
    virtual int inputDemand() { return 1; }
    virtual void takeInput (const InputDataChunk&) {}
    // Renders a piece of chunk `nextChunk`; true when that chunk is complete.
    virtual bool renderStep (bool /*final*/)
    {
        outputDone = true;
        return true;
    }

private:
    bool start();
    bool stepTakingInput();
    bool stepRequestingOrRendering();
    bool throttledRenderStep (bool final);
    bool waitForInput();
};
} // namespace LRS
