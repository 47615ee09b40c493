/*
 * Drives the automation curve controller with made-up mouse events and checks the curve's points,
 * the selection and the undo steps that result. CurveTools ties one coordinate state, one lane and
 * one controller to the group's loudness curve and fixes the scale, so that positions in the tests
 * can be converted by hand. A gesture is a press, a first drag that starts the action, further
 * drags and a release; the controller's editing mode and the modifier keys decide what it does.
 * Points placed with addPoint (..., false) stay when a gesture is undone, which lets one test try
 * several gestures on the same curve.
 */
#include "ui/toolkit/tests/ToolkitTestSupport.h"
#include "ui/trackeditor/AutomationController.h"
#include "ui/trackeditor/tests/TrackEditorTestSupport.h"

using namespace trackeditor_test;

namespace
{

// A loudness lane 800 x 200 px: 100 px per quarter note from time 0, values -50 (bottom) to 50
// (top) at 2 px per dB, so that pixel (x, y) is (x / 100 quarters, 50 - y / 2 dB).
struct CurveTools : EditedTrack
{
    // The controller already holds the address of state, built together with the fixture, so the
    // scale set here reaches it. The 200 px of height at 2 px per dB cover exactly the 100 dB
    // between the value limits, and lane has to keep the same size as state.
    void SetUp() override
    {
        EditedTrack::SetUp();
        state.setWidth (800);
        state.setHeight (200);
        state.setTimeLimits (0, 100.0 * Q);
        state.setValueLimits (-50, 50);
        state.setTimeScale (100.0 / (double) Q);
        state.setValueScale (2.0);
        state.setValueCenter (0);
        state.setTimeLeft (0);
        lane.setSize (800, 200);
    }

    Automation& curve() { return *group().getParameter (loudness); }
    std::vector<std::pair<int64_t, float>> points() { return curve().getAllPoints (false); }

    juce::MouseEvent at (float x, float y, juce::ModifierKeys mods = leftButton, int clicks = 1, bool dragged = false)
    {
        return toolkit_test::mouseEvent (lane, { x, y }, mods, { -1.0f, -1.0f }, clicks, dragged);
    }
    // Press, drag through the given points and release at the last.
    void gesture (std::vector<juce::Point<float>> path, juce::ModifierKeys mods = leftButton)
    {
        // The first point is only pressed and the drags begin with the second, so path must not be
        // empty.
        controller.mouseDown (at (path.front().x, path.front().y, mods));
        for (size_t i = 1; i < path.size(); ++i)
            controller.mouseDrag (at (path[i].x, path[i].y, mods, 1, true));
        // The release drops the mouse button but keeps Shift and Ctrl, as when the keys are still
        // held.
        controller.mouseUp (at (path.back().x, path.back().y, mods.withoutMouseButtons()));
    }

