/*
 * Checks the settings store from its defaults through typed access, change events and saving to
 * recovery from damaged files. Most tests make a local store in a temporary application folder,
 * write raw texts into its section trees or call typed setters, and read the result back through
 * the typed getters. A store made with true loads the file in its constructor; one made without it
 * holds defaults until loadFromFile is called. Some effects land outside the store, in the voice
 * runtime manager, in listeners or in the shared instance, and those tests look there instead.
 */
#include "appmodel/ApplicationCommands.h"
#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationPaths.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/AutoPitchTuningLaunch.h"
#include "formats/SafeXml.h"
#include "render/runtimes/DatabaseRuntimeManager.h"
#include "model/TopLevelMessageListener.h"
#include "tools/testing/MessageLoop.h"
#include "tools/testing/NotRegularFiles.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Settings files go to a temporary application folder.
struct ApplicationSettingsStore : ::testing::Test
{
    juce::TemporaryFile folder;
    std::unique_ptr<ApplicationPaths::ScopedApplicationFolder> scope;

    void SetUp() override
    {
        // juce::TemporaryFile picks an unused name but creates nothing, so the folder has to be
        // made before use.
        folder.getFile().createDirectory();
        scope = std::make_unique<ApplicationPaths::ScopedApplicationFolder> (folder.getFile());
    }
    void TearDown() override
    {
        // The redirection is lifted first, so no path lookup can lead into a folder that is being
        // deleted.
        scope.reset();
        folder.getFile().deleteRecursively();
    }
    // The path is asked for on each call, so it follows the redirected application folder.
    juce::File settingsFile() const { return ApplicationPaths::getSettingsFile(); }
};

// Counts the events and status texts that the settings store sends.
struct Heard : TopLevelMessageListener
{
    Heard() : TopLevelMessageListener (0) {}
    void handleMessage (ObjectPath, const juce::Message& event) override
    {
        // These tests are independent of one another, and an event of another type leaves all the
        // counters as they were.
        if (dynamic_cast<const ApplicationSettings::EventAudioMasterGainChanged*> (&event) != nullptr)
            ++gainChanges;
        if (dynamic_cast<const ApplicationSettings::EventRepaintRequest*> (&event) != nullptr)
            ++repaints;
        if (dynamic_cast<const ApplicationSettings::EventMetronomeSettingsChanged*> (&event) != nullptr)
            ++metronomeChanges;
        if (dynamic_cast<const ApplicationSettings::EventInterfaceLanguageChanged*> (&event) != nullptr)
            ++languageChanges;
    }
    int gainChanges = 0, repaints = 0, metronomeChanges = 0, languageChanges = 0;
};
} // namespace

TEST_F (ApplicationSettingsStore, LiveRenderDefaults)
{
    ApplicationSettings settings;
    // The lower bound of 1 covers a system that reports no physical cores.
    EXPECT_EQ (settings.getLrsNumThreads(), juce::jmax (1, juce::SystemStats::getNumPhysicalCpus()));
    EXPECT_EQ (settings.getLrsThrottleMode(), ApplicationSettings::balanced);
    EXPECT_EQ (settings.getPlaybackBufferCapacity(), 4);
    const auto format = settings.getSampleRateAndBlockSize();
    EXPECT_EQ (format.kind, 0);
    // No block size is stored, so it follows from the rate: 44100 / 4 = 11025.
    EXPECT_EQ (format.blockSize, 11025);
    EXPECT_EQ (format.sampleRate, 44100);
    EXPECT_EQ (format.numChannels, 2);
    EXPECT_EQ (settings.getMasterGainDecibels(), -3.0);
    EXPECT_EQ (settings.getDefaultLyrics(), "la");
    EXPECT_EQ (settings.getParameterPointCreationAnchorSeparation(), 88200000);
    const auto wheel = settings.getNavigationModifiers();
    EXPECT_EQ (wheel.horizontalNavigation, "Shift");
    EXPECT_EQ (wheel.horizontalZooming, "Command");
}

TEST_F (ApplicationSettingsStore, InferenceSettingsReachTheVoiceRuntimes)
{
    // Asks the manager afresh on each call, so an expectation sees what the store last handed over
    // and not an earlier copy.
    const auto current = [] { return LRS::DatabaseRuntimeManager::getInstance().getInferenceSettings(); };
    // SetUp makes the application folder alone, and the settings file lies one folder deeper.
    settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (settingsFile().replaceWithText ("<ApplicationSettings><HNNI pipelineParallelism=\"2\"/></ApplicationSettings>"));
    ApplicationSettings settings;
    settings.loadFromFile();
    // The file names pipelineParallelism and nothing else. The two switches it omits must still
    // reach the runtimes with their defaults.
    EXPECT_TRUE (current().enableF16C);
    EXPECT_TRUE (current().enableQuantization);
    EXPECT_EQ (current().pipelineParallelism, 2);

    // A raw change in the section tree is enough to update the runtimes; no typed setter, save or
    // reload is involved.
    settings.getHNNISection().setProperty ("enableF16C", false, nullptr);
    EXPECT_FALSE (current().enableF16C);
    // Removing the properties counts as a change too, and the defaults return: enableF16C goes
    // from false to true and the parallelism from the loaded 2 to 4.
    settings.getHNNISection().removeAllProperties (nullptr);
    EXPECT_TRUE (current().enableF16C);
    EXPECT_EQ (current().pipelineParallelism, 4);
}

