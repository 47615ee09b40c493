/*
 * Drives a model without devices through calls that a window, a menu command or a MIDI device
 * would make, then checks the forwarded events, the logged dialogs and the stored settings. A
 * check directly after a call proves that the effect was immediate; effects that come through the
 * message loop are awaited by running that loop until a condition holds. Several tests destroy the
 * fixture's model and make a second one to see what the first left in the settings. Musical time
 * counts 705600000 units to a quarter, and at 120 quarters per minute one second is two quarters.
 */
#include "appmodel/ApplicationCommands.h"
#include "appmodel/MainMenuModel.h"
#include "appmodel/SilentAudioDevice.h"
#include "appmodel/tests/ApplicationModelTestSupport.h"
#include "render/scheduling/ProjectAudioSource.h"
#include "render/scheduling/ProjectBouncer.h"
#include "render/scheduling/ProjectManager.h"
#include "render/scheduling/Scheduler.h"
#include "scripting/manager/ScriptManager.h"
#include "tools/testing/LanguageData.h"
#include "tools/testing/MessageLoop.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

using ql::testing::ApplicationModelFixture;
using ql::testing::Forwarded;

namespace
{
using Registry = ApplicationModelFixture;

// Turns a hang of the message thread into a failure: past the time limit the run is aborted
// with a message instead of stalling until the session ends.
class Watchdog
{
public:
    // The thread starts waiting inside the initialiser list, so the time limit runs from
    // construction. The string behind what is kept as a pointer and must outlive the watchdog; the
    // tests pass literals.
    Watchdog (int ms, const char* what)
        : thread ([this, ms, what] {
              std::unique_lock<std::mutex> lock (mutex);
              // The predicate is tested before the first sleep and after every wake-up, so a
              // finish signalled before this thread got here is not missed and a spurious wake-up
              // does not count as one. The result is false when the time has passed with finished
              // still unset.
              if (! done.wait_for (lock, std::chrono::milliseconds (ms), [this] { return finished; }))
              {
                  std::fprintf (stderr, "Watchdog: %s did not finish within %d ms\n", what, ms);
                  // A failed expectation would not help here: the hung thread would still have to
                  // return before the test could end.
                  std::abort();
              }
          })
    {
    }
    // Reaching the end of the enclosing block is what reports success, so the watched call must
    // sit in the same block as the watchdog.
    ~Watchdog()
    {
        {
            // The flag is set under the mutex because the waiting thread reads it under the same
            // mutex; without the lock, the change could fall between its test and its sleep, and
            // the notification would be lost.
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }
        done.notify_all();
        // A std::thread that is still joinable when destroyed terminates the process, and the
        // waiting thread uses the members until it returns.
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    // Declared last because members are initialised in declaration order: the mutex, the condition
    // and the flag must exist before the thread's function touches them.
    std::thread thread;
};

// A non-null device marker: the model only tests whether a message came from a device.
juce::MidiInput* someDevice()
{
    // Static, so the address stays valid after the return and is the same for each call. There is
    // no MidiInput behind it, so the pointer may be compared with null but not dereferenced.
    static int marker = 0;
    return reinterpret_cast<juce::MidiInput*> (&marker);
}
} // namespace

// The fixture makes its own model directly, not through getOrCreate, which is why the registry can
// still start without a current model here.
TEST_F (Registry, ScopesFindModelsAndDestroyingLeavesNothingDangling)
{
    EXPECT_FALSE (ApplicationModel::hasCurrent());
    EXPECT_EQ (ApplicationModel::getCurrent(), nullptr);

    // Asking for a known number gives the same model back, while find creates nothing: number 2
    // was not asked for before and stays null.
    auto* a = ApplicationModel::getOrCreate (0);
    auto* b = ApplicationModel::getOrCreate (1);
    EXPECT_EQ (ApplicationModel::getOrCreate (0), a);
    EXPECT_EQ (ApplicationModel::find (1), b);
    EXPECT_EQ (ApplicationModel::find (2), nullptr);
    {
        ApplicationModel::ScopedCurrent outer (a);
        {
            ApplicationModel::ScopedCurrent inner (b);
            EXPECT_EQ (ApplicationModel::getCurrent(), b);
        }
        EXPECT_EQ (ApplicationModel::getCurrent(), b); // the inner model stays until the outer scope ends
        EXPECT_TRUE (ApplicationModel::hasCurrent());
    }
    EXPECT_EQ (ApplicationModel::getCurrent(), nullptr);

    // Each model is destroyed while a scope still refers to it, so the scope's end comes after the
    // model is gone and has to cope with that.
    for (auto* m : { a, b })
    {
        ApplicationModel::ScopedCurrent scope (m);
        ApplicationModel::destroyCurrent();
        EXPECT_FALSE (ApplicationModel::hasCurrent());
        EXPECT_EQ (ApplicationModel::getCurrent(), nullptr); // neither the freed model nor a new one
    }
    EXPECT_EQ (ApplicationModel::find (0), nullptr);
}

// The second argument selects the path: with false the listener has the text when the call
// returns, with true it gets it from the message loop. The check that "later" is absent therefore
// has to come before the loop runs.
TEST_F (ApplicationModelFixture, ForwardsStatusMessagesAtOnceOrLater)
{
    forwarded.texts.clear();
    model->postStatusBarMessage ("now", false);
    model->postStatusBarMessage ("later", true);
    EXPECT_TRUE (forwarded.texts.contains ("now"));
    EXPECT_FALSE (forwarded.texts.contains ("later"));
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return forwarded.texts.contains ("later"); }));
}

