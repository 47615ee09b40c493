// The changed mark as a user meets it in the main window: the title's "*" and the questions of
// closing and opening follow the history walked with the keys across a save, one made while an
// edit is held too.
#include "app/tests/PianoRollWindowFixture.h"
#include "appmodel/SilentAudioDevice.h"
#include "formats/QLPProjectFormat.h"
#include "render/scheduling/PlaybackModel.h"
#include "ui/arrangement/ArrangementGroup.h"
#include "ui/arrangement/TrackArrangeArea.h"

namespace
{
using namespace window_test;

struct ChangedMarkInWindow : PianoRollInWindow
{
    bool titleMarked() const { return window->getName().endsWith ("*"); }
    // The title follows the project's events a moment later.
    bool awaitTitle (bool marked)
    {
        return ql::testing::runMessageLoopUntil ([&] { return titleMarked() == marked; });
    }
    std::vector<int> pitches()
    {
        std::vector<int> all;
        for (int i = 0; i < group().getNumNotes(); ++i)
            all.push_back (group().getNote (i)->pitch);
        return all;
    }
};

TEST_F (ChangedMarkInWindow, UndoPastTheSaveMarksTheProjectAndClosingAsks)
{
    for (int i = 0; i < 3; ++i)
        group().addNote (makeNote ((8 + i) * Q, Q, 60 + i), -1, false);
    const auto path = folder.getFile().getChildFile ("song.qlp");
    model->saveProjectAs (path.getFullPathName());
    ASSERT_TRUE (path.existsAsFile());
    model->openProject (path.getFullPathName());
    settle();
    ASSERT_TRUE (awaitTitle (false)) << window->getName();

    click (pianoRoll());
    press (C::editSelectAll);
    ASSERT_EQ (selection().getSelectedNoteArray().size(), 3u);
    press (C::modifyOctaveUp); // Ctrl+U
    EXPECT_EQ (pitches(), (std::vector<int> { 72, 73, 74 }));
    EXPECT_TRUE (awaitTitle (true)) << window->getName();
    press (C::fileSave); // Ctrl+S
    EXPECT_TRUE (awaitTitle (false)) << window->getName();
    press (C::editUndo); // Ctrl+Z: the file keeps the notes an octave up
    EXPECT_EQ (pitches(), (std::vector<int> { 60, 61, 62 }));
    EXPECT_TRUE (awaitTitle (true)) << window->getName();
    screenshot (pianoRoll(), "changed-mark-undone-past-the-save");

    answers->discard = false;
    answers->questions.clear();
    window->closeButtonPressed();
    press (C::fileOpen); // Ctrl+O
    EXPECT_EQ (answers->questions, (juce::StringArray { "Quit: Discard unsaved changes?", "Open...: Discard unsaved changes?" }));
    ASSERT_NE (window, nullptr);

    press (C::editRedo); // back to what the file holds
    EXPECT_EQ (pitches(), (std::vector<int> { 72, 73, 74 }));
    EXPECT_TRUE (awaitTitle (false)) << window->getName();
    answers->questions.clear();
    window->closeButtonPressed();
    EXPECT_TRUE (answers->questions.isEmpty()) << answers->questions.joinIntoString ("\n");
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return window == nullptr; }));
}

