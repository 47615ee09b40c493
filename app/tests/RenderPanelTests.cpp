// The render panel in the real window, worked as a user works it: opened from the launch bar,
// the destination and file name typed, rows ticked, the bounce started with its button, and the
// files it writes compared with the project. Also what the panel says when a bounce cannot start,
// was aborted or did not sing what the project asks for.
#include "app/StudioDialogs.h"
#include "app/tests/DialogTestSupport.h"
#include "app/tests/StudioWindowFixture.h"
#include "render/scheduling/ProjectBouncer.h"
#include "render/scheduling/ProjectManager.h"
#include "ui/panels/SidePanelLaunchBar.h"
#include "ui/panels/render/RenderPanel.h"
#include "ui/toolkit/UIResourceManager.h"
#include "ui/toolkit/UIResourceManager.h"

namespace
{
using namespace window_test;

class RenderPanelWindow : public StudioWindow
{
protected:
    void SetUp() override
    {
        StudioWindow::SetUp();
        destination = folder.getFile().getChildFile ("bounced");
        track (0).name = "Lead";
        // Lead sings the first two seconds, Harmony the two after: each file shows its own.
        for (int i = 0; i < 4; ++i)
            track (0).mainGroup.addNote (makeNote (i * quarter, quarter, 60 + i), -1, false);
        auto* harmony = project().getTrack (project().addTrack (std::make_unique<Track>(), -1, false));
        harmony->name = "Harmony";
        for (int i = 4; i < 8; ++i)
            harmony->mainGroup.addNote (makeNote (i * quarter, quarter, 64 + i), -1, false);
        settle();
    }
    void TearDown() override
    {
        StudioWindow::TearDown();
        UIResourceManager::deleteInstance(); // the browse button's folder drawing
    }

    RenderPanel& openPanel()
    {
        const auto& types = SidePanelItemType::getRegisteredTypes();
        const auto index = types.indexOf (&RenderPanelModel::itemType);
        mouse->click (inWindow (*main().getLaunchBar()->getButton (index)));
        settle();
        auto* panel = findPanel();
        EXPECT_NE (panel, nullptr);
        return *panel;
    }
    RenderPanel* findPanel()
    {
        for (const auto& list : main().getSidePanels())
            for (const auto& component : list)
                if (auto* panel = dynamic_cast<RenderPanel*> (component.get()))
                    return panel;
        return nullptr;
    }
    // Scrolls the control into the panel's view and clicks it.
    void clickControl (RenderPanel& panel, juce::Component& control, juce::Point<int> at = {})
    {
        auto& viewport = panel.getContentViewport();
        const auto inStack = viewport.getViewedComponent()->getLocalPoint (&control, juce::Point<int>());
        if (inStack.y < viewport.getViewPositionY() || inStack.y + control.getHeight() > viewport.getViewPositionY() + viewport.getViewHeight())
            viewport.setViewPosition (0, inStack.y - 60);
        settle();
        clickAt (at == juce::Point<int>() ? inWindow (control) : inWindow (control, at));
    }
    void typeInto (RenderPanel& panel, juce::TextEditor& field, const juce::String& text)
    {
        clickControl (panel, field);
        pressKey (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
        for (auto c : text)
            window->getPeer()->handleKeyPress (juce::KeyPress ((int) c, {}, c));
        settle();
    }
    void tickRow (RenderPanel& panel, int row)
    {
        auto* item = panel.getTrackSelector().getRow (row);
        ASSERT_NE (item, nullptr) << row;
        clickControl (panel, item->getTickBox());
    }
    bool awaitIdle (RenderPanel& panel)
    {
        return ql::testing::runMessageLoopUntil (
            [&] { return panel.getBounceButton().getButtonText() == "Bounce to Files" && ! panel.isCurrentlyModal (false); }, 60000);
    }
    // Bounces into the destination and awaits the box its end shows (null when none came): the
    // box and its text.
    std::pair<CustomModalDialog*, juce::String> bounceToTheBoxAtItsEnd()
    {
        auto& panel = openPanel();
        typeInto (panel, panel.getDestinationField(), destination.getFullPathName());
        clickControl (panel, panel.getBounceButton());
        EXPECT_TRUE (awaitIdle (panel));
        auto* box = dialog_test::awaitModalDialog();
        return { box, dialog_test::messageBoxesShown().joinIntoString ("") };
    }
    juce::AudioBuffer<float> readWav (const juce::String& name)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (destination.getChildFile (name).createInputStream().release(), true));
        juce::AudioBuffer<float> audio;
        if (reader == nullptr)
        {
            ADD_FAILURE() << "no WAV file " << name;
            return audio;
        }
        audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        return audio;
    }

