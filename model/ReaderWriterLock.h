// A reader/writer lock for very short reads on worker threads and occasional writes on the
// message thread. A writer announces itself first, so new readers hold back and the writer
// waits only for the reads already in progress; waiters spin briefly and then yield the
// processor instead of sleeping, because the sections it guards last microseconds and a
// sleeping writer would pay the scheduler's wake-up latency.
// Any thread may use it. Not reentrant in either mode: a thread holding it must not take it again.
#pragma once

#include <atomic>
#include <thread>

class ReaderWriterLock
{
public:
    void enterRead() noexcept
    {
        for (;;)
        {
            waitWhile ([this] { return writer.load(); });
            readers.fetch_add (1);
            if (! writer.load())
                return;
            readers.fetch_sub (1); // a writer announced itself meanwhile: let it go first
        }
    }

    void exitRead() noexcept { readers.fetch_sub (1); }

    void enterWrite() noexcept
    {
        waitWhile ([this] { return writer.exchange (true); });
        waitWhile ([this] { return readers.load() != 0; });
    }

    void exitWrite() noexcept { writer.store (false); }

    struct ScopedRead
    {
        explicit ScopedRead (ReaderWriterLock& l) noexcept : lock (l) { lock.enterRead(); }
        ~ScopedRead() { lock.exitRead(); }
        ScopedRead (const ScopedRead&) = delete;
        ScopedRead& operator= (const ScopedRead&) = delete;
        ReaderWriterLock& lock;
    };

    struct ScopedWrite
    {
        explicit ScopedWrite (ReaderWriterLock& l) noexcept : lock (l) { lock.enterWrite(); }
        ~ScopedWrite() { lock.exitWrite(); }
        ScopedWrite (const ScopedWrite&) = delete;
        ScopedWrite& operator= (const ScopedWrite&) = delete;
        ReaderWriterLock& lock;
    };

private:
    template <typename Condition>
    static void waitWhile (Condition&& blocked) noexcept
    {
        for (int spins = 0; blocked(); ++spins)
            if (spins >= spinsBeforeYield)
                std::this_thread::yield();
    }

    static constexpr int spinsBeforeYield = 64;

    std::atomic<bool> writer { false }; // a writer holds the lock or waits for the readers to leave
    std::atomic<int> readers { 0 };
};