TEST_F (ApplicationSettingsStore, StoredLiveRenderValues)
{
    ApplicationSettings settings;
    // A juce::ValueTree is a handle to shared data, so writes through this copy change the store,
    // and it shows what the setters write.
    auto section = settings.getLiveRenderSection();
    section.setProperty ("sampleRate", 48000, nullptr);
    EXPECT_EQ (settings.getSampleRateAndBlockSize().blockSize, 12000); // a quarter of the rate

    // The setter corrects the count before storing it, so both 0 and -5 end up in the tree as 1.
    for (const auto count : { 0, -5 })
    {
        settings.setLrsNumThreads (count);
        EXPECT_EQ ((int) section.getProperty ("lrsNumThreads"), 1);
    }
    // Written past the setter, as a loaded file would do it.
    section.setProperty ("lrsNumThreads", 12, nullptr);
    settings.setLrsThrottleMode (ApplicationSettings::powerSave);
    // Power saving lowers the answer to 2 but leaves the stored 12 alone. Once the mode reads as
    // balanced again, the getter returns 12.
    EXPECT_EQ (settings.getLrsNumThreads(), 2);
    // 3 matches none of the modes, so an empty text is stored, and that reads back as balanced.
    settings.setLrsThrottleMode (3);
    EXPECT_EQ (section.getProperty ("lrsThrottleMode").toString(), "");
    EXPECT_EQ (settings.getLrsThrottleMode(), ApplicationSettings::balanced);
    EXPECT_EQ (settings.getLrsNumThreads(), 12);
}

TEST_F (ApplicationSettingsStore, KeywordKeysReadTheirTexts)
{
    struct Case
    {
        const char* section;
        const char* key;
        const char* text;
        // The getters return different enums. Each reader casts its result to int so that one
        // table can hold them all.
        std::function<int (const ApplicationSettings&)> read;
        int expected;
    };
    const auto throttle = [] (const ApplicationSettings& s) { return (int) s.getLrsThrottleMode(); };
    const auto quantize = [] (const ApplicationSettings& s) { return (int) s.getRecordingQuantizationMode(); };
    const auto paste = [] (const ApplicationSettings& s) { return (int) s.getEditorPasteBehavior(); };
    const auto consent = [] (const ApplicationSettings& s) { return (int) s.getTelemetryConsent(); };
    const auto erase = [] (const ApplicationSettings& s) { return (int) s.getParameterEraseBehavior(); };
    // Fallbacks differ by key: an unknown text gives 1 for the throttle mode, 3 for quantization,
    // 0 for pasting and 1 for erasing. For consent, the empty text gives 0, which keeps "not asked
    // yet" style blanks apart from the 2 that "no" gives.
    const Case cases[] = {
        { "LiveRender", "lrsThrottleMode", "Performance", throttle, 0 },
        { "LiveRender", "lrsThrottleMode", "PowerSave", throttle, 2 },
        { "LiveRender", "lrsThrottleMode", "Balanced", throttle, 1 },
        { "LiveRender", "lrsThrottleMode", "", throttle, 1 },
        { "LiveRender", "lrsThrottleMode", "performance", throttle, 1 }, // case-sensitive
        { "Editor", "recordingQuantizationMode", "on", quantize, 1 },
        { "Editor", "recordingQuantizationMode", "snapToGrid", quantize, 1 },
        { "Editor", "recordingQuantizationMode", "smart", quantize, 2 },
        { "Editor", "recordingQuantizationMode", "askMe", quantize, 0 },
        { "Editor", "recordingQuantizationMode", "whatever", quantize, 3 },
        { "Editor", "editorPasteBehavior", "PasteAtPlayheadPosition", paste, 1 },
        { "Editor", "editorPasteBehavior", "PasteAtSamePositionOnScreen", paste, 2 },
        { "Editor", "editorPasteBehavior", "other", paste, 0 },
        { "General", "telemetryConsent", "", consent, 0 },
        { "General", "telemetryConsent", "accepted", consent, 1 },
        { "General", "telemetryConsent", "no", consent, 2 },
        { "Editor", "parameterEraseBehavior", "SetToZeroOnErase", erase, 0 },
        { "Editor", "parameterEraseBehavior", "anything", erase, 1 },
    };
    ApplicationSettings settings;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + " = \"" + c.text + "\"");
        // The cases share one store, and each replaces the text that the last case left under the
        // same key.
        settings.getSection (c.section).setProperty (c.key, c.text, nullptr);
        EXPECT_EQ (c.read (settings), c.expected);
    }

    // Both "on" and "snapToGrid" read as this mode, but the setter writes the second spelling.
    settings.setRecordingQuantizationMode (ApplicationSettings::snapToGrid);
    EXPECT_EQ (settings.getEditorSection().getProperty ("recordingQuantizationMode").toString(), "snapToGrid");
    // No keyword belongs to 7, so the setter stores an empty text instead of a number.
    settings.setEditorPasteBehavior (7);
    EXPECT_EQ (settings.getEditorSection().getProperty ("editorPasteBehavior").toString(), "");
}

