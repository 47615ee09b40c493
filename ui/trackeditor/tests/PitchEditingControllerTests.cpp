/*
 * Plays mouse gestures on the pitch deviation tool over a flat pitch line and compares the points
 * left in the curve. The fixture fixes the view, so pixels convert by hand: x 200 is quarter 2,
 * and y 190 is one semitone above pitch 60, stored as a deviation of 100. The tests cover adding
 * by double click, dragging with modifiers, freehand strokes across a rest and selecting by
 * rectangle.
 */
#include "ui/toolkit/tests/ToolkitTestSupport.h"
#include "ui/trackeditor/PitchEditingController.h"
#include "ui/trackeditor/tests/TrackEditorTestSupport.h"

using namespace trackeditor_test;

namespace
{
const ParameterType pitchDeviation { ParameterType::pitchDelta, {} };

// A piano roll of 100 px per quarter note and 10 px per semitone, pitch 60 at y 200; the shown
// pitch line is 60 everywhere but over a rest between x 500 and 600.
struct PitchTool : EditedTrack
{
    void SetUp() override
    {
        // The base comes first: it moves the application folder to a temporary one before
        // settings() is used below.
        EditedTrack::SetUp();
        showPianoRoll (state);
        // One sample per pixel of the 800 px view, where 0 marks the rest. The fill covers samples
        // 500 to 599, from quarter 5 up to but not including quarter 6.
        std::vector<double> line (800, 60.0);
        std::fill (line.begin() + 500, line.begin() + 600, 0.0);
        tool.setCurve (line);
        // The tests compare whole point lists, so no anchors may be added beside the edited
        // points.
        settings().setParameterAutoCreateAnchors (false);
    }
    Automation& curve() { return *group().getParameter (pitchDeviation); }
    // A negative x in down stands for no press point and makes the last argument false.
    juce::MouseEvent at (float x, float y, juce::ModifierKeys mods = leftButton, juce::Point<float> down = { -1, -1 }, int clicks = 1)
    {
        return toolkit_test::mouseEvent (lane, { x, y }, mods, down, clicks, down.x >= 0);
    }

