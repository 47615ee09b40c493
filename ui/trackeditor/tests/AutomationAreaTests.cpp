/*
 * Drives a loudness AutomationArea with made-up mouse events and painted images, then checks the
 * curve, single pixels and the usage events that come out. The Lane fixture fixes the scale the
 * numbers rest on: 100 pixels are a quarter note, and at the first magnification 6 pixels are 1 dB
 * with 0 dB at y 72. Tests that use the mouse call resized() first and pick the tool through the
 * panel's editingMode. The pitch interpolation test needs no area and runs on plain sample lists.
 */
#include "services/analytics/SessionAnalytics.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"
#include "ui/trackeditor/AutomationArea.h"
#include "ui/trackeditor/tests/TrackEditorTestSupport.h"

using namespace trackeditor_test;

namespace
{

// A loudness lane 800 x 144 px under an editor showing 8 quarter notes from time 0.
struct Lane : EditedTrack
{
    void SetUp() override
    {
        EditedTrack::SetUp();
        showQuarters();
        panel.editParameterType = ParameterType::loudness;
        area = std::make_unique<AutomationArea> (&panel, &editor, group().getParameter (loudness), &reference(), nullptr);
        area->setSize (800, 144);
    }
    // The area holds pointers to the editor, the curve and the reference of the base fixture, so
    // it has to go before they are torn down.
    void TearDown() override
    {
        area.reset();
        EditedTrack::TearDown();
    }

    Automation& curve() { return *group().getParameter (loudness); }
    juce::MouseEvent at (float x, float y, juce::ModifierKeys mods = leftButton, int clicks = 1, bool dragged = false)
    {
        return toolkit_test::mouseEvent (*area, { x, y }, mods, { -1.0f, -1.0f }, clicks, dragged);
    }

    // Follows the order in which JUCE delivers the second click: press, release, then the double
    // click.
    void doubleClick (float x, float y)
    {
        area->mouseDown (at (x, y, leftButton, 2));
        area->mouseUp (at (x, y, {}, 2));
        area->mouseDoubleClick (at (x, y, leftButton, 2));
    }

