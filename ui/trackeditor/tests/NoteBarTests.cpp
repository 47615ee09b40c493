/*
 * Tests the bar that stands for a note in the piano roll: its bounds, the silence tag and take
 * drop-down attached to it, the mouse reports it sends and its problem mark. ReportLog turns the
 * listener calls into text, so that the reports of a whole gesture can be compared as one string.
 * Bars creates bars for the group's notes at a known scale. The attached widgets do not follow the
 * notes by themselves here: after a change the tests call updateSilenceTag or updateRetakeWidget
 * and then look the widget up again.
 */
#include "ui/toolkit/tests/ToolkitTestSupport.h"
#include "ui/trackeditor/NoteBarRetakeDropdownWidget.h"
#include "ui/trackeditor/NoteBarSilenceTagWidget.h"
#include "tools/testing/MessageLoop.h"
#include "ui/trackeditor/tests/TrackEditorTestSupport.h"

using namespace trackeditor_test;

namespace
{
// Every report of a bar, as text.
struct ReportLog : NoteBar::Listener
{
    bool onNoteBarMouseDown (NoteBar*, const juce::MouseEvent&) override
    {
        log.add ("down");
        // The answer tells the bar whether the listener has taken the press; a taken press is not
        // followed by a click report.
        return takePress;
    }
    void onNoteBarClick (NoteBar*, const juce::MouseEvent&) override { log.add ("click"); }
    void onNoteBarRightClick (NoteBar*, const juce::MouseEvent&) override { log.add ("right click"); }
    void onNoteBarHover (NoteBar*, bool overEdge) override { log.add (overEdge ? "hover edge" : "hover"); }
    void onNoteBarDragStart (const juce::MouseEvent&) override { log.add ("drag start"); }
    void onNoteBarDrag (const juce::MouseEvent&) override { log.add ("drag"); }
    void onNoteBarDragEnd() override { log.add ("drag end"); }
    void onNoteBarEdgeDragStart (bool left, const juce::MouseEvent&) override { log.add (left ? "left edge start" : "right edge start"); }
    void onNoteBarEdgeDrag (int dx, const juce::MouseEvent&) override { log.add ("edge " + juce::String (dx)); }
    void onNoteBarEdgeDragEnd() override { log.add ("edge end"); }
    void onNoteBarDoubleClick (NoteBar*) override { log.add ("double click"); }

    // Emptying the log on reading makes each check see only the reports since the one before.
    juce::String take()
    {
        auto text = log.joinIntoString (", ");
        log.clear();
        return text;
    }

    juce::StringArray log;
    bool takePress = false;
};

// A piano roll of 100 px per quarter note and 10 px per semitone (C4 = pitch 60 at y 200).
struct Bars : EditedTrack
{
    void SetUp() override
    {
        EditedTrack::SetUp();
        showPianoRoll (state);
        area.setSize (800, 400);
    }

    // Adds a new bar at the end of bars at each call, so the position in bars follows the order of
    // the calls and not the note's index.
    NoteBar& barFor (int index)
    {
        auto* bar = bars.add (std::make_unique<NoteBar> (group().getNote (index), &reports));
        area.addAndMakeVisible (bar);
        bar->updateBounds (&state, &reference());
        return *bar;
    }
    // Without downX the press position equals x and the event is no drag. With it, the event
    // counts as dragged only if the pointer has really moved.
    juce::MouseEvent at (NoteBar& bar, float x, juce::ModifierKeys mods, float downX = -1.0f, int clicks = 1)
    {
        return toolkit_test::mouseEvent (bar, { x, 5 }, mods, { downX < 0 ? x : downX, 5 }, clicks, downX >= 0 && downX != x);
    }