TEST_F (ApplicationModelFixture, ANewProjectIsRenderedPlayedAndEditedThroughTheModel)
{
    ASSERT_NE (model->getProjectManager(), nullptr);
    EXPECT_EQ (&model->getProjectManager()->getProject(), &project());
    EXPECT_EQ (model->getCurrentTrack(), project().getTrack (0));
    EXPECT_EQ (model->getBlickBasedEditorModel()->getCurrentTrack(), project().getTrack (0));
    // makeModel adds the listener before it calls newProject, so this one change is the first
    // project's. The flag is true for a new project and false when the render system restarts with
    // the same one.
    EXPECT_EQ (forwarded.projectChanges, std::vector<bool> { true });
    EXPECT_FALSE (model->hasUnsavedChanges());

    // The undo record is opened before the rename, so that the rename has a record to belong to
    // and canUndo turns true.
    project().getTrack (0)->newUndoRecord();
    project().getTrack (0)->setName ("Lead", true);
    EXPECT_TRUE (model->hasUnsavedChanges());
    EXPECT_TRUE (model->canUndo());
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return forwarded.texts.contains ("Project loaded."); }));
}

TEST_F (ApplicationModelFixture, TheEditorsTimeRangeReachesPastTheEndAndThePlayhead)
{
    constexpr int64_t quarter = 705600000;
    auto note = std::make_unique<Note>();
    note->duration = 4 * quarter;
    project().getTrack (0)->mainGroup.addNote (std::move (note), -1, false);
    // The note ends at 4 quarters and the expected range reaches 100 quarters further, to 104. The
    // end is updated through the message loop, hence the wait.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return model->getEditorTimeEnd() == 104 * quarter; }));

    // Returns the upper limits of the editor and the arrangement together, so that one comparison
    // shows whether both views follow the model.
    const auto limitsOfBothViews = [&] {
        return std::make_pair (model->getBlickBasedEditorModel()->getCoordinateSystem().getTimeLimits().second,
                               model->getArrangementViewModel()->getCoordinateSystem().getTimeLimits().second);
    };
    EXPECT_EQ (limitsOfBothViews(), std::make_pair (104.0 * quarter, 104.0 * quarter));

    model->getPlaybackModel().seek (true, true, 100.0); // 200 quarters at 120 per minute
    // 100 s is 200 quarters, and the range reaches 10 quarters past the playhead, to 210. That is
    // beyond the 104 the note asks for, so the playhead now decides.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return model->getEditorTimeEnd() == 210 * quarter; }));
    EXPECT_EQ (model->getLastPlayheadBlick(), 200 * quarter);
    EXPECT_EQ (limitsOfBothViews(), std::make_pair (210.0 * quarter, 210.0 * quarter));

    // Less than an eighth of a quarter further is not worth a redraw of the views.
    model->getPlaybackModel().seek (true, true, 100.03);
    // 100.03 s is 200.06 quarters, so the model's end moves by 0.06 of a quarter. That is below
    // 0.125, so the model's own value grows while the limits of both views stay at 210.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return model->getEditorTimeEnd() > 210 * quarter; }));
    EXPECT_EQ (limitsOfBothViews(), std::make_pair (210.0 * quarter, 210.0 * quarter));
}

