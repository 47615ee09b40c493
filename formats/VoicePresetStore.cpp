/*
 * Holds voices and their named presets in memory and moves them to and from one JSON file. Changes
 * only set the modified flag; nothing reaches the disk until save is called. Loading records
 * whether the file holds content that was not taken over, and saving uses that to copy the file
 * aside before replacing it. Voice settings are read and written by the project format's own code,
 * so both share one representation.
 */
#include "formats/VoicePresetStore.h"

#include "formats/CheckedFileReader.h"
#include "formats/JsonReader.h"
#include "formats/QLPProjectFormat.h"
#include "formats/SafeFileWriter.h"

namespace
{
// A static inside a function is created on first use, so the setting exists however early
// setStoreFile is called. The working directory is taken at that moment.
juce::File& storeFileSetting()
{
    static juce::File storeFile = juce::File::getCurrentWorkingDirectory().getChildFile ("voice-presets.json");
    return storeFile;
}

// Fails at the first broken preset and may leave the entry partly filled; load then drops that
// entry.
bool readVoiceEntry (const juce::var& element, VoicePresetStore::VoiceEntry& entry)
{
    if (element.getDynamicObject() == nullptr)
        return false;
    entry.voiceName = element["voiceName"].toString();

    const auto& presets = element["presetList"];
    if (! presets.isArray())
        return false;

    for (const auto& preset : *presets.getArray())
    {
        if (preset.getDynamicObject() == nullptr)
            return false;

        // Read as a voice object of the current project file, without a reference to fill.
        QLPProjectFormat reader;
        Project context;
        VoicePresetStore::PresetEntry read { preset["presetName"].toString(), {} };
        if (! reader.loadVoiceInfo (context, read.voice, nullptr, preset["presetData"]))
            return false;
        entry.presets.push_back (std::move (read));
    }
    return true;
}
} // namespace

// The store copies the file setting when it is created, so setStoreFile has to be called before
// the first call here; a later change does not reach this store. The result of load is not needed,
// as a failed load leaves a usable store.
VoicePresetStore& VoicePresetStore::getInstance()
{
    static VoicePresetStore store = [] {
        VoicePresetStore created (storeFileSetting());
        created.load();
        return created;
    }();
    return store;
}

void VoicePresetStore::setStoreFile (const juce::File& storeFile)
{
    storeFileSetting() = storeFile;
}

//==============================================================================
VoicePresetStore::VoiceEntry* VoicePresetStore::findVoice (const juce::String& voiceName)
{
    for (auto& voice : voices)
        if (voice.voiceName == voiceName)
            return &voice;
    return nullptr;
}

// The reference holds only until another voice is added, since the vector may then move its
// entries.
VoicePresetStore::VoiceEntry& VoicePresetStore::addVoice (const juce::String& voiceName)
{
    voices.push_back ({ voiceName, {} });
    modified = true;
    return voices.back();
}

// Asking for an unknown name adds an empty voice and so marks the store as modified; getPresets
// looks up without adding.
VoicePresetStore::VoiceEntry& VoicePresetStore::getOrAddVoice (const juce::String& voiceName)
{
    auto* voice = findVoice (voiceName);
    return voice != nullptr ? *voice : addVoice (voiceName);
}

const std::vector<VoicePresetStore::PresetEntry>& VoicePresetStore::getPresets (const juce::String& voiceName) const
{
    // Gives unknown voices an empty list that outlives the call, as the result is a reference.
    static const std::vector<PresetEntry> none;
    for (const auto& voice : voices)
        if (voice.voiceName == voiceName)
            return voice.presets;
    return none;
}

void VoicePresetStore::setPreset (const juce::String& voiceName, const juce::String& presetName, const VoiceInfo& voice)
{
    auto& presets = getOrAddVoice (voiceName).presets;
    const auto existing = std::find_if (presets.begin(), presets.end(), [&] (const PresetEntry& p) { return p.presetName == presetName; });
    // An existing preset is replaced in place and keeps its position; a new one goes to the end.
    if (existing != presets.end())
        existing->voice = voice;
    else
        presets.push_back ({ presetName, voice });
    modified = true;
}