    CoordinateState& state = editor.getCoordinateSystem();
    juce::Component area;
    ReportLog reports;
    // Declared last, so the bars are destroyed before the area that shows them and the log they
    // report to.
    juce::OwnedArray<NoteBar> bars;
};

TEST_F (Bars, BarSpansTheNoteAndKeepsATextMargin)
{
    addNote (2 * Q, Q);
    auto& bar = barFor (0);
    // The note begins at 2 quarters (200 px) and lasts one (100 px). The bar is 10 px high and
    // centred on the pitch's line at y = 200, hence 195.
    EXPECT_EQ (bar.getBounds(), juce::Rectangle<int> (200, 195, 100, 10));

    // The margin is a quarter of the width, rounded down and at most 8: 36 gives 9, cut to 8, 35
    // gives 8, 20 gives 5 and 3 gives 0.
    for (auto [width, margin] : { std::pair (36, 8), std::pair (35, 8), std::pair (20, 5), std::pair (3, 0) })
    {
        SCOPED_TRACE (width);
        bar.setSize (width, 10);
        EXPECT_EQ (bar.getTextArea (false), juce::Rectangle<int> (margin, 0, width - margin, 10));
    }
}

TEST_F (Bars, SilenceTagMarksOnlyVeryShortGapsAndClosesThem)
{
    struct Case
    {
        int64_t gap;
        bool tagged;
    };
    // The cases are no gap, an overlap, one unit above the limit and exactly the limit. The tagged
    // case has to stay last, because the code after the loop goes on with its notes and bars.
    for (const auto& c : std::vector<Case> { { 0, false }, { -Q / 2, false }, { NoteBar::maximumTaggedGap + 1, false }, { NoteBar::maximumTaggedGap, true } })
    {
        SCOPED_TRACE (c.gap);
        while (group().getNumNotes() > 0)
            group().removeNote (0, false);
        bars.clear();
        addNote (0, Q);
        addNote (Q + c.gap, Q);
        auto& first = barFor (0);
        auto& second = barFor (1);
        EXPECT_FALSE (first.updateSilenceTag (0)) << "the first note never has a tag";
        EXPECT_EQ (second.updateSilenceTag (1), c.tagged);
        EXPECT_EQ (second.findWidget (NoteBarWidget::silenceTag) != nullptr, c.tagged);
    }

    auto& bar = *bars[1];
    bar.updateBounds (&state, &reference());
    toolkit_test::saveScreenshot (toolkit_test::paint (area), "note-bars-silence-tag");
    auto* tag = dynamic_cast<NoteBarSilenceTagWidget*> (bar.findWidget (NoteBarWidget::silenceTag));
    ASSERT_NE (tag, nullptr);
    // The tag is centred on the bar's left edge, 18 px to each side, and its lower edge touches
    // the bar's top.
    EXPECT_EQ (tag->getBounds(), juce::Rectangle<int> (bar.getX() - 18, bar.getY() - 38, 36, 38));
    tag->getButton().triggerClick();
    // The click arrives through the message loop, and the first note's changed length is the sign
    // that it did.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return group().getNote (0)->duration != Q; }));
    EXPECT_EQ (group().getNote (0)->getEnd(), group().getNote (1)->onset);
    // With the gap closed, the update reports no tag and also deletes the one that was there.
    EXPECT_FALSE (bar.updateSilenceTag (1));
    EXPECT_EQ (bar.findWidget (NoteBarWidget::silenceTag), nullptr);
    undo().undo();
    EXPECT_EQ (group().getNote (0)->duration, Q) << "one click, one undo step";

    // The undo has brought the short gap back, so only the overlap can be what prevents the tag
    // now.
    bar.setOverlapped (true);
    EXPECT_FALSE (bar.updateSilenceTag (1)) << "an overlapped bar has no tag";
}

TEST_F (Bars, TakeDropdownFollowsTheTakeListAndOutlivesNothing)
{
    addNote (0, Q);
    auto& bar = barFor (0);
    auto& takes = group().getNote (0)->pitchTakes;
    bar.updateRetakeWidget (&editor, true);
    EXPECT_EQ (bar.findWidget (NoteBarWidget::retakeDropdown), nullptr) << "one take: no drop-down";

    // The three new takes get the ids 1 to 3 beside the default take 0.
    for (int i = 0; i < 3; ++i)
        takes.newTake (-1, false);
    takes.switchTake (3, false);
    bar.updateRetakeWidget (&editor, true);
    auto* dropdown = dynamic_cast<NoteBarRetakeDropdownWidget*> (bar.findWidget (NoteBarWidget::retakeDropdown));
    ASSERT_NE (dropdown, nullptr);
    EXPECT_EQ (dropdown->getShownTake().id, 3);
    EXPECT_EQ (dropdown->getWidth(), 80);
    EXPECT_EQ (dropdown->makeMenu().getNumItems(), 6);
    toolkit_test::saveScreenshot (toolkit_test::paint (area), "note-bar-take-dropdown");

    // An undo can delete the drop-down while its menu is open: the late choice must not reach it.
    auto callback = dropdown->makeMenuCallback();
    bar.removeWidget (NoteBarWidget::retakeDropdown);
    // Menu results start at 1, so 2 would choose the second take if the callback still acted on
    // the deleted widget.
    callback (2);
    EXPECT_EQ (takes.getActiveTakeId(), 3);

    bar.updateRetakeWidget (&editor, true);
    // The earlier pointer dangles since removeWidget, so the new widget has to be looked up.
    dropdown = dynamic_cast<NoteBarRetakeDropdownWidget*> (bar.findWidget (NoteBarWidget::retakeDropdown));
    // The lambda copies take 1 and marks the copy as liked before handing it back to the list.
    takes.modifyTake ([&] { auto t = *takes.findTake (1); t.liked = true; return t; }(), false);
    dropdown->makeMenuCallback() (NoteBarRetakeDropdownWidget::cropToActiveTakeItem);
    // Of the four takes the default one and the active one remain.
    EXPECT_EQ (takes.getNumTakes(), 2);
    EXPECT_NE (takes.findTake (0), nullptr);
    EXPECT_NE (takes.findTake (3), nullptr) << "the active take stays, the liked one goes";
    bar.updateRetakeWidget (&editor, true);
    dropdown = dynamic_cast<NoteBarRetakeDropdownWidget*> (bar.findWidget (NoteBarWidget::retakeDropdown));
    ASSERT_NE (dropdown, nullptr);
    dropdown->makeMenuCallback() (1); // the default take
    EXPECT_EQ (takes.getActiveTakeId(), 0);
    undo().undo();
    EXPECT_EQ (takes.getActiveTakeId(), 3);

    takes.removeTakes (true, false, false);
    // Take 3 is still active during the first removal. Once the default take is active instead,
    // the second one can reduce the list to a single take.
    takes.switchTake (0, false);
    takes.removeTakes (true, false, false);
    bar.updateRetakeWidget (&editor, true);
    EXPECT_EQ (bar.findWidget (NoteBarWidget::retakeDropdown), nullptr) << "cropped to one take: deleted";
}

TEST_F (Bars, MouseReports)
{
    addNote (2 * Q, Q);
    auto& bar = barFor (0);
    const auto up = juce::ModifierKeys();

    // Not selected: the press is reported, the drag is not.
    bar.mouseDown (at (bar, 50, leftButton));
    bar.mouseDrag (at (bar, 60, leftButton, 50));
    bar.mouseUp (at (bar, 60, leftButton, 50));
    EXPECT_EQ (reports.take(), "down, click");

    bar.setSelected (true);
    bar.mouseDown (at (bar, 1, leftButton));
    bar.mouseDrag (at (bar, 2, leftButton, 1)); // 1 px: not yet a drag
    // The reported distance is measured from the press: 3 - 1 = 2.
    bar.mouseDrag (at (bar, 3, leftButton, 1));
    bar.mouseUp (at (bar, 3, leftButton, 1));
    EXPECT_EQ (reports.take(), "down, left edge start, edge 2, edge end");

    reports.takePress = true;
    bar.mouseDown (at (bar, 50, leftButton));
    bar.mouseDrag (at (bar, 55, leftButton, 50));
    // Because the drag ends silently, the expected text has no "drag end" although the button is
    // released afterwards.
    bar.setSelected (false); // ends the drag silently
    bar.mouseUp (at (bar, 55, leftButton, 50));
    EXPECT_EQ (reports.take(), "down, drag start, drag") << "a taken press gives no click";

    // Only crossing between the middle and an edge is reported: the first move stays in the
    // middle, and 99 is the same edge as 98.
    bar.mouseMove (at (bar, 50, up));
    bar.mouseMove (at (bar, 98, up));
    bar.mouseMove (at (bar, 99, up));
    bar.mouseMove (at (bar, 50, up));
    EXPECT_EQ (reports.take(), "hover edge, hover");
    bar.mouseMove (at (bar, 50, juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::commandModifier)));
    EXPECT_EQ (bar.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));

    // The right click is reported on the release, without a press before it.
    bar.mouseUp (at (bar, 50, rightButton));
    bar.mouseDoubleClick (at (bar, 50, leftButton, -1, 2));
    EXPECT_EQ (reports.take(), "right click, double click");
}
} // namespace

