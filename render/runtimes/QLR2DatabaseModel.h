// A voice read from one container file: identity, languages, vocal modes and the level of its
// pitch models. It also finds out which kind of voice a container holds and makes that model.
// Loaded once on the thread that scans the catalogue; read-only afterwards.
#pragma once

#include "render/runtimes/DatabaseModel.h"

namespace nofs
{
class container;
class stream;
} // namespace nofs

class QLR2DatabaseModel : public DatabaseModel
{
public:
    using DatabaseModel::DatabaseModel;
    ~QLR2DatabaseModel() override;

    // Null when the file is not a regular file or holds no container; otherwise the model of the
    // container's kind after its load (see isLoaded).
    static std::shared_ptr<DatabaseModel> createAndLoad (std::weak_ptr<const DatabaseVersionCollection> owner, const juce::File& containerFile);
    // The model of the container's kind, not loaded yet; null without a container.
    static std::unique_ptr<QLR2DatabaseModel> create (std::weak_ptr<const DatabaseVersionCollection> owner, const juce::File& containerFile);

    // A read-only stream on the container file, or null when it is not a regular file.
    std::unique_ptr<nofs::stream> openFileStream() const;
    // The container on that stream, or null without a stream; a file that is no container gives
    // a container whose entries all read as missing.
    std::unique_ptr<nofs::container> openContainer() const;

    juce::String getDefaultLanguage() const override { return defaultLanguage; }
    juce::String getDefaultPhoneset() const override { return defaultPhoneset; }
    juce::String getBackendType() const override { return "QLR2Generic"; }
    juce::StringArray getLanguages() const override { return languages; }
    juce::StringArray getVocalModes() const override { return vocalModes; }
    int getPitchModelLevel() const override { return pitchModelLevel; }
    // Opens the file anew on every call, so concurrent calls share nothing.
    std::shared_ptr<AutoPitchGenerator> createAutoPitchGenerator (AutoPitchGenerator::Services services) const override;

protected:
    bool load() override;

private:
    juce::String defaultLanguage, defaultPhoneset;
    juce::StringArray languages, vocalModes;
    int pitchModelLevel = 0; // read at load, so that asking never opens the file
};

// An entry's text, empty when it is missing.
juce::String readEntryText (nofs::container& container, const char* entry);