TEST_F (ApplicationSettingsStore, RecentFilesKeepTwentyMostRecentFirst)
{
    ApplicationSettings settings;
    // Nothing creates these files, so the list has to keep its entries without checking that they
    // exist on disk.
    const auto file = [] (int i) { return juce::File ("/projects/p" + juce::String (i) + ".qlp"); };
    settings.setRecentlyOpenedFiles (file (1));
    settings.setRecentlyOpenedFiles (file (2));
    // A file that is already listed moves to the front and is not entered twice, which leaves file
    // 2 as the oldest.
    settings.setRecentlyOpenedFiles (file (1));
    EXPECT_EQ (settings.getRecentlyOpenedFiles(), (juce::Array<juce::File> { file (1), file (2) }));

    // Nineteen more files on top of the two listed make 21, one above the limit. File 2 has to go
    // and not file 1, because file 1 was opened again after it.
    for (int i = 3; i <= 21; ++i)
        settings.setRecentlyOpenedFiles (file (i));
    const auto recent = settings.getRecentlyOpenedFiles();
    ASSERT_EQ (recent.size(), 20);
    EXPECT_EQ (recent.getFirst(), file (21));
    EXPECT_FALSE (recent.contains (file (2))); // the oldest went

    // A hand-edited list longer than twenty is not cut when an entry in it moves up.
    auto section = settings.getSection ("RecentlyOpenedFiles");
    section.removeAllChildren (nullptr);
    // The entries go straight into the tree, past the limit that the setter applies. File 24 is
    // the last of the 25, so its move to the front is visible.
    for (int i = 0; i < 25; ++i)
        section.appendChild (juce::ValueTree ("FileItem", { { "path", file (i).getFullPathName() } }), nullptr);
    settings.setRecentlyOpenedFiles (file (24));
    EXPECT_EQ (settings.getRecentlyOpenedFiles().size(), 25);
    EXPECT_EQ (settings.getRecentlyOpenedFiles().getFirst(), file (24));
}

TEST_F (ApplicationSettingsStore, ScriptKeyMappings)
{
    ApplicationSettings settings;
    // An empty key list still creates an entry for the script, with an empty text as its mapping.
    settings.setScriptKeyMapping ("Tidy", {});
    EXPECT_TRUE (settings.getScriptKeyMapping ("Tidy").isEmpty());
    EXPECT_EQ (settings.getSection ("Scripts").getChild (0).getProperty ("keyMapping").toString(), "");

    // One key with a modifier and one without, to show that the modifier, the number of keys and
    // their order all survive being stored as text.
    const juce::Array<juce::KeyPress> keys { juce::KeyPress ('k', juce::ModifierKeys::ctrlModifier, 0), juce::KeyPress (juce::KeyPress::F5Key) };
    settings.setScriptKeyMapping ("Tidy", keys);
    // The second call updated the entry made by the first; a duplicate would make the count 2.
    EXPECT_EQ (settings.getSection ("Scripts").getNumChildren(), 1);
    EXPECT_EQ (settings.getScriptKeyMapping ("Tidy"), keys);
    EXPECT_TRUE (settings.getScriptKeyMapping ("Other").isEmpty());
}

TEST_F (ApplicationSettingsStore, LongValuesBeyondThirtyTwoBits)
{
    ApplicationSettings settings;
    // Stored as text, the form in which values come from the file. 2822400000 lies above
    // 2147483647, the largest 32-bit signed integer, so a getter that went through int would
    // return something else.
    settings.getEditorSection().setProperty ("parameterPointCreationAnchorSeparation", "2822400000", nullptr);
    EXPECT_EQ (settings.getParameterPointCreationAnchorSeparation(), 2822400000LL);
}

TEST_F (ApplicationSettingsStore, EventsFollowRealChangesOnly)
{
    ApplicationSettings settings;
    Heard heard;
    settings.setMasterGainDecibels (-6.0);
    settings.setMasterGainDecibels (-6.0);
    // The count is read without running the message loop, so the event has to arrive within the
    // setter call. The second call stores an equal value and adds nothing.
    EXPECT_EQ (heard.gainChanges, 1);

    // Listeners of a juce::ValueTree also hear about changes in its subtrees. The property name
    // alone is therefore not enough: the same key one level below the Audio section must not count
    // as a gain change.
    settings.getAudioSection().getOrCreateChildWithName ("Nested", nullptr).setProperty ("masterGain", 1.0, nullptr);
    EXPECT_EQ (heard.gainChanges, 1);

    settings.getEditorSection().setProperty ("displayBackgroundImage", "1", nullptr); // as loaded
    settings.setDisplayBackgroundImage (true); // same meaning, another type: a change
    // One repaint comes from the raw write and one from the setter. juce::ValueTree compares type
    // as well as value, so replacing the text "1" by the boolean true is reported.
    EXPECT_EQ (heard.repaints, 2);

    settings.setMetronomeEnabled (false);
    settings.setMetronomeEnabled (false); // posted whether or not it changed
    EXPECT_EQ (heard.metronomeChanges, 2);

    settings.setInterfaceLanguage ("en-us");
    EXPECT_EQ (heard.languageChanges, 1);
    // With no mappings in place, JUCE shows the texts as they are written in the source.
    EXPECT_EQ (juce::LocalisedStrings::getCurrentMappings(), nullptr);
}

