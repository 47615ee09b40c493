// Edits of a whole selection as a user makes them in the main window (the multi-edit tool, every
// note selected, then a drag, a key or a command), with the synthetic voices on the tracks,
// counted by what they make the listeners do: each step of a gesture reaches them as one change,
// so the piano roll's overlay, the lyrics processor, instant mode, render scheduling and the
// arrangement look at the notes changed once, not once per note over all of them.
#include "app/tests/VoicedPianoRollWindowFixture.h"

namespace
{
using namespace window_test;

constexpr int numNotes = 240;
constexpr int64_t eighth = Q / 2;

struct SelectionEditsInWindow : VoicedPianoRollInWindow
{
    void SetUp() override
    {
        VoicedPianoRollInWindow::SetUp();
        // One legato phrase: the overlay's phrase around any note is every note.
        for (int i = 0; i < numNotes; ++i)
            group().addNote (makeNote (i * eighth, eighth, 60 + i % 5), -1, false);
        settle();
        // The arrangement's block of the group has been painted: it measures the notes again only
        // to know whether what it painted still fits.
        arrangement().createComponentSnapshot (arrangement().getLocalBounds());
        press (C::viewMultiEditTool);
        click (pianoRoll());
        press (C::editSelectAll);
        ASSERT_EQ ((int) selection().getSelectedNoteArray().size(), numNotes);
        ASSERT_NE (model->getAutomaticPitch().getInstantModeProcessor(), nullptr);
    }

    ListenerWork workSoFar() { return work->soFar(); }
    // An edit that moves no note reports no overlap.
    static void expectProportionate (const ListenerWork& done, int overlapEvents)
    {
        done.expectProportionate (numNotes, overlapEvents);
        done.expectLinearForEveryReceiver (numNotes);
    }

