// The changed mark as a user meets it in the main window: the title's "*" and the questions of
// closing and opening follow the history walked with the keys across a save.
#include "app/tests/PianoRollWindowFixture.h"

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
} // namespace
