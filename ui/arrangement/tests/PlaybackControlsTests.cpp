/*
 * Drives the transport row, the loop markers and the loop band with mouse events sent through a
 * window's peer, and checks both the playback model and what the components show. The `forward`
 * hook closes the circle: a gesture changes the model, the model sends an event, and the hook
 * refreshes the buttons and places the markers and the band again. The tests read positions
 * straight after a model call, so that refresh has to happen within the call.
 */
#include "render/scheduling/PlaybackModel.h"
#include "ui/arrangement/LoopCursor.h"
#include "ui/arrangement/LoopRegionFill.h"
#include "ui/arrangement/PlaybackControls.h"
#include "ui/arrangement/PlayheadCursor.h"
#include "ui/arrangement/tests/ArrangementAppFixture.h"

using arrangement_test::quarter;

namespace
{
// A window with the transport row at the top and the loop cursors over a 600-px ruler below it:
// at 120 quarters a minute and 20 px a quarter, one second is 40 px.
class PlaybackControlsTest : public arrangement_test::ArrangementAppFixture
{
protected:
    void SetUp() override
    {
        ArrangementAppFixture::SetUp();
        geometry.setTimeLimits (0.0, 400.0 * quarter);
        geometry.setWidth (600.0);
        geometry.setTimeScale (20.0 / quarter);
        geometry.setSnapping (4);
        controls = std::make_unique<PlaybackControls> (&model->getPlaybackModel());
        loopStart = std::make_unique<LoopCursor> (model.get(), true);
        loopEnd = std::make_unique<LoopCursor> (model.get(), false);
        band = std::make_unique<LoopRegionFill> (model.get());
        window.setBounds (0, 0, 600, 120);
        // Later children lie in front of earlier ones, so the band covers the markers where they
        // overlap. That is why a test grabs the start marker at y = 41, below the band's rows 30
        // to 39.
        for (auto* c : std::initializer_list<juce::Component*> { controls.get(), loopStart.get(), loopEnd.get(), band.get() })
            window.addAndMakeVisible (c);
        controls->setBounds (0, 0, 174, 24);
        forward = [this] (const ObjectPath&, const juce::Message& event) {
            if (dynamic_cast<const PlaybackModel::EventModeChanged*> (&event) != nullptr
                || dynamic_cast<const PlaybackModel::EventStatusChanged*> (&event) != nullptr)
            {
                controls->updateButtons();
                place();
            }
        };
        // Runs after addAndMakeVisible, which would otherwise show a marker again that placing had
        // hidden.
        place();
        window.addToDesktop (0);
        window.setVisible (true);
        // PeerMouse dereferences the window's peer, which exists only once addToDesktop has run.
        mouse = std::make_unique<arrangement_test::PeerMouse> (window);
    }
    void TearDown() override
    {
        // Dropped first: the hook uses the controls, markers and band destroyed below, and a late
        // event would meet null pointers.
        forward = nullptr;
        // It holds a reference to the peer, which removeFromDesktop deletes.
        mouse.reset();
        window.removeFromDesktop();
        controls.reset();
        loopStart.reset();
        loopEnd.reset();
        band.reset();
        ArrangementAppFixture::TearDown();
    }
    void place()
    {
        for (auto* cursor : { loopStart.get(), loopEnd.get() })
            cursor->updatePosition (geometry, area);
        band->updatePosition (geometry, area);
    }
    PlaybackModel& playback() { return model->getPlaybackModel(); }