    CoordinateSystem& system = editor.getCoordinateSystem();
    ParameterPanelModel panel;
    std::unique_ptr<AutomationArea> area;
};

TEST (CurvePainterPitch, ColumnsOfShortSampleRunsStayInsideTheSamples)
{
    // With fewer than four samples the interpolation window used to start before the first one.
    struct Case
    {
        std::vector<double> samples;
        double x, expected;
    };
    // Runs of one to three samples give their first sample at the tested columns, even past the
    // end, and an empty run gives 0. Five samples are interpolated: column 1.5 lies between 62 and
    // 64 and gives 63.
    const std::vector<Case> cases {
        { { 60.0 }, 0.0, 60.0 },
        { { 60.0 }, 5.0, 60.0 },
        { { 60.0, -62.0 }, 1.0, 60.0 },
        { { 60.0, 62.0, 64.0 }, 2.0, 60.0 },
        { { 60.0, 62.0, 64.0, 66.0, 68.0 }, 2.0, 64.0 },
        { { 60.0, 62.0, 64.0, 66.0, 68.0 }, 1.5, 63.0 },
        { {}, 3.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.samples.size() << " samples, x " << c.x);
        EXPECT_NEAR (AutomationCurvePainter::pitchAtColumn (c.samples, c.x), c.expected, 1e-9);
    }
}

// Loudness doesn't grow evenly: the lower end goes from -12 to -48 but the upper one only from 12
// to 24. The table adds kinds whose range is the same at two magnifications, such as the one from
// -800 to 800.
TEST_F (Lane, ValueRangeFollowsMagnification)
{
    area->updateValueRange();
    EXPECT_EQ (area->getCoordinateState().getValueViewRange(), std::make_pair (-12.0, 12.0));
    panel.magnification = 4;
    area->updateValueRange();
    EXPECT_EQ (area->getCoordinateState().getValueViewRange(), std::make_pair (-48.0, 24.0));

    struct Case
    {
        int kind, magnification;
        std::pair<double, double> range;
    };
    for (const auto& c : std::vector<Case> { { 0, 2, { -600, 600 } }, { 3, 4, { -2, 2 } }, { 7, 2, { -800, 800 } },
                                             { 7, 4, { -800, 800 } }, { 8, 1, { 0, 150 } }, { 5, 4, { 0, 1 } } })
    {
        SCOPED_TRACE (c.kind);
        EXPECT_EQ (AutomationArea::visibleValueRange ({ c.kind, {} }, c.magnification), c.range);
    }
}

TEST_F (Lane, PaintsTheFrontCurveWithItsPointsAndNothingForAnotherReference)
{
    curve().addPoint (2 * Q, 6.0f, false);
    curve().addPoint (4 * Q, -6.0f, false);
    curve().addPoint (6 * Q, 24.0f, false); // the kind's maximum: drawn one pixel inside
    // Only the point at 4 Q is selected, so the one at 2 Q must show the plain point colour.
    editor.getSelection().selectPoints (loudness, { 4 * Q });

    panel.magnification = 4; // -48 to 24 dB, 2 px per dB
    area->updateValueRange();
    const auto image = toolkit_test::paint (*area);
    toolkit_test::saveScreenshot (image, "automation-area-loudness");
    const auto pointColour = area->findColour (0x0FF07001).getARGB();
    // 2 Q is x 200, and 6 dB lies 18 dB below the top at 2 pixels each, which is y 36.
    EXPECT_EQ (toolkit_test::pixelAt (image, 200, 36), pointColour) << "the point at 6 dB";
    const auto brightness = [&] (int x, int y) { return juce::Colour (toolkit_test::pixelAt (image, x, y)).getBrightness(); };
    // Column 700 is right of the last point at x 600, where the curve runs on at 24 dB. That value
    // maps to y 0, so row 1 must be bright and row 0 dark.
    EXPECT_GT (brightness (700, 1), 0.7f) << "the curve one pixel below the top";
    EXPECT_LT (brightness (700, 0), 0.1f);

    // Choosing another type in the panel makes the same area a background curve, so the point
    // checked above must vanish.
    panel.editParameterType = ParameterType::tension; // a background curve: no points, no fill
    const auto background = toolkit_test::paint (*area);
    EXPECT_NE (toolkit_test::pixelAt (background, 200, 36), pointColour);

    // Without a current track the area's reference is no longer the one shown, and the sampled row
    // has to stay black.
    editor.setCurrentTrack (nullptr, false);
    const auto other = toolkit_test::paint (*area);
    for (int x = 0; x < 800; x += 7)
        ASSERT_EQ (toolkit_test::pixelAt (other, x, 36), 0xFF000000u) << "nothing at " << x;
}

TEST_F (Lane, GesturesThroughTheAreaEditTheCurve)
{
    area->resized();
    panel.editingMode = AutomationControllerBase::line;
    area->mouseDown (at (200, 72));
    area->mouseDrag (at (200, 72, leftButton, 1, true));
    // The line runs from 2 Q at 0 dB to 4 Q at 6 dB, since y 36 is 36 pixels above the middle. The
    // curve's values are read after the release.
    area->mouseDrag (at (400, 36, leftButton, 1, true));
    EXPECT_TRUE (area->getController().isDrawingLine());
    toolkit_test::saveScreenshot (toolkit_test::paint (*area), "automation-area-line-preview");
    area->mouseUp (at (400, 36, {}));
    EXPECT_EQ (curve().getValueAt (2 * Q, Automation::linear), 0.0f);
    EXPECT_EQ (curve().getValueAt (4 * Q, Automation::linear), 6.0f);
    // A single undo has to take back the whole line, not just one of its points.
    undo().undo();
    EXPECT_TRUE (curve().getPoints().empty());

    // A press right of the editor's visible time range is ignored.
    system.setWidth (600);
    panel.editingMode = AutomationControllerBase::multiEdit;
    doubleClick (700, 72);
    EXPECT_TRUE (curve().getPoints().empty());
    // This click lies inside the 600 pixels and leaves the one point that the erasing stroke below
    // passes over.
    doubleClick (500, 36);
    EXPECT_EQ (curve().getPoints().size(), 1u);

    // In freehand mode the right button erases through the controller (drawing the default).
    panel.editingMode = AutomationControllerBase::freehand;
    area->mouseDown (at (480, 10, rightButton));
    // The stroke runs from x 480 to 520, across the point at x 500. The pointer is near the top of
    // the lane, yet the value must become 0, so its height doesn't count.
    area->mouseDrag (at (520, 10, rightButton, 1, true));
    area->mouseUp (at (520, 10, {}));
    EXPECT_EQ (curve().getValueAt (5 * Q, Automation::linear), 0.0f);
}

// The usage events that leave the studio, with their properties.
struct EventRecorder : juce::AnalyticsDestination
{
    // The log is shared with the test because the destination itself is handed over to the
    // analytics.
    explicit EventRecorder (std::shared_ptr<std::vector<AnalyticsEvent>> log) : events (std::move (log)) {}
    void logEvent (const AnalyticsEvent& event) override { events->push_back (event); }
    std::shared_ptr<std::vector<AnalyticsEvent>> events;
};

TEST_F (Lane, AnEditOfTheCurveIsCountedWithItsKindMagnificationAndTool)
{
    auto events = std::make_shared<std::vector<juce::AnalyticsDestination::AnalyticsEvent>>();
    SessionAnalytics::Environment environment;
    environment.consent = [] { return SessionAnalytics::Consent::accepted; };
    environment.makeDestination = [events] { return std::make_unique<EventRecorder> (events); };
    // The old instance goes first, so that the next one is made with the environment set here,
    // with consent given and events sent to the recorder.
    SessionAnalytics::deleteInstance();
    SessionAnalytics::setEnvironment (environment);
    // Runs on every way out, also when an ASSERT ends the test early, so no recorder or accepted
    // consent reaches later tests.
    const juce::ScopeGuard restore { [] {
        SessionAnalytics::deleteInstance();
        juce::Analytics::getInstance()->getDestinations().clear();
        SessionAnalytics::setEnvironment ({});
    } };

    area->resized();
    panel.magnification = 2;
    panel.editingMode = AutomationControllerBase::line;
    area->mouseDown (at (200, 72));
    area->mouseDrag (at (400, 36, leftButton, 1, true));
    area->mouseUp (at (400, 36, {}));
    SessionAnalytics::getInstance().logShutdown(); // sends what is pending

    std::vector<juce::String> edits;
    // Other events may be logged as well, so only the edits are kept.
    for (const auto& event : *events)
        if (event.name == "editParameters")
            edits.push_back (event.parameters.getDescription());
    // Press, drag and release together must count as one edit.
    ASSERT_EQ (edits.size(), 1u);
    juce::StringPairArray expected;
    expected.set ("type", "Loudness");
    expected.set ("magnification", "2");
    expected.set ("editingMode", "lineEdit");
    expected.set ("count", "1");
    // Comparing whole descriptions also catches a missing or an extra property.
    EXPECT_EQ (edits[0], expected.getDescription());
}
} // namespace
