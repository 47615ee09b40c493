// A reader/writer lock for short critical sections under rare contention: a spin flag guards
// two counts, and waiters sleep on an event in 5 ms steps instead of spinning.
// Any thread may use it. Readers are admitted whenever no writer holds the lock (even while a
// writer waits), so shared holds may nest; exclusive holds never nest.
#pragma once

#include <juce_core/juce_core.h>

class SharedSpinLock
{
public:
    SharedSpinLock() = default;

    void enterRead();
    bool tryEnterRead();
    void exitRead();

    void enterWrite();
    bool tryEnterWrite();
    void exitWrite();

    class ScopedRead
    {
    public:
        explicit ScopedRead (SharedSpinLock& l) : lock (l) { lock.enterRead(); }
        ~ScopedRead() { lock.exitRead(); }
        JUCE_DECLARE_NON_COPYABLE (ScopedRead)
    private:
        SharedSpinLock& lock;
    };

    class ScopedWrite
    {
    public:
        explicit ScopedWrite (SharedSpinLock& l) : lock (l) { lock.enterWrite(); }
        ~ScopedWrite() { lock.exitWrite(); }
        JUCE_DECLARE_NON_COPYABLE (ScopedWrite)
    private:
        SharedSpinLock& lock;
    };

private:
    static constexpr int waitStepMs = 5;

    juce::SpinLock spinFlag;
    juce::WaitableEvent wakeEvent { false };
    int writerCount = 0;
    int readerCount = 0;

    JUCE_DECLARE_NON_COPYABLE (SharedSpinLock)
};