    juce::File destination;
};

TEST_F (RenderPanelWindow, BouncesTheTickedTracksAndTheMixDownToFilesThatMatchTheProject)
{
    auto& panel = openPanel();
    typeInto (panel, panel.getDestinationField(), destination.getFullPathName());
    typeInto (panel, panel.getFileNameField(), "song");
    EXPECT_EQ (project().getRenderConfig().destination, destination.getFullPathName());
    EXPECT_EQ (project().getRenderConfig().filename, "song");

    clickControl (panel, panel.getUnselectAllButton());
    EXPECT_FALSE (project().getRenderConfig().exportMixDown);
    for (int row : { 0, 1, 2 })
        tickRow (panel, row);
    EXPECT_TRUE (project().getRenderConfig().exportMixDown);
    EXPECT_TRUE (track (0).renderEnabled && track (1).renderEnabled);
    screenshot (panel, "render-panel-ticked");

    clickControl (panel, panel.getBounceButton());
    ASSERT_TRUE (awaitIdle (panel));
    screenshot (panel, "render-panel-after-bounce");
    EXPECT_TRUE (answers->warnings.isEmpty()) << answers->warnings.joinIntoString ("\n");
    EXPECT_TRUE (forwarded.texts.joinIntoString ("\n").contains (destination.getFullPathName()));
    // Nothing was there to replace; the end names every file written.
    EXPECT_TRUE (answers->questions.isEmpty()) << answers->questions.joinIntoString ("\n");
    ASSERT_EQ (answers->notices.size(), 1);
    for (const auto* name : { "song_MixDown.wav", "song_Lead.wav", "song_Harmony.wav" })
        EXPECT_TRUE (answers->notices[0].contains (destination.getChildFile (name).getFullPathName())) << answers->notices[0];

    const auto mix = readWav ("song_MixDown.wav"), lead = readWav ("song_Lead.wav"), harmony = readWav ("song_Harmony.wav");
    // The project's rendered length at the export rate (here the render rate), in the bouncer's
    // whole slices.
    const auto rendered = model->getProjectManager()->getBouncer().getSource().getTotalLength();
    ASSERT_GT (rendered, (juce::int64) (4.0 * 44100));
    const auto slice = (juce::int64) LRS::ProjectBouncer::sliceLength;
    const auto length = (rendered + slice - 1) / slice * slice;
    for (const auto* audio : { &mix, &lead, &harmony })
    {
        EXPECT_EQ (audio->getNumSamples(), length);
        EXPECT_EQ (audio->getNumChannels(), 1);
    }
    if (mix.getNumSamples() != length || lead.getNumSamples() != length || harmony.getNumSamples() != length)
        return;

    // Each track sings where its notes are and is silent where the other's are; the mix-down
    // is the two together.
    const auto half = (int) (2.0 * 44100);
    EXPECT_GT (lead.getRMSLevel (0, 4410, half - 8820), 0.01f);
    EXPECT_LT (lead.getMagnitude (0, half + 8820, half - 17640), 0.001f);
    EXPECT_GT (harmony.getRMSLevel (0, half + 4410, half - 8820), 0.01f);
    EXPECT_LT (harmony.getMagnitude (0, 0, half - 8820), 0.001f);
    float worst = 0.0f;
    for (int i = 0; i < (int) length; ++i)
        worst = std::max (worst, std::abs (mix.getSample (0, i) - lead.getSample (0, i) - harmony.getSample (0, i)));
    EXPECT_LT (worst, 3.0f / 32768.0f);
    EXPECT_FALSE (destination.getChildFile ("song_Harmony_2.wav").exists());
}

