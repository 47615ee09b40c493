/*
 * Arms a monotonic timer whose expiry signals the constructing thread alone, and deletes it on
 * destruction.
 */
#include "scripting/engines/LuaPollTimer.h"

#include "scripting/engines/LuaPollSignal.h"

#include <unistd.h>

LuaPollTimer::LuaPollTimer (int delayMs)
{
    sigevent event {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = LuaPollSignal::number;
    event._sigev_un._tid = gettid();
    made = timer_create (CLOCK_MONOTONIC, &event, &id) == 0;
    if (! made)
        return;
    // The interval stays zero, so it fires once; a delay of 0 ms would leave it disarmed.
    itimerspec deadline {};
    deadline.it_value.tv_sec = delayMs / 1000;
    deadline.it_value.tv_nsec = long (delayMs % 1000) * 1'000'000;
    timer_settime (id, 0, &deadline, nullptr);
}

LuaPollTimer::~LuaPollTimer()
{
    if (made)
        timer_delete (id);
}