TEST_F (ApplicationSettingsStore, EveryTypedKeyRoundTripsThroughTheFile)
{
    {
        // The inner scope ends this store before the next one is made, so the values checked below
        // can only have come through the file.
        ApplicationSettings settings;
        settings.setInterfaceLanguage ("en-us");
        settings.setCheckUpdateOnStartup (false);
        settings.setTelemetryConsent (true);
        settings.setDisplayBackgroundImage (true);
        // The value differs from the default of 0.5, so a key lost on the way to the file or back
        // would show. The same holds for the gain of -1.5 against -3.0 and the 8 buffers against
        // 4.
        settings.setBackgroundTransparency (0.25);
        settings.setPlayheadFollowStatus (false);
        settings.setPlaybackResumeMode (false);
        settings.setRecordingOverwriteMode (false);
        settings.setRecordingQuantizationMode (ApplicationSettings::smart);
        settings.setMetronomeEnabled (true);
        settings.setMetronomeAlwaysOn (true);
        settings.setOverlaplessResizingMode (false);
        settings.setShowRenderingAnimation (false);
        settings.setEditorPasteBehavior (ApplicationSettings::pasteAtSamePositionOnScreen);
        settings.setResetPitchFromSingToManualMode (true);
        settings.setResetPitchFromManualToSingMode (false);
        settings.setInstantModeOnProjectCreation (false);
        // Ampersand and angle brackets have a meaning in XML, so this value comes back unchanged
        // only if it is escaped on writing.
        settings.setDefaultLyrics ("a & <b>");
        settings.setDefaultPitchMode ("rap");
        settings.setParameterEraseBehavior (true);
        settings.setParameterPointCreationAnchorSeparation (2822400000LL);
        settings.setParameterAutoCreateAnchors (false);
        settings.setParameterHidePointsInFreehandMode (false);
        settings.setParameterSimplifyFreehandStrokes (false);
        settings.setParameterSnapPointsToZero (false);
        settings.setSampleRate (48000);
        // A quarter of 48000 would be 12000. Storing 4800 shows that an explicit block size wins
        // over the derived one.
        settings.setBlockSize (4800);
        settings.setPlaybackBufferCapacity (8);
        settings.setLrsNumThreads (3);
        settings.setLrsThrottleMode (ApplicationSettings::performance);
        settings.setMasterGainDecibels (-1.5);
        settings.setRecentlyOpenedFiles (juce::File ("/songs/one.qlp"));
        settings.setScriptKeyMapping ("Tidy", { juce::KeyPress ('t', juce::ModifierKeys::altModifier, 0) });
        // The key map is itself markup, kept as text inside an attribute, with a line break in it.
        settings.getKeyboardSection().setProperty ("keyMapping", "<KEYMAPPINGS>\n</KEYMAPPINGS>", nullptr);
        ASSERT_TRUE (settings.saveToFile());
    }

    const auto text = settingsFile().loadFileAsString();
    // A raw line break in an attribute is turned into a space by an XML reader. The one in the key
    // map must therefore be written as a character reference, leaving line breaks in the file just
    // between its own lines.
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')); // line breaks inside values are escaped

    ApplicationSettings settings (true);
    EXPECT_FALSE (settings.getCheckUpdateOnStartup());
    EXPECT_EQ (settings.getTelemetryConsent(), ApplicationSettings::accepted);
    EXPECT_TRUE (settings.getDisplayBackgroundImage());
    EXPECT_EQ (settings.getBackgroundTransparency(), 0.25);
    EXPECT_FALSE (settings.getPlayheadFollowStatus());
    EXPECT_FALSE (settings.getPlaybackResumeMode());
    EXPECT_FALSE (settings.getRecordingOverwriteMode());
    EXPECT_EQ (settings.getRecordingQuantizationMode(), ApplicationSettings::smart);
    EXPECT_TRUE (settings.getMetronomeEnabled());
    EXPECT_TRUE (settings.getMetronomeAlwaysOn());
    EXPECT_FALSE (settings.getOverlaplessResizingMode());
    EXPECT_FALSE (settings.getShowRenderingAnimation());
    EXPECT_EQ (settings.getEditorPasteBehavior(), ApplicationSettings::pasteAtSamePositionOnScreen);
    EXPECT_TRUE (settings.getResetPitchFromSingToManualMode());
    EXPECT_FALSE (settings.getResetPitchFromManualToSingMode());
    EXPECT_FALSE (settings.getInstantModeOnProjectCreation());
    EXPECT_EQ (settings.getDefaultLyrics(), "a & <b>");
    EXPECT_EQ (settings.getDefaultPitchMode(), "rap");
    EXPECT_TRUE (settings.getParameterEraseBehavior());
    EXPECT_EQ (settings.getParameterPointCreationAnchorSeparation(), 2822400000LL);
    EXPECT_FALSE (settings.getParameterAutoCreateAnchors());
    EXPECT_FALSE (settings.getParameterHidePointsInFreehandMode());
    EXPECT_FALSE (settings.getParameterSimplifyFreehandStrokes());
    EXPECT_FALSE (settings.getParameterSnapPointsToZero());
    EXPECT_EQ (settings.getSampleRateAndBlockSize().sampleRate, 48000);
    EXPECT_EQ (settings.getSampleRateAndBlockSize().blockSize, 4800);
    EXPECT_EQ (settings.getPlaybackBufferCapacity(), 8);
    EXPECT_EQ (settings.getLrsNumThreads(), 3);
    EXPECT_EQ (settings.getLrsThrottleMode(), ApplicationSettings::performance);
    EXPECT_EQ (settings.getMasterGainDecibels(), -1.5);
    EXPECT_EQ (settings.getRecentlyOpenedFiles(), juce::Array<juce::File> { juce::File ("/songs/one.qlp") });
    EXPECT_EQ (settings.getScriptKeyMapping ("Tidy").getFirst(), juce::KeyPress ('t', juce::ModifierKeys::altModifier, 0));
    EXPECT_EQ (settings.getKeyboardSection().getProperty ("keyMapping").toString(), "<KEYMAPPINGS>\n</KEYMAPPINGS>");
}