TEST_F (RenderPanelWindow, SaysWhyABounceCannotStartAndReportsNoSuccessForAnAbortedOne)
{
    auto& panel = openPanel();
    typeInto (panel, panel.getDestinationField(), destination.getFullPathName());
    clickControl (panel, panel.getSelectAllButton());

    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        const char* expected;
    };
    const Case cases[] = {
        { "two ticked tracks of one name", [&] { track (1).name = "Lead"; }, "Tracks with the same name cannot be bounced at the same time" },
        // A file stands where the folder would be made (a read-only folder would not stop root).
        { "a folder that cannot be made",
          [&] {
              track (1).name = "Harmony";
              destination.replaceWithText ("not a folder");
          },
          "Cannot create the folder" },
        { "a folder where a file goes",
          [&] {
              destination.deleteFile();
              destination.getChildFile ("untitled_Lead.wav").createDirectory();
          },
          "is a folder" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        answers->warnings.clear();
        c.arrange();
        clickControl (panel, panel.getBounceButton());
        ASSERT_EQ (answers->warnings.size(), 1);
        EXPECT_TRUE (answers->warnings[0].contains (c.expected)) << answers->warnings[0];
        EXPECT_EQ (panel.getBounceButton().getButtonText(), "Bounce to Files");
        EXPECT_FALSE (panel.isCurrentlyModal (false));
        EXPECT_TRUE (panel.getSelectAllButton().isEnabled());
    }
    destination.getChildFile ("untitled_Lead.wav").deleteFile();
    for (const auto& file : destination.findChildFiles (juce::File::findFiles, false, "*.wav"))
        ADD_FAILURE() << "left behind: " << file.getFullPathName();

    // Aborted at once: nothing replaced, no success reported, idle again.
    answers->warnings.clear();
    forwarded.texts.clear();
    clickControl (panel, panel.getBounceButton());
    EXPECT_TRUE (panel.isCurrentlyModal (false));
    EXPECT_FALSE (panel.getSelectAllButton().isEnabled());
    clickControl (panel, panel.getBounceButton());
    ASSERT_TRUE (awaitIdle (panel));
    EXPECT_TRUE (answers->warnings.isEmpty());
    const auto status = forwarded.texts.joinIntoString ("\n");
    EXPECT_TRUE (status.contains ("aborted")) << status;
    EXPECT_FALSE (status.contains ("Bounced to")) << status;

    // A stored format the boxes do not offer shows no item and stays stored.
    project().getRenderConfig().bitDepth = 20;
    project().getRenderConfig().sampleRate = 22050;
    project().getRenderConfig().sendEvent (std::make_unique<Project::RenderConfiguration::EventChanged>());
    EXPECT_EQ (panel.getBitDepthBox().getSelectedId(), 0);
    EXPECT_EQ (panel.getSampleRateBox().getSelectedId(), 0);
    EXPECT_EQ (project().getRenderConfig().bitDepth, 20);

    // With nothing rendering and no bounce the panel's timer sleeps; an edit wakes it.
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! panel.isTicking(); }));
    track (1).mainGroup.addNote (makeNote (8 * quarter, quarter, 70), -1, false);
    EXPECT_TRUE (panel.isTicking());
}
// A track whose voice is gone (uninstalled, or replaced by an update) is bounced with the default
// tone; the end does not call that a finished song: its box, answered here, names the track and
// why, and still the files written.
TEST_F (RenderPanelWindow, ABounceThatDidNotSingTheVoiceAskedForSaysWhichTrackAndWhy)
{
    model->setDialogs (std::make_unique<StudioDialogs> (window.getComponent()));
    auto voice = track (0).mainRef.database;
    voice.name = "Aria";
    track (0).mainRef.setDatabase (voice, false);
    settle();
    const auto [box, text] = bounceToTheBoxAtItsEnd();
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (text.startsWith ("The bounce has finished, but it does not sing all that the project asks for:\n\n"
                                  "Track \"Lead\" was sung by the default tone instead of its voice: the voice \"Aria\" is not installed.\n\n"
                                  "It wrote:\n\n"))
        << text;
    EXPECT_FALSE (text.contains ("Harmony")) << text;
    EXPECT_TRUE (text.contains (destination.getChildFile ("untitled_MixDown.wav").getFullPathName())) << text;
    screenshot (*box, "bounce-not-sung");
    dialog_test::press (*box, "OK");
    EXPECT_TRUE (readWav ("untitled_MixDown.wav").getMagnitude (0, 0, 44100) > 0.01f) << "the tone sings meanwhile";
}

