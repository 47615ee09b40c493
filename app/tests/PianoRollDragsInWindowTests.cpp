// Drags on the piano roll that reach past its edge, as a user makes them in the main window: the
// view scrolls toward the held pointer and the drag goes on under it, and what is drawn for the
// dragged notes (their bars, lyrics and default pitch curve) goes where the drag puts them. The
// test steps the auto-scroll ticks itself.
#include "app/tests/PianoRollWindowFixture.h"
#include "ui/toolkit/AutoScrollBehavior.h"

namespace
{
using namespace window_test;

struct PianoRollDragsInWindow : PianoRollInWindow
{
    // The note area's width in pixels, and its x of a point in time.
    int viewWidth() { return mainArea().getWidth(); }
    int64_t timeAt (int areaX) { return (int64_t) system().pixelToTime (areaX); }
    // A point of the main note area, in the window.
    juce::Point<int> inArea (int x, int y) { return inWindow (mainArea(), { x, y }); }
    void ticks (int count)
    {
        for (int i = 0; i < count; ++i)
            AutoScrollBehavior::tick();
        settle();
    }
    juce::Image paintedRoll()
    {
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! mainArea().isRefreshPending(); }));
        return toolkit_test::paint (pianoRoll());
    }

    AutoScrollBehavior::ManualTicks manualTicks;
};