// Style names come from voice data and become keys of the file.
TEST_F (ApplicationSettingsStore, StyleWeightsRoundTripWhateverTheStyleIsNamed)
{
    // These mix markup characters, quotes, a leading digit, non-ASCII letters and the empty name.
    // "A B" and "A_B" would share a key if spaces were simply replaced by underscores; their
    // weights, 0.625 and 0.75, would expose that.
    const char* names[] = { "R&B", "a<b>", "Soft Rock 2", "80s", "A B", "A_B", "x=\"y\" 'z'", "Caf\xc3\xa9", "\xe3\x82\xbd\xe3\x83\x95\xe3\x83\x88", "" };
    // Multiples of 0.125 are exact in binary, so the weights can be compared for equality after
    // the trip through text. None of them is 0.0, the fallback used when reading, so a missing key
    // cannot pass unnoticed.
    const auto weight = [] (int i) { return 0.125 * (i + 1); };
    {
        ApplicationSettings settings;
        settings.setDefaultLyrics ("lo");
        for (int i = 0; i < (int) std::size (names); ++i)
            settings.getEditorSection().setProperty (AutoPitchTuningLaunch::styleKey (juce::String::fromUTF8 (names[i])), weight (i), nullptr);
        ASSERT_TRUE (settings.saveToFile());
    }

    ApplicationSettings settings (true);
    // An empty problem text means that the load left nothing out, so the keys were readable as
    // written and needed no repair.
    EXPECT_TRUE (settings.takeLoadProblem().isEmpty());
    EXPECT_EQ (settings.getDefaultLyrics(), "lo");
    for (int i = 0; i < (int) std::size (names); ++i)
    {
        SCOPED_TRACE (names[i]);
        const auto key = AutoPitchTuningLaunch::styleKey (juce::String::fromUTF8 (names[i]));
        EXPECT_EQ (AutoPitchTuningLaunch::storedNumber (settings.getEditorSection(), key, 0.0), weight (i));
    }
    // Plain names keep the keys earlier versions stored.
    EXPECT_EQ (AutoPitchTuningLaunch::styleKey ("Soft Rock 2"), "autoPitchTuningStyle_Soft_Rock_2");
}

TEST_F (ApplicationSettingsStore, AKeyNoParserCanReadCostsOnlyItself)
{
    struct Case
    {
        const char* what;
        // Put into the file as it stands, without escaping.
        const char* attribute;
        const char* leftOut;
    };
    // The piece reported is what could not be read, which need not be the key as intended. In the
    // fifth case the characters up to the second quote form a proper attribute with the value
    // "y=", and what remains is 0.5 with a quote behind it.
    const Case cases[] = {
        { "an ampersand", "autoPitchTuningStyle_R&B=\"0.5\"", "autoPitchTuningStyle_R&B" },
        { "a less-than sign", "autoPitchTuningStyle_R<B=\"0.5\"", "autoPitchTuningStyle_R<B" },
        { "a tag's end inside", "autoPitchTuningStyle_A/>B=\"0.5\"", "autoPitchTuningStyle_A/>B" },
        { "a quote", "autoPitchTuningStyle_A\"B=\"0.5\"", "autoPitchTuningStyle_A\"B" },
        { "a name holding a value", "autoPitchTuningStyle_x=\"y=\"0.5\"", "0.5\"" },
        { "a broken reference in a value", "defaultPitchMode=\"a&b\"", "defaultPitchMode" },
    };
    settingsFile().getParentDirectory().createDirectory();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The broken attribute stands between good ones, and another element follows. A reader
        // that gave up at the bad spot would lose the improvisation value, the anchor switch or
        // the gain, which are checked below.
        ASSERT_TRUE (settingsFile().replaceWithText (juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<ApplicationSettings>\r\n"
                                                                  "  <Editor defaultLyrics=\"lo\" ")
                                                     + c.attribute
                                                     + " autoPitchTuningImprovisation=\"1.5\"\r\n"
                                                       "          parameterAutoCreateAnchors=\"0\"/>\r\n  <Audio masterGain=\"-6.0\"/>\r\n</ApplicationSettings>\r\n"));
        {
            // This scope has to close before the file is read again: the store writes its pending
            // save when it is destroyed.
            ApplicationSettings settings (true);
            EXPECT_EQ (settings.takeLoadProblem(), "Settings that could not be read were left out: " + juce::String (c.leftOut));
            EXPECT_EQ (settings.getDefaultLyrics(), "lo");
            EXPECT_EQ (AutoPitchTuningLaunch::storedNumber (settings.getEditorSection(), "autoPitchTuningImprovisation", 0.0), 1.5);
            EXPECT_FALSE (settings.getParameterAutoCreateAnchors());
            EXPECT_EQ (settings.getMasterGainDecibels(), -6.0);
            // In the last case the broken value belonged to this key, so the default applies. The
            // other cases never mention the key.
            EXPECT_EQ (settings.getDefaultPitchMode(), "sing");
            // A file that can be mended stays in place; moving it aside is for files that cannot
            // be read as a whole.
            EXPECT_FALSE (settingsFile().getSiblingFile ("settings.damaged.xml").exists());
            EXPECT_TRUE (settings.isSavePending()); // the file is mended
        }
        // Written again without the key, the file reads strictly, and the next start says nothing.
        EXPECT_NE (SafeXml::parse (settingsFile().loadFileAsString()), nullptr);
        // A second load finds the repaired file, so the message does not come back at each start,
        // and the values that were kept are still there.
        ApplicationSettings restarted (true);
        EXPECT_TRUE (restarted.takeLoadProblem().isEmpty());
        EXPECT_EQ (restarted.getMasterGainDecibels(), -6.0);
    }
}

