/*
 * Checks the geometry that maps time and values to pixels, from plain numbers up to mouse
 * gestures. CoordinateState holds limits, scales, scroll position and snapping; CoordinateSystem
 * also posts update messages, and its Controller turns wheel and pinch events into scrolling and
 * zooming. The tests of the last two share EditorGeometry, which counts the updates. Times are in
 * Blicks, 705600000 to a quarter, so time scales are written as pixels per quarter divided by
 * quarter.
 */
#include "model/TopLevelMessageListener.h"
#include "model/TopLevelObject.h"
#include "ui/toolkit/CoordinateSystemController.h"

#include "ToolkitTestSupport.h"

namespace coordinate_tests
{
constexpr double quarter = (double) Blicks::perQuarter;

// The editor model's system under a top-level owner, with a listener counting its updates.
struct EditorGeometry : TopLevelMessageListener
{
    EditorGeometry() : TopLevelMessageListener (0)
    {
        system.setParent (&owner);
        // 7056000000 is ten quarters, so at 100 px per quarter the whole range is 1000 px wide.
        system.setTimeLimits (0.0, 7056000000.0);
        system.setValueLimits (12.0, 112.0);
        system.setTimeScale (100.0 / quarter);
        system.setValueScale (24.0);
        // The setters above can post updates themselves, so the count is cleared last and a test
        // starts from zero.
        updates = 0;
    }

    void handleMessage (ObjectPath, const juce::Message& m) override
    {
        if (auto* update = dynamic_cast<const CoordinateSystem::EventUpdate*> (&m))
        {
            ++updates;
            lastSnappingChanged = update->snappingChanged;
        }
    }

    TopLevelObject owner;
    CoordinateSystem system { 4, CoordinateState::linkEverything, 10.0 / quarter, 500.0 / quarter, 10.0, 50.0 };
    int updates = 0;
    bool lastSnappingChanged = false;
};

juce::MouseWheelDetails wheel (float dx, float dy)
{
    // The braces zero the fields that are not set here, such as the reversed, smooth and inertial
    // flags.
    juce::MouseWheelDetails w {};
    w.deltaX = dx;
    w.deltaY = dy;
    return w;
}
} // namespace coordinate_tests

using namespace coordinate_tests;

TEST (CoordinateState, ConstrainingKeepsTheViewInsideTheLimits)
{
    CoordinateState s (255);
    EXPECT_EQ (s.getValueViewRange(), CoordinateState::Range (-300.0, 300.0)) << "unconstrained until a setter runs";
    // The first setter applies the limits. The value limits span 200 units, which would fill just
    // 200 of the 600 px at 1 px per unit, so the scale rises to 600 / 200 = 3.
    s.setWidth (800.0);
    EXPECT_EQ (s.getTimeViewRange(), CoordinateState::Range (0.0, 800.0));
    EXPECT_EQ (s.getValueViewRange(), CoordinateState::Range (-100.0, 100.0));
    EXPECT_DOUBLE_EQ (s.getValuePxPerUnit(), 3.0);

    // The limits end at 1000 and the view is 800 wide, so the left edge stops at 200.
    s.setTimeLeft (5000.0);
    EXPECT_EQ (s.getTimeViewRange(), CoordinateState::Range (200.0, 1000.0)) << "right edge at the end of the limits";

    // With the limits the wrong way round the end wins, so the range collapses to 5 instead of
    // turning negative.
    s.setTimeLimits (10.0, 5.0);
    EXPECT_EQ (s.getTimeLimits(), CoordinateState::Range (5.0, 5.0));
}

TEST (CoordinateState, SnapsToTheGrid)
{
    struct Case
    {
        int snapping;
        double pxPerQuarter;
        int64_t in, out;
    };
    // Snapping 4 gives steps of 176400000 with the midpoint at 88200000: one less goes down to 0,
    // and the midpoint itself goes up. Snapping 0 leaves the time alone. Adaptive snapping at 100
    // px per quarter uses eighths, with steps of 88200000 and a midpoint of 44100000. A setting of
    // 70000 ends up on whole quarters.
    const Case cases[] = {
        { 4, 100.0, 88199999, 0 },
        { 4, 100.0, 88200000, 176400000 },
        { 3, 100.0, 235200000 + 1, 235200000 },
        { 0, 100.0, 12345, 12345 },
        { CoordinateState::adaptiveSnapping, 100.0, 44100000, 88200000 },
        { CoordinateState::adaptiveSnapping, 100.0, 44099999, 0 },
        { 70000, 100.0, 400000000, 705600000 },
        // Below 10 px per quarter the adaptive grid stops at whole quarters instead of dividing by zero.
        { CoordinateState::adaptiveSnapping, 2.0, 400000000, 705600000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.snapping) + " at " + juce::String (c.pxPerQuarter) + ": " + juce::String (c.in));
        CoordinateState s (255);
        s.setTimeLimits (0.0, 100.0 * quarter);
        s.setTimeScale (c.pxPerQuarter / quarter);
        s.setSnapping (c.snapping);
        EXPECT_EQ (s.snap (c.in), c.out);
    }
}

