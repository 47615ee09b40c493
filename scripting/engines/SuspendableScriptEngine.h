// What the Duktape and Lua engines share: a run can stop inside a blocking host call and go
// on with its answer; callbacks that arrive while a run waits or works are held until it has
// ended; a run that keeps the message thread busy is offered to the user to stop; references
// to script values die with the engine. Message thread only.
#pragma once

#include "model/CompoundChange.h"
#include "scripting/engines/ScriptEngine.h"
#include "scripting/engines/ScriptMemory.h"

#include <deque>
#include <functional>
#include <optional>

class SuspendableScriptEngine : public ScriptEngine
{
public:
    explicit SuspendableScriptEngine (ScriptingHost* host) : ScriptEngine (host) {}
    ~SuspendableScriptEngine() override;

    bool supportsBlockingCalls() const override { return true; }
    void callFunction (const juce::var& function, const juce::var::NativeFunctionArgs& args) final;
    void resumeWithValue (const juce::var& value) final;
    void abort() override;
    // The script says it is done: nothing reaches it later (callbacks, answers), but the code
    // that is running goes on to the end of its run.
    void finish() override;
    bool isAborted() const override { return aborted; }
    bool wasStoppedByUser() const override { return stoppedByUser; }
    ErrorLocation getLastError() const override { return { lastErrorLine, lastErrorFunction }; }
    bool isBusy() const override { return busyDepth > 0; }
    bool hasRunForAWhile() const override;
    void stopFromDialog() override;
    bool isSuspended() const override { return suspended; }
    // Callbacks waiting for the current run to end.
    int getNumHeldCallbacks() const noexcept { return (int) heldCallbacks.size(); }
    // The bytes the interpreter holds, its own and those its built-ins took.
    size_t getMemoryInUse() const noexcept { return memory.getBytesInUse(); }

    // How long a run may hold the message thread before the user is asked whether to stop it;
    // returns the delay it replaces.
    static int setBusyQuestionDelay (int milliseconds);
    // The clock runs are timed by, in milliseconds (the busy question, the stop button of a
    // long run's boxes): the system's while none is installed. A test installs its own to say
    // when the question comes, whatever the machine's speed. Returns the one it replaces.
    using RunClock = std::function<juce::uint32()>;
    static RunClock setRunClock (RunClock clock);

    // A script value kept alive inside the interpreter for as long as a juce::var holds it.
    class Reference : public juce::ReferenceCountedObject
    {
    public:
        // The engine is gone: releasing the value must touch nothing.
        virtual void detach() = 0;
        JUCE_DECLARE_WEAK_REFERENCEABLE (Reference)
    };

protected:
    // Calls a script function as a new run; the run may suspend.
    virtual void startFunctionRun (const juce::var& function, const juce::var::NativeFunctionArgs& args) = 0;
    // Continues the suspended run with the answer of its blocking call.
    virtual void continueRun (const juce::var& answer) = 0;
    // Makes a suspended run return without running more of the script; nothing is reported.
    virtual void cancelSuspendedRun() = 0;

