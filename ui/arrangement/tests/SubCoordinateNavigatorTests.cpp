/*
 * Checks a strip that shows the editor's visible stretch as a bar on the arrangement's time scale.
 * Dragging on the strip scrolls the editor's CoordinateState, which the tests read back while the
 * message loop runs.
 */
#include "tools/testing/MessageLoop.h"
#include "ui/arrangement/SubCoordinateNavigator.h"
#include "ui/arrangement/tests/ArrangementTestSupport.h"
#include "ui/arrangement/tests/PeerMouse.h"
#include "editing/viewmodels/CoordinateState.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"

using arrangement_test::quarter;

namespace
{
// The arrangement at 20 px a quarter; the editor 400 px wide at 100 px a quarter shows four.
class SubCoordinateNavigatorTest : public toolkit_test::ThemedTest
{
protected:
    void SetUp() override
    {
        ThemedTest::SetUp();
        toolkit_test::tolerateXErrors();
        for (auto* state : { &arrangement, &editor })
            state->setTimeLimits (0.0, 100.0 * quarter);
        arrangement.setWidth (600);
        arrangement.setTimeScale (20.0 / quarter);
        editor.setWidth (400);
        editor.setTimeScale (100.0 / quarter);
        navigator.setBounds (0, 0, 600, 8);
        navigator.addToDesktop (0);
        navigator.setVisible (true);
        mouse = std::make_unique<arrangement_test::PeerMouse> (navigator);
    }
    void TearDown() override
    {
        mouse.reset();
        navigator.removeFromDesktop();
        ThemedTest::TearDown();
    }
    void dragAndSettle (juce::Point<int> from, juce::Point<int> to, double expectedLeft)
    {
        mouse->drag (from, to);
        // Polls, because the view may arrive only once the loop has run. The tolerance is one time
        // unit, not one quarter.
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return std::abs (editor.getTimeViewRange().first - expectedLeft) < 1.0; }))
            << editor.getTimeViewRange().first / quarter;
        EXPECT_DOUBLE_EQ (editor.getTimePxPerUnit() * quarter, 100.0);
    }

    // Declared before the navigator, which is built on both states and so has to be destroyed
    // before them.
    CoordinateState arrangement { CoordinateState::linkEverything }, editor { CoordinateState::linkEverything };
    SubCoordinateNavigator navigator { arrangement, editor };
    std::unique_ptr<arrangement_test::PeerMouse> mouse;
};

TEST_F (SubCoordinateNavigatorTest, DraggingTheBarScrollsTheEditorKeepingItsZoom)
{
    // The bar covers 4 quarters at 20 px each, x = 0 to 80: 40 lies on it, 100 beside it.
    const auto image = toolkit_test::paint (navigator);
    EXPECT_NE (image.getPixelAt (40, 2), juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (100, 2), juce::Colours::black); // the bar ends at 4 quarters
    // 40 px counts as 2 quarters on the arrangement's scale, not 0.4 on the editor's.
    dragAndSettle ({ 40, 2 }, { 80, 2 }, 2.0 * quarter);
}

// 200 px is 10 quarters, so a 4-quarter view ending there starts at 6. The further 20 px add one
// quarter, which gives 7.
TEST_F (SubCoordinateNavigatorTest, APressBesideTheBarBringsTheEditorThereFirst)
{
    // At 10 quarters, right of the bar: the editor's view ends there, then follows the pointer.
    dragAndSettle ({ 200, 2 }, { 220, 2 }, 7.0 * quarter);
}
} // namespace
