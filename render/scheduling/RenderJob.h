// A scheduled job that renders one run of chunks for a job manager, alternating between asking
// the manager for input (assembled on the message thread) and rendering one chunk at a time;
// every finished chunk is flagged rendered in the manager. Each step does one unit of work.
// Stepped by one scheduler thread at a time.
//
// The job keeps its state to itself. Three locks guard it, always taken in this order:
// - the input lock: the manager pointer, and the request and render branches of the state
//   machine (the manager's destructor detaches the job under it);
// - the manager's lock: the job's run [nextChunk, endChunk) and its leaving the not-started
//   state. The manager reshapes runs (the operations for it are private, for the manager only)
//   while holding it exclusively, and moves the start only of a job it sees not started;
// - the chunk lock: the pending answer to the last request.
#pragma once

#include "render/scheduling/Scheduler.h"

#include <functional>
#include <mutex>

namespace LRS
{
class JobManager;

class RenderJob : public Scheduler::Job
{
public:
    // A job's request for input, answered by its manager on the message thread.
    struct InputDataRequest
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

    // Any thread; the run is consistent under the manager's lock.
    State getState() const noexcept { return (State) state.load(); }
    bool isFinishing() const noexcept { return getState() == awaitingInputFinishing || getState() == readyFinishing; }
    int getNextChunk() const noexcept { return nextChunk; }
    int getEndChunk() const noexcept { return endChunk; }
    juce::Range<int> getRemainingRange() const noexcept { return { nextChunk.load(), juce::jmax (nextChunk.load(), endChunk.load()) }; }
    // The chunk up to which input has been received (where the next request resumes).
    int getInputEnd() const noexcept { return inputEnd; }

    // Waits as a sleep would, but ends early when the stepping thread is asked to exit.
    static void sleepUnlessExiting (int milliseconds);

protected:
    // Above 0: ask for input with that demand; 0 or less: render instead.
    virtual int inputDemand() { return 1; }
    // True when the job has input it can render while its request is being answered, so the
    // message thread assembles the next input while this one renders.
    virtual bool canRenderWhileRequesting() { return false; }
    virtual void takeInput (const InputDataChunk&) {}
    // Renders a piece of chunk `nextChunk`; true when that chunk is complete.
    virtual bool renderStep (bool /*final*/)
    {
        markOutputDone();
        return true;
    }
    // Output for a chunk has been completed: from now on the job may finish.
    void markOutputDone() noexcept { outputDone = true; }
    // From a render step, which runs without the input lock: calls `call` under that lock while
    // the manager is there, so that it never reaches a manager (or its owner) being destroyed.
    // False, without the call, once the manager has gone.
    bool callWhileAttached (const std::function<void()>& call);

private:
    friend class JobManager;

    //==============================================================================
    // For the manager, which holds its lock exclusively around each of these.
    void attach (const std::shared_ptr<RenderJob>& shared) { self = shared; }
    void setEndChunk (int chunk) noexcept { endChunk = chunk; }
    // Moves the start of a job that has not started; false, and nothing changes, once it has.
    bool moveStart (int chunk) noexcept;
    // Ranks a playback job by whether its run meets the playback window; true when its rank changed.
    bool updateSchedulingKey();
    // Message thread, the manager going away: the job ends at its next step and never posts to
    // or locks the manager again. Takes the input lock.
    void detachFromManager();

    enum class Taken
    {
        nothing,
        chunk,
        managerGone
    };

    bool start();
    // Takes an answer that has arrived (a stale one is dropped after a pause).
    Taken takePendingInput();
    bool stepTakingInput();
    bool stepRequestingOrRendering();
    // After a render step, under the input lock: flags the chunk and advances the run.
    void advanceAfterRender (bool ok);
    bool throttledRenderStep (bool final);
    bool waitForInput();

    JobManager* manager;
    bool outputDone = false;
    // Plain (not priority-inheriting) mutexes: the message thread delivering an answer while the
    // job's thread holds one of them sent both through the kernel at every request.
    std::mutex inputLock;
    std::mutex chunkLock;
    std::atomic<int> nextChunk;
    std::atomic<int> endChunk;
    std::weak_ptr<RenderJob> self;
    int startDelayMs;
    std::unique_ptr<InputDataChunk> pendingChunk;
    std::atomic<int> inputEnd { 0 };
    juce::WaitableEvent inputArrived;
    bool firstRequest = true;
    bool requestOutstanding = false; // posted, its answer not taken yet
    bool inputComplete = false;
    std::atomic<int16_t> state { notStarted };
    double stepSeconds = 0.0;
    double stepCount = 0.0;
    double throttleFactor = 1.0;
};
} // namespace LRS
