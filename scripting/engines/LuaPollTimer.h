// Has the thread that makes it poll once, `delayMs` later, by sending it the poll signal
// (LuaPollSignal) from a timer of the system: no thread of ours waits for the time. Nothing of
// it comes once it is gone; a signal already on its way has the thread poll once, which asks
// nothing before time. Made and destroyed on the thread the signal is for.
#pragma once

#include <time.h>

class LuaPollTimer
{
public:
    explicit LuaPollTimer (int delayMs);
    ~LuaPollTimer();
    LuaPollTimer (const LuaPollTimer&) = delete;
    LuaPollTimer& operator= (const LuaPollTimer&) = delete;

private:
    timer_t id {};
    bool made = false; // without a timer the count of instructions still polls, only later
};
