#include "model/NoteGroup.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"
#include "ui/trackeditor/tests/PianoRollTestSupport.h"

using namespace trackeditor_test;

namespace
{
// Three touching quarter notes "la", "li", "lu" (pitch 60, the second with a rap accent) on the
// routed canvas, shown in a window so that its text field takes the keyboard: 100 px per quarter
// note, 10 px per semitone, pitch 60 at y 200, a sixteenth-note grid.
struct NoteAreaText : RoutedPianoRoll
{
    void SetUp() override
    {
        RoutedPianoRoll::SetUp();
        toolkit_test::tolerateXErrors();
        system.setValueScale (10.0);
        system.setValueCenter (60.0);
        system.setSnapping (4);
        roll.handleMessage ({}, CoordinateSystem::EventUpdate (system, false));
        for (const auto* lyric : { "la", "li", "lu" })
            group().addNote (project_test::makeNote (group().getNumNotes() * Q, Q, lyric), -1, false);
        group().getNote (1)->accent = "H";
        roll.addToDesktop (0);
        roll.setVisible (true);
    }

    void TearDown() override
    {
        roll.removeFromDesktop();
        RoutedPianoRoll::TearDown();
    }

    // A track switch makes the canvas build its note areas afresh.
    void switchTrack() { roll.handleMessage ({}, BlickBasedEditorModel::EventTrackSwitched()); }

    PianoRollNoteArea& area() { return *roll.getNoteArea (0); }
    NoteBar& bar (int index) { return *area().getNoteBar (index); }
    juce::TextEditor& field() { return area().getLyricsEditor(); }
    void press (const juce::KeyPress& key) { roll.getPeer()->handleKeyPress (key); }
    void type (const juce::String& text)
    {
        for (auto c : text)
            press (juce::KeyPress (0, {}, c));
    }
    void doubleClick (NoteBar& target)
    {
        const juce::Point<float> inside (10.0f, 5.0f);
        target.mouseDoubleClick (toolkit_test::mouseEvent (target, inside, leftButton, inside, 2));
    }
    // Runs the message loop until the editor is open on the note (or closed, for -1).
    bool editorReaches (int noteIndex)
    {
        return ql::testing::runMessageLoopUntil ([&] {
            return noteIndex < 0 ? area().getEditedBar() == nullptr : area().getEditedBar() == area().getNoteBar (noteIndex);
        });
    }
    juce::StringArray lyrics()
    {
        juce::StringArray all;
        for (int i = 0; i < group().getNumNotes(); ++i)
            all.add (group().getNote (i)->lyrics);
        return all;
    }
};
} // namespace

