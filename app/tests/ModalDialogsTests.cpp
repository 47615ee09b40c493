/*
 * Opens the studio's modal questions one after another, answers each as a user would and checks
 * what reached the callback and the settings. A test passes a lambda that records into locals,
 * waits for the dialog to come up from the message loop, presses a button by its caption and then
 * compares the record. Some questions are asked through Dialogs directly and others through
 * StudioDialogs, and they differ on Cancel: the plain text input still answers, with an empty
 * string, while the rest stay silent. Each dialog has to be closed before the next is awaited.
 */
#include "app/StudioDialogs.h"
#include "app/dialogs/ModalDialogs.h"
#include "app/tests/DialogTestSupport.h"
#include "appmodel/ApplicationSettings.h"
#include "model/NoteGroup.h"
#include "model/NoteGroupReference.h"
#include "model/Project.h"
#include "model/Track.h"
#include "model/tests/ProjectTestSupport.h"
#include "tools/testing/MessageLoop.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace
{
class ModalDialogs : public dialog_test::DialogTest
{
};

NoteGroup& libraryGroupWithNotes (Project& project, const juce::String& name, int notes)
{
    // The notes go in at 0, 100, 200 and so on, so no two share a position; the tests only use how
    // many there are.
    auto& group = project_test::addLibraryGroup (project, name, 0);
    for (int i = 0; i < notes; ++i)
        group.addNote (project_test::makeNote (i * 100, 100), -1, false);
    return group;
}
} // namespace

TEST_F (ModalDialogs, DiscardRunsOnlyOnDiscard)
{
    for (const auto* caption : { "Discard", "Cancel" })
    {
        SCOPED_TRACE (caption);
        bool discarded = false;
        Dialogs::askDiscardUnsavedChanges ("Open...", nullptr, [&] { discarded = true; });
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "shown from the message loop, not in the call";
        auto* dialog = dialog_test::awaitModalDialog();
        ASSERT_NE (dialog, nullptr);
        dialog_test::press (*dialog, caption);
        EXPECT_EQ (discarded, juce::String (caption) == "Discard");
    }
}

TEST_F (ModalDialogs, PastePreferenceIsStoredBeforeTheAnswerRuns)
{
    auto& settings = ApplicationSettings::getInstance();
    struct Case
    {
        const char* caption;
        ApplicationSettings::EditorPasteBehavior stored;
        bool answered;
    };
    // Cancel has to come first: it expects notChosen, and the later cases leave a stored
    // preference behind.
    for (const auto& c : { Case { "Cancel", ApplicationSettings::notChosen, false },
                           Case { "Paste at the same position on screen", ApplicationSettings::pasteAtSamePositionOnScreen, true },
                           Case { "Paste at the playhead", ApplicationSettings::pasteAtPlayheadPosition, true } })
    {
        SCOPED_TRACE (c.caption);
        bool answered = false;
        auto seen = ApplicationSettings::notChosen;
        Dialogs::pastePreferenceDialog ([&] {
            answered = true;
            // Reads the setting while the callback runs. Were it stored only afterwards, the last
            // case would see pasteAtSamePositionOnScreen, left by the case before, instead of
            // pasteAtPlayheadPosition.
            seen = settings.getEditorPasteBehavior();
        });
        auto* dialog = dialog_test::awaitModalDialog();
        ASSERT_NE (dialog, nullptr);
        dialog_test::press (*dialog, c.caption);
        EXPECT_EQ (answered, c.answered);
        EXPECT_EQ (settings.getEditorPasteBehavior(), c.stored);
        EXPECT_EQ (seen, c.answered ? c.stored : ApplicationSettings::notChosen);
    }
}

TEST_F (ModalDialogs, TextInputAnswersOnceInEveryCase)
{
    for (const auto* caption : { "OK", "Cancel" })
    {
        SCOPED_TRACE (caption);
        juce::StringArray answers;
        Dialogs::textInputDialog ("Transpose", {}, "Pitch Shift (semitones)", "12", [&] (juce::String text) { answers.add (text); });
        auto* dialog = dialog_test::awaitModalDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getBounds().getWidth(), dialog->getPreferredWidth());
        EXPECT_EQ (dialog->getHeight(), dialog->getPreferredHeight());
        toolkit_test::saveScreenshot (toolkit_test::paint (*dialog), "text-input-dialog");
        dialog_test::press (*dialog, caption);
        // Compared as a list, so the number of calls counts too: Cancel must give one empty
        // string, not an empty list. OK hands back the initial "12" unedited.
        EXPECT_EQ (answers, juce::StringArray (juce::String (caption) == "OK" ? "12" : ""));
    }
}

