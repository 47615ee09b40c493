// One installed version of a voice as the application sees it: its identity read from the voice's
// container file and the capabilities the editors ask about. Created and loaded once by the voice
// catalogue, then unchanged; shared between threads by shared pointers.
#pragma once

#include "render/runtimes/DatabaseVersionNumber.h"

#include <memory>

class DatabaseVersionCollection;

class DatabaseModel
{
public:
    // Container entries of the voice's identity.
    static constexpr const char* nameEntry = ".name";
    static constexpr const char* versionEntry = ".version";
    static constexpr const char* vendorEntry = ".vendor";

    DatabaseModel (const DatabaseVersionCollection* owner, juce::File containerFile);
    virtual ~DatabaseModel() = default;

    // Null when the file is not a regular file; otherwise a model whose isLoaded tells whether
    // the container opened and named the voice and its version.
    static std::shared_ptr<DatabaseModel> createAndLoad (const DatabaseVersionCollection* owner, const juce::File& containerFile);

    // Positive when the voice can generate pitch takes.
    virtual int getPitchRetakeSupport() const { return 0; }
    // Non-zero when the voice can generate timbre takes.
    virtual int supportsTimbreRetakes() const { return 0; }

    bool isLoaded() const noexcept { return loaded; }
    const juce::String& getName() const noexcept { return name; }
    const juce::String& getVendor() const noexcept { return vendor; }
    const DatabaseVersionNumber& getVersion() const noexcept { return version; }
    const juce::File& getFile() const noexcept { return file; }
    // Valid only while the collection lives: a rescan of the catalogue replaces it.
    const DatabaseVersionCollection* getCollection() const noexcept { return collection; }

protected:
    virtual bool load();

private:
    const DatabaseVersionCollection* collection;
    juce::File file;
    juce::String name, vendor;
    DatabaseVersionNumber version;
    bool loaded = false;
};