TEST_F (ApplicationModelFixture, RenderingFollowsWhatTheEditorShows)
{
    constexpr int64_t quarter = 705600000;
    auto note = std::make_unique<Note>();
    note->duration = 200 * quarter; // 100 s at 120 per minute
    note->lyrics = "a";
    project().getTrack (0)->mainGroup.addNote (std::move (note), -1, false);
    auto& view = model->getBlickBasedEditorModel()->getCoordinateSystem();
    // The limits reach to 400 quarters, so the furthest scroll below, 160 quarters plus the 20 in
    // view, stays well inside them.
    view.setTimeLimits (0.0, 400.0 * quarter);
    view.setWidth (800.0);
    // 800 of width at 40 per quarter shows 20 quarters, a tenth of the 200-quarter note.
    view.setTimeScale (40.0 / quarter); // 20 quarters in view

    const auto visibleChunks = [&] {
        auto* group = model->getProjectManager()->getGroupManager (0, 0);
        // Until the group has a manager the range is empty, which the wait below treats as not
        // ready.
        return group != nullptr ? group->getVisibleRange() : juce::Range<int>();
    };
    // Each scroll moves the chunks rendered first along with the view, a tenth of the group.
    int previousStart = -1;
    // The positions increase, so each pass can tell a new range from the one left by the pass
    // before. Starting from -1 lets the first pass accept a range that begins at chunk 0.
    for (const auto leftQuarter : { 0, 100, 160 })
    {
        SCOPED_TRACE (leftQuarter);
        view.setTimeLeft ((double) leftQuarter * quarter);
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] {
            const auto chunks = visibleChunks();
            return ! chunks.isEmpty() && chunks.getStart() > previousStart;
        }));
        const auto total = model->getProjectManager()->getGroupManager (0, 0)->getNumChunks();
        // The view covers a tenth of the group; a limit of a fifth leaves room for chunks that are
        // partly in view and still fails if the whole group were marked visible.
        EXPECT_LT (visibleChunks().getLength(), total / 5);
        // The range begins at the first chunk exactly when the view is at the left edge; at 100
        // quarters it has to begin further in.
        EXPECT_EQ (leftQuarter == 0, visibleChunks().getStart() == 0);
        previousStart = visibleChunks().getStart();
    }
}

// The menu bar's texts come from the translation of the moment.
TEST_F (ApplicationModelFixture, ALanguageChangeRebuildsTheMenuBar)
{
    struct Rebuilds : juce::MenuBarModel::Listener
    {
        void menuBarItemsChanged (juce::MenuBarModel*) override { ++count; }
        void menuCommandInvoked (juce::MenuBarModel*, const juce::ApplicationCommandTarget::InvocationInfo&) override {}
        int count = 0;
    } rebuilds;
    auto& menus = *model->getMainMenuModel();
    // Delivers what the setup has posted before the listener is added, so that an earlier menu
    // change is not counted as the answer to the language change.
    ASSERT_TRUE (ql::testing::dispatchPostedMessages());
    menus.addListener (&rebuilds);
    ApplicationSettings::getInstance().setInterfaceLanguage ("ja-jp");
    // An expectation and not an assertion, so that a failure still reaches the removal below. The
    // listener is a local that goes before the model does.
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return rebuilds.count > 0; }));
    menus.removeListener (&rebuilds);
}

// Scripts name themselves and translate their texts in the interface language.
TEST_F (ApplicationModelFixture, ALanguageChangeReadsTheScriptsAgain)
{
    auto& scripts = model->getScriptManager();
    // Counted before the script is written, since the test expects exactly one more item, whatever
    // was there at the start.
    const auto before = scripts.getNumItems();
    const auto file = ApplicationPaths::getScriptsFolder().getChildFile ("added.js");
    ASSERT_TRUE (file.create());
    ASSERT_TRUE (file.replaceWithText ("function getClientInfo() { return { name: 'Added' }; }\nfunction main() {}\n"));
    // The file has to be complete by now: the language change is what sets off the new reading of
    // the folder.
    ApplicationSettings::getInstance().setInterfaceLanguage ("ja-jp");
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return scripts.getNumItems() == before + 1; }));
}

// The incoming project's one track is made instrumental, so it holds no track to sing on. The
// model has to add a second track and make that one current.
TEST_F (ApplicationModelFixture, AProjectOfInstrumentalTracksOnlyGetsASingingTrack)
{
    auto incoming = std::make_unique<Project>();
    incoming->getTrack (0)->mainRef.isInstrumental = true;
    model->setProject (std::move (incoming), false);
    ASSERT_EQ (project().getNumTracks(), 2);
    EXPECT_EQ (model->getCurrentTrack(), project().getTrack (1));
    EXPECT_FALSE (model->getCurrentTrack()->mainRef.isInstrumental);
}

