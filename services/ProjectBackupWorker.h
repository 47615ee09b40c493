// Periodic backup of open documents. On the message thread (a timer, or backUpNow) each
// registered source hands over a copy of its document; the worker thread writes the copies
// and destroys them. The copies are top-level objects, so they are registered and unregistered
// on both threads; the registry's lock makes that safe. `sources` and `pending` are guarded
// by `mutex`.
#pragma once

#include "model/TopLevelObject.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class ProjectBackupWorker : private juce::Thread, private juce::Timer
{
public:
    using CopyFunction = std::function<std::unique_ptr<TopLevelObject>()>; // message thread
    using WriteFunction = std::function<void (const TopLevelObject&)>;     // worker thread

    static constexpr int backupIntervalMs = 60000;

    explicit ProjectBackupWorker (WriteFunction writer, int intervalMs = backupIntervalMs);
    ~ProjectBackupWorker() override;

    void registerSource (const void* owner, CopyFunction copy);
    void unregisterSource (const void* owner);

    // Takes the copies now and hands them to the worker thread.
    void backUpNow();

private:
    void timerCallback() override { backUpNow(); }
    void run() override;

    WriteFunction write;
    std::mutex mutex;
    std::map<const void*, CopyFunction> sources;
    std::vector<std::unique_ptr<TopLevelObject>> pending;
};
