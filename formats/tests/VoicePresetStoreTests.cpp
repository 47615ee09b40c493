/*
 * Exercises the preset store against real files in scratch folders: changing it in memory, saving,
 * and loading the result into a second store to see what truly reached the disk. Load reports
 * whether the whole file was read, but what came before a fault stays available. The modified flag
 * follows edits and successful saves. When a file could not be read in full, the next save has to
 * put the original aside before replacing it, and several tests follow that order of load, edit
 * and save.
 */
#include "formats/VoicePresetStore.h"
#include "formats/tests/FormatTestSupport.h"
#include "formats/tests/HostileJson.h"

#include <gtest/gtest.h>

using namespace format_test;

namespace
{
// Everything but the loudness keeps its default, so presets made here differ in that one value.
VoiceInfo voiceWithLoudness (float loudness)
{
    VoiceInfo voice;
    voice.paramLoudness = loudness;
    return voice;
}

// Names come in the store's own order, so comparing the lists checks the order as well as the
// contents.
juce::StringArray presetNames (const VoicePresetStore& store, const char* voiceName)
{
    juce::StringArray names;
    for (const auto& preset : store.getPresets (voiceName))
        names.add (preset.presetName);
    return names;
}
} // namespace

TEST (VoicePresetStore, PresetsAreReplacedInPlaceRemovedAndSavedForTheNextRun)
{
    const ScratchFolder scratch;
    const auto file = scratch.file ("settings/voice-presets.json");
    VoicePresetStore store (file);
    // With no file there, load returns false, yet the store can be filled and saved afterwards.
    EXPECT_FALSE (store.load());

    store.setPreset ("Anna", "soft", voiceWithLoudness (-3.0f));
    store.setPreset ("Anna", "bright", voiceWithLoudness (2.0f));
    // Setting an existing name overwrites it where it stands. Removing and appending would give
    // "bright", "soft" below.
    store.setPreset ("Anna", "soft", voiceWithLoudness (-6.0f));
    store.removePreset ("Ben", "anything"); // leaves an empty entry for Ben
    EXPECT_EQ (presetNames (store, "Anna"), juce::StringArray ("soft", "bright"));
    EXPECT_FLOAT_EQ (store.getPresets ("Anna")[0].voice.paramLoudness, -6.0f);
    EXPECT_TRUE (store.isModified());

    ASSERT_TRUE (store.save());
    EXPECT_FALSE (store.isModified());
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // The saved file ends with a zero byte right after the closing brace, so its size is one more
    // than the JSON text.
    EXPECT_EQ (bytes[bytes.getSize() - 1], 0);
    EXPECT_EQ (bytes[bytes.getSize() - 2], '}');
    EXPECT_TRUE (file.loadFileAsString().contains ("\n"));

    VoicePresetStore reloaded (file);
    ASSERT_TRUE (reloaded.load());
    EXPECT_FALSE (reloaded.isModified());
    // Ben's entry holds no presets but is still written and read back, which makes two voices.
    ASSERT_EQ (reloaded.getVoices().size(), 2u);
    EXPECT_EQ (reloaded.getVoices()[1].voiceName, "Ben");
    EXPECT_TRUE (reloaded.getVoices()[1].presets.empty());
    EXPECT_EQ (presetNames (reloaded, "Anna"), juce::StringArray ("soft", "bright"));
    // Compares the whole voice, so fields left at their defaults must survive the round trip too.
    EXPECT_EQ (reloaded.getPresets ("Anna")[0].voice, store.getPresets ("Anna")[0].voice);

    reloaded.removePreset ("Anna", "soft");
    EXPECT_EQ (presetNames (reloaded, "Anna"), juce::StringArray ("bright"));
}