TEST_F (ApplicationModelFixture, TheCurrentTrackFollowsAddedAndRemovedTracks)
{
    auto* first = project().getTrack (0);
    auto instrumental = std::make_unique<Track> (&project());
    instrumental->mainRef.isInstrumental = true;
    project().addTrack (std::move (instrumental), -1, false);
    EXPECT_EQ (model->getCurrentTrack(), first); // an instrumental track does not take over

    // addTrack returns the index of the new track, which serves both to look it up and to remove
    // it again. A singing track, unlike the instrumental one, becomes current when added.
    const auto second = project().addTrack (std::make_unique<Track> (&project()), -1, false);
    EXPECT_EQ (model->getCurrentTrack(), project().getTrack (second));

    project().removeTrack (second, false);
    EXPECT_EQ (model->getCurrentTrack(), first); // the nearest singing track before it
    project().removeTrack (0, false);
    EXPECT_EQ (model->getCurrentTrack(), nullptr); // only the instrumental track is left
}

// The model's lyrics processor converts an opened project in the background, re-converts an
// edited lyric, and its table is the one the render manager reads, also after a restart.
TEST_F (ApplicationModelFixture, LyricsOfAnOpenedProjectAreConvertedAndFollowEdits)
{
    // The expected phonemes come from these dictionaries, so without them the test stops here and
    // does not wait for a conversion that cannot match.
    ASSERT_TRUE (ql::testing::languageDataIsGenerated ({ "english-arpabet-phones.txt", "cmudict-07b.txt" }));
    auto incoming = std::make_unique<Project>();
    auto& group = incoming->getTrack (0)->mainGroup;
    // Language and phoneset are set before the project is handed over, so the first conversion
    // already uses them.
    incoming->getTrack (0)->mainRef.database.language = "english";
    incoming->getTrack (0)->mainRef.database.phoneset = "arpabet";
    auto note = std::make_unique<Note>();
    note->duration = 705600000;
    note->lyrics = "hello";
    group.addNote (std::move (note), -1, false);
    model->setProject (std::move (incoming), false);

    // Folds three states into one text: no result for the group yet, a result for another number
    // of notes, and a note still being converted. The callers then need just one comparison.
    const auto phonemesWhenConverted = [&]() -> juce::String {
        const auto* result = model->getLyricsResults().getGroup (0, 0);
        if (result == nullptr || result->notes.size() != 1 || result->notes[0].pending)
            return "(pending)";
        return result->notes[0].phonemes;
    };
    const auto awaitPhonemes = [&] (const juce::String& expected) {
        return ql::testing::runMessageLoopUntil ([&] { return phonemesWhenConverted() == expected; }, ql::testing::heavyWorkTimeoutMs);
    };
    // Compares addresses, not contents: the group's manager must point at the very entry in the
    // model's table, because an equal copy would not follow later conversions.
    const auto renderedFromTheTable = [&] {
        const auto* manager = model->getProjectManager()->getGroupManager (0, 0);
        return manager != nullptr && manager->getLyricsResult() == model->getLyricsResults().getGroup (0, 0);
    };
    // Checked before the conversion is awaited, so the manager must be tied to the table from the
    // start and not after the first result.
    EXPECT_TRUE (renderedFromTheTable());
    ASSERT_TRUE (awaitPhonemes ("hh ax l ow")) << phonemesWhenConverted();
    EXPECT_GT (forwarded.lyricsUpdates, 0);

    auto& edited = model->getProject()->getTrack (0)->mainGroup;
    edited.beginNoteEdit (0);
    edited.getNote (0)->lyrics = "love";
    // The lyric is assigned straight to the note, so this event is what tells the lyrics processor
    // about it. It is sent inside the begin and finish pair that brackets the edit.
    edited.getNote (0)->sendLyricsEditEvent();
    edited.finishNoteEdit (0, -1, false);
    // No message loop has run since the edit, so the old phonemes must have been withdrawn during
    // the edit itself.
    EXPECT_EQ (phonemesWhenConverted(), "(pending)"); // marked at the event, before the render restarts
    ASSERT_TRUE (awaitPhonemes ("l ah v")) << phonemesWhenConverted();

    // The restart makes new group managers, which have to be connected to the same table again.
    model->restartLiveRenderingSystem();
    EXPECT_TRUE (renderedFromTheTable());
}