TEST_F (ApplicationSettingsStore, ChangesAreSavedSoonAfterwardsAndWhenTheStoreGoes)
{
    {
        ApplicationSettings settings;
        settings.setDefaultLyrics ("lu");
        EXPECT_TRUE (settings.isSavePending());
        // The save is made from the message loop some time after the change, so the loop has to
        // run until the file appears.
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return settingsFile().existsAsFile(); }));
        EXPECT_TRUE (settingsFile().loadFileAsString().contains ("lu"));

        settings.setDefaultLyrics ("lo"); // left pending: the store writes it when it goes
    }
    ApplicationSettings reloaded (true);
    EXPECT_EQ (reloaded.getDefaultLyrics(), "lo");
}

TEST_F (ApplicationSettingsStore, ADamagedFileIsKeptAsideAndTheDefaultsServe)
{
    settingsFile().getParentDirectory().createDirectory();
    // The text breaks off inside a tag. There is no single key to leave out, so the whole file is
    // given up.
    ASSERT_TRUE (settingsFile().replaceWithText ("<ApplicationSettings><Editor defaultLyrics=\"x\""));

    // The constructor already loads here, and in doing so moves the damaged file away.
    ApplicationSettings settings (true);
    EXPECT_FALSE (settings.loadFromFile()); // already moved aside: nothing left to read
    const auto aside = settingsFile().getSiblingFile ("settings.damaged.xml");
    EXPECT_TRUE (aside.existsAsFile());
    EXPECT_TRUE (aside.loadFileAsString().startsWith ("<ApplicationSettings><Editor"));
    // The problem found by the constructor is still there to be taken; the second load, which
    // found no file, did not clear it.
    EXPECT_FALSE (settings.takeLoadProblem().isEmpty());

    EXPECT_EQ (settings.getDefaultLyrics(), "la");
    settings.setDefaultLyrics ("li"); // the store works again
    ASSERT_TRUE (settings.saveToFile());
    // A fresh store reads the value back, which shows that the new file took the place of the
    // damaged one.
    EXPECT_EQ (ApplicationSettings (true).getDefaultLyrics(), "li");
}

TEST_F (ApplicationSettingsStore, HostileFilesAreKeptAsideAndTheDefaultsServe)
{
    // The closing tags match the opening ones, so this text is well formed and its depth alone is
    // the reason to refuse it.
    std::string deep;
    for (int i = 0; i < 5000; ++i)
        deep += "<a>";
    for (int i = 0; i < 5000; ++i)
        deep += "</a>";
    struct Case
    {
        const char* what;
        // Held as bytes with a length, because the last case is not valid UTF-8 and would not
        // survive a conversion to juce::String and back.
        std::string bytes;
    };
    const Case cases[] = {
        { "a processing instruction inside an element", "<A><?x?>t</A>" },
        { "nesting 5,000 deep", deep },
        { "an entity declaration", "<!DOCTYPE A [<!ENTITY e \"x\">]><ApplicationSettings a=\"&e;\"/>" },
        { "a broken byte", "\xf0" },
    };
    settingsFile().getParentDirectory().createDirectory();
    const auto aside = settingsFile().getSiblingFile ("settings.damaged.xml");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (settingsFile().replaceWithData (c.bytes.data(), c.bytes.size()));
        // Made without loading, so that the result of the explicit load can be checked.
        ApplicationSettings settings;
        EXPECT_FALSE (settings.loadFromFile());
        juce::MemoryBlock kept;
        ASSERT_TRUE (aside.loadFileAsData (kept));
        // The file set aside has to match byte for byte: it is the user's original and not a
        // rewritten form of it.
        EXPECT_EQ (kept, juce::MemoryBlock (c.bytes.data(), c.bytes.size()));
        EXPECT_FALSE (settings.takeLoadProblem().isEmpty());
        EXPECT_EQ (settings.getDefaultLyrics(), "la");
        // Removed so that the next case cannot pass on the copy left by this one.
        aside.deleteFile();
    }
}

