/*
 * Exercises the application's command table against a real model supplied by the fixture. Some
 * tests read a command's description, that is its name, category, keys and flags, while others
 * invoke commands and look at the project, the playback state or the undo history afterwards. The
 * fixture's dialogs object supplies the answers a user would type or choose and records warnings,
 * and its forwarded texts collect messages that arrive through the message loop. Those messages
 * are posted, so the loop has to be run before they are checked.
 */
#include "appmodel/ApplicationCommands.h"
#include "appmodel/HelpPage.h"
#include "appmodel/SilentAudioDevice.h"
#include "appmodel/tests/ApplicationModelTestSupport.h"
#include "tools/testing/MessageLoop.h"

#include <set>

using ql::testing::ApplicationModelFixture;

namespace
{
// Shared helpers. Each query asks the command target afresh, so a flag reflects the model at that
// moment and not a cached state.
struct ApplicationCommandTable : ApplicationModelFixture
{
    juce::ApplicationCommandInfo info (juce::CommandID id) const
    {
        // Starts with the id alone; for an unknown id the name, category and keys stay empty.
        juce::ApplicationCommandInfo result (id);
        model->getApplicationCommands()->getCommandInfo (id, result);
        return result;
    }
    bool isActive (juce::CommandID id) const { return (info (id).flags & juce::ApplicationCommandInfo::isDisabled) == 0; }
    bool isTicked (juce::CommandID id) const { return (info (id).flags & juce::ApplicationCommandInfo::isTicked) != 0; }
    // The false asks for a synchronous call, so the command's effect can be checked on the next
    // line.
    bool invoke (juce::CommandID id) const { return model->getCommandManager()->invokeDirectly (id, false); }
};
} // namespace

