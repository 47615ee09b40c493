/*
 * Tests scrolling during a drag in two ways: mouse events sent to a real window show when the
 * shared timer runs, and direct calls on a windowless Scroller show how far one step goes.
 * Scroller supplies a scripted drag flag and mouse position and counts the reports; View supplies
 * coordinates with known limits. The timer state is static and outlives a test, so the timer tests
 * finish with the button released.
 */
#include "model/TopLevelObject.h"
#include "ui/toolkit/AutoScrollBehavior.h"

#include "ToolkitTestSupport.h"
#include "tools/testing/MessageLoop.h"

namespace autoscroll_tests
{
// Component is the first base, so it is already constructed when *this is handed to
// AutoScrollBehavior.
struct Scroller : juce::Component, AutoScrollBehavior
{
    explicit Scroller (CoordinateSystem& s) : AutoScrollBehavior (s, *this) {}
    bool shouldAutoScroll() override { return dragging; }
    juce::Point<int> getAutoScrollPosition() override { return mouse; }
    void autoScrolled() override { ++scrolls; }

    bool dragging = false;
    juce::Point<int> mouse;
    int scrolls = 0;
};

// 800 x 600 px at one pixel per 1000 blicks and 24 px per semitone, scrolled into the middle.
struct View
{
    View()
    {
        system.setParent (&owner);
        system.setTimeLimits (0.0, 1.0e12);
        system.setValueLimits (0.0, 128.0);
        system.setTimeScale (0.001);
        system.setValueScale (24.0);
        // Far from both time limits, so even the largest step tested, 705600000, is not cut short
        // by them.
        system.setTimeLeft (1.0e9);
        system.setValueCenter (60.0);
    }
    // Declared before the system that has it as parent, so it is constructed first and destroyed
    // last.
    TopLevelObject owner;
    CoordinateSystem system { 4, 255, 1.0e-6, 1.0, 10.0, 50.0 };
};
} // namespace autoscroll_tests

using namespace autoscroll_tests;

// A drag needs a held button: the shared timer ticks from a press on a view to its release, and
// only while a view lives; a press elsewhere leaves it asleep.
TEST (AutoScrollBehavior, OneSharedTimerTicksWhileAButtonIsHeldOverALivingView)
{
    toolkit_test::tolerateXErrors();
    View view;
    juce::Component window;
    // Held by pointer so that it can be destroyed in the middle of the test, while the button is
    // down over the second view.
    auto first = std::make_unique<Scroller> (view.system);
    Scroller second (view.system);
    juce::Component elsewhere;
    window.setBounds (0, 0, 300, 100);
    window.addAndMakeVisible (*first);
    window.addAndMakeVisible (second);
    window.addAndMakeVisible (elsewhere);
    first->setBounds (0, 0, 100, 100);
    second.setBounds (100, 0, 100, 100);
    elsewhere.setBounds (200, 0, 100, 100);
    window.addToDesktop (0);
    window.setVisible (true);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    auto time = juce::Time::getMillisecondCounter();
    // x alone picks the target: 20 is the first view, 120 the second and 250 the plain component.
    // Each event gets a later time than the one before.
    const auto mouse = [&] (float x, juce::ModifierKeys buttons) {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { x, 20.0f }, buttons, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, ++time);
    };

    EXPECT_FALSE (AutoScrollBehavior::isTimerRunning()) << "no button held";
    mouse (250.0f, juce::ModifierKeys::leftButtonModifier);
    EXPECT_FALSE (AutoScrollBehavior::isTimerRunning()) << "pressed beside the views";
    // Without this release the next event would continue the press on the plain component instead
    // of starting one on a view.
    mouse (250.0f, {});
    mouse (20.0f, juce::ModifierKeys::leftButtonModifier);
    EXPECT_TRUE (AutoScrollBehavior::isTimerRunning());
    mouse (20.0f, {});
    EXPECT_FALSE (AutoScrollBehavior::isTimerRunning()) << "released";

    mouse (120.0f, juce::ModifierKeys::leftButtonModifier);
    EXPECT_TRUE (AutoScrollBehavior::isTimerRunning());
    first.reset();
    EXPECT_TRUE (AutoScrollBehavior::isTimerRunning()) << "the second view keeps it";
    mouse (120.0f, {});
    EXPECT_FALSE (AutoScrollBehavior::isTimerRunning()) << "released";
    window.removeFromDesktop();
}

