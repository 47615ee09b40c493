#include "scripting/engines/RunPollTimer.h"

#include "scripting/engines/RunPollSignal.h"

#include <unistd.h>

RunPollTimer::RunPollTimer (int delayMs)
{
    RunPollSignal::install();
    opened = RunPollSignal::openOnThisThread();
    sigevent event {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = RunPollSignal::number;
    event.sigev_value.sival_int = RunPollSignal::ownValue;
    event._sigev_un._tid = gettid();
    made = timer_create (CLOCK_MONOTONIC, &event, &id) == 0;
    if (! made)
        return;
    // The deadline the timer is sure to have passed when it fires: steady_clock is the
    // monotonic clock the timer counts on, read before the timer starts.
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (delayMs);
    itimerspec due {};
    due.it_value.tv_sec = delayMs / 1000;
    due.it_value.tv_nsec = long (delayMs % 1000) * 1'000'000;
    armed = timer_settime (id, 0, &due, nullptr) == 0;
}

RunPollTimer::~RunPollTimer()
{
    if (made)
        timer_delete (id);
    if (opened)
        RunPollSignal::closeOnThisThread(); // as it was before the run
}

bool RunPollTimer::isPending() const
{
    return isBeforeDeadline() && RunPollSignal::reachesThisThread();
}