void VoicePresetStore::removePreset (const juce::String& voiceName, const juce::String& presetName)
{
    auto& presets = getOrAddVoice (voiceName).presets;
    const auto existing = std::find_if (presets.begin(), presets.end(), [&] (const PresetEntry& p) { return p.presetName == presetName; });
    if (existing == presets.end())
        return;
    presets.erase (existing);
    modified = true;
}

//==============================================================================
bool VoicePresetStore::load()
{
    const auto read = CheckedFileReader::read (file, JsonReader::documentLimits.maximumBytes);
    const auto text = read.ok() ? ProjectFormat::readText (read.data) : juce::String();
    // A regular file that could not be read may still hold presets: it is kept aside before a
    // save. Anything else in its place (a FIFO, a device) holds none and is only named.
    fileNeedsKeeping = text.isNotEmpty() || (read.regular && ! read.ok());
    loadProblem.clear();
    // A missing file is not treated as a read problem; it goes on with an empty text.
    if (! read.ok() && ! read.missing)
    {
        loadProblem = read.problem;
        juce::Logger::writeToLog (loadProblem);
        return false;
    }

    const auto parsed = JsonReader::read (text);
    if (parsed.failed())
    {
        loadProblem = parsed.describeFailure ("\"" + file.getFullPathName() + "\"");
        juce::Logger::writeToLog (loadProblem);
        return false;
    }
    const auto list = parsed.value["voiceList"];
    if (! list.isArray())
        return false;

    // The old entries are dropped only now that a list was found, so a failure before this point
    // leaves them untouched.
    voices.clear();
    for (const auto& element : *list.getArray())
    {
        VoiceEntry entry;
        if (! readVoiceEntry (element, entry))
            return false;
        voices.push_back (std::move (entry));
    }
    // Reached only when each entry was read. The early returns above leave the flag as it was set,
    // so a partly read file is kept aside before a save.
    fileNeedsKeeping = false;
    return true;
}

bool VoicePresetStore::keepUnreadableFile()
{
    if (! fileNeedsKeeping || ! file.existsAsFile())
        return true;

    // For "voice-presets.json" the copy is "voice-presets.unreadable.json", with a number added
    // when that name is taken.
    keptFile = file.getParentDirectory().getNonexistentChildFile (file.getFileNameWithoutExtension() + ".unreadable", file.getFileExtension(), false);
    if (! file.copyFileTo (keptFile))
        return false;
    // Cleared after a successful copy so that later saves do not make another one.
    fileNeedsKeeping = false;
    return true;
}

bool VoicePresetStore::save()
{
    juce::Array<juce::var> voiceList;
    const QLPProjectFormat writer;
    for (const auto& voice : voices)
    {
        juce::Array<juce::var> presetList;
        for (const auto& preset : voice.presets)
        {
            // The var created from the object shares its ownership by reference count, so nothing
            // is deleted by hand.
            auto object = new juce::DynamicObject();
            object->setProperty ("presetName", preset.presetName);
            object->setProperty ("presetData", writer.writeVoiceInfo (preset.voice));
            presetList.add (juce::var (object));
        }
        auto object = new juce::DynamicObject();
        object->setProperty ("presetList", presetList);
        object->setProperty ("voiceName", voice.voiceName);
        voiceList.add (juce::var (object));
    }
    auto root = new juce::DynamicObject();
    root->setProperty ("voiceList", voiceList);
    const auto text = juce::JSON::toString (juce::var (root), false, 15);

    // This has to come before the write, which replaces the old content. If the copy fails, the
    // save stops and the file stays as it is.
    if (! keepUnreadableFile())
        return false;
    file.getParentDirectory().createDirectory();
    const auto written = SafeFileWriter::write (file, [&text] (juce::OutputStream& stream) {
        return stream.writeText (text, false, false, nullptr) && stream.writeByte (0);
    });
    // After a failed write the flag stays set, so the changes still count as unsaved.
    if (written)
        modified = false;
    return written;
}
