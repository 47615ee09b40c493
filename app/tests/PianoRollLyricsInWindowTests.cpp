// The piano roll's lyric field and note menu as a user meets them in the main window: typed
// through the window's keys, opened by double and right clicks, with every model event reaching
// the canvas through the window's own routing.
#include "app/tests/PianoRollWindowFixture.h"

#include <algorithm>

namespace
{
using namespace window_test;

// Three touching quarter notes "la", "li", "lu" on C4, the second with a rap accent.
struct LyricsInWindow : PianoRollInWindow
{
    void SetUp() override
    {
        PianoRollInWindow::SetUp();
        for (const auto* lyric : { "la", "li", "lu" })
        {
            auto made = makeNote (group().getNumNotes() * Q, Q, 60);
            made->lyrics = lyric;
            if (group().getNumNotes() == 1)
                made->accent = "H";
            group().addNote (std::move (made), -1, false);
        }
        settle();
        ASSERT_EQ (area().getNumNoteBars(), 3);
    }

    PianoRollNoteArea& area() { return mainArea(); }
    juce::TextEditor& field() { return area().getLyricsEditor(); }
    // The editor shows the track afresh, its note areas made anew.
    void switchTrack()
    {
        editorModel().setCurrentTrack (&track(), false);
        settle();
    }
    // Keys typed in one go, as the window system hands them over.
    void type (const juce::String& text)
    {
        for (auto c : text)
            window->getPeer()->handleKeyPress (juce::KeyPress ((int) c, {}, c));
    }
    void doubleClick (NoteBar& target) { doubleClickAt (inWindow (target, { 10, 5 })); }
    // Runs the message loop until the editor is open on the note (or closed, for -1).
    bool editorReaches (int noteIndex)
    {
        return ql::testing::runMessageLoopUntil ([&] {
            return noteIndex < 0 ? area().getEditedBar() == nullptr : area().getEditedBar() == area().getNoteBar (noteIndex);
        });
    }
    // Whether the lyrics processor has converted every note as it now is; the phonemes the field
    // shows of a note without typed ones are its answer.
    bool converted()
    {
        return ql::testing::runMessageLoopUntil ([&] {
            const auto* results = area().getPhonemeResults();
            return results != nullptr && results->notes.size() == (size_t) group().getNumNotes()
                   && std::none_of (results->notes.begin(), results->notes.end(), [] (const auto& n) { return n.pending; });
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

TEST_F (LyricsInWindow, EditorStoresOneUndoableEditOnlyWhenTheTextChanged)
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
        undoManager().clearUndoHistory();
        ASSERT_TRUE (converted()) << "the last case's undo";
        if (c.phonemes)
        {
            // The phoneme row holds no text to double-click here: the field opens as from it.
            area().openLyricsEditor (&bar (1), true);
            settle();
        }
        else
            doubleClick (bar (1));
        ASSERT_EQ (area().getEditedBar(), &bar (1));
        EXPECT_TRUE (field().isVisible());
        EXPECT_TRUE (field().hasKeyboardFocus (false));
        EXPECT_EQ (field().getHighlightedText(), c.phonemes ? "" : "li") << "the whole text selected, to be typed over";
        EXPECT_EQ (bar (1).isEditingLyrics(), ! c.phonemes) << "the lyric inside the bar gives way to the field";

        type (c.typed);
        if (c.finish == enter)
            pressKey (juce::KeyPress (juce::KeyPress::returnKey));
        else if (c.finish == escape)
            pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
        else
            clickAt (onCanvas (pianoRoll().getWidth() - 20, pianoRoll().getHeight() - 20)); // empty space below the notes

        // The field tells of its keys after the event, as the message loop turns.
        ASSERT_TRUE (editorReaches (-1));
        EXPECT_FALSE (field().isVisible());
        EXPECT_FALSE (bar (1).isEditingLyrics());
        const auto* edited = group().getNote (1);
        EXPECT_EQ (edited->lyrics, c.lyrics);
        EXPECT_EQ (edited->phonemes, c.phonemesAfter);
        EXPECT_EQ (edited->accent, c.accent);
        const bool changed = juce::String (c.lyrics) != "li" || juce::String (c.phonemesAfter).isNotEmpty();
        EXPECT_EQ (undoManager().canUndo(), changed);
        if (changed)
        {
            press (C::editUndo);
            EXPECT_EQ (edited->lyrics, "li");
            EXPECT_EQ (edited->phonemes, "");
            EXPECT_EQ (edited->accent, "H");
            EXPECT_FALSE (undoManager().canUndo()) << "one step";
        }
    }
}

TEST_F (LyricsInWindow, EditorSitsOnItsBarOrThePhonemeRowAndFollowsIt)
{
    const auto c4 = rowTop (60);
    forwarded.texts.clear();
    doubleClick (bar (1));
    EXPECT_TRUE (forwarded.texts.contains ("Press Enter to save the lyrics; Press ESC to abandon the changes; Press TAB to save and go to the next note."))
        << forwarded.texts.joinIntoString ("\n");
    EXPECT_EQ (field().getBounds(), juce::Rectangle<int> (100, c4, 50, 10)) << "at least 50 px wide";

    // The default pitch line through the bar breaks where the field lies: right of the text
    // the field shows its plain background (inside the outline it draws while focused). The
    // pitch the voice sang is drawn over everything, the field too: hidden here.
    editorModel().getPianoRollModel().showRenderedPitchCurve = false;
    area().repaint();
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! area().isRefreshPending(); }));
    const auto painted = toolkit_test::paint (pianoRoll());
    const auto blank = field().getBounds().translated (51, 0).withTrimmedLeft (20).reduced (3, 2);
    const auto background = painted.getPixelAt (blank.getX(), blank.getY());
    for (int y = blank.getY(); y < blank.getBottom(); ++y)
        for (int x = blank.getX(); x < blank.getRight(); ++x)
            ASSERT_EQ (painted.getPixelAt (x, y), background) << x << ", " << y;
    type ("supercalifragilistic");
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return field().getWidth() > 100; })) << "grows with the text";
    screenshot (*window, "piano-roll-lyrics-editor-in-window");

    system().setTimeScale (200.0 / (double) Q);
    settle();
    EXPECT_EQ (field().getPosition(), bar (1).getPosition()) << "laid out again with its bar";
    system().setTimeLeft (5.0 * Q);
    settle();
    EXPECT_LT (field().getRight(), 0) << "scrolled out of view with its bar";
    system().setTimeLeft (0.0);
    settle();
    EXPECT_EQ (field().getPosition(), bar (1).getPosition()) << "and back";

    area().openLyricsEditor (&bar (2), true);
    settle();
    EXPECT_EQ (field().getPosition(), bar (2).getPosition().translated (0, -10)) << "retargeted to the row above the next bar";
    EXPECT_EQ (lyrics(), juce::StringArray ({ "la", "li", "lu" })) << "retargeting stores nothing";

    // An undo can take the note away under the field.
    group().removeNote (2, false);
    settle();
    EXPECT_EQ (area().getEditedBar(), nullptr);
    EXPECT_FALSE (field().isVisible());
}

