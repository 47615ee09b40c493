// The track editor's piano roll in the main window, for tests of its notes: the first track shows
// with two placed library groups of one quarter note on C4 each, "verse" at quarter 2 and
// "chorus" at quarter 6. 100 px a quarter note from time 0 and 10 px a semitone with C4 in the
// middle of the canvas, a sixteenth-note grid; in the main group's note area (canvas x 51 on)
// quarter q starts at x 100 q. Gestures go in through the window's peer.
#pragma once

#include "app/tests/StudioWindowFixture.h"
#include "ui/trackeditor/PianoRollNoteArea.h"

namespace window_test
{
constexpr int64_t Q = quarter;

class PianoRollInWindow : public StudioWindow
{
protected:
    void SetUp() override
    {
        StudioWindow::SetUp();
        removeEditorPanels();
        for (auto [name, at] : { std::pair ("verse", 2 * Q), std::pair ("chorus", 6 * Q) })
        {
            auto& placed = addLibraryGroup (name);
            auto note = makeNote (0, Q, 60);
            note->lyrics = {};
            placed.addNote (std::move (note), -1, false);
            place (placed, track(), at);
        }
        system().setTimeLimits (0.0, 100.0 * Q);
        system().setTimeLeft (0.0);
        system().setTimeScale (100.0 / (double) Q);
        system().setValueScale (10.0);
        system().setValueCenter (60.0);
        system().setSnapping (4);
        undoManager().clearUndoHistory();
        settle();
        ASSERT_EQ (editorModel().getCurrentTrack(), &track());
        ASSERT_EQ (pianoRoll().getNumNoteAreas(), 3);
        ASSERT_GT (pianoRoll().getWidth(), 900);
    }

    CoordinateSystem& system() { return editorModel().getCoordinateSystem(); }
    TrackInnerSelectionState& selection() { return editorModel().getSelection(); }
    NoteGroup& group() { return track().mainGroup; }
    PianoRollNoteArea& mainArea() { return *pianoRoll().getNoteArea (0); }
    NoteBar& bar (int index, int area = 0) { return *pianoRoll().getNoteArea (area)->getNoteBar (index); }
    Note& note (int index) { return *group().getNote (index); }
    Note& addNote (int64_t onset, int64_t duration, int pitch, const juce::String& lyric = {})
    {
        auto added = makeNote (onset, duration, pitch);
        added->lyrics = lyric;
        auto& result = *group().getNote (group().addNote (std::move (added), -1, false));
        settle();
        return result;
    }
    // The top of the row of the pitch, in the canvas (and in its note areas).
    int rowTop (double pitch) { return juce::roundToInt (system().valueToPixel (pitch + 0.5)); }
    // A point of the canvas, in the window.
    juce::Point<int> onCanvas (int x, int y) { return inWindow (pianoRoll(), { x, y }); }

    // A press (after `clicks - 1` clicks), an optional drag by `by` and the release, at a point
    // of the component, with the modifier keys held.
    void gesture (juce::Component& on, juce::Point<int> at, juce::Point<int> by, juce::ModifierKeys mods = {}, int clicks = 1)
    {
        const auto from = inWindow (on, at), to = inWindow (on, at + by);
        mouse->heldKeys = mods.getRawFlags();
        mouse->waitOutDoubleClick();
        for (int i = 1; i < clicks; ++i)
            mouse->click (from);
        mouse->move (from);
        mouse->press (from);
        if (by != juce::Point<int>())
        {
            mouse->dragTo (from + juce::Point<int> (by.x > 0 ? 1 : by.x < 0 ? -1 : 0, 0));
            mouse->dragTo (to);
        }
        mouse->release (to);
        mouse->heldKeys = 0;
        settle();
    }
    void clickBar (NoteBar& target, juce::ModifierKeys mods = {}) { gesture (target, { 50, 5 }, {}, mods); }

    std::vector<int> selectedNoteIndices()
    {
        std::vector<int> indices;
        for (int i = 0; i < group().getNumNotes(); ++i)
            if (selection().isNoteSelected (group().getNote (i)))
                indices.push_back (i);
        return indices;
    }
    // The status text posted last, once the message loop delivered a new one.
    juce::String lastStatusText()
    {
        forwarded.texts.clear();
        ql::testing::runMessageLoopUntil ([this] { return ! forwarded.texts.isEmpty(); });
        settle(); // any posted with it
        return forwarded.texts.isEmpty() ? juce::String() : forwarded.texts[forwarded.texts.size() - 1];
    }
};

inline const juce::ModifierKeys shift { juce::ModifierKeys::shiftModifier }, ctrl { juce::ModifierKeys::commandModifier },
    alt { juce::ModifierKeys::altModifier };
inline juce::ModifierKeys operator+ (juce::ModifierKeys a, juce::ModifierKeys b) { return a.withFlags (b.getRawFlags()); }
} // namespace window_test
