// Times scripts' runs in steps instead of milliseconds while it lives: the run clock moves one
// step at each reading (the engine reads it when a run starts, at each of its checks between
// instructions and inside long built-in calls, and when a box asks whether to offer its stop),
// so the busy question comes at the `delaySteps`th check of a run however fast the machine is.
// The clock and the delay it replaced come back when it goes.
#pragma once

#include "scripting/engines/SuspendableScriptEngine.h"

class SteppedRunClock
{
public:
    explicit SteppedRunClock (int delaySteps)
        : previousDelay (SuspendableScriptEngine::setBusyQuestionDelay (delaySteps)),
          previousClock (SuspendableScriptEngine::setRunClock ([this] { return steps++; }))
    {
    }
    ~SteppedRunClock()
    {
        SuspendableScriptEngine::setRunClock (std::move (previousClock));
        SuspendableScriptEngine::setBusyQuestionDelay (previousDelay);
    }
    SteppedRunClock (const SteppedRunClock&) = delete;
    SteppedRunClock& operator= (const SteppedRunClock&) = delete;

private:
    juce::uint32 steps = 0;
    int previousDelay;
    SuspendableScriptEngine::RunClock previousClock;
};