TEST_F (NoteAreaText, EditorStoresOneUndoableEditOnlyWhenTheTextChanged)
{
    enum Finish
    {
        enter,
        escape,
        focusLoss
    };
    struct Case
    {
        const char* name;
        bool phonemes;
        const char* typed;
        Finish finish;
        const char *lyrics, *phonemesAfter, *accent;
    };
    const Case cases[] = {
        { "a new lyric clears the rap accent", false, "na", enter, "na", "", "" },
        { "leaving the field stores too", false, "na", focusLoss, "na", "", "" },
        { "Escape abandons", false, "na", escape, "li", "", "H" },
        { "an unchanged lyric stores nothing", false, "li", enter, "li", "", "H" },
        { "phonemes keep the accent", true, "n a", enter, "li", "n a", "H" },
        { "no computed phonemes shown, none typed: nothing stored", true, "", enter, "li", "", "H" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        undo().clearUndoHistory();
        if (c.phonemes)
            area().openLyricsEditor (&bar (1), true);
        else
            doubleClick (bar (1));
        ASSERT_EQ (area().getEditedBar(), &bar (1));
        EXPECT_TRUE (field().isVisible());
        EXPECT_TRUE (field().hasKeyboardFocus (false));
        EXPECT_EQ (field().getHighlightedText(), c.phonemes ? "" : "li") << "the whole text selected, to be typed over";
        EXPECT_EQ (bar (1).isEditingLyrics(), ! c.phonemes) << "the lyric inside the bar gives way to the field";

        type (c.typed);
        if (c.finish == enter)
            press (juce::KeyPress (juce::KeyPress::returnKey));
        else if (c.finish == escape)
            press (juce::KeyPress (juce::KeyPress::escapeKey));
        else
            area().grabKeyboardFocus();

        // The field tells of its keys after the event, as the message loop turns.
        ASSERT_TRUE (editorReaches (-1));
        EXPECT_FALSE (field().isVisible());
        EXPECT_FALSE (bar (1).isEditingLyrics());
        const auto* note = group().getNote (1);
        EXPECT_EQ (note->lyrics, c.lyrics);
        EXPECT_EQ (note->phonemes, c.phonemesAfter);
        EXPECT_EQ (note->accent, c.accent);
        const bool changed = juce::String (c.lyrics) != "li" || juce::String (c.phonemesAfter).isNotEmpty();
        EXPECT_EQ (undo().canUndo(), changed);
        if (changed)
        {
            undo().undo();
            EXPECT_EQ (note->lyrics, "li");
            EXPECT_EQ (note->phonemes, "");
            EXPECT_EQ (note->accent, "H");
            EXPECT_FALSE (undo().canUndo()) << "one step";
        }
    }
}

TEST_F (NoteAreaText, EditorSitsOnItsBarOrThePhonemeRowAndFollowsIt)
{
    doubleClick (bar (1));
    EXPECT_EQ (lastStatusText(), "Press Enter to save the lyrics; Press ESC to abandon the changes; Press TAB to save and go to the next note.");
    EXPECT_EQ (field().getBounds(), juce::Rectangle<int> (100, 195, 50, 10)) << "at least 50 px wide";

    // The default pitch line through the bar breaks where the field lies: right of the text
    // the field shows its plain background.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! area().isRefreshPending(); }));
    const auto painted = toolkit_test::paint (roll);
    const auto blank = field().getBounds().translated (51, 0).withTrimmedLeft (20).reduced (2, 1);
    const auto background = painted.getPixelAt (blank.getX(), blank.getY());
    for (int y = blank.getY(); y < blank.getBottom(); ++y)
        for (int x = blank.getX(); x < blank.getRight(); ++x)
            ASSERT_EQ (painted.getPixelAt (x, y), background) << x << ", " << y;
    type ("supercalifragilistic");
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return field().getWidth() > 100; })) << "grows with the text";
    toolkit_test::saveScreenshot (toolkit_test::paint (roll), "piano-roll-lyrics-editor");

    auto& system = editor.getCoordinateSystem();
    system.setTimeScale (200.0 / (double) Q);
    roll.handleMessage ({}, CoordinateSystem::EventUpdate (system, false));
    EXPECT_EQ (field().getPosition(), bar (1).getPosition()) << "laid out again with its bar";
    system.setTimeLeft (5.0 * Q);
    EXPECT_LT (field().getRight(), 0) << "scrolled out of view with its bar";
    system.setTimeLeft (0.0);
    EXPECT_EQ (field().getPosition(), bar (1).getPosition()) << "and back";

    area().openLyricsEditor (&bar (2), true);
    EXPECT_EQ (field().getPosition(), bar (2).getPosition().translated (0, -10)) << "retargeted to the row above the next bar";
    EXPECT_EQ (lyrics(), juce::StringArray ({ "la", "li", "lu" })) << "retargeting stores nothing";

    // An undo can take the note away under the field.
    group().removeNote (2, false);
    EXPECT_EQ (area().getEditedBar(), nullptr);
    EXPECT_FALSE (field().isVisible());
}

