/*
 * Checks the scheduler demo by driving its component with synthetic mouse events and by reading
 * back what its drawing and printing functions produce. The first two tests build the whole
 * component and compare its two managers with what the view reports. The last one bypasses the
 * component and uses a manager on a scheduler without threads, so pixels and text can be compared
 * exactly.
 */
#include "render/scheduling/SchedulerDemoComponent.h"

#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>

#include <sstream>

namespace SchedulerDemoTests
{
// The pointer is at x and the press was at downX, both at height 100; the event counts as dragged
// only when they differ.
juce::MouseEvent mouseAt (juce::Component& component, int x, int downX, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { (float) x, 100.0f }, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now,
                             { (float) downX, 100.0f }, now, 1, x != downX);
}

// Holds the read lock until the range has been copied out.
juce::Range<int> visibleRangeOf (LRS::JobManager& manager)
{
    const SharedSpinLock::ScopedRead r (manager.getLock());
    return manager.getVisibleRange();
}
} // namespace SchedulerDemoTests

using namespace SchedulerDemoTests;

TEST (SchedulerDemoComponent, StartsWithAChunkPerPixelAndTheScrolledRangeVisible)
{
    SchedulerDemoComponent view;
    // The scroll bar tells its listeners asynchronously.
    ql::testing::runMessageLoopUntil ([&view] { return ! visibleRangeOf (view.getManager (1)).isEmpty(); });
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (view.getManager (i).getRenderedChunks().size(), 500u);
        EXPECT_EQ (visibleRangeOf (view.getManager (i)), juce::Range<int> (100, 300));
    }
    EXPECT_EQ (view.getManager (0).getChunkDuration(), 50);
    EXPECT_EQ (view.getManager (1).getChunkDuration(), 25);
}

TEST (SchedulerDemoComponent, DraggingSelectsAndRightClicksStartAndStopPlayback)
{
    SchedulerDemoComponent view;
    view.mouseDrag (mouseAt (view, 130, 150, juce::ModifierKeys::leftButtonModifier));
    // Chunk 0 sits at x = 100, so 130 and 150 give 30 and 50; dragging leftwards still yields an
    // ascending range.
    EXPECT_EQ (view.getSelection(), juce::Range<int> (30, 50));
    view.mouseUp (mouseAt (view, 130, 150, {}));
    EXPECT_EQ (view.getSelection().getStart(), -1);

    view.mouseUp (mouseAt (view, 200, 200, juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE (view.isPlaying());
    EXPECT_EQ (view.getPlayhead(), 100);
    EXPECT_TRUE (view.getManager (0).isPlaying());
    view.mouseUp (mouseAt (view, 200, 200, juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (view.getManager (1).isPlaying());
}

TEST (SchedulerDemoComponent, DrawsTheFlagsAndPrintsTheJobs)
{
    LRS::Scheduler scheduler (0); // nothing runs: every job stays as created
    LRS::JobManagerDemo manager (&scheduler, 100.0);
    manager.setLength (20);
    manager.setVisibleRange (5, 10);

    juce::Image image (juce::Image::ARGB, 130, 60, true);
    juce::Graphics g (image);
    LRS::drawCurrentState (g, image.getBounds(), manager, 100, 20, 1);
    EXPECT_EQ (image.getPixelAt (100, 5), juce::Colours::red); // chunk 0, not rendered
    EXPECT_EQ (image.getPixelAt (119, 5), juce::Colours::red);
    // The image starts out cleared, so an undrawn pixel stays transparent.
    EXPECT_EQ (image.getPixelAt (120, 5).getAlpha(), 0); // no chunk 20

    std::ostringstream out;
    LRS::printCurrentState (manager, out);
    const auto text = juce::String (out.str());
    EXPECT_TRUE (text.contains ("STATUS xxxxxxxxxxxxxxxxxxxx\n"));
    // Chunks start at column 7, after "STATUS ". Four characters plus eight spaces reach column
    // 12, which is chunk 5; the five dots cover chunks 5 to 9.
    EXPECT_TRUE (text.contains ("M(M)        .....     "));
}
