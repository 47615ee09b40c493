#include "scripting/engines/SuspendableScriptEngine.h"

#include "scripting/objects/ScriptingHost.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace
{
std::atomic<int> busyQuestionDelay { 3000 };
SuspendableScriptEngine::RunClock installedClock;

juce::uint32 runClockNow() { return installedClock ? installedClock() : juce::Time::getMillisecondCounter(); }
} // namespace

int SuspendableScriptEngine::setBusyQuestionDelay (int milliseconds) { return busyQuestionDelay.exchange (milliseconds); }

SuspendableScriptEngine::RunClock SuspendableScriptEngine::setRunClock (RunClock clock) { return std::exchange (installedClock, std::move (clock)); }

SuspendableScriptEngine::~SuspendableScriptEngine() { jassert (busyDepth == 0); }

SuspendableScriptEngine::ScopedRun::ScopedRun (SuspendableScriptEngine& e) : engine (e)
{
    if (engine.busyDepth++ == 0)
    {
        engine.sliceStart = runClockNow();
        engine.checkAsUsual(); // whatever an earlier run left pending
        engine.startAlarm();
    }
}

SuspendableScriptEngine::ScopedRun::~ScopedRun()
{
    if (--engine.busyDepth == 0)
        engine.checkAsUsual(); // nothing of this run reaches a later one
}

void SuspendableScriptEngine::startAlarm()
{
    // A built-in call that takes long between two polls is asked about as soon as it returns.
    // Under a test's clock the test alone says when the time has passed.
    const int delay = busyQuestionDelay.load();
    if (host == nullptr)
        return; // nobody to ask
    if (delay <= 0)
        checkSoon();
    else if (! installedClock)
        checkAfter (delay);
}

void SuspendableScriptEngine::dropDeadReferences()
{
    references.removeIf ([] (const juce::WeakReference<Reference>& r) { return r == nullptr; });
}

void SuspendableScriptEngine::detachReferences()
{
    for (auto& reference : references)
        if (auto* alive = reference.get())
            alive->detach();
    references.clear();
}

void SuspendableScriptEngine::abort()
{
    aborted = true;
    if (busyDepth > 0)
    {
        stopRequested = true; // the script's own code stops at its next instruction
        checkSoon();
        runIsStopping();
    }
    if (errorHandler != nullptr)
        errorHandler->onScriptEngineAbort (*this);
}

void SuspendableScriptEngine::finish()
{
    aborted = true;
    if (errorHandler != nullptr)
        errorHandler->onScriptEngineAbort (*this);
}

bool SuspendableScriptEngine::hasRunForAWhile() const
{
    return (int) (runClockNow() - runStart) >= busyQuestionDelay.load();
}

void SuspendableScriptEngine::stopFromDialog()
{
    stopRequested = stoppedByUser = true;
    abort();
}

bool SuspendableScriptEngine::beginTextRun()
{
    if (busyDepth > 0)
        return false;
    runStart = runClockNow();
    memory.takeRefusalReason(); // a refusal an earlier run caught itself
    if (suspended)
        cancelSuspendedRun();
    heldCallbacks.clear();
    earlyAnswer.reset();
    aborted = false;
    stopRequested = stoppedByUser = breakingBuiltin = false;
    lastErrorLine = 0;
    lastErrorFunction = {};
    return true;
}

void SuspendableScriptEngine::callFunction (const juce::var& function, const juce::var::NativeFunctionArgs& args)
{
    dropDeadReferences();
    if (aborted)
        return;

    if (function.isMethod())
    {
        // Native code as the callback: no script below it whose run could be stopped.
        function.getNativeFunction() (args);
        return;
    }

    // One run at a time: a waiting or working run is never replaced by a callback.
    if (suspended || busyDepth > 0)
    {
        heldCallbacks.push_back ({ function, args.thisObject, juce::Array<juce::var> (args.arguments, args.numArguments) });
        return;
    }

    {
        runStart = runClockNow();
        const ScopedRun run (*this);
        startFunctionRun (function, args);
    }
    deliverHeldCallbacks();
}

void SuspendableScriptEngine::resumeWithValue (const juce::var& value)
{
    dropDeadReferences();
    if (aborted)
        return;

    if (! suspended)
    {
        // Answered before the blocking call could suspend (the dialog closed at once).
        if (nativeCallDepth > 0)
            earlyAnswer = value;
        return;
    }

    {
        const ScopedRun run (*this);
        continueRun (value);
    }
    if (! suspended && errorHandler != nullptr)
        errorHandler->onWaitingRunEnded (*this);
    deliverHeldCallbacks();
}

