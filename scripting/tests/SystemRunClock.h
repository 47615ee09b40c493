// Times scripts' runs by the system's clock while it lives, with the question's delay it is
// given: where a test keeps one run on the real clock its stepped clock stands in for. The
// test's clock and delay come back when it goes.
#pragma once

#include "scripting/engines/SuspendableScriptEngine.h"

#include <utility>

class SystemRunClock
{
public:
    explicit SystemRunClock (int delayMs)
        : previousDelay (SuspendableScriptEngine::setBusyQuestionDelay (delayMs)),
          previousClock (SuspendableScriptEngine::setRunClock ({}))
    {
    }
    ~SystemRunClock()
    {
        SuspendableScriptEngine::setRunClock (std::move (previousClock));
        SuspendableScriptEngine::setBusyQuestionDelay (previousDelay);
    }
    SystemRunClock (const SystemRunClock&) = delete;
    SystemRunClock& operator= (const SystemRunClock&) = delete;

private:
    int previousDelay;
    SuspendableScriptEngine::RunClock previousClock;
};