// What the user types goes to the field at once, and Return answers as "OK" would; a field
// without a number keeps the dialog open and says why.
TEST_F (ModalDialogs, NumberFieldsTakeTheKeyboardAndReturnAnswers)
{
    StudioDialogs dialogs;
    struct Case
    {
        const char* typed;
        bool answered;
    };
    // Text that starts with a number is accepted and passed on as typed, so "7 semitones" arrives
    // whole. Text without a number, or none at all, is refused.
    for (const auto& c : { Case { "", false }, Case { "up", false }, Case { "-3", true }, Case { "7 semitones", true } })
    {
        SCOPED_TRACE (c.typed);
        juce::StringArray answers;
        dialogs.askNumber ("Transpose", "Pitch Shift (semitones)", [&] (juce::String text) { answers.add (text); });
        auto* dialog = dialog_test::awaitModalDialog();
        ASSERT_NE (dialog, nullptr);
        auto* peer = dialog->getPeer();
        ASSERT_NE (peer, nullptr);
        // The keys go in through the window's peer, so they reach the field only if the dialog has
        // given it the keyboard focus itself; nothing here does.
        for (const auto character : juce::String (c.typed))
            peer->handleKeyPress (juce::KeyPress (character, {}, character));
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        if (c.answered)
        {
            EXPECT_TRUE (ql::testing::runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
            EXPECT_EQ (answers, juce::StringArray (c.typed));
            continue;
        }
        // The condition is never true, so the loop runs for its whole limit and a dialog that
        // wrongly closes has time to do so.
        ql::testing::runMessageLoopUntil ([] { return false; }, 50);
        ASSERT_EQ (juce::Component::getCurrentlyModalComponent(), dialog) << "the dialog stays";
        EXPECT_TRUE (answers.isEmpty());
        const auto& items = dialog->getItems();
        EXPECT_TRUE (std::any_of (items.begin(), items.end(), [] (const auto& item) {
            return item->type == CustomModalDialog::MessageItem && item->text == "Please enter a whole number.";
        }));
        // Closes the refused dialog so that the next case starts with none up. Cancel must not
        // answer here, unlike in textInputDialog.
        dialog_test::press (*dialog, "Cancel");
        EXPECT_TRUE (answers.isEmpty());
    }
}

TEST_F (ModalDialogs, TrackChoiceListsNoteCountsAndAnswersTheProjectIndex)
{
    Project project;
    // A new Project already has one track, so the track added below gets index 1.
    auto* first = project.getTrack (0);
    first->mainGroup.addNote (project_test::makeNote (0, 100), -1, false);
    project.addTrack (std::make_unique<Track>(), -1, false);
    auto* second = project.getTrack (1);
    for (int i = 0; i < 3; ++i)
        second->mainGroup.addNote (project_test::makeNote (i * 100, 100), -1, false);
    second->addGroupReference (project_test::placeAt (libraryGroupWithNotes (project, "four", 4), 1000), 0, false);
    second->addGroupReference (project_test::placeAt (libraryGroupWithNotes (project, "five", 5), 5000), 0, false);
    // Shown second-first: display order and the project's own order differ.
    first->dispOrder = 1;
    second->dispOrder = 0;

    // Notes in placed groups count along with the track's own: 3 + 4 + 5 = 12.
    EXPECT_EQ (Dialogs::countTrackNotes (*second), 12);
    // The numbers follow the display order, so the project's track 1 is listed as "Track 1" and
    // its track 0 as "Track 2".
    EXPECT_EQ (Dialogs::describeTracksForChoice (project), juce::StringArray ("Track 1 (12 notes)", "Track 2 (1 notes)"));

    struct Case
    {
        const char* caption;
        int entry;
        juce::Array<int> answers;
    };
    // An entry is a place in the list, an answer the track's index in the project: entry 0 gives 1
    // and entry 1 gives 0. OK with nothing chosen (-1) answers nothing, and neither does Cancel
    // with a choice made.
    for (const auto& c : { Case { "OK", 0, { 1 } }, Case { "OK", 1, { 0 } }, Case { "OK", -1, {} }, Case { "Cancel", 0, {} } })
    {
        SCOPED_TRACE (juce::String (c.caption) + " " + juce::String (c.entry));
        juce::Array<int> answers;
        Dialogs::selectTrackDialog (project, [&] (int index) { answers.add (index); });
        auto* dialog = dialog_test::awaitModalDialog();
        ASSERT_NE (dialog, nullptr);
        juce::ComboBox* combo = nullptr;
        // Items without a combo box, or without a component, give null in the cast and are passed
        // over.
        for (const auto& item : dialog->getItems())
            if (auto* box = dynamic_cast<juce::ComboBox*> (item->component.get()))
                combo = box;
        ASSERT_NE (combo, nullptr);
        EXPECT_EQ (combo->getSelectedId(), 0) << "nothing chosen at first";
        if (c.entry >= 0)
            combo->setSelectedItemIndex (c.entry);
        dialog_test::press (*dialog, c.caption);
        EXPECT_EQ (answers, c.answers);
    }

    // Unlike a new Project, an empty one has no tracks, so the list has no entries.
    EXPECT_TRUE (Dialogs::describeTracksForChoice (*Project::createEmpty()).isEmpty());
}

TEST_F (ModalDialogs, TheModelsQuestionsUseTheStudiosDialogs)
{
    StudioDialogs dialogs;
    // Shared by both rounds. "7" is entered before the Cancel as well, so a single "7" at the end
    // can only come from OK.
    juce::StringArray texts;
    for (const auto* caption : { "Cancel", "OK" })
    {
        SCOPED_TRACE (caption);
        dialogs.askText ("Seek to Measure", "Destination (measure number)", [&] (juce::String text) { texts.add (text); });
        auto* dialog = dialog_test::awaitModalDialog();
        ASSERT_NE (dialog, nullptr);
        // The field is expected to be the last item. Were it anything else, nothing would be
        // entered and the comparison after the loop would fail.
        if (auto* editor = dynamic_cast<juce::TextEditor*> (dialog->getItems().back()->component.get()))
            editor->setText ("7");
        dialog_test::press (*dialog, caption);
    }
    EXPECT_EQ (texts, juce::StringArray ("7")) << "a cancel calls nothing";

    bool closed = false;
    dialogs.showWarning ("Import...", "Format not supported: '.xyz'", [&] { closed = true; });
    auto* warning = dialog_test::awaitModalDialog();
    ASSERT_NE (warning, nullptr);
    toolkit_test::saveScreenshot (toolkit_test::paint (*warning), "warning-box");
    dialog_test::press (*warning, "OK");
    EXPECT_TRUE (closed);
}