// Note-offs pass without focus because a key may be pressed in the focused window and let go after
// the focus has moved; otherwise that note would get no end. A message without a source did not
// come from a device, so the focus does not matter to it.
TEST_F (ApplicationModelFixture, MidiFromDevicesReachesOnlyTheFocusedWindowExceptNoteOffs)
{
    struct Case
    {
        juce::MidiMessage message;
        juce::MidiInput* source;
        bool focused;
        bool delivered;
    };
    const Case cases[] = {
        { juce::MidiMessage::noteOn (1, 60, 0.8f), someDevice(), false, false },
        { juce::MidiMessage::noteOff (1, 60), someDevice(), false, true },
        { juce::MidiMessage::noteOn (1, 60, 0.0f), someDevice(), false, true }, // a note-off in effect
        { juce::MidiMessage::noteOn (1, 62, 0.8f), someDevice(), true, true },
        { juce::MidiMessage::noteOn (1, 64, 0.8f), nullptr, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message.getDescription());
        forwarded.midiMessages.clear();
        ApplicationModel::setFocusedModel (c.focused ? model.get() : nullptr);
        // Called from a thread of its own, as the device's MIDI thread does.
        std::thread midiThread ([&] { model->handleIncomingMidiMessage (c.source, c.message); });
        // Once the thread has ended, whatever it posted is in the queue, so a single dispatch is
        // enough and a count of zero means that the message was held back.
        midiThread.join();
        ASSERT_TRUE (ql::testing::dispatchPostedMessages());
        EXPECT_EQ (forwarded.midiMessages.size(), c.delivered ? 1u : 0u);
    }
    // The focused model is set through a static call and is shared by the whole process, so it is
    // left null for later tests.
    ApplicationModel::setFocusedModel (nullptr);
}

TEST_F (ApplicationModelFixture, PlayingWithoutAnOutputDeviceSaysWhyNothingMoves)
{
    ASSERT_EQ (model->getAudioDeviceManager().getCurrentAudioDevice(), nullptr);
    // The command runs before this call returns, so the warning and the transport's state can be
    // checked without running the message loop.
    model->getCommandManager()->invokeDirectly (ApplicationCommands::transportPlay, false);
    // The whole list is compared, so a further warning, or one left by the setup, would fail here
    // too.
    EXPECT_EQ (dialogs->warnings, juce::StringArray ("Play: " + ApplicationModel::noPlayingDeviceText));
    EXPECT_EQ (model->getPlaybackModel().getStatus(), PlaybackModel::stopped);

    // Started from outside (a controller's play), the transport runs, and the status bar says why
    // nothing moves.
    model->handleIncomingMidiMessage (nullptr, juce::MidiMessage::midiMachineControlCommand (juce::MidiMessage::mmc_play));
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return forwarded.texts.contains (ApplicationModel::noOutputDeviceText); }));
}

TEST_F (ApplicationModelFixture, MachineControlDrivesTheTransport)
{
    auto& playback = model->getPlaybackModel();
    // A null source marks the message as not coming from a device, so it is accepted although no
    // window has the focus.
    model->handleIncomingMidiMessage (nullptr, juce::MidiMessage::midiMachineControlCommand (juce::MidiMessage::mmc_play));
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return playback.getStatus() == PlaybackModel::playing; }));

    model->handleIncomingMidiMessage (nullptr, juce::MidiMessage::midiMachineControlCommand (juce::MidiMessage::mmc_stop));
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return playback.getStatus() == PlaybackModel::stopped; }));

    // Two measures of 4/4 at 120 quarters per minute last four seconds; fast forward from the
    // middle of the first measure goes to the second one.
    playback.seek (true, false, 1.0);
    // At 120 per minute a 4/4 measure lasts 2 s, so from 1.0 s the next start is at 2.0 s. The
    // wait's limit of 1.5 s lies between the two, and the exact place is checked after it.
    model->handleIncomingMidiMessage (nullptr, juce::MidiMessage::midiMachineControlCommand (juce::MidiMessage::mmc_fastforward));
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return playback.getPlayhead() > 1.5; }));
    EXPECT_NEAR (playback.getPlayhead(), 2.0, 1e-6);

    // Rewind less than an eighth note after a measure start goes to the measure before.
    playback.seek (true, false, 2.1);
    // 2.1 s is 0.1 s past the measure start at 2.0 s, and an eighth note lasts 0.25 s. Rewind
    // therefore skips that start and goes to 0.
    model->handleIncomingMidiMessage (nullptr, juce::MidiMessage::midiMachineControlCommand (juce::MidiMessage::mmc_rewind));
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return playback.getPlayhead() < 1.0; }));
    EXPECT_NEAR (playback.getPlayhead(), 0.0, 1e-6);
}

