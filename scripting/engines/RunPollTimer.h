// Has the thread that makes it poll once, `delayMs` later, by sending it the run's poll signal
// (RunPollSignal) from a timer of the system: no thread of ours waits for the time. Nothing of
// it comes once it is gone; a signal already on its way has the thread poll once, which asks
// nothing before time. While it lives the signal gets through on its thread, held back there
// before or not. Made and destroyed on the thread the signal is for.
#pragma once

#include <chrono>

#include <time.h>

class RunPollTimer
{
public:
    explicit RunPollTimer (int delayMs);
    ~RunPollTimer();
    RunPollTimer (const RunPollTimer&) = delete;
    RunPollTimer& operator= (const RunPollTimer&) = delete;

    // Whether the timer is set, its deadline is still ahead and its signal reaches the thread
    // (code run on it since may have held the signal back, or another handler taken its place):
    // until then its signal is sure to come, and nothing else need poll for the deadline. Once it
    // has passed, the signal may have come early by the run clock's reckoning, or be on its way.
    bool isPending() const;
    // The same without asking the system about the signal: whether the timer is set and its
    // deadline still ahead.
    bool isBeforeDeadline() const { return armed && std::chrono::steady_clock::now() < deadline; }

private:
    timer_t id {};
    bool made = false;
    bool armed = false; // without a timer set the engine's counts poll instead
    bool opened = false; // the signal was held back on the thread until the timer was made
    std::chrono::steady_clock::time_point deadline;
};
