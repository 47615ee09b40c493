/*
 * Admits many readers or one writer by checking and changing two counts under a spin flag. The
 * flag is held only for that moment, not for the time the lock itself is held. Those who can't
 * enter wait on an event that the last holder signals, then check again.
 */
#include "model/SharedSpinLock.h"

void SharedSpinLock::enterRead()
{
    for (;;)
    {
        {
            const juce::SpinLock::ScopedLockType sl (spinFlag);
            if (writerCount == 0)
            {
                ++readerCount;
                return;
            }
        }
        // Waits with the flag released, or no holder could leave. The timeout covers a signal that
        // woke another waiter.
        wakeEvent.wait (waitStepMs);
    }
}

bool SharedSpinLock::tryEnterRead()
{
    const juce::SpinLock::ScopedLockType sl (spinFlag);
    if (writerCount != 0)
        return false;
    ++readerCount;
    return true;
}

void SharedSpinLock::exitRead()
{
    const juce::SpinLock::ScopedLockType sl (spinFlag);
    if (readerCount-- == 1)
        wakeEvent.signal();
}

void SharedSpinLock::enterWrite()
{
    for (;;)
    {
        {
            const juce::SpinLock::ScopedLockType sl (spinFlag);
            // A thread's own shared hold counts too, so it must leave that before asking for an
            // exclusive one.
            if (readerCount == 0 && writerCount == 0)
            {
                writerCount = 1;
                return;
            }
        }
        wakeEvent.wait (waitStepMs);
    }
}

bool SharedSpinLock::tryEnterWrite()
{
    const juce::SpinLock::ScopedLockType sl (spinFlag);
    if (readerCount != 0 || writerCount != 0)
        return false;
    writerCount = 1;
    return true;
}

void SharedSpinLock::exitWrite()
{
    const juce::SpinLock::ScopedLockType sl (spinFlag);
    if (writerCount-- == 1)
        wakeEvent.signal();
}