TEST (CoordinateState, SnapAndGridDivisions)
{
    struct Case
    {
        int snapping;
        double pxPerQuarter;
        int snapDivision, gridDivision;
    };
    // The drawn grid can be coarser than the snapping. At 100 px per quarter, 32 lines would be
    // about 3 px apart, so 16 are drawn at 6.25 px; at 10 px per quarter, 4 would be 2.5 px apart,
    // so 2 are drawn at 5 px.
    const Case cases[] = {
        { CoordinateState::adaptiveSnapping, 100.0, 8, 8 },
        { CoordinateState::adaptiveSnapping, 2.0, 1, 1 },
        { 0, 100.0, 32, 1 },
        { 32, 100.0, 32, 16 },
        { 4, 10.0, 4, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.snapping) + " at " + juce::String (c.pxPerQuarter));
        CoordinateState s (255);
        s.setTimeLimits (0.0, 1000.0 * quarter);
        s.setTimeScale (c.pxPerQuarter / quarter);
        s.setSnapping (c.snapping);
        EXPECT_EQ (s.getSnapDivision(), c.snapDivision);
        EXPECT_EQ (s.getGridDivision(), c.gridDivision);
    }
}

TEST (CoordinateState, SyncFromCopiesWhatTheLinkFlagsSelect)
{
    CoordinateState source (255);
    source.setHeight (300.0);
    source.setTimeLeft (100.0);
    source.setValueCenter (50.0);
    source.setSnapping (8);

    CoordinateState timeOnly (CoordinateState::linkTimeAxisOnly);
    timeOnly.syncFrom (source);
    EXPECT_EQ (timeOnly.getSnapping(), 8);
    EXPECT_EQ (timeOnly.getTimeViewRange().first, source.getTimeViewRange().first);
    // The source has height 300 and value centre 50, so these two results are the target's own
    // starting values, left as they were.
    EXPECT_EQ (timeOnly.getHeight(), 600.0);
    EXPECT_EQ (timeOnly.getValueCenter(), 0.0);
}

TEST (CoordinateSystem, PostsOnlyRealChanges)
{
    EditorGeometry e;
    // An unchanged width posts nothing, while setTimeLeft posts even for the position the view
    // already has.
    e.system.setWidth (e.system.getWidth());
    EXPECT_EQ (e.updates, 0);
    e.system.setTimeLeft (e.system.getTimeViewRange().first);
    EXPECT_EQ (e.updates, 1);
    e.system.setSnapping (8);
    EXPECT_EQ (e.updates, 2);
    EXPECT_TRUE (e.lastSnappingChanged);
    // With false both changes go in silently, and notifyUpdate then posts one message for the
    // pair. Its snapping flag is false again, as the snapping was reported earlier.
    e.system.setWidth (400.0, false);
    e.system.setHeight (300.0, false);
    EXPECT_EQ (e.updates, 2);
    e.system.notifyUpdate();
    EXPECT_EQ (e.updates, 3);
    EXPECT_FALSE (e.lastSnappingChanged);

    juce::StringArray names;
    CoordinateSystem::getSnappingChoiceNames (names);
    EXPECT_EQ (names.joinIntoString ("|"), "Full Quarter|1/2 Quarter|1/4 Quarter|1/6 Quarter|1/8 Quarter|1/12 Quarter|"
                                           "1/16 Quarter|1/24 Quarter|1/32 Quarter|Do Not Snap|Adaptive");
    EXPECT_EQ (CoordinateSystem::getSnappingChoiceValues().size(), 11);
}