TEST_F (LyricsInWindow, TabStoresAndMovesOnInTheSameMode)
{
    selection().selectNote (group().getNote (0));
    doubleClick (bar (0));
    type ("na");
    pressKey (juce::KeyPress (juce::KeyPress::tabKey));
    EXPECT_EQ (lyrics(), juce::StringArray ({ "na", "li", "lu" }));
    ASSERT_EQ (selection().getNumSelectedNotes(), 1);
    EXPECT_EQ (selection().getSelectedNoteArray().front(), group().getNote (1));
    ASSERT_TRUE (editorReaches (1));
    EXPECT_FALSE (area().isEditingPhonemes());
    EXPECT_EQ (field().getText(), "li");

    type ("ni");
    pressKey (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ (lyrics(), juce::StringArray ({ "na", "ni", "lu" }));
    ASSERT_TRUE (editorReaches (0)) << "Ctrl+Tab goes back";

    // From the last note there is nowhere to go: the typed text stays in the open field.
    pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (editorReaches (-1));
    selection().clearAll (true);
    selection().selectNote (group().getNote (2));
    doubleClick (bar (2));
    type ("xx");
    pressKey (juce::KeyPress (juce::KeyPress::tabKey));
    EXPECT_EQ (area().getEditedBar(), &bar (2));
    EXPECT_EQ (field().getText(), "xx");
    EXPECT_EQ (lyrics(), juce::StringArray ({ "na", "ni", "lu" }));
    pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (editorReaches (-1));

    // Phonemes typed with nothing selected: the note is selected, then the next one.
    selection().clearAll (true);
    area().openLyricsEditor (&bar (0), true);
    settle();
    type ("n a");
    pressKey (juce::KeyPress (juce::KeyPress::tabKey));
    EXPECT_EQ (group().getNote (0)->phonemes, "n a");
    EXPECT_EQ (selection().getSelectedNoteArray(), std::vector<Note*> { group().getNote (1) });
    ASSERT_TRUE (editorReaches (1));
    EXPECT_TRUE (area().isEditingPhonemes());
}

TEST_F (LyricsInWindow, SaveWaitsForAnOpenEditOfTheGroupAndNeverOutlivesTheArea)
{
    doubleClick (bar (0));
    undoManager().clearUndoHistory();
    type ("na");
    group().beginNoteEdit (2); // a drag of another note, say
    pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (area().getEditedBar(), &bar (0)) << "still open, the text waiting";
    EXPECT_EQ (group().getNote (0)->lyrics, "la");

    group().finishNoteEdit (2, -1, false);
    ASSERT_TRUE (editorReaches (-1));
    EXPECT_EQ (group().getNote (0)->lyrics, "na");
    press (C::editUndo);
    EXPECT_EQ (group().getNote (0)->lyrics, "la");

    // The canvas's areas go (a track switch) while a save waits: the retry finds no area.
    doubleClick (bar (0));
    type ("na");
    group().beginNoteEdit (2);
    pressKey (juce::KeyPress (juce::KeyPress::returnKey)); // the save now retries
    switchTrack();
    group().finishNoteEdit (2, -1, false);
    ql::testing::runMessageLoopUntil ([] { return false; }, 30);
    EXPECT_EQ (group().getNote (0)->lyrics, "la") << "dropped with its area";
}

// A save waiting for the group belongs to the editor opening that asked for it: the user moving
// on to another note neither loses the first text nor has the new editor stored and closed.
TEST_F (LyricsInWindow, AWaitingSaveKeepsToItsOwnNoteWhenTheEditorMovesOn)
{
    doubleClick (bar (0));
    ASSERT_TRUE (editorReaches (0));
    undoManager().clearUndoHistory();
    type ("na");
    group().beginNoteEdit (2);
    pressKey (juce::KeyPress (juce::KeyPress::returnKey)); // the save now retries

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

    pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (editorReaches (-1));
    EXPECT_EQ (lyrics().joinIntoString (" "), "na ni lu");
    press (C::editUndo);
    EXPECT_EQ (lyrics().joinIntoString (" "), "na li lu");
    press (C::editUndo);
    EXPECT_EQ (lyrics().joinIntoString (" "), "la li lu");
    EXPECT_FALSE (undoManager().canUndo()) << "one step each";
}

struct NoteMenuInWindow : LyricsInWindow
{
    // Right-clicks the bar with the pointer at canvas x and waits for the menu.
    void rightClick (NoteBar& target, int x)
    {
        const auto at = onCanvas (x, pianoRoll().getLocalPoint (&target, juce::Point<int> (0, 5)).y);
        mouse->waitOutDoubleClick();
        mouse->click (at, juce::ModifierKeys::rightButtonModifier);
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([] { return menu() != nullptr; }));
    }
    static juce::Component* menu() { return juce::ModalComponentManager::getInstance()->getModalComponent (0); }
    // Keys as the menu takes them while it is shown.
    static void keyToMenu (int key)
    {
        auto* shown = menu();
        ASSERT_NE (shown, nullptr);
        shown->keyPressed (juce::KeyPress (key));
    }
    // Chooses the menu's item by keys: Down to the item, then Return.
    void choose (int item, PianoRollNoteArea& on)
    {
        for (int i = 0; i < item; ++i)
            keyToMenu (juce::KeyPress::downKey);
        keyToMenu (juce::KeyPress::returnKey);
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! on.isContextMenuOpen(); }));
        settle();
    }
};

