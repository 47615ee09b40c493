#include "render/runtimes/DatabaseRuntimeManager.h"

namespace LRS
{
DatabaseRuntimeManager& DatabaseRuntimeManager::getInstance()
{
    static DatabaseRuntimeManager instance;
    return instance;
}

std::shared_ptr<DatabaseRuntime> DatabaseRuntimeManager::getRuntime (const juce::String&, const juce::String&)
{
    const juce::ScopedLock sl (lock);
    // The voice catalogue does not exist yet, so no voice counts as installed: every group
    // sings with the default tone engine.
    return nullptr;
}
} // namespace LRS