TEST_F (NoteAreaText, TabStoresAndMovesOnInTheSameMode)
{
    auto& selection = editor.getSelection();
    selection.selectNote (group().getNote (0));
    doubleClick (bar (0));
    type ("na");
    press (juce::KeyPress (juce::KeyPress::tabKey));
    EXPECT_EQ (lyrics(), juce::StringArray ({ "na", "li", "lu" }));
    ASSERT_EQ (selection.getNumSelectedNotes(), 1);
    EXPECT_EQ (selection.getSelectedNoteArray().front(), group().getNote (1));
    ASSERT_TRUE (editorReaches (1));
    EXPECT_FALSE (area().isEditingPhonemes());
    EXPECT_EQ (field().getText(), "li");

    type ("ni");
    press (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ (lyrics(), juce::StringArray ({ "na", "ni", "lu" }));
    ASSERT_TRUE (editorReaches (0)) << "Ctrl+Tab goes back";

    // From the last note there is nowhere to go: the typed text stays in the open field.
    selection.clearAll (true);
    selection.selectNote (group().getNote (2));
    doubleClick (bar (2));
    type ("xx");
    press (juce::KeyPress (juce::KeyPress::tabKey));
    ql::testing::runMessageLoopUntil ([] { return false; }, 20);
    EXPECT_EQ (area().getEditedBar(), &bar (2));
    EXPECT_EQ (field().getText(), "xx");
    EXPECT_EQ (lyrics(), juce::StringArray ({ "na", "ni", "lu" }));
    press (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (editorReaches (-1));

    // Phonemes typed with nothing selected: the note is selected, then the next one.
    selection.clearAll (true);
    area().openLyricsEditor (&bar (0), true);
    type ("n a");
    press (juce::KeyPress (juce::KeyPress::tabKey));
    EXPECT_EQ (group().getNote (0)->phonemes, "n a");
    EXPECT_EQ (selection.getSelectedNoteArray(), std::vector<Note*> { group().getNote (1) });
    ASSERT_TRUE (editorReaches (1));
    EXPECT_TRUE (area().isEditingPhonemes());
}

TEST_F (NoteAreaText, SaveWaitsForAnOpenEditOfTheGroupAndNeverOutlivesTheArea)
{
    undo().clearUndoHistory();
    doubleClick (bar (0));
    type ("na");
    group().beginNoteEdit (2); // a drag of another note, say
    press (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (area().getEditedBar(), &bar (0)) << "still open, the text waiting";
    EXPECT_EQ (group().getNote (0)->lyrics, "la");
    ql::testing::runMessageLoopUntil ([] { return false; }, 20);
    EXPECT_EQ (group().getNote (0)->lyrics, "la");

    group().finishNoteEdit (2, -1, false);
    ASSERT_TRUE (editorReaches (-1));
    EXPECT_EQ (group().getNote (0)->lyrics, "na");
    undo().undo();
    EXPECT_EQ (group().getNote (0)->lyrics, "la");

    // The canvas goes (a track switch) while a save waits: the retry finds no area.
    doubleClick (bar (0));
    type ("na");
    group().beginNoteEdit (2);
    press (juce::KeyPress (juce::KeyPress::returnKey));
    ql::testing::runMessageLoopUntil ([] { return false; }, 10); // the save now retries
    switchTrack();
    group().finishNoteEdit (2, -1, false);
    ql::testing::runMessageLoopUntil ([] { return false; }, 30);
    EXPECT_EQ (group().getNote (0)->lyrics, "la") << "dropped with its area";
}

// A save waiting for the group belongs to the editor opening that asked for it: the user moving
// on to another note neither loses the first text nor has the new editor stored and closed.
TEST_F (NoteAreaText, AWaitingSaveKeepsToItsOwnNoteWhenTheEditorMovesOn)
{
    undo().clearUndoHistory();
    doubleClick (bar (0));
    ASSERT_TRUE (editorReaches (0));
    type ("na");
    group().beginNoteEdit (2);
    press (juce::KeyPress (juce::KeyPress::returnKey));
    ql::testing::runMessageLoopUntil ([] { return false; }, 10); // the save now retries

    doubleClick (bar (1));
    ASSERT_TRUE (editorReaches (1));
    type ("ni");
    group().finishNoteEdit (2, -1, false);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return group().getNote (0)->lyrics == "na"; }))
        << "the first text stored once the group was free";
    ql::testing::runMessageLoopUntil ([] { return false; }, 30); // a stray retry of the first opening would come now
    EXPECT_EQ (area().getEditedBar(), &bar (1)) << "the field the user opened stays open";
    EXPECT_EQ (field().getText(), "ni");
    EXPECT_EQ (lyrics().joinIntoString (" "), "na li lu");

    press (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (editorReaches (-1));
    EXPECT_EQ (lyrics().joinIntoString (" "), "na ni lu");
    undo().undo();
    EXPECT_EQ (lyrics().joinIntoString (" "), "na li lu");
    undo().undo();
    EXPECT_EQ (lyrics().joinIntoString (" "), "la li lu");
    EXPECT_FALSE (undo().canUndo()) << "one step each";
}

namespace
{
struct NoteMenu : NoteAreaText
{
    // Right-clicks the bar with the pointer at x (canvas coordinates) and waits for the menu.
    void rightClick (NoteBar& target, int x)
    {
        const auto inside = roll.getLocalPoint (&target, juce::Point<int> (0, 5)).withX (x);
        juce::Desktop::setMousePosition (roll.localPointToGlobal (inside));
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return roll.getMouseXYRelative() == inside; }));
        const auto at = target.getLocalPoint (&roll, inside).toFloat();
        target.mouseDown (toolkit_test::mouseEvent (target, at, rightButton, at));
        target.mouseUp (toolkit_test::mouseEvent (target, at, rightButton, at));
        ASSERT_NE (menu(), nullptr);
    }
    static juce::Component* menu() { return juce::ModalComponentManager::getInstance()->getModalComponent (0); }
    // Chooses the menu's item by keys, as a user can: Down to the item, then Return.
    void choose (int item, PianoRollNoteArea& on)
    {
        for (int i = 0; i < item; ++i)
            menu()->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        menu()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! on.isContextMenuOpen(); }));
    }
};
} // namespace

