// The process-wide cache of voice runtimes, one per installed voice version, loaded on first
// request. Any render thread may ask; the manager's lock is held for a whole request.
#pragma once

#include "render/runtimes/DatabaseRuntime.h"

#include <memory>

namespace LRS
{
class DatabaseRuntimeManager
{
public:
    static DatabaseRuntimeManager& getInstance();

    // The runtime of the voice, or null when it is not installed or cannot be loaded.
    std::shared_ptr<DatabaseRuntime> getRuntime (const juce::String& databaseName, const juce::String& version);

private:
    DatabaseRuntimeManager() = default;

    juce::CriticalSection lock;
};
} // namespace LRS
