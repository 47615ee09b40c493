// One installed version of a voice as the application sees it: its identity read from the voice's
// container file and what it can do, for the panels, the lyrics, the render and the pitch code.
// Created and loaded once by the voice catalogue, then unchanged: any thread may ask it.
#pragma once

#include "render/runtimes/DatabaseVersionNumber.h"

#include "editing/AutoPitchGenerator.h"
#include "model/DBInfo.h"

#include <memory>

class DatabaseVersionCollection;
class NoteGroupReference;

class DatabaseModel
{
public:
    DatabaseModel (std::weak_ptr<const DatabaseVersionCollection> owner, juce::File containerFile);
    virtual ~DatabaseModel() = default;

    bool isLoaded() const noexcept { return loaded; }
    const juce::String& getName() const noexcept { return name; }
    const juce::String& getVendor() const noexcept { return vendor; }
    const DatabaseVersionNumber& getVersion() const noexcept { return version; }
    const juce::File& getFile() const noexcept { return file; }
    // The collection that made the model; null once a rescan has let it go.
    std::shared_ptr<const DatabaseVersionCollection> getCollection() const { return collection.lock(); }

    virtual juce::String getDefaultLanguage() const { return {}; }
    virtual juce::String getDefaultPhoneset() const { return {}; }
    virtual juce::StringArray getGroups() const { return {}; }
    virtual juce::String getBackendType() const = 0;
    virtual juce::StringArray getLanguages() const { return { getDefaultLanguage() }; }
    virtual juce::StringArray getVocalModes() const { return {}; }
    virtual bool supportsTimbreRetakes() const { return false; }
    virtual bool supportsPerNoteLanguage() const { return false; }
    // 0 default, 1 "Prefer Speed", 2 "Prefer Quality".
    virtual bool supportsRenderMode (int) const { return false; }
    virtual bool usesArpabetTwdw() const { return false; }
    virtual bool supportsRapInLanguage (const juce::String&) const { return false; }
    virtual bool supportsVibratoModulation() const { return false; }
    virtual bool supportsImprovisation() const { return false; }
    virtual bool supportsRap() const { return false; }
    virtual bool supportsSing() const { return true; }
    // How recent the voice's pitch models are: 0 none, up to 6.
    virtual int getPitchModelLevel() const { return 0; }
    // A generator over the pitch model in the voice's container, rapping in the languages the
    // voice raps in; null when the voice has none or its file cannot be read.
    virtual std::shared_ptr<AutoPitchGenerator> createAutoPitchGenerator (AutoPitchGenerator::Services) const { return nullptr; }

    // What a group reference should carry for this voice: a language override when the group's
    // lyrics are plainly in another language the voice sings.
    DBInfo getDBInfo (const NoteGroupReference& reference) const;
    // Writes the voice's identity into the record; a language override the voice lacks is cleared.
    void fillDBInfo (DBInfo& info) const;
    // Replaces a language the voice lacks by the voice's defaults.
    void resolveLanguage (juce::String& language, juce::String& phoneset) const;

protected:
    virtual bool load() = 0;

    juce::String name, vendor;
    DatabaseVersionNumber version;
    bool loaded = false;

private:
    std::weak_ptr<const DatabaseVersionCollection> collection;
    juce::File file;
};

// The text shown for a language id.
juce::String getLanguageDisplayName (const juce::String& language);