TEST_F (ApplicationModelFixture, MasterGainFollowsTheSettings)
{
    // -3 dB is 10 to the power of -3/20, about 0.708, and 0 dB is exactly 1.
    EXPECT_NEAR (model->getMasterGain(), 0.708, 1e-3); // -3 dB when unset
    ApplicationSettings::getInstance().setMasterGainDecibels (0.0);
    // No message loop runs between the setting and these checks, so both the model and its player
    // must take the new gain at once.
    EXPECT_DOUBLE_EQ (model->getMasterGain(), 1.0);
    EXPECT_FLOAT_EQ (model->getAudioSourcePlayer().getGain(), 1.0f);
}

TEST_F (ApplicationModelFixture, RestartingTheRenderSystemFollowsTheLiveRenderSettings)
{
    auto& settings = ApplicationSettings::getInstance();
    // The settings have to be written before the restart, since it is the new render system that
    // is checked against them.
    settings.setLrsThrottleMode (ApplicationSettings::powerSave);
    settings.setSampleRate (48000);
    auto* oldManager = model->getProjectManager();
    forwarded.projectChanges.clear();

    model->restartLiveRenderingSystem();
    ASSERT_NE (model->getProjectManager(), nullptr);
    EXPECT_NE (model->getProjectManager(), oldManager);
    // Power saving shows up as a throttle factor of 0.1 and a pool of two threads.
    EXPECT_DOUBLE_EQ (model->getProjectManager()->getThrottleFactor(), 0.1);
    EXPECT_EQ (model->getScheduler()->getNumPoolThreads(), 2);
    EXPECT_EQ (model->getProjectManager()->getFormat().sampleRate, 48000);
    // A restart keeps the project, so the one event carries false, and the current track stays as
    // it was.
    EXPECT_EQ (forwarded.projectChanges, std::vector<bool> { false });
    EXPECT_EQ (model->getCurrentTrack(), project().getTrack (0));
}

TEST_F (ApplicationModelFixture, TeardownsWhilePlayingOrBouncingDoNotHang)
{
    // Every bounce goes to the scratch folder.
    const auto bounceHere = [&] { project().getRenderConfig().setDestinationFolder (folder.getFile()); };
    bounceHere();

    // A stand-in for the sound card, started as a device starts (prepared before the first
    // callback), then pulling the model's player all the time.
    auto& player = model->getAudioSourcePlayer();
    player.prepareToPlay (44100.0, 512);
    std::atomic<bool> running { true };
    // Pulls without a pause, so the teardowns below meet an audio callback that may be running at
    // that moment.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        float* outputs[] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
        while (running.load())
            player.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, 512, {});
    });

    model->getPlaybackModel().play (false, true);
    {
        // The block ends the time limit as soon as the call returns, so each teardown is timed
        // separately and named in the message if it hangs.
        Watchdog watchdog (ql::testing::heavyWorkTimeoutMs, "restarting the render system while playing");
        model->restartLiveRenderingSystem();
    }
    model->getPlaybackModel().play (false, true);
    bounceHere();
    model->getProjectManager()->getBouncer().start();
    {
        Watchdog watchdog (ql::testing::heavyWorkTimeoutMs, "a new project while playing and bouncing");
        model->newProject();
    }
    // The stand-in holds the player itself, which a device would have let go of.
    running.store (false);
    // The thread holds a reference to the model's player and has to be finished before the model
    // is destroyed below.
    audio.join();
    model->getPlaybackModel().play (false, true);
    bounceHere();
    model->getProjectManager()->getBouncer().start();
    {
        Watchdog watchdog (ql::testing::heavyWorkTimeoutMs, "destroying the model while playing and bouncing");
        // The listener is taken off first, as TearDown would do; TearDown then finds a null model
        // and skips this step.
        model->removeListener (&forwarded);
        model.reset();
    }
}

TEST_F (ApplicationModelFixture, BufferSizeAndChannelLayout)
{
    Forwarded heard;
    model->addListener (&heard);
    const auto before = model->getChannelLayout();
    model->setChannelLayout (before);
    model->setAudioBufferSize (256); // no device: nothing happens
    EXPECT_EQ (model->getChannelLayout(), ApplicationModel::defaultChannelLayout);

    model->setMidiInputDevice ({});
    EXPECT_TRUE (model->getMidiInputIdentifier().isEmpty());
    // This listener is a local, while the model lives on until TearDown, so it has to be removed
    // before the test returns.
    model->removeListener (&heard);
}