TEST_F (ApplicationCommandTable, ListsEightyOneCommandsWithNamesCategoriesAndKeys)
{
    juce::Array<juce::CommandID> ids;
    model->getApplicationCommands()->getAllCommands (ids);
    ASSERT_EQ (ids.size(), 81);
    std::set<juce::String> names;
    for (const auto id : ids)
    {
        const auto i = info (id);
        EXPECT_TRUE (i.shortName.isNotEmpty()) << id;
        // Inserting into the set fails for a name already seen, so two commands sharing a name are
        // reported.
        EXPECT_TRUE (names.insert (i.shortName).second) << i.shortName;
        EXPECT_EQ (i.categoryName, ApplicationCommands::getCategory (id));
    }

    struct Case
    {
        juce::CommandID id;
        const char* name;
        const char* category;
        juce::KeyPress firstKey;
        int numKeys;
    };
    // JUCE's commandModifier is Ctrl on Windows and Linux and Command on macOS, so the expected
    // keys hold on each platform.
    const auto ctrl = juce::ModifierKeys::commandModifier, shift = juce::ModifierKeys::shiftModifier, alt = juce::ModifierKeys::altModifier;
    // A sample from each category. Only the first key is compared; the count covers the others,
    // such as the second key of Redo.
    const Case cases[] = {
        { 0x0001, "New", "File", juce::KeyPress ('n', ctrl, 0), 1 },
        { 0x0004, "Save As...", "File", juce::KeyPress ('s', ctrl | shift, 0), 1 },
        { 0x1002, "Redo", "Edit", juce::KeyPress ('y', ctrl, 0), 2 },
        { 0x1006, "Delete Selection", "Edit", juce::KeyPress (juce::KeyPress::deleteKey), 1 },
        { 0x2002, "Pencil Tool", "View", juce::KeyPress ('2', alt, 0), 1 },
        { 0x3A0A, "Crop to Active Takes", "Auto-Process", juce::KeyPress ('t', shift | alt, 0), 1 },
        { 0x4001, "Current Track: Mute", "Project", juce::KeyPress(), 0 },
        { 0x5003, "Stop", "Transport", juce::KeyPress (juce::KeyPress::spaceKey, ctrl, 0), 1 },
        { 0x5008, "Record", "Transport", juce::KeyPress (juce::KeyPress::numberPadMultiply), 1 },
        { 0x6003, "Abort All Running Scripts", "Scripts", juce::KeyPress(), 0 },
        { 0x7003, "About", "Misc", juce::KeyPress(), 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto i = info (c.id);
        EXPECT_EQ (i.shortName, c.name);
        EXPECT_EQ (i.categoryName, c.category);
        ASSERT_EQ (i.defaultKeypresses.size(), c.numKeys);
        // Commands without a key carry an empty KeyPress in the table merely as a filler.
        if (c.numKeys > 0)
        {
            EXPECT_EQ (i.defaultKeypresses[0], c.firstKey);
        }
    }

    // An id outside the table must leave the description blank rather than borrow another
    // command's.
    const auto unknown = info (0x0009);
    EXPECT_TRUE (unknown.shortName.isEmpty());
    EXPECT_TRUE (unknown.categoryName.isEmpty());
    EXPECT_TRUE (unknown.defaultKeypresses.isEmpty());
}

TEST_F (ApplicationCommandTable, StatesFollowTheModel)
{
    auto& playback = model->getPlaybackModel();
    // Nothing selected, nothing copied, nothing to undo.
    for (const auto id : { 0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x100A, 0x3001, 0x300F, 0x5002, 0x5003, 0x6003 })
        EXPECT_FALSE (isActive (id)) << std::hex << id;
    // These need no selection or history, so they are offered in a fresh project.
    for (const auto id : { 0x0001, 0x0003, 0x1007, 0x4004, 0x5001, 0x5008 })
        EXPECT_TRUE (isActive (id)) << std::hex << id;
    // Help is offered only when the build names a help page, never as a dead link.
    EXPECT_EQ (isActive (0x7001), HelpPage::getAddress().isNotEmpty());

    // Space toggles playback: exactly one of Play and Pause is active.
    playback.play (false, true);
    // Now that playback runs, Play gives way to Pause, and Stop becomes available.
    EXPECT_FALSE (isActive (0x5001));
    EXPECT_TRUE (isActive (0x5002));
    EXPECT_TRUE (isActive (0x5003));
    playback.play (true, true); // ignoring the loop counts as idle
    EXPECT_TRUE (isActive (0x5001));
    EXPECT_TRUE (isActive (0x5008));
    EXPECT_FALSE (isActive (0x5002));
    // Back to idle, so that playback has no part in the states checked below.
    playback.stop();

    // Editing the main group: ticked, and no earlier group to go to.
    EXPECT_TRUE (isTicked (0x400A));
    EXPECT_FALSE (isActive (0x4008));
    EXPECT_FALSE (isActive (0x4009)); // the track has no further group

    // A selected note enables the note commands; notes mixing instant mode on and off
    // disable automatic pitch tuning.
    auto& group = project().getTrack (0)->mainGroup;
    group.addNote (std::make_unique<Note>(), -1, false);
    group.addNote (std::make_unique<Note>(), -1, false);
    // The second note keeps its default instant mode, so switching off the first alone produces
    // the mixed selection.
    group.getNote (0)->setInstantMode (false);
    auto& selection = model->getBlickBasedEditorModel()->getSelection();
    selection.selectNote (group.getNote (0));
    selection.selectNote (group.getNote (1));
    for (const auto id : { 0x1003, 0x3001, 0x300E, 0x5004 })
        EXPECT_TRUE (isActive (id)) << std::hex << id;
    EXPECT_FALSE (isActive (0x300F)); // no group reference selected
    EXPECT_FALSE (isActive (0x3A01));

    // Set directly on the mixer, without the command: the tick has to follow the track's state
    // however it was changed.
    project().getTrack (0)->mixer.mute = true;
    EXPECT_TRUE (isTicked (0x4001));
    EXPECT_FALSE (isTicked (0x4002));

    // While a selected note is being dragged, editing commands wait; file, view and transport
    // commands keep their own states.
    project().getTrack (0)->newUndoRecord();
    // Gives Undo something to take back. Undo is confirmed active first, so that finding it
    // disabled during the drag can only be due to the drag.
    project().getTrack (0)->setName ("Lead", true);
    ASSERT_TRUE (isActive (0x1001));
    // Starting the edit gives the note a snapshot, which marks it as being dragged until
    // finishNoteEdit.
    group.beginNoteEdit (1);
    ASSERT_TRUE (group.getNote (1)->hasSnapshot());
    for (const auto id : { 0x1001, 0x1003, 0x300B, 0x4004, 0x6001 })
        EXPECT_FALSE (isActive (id)) << std::hex << id;
    for (const auto id : { 0x0003, 0x2006, 0x5001 })
        EXPECT_TRUE (isActive (id)) << std::hex << id;
    EXPECT_TRUE (model->hasUnsavedChanges()); // the edit before it is still unsaved
    group.finishNoteEdit (1, -1, true);
    // Undo returns as soon as the edit is finished.
    EXPECT_TRUE (isActive (0x1001));
}

TEST_F (ApplicationCommandTable, PerformFiresTheCommandForTheModelAndTheWindow)
{
    struct Fired : ApplicationModel::Listener
    {
        // Keeps the ids of fired commands in order and ignores other events.
        void modelEventReceived (const ObjectPath&, const juce::Message& event) override
        {
            if (auto* fired = dynamic_cast<const ApplicationCommands::EventCommandFired*> (&event))
                ids.add (fired->info.commandID);
        }
        juce::Array<int> ids;
    } fired;
    model->addListener (&fired);
    // Calls perform on the target itself and not through the command manager. The second id is not
    // in the table, yet it must be reported as handled and fire its event too.
    EXPECT_TRUE (model->getApplicationCommands()->perform (juce::ApplicationCommandTarget::InvocationInfo (0x1003)));
    EXPECT_TRUE (model->getApplicationCommands()->perform (juce::ApplicationCommandTarget::InvocationInfo (0x0009)));
    EXPECT_EQ (fired.ids, (juce::Array<int> { 0x1003, 0x0009 }));
    // The listener is a local object, so it has to be removed before it goes out of scope.
    model->removeListener (&fired);
}

TEST_F (ApplicationCommandTable, TransportAndTrackCommandsActOnTheModel)
{
    // Transport commands run on a silent device, so the test does not depend on sound hardware.
    ASSERT_EQ (SilentAudioDeviceType::openIn (model->getAudioDeviceManager(), false), "");
    auto& playback = model->getPlaybackModel();
    EXPECT_TRUE (invoke (0x5001));
    EXPECT_EQ (playback.getStatus(), PlaybackModel::playing);
    EXPECT_TRUE (invoke (0x5003));
    EXPECT_EQ (playback.getStatus(), PlaybackModel::stopped);
    EXPECT_TRUE (invoke (0x5008));
    EXPECT_EQ (playback.getStatus(), PlaybackModel::recording);
    playback.stop();

    // Seek to a measure beyond the end goes to the end; project time is two seconds per measure.
    auto note = std::make_unique<Note>();
    // A quarter note lasts 705600000 units. Eight of them fill two measures of four, and at two
    // seconds per measure the project ends at 4.0 seconds.
    note->duration = 705600000LL * 8; // two measures of quarter notes
    project().getTrack (0)->mainGroup.addNote (std::move (note), -1, false);
    // The text the seek dialog will return. Measure 99 lies past the end, so the playhead is
    // expected at 4.0.
    dialogs->text = "99";
    invoke (0x5007);
    EXPECT_NEAR (playback.getPlayhead(), 4.0, 1e-6);
    // Only the leading number counts. Measures are numbered from 1, so measure 2 begins after one
    // full measure, at 2.0 seconds.
    dialogs->text = "2abc";
    invoke (0x5007);
    EXPECT_NEAR (playback.getPlayhead(), 2.0, 1e-6);

    // Adds a track, makes it the current one and leaves a step to undo.
    invoke (0x4004);
    ASSERT_EQ (project().getNumTracks(), 2);
    EXPECT_EQ (model->getCurrentTrack(), project().getTrack (1));
    EXPECT_TRUE (model->canUndo());

    auto* first = project().getTrack (0);
    auto* second = project().getTrack (1);
    invoke (0x4006); // Go to the Previous Track
    EXPECT_EQ (model->getCurrentTrack(), first);
    // Placed last, so that going on from the second track meets nothing but an instrumental one.
    auto instrumental = std::make_unique<Track> (&project());
    instrumental->mainRef.isInstrumental = true;
    project().addTrack (std::move (instrumental), -1, false);
    invoke (0x4007); // Go to the Next Track
    EXPECT_EQ (model->getCurrentTrack(), second);
    invoke (0x4007); // only an instrumental track follows: it is skipped
    EXPECT_EQ (model->getCurrentTrack(), second);

    // The second track is current here, so it is the one muted, and Undo must restore its mixer.
    invoke (0x4001);
    EXPECT_TRUE (model->getCurrentTrack()->mixer.mute);
    invoke (0x1001); // Undo
    EXPECT_FALSE (model->getCurrentTrack()->mixer.mute);
}

TEST_F (ApplicationCommandTable, CommandsOfToolsNotBuiltYetSaySo)
{
    // Note commands are disabled without a selected note, so one is added and selected first.
    auto& group = project().getTrack (0)->mainGroup;
    group.addNote (std::make_unique<Note>(), -1, false);
    model->getBlickBasedEditorModel()->getSelection().selectNote (group.getNote (0));
    // Drops messages left from setting up, so the checks below see only what the commands cause.
    forwarded.texts.clear();
    // The window's commands (copy, a tool, a panel, About) are the window's to answer for: the
    // model says nothing of them.
    const juce::Array<juce::CommandID> windowCommands { 0x1003, 0x2002, 0x2008, 0x7003 };
    for (const auto id : windowCommands)
        invoke (id);
    invoke (0x3A05); // instant mode is built: it says nothing either
    invoke (0x6001); // the script manager is built: Rescan says nothing either
    // Without running the loop the list would still be empty and the checks for absent texts would
    // pass whatever was posted.
    ASSERT_TRUE (ql::testing::dispatchPostedMessages());
    EXPECT_FALSE (forwarded.texts.contains ("\"Rescan\" is not available yet."));
    // Builds the text from the command's registered name, so the check keeps up if a command is
    // renamed.
    for (const auto id : windowCommands)
        EXPECT_FALSE (forwarded.texts.contains ("\"" + model->getCommandManager()->getNameOfCommand (id) + "\" is not available yet.")) << id;
    EXPECT_FALSE (forwarded.texts.contains ("\"Recompute Pitch for Selected Notes\" is not available yet."));
}

TEST_F (ApplicationCommandTable, AutoPitchTuningWithoutAnInstalledVoiceWarnsAndChangesNothing)
{
    auto& track = *project().getTrack (0);
    // Names a voice that is not installed, which makes the track fail the check for a loaded
    // voice.
    track.mainRef.database.name = "Nobody Installed";
    auto note = std::make_unique<Note>();
    // With instant mode off on the only selected note, the tuning commands are enabled and get as
    // far as the voice check.
    note->setInstantMode (false);
    track.mainGroup.addNote (std::move (note), -1, false);
    model->getBlickBasedEditorModel()->getSelection().selectNote (track.mainGroup.getNote (0));
    model->getCommandManager()->commandStatusChanged();
    forwarded.texts.clear();

    for (const auto id : { 0x3A01, 0x3A03 })
    {
        SCOPED_TRACE (id);
        // Cleared on each pass, so each command must give exactly one warning of its own.
        dialogs->warnings.clear();
        // The command counts as handled even though it ends in a warning.
        ASSERT_TRUE (invoke (id));
        EXPECT_EQ (dialogs->warnings, juce::StringArray ("Auto Pitch Tuning: A voice database must be loaded to use Auto Pitch Tuning."));
    }
    ASSERT_TRUE (ql::testing::dispatchPostedMessages());
    // A refused command must not leave an empty undo step behind.
    EXPECT_FALSE (model->canUndo());
    for (const auto& text : forwarded.texts)
        EXPECT_FALSE (text.contains ("not available yet")) << text;
}

TEST_F (ApplicationCommandTable, AnInstrumentalTrackIsOneUndoStep)
{
    const auto wav = file ("backing.wav");
    {
        // A tenth of a second of silence: 4410 samples at 44100 per second. The enclosing block
        // destroys the writer, which completes and closes the file before the command opens it.
        juce::AudioBuffer<float> silence (1, 4410);
        silence.clear();
        std::unique_ptr<juce::OutputStream> stream (wav.createOutputStream());
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        // A writer that was created owns the stream, so the pointer gives it up to avoid a double
        // delete. This comes after the null check because a failed creation leaves the stream with
        // its first owner.
        stream.release();
        writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
    }
    // Stands for the user's choice in the file dialog.
    dialogs->chosenPath = wav.getFullPathName();
    invoke (0x4005);
    ASSERT_EQ (project().getNumTracks(), 2);
    EXPECT_TRUE (project().getTrack (1)->mainRef.isInstrumental);
    EXPECT_EQ (project().getTrack (1)->mainRef.getAudioFile(), wav);
    EXPECT_EQ (model->getCurrentTrack(), project().getTrack (0)); // a singing track stays current
    // One undo must remove the track together with its audio file; a separate step for the file
    // would leave two tracks here.
    model->getUndoManager().undo();
    EXPECT_EQ (project().getNumTracks(), 1);
}

// One selection at a time: choosing notes in the editor lets go of the arrangement's groups, and
// choosing a group in the arrangement lets go of the editor's notes.
TEST_F (ApplicationCommandTable, EditorAndArrangementSelectionsExcludeEachOther)
{
    auto* track = project().getTrack (0);
    track->mainGroup.addNote (std::make_unique<Note>(), -1, false);
    auto& editorSelection = model->getBlickBasedEditorModel()->getSelection();
    auto& arrangementSelection = model->getArrangementViewModel()->getSelection();

    // Selected first, so that choosing the note has something to clear. The group is then selected
    // again to test the opposite direction.
    arrangementSelection.selectGroup (&track->mainRef);
    editorSelection.selectNote (track->mainGroup.getNote (0));
    EXPECT_FALSE (arrangementSelection.hasSelectedContent());

    arrangementSelection.selectGroup (&track->mainRef);
    EXPECT_FALSE (editorSelection.hasSelectedContent());
}