// The pointer held 80 px past the right edge: each tick scrolls the view a quarter note (twice the
// overshoot, at most a quarter) and the drag goes on there, as the rubber band does.
TEST_F (PianoRollDragsInWindow, EveryDragPastTheEdgeScrollsTheViewAndGoesOnUnderThePointer)
{
    addNote (Q, Q, 60);
    const auto c4 = rowTop (60);
    const auto pastTheEdge = [this] { return viewWidth() + 80; };
    const auto pointerTime = [&] { return timeAt (pastTheEdge()); };

    struct Case
    {
        const char* what;
        bool pencil;
        juce::Point<int> press; // in the note area
        std::function<int64_t()> onset, end;
        bool afterAnEdgeDrag = false; // the note's edge dragged (and undone) first
    };
    const auto movedOnset = [&] { return system().snap (pointerTime() - Q / 2); };
    const std::vector<Case> cases {
        { "a selected note moves", false, { 150, c4 + 5 }, movedOnset, [&] { return movedOnset() + Q; } },
        { "its right edge stretches", false, { 198, c4 + 5 }, [] { return Q; }, [&] { return system().snap (pointerTime() + Q / 50); } },
        { "a new note's length follows the pencil", true, { 410, c4 + 25 }, [] { return 4 * Q; },
          [&] { return system().snap (pointerTime() - Q / 10); } },
        { "the rubber band", false, { 410, c4 + 25 }, [] { return Q; }, [] { return 2 * Q; } },
        { "a selected note moves after a drag of its edge", false, { 150, c4 + 5 }, movedOnset, [&] { return movedOnset() + Q; }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        system().setTimeLeft (0.0);
        settle();
        clickBar (bar (0));
        ASSERT_TRUE (bar (0).isSelected());
        editorModel().getPianoRollModel().modeFreehand = c.pencil;
        if (c.afterAnEdgeDrag)
        {
            gesture (mainArea(), { 198, c4 + 5 }, { 30, 0 });
            ASSERT_GT (note (0).duration, Q);
            press (C::editUndo);
        }

        const auto from = inArea (c.press.x, c.press.y);
        mouse->waitOutDoubleClick();
        mouse->move (from);
        mouse->press (from);
        mouse->dragTo (from + juce::Point<int> (10, 0));
        mouse->dragTo (inArea (pastTheEdge(), c.press.y));
        settle();
        ticks (5);
        if (c.afterAnEdgeDrag)
            toolkit_test::saveScreenshot (paintedRoll(), "piano-roll-move-after-an-edge-drag-scrolled");
        EXPECT_EQ (system().getTimeViewRange().first, 5.0 * (double) Q) << "scrolled";
        const auto dragged = c.pencil ? 1 : 0;
        ASSERT_EQ (group().getNumNotes(), dragged + 1);
        EXPECT_EQ (note (dragged).onset, c.onset()) << "during the drag";
        EXPECT_EQ (note (dragged).onset + note (dragged).duration, c.end());

        mouse->release (inArea (pastTheEdge(), c.press.y));
        settle();
        editorModel().getPianoRollModel().modeFreehand = false;
        EXPECT_EQ (group().getOpenEditCount(), 0);
        EXPECT_EQ (note (dragged).onset, c.onset()) << "where the release left it";
        EXPECT_EQ (note (dragged).onset + note (dragged).duration, c.end());
        ticks (1);
        EXPECT_EQ (system().getTimeViewRange().first, 5.0 * (double) Q) << "released: no more scrolling";

        // One undo step takes the drag back (and the drawn note with it).
        if (undoManager().canUndo())
            press (C::editUndo);
        EXPECT_EQ (group().getNumNotes(), 1);
        EXPECT_EQ (note (0).onset, Q);
        EXPECT_EQ (note (0).duration, Q);
        EXPECT_FALSE (undoManager().canUndo());
    }
}

// Held below the view, a drag scrolls it down half a semitone a tick, the note keeping to the row
// under the pointer.
TEST_F (PianoRollDragsInWindow, ANoteDraggedBelowTheViewScrollsItDownAndFollowsThePointersRow)
{
    addNote (Q, Q, 60);
    clickBar (bar (0));
    const auto from = inArea (150, rowTop (60) + 5), below = inArea (150, mainArea().getHeight() + 30);
    const auto rowUnderThePointer = [&] { return (int) std::lround (system().pixelToValue (mainArea().getHeight() + 30)); };
    mouse->waitOutDoubleClick();
    mouse->move (from);
    mouse->press (from);
    mouse->dragTo (from + juce::Point<int> (0, 3));
    mouse->dragTo (below);
    settle();
    const auto centre = system().getValueCenter();
    ASSERT_EQ (note (0).pitch, rowUnderThePointer());
    ticks (4);
    EXPECT_DOUBLE_EQ (system().getValueCenter(), centre - 2.0);
    EXPECT_EQ (note (0).pitch, rowUnderThePointer());
    EXPECT_EQ (note (0).onset, Q);

    mouse->release (below);
    settle();
    EXPECT_EQ (note (0).pitch, rowUnderThePointer());
    press (C::editUndo);
    EXPECT_EQ (note (0).pitch, 60);
}

// A drag of two notes, the second out of view: it comes into view where the drag puts it, with
// its lyric and its default pitch curve, and stays shown there while the view scrolls under the
// held drag; past the edge the grabbed bar stays under the pointer, its note out of view, while
// the view scrolls under it.
TEST_F (PianoRollDragsInWindow, DraggedBarsAndWhatIsDrawnForThemFollowTheDrag)
{
    addNote (5 * Q, Q, 60, "la");
    const auto c4 = rowTop (60);
    const auto quartersInView = (int64_t) (viewWidth() / 100);
    addNote ((quartersInView + 2) * Q, Q, 60, "mi"); // out of view from quarter 1 on
    clickBar (bar (0));
    system().setTimeLeft ((double) (quartersInView + 1) * Q);
    settle();
    clickBar (bar (1), ctrl);
    system().setTimeLeft ((double) Q);
    settle();
    ASSERT_EQ (selectedNoteIndices(), (std::vector<int> { 0, 1 }));
    ASSERT_FALSE (bar (1).isVisible());

    juce::Point<int> pointer; // in the note area
    const auto dragTo = [&] (juce::Point<int> to) {
        pointer = to;
        mouse->dragTo (inArea (to.x, to.y));
        settle();
    };
    const auto grabbedBarUnderThePointer = [&] (const char* when) {
        SCOPED_TRACE (when);
        EXPECT_TRUE (bar (0).isVisible());
        EXPECT_LE (bar (0).getX(), pointer.x) << bar (0).getBounds().toString();
        EXPECT_GE (bar (0).getRight(), pointer.x) << bar (0).getBounds().toString();
    };
    const auto from = juce::Point<int> (450, c4 + 5);
    mouse->waitOutDoubleClick();
    mouse->move (inArea (from.x, from.y));
    mouse->press (inArea (from.x, from.y));
    dragTo (from + juce::Point<int> (-1, 0));

    // Two quarters left: the second note comes into view, not yet filed there.
    dragTo (from - juce::Point<int> (200, 0));
    ASSERT_EQ (note (1).onset, quartersInView * Q);
    ASSERT_EQ (group().getOpenEditCount(), 2);
    grabbedBarUnderThePointer ("two quarters left");
    ASSERT_TRUE (bar (1).isVisible());
    const auto second = juce::Rectangle<int> ((int) (quartersInView - 1) * 100, c4, 100, 10);
    EXPECT_EQ (bar (1).getBounds(), second);
    const auto image = paintedRoll();
    const auto onCanvas = second.translated (PianoRollComponent::keyboardWidth, 0);
    EXPECT_GT (toolkit_test::countNear (image, onCanvas.withWidth (30), pianoRoll().findColour (0x0FF09003)), 0) << "its lyric";
    const auto curve = pianoRoll().findColour (0x0FF07000);
    EXPECT_GT (toolkit_test::countNear (image, onCanvas.withTrimmedLeft (40).reduced (0, 1), curve, 24), 10) << "the default pitch curve through it";
    toolkit_test::saveScreenshot (image, "piano-roll-drag-brings-a-note-into-view");

    // The view scrolls under the held drag (as by the wheel): the bar stays where its note now is.
    system().setTimeLeft (0.0);
    settle();
    EXPECT_TRUE (bar (1).isVisible());
    EXPECT_EQ (bar (1).getBounds(), second.translated (100, 0));

    // Past the right edge the grabbed note goes out of view; its bar stays under the pointer.
    dragTo ({ viewWidth() + 80, c4 + 5 });
    ASSERT_GT (bar (0).getX(), viewWidth());
    grabbedBarUnderThePointer ("past the edge");
    ticks (3);
    EXPECT_EQ (system().getTimeViewRange().first, 3.0 * (double) Q);
    grabbedBarUnderThePointer ("the view scrolled three quarters under it");

    mouse->release (inArea (pointer.x, pointer.y));
    settle();
    const auto moved = system().snap (timeAt (pointer.x) - Q / 2) - 5 * Q;
    EXPECT_EQ (note (0).onset, 5 * Q + moved);
    EXPECT_EQ (note (1).onset, (quartersInView + 2) * Q + moved);
    press (C::editUndo);
    EXPECT_EQ (note (0).onset, 5 * Q);
    EXPECT_EQ (note (1).onset, (quartersInView + 2) * Q);
}
} // namespace