void SuspendableScriptEngine::deliverHeldCallbacks()
{
    while (! heldCallbacks.empty() && ! suspended && ! aborted && busyDepth == 0)
    {
        auto next = std::move (heldCallbacks.front());
        heldCallbacks.pop_front();
        callFunction (next.function, juce::var::NativeFunctionArgs (next.self, next.arguments.getRawDataPointer(), next.arguments.size()));
    }
}

bool SuspendableScriptEngine::mustSuspend (juce::var& result)
{
    // Only the text itself: a loose comparison would take false or 0 for the marker.
    if (! result.isString() || result.toString() != getInterruptMarker().toString())
        return false;
    if (earlyAnswer.has_value())
    {
        result = *earlyAnswer;
        earlyAnswer.reset();
        return false;
    }
    return true;
}

bool SuspendableScriptEngine::shouldStopRun()
{
    breakingBuiltin = false; // back in the interpreter: a stopped built-in has ended
    if (stopRequested || cancelling)
        return true;
    if (askingUser || host == nullptr)
        return false;

    const auto now = runClockNow();
    if ((int) (now - sliceStart) < busyQuestionDelay.load())
        return false;

    askingUser = true;
    bool stop = false;
    {
        // The user looks at the document as the run has left it so far.
        const CompoundChange::HandOver question;
        stop = host->getDialogs().askToStopBusyScript (scriptName, loadingOnly);
    }
    askingUser = false;
    sliceStart = runClockNow(); // asked again after another while
    if (stop)
    {
        stopRequested = stoppedByUser = true;
        checkSoon(); // stopped at a built-in or compiling: not one more instruction runs after
        runIsStopping();
    }
    else
    {
        checkAsUsual();
        startAlarm();
    }
    return stop;
}

bool SuspendableScriptEngine::shouldStopBuiltin (size_t bytes)
{
    // Reading the clock at every poll would slow the built-ins down noticeably; a megabyte
    // scanned or filled costs more than the clock to read.
    constexpr unsigned pollsBetweenChecks = 256;
    constexpr size_t largeBlock = size_t (1) << 20;
    if (! memory.isEnforcing())
        return false;
    if (breakingBuiltin)
        return true;
    // A run already being stopped is ended by the interpreter's own checks; the built-ins of
    // its unwinding (finalizers of held values) must not fail.
    if (stopRequested || cancelling)
        return false;
    bytesSinceCheck += std::min (bytes, largeBlock);
    if (++builtinPolls % pollsBetweenChecks != 0 && bytesSinceCheck < largeBlock && ! timerHasFired())
        return false;
    bytesSinceCheck = 0;
    breakingBuiltin = shouldStopRunWithHeapLocked();
    return breakingBuiltin;
}

bool SuspendableScriptEngine::shouldStopCompiling()
{
    return stopRequested || cancelling || shouldStopRunWithHeapLocked();
}

bool SuspendableScriptEngine::shouldStopRunWithHeapLocked()
{
    heapLocked = true;
    const bool stop = shouldStopRun();
    heapLocked = false;
    return stop;
}

bool SuspendableScriptEngine::definesCalledFunction (const char* name)
{
    if (definesGlobal (name))
        return true;
    if (beginTextRun())
        reportRunFailure (juce::String ("the script defines no ") + name + "()");
    return false;
}

bool SuspendableScriptEngine::endStoppedRun()
{
    if (! stoppedByUser)
        return false;
    if (! aborted)
        abort();
    return true;
}

juce::String SuspendableScriptEngine::withRefusalReason (const juce::String& message, bool outOfMemory)
{
    const auto reason = memory.takeRefusalReason();
    return outOfMemory && reason.isNotEmpty() ? message + " (" + reason + ")" : message;
}

void SuspendableScriptEngine::reportCompileFailure (const juce::String& message, bool outOfMemory)
{
    const auto report = withRefusalReason (message, outOfMemory);
    if (stopRequested || cancelling || aborted)
    {
        endStoppedRun();
        return;
    }
    if (errorHandler != nullptr)
        errorHandler->onCompileError (*this, report);
}

void SuspendableScriptEngine::reportRunFailure (const juce::String& message, bool outOfMemory)
{
    const auto report = withRefusalReason (message, outOfMemory);
    // A run the engine stopped (the user's stop, an abort, a cancel) has nothing to report.
    if (! (stopRequested || cancelling || aborted) && errorHandler != nullptr)
        errorHandler->onScriptError (*this, report);
    if (! cancelling)
        abort();
}