// Read at every start: something in the file's place that is no file is named, not waited on.
TEST_F (ApplicationSettingsStore, AFifoOrADeviceInPlaceOfTheFileIsNamedAndTheDefaultsServe)
{
    settingsFile().getParentDirectory().createDirectory();
    // Opening a FIFO for reading normally waits for a writer, and an endless device never reaches
    // its end. Reading either like a plain file would hang the start.
    for (const auto fifo : { true, false })
    {
        SCOPED_TRACE (fifo ? "FIFO" : "link to a device");
        settingsFile().deleteFile();
        ASSERT_TRUE (fifo ? ql::testing::makeFifo (settingsFile()) : ql::testing::makeEndlessFile (settingsFile()));
        const ql::testing::FifoRelease release ({ settingsFile() });
        ApplicationSettings settings;
        EXPECT_FALSE (settings.loadFromFile());
        EXPECT_FALSE (release.released()) << "the load waited on the FIFO";
        EXPECT_EQ (settings.takeLoadProblem(),
                   "\"" + settingsFile().getFullPathName() + "\" could not be read: it is no regular file. The defaults are used.");
        EXPECT_EQ (settings.getDefaultLyrics(), "la");
        settingsFile().deleteFile();
    }
}

TEST_F (ApplicationSettingsStore, ValuesOutsideTheirRangeGiveTheirDefaults)
{
    using Reader = std::function<double (const ApplicationSettings&)>;
    // The readers return double so that integers, 64-bit values and fractions fit one table. The
    // expected numbers are small enough for a double to hold the whole ones exactly.
    const Reader rate = [] (const ApplicationSettings& s) { return s.getSampleRateAndBlockSize().sampleRate; };
    const Reader block = [] (const ApplicationSettings& s) { return s.getSampleRateAndBlockSize().blockSize; };
    const Reader threads = [] (const ApplicationSettings& s) { return s.getLrsNumThreads(); };
    const Reader capacity = [] (const ApplicationSettings& s) { return s.getPlaybackBufferCapacity(); };
    const Reader scale = [] (const ApplicationSettings& s) { return s.getInterfaceScalingFactor(); };
    const Reader transparency = [] (const ApplicationSettings& s) { return s.getBackgroundTransparency(); };
    const Reader gain = [] (const ApplicationSettings& s) { return s.getMasterGainDecibels(); };
    const Reader anchors = [] (const ApplicationSettings& s) { return (double) s.getParameterPointCreationAnchorSeparation(); };
    const Reader simplicity = [] (const ApplicationSettings& s) { return s.getSmartQuantizationSimplicity(); };
    const Reader attack = [] (const ApplicationSettings& s) { return s.getAutoOrnamentationAttack(); };
    const Reader release = [] (const ApplicationSettings& s) { return s.getAutoOrnamentationRelease(); };
    const Reader silences = [] (const ApplicationSettings& s) { return s.getShortSilenceBeatPowerFraction(); };
    // Read from the runtime manager and not from the store, so these rows also check that a value
    // out of range is replaced before it is handed on.
    const Reader parallelism = [] (const ApplicationSettings&) { return LRS::DatabaseRuntimeManager::getInstance().getInferenceSettings().pipelineParallelism; };
    // The same rule as the default thread count, worked out here because it depends on the
    // machine.
    const double cores = juce::jmax (1, juce::SystemStats::getNumPhysicalCpus());
    struct Case
    {
        const char* section;
        const char* key;
        const char* text;
        Reader read;
        double expected;
    };
    // The order of the rows matters, as they share one store. The last sampleRate row leaves 48000
    // behind, which makes the derived block size 12000; with a rejected rate last it would be
    // 11025. Out of range does not mean the same for all keys: 1000 threads give the default, but
    // -3 is raised to 1. For the attack, 49 and 150.5 are refused while 135 is accepted.
    const Case cases[] = {
        { "LiveRender", "sampleRate", "0", rate, 44100 },
        { "LiveRender", "sampleRate", "-44100", rate, 44100 },
        { "LiveRender", "sampleRate", "1e12", rate, 44100 },
        { "LiveRender", "sampleRate", "fast", rate, 44100 },
        { "LiveRender", "sampleRate", "48000", rate, 48000 },
        { "LiveRender", "blockSize", "0", block, 12000 }, // a quarter of the rate above
        { "LiveRender", "blockSize", "-512", block, 12000 },
        { "LiveRender", "blockSize", "2147483647", block, 12000 },
        { "LiveRender", "blockSize", "480", block, 480 },
        { "LiveRender", "lrsNumThreads", "1000", threads, cores },
        { "LiveRender", "lrsNumThreads", "-3", threads, 1 },
        { "LiveRender", "playbackBufferCapacity", "100000", capacity, 4 },
        { "LiveRender", "playbackBufferCapacity", "-1", capacity, 4 },
        { "General", "interfaceScalingFactor", "0", scale, 1.0 },
        { "General", "interfaceScalingFactor", "nan", scale, 1.0 },
        { "Editor", "backgroundTransparency", "7", transparency, 0.5 },
        { "Audio", "masterGain", "1e308", gain, -3.0 },
        { "Editor", "parameterPointCreationAnchorSeparation", "-5", anchors, 88200000 },
        { "Editor", "parameterPointCreationAnchorSeparation", "99999999999999999999", anchors, 88200000 },
        { "Editor", "smartQuantizationRhythmicSimplicity", "-6", simplicity, 0.0 },
        { "Editor", "smartQuantizationRhythmicSimplicity", "1e40", simplicity, 0.0 }, // beyond a float
        { "Editor", "smartQuantizationRhythmicSimplicity", "simple", simplicity, 0.0 },
        { "Editor", "smartQuantizationRhythmicSimplicity", "-2.5", simplicity, -2.5 },
        { "Editor", "autoOrnamentationAttack", "49", attack, 80.0 },
        { "Editor", "autoOrnamentationAttack", "150.5", attack, 80.0 },
        { "Editor", "autoOrnamentationAttack", "135", attack, 135.0 },
        { "Editor", "autoOrnamentationRelease", "1e308", release, 80.0 },
        { "Editor", "autoOrnamentationRelease", "<b>", release, 80.0 },
        { "Editor", "shortSilenceBeatPowerFraction", "64", silences, 4 },
        { "Editor", "shortSilenceBeatPowerFraction", "-1", silences, 4 },
        { "HNNI", "pipelineParallelism", "100000", parallelism, 4 },
        { "HNNI", "pipelineParallelism", "0", parallelism, 4 },
    };
    ApplicationSettings settings;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + " = \"" + c.text + "\"");
        // Set as text, just as a loaded file supplies it, so the getters have to cope with words,
        // overflow and "nan" themselves.
        settings.getSection (c.section).setProperty (c.key, c.text, nullptr);
        EXPECT_EQ (c.read (settings), c.expected);
    }
}

