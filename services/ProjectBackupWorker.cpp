/*
 * Passes documents from one thread to another: backUpNow fills `pending` under the mutex and wakes
 * run, which swaps the whole list out so that writing holds no lock.
 */
#include "services/ProjectBackupWorker.h"

ProjectBackupWorker::ProjectBackupWorker (WriteFunction writer, int intervalMs)
    : juce::Thread ("ProjectBackupWOrker"), write (std::move (writer))
{
    startThread();
    startTimer (intervalMs);
}

ProjectBackupWorker::~ProjectBackupWorker()
{
    stopTimer();
    signalThreadShouldExit();
    notify();
    stopThread (-1);
}

void ProjectBackupWorker::registerSource (const void* owner, CopyFunction copy)
{
    const std::lock_guard<std::mutex> lock (mutex);
    sources[owner] = std::move (copy);
}

void ProjectBackupWorker::unregisterSource (const void* owner)
{
    const std::lock_guard<std::mutex> lock (mutex);
    sources.erase (owner);
}

void ProjectBackupWorker::backUpNow()
{
    {
        // The copy functions run with the mutex held, so none may register or unregister a source:
        // that would lock it twice on one thread.
        const std::lock_guard<std::mutex> lock (mutex);
        for (const auto& [owner, copy] : sources)
            if (auto document = copy())
                pending.push_back (std::move (document));
    }
    notify();
}

void ProjectBackupWorker::run()
{
    while (! threadShouldExit())
    {
        std::vector<std::unique_ptr<TopLevelObject>> batch;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            batch.swap (pending);
        }

        for (auto& document : batch)
        {
            write (*document);
            document.reset(); // destroyed here, off the message thread
        }

        // A notify sent during the writing is remembered, so this wait returns at once and the
        // loop picks up the newer copies.
        wait (-1);
    }
}
