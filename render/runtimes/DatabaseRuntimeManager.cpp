#include "render/runtimes/DatabaseRuntimeManager.h"

#include "render/runtimes/DatabaseManager.h"
#include "render/runtimes/ShutdownOrderedSingleton.h"

namespace LRS
{
DatabaseRuntimeManager& DatabaseRuntimeManager::getInstance()
{
    return ShutdownOrderedSingleton<DatabaseRuntimeManager>::get ([] { return new DatabaseRuntimeManager(); });
}

void DatabaseRuntimeManager::deleteInstance()
{
    ShutdownOrderedSingleton<DatabaseRuntimeManager>::erase();
}

void DatabaseRuntimeManager::setInferenceSettings (const InferenceSettings& settings)
{
    const juce::ScopedLock sl (lock);
    inferenceSettings = settings;
}

InferenceSettings DatabaseRuntimeManager::getInferenceSettings() const
{
    const juce::ScopedLock sl (lock);
    return inferenceSettings;
}

void DatabaseRuntimeManager::clear()
{
    const juce::ScopedLock sl (lock);
    runtimes.clear();
}

std::vector<std::weak_ptr<DatabaseRuntime>> DatabaseRuntimeManager::withholdVoice (const juce::String& name, const juce::String& versionText)
{
    const auto version = DatabaseVersionNumber::fromString (versionText);
    std::vector<std::weak_ptr<DatabaseRuntime>> dropped;
    const juce::ScopedLock sl (lock);
    withheldVoices.addIfNotAlreadyThere (name);
    runtimes.removeIf ([&] (const auto& runtime) {
        if (runtime->name != name || (versionText != "-1" && runtime->model->getVersion() != version))
            return false;
        dropped.push_back (runtime);
        return true;
    });
    return dropped;
}

void DatabaseRuntimeManager::restoreVoice (const juce::String& name)
{
    const juce::ScopedLock sl (lock);
    withheldVoices.removeString (name);
}

std::shared_ptr<DatabaseRuntime> DatabaseRuntimeManager::findCached (const juce::String& name, const juce::String& versionText) const
{
    const auto asked = DatabaseVersionNumber::fromString (versionText);
    const auto current = versionText == "-1" ? DatabaseManager::getInstance()->getCollection (name) : nullptr;
    for (const auto& runtime : runtimes)
    {
        if (runtime->name != name)
            continue;
        const auto& version = runtime->model->getVersion();
        if (version == asked || (current != nullptr && current->latestVersion == version))
            return runtime;
    }
    return nullptr;
}

std::shared_ptr<DatabaseRuntime> DatabaseRuntimeManager::getRuntime (const juce::String& name, const juce::String& versionText)
{
    // "-2" (inherited) means the current version as "-1" does; taken apart it would make and
    // keep a further runtime on every request.
    const auto text = versionText == "-2" ? juce::String ("-1") : versionText;
    std::shared_ptr<DatabaseModel> model;
    {
        const juce::ScopedLock sl (lock);
        if (withheldVoices.contains (name))
            return nullptr;
        auto cached = findCached (name, text);
        if (cached != nullptr && cached->isValid())
            return cached;
        model = DatabaseManager::getInstance()->findModel (name, text);
        // A failed load is tried again only with a new model, that is after a rescan.
        if (model == nullptr || (cached != nullptr && cached->model == model))
            return cached;
    }
    return load (model);
}

std::shared_ptr<DatabaseRuntime> DatabaseRuntimeManager::load (const std::shared_ptr<DatabaseModel>& model)
{
    std::promise<std::shared_ptr<DatabaseRuntime>> promise;
    InferenceSettings settings;
    {
        const juce::ScopedLock sl (lock);
        if (const auto inProgress = loading.find (model.get()); inProgress != loading.end())
        {
            const auto pending = inProgress->second;
            const juce::ScopedUnlock unlocked (lock);
            return pending.get();
        }
        for (const auto& runtime : runtimes)
            if (runtime->model == model)
                return runtime; // loaded by another thread since this one looked
        loading.emplace (model.get(), promise.get_future().share());
        settings = inferenceSettings;
    }

    // The voice loads without `lock`, deliberately: a load takes seconds, and holding the lock
    // would stall every render of a voice already loaded. A second request for this voice waits
    // on the future registered above instead.
    std::shared_ptr<DatabaseRuntime> runtime;
    try
    {
        runtime = DatabaseRuntime::createFromModel (model, settings);
    }
    catch (...)
    {
        const juce::ScopedLock sl (lock);
        loading.erase (model.get());
        promise.set_exception (std::current_exception());
        throw;
    }

    const juce::ScopedLock sl (lock);
    if (runtime != nullptr)
    {
        // The invalid runtime of an earlier model of this voice version gives way.
        runtimes.removeIf ([&] (const auto& r) { return ! r->isValid() && r->name == runtime->name && r->model->getVersion() == model->getVersion(); });
        runtimes.add (runtime);
    }
    loading.erase (model.get());
    promise.set_value (runtime);
    return runtime;
}
} // namespace LRS
