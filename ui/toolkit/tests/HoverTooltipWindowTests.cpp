// The tip of the component the mouse rests on, as a hand meets it: the pointer moves on the
// window system's screen, and the window hears it through its own peer.
#include "tools/testing/MessageLoop.h"
#include "tools/testing/ScreenPointer.h"
#include "ui/toolkit/HoverTooltipWindow.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"

namespace
{
struct Tipped : juce::Component, juce::TooltipClient
{
    juce::String getTooltip() override { return tip; }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkcyan); }
    void mouseEnter (const juce::MouseEvent&) override { ++entered; }
    juce::String tip = "first reason";
    int entered = 0;
};

// A window with a tipped component on its left and none on its right, the tip window over both.
struct TooltipWindow : toolkit_test::ThemedTest
{
    void SetUp() override
    {
        ThemedTest::SetUp();
        toolkit_test::tolerateXErrors();
        ASSERT_TRUE (pointer.isAvailable());
        window.addAndMakeVisible (tipped);
        tipped.setBounds (0, 0, 200, 200);
        window.setBounds (100, 100, 400, 200);
        window.setOpaque (true);
        window.addToDesktop (0);
        window.setVisible (true);
        tips = std::make_unique<HoverTooltipWindow> (window);
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([this] { return window.isShowing() && window.getPeer() != nullptr; }));
    }
    void TearDown() override
    {
        tips.reset();
        window.removeFromDesktop();
        ThemedTest::TearDown();
    }

    // Moves the pointer from the window's right half onto the tipped component and awaits its
    // arrival there.
    bool enterTipped()
    {
        pointer.moveTo (window.localPointToGlobal (juce::Point<int> (300, 100)));
        const auto before = tipped.entered;
        pointer.moveTo (tipped.localPointToGlobal (juce::Point<int> (100, 100)));
        return ql::testing::runMessageLoopUntil ([&] { return tipped.entered > before; });
    }
    bool awaitTip (bool visible, const juce::String& text = {})
    {
        return ql::testing::runMessageLoopUntil ([&] { return tips->isVisible() == visible && tips->getShownText() == text; });
    }

    ql::testing::ScreenPointer pointer;
    juce::Component window;
    Tipped tipped;
    std::unique_ptr<HoverTooltipWindow> tips;
};
} // namespace

TEST_F (TooltipWindow, FollowsTheReasonWhileTheMouseRestsAndGoesWhenTheMouseLeaves)
{
    ASSERT_TRUE (enterTipped());
    ASSERT_TRUE (awaitTip (true, "first reason"));

    // The reason changes while the tip shows: the next move shows the new one.
    tipped.tip = "second reason";
    pointer.moveTo (tipped.localPointToGlobal (juce::Point<int> (101, 100)));
    EXPECT_TRUE (awaitTip (true, "second reason")) << tips->getShownText();

    // The pointer leaves the window altogether.
    pointer.moveTo (window.localPointToGlobal (juce::Point<int> (200, 400)));
    EXPECT_TRUE (awaitTip (false)) << tips->getShownText();
}

TEST_F (TooltipWindow, ShowsWhileTheFrameworkRepeatsMovesAtTheSamePlace)
{
    ASSERT_TRUE (enterTipped());
    // A view that keeps changing under a resting mouse makes the framework send it the same move
    // again and again; the mouse still rests, so the tip still comes.
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] {
        mouse.triggerFakeMove();
        return tips->isVisible() && tips->getShownText() == "first reason";
    }));
}