// A drag held outside the view scrolls it on the shared timer's own ticks; while a test holds the
// timer, it stays asleep and the test's ticks do the same.
TEST (AutoScrollBehavior, TheTimerOrATestsTicksScrollAHeldDrag)
{
    toolkit_test::tolerateXErrors();
    View view;
    Scroller scroller (view.system);
    scroller.setBounds (0, 0, 100, 100);
    scroller.addToDesktop (0);
    scroller.setVisible (true);
    scroller.dragging = true;
    // The events land at (20, 20), on the component, while the scroll position comes from this
    // field, 100 px beyond the right edge of the 800 px view.
    scroller.mouse = { 900, 300 };
    auto time = juce::Time::getMillisecondCounter();
    const auto mouse = [&] (juce::ModifierKeys buttons) {
        juce::ModifierKeys::currentModifiers = buttons; // as the window system sets them
        scroller.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 20.0f, 20.0f }, buttons,
                                              juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, ++time);
    };

    {
        AutoScrollBehavior::ManualTicks held;
        mouse (juce::ModifierKeys::leftButtonModifier);
        EXPECT_FALSE (AutoScrollBehavior::isTimerRunning()) << "held by the test";
        AutoScrollBehavior::tick();
        AutoScrollBehavior::tick();
        EXPECT_EQ (scroller.scrolls, 2);
        mouse ({});
        // The dragging flag is still true here, so it is the released button that stops the
        // scrolling.
        AutoScrollBehavior::tick();
        EXPECT_EQ (scroller.scrolls, 2) << "released";
    }

    mouse (juce::ModifierKeys::leftButtonModifier);
    // Timer callbacks arrive through the message loop, so it has to run; the count stands at 2, so
    // two more reports are awaited.
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return scroller.scrolls >= 4; })) << "the timer's own ticks";
    mouse ({});
    EXPECT_FALSE (AutoScrollBehavior::isTimerRunning());
    scroller.removeFromDesktop();
}

TEST (AutoScrollBehavior, StepsTowardTheMouse)
{
    struct Case
    {
        const char* name;
        juce::Point<int> mouse;
        double timeShift, valueShift;
    };
    // At 0.001 px per blick, 10 px past the edge is 10000 blicks, doubled to 20000. 500000 px
    // would give 1000000000 and is capped at 705600000. Vertically the step is half a semitone at
    // any distance, 1 px or thousands, and negative below because values grow upward.
    const Case cases[] = {
        { "inside: nothing", { 400, 300 }, 0.0, 0.0 },
        { "10000 blicks right: twice that", { 810, 300 }, 20000.0, 0.0 },
        { "far right: one quarter at most", { 800 + 500000, 300 }, 705600000.0, 0.0 },
        { "left: back in time", { -10, 300 }, -20000.0, 0.0 },
        { "below: half a semitone down", { 400, 5000 }, 0.0, -0.5 },
        { "above: half a semitone up", { 400, -1 }, 0.0, 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new view for each case, so shifts do not add up.
        View view;
        Scroller scroller (view.system);
        scroller.mouse = c.mouse;
        const auto left = view.system.getTimeViewRange().first;
        const auto centre = view.system.getValueCenter();
        // Moves the view although dragging is false; that flag is consulted by updateAutoScroll,
        // tested below.
        scroller.performAutoScroll();
        EXPECT_NEAR (view.system.getTimeViewRange().first - left, c.timeShift, 1e-3);
        EXPECT_NEAR (view.system.getValueCenter() - centre, c.valueShift, 1e-9);
        EXPECT_EQ (scroller.scrolls, c.timeShift == 0.0 && c.valueShift == 0.0 ? 0 : 1);
    }
}

TEST (AutoScrollBehavior, KeepsReportingAtTheLimitAndOnlyWhileDragging)
{
    View view;
    // The view starts at its lower time limit with the mouse to the left, so no step can move it
    // and only the report count changes.
    view.system.setTimeLeft (0.0);
    Scroller scroller (view.system);
    scroller.mouse = { -100, 300 };
    scroller.updateAutoScroll();
    EXPECT_EQ (scroller.scrolls, 0) << "not dragging";
    scroller.dragging = true;
    scroller.updateAutoScroll();
    scroller.updateAutoScroll();
    EXPECT_EQ (view.system.getTimeViewRange().first, 0.0);
    EXPECT_EQ (scroller.scrolls, 2) << "held by the limits, yet reported every tick";
}
