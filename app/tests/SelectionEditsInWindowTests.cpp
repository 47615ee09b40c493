// Edits of a whole selection as a user makes them in the main window (the multi-edit tool, every
// note selected, then a drag, a key or a command), counted by what they make the listeners do:
// each step of a gesture reaches them as one change, so the piano roll's overlay, instant mode
// and the arrangement look at the notes changed once, not once per note over all of them.
#include "app/tests/ListenerWork.h"
#include "app/tests/PianoRollWindowFixture.h"

namespace
{
using namespace window_test;

constexpr int numNotes = 240;
constexpr int64_t eighth = Q / 2;

struct SelectionEditsInWindow : PianoRollInWindow
{
    void SetUp() override
    {
        PianoRollInWindow::SetUp();
        work = std::make_unique<ListenerWorkCounter> (*model, arrangement());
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
    void TearDown() override
    {
        work.reset();
        PianoRollInWindow::TearDown();
    }

    ListenerWork workSoFar() { return work->soFar(); }
    // An edit that moves no note reports no overlap.
    static void expectProportionate (const ListenerWork& done, int overlapEvents) { done.expectProportionate (numNotes, overlapEvents); }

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

    std::unique_ptr<ListenerWorkCounter> work;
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

    press (C::editUndo);
    EXPECT_EQ (onsets(), expectedOnsets (0));
    press (C::editRedo);
    EXPECT_EQ (onsets(), expectedOnsets (Q));
}

TEST_F (SelectionEditsInWindow, EveryCommandOnTheSelectionAndItsUndoAndRedoIsOneChange)
{
    struct Case
    {
        const char* what;
        std::function<void()> act;
        std::function<void()> check;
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
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = workSoFar();
        c.act();
        c.check();
        expectProportionate (workSoFar() - before, 1);
    }
}
} // namespace