TEST_F (NoteMenu, RightClickSelectsTheNoteAndSplitsOrMergesAtThePointer)
{
    auto& selection = editor.getSelection();
    selection.selectNote (group().getNote (0));
    undo().clearUndoHistory();

    rightClick (bar (1), 51 + 140); // 0.4 quarters into the note: snapped to the sixteenth at 1.5 quarters
    EXPECT_EQ (selection.getSelectedNoteArray(), std::vector<Note*> { group().getNote (1) }) << "the clicked note alone";
    EXPECT_TRUE (area().isContextMenuOpen());
    EXPECT_FALSE (area().handleBackgroundMouseDown (toolkit_test::mouseEvent (area(), { 500, 100 }, leftButton, { 500, 100 }, 2)).didSomething())
        << "presses on empty space wait for the menu";
    choose (1, area()); // Split Note
    ASSERT_EQ (group().getNumNotes(), 4);
    EXPECT_EQ (group().getNote (1)->getEnd(), Q + Q / 2);
    EXPECT_EQ (group().getNote (2)->getOnset(), Q + Q / 2);
    EXPECT_EQ (group().getNote (2)->lyrics, "-");
    undo().undo();
    EXPECT_EQ (group().getNumNotes(), 3) << "one step";

    selection.selectNote (group().getNote (0));
    selection.selectNote (group().getNote (1));
    rightClick (bar (0), 51 + 50);
    EXPECT_EQ (selection.getNumSelectedNotes(), 2) << "a selected note keeps the selection";
    choose (2, area()); // Merge Notes
    ASSERT_EQ (group().getNumNotes(), 2);
    EXPECT_EQ (group().getNote (0)->getEnd(), 2 * Q);
}

TEST_F (NoteMenu, ANoteOfAPlacedGroupSelectsTheGroupAndOffersSplitGroup)
{
    auto* verseGroup = track().getGroupReference (1)->getTarget();
    verseGroup->addNote (project_test::makeNote (Q, Q), -1, false); // the verse: quarters 2 to 4
    auto& verse = *roll.getNoteArea (1);
    ASSERT_FALSE (verse.isEnabled());
    undo().clearUndoHistory();

    rightClick (*verse.getNoteBar (1), 51 + 350); // in the verse's second note
    EXPECT_TRUE (editor.getSelection().isGroupSelected (verse.getReference()));
    EXPECT_EQ (editor.getSelection().getNumSelectedNotes(), 0);
    choose (1, verse); // Split Group
    ASSERT_EQ (track().getNumGroupReferences(), 3) << "the verse split in two";
    EXPECT_EQ (verseGroup->getNumNotes(), 1);
    undo().undo();
    EXPECT_EQ (track().getNumGroupReferences(), 2);
}

TEST_F (NoteMenu, AnAreaDeletedWhileItsMenuIsOpenIgnoresTheAnswer)
{
    rightClick (bar (1), 51 + 140);
    switchTrack(); // the areas are deleted
    menu()->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); // Split Note
    // The menu answers through a message; one posted after it arrives after it.
    bool answered = false;
    juce::MessageManager::callAsync ([&answered] { answered = true; });
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return answered; }));
    EXPECT_EQ (menu(), nullptr);
    EXPECT_EQ (group().getNumNotes(), 3);
}