    std::vector<int64_t> onsets()
    {
        std::vector<int64_t> all;
        for (int i = 0; i < group().getNumNotes(); ++i)
            all.push_back (group().getNote (i)->onset);
        return all;
    }
    std::vector<int64_t> expectedOnsets (int64_t shift)
    {
        std::vector<int64_t> all;
        for (int i = 0; i < numNotes; ++i)
            all.push_back (i * eighth + shift);
        return all;
    }
    std::vector<int> pitches()
    {
        std::vector<int> all;
        for (int i = 0; i < group().getNumNotes(); ++i)
            all.push_back (group().getNote (i)->pitch);
        return all;
    }
    std::vector<int> expectedPitches (int shift)
    {
        std::vector<int> all;
        for (int i = 0; i < numNotes; ++i)
            all.push_back (60 + i % 5 + shift);
        return all;
    }

};

TEST_F (SelectionEditsInWindow, EachStepOfADragOfEveryNoteIsOneChange)
{
    const auto from = inWindow (bar (0), { 25, 5 });
    mouse->waitOutDoubleClick();
    mouse->move (from);
    mouse->press (from);
    settle();

    // Each motion moves every note; the notes' order is touched only when the drag ends.
    for (const auto x : { 1, 25, 50, 75, 100 })
    {
        SCOPED_TRACE (x);
        const auto before = workSoFar();
        mouse->dragTo (from + juce::Point<int> (x, 0));
        settle();
        expectProportionate (workSoFar() - before, 0);
    }
    EXPECT_EQ (group().getNote (numNotes - 1)->onset, (numNotes - 1) * eighth + Q);

    const auto before = workSoFar();
    mouse->release (from + juce::Point<int> (100, 0));
    settle();
    expectProportionate (workSoFar() - before, 1);
    EXPECT_EQ (onsets(), expectedOnsets (Q));
    EXPECT_TRUE (undoManager().canUndo());

    for (const auto& [command, shift] : { std::pair (C::editUndo, (int64_t) 0), std::pair (C::editRedo, Q) })
    {
        const auto beforeStep = workSoFar();
        press (command);
        EXPECT_EQ (onsets(), expectedOnsets (shift));
        expectProportionate (workSoFar() - beforeStep, 1);
    }
}

// A step of a drag places the bars of the notes in view, not every moved bar (each placement may
// ask the display server a question); bars out of view stay hidden until the view reaches them,
// and then show where their notes are.
TEST_F (SelectionEditsInWindow, EachStepOfADragPlacesOnlyTheBarsInView)
{
    const auto width = mainArea().getWidth();
    const auto expectBarsWhereTheirNotesAre = [&] (const char* when) {
        SCOPED_TRACE (when);
        const auto left = system().getTimeViewRange().first;
        for (int i = 0; i < group().getNumNotes(); ++i)
        {
            const auto& shown = bar (i);
            const auto x = juce::roundToInt (((double) note (i).onset - left) * 100.0 / (double) Q);
            const auto expected = juce::Rectangle<int> (x, rowTop (note (i).pitch), 50, 10);
            if (expected.getX() >= 0 && expected.getRight() <= width)
            {
                EXPECT_TRUE (shown.isVisible()) << i;
                EXPECT_EQ (shown.getBounds(), expected) << i;
            }
            else if (expected.getRight() < 0 || expected.getX() > width)
            {
                EXPECT_FALSE (shown.isVisible()) << i << " " << shown.getBounds().toString();
            }
        }
    };
    const auto barsInView = [&] {
        int shown = 0;
        for (int i = 0; i < group().getNumNotes(); ++i)
            shown += bar (i).isVisible() ? 1 : 0;
        return shown;
    };

    // From the middle of the phrase, dragged to the right: notes come into view from the left
    // and leave it at the right.
    system().setTimeLeft (40.0 * Q);
    settle();
    expectBarsWhereTheirNotesAre ("before the drag");
    const auto inView = barsInView();
    ASSERT_GT (inView, 10);
    ASSERT_LT (inView, numNotes / 4);

    const auto grabbed = 90; // at quarter 45, half way across the view
    const auto from = inWindow (bar (grabbed), { 25, 5 });
    mouse->waitOutDoubleClick();
    mouse->move (from);
    mouse->press (from);
    settle();
    // A motion that snaps to where the notes are moves nothing, and nothing is placed again.
    for (const auto x : { 1, 100, 101, 200, 300 })
    {
        SCOPED_TRACE (x);
        const auto placed = NoteBar::getNumBoundsUpdates();
        const auto walked = PianoRollRenderedOverlay::getNumNotesWalkedForRepaints();
        mouse->dragTo (from + juce::Point<int> (x, 0));
        settle();
        const auto bound = x % 100 == 0 ? (uint64_t) (2 * inView) : 0u;
        EXPECT_LE (NoteBar::getNumBoundsUpdates() - placed, bound);
        EXPECT_LE (PianoRollRenderedOverlay::getNumNotesWalkedForRepaints() - walked, bound);
    }
    EXPECT_EQ (note (grabbed).onset, 48 * Q);
    expectBarsWhereTheirNotesAre ("during the drag");

    mouse->release (from + juce::Point<int> (300, 0));
    settle();
    EXPECT_EQ (onsets(), expectedOnsets (3 * Q));
    expectBarsWhereTheirNotesAre ("after the drag");

    // The notes moved while out of view show at their new places once scrolled to.
    for (const auto left : { 0.0, 110.0 * Q, 60.0 * Q })
    {
        system().setTimeLeft (left);
        settle();
        expectBarsWhereTheirNotesAre ("scrolled");
    }
}

// A step that moves notes across the whole view repaints the whole view: the overlay need not
// look its phrases up to know how far they reach. A step that moves one note does look them up.
// The view's left edge cuts the first note, so that a step to the right brings no note into view
// (which would repaint everything without asking the overlay).
TEST_F (SelectionEditsInWindow, ADragStepAcrossTheWholeViewLooksUpNoPhrases)
{
    system().setTimeLeft (0.25 * Q);
    settle();
    const auto grabbed = 9; // at quarter 4.5
    struct Case
    {
        const char* what;
        bool everyNote;
        bool looksUpPhrases;
    };
    for (const auto& c : { Case { "every note", true, false }, Case { "the grabbed note alone", false, true } })
    {
        SCOPED_TRACE (c.what);
        if (! c.everyNote)
        {
            clickAt (onCanvas (600, rowTop (70))); // empty space: the selection goes
            gesture (bar (grabbed), { 25, 5 }, {}); // bars here are 50 px wide
        }
        ASSERT_EQ (selection().getSelectedNoteArray().size(), c.everyNote ? (size_t) numNotes : 1u);
        const auto from = inWindow (bar (grabbed), { 25, 5 });
        mouse->waitOutDoubleClick();
        mouse->move (from);
        mouse->press (from);
        mouse->dragTo (from + juce::Point<int> (1, 0));
        settle();
        for (const auto x : { 100, 200 })
        {
            const auto walked = PianoRollRenderedOverlay::getNumNotesWalkedForRepaints();
            mouse->dragTo (from + juce::Point<int> (x, 0));
            settle();
            EXPECT_EQ (PianoRollRenderedOverlay::getNumNotesWalkedForRepaints() > walked, c.looksUpPhrases) << x;
        }
        const auto& moved = note (grabbed); // filed anew among the others when released
        mouse->release (from + juce::Point<int> (200, 0));
        settle();
        EXPECT_EQ (moved.onset, grabbed * eighth + 2 * Q);
        press (C::editUndo);
        EXPECT_EQ (note (grabbed).onset, grabbed * eighth);
    }
}

TEST_F (SelectionEditsInWindow, EveryCommandOnTheSelectionAndItsUndoAndRedoIsOneChange)
{
    struct Case
    {
        const char* what;
        std::function<void()> act;
        std::function<void()> check;
        int overlapReports = 1; // one per group changed
    };
    const auto pitchesShiftedBy = [this] (int shift) { return [this, shift] { EXPECT_EQ (pitches(), expectedPitches (shift)); }; };
    const auto onsetsShiftedBy = [this] (int64_t shift) { return [this, shift] { EXPECT_EQ (onsets(), expectedOnsets (shift)); }; };
    const auto lyricsAre = [this] (const juce::String& lyric) {
        return [this, lyric] {
            for (int i = 0; i < group().getNumNotes(); ++i)
                ASSERT_EQ (group().getNote (i)->lyrics, lyric) << i;
        };
    };
    const std::vector<Case> cases {
        { "an octave up (Ctrl+U)", [this] { press (C::modifyOctaveUp); }, pitchesShiftedBy (12) },
        { "its undo", [this] { press (C::editUndo); }, pitchesShiftedBy (0) },
        { "its redo", [this] { press (C::editRedo); }, pitchesShiftedBy (12) },
        { "an octave down (Ctrl+D)", [this] { press (C::modifyOctaveDown); }, pitchesShiftedBy (0) },
        { "transpose by 3 (Ctrl+T)",
          [this] {
              answers->text = "3";
              press (C::modifyTranspose);
          },
          pitchesShiftedBy (3) },
        { "its undo", [this] { press (C::editUndo); }, pitchesShiftedBy (0) },
        { "lyrics filled in (Ctrl+L)",
          [this] {
              answers->text = juce::String::repeatedString ("lu ", numNotes).trimEnd();
              press (C::modifyInsertLyrics);
          },
          lyricsAre ("lu") },
        { "its undo", [this] { press (C::editUndo); }, lyricsAre ("la") },
        { "its redo", [this] { press (C::editRedo); }, lyricsAre ("lu") },
        { "lyrics filled by a pattern (Ctrl+L, pattern fill)",
          [this] {
              answers->text = "do re mi";
              answers->patternFill = true;
              press (C::modifyInsertLyrics);
              answers->patternFill = false;
          },
          [this] {
              const juce::StringArray pattern ("do", "re", "mi");
              for (int i = 0; i < group().getNumNotes(); ++i)
                  ASSERT_EQ (group().getNote (i)->lyrics, pattern[i % 3]) << i;
          } },
        { "its undo", [this] { press (C::editUndo); }, lyricsAre ("lu") },
        { "snapped to the grid (Ctrl+G)", [this] { press (C::modifySnapToGrid); }, onsetsShiftedBy (0) },
        { "quantized", [this] { invoke (C::modifySmartQuantization); }, [this] { EXPECT_EQ (group().getNumNotes(), numNotes); } },
        { "copied and pasted over themselves (Ctrl+C, Ctrl+V)",
          [this] {
              answers->pastePreference = 1;
              press (C::editCopy);
              press (C::editPaste);
          },
          [this] { EXPECT_GE (group().getNumNotes(), numNotes); } },
        { "its undo", [this] { press (C::editUndo); }, [this] { EXPECT_EQ (group().getNumNotes(), numNotes); } },
        { "deleted (Delete)",
          [this] {
              press (C::editSelectAll);
              press (C::editDelete);
          },
          [this] { EXPECT_EQ (group().getNumNotes(), 0); } },
        { "its undo", [this] { press (C::editUndo); }, onsetsShiftedBy (0) },
        { "its redo", [this] { press (C::editRedo); }, [this] { EXPECT_EQ (group().getNumNotes(), 0); } },
        { "its undo again", [this] { press (C::editUndo); }, onsetsShiftedBy (0) },
        { "merged into a group (Merge into Group)",
          [this] {
              press (C::editSelectAll);
              press (C::modifyMergeIntoGroup);
          },
          [this] { EXPECT_EQ (group().getNumNotes(), 0); },
          2 },
        { "its undo", [this] { press (C::editUndo); }, onsetsShiftedBy (0), 2 },
    };
    const auto start = workSoFar();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = workSoFar();
        c.act();
        c.check();
        expectProportionate (workSoFar() - before, c.overlapReports);
    }
    // The voices on the track set the processors to work: their shares above counted something.
    for (const auto& share : (workSoFar() - start).routed)
    {
        if (share.name == "lyrics processor" || share.name == "automatic pitch" || share.name == "render manager")
        {
            EXPECT_GT (share.work, 0u) << share.name;
        }
    }
}

