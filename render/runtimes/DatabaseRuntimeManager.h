// The process-wide cache of voice runtimes, one per installed voice version, loaded on the first
// request from the requesting render thread and kept until shutdown. `lock` guards the cache and
// the loads in progress; it is never held while a voice loads, so renders of voices already
// loaded go on meanwhile, and a second request for a voice being loaded waits for that load.
// A voice that failed to load is loaded again once a rescan of the catalogue has made a new
// model for it (a voice installed or repaired later sings without a restart).
#pragma once

#include "render/runtimes/DatabaseRuntime.h"

#include <future>
#include <map>
#include <vector>
#include <memory>

namespace LRS
{
class DatabaseRuntimeManager
{
public:
    // Made on first use; deleted at shutdown, after the renders, before the voice catalogue.
    static DatabaseRuntimeManager& getInstance();
    static void deleteInstance();

    // The runtime of the voice; "-1" and "-2" ask for its current version. Null when the voice
    // or version is not installed; an invalid runtime (no engines) when it does not load.
    std::shared_ptr<DatabaseRuntime> getRuntime (const juce::String& databaseName, const juce::String& version);

    // Taken by AI voices loaded afterwards; any thread may set them.
    void setInferenceSettings (const InferenceSettings& settings);
    InferenceSettings getInferenceSettings() const;

    // Forgets every runtime (engines keep theirs alive); for tests that install voices anew.
    void clear();

    // The package services change a voice's files: the voice's cached runtimes ("-1": of every
    // version) are dropped and no runtime of the voice is lent until restoreVoice. Returns the
    // dropped runtimes weakly, so that the caller can wait until their last users let go.
    std::vector<std::weak_ptr<DatabaseRuntime>> withholdVoice (const juce::String& name, const juce::String& versionText);
    void restoreVoice (const juce::String& name);

private:
    DatabaseRuntimeManager() = default;

    std::shared_ptr<DatabaseRuntime> findCached (const juce::String& name, const juce::String& versionText) const;
    std::shared_ptr<DatabaseRuntime> load (const std::shared_ptr<DatabaseModel>& model);

    mutable juce::CriticalSection lock;
    juce::Array<std::shared_ptr<DatabaseRuntime>> runtimes;
    std::map<const DatabaseModel*, std::shared_future<std::shared_ptr<DatabaseRuntime>>> loading;
    InferenceSettings inferenceSettings;
    juce::StringArray withheldVoices;
};
} // namespace LRS
