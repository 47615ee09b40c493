// The installed versions of one voice, read from the voice's folder of the databases folder.
// Unchanged once made (only the background image is made later, on the message thread), so any
// thread may read it; shared by shared pointers, and its models point back to it weakly.
#pragma once

#include "render/runtimes/DatabaseModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class DatabaseVersionCollection : public std::enable_shared_from_this<DatabaseVersionCollection>
{
public:
    // Reads the voice folder: every container file it (or the folder its redirect file names,
    // which must lie inside the databases folder) holds becomes a model.
    static std::shared_ptr<DatabaseVersionCollection> create (const juce::File& voiceFolder);

    // The first model of exactly this version, or null.
    std::shared_ptr<DatabaseModel> getVersion (const DatabaseVersionNumber& number) const;
    // The model of the latest version: the one every reference to "the current version" sings.
    std::shared_ptr<DatabaseModel> getCurrentVersion() const { return getVersion (latestVersion); }
    // One entry per model, newest first.
    juce::Array<DatabaseVersionNumber> getVersionNumbers() const;
    bool supportsSing() const;
    bool supportsRap() const;
    // Message thread only: made on the first call, then kept.
    juce::Drawable* getBackgroundImage();

    // Vendor, then name; -1, 0 or 1.
    static int compareByVendorAndName (const DatabaseVersionCollection& a, const DatabaseVersionCollection& b);

    // The folder a voice folder's containers are read from: the folder its redirect file names
    // when that lies inside the databases folder or is a folder of the voice folder's own name
    // elsewhere (where the package installer puts a voice the user installs outside), the voice
    // folder itself without one; none (a non-existent file) for a redirect anywhere else.
    static juce::File findContentFolder (const juce::File& voiceFolder);

    juce::String name;
    juce::String vendor;
    juce::File entryFolder; // the voice's own folder in the databases folder
    juce::File folder;      // where its containers are: the entry folder or the one its redirect names
    DatabaseVersionNumber latestVersion;
    DatabaseVersionNumber latestReleaseVersion;
    std::vector<std::shared_ptr<DatabaseModel>> models;

private:
    struct Token
    {
    };

public:
    explicit DatabaseVersionCollection (Token) {}

private:
    void build (const juce::File& voiceFolder);

    std::unique_ptr<juce::Drawable> backgroundImage;
};

// True when one voice of the array raps and one (the same or another) sings.
bool hasSingAndRapVoices (const juce::Array<std::shared_ptr<DatabaseVersionCollection>>& collections);
bool isSelectableVoice (const DatabaseVersionCollection& collection);
// Gives the reference the voice's current version, with the language override its lyrics call
// for, as one undo step. False (and nothing changed) when no version of the voice is left.
bool assignVoice (NoteGroupReference& reference, const DatabaseVersionCollection& voice);