TEST_F (ApplicationModelFixture, TheWindowLayoutIsBuiltSavedAndRestored)
{
    model->initialiseLayout();
    EXPECT_FALSE (model->getUIModel().isStatusBarShown()); // the default layout keeps it hidden
    EXPECT_TRUE (model->getUIModel().isLayoutInitialised());
    // The editor opens on middle C with one collapsed parameter panel.
    auto* editor = model->getBlickBasedEditorModel();
    EXPECT_EQ (editor->getCoordinateSystem().getValueCenter(), 60.0);
    EXPECT_EQ (editor->getCoordinateSystem().getSnapping(), 8);
    ASSERT_EQ (editor->getNumItems (ResizableItemModel::ModeBRAttached), 1);
    EXPECT_TRUE (editor->getItem (ResizableItemModel::ModeBRAttached, 0)->isCollapsed());
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return forwarded.texts.contains ("Quillora Studio 1.9.0 has launched."); }));
    model->removeListener (&forwarded);
    model.reset(); // saves the layout

    // A ValueTree is a handle to shared data, so the changes made to its children below also
    // change the stored layout that the second model reads.
    auto saved = ApplicationSettings::getInstance().getUILayoutSection().getChildWithName ("UIModel");
    ASSERT_TRUE (saved.isValid());
    EXPECT_FALSE (saved.hasProperty ("contentLength"));
    EXPECT_FALSE ((bool) saved.getProperty ("statusBarShown"));

    // A stored layout with the arrangement first swaps the two views; "statusBarShown" false
    // sends no toggle, since the flag starts false.
    saved.removeAllChildren (nullptr);
    saved.appendChild (juce::ValueTree ("ArrangementView"), nullptr);
    saved.appendChild (juce::ValueTree ("BlickBasedEditor"), nullptr);
    model = makeModel();
    model->initialiseLayout();
    auto& ui = model->getUIModel();
    EXPECT_EQ (ui.getChild (0, ApplicationModel::UIModel::itemKind), ui.getArrangementViewModel());
    // The listener belongs to the fixture and is added to both models, so zero means that neither
    // of them sent a toggle.
    EXPECT_EQ (forwarded.statusBarToggles, 0);
}

TEST_F (ApplicationModelFixture, AWindowMadeSmallAndLargeAgainGivesTheViewsTheirHeightsBack)
{
    auto& ui = model->getUIModel();
    auto* arrangement = ui.getArrangementViewModel();
    auto* editor = ui.getEditorModel();
    ui.setContentLength (900, false);
    // Taken once at 900 and compared after each round, so a small loss that adds up over the two
    // rounds would show as well.
    const auto arrangementHeight = arrangement->getExtent(), editorHeight = editor->getExtent();
    for (const auto small : { 600, 200 })
    {
        SCOPED_TRACE (small);
        ui.setContentLength (small, false);
        ui.setContentLength (900, false);
        EXPECT_EQ (arrangement->getExtent(), arrangementHeight);
        EXPECT_EQ (editor->getExtent(), editorHeight);
    }
}

TEST_F (ApplicationModelFixture, SessionSettingsAreStoredWhenTheModelGoes)
{
    model->getPlaybackModel().setResumeMode (false, false);
    const auto keys = model->getCommandManager()->getKeyMappings();
    keys->addKeyPress (0x5005, juce::KeyPress ('h', juce::ModifierKeys::ctrlModifier, 0));
    // The listener outlives the model, but it is removed before the model is destroyed, in the
    // same order as in TearDown.
    model->removeListener (&forwarded);
    model.reset();

    // The settings store is not recreated between the two models, so what the first one leaves
    // here is what the second one starts from.
    EXPECT_FALSE (ApplicationSettings::getInstance().getPlaybackResumeMode());
    EXPECT_TRUE (ApplicationPaths::getSettingsFile().existsAsFile());

    model = makeModel(); // restores the key mapping and the resume mode
    EXPECT_FALSE (model->getPlaybackModel().getResumeMode());
    EXPECT_TRUE (model->getCommandManager()->getKeyMappings()->containsMapping (0x5005, juce::KeyPress ('h', juce::ModifierKeys::ctrlModifier, 0)));
}