// Notes that overlap others are not sung: the end of the bounce names them as it names the notes
// a voice cannot sing, with the track, the note, its time and why.
TEST_F (RenderPanelWindow, ABounceNamesTheNotesItLeftSilentBecauseTheyOverlap)
{
    model->setDialogs (std::make_unique<StudioDialogs> (window.getComponent()));
    auto overlapping = makeNote (quarter + quarter / 2, quarter, 70);
    overlapping->lyrics = "how";
    track (0).mainGroup.addNote (std::move (overlapping), -1, false);
    settle();
    const auto [box, text] = bounceToTheBoxAtItsEnd();
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (text.startsWith ("The bounce has finished, but it does not sing all that the project asks for:\n\n"
                                  "Track \"Lead\" left 3 notes silent because they overlap others (the first, note 2 \"la\" at 0.50 s: it overlaps "
                                  "note 3 \"how\").\n\nIt wrote:\n\n"))
        << text;
    screenshot (*box, "bounce-overlapping-notes");
    dialog_test::press (*box, "OK");
}

// A bounce that would replace a file asks first, naming it: a refusal leaves the file as it was
// and starts nothing; after a yes the new take replaces it and the end says so.
TEST_F (RenderPanelWindow, AFileThatExistsIsReplacedOnlyAfterTheUserSaysSo)
{
    auto& panel = openPanel();
    typeInto (panel, panel.getDestinationField(), destination.getFullPathName());
    typeInto (panel, panel.getFileNameField(), "song");
    clickControl (panel, panel.getUnselectAllButton());
    tickRow (panel, 0); // the mix-down alone
    const auto mixDown = destination.getChildFile ("song_MixDown.wav");
    ASSERT_TRUE (destination.createDirectory());
    ASSERT_TRUE (mixDown.replaceWithText ("the take of yesterday"));

    answers->answer = 0;
    clickControl (panel, panel.getBounceButton());
    ASSERT_EQ (answers->questions.size(), 1);
    EXPECT_TRUE (answers->questions[0].contains ("exists already")) << answers->questions[0];
    EXPECT_TRUE (answers->questions[0].contains (mixDown.getFullPathName())) << answers->questions[0];
    EXPECT_EQ (panel.getBounceButton().getButtonText(), "Bounce to Files");
    EXPECT_FALSE (panel.isCurrentlyModal (false));
    EXPECT_EQ (mixDown.loadFileAsString(), "the take of yesterday");
    EXPECT_TRUE (answers->notices.isEmpty());

    answers->answer = 1;
    clickControl (panel, panel.getBounceButton());
    ASSERT_TRUE (awaitIdle (panel));
    EXPECT_EQ (answers->questions.size(), 2);
    EXPECT_TRUE (answers->warnings.isEmpty()) << answers->warnings.joinIntoString ("\n");
    EXPECT_GT (readWav ("song_MixDown.wav").getNumSamples(), 0);
    ASSERT_EQ (answers->notices.size(), 1);
    EXPECT_TRUE (answers->notices[0].contains ("finished")) << answers->notices[0];
    EXPECT_TRUE (answers->notices[0].contains (mixDown.getFullPathName())) << answers->notices[0];
}

// The default destination ("./") and name ("untitled") write beside the project file, or into the
// user's home for a project never saved; never into the folder the studio was started from.
TEST_F (RenderPanelWindow, ARelativeDestinationIsTakenFromTheProjectsFolderOrTheHome)
{
    const auto home = folder.getFile().getChildFile ("home"), startedIn = folder.getFile().getChildFile ("started-in");
    const auto songs = folder.getFile().getChildFile ("songs");
    for (const auto& f : { home, startedIn, songs })
        f.createDirectory();
    const auto previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    const auto previousDirectory = juce::File::getCurrentWorkingDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    startedIn.setAsCurrentWorkingDirectory();

    auto& panel = openPanel();
    EXPECT_EQ (panel.getDestinationField().getText(), "./");
    clickControl (panel, panel.getUnselectAllButton());
    tickRow (panel, 0); // the mix-down alone
    struct Case
    {
        const char* what;
        juce::String projectFile;
        juce::File expectedFolder;
    };
    const Case cases[] = {
        { "never saved", {}, home },
        { "saved", songs.getChildFile ("a.qlp").getFullPathName(), songs },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        project().filePath = c.projectFile;
        clickControl (panel, panel.getBounceButton());
        ASSERT_TRUE (awaitIdle (panel));
        EXPECT_TRUE (answers->warnings.isEmpty()) << answers->warnings.joinIntoString ("\n");
        EXPECT_TRUE (c.expectedFolder.getChildFile ("untitled_MixDown.wav").existsAsFile());
        EXPECT_TRUE (startedIn.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
    }

    previousDirectory.setAsCurrentWorkingDirectory();
    setenv ("HOME", previousHome.toRawUTF8(), 1);
}
} // namespace