    // The native method's result: true when the script must suspend now. An answer that came
    // before the script could suspend replaces the marker instead.
    bool mustSuspend (juce::var& result);
    // Polled between script instructions: true while the run has to stop.
    bool shouldStopRun();
    // The run is being ended (the user's stop, an abort, a cancel): no more script code may run.
    bool isStopping() const noexcept { return stopRequested || cancelling; }
    // Makes the interpreter poll at its very next instruction. Does nothing where the
    // interpreter polls often enough by itself.
    virtual void checkSoon() {}
    // The same once `delayMs` have passed, while a built-in call may hold the run; replaces what
    // was set before. Nothing is left of it once the run polls as usual.
    virtual void checkAfter ([[maybe_unused]] int delayMs) {}
    // Whether the timer set by checkAfter has said that its time has passed since the
    // interpreter last polled: a built-in call asks at its next poll then, whatever it costs.
    virtual bool timerHasFired() const { return false; }
    // Back to polling every so many instructions, with no poll due or set for later: where a
    // run starts and ends, and once the question has been answered "go on".
    virtual void checkAsUsual() {}
    // The running code is being stopped (the user's stop, an abort): until checkAsUsual at the
    // run's end no more script code runs, and the unwinding may spare what only running code
    // needs.
    virtual void runIsStopping() {}
    // The same, polled from inside a long built-in call (every so many times, and after every
    // megabyte of `bytes` scanned or allocated) while script code runs; the caller keeps the interpreter's
    // heap untouched while the user is asked. Once the user said stop it stays true until the
    // interpreter polls again.
    bool shouldStopBuiltin (size_t bytes = 0);
    // The same, asked between the pieces of a text being compiled, each time: the compiler
    // runs no script code and meets no hook. True too once the run is being stopped.
    bool shouldStopCompiling();
    bool isHeapLocked() const noexcept { return heapLocked; }
    // A text that failed to compile: reported unless the engine stopped its compiling (then a
    // stop by the user aborts it, as a stopped run does). An out-of-memory failure says which
    // limit refused the memory.
    void reportCompileFailure (const juce::String& message, bool outOfMemory);
    // A failed run: reported unless the engine stopped it itself, then the engine aborts. An
    // out-of-memory failure says which limit refused the memory.
    void reportRunFailure (const juce::String& message, bool outOfMemory = false);
    // Whether the script defined a global of that name, found without running script code.
    virtual bool definesGlobal (const char* name) = 0;
    // Whether the script defines a function the studio calls (getClientInfo, main); if not,
    // that is reported as such, not as an error at the line of the studio's own call, and the
    // engine aborts.
    bool definesCalledFunction (const char* name);
    // A run that returned although the user said stop (a finalizer was stopped, not the
    // script's own code): it counts as stopped, the engine aborts. True in that case.
    bool endStoppedRun();
    // Start of every text run: a waiting run is cancelled first. False while script code of
    // this engine is on the stack (a command performed again while its stop question is up):
    // then nothing may run, and the running code must not lose its context.
    [[nodiscard]] bool beginTextRun();

    void keepReference (Reference* reference) { references.add (reference); }
    void detachReferences();

    // Counts script code on the stack and times the slice of work for the busy question. The
    // slice's edits reach listeners as one change: their reactions wait until it ends (the run
    // has ended or waits on a box) or the user is asked whether to stop it.
    struct ScopedRun
    {
        explicit ScopedRun (SuspendableScriptEngine& e);
        ~ScopedRun();
        SuspendableScriptEngine& engine;
        const CompoundChange::HeldReactions heldReactions;
    };

    ScriptMemory memory;
    bool aborted = false;
    bool suspended = false;
    bool cancelling = false;
    int lastErrorLine = 0;
    juce::String lastErrorFunction;
    int nativeCallDepth = 0;

private:
    struct HeldCallback
    {
        juce::var function, self;
        juce::Array<juce::var> arguments;
    };

    void dropDeadReferences();
    void deliverHeldCallbacks();
    // Has the interpreter poll as soon as the slice of work has lasted the question's delay.
    void startAlarm();
    // shouldStopRun from inside the interpreter's own work: its heap is untouched while the user
    // is asked.
    bool shouldStopRunWithHeapLocked();
    // The failure's message, with the limit that refused memory when it ran out (the refusal is
    // taken either way).
    juce::String withRefusalReason (const juce::String& message, bool outOfMemory);

    int busyDepth = 0;
    bool stopRequested = false, stoppedByUser = false, askingUser = false, heapLocked = false, breakingBuiltin = false;
    unsigned builtinPolls = 0;
    size_t bytesSinceCheck = 0;
    juce::uint32 sliceStart = 0, runStart = 0;
    std::optional<juce::var> earlyAnswer;
    std::deque<HeldCallback> heldCallbacks;
    juce::Array<juce::WeakReference<Reference>> references;
};
