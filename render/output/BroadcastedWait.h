// Lets framework threads sleep until another thread calls notifyAll, with a time-out, and ends
// a sleep early when the sleeping thread is asked to exit. Write sessions of an output buffer
// wait on it for each other. Any thread; the lock guards the waiter map and is never held
// while a thread sleeps.
#pragma once

#include <juce_core/juce_core.h>

#include <map>

class BroadcastedWait : private juce::Thread::Listener
{
public:
    BroadcastedWait() = default;
    ~BroadcastedWait() override;

    // A negative time-out never passes; a caller that is not a framework thread only times out.
    void wait (int timeoutMs);
    void notifyAll();

private:
    void exitSignalSent() override;

    juce::CriticalSection lock;
    std::map<juce::Thread*, bool> waiters; // thread -> woken

    JUCE_DECLARE_NON_COPYABLE (BroadcastedWait)
};
