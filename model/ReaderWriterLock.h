// A reader/writer lock in which a waiting writer takes precedence over new readers, so that a
// steady stream of short reads never keeps the writer (the message thread) waiting for long.
// Any thread may use it. Not reentrant in either mode: a thread holding it must not take it again.
#pragma once

#include <condition_variable>
#include <mutex>

class ReaderWriterLock
{
public:
    void enterRead()
    {
        std::unique_lock<std::mutex> lock (mutex);
        readersMayEnter.wait (lock, [this] { return ! writerInside && writersWaiting == 0; });
        ++readersInside;
    }

    void exitRead()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (--readersInside == 0 && writersWaiting > 0)
            writerMayEnter.notify_one();
    }

    void enterWrite()
    {
        std::unique_lock<std::mutex> lock (mutex);
        ++writersWaiting;
        writerMayEnter.wait (lock, [this] { return ! writerInside && readersInside == 0; });
        --writersWaiting;
        writerInside = true;
    }

    void exitWrite()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        writerInside = false;
        if (writersWaiting > 0)
            writerMayEnter.notify_one();
        else
            readersMayEnter.notify_all();
    }

    struct ScopedRead
    {
        explicit ScopedRead (ReaderWriterLock& l) : lock (l) { lock.enterRead(); }
        ~ScopedRead() { lock.exitRead(); }
        ScopedRead (const ScopedRead&) = delete;
        ScopedRead& operator= (const ScopedRead&) = delete;
        ReaderWriterLock& lock;
    };

    struct ScopedWrite
    {
        explicit ScopedWrite (ReaderWriterLock& l) : lock (l) { lock.enterWrite(); }
        ~ScopedWrite() { lock.exitWrite(); }
        ScopedWrite (const ScopedWrite&) = delete;
        ScopedWrite& operator= (const ScopedWrite&) = delete;
        ReaderWriterLock& lock;
    };

private:
    std::mutex mutex;
    std::condition_variable readersMayEnter, writerMayEnter;
    int readersInside = 0;
    int writersWaiting = 0;
    bool writerInside = false;
};