TEST (VoicePresetStore, LoadingStopsAtTheFirstBrokenVoice)
{
    struct Case
    {
        const char* what;
        const char* text;
        bool loaded;
        std::vector<const char*> voices;
    };
    // In the first case C is well formed but follows the fault, so it is not read. In the second
    // the fault lies inside A's own preset, so A is not kept either. An empty list is no fault.
    const Case cases[] = {
        { "second voice without presetList",
          R"({"voiceList":[{"voiceName":"A","presetList":[]},{"voiceName":"B"},{"voiceName":"C","presetList":[]}]})", false, { "A" } },
        { "preset without data", R"({"voiceList":[{"voiceName":"A","presetList":[{"presetName":"p"}]}]})", false, {} },
        { "empty preset list", R"({"voiceList":[{"voiceName":"A","presetList":[]}]})", true, { "A" } },
        { "no voice list", R"({"voices":[]})", false, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const ScratchFolder scratch;
        VoicePresetStore store (scratch.write ("voice-presets.json", c.text));
        EXPECT_EQ (store.load(), c.loaded);
        // An assertion, because the loop below indexes the store by the expected count.
        ASSERT_EQ (store.getVoices().size(), c.voices.size());
        for (size_t i = 0; i < c.voices.size(); ++i)
            EXPECT_EQ (store.getVoices()[i].voiceName, c.voices[i]);
        // Loading does not count as an edit, even when it stops early.
        EXPECT_FALSE (store.isModified());
    }
}

TEST (VoicePresetStore, PresetDataIsAVoiceObjectWithoutTakeSeeds)
{
    const ScratchFolder scratch;
    VoicePresetStore store (scratch.write ("voice-presets.json", R"({"voiceList":[{"voiceName":"A","presetList":[
        {"presetName":"p","presetData":{"paramTension":0.5,"apgGlobalSeed":"12","apgGlobalVariation":0.3}}]}]})"));
    ASSERT_TRUE (store.load());
    // The file gives no loudness, which reads as NAN. The equality below therefore relies on
    // voices treating two NANs as equal, which a plain float comparison would not. The seed and
    // variation from the file are not expected in the voice.
    auto expected = voiceWithLoudness (NAN);
    expected.paramTension = 0.5f;
    EXPECT_EQ (store.getPresets ("A")[0].voice, expected);
}

TEST (VoicePresetStore, AFileReadOnlyInPartIsKeptAsideBeforeTheStoreIsSaved)
{
    const ScratchFolder scratch;
    // B's list is a number, so loading stops there with A read. Saving straight over the file
    // would lose B and C.
    const juce::String original = R"({"voiceList":[{"voiceName":"A","presetList":[]},{"voiceName":"B","presetList":5},{"voiceName":"C","presetList":[]}]})";
    const auto file = scratch.write ("voice-presets.json", original);
    VoicePresetStore store (file);
    EXPECT_FALSE (store.load());

    store.setPreset ("A", "new", voiceWithLoudness (1.0f));
    ASSERT_TRUE (store.save());
    // The kept copy is the original text, including the voices that were not loaded.
    EXPECT_EQ (store.getKeptFile().loadFileAsString(), original);
    EXPECT_NE (store.getKeptFile(), file);

    VoicePresetStore reloaded (file);
    ASSERT_TRUE (reloaded.load());
    EXPECT_EQ (presetNames (reloaded, "A"), juce::StringArray ("new"));

    // Once the store owns the file, later saves replace it without keeping further copies.
    store.setPreset ("A", "newer", voiceWithLoudness (2.0f));
    ASSERT_TRUE (store.save());
    // The two files are the store's own and the one kept copy. A third would mean the second save
    // had copied again.
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFiles), 2);
}

TEST (VoicePresetStore, DeeplyNestedFilesAreRefusedNamingTheFileAndKeptWhileQuotesAndEscapesRead)
{
    for (const auto& c : hostile_json::deeplyNestedDocuments())
    {
        SCOPED_TRACE (c.what);
        const ScratchFolder scratch;
        const auto file = scratch.write ("voice-presets.json", c.text);
        VoicePresetStore store (file);
        EXPECT_FALSE (store.load());
        EXPECT_TRUE (store.getLoadProblem().startsWith ("\"" + file.getFullPathName() + "\" could not be read: it exceeds the studio's bound of 256 levels of nesting"))
            << store.getLoadProblem();
        // A refused file leaves a store that can still be edited. This save is what triggers the
        // keeping of the refused text.
        store.setPreset ("A", "p", voiceWithLoudness (1.0f));
        ASSERT_TRUE (store.save());
        EXPECT_EQ (store.getKeptFile().loadFileAsString(), c.text);
    }

    const ScratchFolder scratch;
    VoicePresetStore store (scratch.write ("voice-presets.json", R"({"voiceList":[{"voiceName":'Anna \'A\' "1"',"presetList":[{"presetName":"say \"hi\" \\ \/","presetData":{}}]}]})"));
    ASSERT_TRUE (store.load()) << store.getLoadProblem();
    // After a full load there is no problem text left to show.
    EXPECT_TRUE (store.getLoadProblem().isEmpty());
    EXPECT_EQ (presetNames (store, "Anna 'A' \"1\""), juce::StringArray ("say \"hi\" \\ /"));
}

TEST (VoicePresetStore, AFailedSaveKeepsTheStoreModified)
{
    const ScratchFolder scratch;
    const auto folder = scratch.file ("voice-presets.json");
    // A folder in the file's place makes the save fail on any platform without changing
    // permissions.
    folder.createDirectory();
    VoicePresetStore store (folder);
    store.setPreset ("A", "p", voiceWithLoudness (1.0f));
    EXPECT_FALSE (store.save());
    // The edit has not reached the disk, so the flag must stay set for a later attempt.
    EXPECT_TRUE (store.isModified());
    // The failed save must not have deleted or replaced what stood at its path.
    EXPECT_TRUE (folder.isDirectory());
}
