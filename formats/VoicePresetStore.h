// Named voice settings per voice database, kept in "voice-presets.json". Loaded on first use and
// written back by the application model when presets changed. A file that could not be read
// whole is never replaced by what was read of it: before the first save it is kept aside under
// a name of its own. Message thread only; no lock.
#pragma once

#include "model/VoiceInfo.h"

#include <juce_core/juce_core.h>

#include <vector>

class VoicePresetStore
{
public:
    struct PresetEntry
    {
        juce::String presetName;
        VoiceInfo voice;
    };

    struct VoiceEntry
    {
        juce::String voiceName;
        std::vector<PresetEntry> presets;
    };

    explicit VoicePresetStore (const juce::File& storeFile) : file (storeFile) {}

    // The process's store, loaded on the first call from the file set by setStoreFile (or
    // "./voice-presets.json" when none was set).
    static VoicePresetStore& getInstance();
    static void setStoreFile (const juce::File& storeFile);

    const std::vector<PresetEntry>& getPresets (const juce::String& voiceName) const;
    void setPreset (const juce::String& voiceName, const juce::String& presetName, const VoiceInfo& voice);
    void removePreset (const juce::String& voiceName, const juce::String& presetName);
    VoiceEntry& getOrAddVoice (const juce::String& voiceName);

    // False when the file is missing or could not be read whole; the entries before a broken
    // one are kept.
    bool load();
    // Replaces the file by a complete new one; false (and still modified) when that failed.
    bool save();

    const std::vector<VoiceEntry>& getVoices() const noexcept { return voices; }
    bool isModified() const noexcept { return modified; }
    const juce::File& getFile() const noexcept { return file; }
    // Where an unreadable file was kept aside by the last save, if it was.
    const juce::File& getKeptFile() const noexcept { return keptFile; }
    // Why the last load found no JSON in the file (also written to the log); empty otherwise.
    const juce::String& getLoadProblem() const noexcept { return loadProblem; }

private:
    VoiceEntry* findVoice (const juce::String& voiceName);
    VoiceEntry& addVoice (const juce::String& voiceName);
    bool keepUnreadableFile();

    juce::File file;
    std::vector<VoiceEntry> voices;
    bool modified = false;
    bool fileNeedsKeeping = false; // the file holds content the store could not read
    juce::File keptFile;
    juce::String loadProblem;
};