TEST_F (ApplicationSettingsStore, MarkupStoredInAValueIsReadAsCarefullyAsTheFile)
{
    // Parsed by the framework's parser, this key map would never let the model finish starting.
    ApplicationSettings::deleteInstance();
    // The model takes its key map from the shared store, so the text has to be planted there
    // before the model is made.
    ApplicationSettings::getInstance().getKeyboardSection().setProperty ("keyMapping", "<A><?x?>t</A>", nullptr);
    {
        // The scope ends the model before the shared store is deleted below.
        ApplicationModel model (false);
        // The stored map is refused and the default keys stay, so the save command still has a
        // key.
        EXPECT_FALSE (model.getCommandManager()->getKeyMappings()->getKeyPressesAssignedToCommand (ApplicationCommands::fileSave).isEmpty());
    }
    // Takes the bad key map away from later tests. It happens while the temporary folder is in
    // force, because a store writes its pending changes when it goes.
    ApplicationSettings::deleteInstance();
}

TEST_F (ApplicationSettingsStore, AFailedSaveIsReportedAndKeepsNothingHalfWritten)
{
    struct Status : TopLevelMessageListener
    {
        Status() : TopLevelMessageListener (0) {}
        void handleMessage (ObjectPath, const juce::Message& event) override
        {
            if (auto* message = dynamic_cast<const ApplicationModel::EventStatusBarMessage*> (&event))
                texts.add (message->text);
        }
        // The texts are kept, and not just counted, so that the wording can be checked.
        juce::StringArray texts;
    } status;

    // A regular file where the settings folder should be.
    ASSERT_TRUE (ApplicationPaths::getSettingsFolder().replaceWithText ("in the way"));
    ApplicationSettings settings;
    // The settings folder cannot be created while a file holds its name, so the save fails at its
    // first step.
    EXPECT_FALSE (settings.saveToFile());
    // The return value tells the caller at once, but the status text is posted and arrives when
    // the message loop runs.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return status.texts.size() > 0; }));
    EXPECT_TRUE (status.texts[0].startsWith ("Settings could not be saved"));
}

TEST_F (ApplicationSettingsStore, WorkersReadACopyAndCreateNothing)
{
    ApplicationSettings settings;
    settings.setSampleRate (22050); // creates "LiveRender" on the message thread
    juce::String lyrics;
    int rate = 0;
    std::thread worker ([&] {
        // No Editor section exists yet, so the worker has to get the default without creating one.
        lyrics = settings.getDefaultLyrics();
        rate = settings.getSampleRateAndBlockSize().sampleRate;
    });
    // Joining before the results are read means that the two variables need no lock.
    worker.join();
    EXPECT_EQ (lyrics, "la");
    EXPECT_EQ (rate, 22050);
    // Had the getter created the missing section, the worker would have changed a tree that
    // belongs to the message thread; juce::ValueTree does no locking of its own.
    EXPECT_FALSE (settings.getSnapshot().getChildWithName ("Editor").isValid()); // the worker made no section
}

TEST_F (ApplicationSettingsStore, AppliersReachingTheStoreDuringItsCreationGetIt)
{
    // Any shared store left by an earlier test goes first, so that the next access really creates
    // one.
    ApplicationSettings::deleteInstance();
    ApplicationSettings* seenDuringLoad = nullptr;
    // Called while the store is still being created, this asks for the instance again. It must get
    // the object under construction; starting another creation would recurse or leave two stores.
    ApplicationSettings::setThemeApplier ([&] { seenDuringLoad = &ApplicationSettings::getInstance(); });
    auto& store = ApplicationSettings::getInstance();
    // The applier refers to a local variable, so it must be removed before the test returns.
    ApplicationSettings::setThemeApplier (nullptr);
    // The pointer starts as null, so this also fails if the applier was never called.
    EXPECT_EQ (seenDuringLoad, &store);
    ApplicationSettings::deleteInstance();
}