TEST_F (NoteMenuInWindow, RightClickSelectsTheNoteAndSplitsOrMergesAtThePointer)
{
    selection().selectNote (group().getNote (0));
    undoManager().clearUndoHistory();

    rightClick (bar (1), 51 + 140); // 0.4 quarters into the note: snapped to the sixteenth at 1.5 quarters
    EXPECT_EQ (selection().getSelectedNoteArray(), std::vector<Note*> { group().getNote (1) }) << "the clicked note alone";
    EXPECT_TRUE (area().isContextMenuOpen());
    EXPECT_FALSE (area().handleBackgroundMouseDown (toolkit_test::mouseEvent (area(), { 500, 100 }, juce::ModifierKeys::leftButtonModifier, { 500, 100 }, 2)).didSomething())
        << "presses on empty space wait for the menu";
    choose (1, area()); // Split Note
    ASSERT_EQ (group().getNumNotes(), 4);
    EXPECT_EQ (group().getNote (1)->getEnd(), Q + Q / 2);
    EXPECT_EQ (group().getNote (2)->getOnset(), Q + Q / 2);
    EXPECT_EQ (group().getNote (2)->lyrics, "-");
    screenshot (*window, "piano-roll-split-note-in-window");
    press (C::editUndo);
    EXPECT_EQ (group().getNumNotes(), 3) << "one step";

    selection().selectNote (group().getNote (0));
    selection().selectNote (group().getNote (1));
    settle();
    rightClick (bar (0), 51 + 50);
    EXPECT_EQ (selection().getNumSelectedNotes(), 2) << "a selected note keeps the selection";
    choose (2, area()); // Merge Notes
    ASSERT_EQ (group().getNumNotes(), 2);
    EXPECT_EQ (group().getNote (0)->getEnd(), 2 * Q);
}