// A note the voice cannot sing is outlined in red and tells why when hovered; an empty reason
// takes the mark away.
TEST_F (Bars, AProblemMarksTheBarUntilCleared)
{
    addNote (0, Q);
    auto& bar = barFor (0);
    // Counts clearly red pixels in a fresh snapshot. The colour limits are loose so that blended
    // edge pixels do not upset the result.
    const auto redPixels = [&bar] {
        const auto image = bar.createComponentSnapshot (bar.getLocalBounds());
        int count = 0;
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (const auto c = image.getPixelAt (x, y); c.getRed() > 200 && c.getGreen() < 60 && c.getBlue() < 60)
                    ++count;
        return count;
    };
    EXPECT_EQ (redPixels(), 0);
    bar.setProblem ("the voice has no sound for the phonemes \"zz\"");
    EXPECT_TRUE (bar.hasProblem());
    // The bar puts its own words before the reason and a full stop after it, so a reason is passed
    // without one.
    EXPECT_EQ (bar.getTooltip(), "This note is not sung: the voice has no sound for the phonemes \"zz\".");
    EXPECT_GT (redPixels(), 20);
    bar.setProblem ({});
    EXPECT_FALSE (bar.hasProblem());
    EXPECT_EQ (bar.getTooltip(), "");
    EXPECT_EQ (redPixels(), 0);
}
