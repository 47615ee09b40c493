#include "render/output/BroadcastedWait.h"

#include <vector>

// The framework calls exitSignalSent holding the thread's listener lock, so this object never
// holds its own lock while it registers with or leaves a thread: that order would deadlock.

BroadcastedWait::~BroadcastedWait()
{
    std::map<juce::Thread*, bool> sleeping;
    {
        const juce::ScopedLock sl (lock);
        sleeping.swap (waiters);
    }
    for (auto& [thread, woken] : sleeping)
    {
        thread->notify();
        thread->removeListener (this);
    }
}

void BroadcastedWait::wait (int timeoutMs)
{
    auto* thread = juce::Thread::getCurrentThread();
    if (thread != nullptr)
    {
        bool added = false;
        {
            const juce::ScopedLock sl (lock);
            added = waiters.emplace (thread, false).second;
        }
        if (added)
            thread->addListener (this);
    }

    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (;;)
    {
        if (thread != nullptr)
        {
            // An exit asked for before the registration took effect ends the wait as well.
            if (! thread->threadShouldExit())
                thread->wait (timeoutMs);

            const juce::ScopedLock sl (lock);
            const auto found = waiters.find (thread);
            if (found == waiters.end() || found->second || thread->threadShouldExit())
                break;
        }
        else
        {
            juce::Thread::sleep (1);
        }

        if (timeoutMs >= 0 && juce::Time::getMillisecondCounterHiRes() - start >= (double) timeoutMs)
            break;
    }

    if (thread != nullptr)
    {
        bool erased = false;
        {
            const juce::ScopedLock sl (lock);
            erased = waiters.erase (thread) > 0;
        }
        if (erased)
            thread->removeListener (this);
    }
}

void BroadcastedWait::notifyAll()
{
    const juce::ScopedLock sl (lock);
    for (auto& [thread, woken] : waiters)
    {
        woken = true;
        thread->notify();
    }
}

void BroadcastedWait::exitSignalSent()
{
    std::vector<juce::Thread*> exiting;
    {
        const juce::ScopedLock sl (lock);
        for (auto it = waiters.begin(); it != waiters.end();)
        {
            if (it->first->threadShouldExit())
            {
                exiting.push_back (it->first);
                it = waiters.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }
    for (auto* thread : exiting)
    {
        thread->removeListener (this);
        thread->notify();
    }
}