TEST_F (ApplicationModelFixture, ADamagedSettingsFileIsReportedInTheStatusBar)
{
    model->removeListener (&forwarded);
    model.reset();
    // The order matters: a model stores its session settings as it goes, so it goes first, then
    // the store. The damaged text is written after both, where neither can overwrite it, and the
    // next access makes a new store that reads it.
    ApplicationSettings::deleteInstance();
    const auto settingsFile = ApplicationPaths::getSettingsFile();
    settingsFile.getParentDirectory().createDirectory();
    ASSERT_TRUE (settingsFile.replaceWithText ("not xml at all"));

    model = makeModel();
    model->initialiseLayout();
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] {
        return forwarded.texts.contains ("The settings file could not be read; it was kept as \"settings.damaged.xml\" and the defaults are used.");
    }));
    EXPECT_TRUE (settingsFile.getSiblingFile ("settings.damaged.xml").existsAsFile());
}

TEST_F (ApplicationModelFixture, AMidiTakeIsRecordedThroughTheModel)
{
    // The sound card's part, played on this thread: the transport only moves while pulled.
    ASSERT_EQ (SilentAudioDeviceType::openIn (model->getAudioDeviceManager(), false), "");
    auto& player = model->getAudioSourcePlayer();
    player.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    float* outputs[] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
    // Pulls until the transport has played to the time; it waits while blocks are not read
    // ahead yet, as a sound card would hear silence.
    const auto playTo = [&] (double seconds) {
        auto& playback = model->getPlaybackModel();
        // Each poll pulls one block of 512 samples, about 11.6 ms at 44100 Hz, so reaching 0.2 s
        // takes at least 18 polls, and more while blocks are not ready.
        return ql::testing::runMessageLoopUntil ([&] {
            player.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, 512, {});
            return playback.getPlayhead() >= seconds;
        }, ql::testing::heavyWorkTimeoutMs);
    };
    const auto send = [&] (const juce::MidiMessage& m) {
        const auto before = forwarded.midiMessages.size();
        model->handleIncomingMidiMessage (nullptr, m);
        // This loop pulls no audio, so the transport stands still until the message has arrived
        // and the note gets the time that playTo reached. A failed assertion here leaves just the
        // lambda, not the test.
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return forwarded.midiMessages.size() > before; }));
    };

    ASSERT_TRUE (model->getCommandManager()->invokeDirectly (0x5008, false)); // Record
    ASSERT_EQ (model->getPlaybackModel().getStatus(), PlaybackModel::recording);
    ASSERT_TRUE (playTo (0.2));
    send (juce::MidiMessage::noteOn (1, 67, 0.9f));
    ASSERT_TRUE (playTo (0.6));
    send (juce::MidiMessage::noteOff (1, 67));
    ASSERT_TRUE (playTo (0.7));
    ASSERT_TRUE (model->getCommandManager()->invokeDirectly (0x5003, false)); // Stop

    const auto& group = project().getTrack (0)->mainGroup;
    ASSERT_EQ (group.getNumNotes(), 1);
    EXPECT_EQ (group.getNote (0)->pitch, 67);
    // Note-on and note-off are about 0.4 s apart, but their exact places depend on block
    // boundaries, so the test asks just for a length above zero.
    EXPECT_GT (group.getNote (0)->getDuration(), 0);
    EXPECT_EQ (model->getBlickBasedEditorModel()->getSelection().getSelectedNotes().size(), 1u); // the take is selected
    ASSERT_TRUE (model->canUndo());
    // A single undo takes the recorded note away again, so the take has to be one undo step.
    model->getUndoManager().undo();
    EXPECT_EQ (group.getNumNotes(), 0);
}

TEST_F (ApplicationModelFixture, TheOpenProjectBouncesToWav)
{
    auto note = std::make_unique<Note>();
    note->duration = 705600000;
    project().getTrack (0)->mainGroup.addNote (std::move (note), -1, false);
    // The folder is set before the start, so that the mix lands in the scratch folder, which is
    // deleted with the test.
    project().getRenderConfig().setDestinationFolder (folder.getFile());
    auto& bouncer = model->getProjectManager()->getBouncer();
    ASSERT_TRUE (bouncer.start()) << bouncer.getLastError();
    // The bounce goes on after start returns, so the loop runs until it ends. The error text is
    // checked afterwards, because a bounce that failed also stops running.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! bouncer.isRunning(); }, ql::testing::heavyWorkTimeoutMs));
    EXPECT_TRUE (bouncer.getLastError().isEmpty()) << bouncer.getLastError();
    EXPECT_TRUE (file ("untitled_MixDown.wav").existsAsFile());
}
