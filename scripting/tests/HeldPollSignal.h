// Holds the poll signal back on this thread while it lives, so that a signal that comes waits
// to be taken instead of being handled.
#pragma once

#include "scripting/engines/RunPollSignal.h"
#include "tools/testing/WaitBounds.h"

#include <optional>

#include <pthread.h>
#include <signal.h>
#include <time.h>

class HeldPollSignal
{
public:
    HeldPollSignal()
    {
        sigemptyset (&signals);
        sigaddset (&signals, RunPollSignal::number);
        pthread_sigmask (SIG_BLOCK, &signals, nullptr);
    }
    ~HeldPollSignal()
    {
        dropWaiting();
        pthread_sigmask (SIG_UNBLOCK, &signals, nullptr);
    }
    HeldPollSignal (const HeldPollSignal&) = delete;
    HeldPollSignal& operator= (const HeldPollSignal&) = delete;

    void dropWaiting()
    {
        const timespec none {};
        while (sigtimedwait (&signals, nullptr, &none) > 0)
        {
        }
    }

    // What the next signal carries; nothing when none comes.
    std::optional<int> next()
    {
        const timespec bound { ql::testing::eventTimeoutMs / 1000, 0 };
        siginfo_t info {};
        if (sigtimedwait (&signals, &info, &bound) < 0)
            return std::nullopt;
        return info.si_value.sival_int;
    }

private:
    sigset_t signals {};
};