// A save made while an edit is held (a note dragged in the piano roll, a group dragged in the
// arrangement, a note held by recording), in each order of the edit's steps around it: once the
// edit is released the mark, the title and the close's question say whether the project differs
// from what the save wrote, and go on saying so over the undo and redo of the edit.
TEST_F (ChangedMarkInWindow, ASaveWhileAnEditIsHeldLeavesTheMarkClearExactlyWhenTheProjectIsWhatItWrote)
{
    const auto path = folder.getFile().getChildFile ("held.qlp");
    const auto documentIsTheFile = [&] { return QLPProjectFormat().writeProjectToString (project()) == ProjectFormat::readTextFile (path); };

    auto& dragged = addNote (4 * Q, Q, 64);
    // The sound card's part, pulled here: the recording's playhead moves only when the test says.
    ASSERT_EQ (SilentAudioDeviceType::openIn (model->getAudioDeviceManager(), false), "");
    auto& player = model->getAudioSourcePlayer();
    player.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    float* outputs[] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
    double heldFrom = 0.0;
    const auto playOn = [&] (double seconds) {
        const auto until = model->getPlaybackModel().getPlayhead() + seconds;
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] {
            player.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, 512, {});
            return model->getPlaybackModel().getPlayhead() >= until;
        }, ql::testing::heavyWorkTimeoutMs));
        settle();
    };
    const auto sendMidi = [&] (const juce::MidiMessage& m) {
        const auto before = forwarded.midiMessages.size();
        model->handleIncomingMidiMessage (nullptr, m);
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return forwarded.midiMessages.size() > before; }));
        settle();
    };
    const auto recorded = [&]() -> Note* {
        for (int i = group().getNumNotes(); --i >= 0;)
            if (group().getNote (i)->pitch == 67)
                return group().getNote (i);
        return nullptr;
    };

    // A drag held by the mouse: begun, not moved yet, then stepped `pixels` a step.
    juce::Point<int> from, at; // where the held button went down, and where it is
    const auto pressAndBegin = [&] (juce::Point<int> on) {
        from = on;
        mouse->waitOutDoubleClick();
        mouse->move (from);
        mouse->press (from);
        mouse->dragTo (at = from + juce::Point<int> (3, 0));
        settle();
    };
    const auto dragStep = [&] (int pixels) {
        return [&, pixels] (int step) {
            mouse->dragTo (at = from + juce::Point<int> (pixels * step, 0));
            settle();
        };
    };
    const auto letGo = [&] {
        mouse->release (at);
        settle();
    };
    struct HeldEdit
    {
        const char* what;
        std::function<void()> hold;       // where the edited thing is now
        std::function<void (int)> stepTo; // 0 where the hold began, 1 and 2 further on
        std::function<void()> release;
        std::function<int64_t()> value;   // where the project has it
        // A drag goes where the test puts it; the recording's transport goes on a little while the
        // keys are delivered, so a step of its own takes it somewhere new, never back.
        bool exact;
    };
    const std::vector<HeldEdit> edits {
        { "a note dragged in the piano roll",
          [&] {
              clickBar (bar (0));
              pressAndBegin (inWindow (bar (0)));
          },
          dragStep (200), letGo, [&] { return dragged.onset; }, true },
        { "a group dragged in the arrangement", [&] { pressAndBegin (inWindow (*arrangement().getLanes().getBlock (0, 1))); },
          dragStep (40), letGo, [&] { return track().getGroupReference (1)->blickOffset; }, true },
        { "a note held by recording",
          [&] {
              invoke (C::transportRecord);
              ASSERT_EQ (model->getPlaybackModel().getStatus(), PlaybackModel::recording);
              playOn (0.1);
              sendMidi (juce::MidiMessage::noteOn (1, 67, 0.9f));
              heldFrom = model->getPlaybackModel().getPlayhead();
          },
          [&] (int step) { playOn (heldFrom + 0.2 * step - model->getPlaybackModel().getPlayhead()); },
          [&] {
              sendMidi (juce::MidiMessage::noteOff (1, 67));
              invoke (C::transportStop);
          },
          [&] { return recorded() != nullptr ? recorded()->duration : -1; }, false },
    };

    struct Order
    {
        const char* what;
        int savedAt, releasedAt; // steps of the held edit; releasedAt -1: where it was saved
    };
    const Order orders[] = {
        { "moved, saved, released", 1, -1 },
        { "moved, saved, moved back, released", 1, 0 },
        { "held, saved before it moved, moved, released", 0, 1 },
        { "moved, saved, moved on, released", 1, 2 },
    };

    // Declined, the close's question keeps the window; a close that would not ask is not tried.
    const auto expectTheCloseToAsk = [&] {
        ASSERT_TRUE (model->hasUnsavedChanges()) << "the close would not ask";
        answers->discard = false;
        answers->questions.clear();
        window->closeButtonPressed();
        EXPECT_EQ (answers->questions, (juce::StringArray { "Quit: Discard unsaved changes?" }));
        ASSERT_NE (window, nullptr);
    };
    const auto expectMark = [&] (bool marked, const char* when) {
        SCOPED_TRACE (when);
        EXPECT_EQ (model->hasUnsavedChanges(), marked);
        EXPECT_EQ (documentIsTheFile(), ! marked);
        settle();
        EXPECT_EQ (titleMarked(), marked) << window->getName();
        if (marked)
            expectTheCloseToAsk();
    };

    for (const auto& edit : edits)
        for (const auto& order : orders)
        {
            if (order.releasedAt == 0 && ! edit.exact)
                continue;
            SCOPED_TRACE (juce::String (edit.what) + ", " + order.what);
            model->saveProjectAs (path.getFullPathName());
            settle();
            ASSERT_TRUE (awaitTitle (false)) << window->getName();

            edit.hold();
            expectTheCloseToAsk(); // a held edit has changed the project just saved
            const auto atTheHold = edit.value();
            edit.stepTo (order.savedAt);
            const auto atTheSave = edit.value();
            pressKey (juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0));
            ASSERT_TRUE (path.existsAsFile());
            expectTheCloseToAsk(); // the edit is still held
            if (order.releasedAt >= 0)
                edit.stepTo (order.releasedAt);
            edit.release();
            const auto atTheRelease = edit.value();
            if (edit.exact)
            {
                EXPECT_EQ (atTheSave == atTheHold, order.savedAt == 0);
                EXPECT_EQ (atTheRelease == atTheSave, order.releasedAt < 0);
                EXPECT_EQ (atTheRelease == atTheHold, order.releasedAt == 0);
            }
            expectMark (atTheRelease != atTheSave, "released");

            if (atTheRelease == atTheHold)
                continue; // the edit left no step
            press (C::editUndo);
            const auto undone = edit.value();
            if (edit.exact)
            {
                EXPECT_EQ (undone, atTheHold);
            }
            expectMark (undone != atTheSave, "undone");
            press (C::editRedo);
            ASSERT_EQ (edit.value(), atTheRelease);
            expectMark (atTheRelease != atTheSave, "redone");
            press (C::editUndo);
        }
    screenshot (*window, "changed-mark-after-saves-while-held");
}
} // namespace