TEST_F (NoteMenuInWindow, ANoteOfAPlacedGroupSelectsTheGroupAndOffersSplitGroup)
{
    auto* verseGroup = track().getGroupReference (1)->getTarget();
    auto second = makeNote (Q, Q, 60);
    second->lyrics = {};
    verseGroup->addNote (std::move (second), -1, false); // the verse: quarters 2 to 4
    settle();
    auto& verse = *pianoRoll().getNoteArea (1);
    ASSERT_FALSE (verse.isEnabled());
    undoManager().clearUndoHistory();

    rightClick (*verse.getNoteBar (1), 51 + 350); // in the verse's second note
    EXPECT_TRUE (selection().isGroupSelected (verse.getReference()));
    EXPECT_EQ (selection().getNumSelectedNotes(), 0);
    choose (1, verse); // Split Group
    ASSERT_EQ (track().getNumGroupReferences(), 3) << "the verse split in two";
    EXPECT_EQ (verseGroup->getNumNotes(), 1);
    press (C::editUndo);
    EXPECT_EQ (track().getNumGroupReferences(), 2);
}

TEST_F (NoteMenuInWindow, AnAreaDeletedWhileItsMenuIsOpenIgnoresTheAnswer)
{
    rightClick (bar (1), 51 + 140);
    switchTrack(); // the areas are deleted
    keyToMenu (juce::KeyPress::downKey);
    keyToMenu (juce::KeyPress::returnKey); // Split Note
    // The menu answers through a message; one posted after it arrives after it.
    bool answered = false;
    juce::MessageManager::callAsync ([&answered] { answered = true; });
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return answered; }));
    settle();
    EXPECT_EQ (menu(), nullptr);
    EXPECT_EQ (group().getNumNotes(), 3);
}
} // namespace