    // Declared before the tool, since members are built in this order and the tool is given the
    // address of this state.
    CoordinateState state { CoordinateState::linkEverything };
    juce::Component lane;
    PitchEditingController tool { &editor, group().getParameter (pitchDeviation), &reference(), &state, nullptr };
};

TEST_F (PitchTool, DoubleClickAddsADeviationOnThePitchLineOnly)
{
    tool.mouseDoubleClick (at (550, 190, leftButton, {}, 2));
    EXPECT_TRUE (curve().getPoints().empty()) << "over a rest nothing is added";

    tool.mouseDoubleClick (at (200, 190, leftButton, {}, 2)); // a semitone above the line
    EXPECT_EQ (curve().getAllPoints (false), (Automation::PointList { { 2 * Q, 100.0f } }));
    // Back to an empty curve, so the next list can hold one point alone.
    undo().undo();

    // y 202 is pitch 59.8, a deviation of -20, yet 0 is stored. The new point is also left
    // selected.
    tool.mouseDoubleClick (at (200, 202, leftButton, {}, 2)); // 2 px below the line: snapped
    EXPECT_EQ (curve().getAllPoints (false), (Automation::PointList { { 2 * Q, 0.0f } }));
    EXPECT_EQ (tool.getSelectedPoints(), std::vector<int64_t> { 2 * Q });
}

TEST_F (PitchTool, DraggingPointsAndFineAdjustment)
{
    // A deviation of 0 at quarter 2 is shown at x 200, y 200, which is where each case presses.
    curve().addPoint (2 * Q, 0.0f, false);
    struct Case
    {
        const char* name;
        juce::ModifierKeys mods;
        Automation::PointList expected;
    };
    const auto both = leftButton.withFlags (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier);
    // All cases make the same move, 100 px right and 20 px up, or one quarter and two semitones.
    // Free gives 3 Q and 200, both modifiers scale the move to Q / 4 and 50, and shift alone keeps
    // the time at 2 Q.
    for (const auto& c : std::vector<Case> { { "free", leftButton, { { 3 * Q, 200.0f } } },
                                             { "a quarter of the movement", both, { { 2 * Q + Q / 4, 50.0f } } },
                                             { "shift: vertical", leftButton.withFlags (juce::ModifierKeys::shiftModifier), { { 2 * Q, 200.0f } } } })
    {
        SCOPED_TRACE (c.name);
        // A selection left by the case before must not affect which points this drag moves.
        editor.getSelection().clearAll (false);
        EXPECT_TRUE (tool.mouseDown (at (200, 200, c.mods)));
        tool.mouseDrag (at (205, 200, c.mods, { 200, 200 }));
        tool.mouseDrag (at (300, 180, c.mods, { 200, 200 }));
        tool.mouseUp (at (300, 180, {}, { 200, 200 }));
        EXPECT_EQ (curve().getAllPoints (false), c.expected);
        // One undo must take back both drag events together.
        undo().undo();
        EXPECT_EQ (curve().getAllPoints (false), (Automation::PointList { { 2 * Q, 0.0f } }));
    }
}

TEST_F (PitchTool, FreehandSkipsRestsAndTheLineToolIgnoresPresses)
{
    settings().setParameterSimplifyFreehandStrokes (false);
    tool.setEditingMode (AutomationControllerBase::freehand);
    // The press returns false in this mode, yet the drags after it still draw.
    EXPECT_FALSE (tool.mouseDown (at (450, 190)));
    for (float x = 460; x <= 650; x += 10)
        tool.mouseDrag (at (x, 190, leftButton, { 450, 190 }));
    tool.mouseUp (at (650, 190, {}, { 450, 190 }));
    const auto points = curve().getAllPoints (false);
    EXPECT_FALSE (points.empty());
    for (const auto& [t, v] : points)
    {
        // The stroke runs at y 190, so a point drawn by it has the value 100. Points with other
        // values are let through, even inside the rest.
        if (v == 100.0f)
        {
            EXPECT_TRUE (t < 5 * Q || t >= 6 * Q) << "drawn over the rest at " << t;
        }
    }

    tool.setEditingMode (AutomationControllerBase::line);
    // Taken after the stroke, so the line tool is checked against a curve that already has points.
    const auto before = curve().getAllPoints (false);
    EXPECT_FALSE (tool.mouseDown (at (100, 190)));
    tool.mouseUp (at (100, 190));
    EXPECT_EQ (curve().getAllPoints (false), before);
}

TEST_F (PitchTool, RectangleSelectsPointsByTheirShownPitch)
{
    curve().addPoint (Q, 0.0f, false);
    curve().addPoint (2 * Q, 0.0f, false);
    curve().addPoint (5 * Q + Q / 2, 0.0f, false); // over the rest: shown at 0
    // Covers quarters 0 to 3 and pitches 59.5 to 60.5. The second call covers pitches 61 to 62 and
    // must also drop the earlier selection.
    tool.selectPointsInRect (0.0, 59.5, 3.0 * Q, 1.0);
    EXPECT_EQ (tool.getSelectedPoints(), (std::vector<int64_t> { Q, 2 * Q }));
    tool.selectPointsInRect (0.0, 61.0, 8.0 * Q, 1.0);
    EXPECT_TRUE (tool.getSelectedPoints().empty());

    // A cache of fewer than four samples is read inside its bounds.
    for (size_t n = 1; n <= 3; ++n)
    {
        // Position 0.5 lies between samples 0 and 1, and with n = 1 there is no sample 1. The
        // samples are negative, and the value comes back without its sign.
        tool.setCurve (std::vector<double> (n, -62.0));
        EXPECT_EQ (tool.getCurveValueAt (0.5), 62.0);
    }
}
} // namespace