// Deleting many notes of a group takes their bars off in one sweep; the bars of the notes left,
// and those put back by the undo, stay children of the area, shown where their notes are.
TEST_F (SelectionEditsInWindow, BarsOfTheNotesLeftStayShownWhenManyAreDeleted)
{
    const auto expectEveryBarShownWithItsNote = [&] (int notes) {
        ASSERT_EQ (group().getNumNotes(), notes);
        ASSERT_EQ (mainArea().getNumNoteBars(), notes);
        for (int i = 0; i < notes; ++i)
        {
            const auto& shown = bar (i);
            EXPECT_EQ (shown.getNote(), &note (i)) << i;
            EXPECT_EQ (shown.getParentComponent(), &mainArea()) << i;
            if (note (i).onset + note (i).duration < 10 * Q) // well inside the view
            {
                EXPECT_TRUE (shown.isVisible()) << i;
            }
        }
    };
    clickAt (onCanvas (600, rowTop (70))); // empty space: the selection goes
    for (int i = 0; i < 60; i += 2)
        selection().selectNote (&note (i));
    const auto children = mainArea().getNumChildComponents();
    press (C::editDelete);
    expectEveryBarShownWithItsNote (numNotes - 30);
    EXPECT_EQ (mainArea().getNumChildComponents(), children - 30);

    press (C::editUndo);
    expectEveryBarShownWithItsNote (numNotes);
    EXPECT_EQ (mainArea().getNumChildComponents(), children);
    EXPECT_EQ (onsets(), expectedOnsets (0));
}
} // namespace