    // Declared before controller, which is given its address, and therefore destroyed after it.
    CoordinateState state { CoordinateState::linkEverything };
    juce::Component lane;
    AutomationController controller { &editor, group().getParameter (loudness), &reference(), &state };
};

TEST_F (CurveTools, DoubleClickOnANoteAddsAnchorsOutsideItUnlessTheValueIsTheDefault)
{
    addNote (2 * Q, 2 * Q); // 200 .. 400 px
    const auto sep = settings().getParameterPointCreationAnchorSeparation();

    controller.mouseDoubleClick (at (300, 60, leftButton, 2)); // 3 quarters, 20 dB
    using P = std::pair<int64_t, float>;
    // The anchors lie just outside the note's ends, at 2 Q - sep and 4 Q + sep, and hold the old
    // value 0, so the curve beyond them stays as it was.
    EXPECT_EQ (points(), (std::vector<P> { { 2 * Q - sep, 0.0f }, { 3 * Q, 20.0f }, { 4 * Q + sep, 0.0f } }));
    EXPECT_EQ (controller.getSelectedPoints(), std::vector<int64_t> { 3 * Q });

    undo().undo();
    EXPECT_TRUE (points().empty()) << "one double click is one undo step";

    controller.mouseDoubleClick (at (300, 99, leftButton, 2)); // 0.5 dB is within 4 px of zero: snaps to the default
    // A point at the default value changes nothing around it, so no anchors are added.
    EXPECT_EQ (points(), (std::vector<P> { { 3 * Q, 0.0f } }));
}

TEST_F (CurveTools, DraggingSelectedPointsFollowsTheModifierKeys)
{
    curve().addPoint (2 * Q, 10.0f, false);
    curve().addPoint (4 * Q, 20.0f, false);
    struct Case
    {
        const char* name;
        juce::ModifierKeys mods;
        juce::Point<float> to;
        std::vector<std::pair<int64_t, float>> expected;
    };
    const auto shift = leftButton.withFlags (juce::ModifierKeys::shiftModifier);
    const auto ctrl = leftButton.withFlags (juce::ModifierKeys::ctrlModifier);
    const auto both = shift.withFlags (juce::ModifierKeys::ctrlModifier);
    // The moves count from the press at (200, 80). In the slow case the way is (400, -80) px, a
    // quarter of it (100, -20), which ends at (300, 60), that is 3 quarters and 20 dB. The point
    // at 4 Q is not selected and must stay put in each case.
    const std::vector<Case> cases {
        { "free", leftButton, { 300, 60 }, { { 3 * Q, 20.0f }, { 4 * Q, 20.0f } } }, // grabbed point lands on (3 Q, 20)
        { "shift: vertical only", shift, { 300, 60 }, { { 2 * Q, 20.0f }, { 4 * Q, 20.0f } } },
        { "ctrl: horizontal only", ctrl, { 300, 60 }, { { 3 * Q, 10.0f }, { 4 * Q, 20.0f } } },
        { "shift + ctrl: a quarter of the speed", both, { 600, 0 }, { { 3 * Q, 20.0f }, { 4 * Q, 20.0f } } },
        { "snapped to zero", leftButton, { 200, 99 }, { { 2 * Q, 0.0f }, { 4 * Q, 20.0f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The selection left by the previous case is dropped, so the press alone has to select the
        // point.
        editor.getSelection().clearAll (false);
        EXPECT_TRUE (controller.mouseDown (at (200, 80))); // the point at (2 Q, 10 dB)
        EXPECT_EQ (controller.getSelectedPoints(), std::vector<int64_t> { 2 * Q });
        controller.mouseDrag (at (210, 80, c.mods, 1, true)); // the first drag only lifts the points
        controller.mouseDrag (at (c.to.x, c.to.y, c.mods, 1, true));
        controller.mouseUp (at (c.to.x, c.to.y, {}));
        EXPECT_EQ (points(), c.expected);
        EXPECT_EQ (controller.getSelectedPoints().size(), 1u) << "the moved point stays selected";
        // The curve is put back for the next case, which also shows that the drag was a single
        // undo step.
        undo().undo();
        EXPECT_EQ (points(), (std::vector<std::pair<int64_t, float>> { { 2 * Q, 10.0f }, { 4 * Q, 20.0f } }));
    }
}

TEST_F (CurveTools, FreehandStrokesDrawEraseAndSkipCloseSamples)
{
    controller.setEditingMode (AutomationControllerBase::freehand);
    // Simplifying could drop samples, and the counts below need each one kept.
    settings().setParameterSimplifyFreehandStrokes (false);

    // 1 px is 7,056,000 blicks, less than a stroke step: the sample at 101 adds nothing.
    gesture ({ { 100, 60 }, { 101, 60 }, { 110, 60 } });
    const auto drawn = points();
    // The samples at 100 and 110 px carry 20 dB exactly (50 - 60 / 2); the other two points are
    // the anchors.
    EXPECT_EQ (std::count_if (drawn.begin(), drawn.end(), [] (auto& p) { return p.second == 20.0f; }), 2);
    EXPECT_EQ (drawn.size(), 4u) << "two samples and an anchor on each side";
    undo().undo();
    EXPECT_TRUE (points().empty()) << "a stroke is one undo step";

    curve().addPoint (2 * Q, 10.0f, false);
    gesture ({ { 150, 60 }, { 200, 60 }, { 250, 60 } }, rightButton); // default: erasing draws the default value
    // The stroke runs at the height of 20 dB, yet the curve gets 0: an erasing stroke ignores the
    // pointer's height.
    EXPECT_EQ (curve().getValueAt (2 * Q, Automation::linear), 0.0f);
    // Only the stroke is undone; the point at 2 Q is back at 10 dB for the next way of erasing.
    undo().undo();

    settings().setParameterEraseBehavior (true); // erasing removes points
    gesture ({ { 150, 60 }, { 200, 60 }, { 250, 60 } }, rightButton);
    // The stroke covers 1.5 to 2.5 quarters, so the point at 2 Q has to be gone. An empty curve
    // would pass as well.
    for (auto& [t, v] : points())
        EXPECT_TRUE (t < 150 * Q / 100 || t > 250 * Q / 100) << "only anchors outside the stroke remain, found " << t;
}

TEST_F (CurveTools, ALineGivesTheSameCurveInEitherDirection)
{
    controller.setEditingMode (AutomationControllerBase::line);
    curve().addPoint (0, 10.0f, false);
    curve().addPoint (8 * Q, 10.0f, false);
    curve().addPoint (3 * Q, -20.0f, false);

    // The line starts where the drag starts; 2 px beyond its ends the curve keeps its values.
    const auto margin = 2 * (Q / 100);
    const auto method = curve().getInterpolationMethod();
    const auto before = std::make_pair (curve().getValueAt (2 * Q - margin, method), curve().getValueAt (4 * Q + margin, method));
    // The starting point is given twice because the first drag, not the press, sets the line's
    // start. The line runs from (2 Q, 10 dB) to (4 Q, 20 dB), so it passes 15 dB at 3 Q.
    gesture ({ { 200, 80 }, { 200, 80 }, { 400, 60 } });
    const auto forward = points();
    undo().undo();
    gesture ({ { 400, 60 }, { 400, 60 }, { 200, 80 } });
    EXPECT_EQ (points(), forward);
    EXPECT_EQ (curve().getValueAt (3 * Q, Automation::linear), 15.0f) << "the dip at 3 quarters is replaced";
    EXPECT_EQ (curve().getValueAt (2 * Q - margin, method), before.first);
    EXPECT_EQ (curve().getValueAt (4 * Q + margin, method), before.second);
}

TEST_F (CurveTools, SelectionRectangleWithShiftTakesEveryValueInItsTimeSpan)
{
    curve().addPoint (2 * Q, 40.0f, false);
    curve().addPoint (3 * Q, -40.0f, false);
    curve().addPoint (6 * Q, 0.0f, false);

    // The band covers 5 to -5 dB. The points at 2 Q and 3 Q lie in its time span but at 40 and -40
    // dB, and the one at 6 Q lies to its right.
    gesture ({ { 150, 90 }, { 160, 90 }, { 350, 110 } }); // a thin band around 0 dB: nothing
    EXPECT_TRUE (controller.getSelectedPoints().empty());

    const auto shift = leftButton.withFlags (juce::ModifierKeys::shiftModifier);
    controller.mouseDown (at (150, 90, shift));
    controller.mouseDrag (at (160, 90, shift, 1, true));
    EXPECT_TRUE (controller.isSelectingRange());
    controller.mouseDrag (at (350, 110, shift, 1, true));
    EXPECT_EQ (controller.getSelectionRectangle().getX(), 160) << "the rectangle starts where the drag starts";
    EXPECT_EQ (controller.getSelectionRectangle().getWidth(), 190);
    controller.mouseUp (at (350, 110, shift.withoutMouseButtons()));
    // Shift ignores the values but not the time, so the point at 6 Q stays out although its 0 dB
    // lies inside the band.
    EXPECT_EQ (controller.getSelectedPoints(), (std::vector<int64_t> { 2 * Q, 3 * Q }));
}

TEST (CurveEditingModes, NamesRoundTripAndUnknownNamesMeanLine)
{
    for (int mode : { 0, 1, 2 })
        EXPECT_EQ (AutomationControllerBase::getEditingModeFromName (AutomationControllerBase::getEditingModeName (mode)), mode);
    // Unknown input falls back instead of failing: the number 7 gets the line mode's name, and a
    // name no mode has gives 2.
    EXPECT_EQ (AutomationControllerBase::getEditingModeName (7), "ModeLineEdit");
    EXPECT_EQ (AutomationControllerBase::getEditingModeFromName ("bogus"), 2);
}
} // namespace