    CoordinateState geometry { CoordinateState::linkEverything };
    const juce::Rectangle<int> area { 0, 30, 600, 90 };
    juce::Component window;
    std::unique_ptr<PlaybackControls> controls;
    std::unique_ptr<LoopCursor> loopStart, loopEnd;
    std::unique_ptr<LoopRegionFill> band;
    std::unique_ptr<arrangement_test::PeerMouse> mouse;
};

TEST_F (PlaybackControlsTest, LoopToggleMakesARangeAroundThePlayheadAndReportsItsState)
{
    auto* loop = controls->getToggles().getButton (PlaybackControls::loopToggle);
    // The button's bounds are relative to the toggle group. Adding the group's position gives
    // window coordinates, because the controls sit at (0, 0).
    const auto centre = loop->getBoundsInParent().getCentre() + controls->getToggles().getPosition();
    mouse->click (centre);
    EXPECT_TRUE (playback().isLooping());
    EXPECT_DOUBLE_EQ (playback().getLoopStart(), 0.0); // the playhead at 0: one second only
    EXPECT_DOUBLE_EQ (playback().getLoopEnd(), 1.0);
    EXPECT_TRUE (controls->getToggles().getButtonState (PlaybackControls::loopToggle));

    // Leaving the button and coming back makes the pointer enter it anew, now with the loop on.
    mouse->move ({ 300, 100 });
    mouse->move (centre);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([this] { return forwarded.texts.contains ("Playback: loop enabled."); }));

    mouse->waitOutDoubleClick();
    mouse->click (centre);
    EXPECT_FALSE (playback().isLooping());
    EXPECT_DOUBLE_EQ (playback().getLoopEnd(), 1.0); // the range stays
}

TEST_F (PlaybackControlsTest, LoopMarkersAndBandMoveTheRangeWithoutInvertingIt)
{
    playback().setLooping (true, true);
    EXPECT_TRUE (loopEnd->isVisible());
    // An empty range at 0: only the end marker can be grabbed, and dragging it opens the range.
    mouse->drag ({ 1, 35 }, { 121, 35 });
    // 120 px at 40 px a second is 3 seconds.
    EXPECT_DOUBLE_EQ (playback().getLoopStart(), 0.0);
    EXPECT_DOUBLE_EQ (playback().getLoopEnd(), 3.0);

    // The start marker dragged past the end stops at the end.
    mouse->drag ({ 4, 41 }, { 300, 41 }); // below the band, on the flag
    EXPECT_DOUBLE_EQ (playback().getLoopStart(), 3.0);
    EXPECT_DOUBLE_EQ (playback().getLoopEnd(), 3.0);

    playback().setLoopRange (true, 1.0, 2.0);
    EXPECT_EQ (band->getBounds(), juce::Rectangle<int> (40, 30, 40, 10));
    // The band keeps its length; the new start snaps to sixteenths (an eighth of a second).
    mouse->drag ({ 60, 33 }, { 143, 33 });
    // 83 px is 2.075 seconds, so the start would land on 3.075. The nearest multiple of 0.125 is
    // 3.125, and the end follows one second later.
    EXPECT_DOUBLE_EQ (playback().getLoopStart(), 3.125);
    EXPECT_DOUBLE_EQ (playback().getLoopEnd(), 4.125);

    toolkit_test::saveScreenshot (toolkit_test::paint (window, juce::Colour (0xFF363737)), "transport-and-loop");

    // Markers out of view are hidden.
    playback().setLoopRange (true, 20.0, 30.0);
    // 20 seconds lies at 800 px, beyond the 600 px of the area.
    EXPECT_FALSE (loopStart->isVisible());
    EXPECT_FALSE (loopEnd->isVisible());
}

TEST_F (PlaybackControlsTest, TransportButtonsFollowTheStatus)
{
    EXPECT_FALSE (controls->getStopButton().isEnabled());
    const auto stopColour = [this] {
        return toolkit_test::paint (*controls).getPixelAt (controls->getStopButton().getX() + 9, 12);
    };
    EXPECT_EQ (stopColour(), juce::Colour (0xFFB8B8B8));

    PlayheadCursor playhead;
    playhead.setPosition (100, 30, 3, 90);
    // Three pixels on each side of the line at x = 100: from 97, and 2 * 3 + 1 = 7 wide.
    EXPECT_EQ (playhead.getBounds(), juce::Rectangle<int> (97, 30, 7, 90));
    // Both start as true, so a false can only come from the cursor. Clicks then reach whatever
    // lies beneath it.
    bool clicks = true, childClicks = true;
    playhead.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
}
} // namespace