TEST (CoordinateSystemController, WheelFollowsTheNavigationSettings)
{
    juce::Component view;
    view.setSize (800, 600);
    const auto event = [&] (juce::ModifierKeys mods) { return toolkit_test::mouseEvent (view, { 200.0f, 100.0f }, mods); };
    const juce::ModifierKeys none, shift (juce::ModifierKeys::shiftModifier), ctrl (juce::ModifierKeys::ctrlModifier);

    struct Case
    {
        const char* name;
        juce::ModifierKeys mods;
        float dx, dy;
        bool twoD;
        // timeShift is a fraction of the visible time span, valueShift is in value units, and zoom
        // is the new scale over the old one.
        double timeShift, valueShift, zoom;
    };
    const Case cases[] = {
        { "plain wheel scrolls values up", none, 0.0f, 0.5f, false, 0.0, 1.0, 1.0 },
        { "huge delta is one step", none, 0.0f, -50.0f, false, 0.0, -1.0, 1.0 },
        { "shift scrolls time earlier", shift, 0.0f, 0.5f, false, -0.1, 0.0, 1.0 },
        { "ctrl zooms in", ctrl, 0.0f, 0.5f, false, 0.0, 0.0, 1.2 },
        { "ctrl+shift zooms out", juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier), 0.0f, -0.5f, false, 0.0, 0.0, 0.8 },
        { "horizontal wheel alone does nothing", none, 0.5f, 0.0f, false, 0.0, 0.0, 1.0 },
        { "2D wheel scrolls both", none, 0.5f, 0.5f, true, -0.1, 1.0, 1.0 },
        { "2D with shift uses the modifier rules", shift, 0.5f, 0.5f, true, -0.1, 0.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorGeometry e;
        // The view starts 100 quarters into 1000, so neither scrolling nor zooming runs into the
        // limits and distorts the expected shifts.
        e.system.setTimeLimits (0.0, 1000.0 * quarter);
        e.system.setTimeLeft (100.0 * quarter);
        const auto [left, right] = e.system.getTimeViewRange();
        const auto value = e.system.getValueCenter();
        const auto scale = e.system.getTimePxPerUnit();
        NavigationModifiers settings;
        settings.twoDimensionalWheel = c.twoD;
        CoordinateSystem::Controller controller (e.system, [settings] { return settings; });
        controller.mouseWheelMove (event (c.mods), wheel (c.dx, c.dy));

        EXPECT_NEAR (e.system.getTimePxPerUnit() / scale, c.zoom, 1e-9);
        // Zooming moves the left edge too, so for those cases the anchor is checked instead: the
        // time that was at x = 200 still has to be there.
        if (c.zoom == 1.0)
            EXPECT_NEAR (e.system.getTimeViewRange().first - left, c.timeShift * (right - left), 1.0);
        else
            EXPECT_NEAR (e.system.timeToPixel (left + 200.0 / scale), 200.0, 1e-6) << "the time under the mouse stays";
        EXPECT_NEAR (e.system.getValueCenter() - value, c.valueShift, 1e-9);
    }
}

TEST (CoordinateSystemController, SharedModifierPrefersHorizontalScrolling)
{
    EditorGeometry e;
    // This lies past the ten-quarter limit, so the view stops against the end, with room to scroll
    // earlier.
    e.system.setTimeLeft (100.0 * quarter);
    const auto left = e.system.getTimeViewRange().first;
    NavigationModifiers settings;
    // Shift scrolls time by default, so it now stands for both directions, and time has to win.
    settings.verticalNavigation = "Shift";
    CoordinateSystem::Controller controller (e.system, [settings] { return settings; });
    juce::Component view;
    controller.mouseWheelMove (toolkit_test::mouseEvent (view, {}, juce::ModifierKeys::shiftModifier), wheel (0.0f, 1.0f));
    EXPECT_LT (e.system.getTimeViewRange().first, left);
}

TEST (CoordinateSystemController, ZoomAtTheLimitAndPinch)
{
    EditorGeometry e;
    juce::Component view;
    const auto event = toolkit_test::mouseEvent (view, { 100.0f, 0.0f });
    CoordinateSystem::Controller controller (e.system);

    const auto before = e.system.getTimePxPerUnit();
    // A pinch this slight is dropped, and a larger one is capped: 1.1 zooms by 1.08.
    controller.mouseMagnify (event, 1.0005f);
    EXPECT_EQ (e.system.getTimePxPerUnit(), before);
    controller.mouseMagnify (event, 1.1f);
    EXPECT_NEAR (e.system.getTimePxPerUnit() / before, 1.08, 1e-6);

    e.system.setTimeScale (e.system.getMaxTimeScale());
    // Clears the update from setTimeScale. Zooming in at the largest scale leaves the scale alone
    // but still posts one update.
    e.updates = 0;
    controller.mouseWheelMove (toolkit_test::mouseEvent (view, {}, juce::ModifierKeys::ctrlModifier), wheel (0.0f, 1.0f));
    EXPECT_DOUBLE_EQ (e.system.getTimePxPerUnit(), e.system.getMaxTimeScale());
    EXPECT_EQ (e.updates, 1);
}
