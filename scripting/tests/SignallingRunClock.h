// A run clock as it looks when the run's timer fires before every reading: each reading sends the
// poll signal, as the timer does at the deadline, so that from the first reading on every paced
// poll of a long built-in looks at the clock. The clock stands still until reading `dueAt`, and
// moves on by the question's delay at each reading from then: the question comes at that reading
// (or the third, the first after the run started). The readings are counted. The test's clock
// and delay come back when it goes.
#pragma once

#include "scripting/engines/RunPollSignal.h"
#include "scripting/engines/SuspendableScriptEngine.h"

#include <limits>
#include <utility>

#include <pthread.h>

class SignallingRunClock
{
public:
    explicit SignallingRunClock (int dueFrom = std::numeric_limits<int>::max())
        : dueAt (dueFrom),
          previousDelay (SuspendableScriptEngine::setBusyQuestionDelay (delay)),
          previousClock (SuspendableScriptEngine::setRunClock ([this] {
              RunPollSignal::send (pthread_self());
              return ++readings >= dueAt ? juce::uint32 (readings * delay) : 0u;
          }))
    {
    }
    ~SignallingRunClock()
    {
        SuspendableScriptEngine::setRunClock (std::move (previousClock));
        SuspendableScriptEngine::setBusyQuestionDelay (previousDelay);
    }
    SignallingRunClock (const SignallingRunClock&) = delete;
    SignallingRunClock& operator= (const SignallingRunClock&) = delete;

    int readings = 0;

private:
    static constexpr int delay = 1000;
    int dueAt;
    int previousDelay;
    SuspendableScriptEngine::RunClock previousClock;
};
