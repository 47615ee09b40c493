#include "ui/arrangement/PlayheadCursor.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"

namespace
{
class PlayheadCursorTest : public toolkit_test::ThemedTest
{
protected:
    PlayheadCursorTest()
    {
        lanes.setBounds (0, 0, 200, 100);
        lanes.addAndMakeVisible (cursor);
    }

    // The pixels of the lanes with the cursor at x, from y down to the bottom.
    juce::Image paintAt (int x)
    {
        cursor.setPosition (x, top, 3, height);
        return toolkit_test::paint (lanes);
    }

    static constexpr int top = 10, height = 80;
    juce::Component lanes;
    PlayheadCursor cursor;
};

// The cursor draws the same line and head wherever it stands, on its own strip alone: a step
// repaints only the strips it leaves and enters, so anything drawn beyond them would stay behind.
TEST_F (PlayheadCursorTest, DrawsTheSameCursorOnItsStripAloneWhereverItStands)
{
    const auto black = juce::Colours::black.getARGB();
    const auto first = paintAt (50);
    EXPECT_EQ (cursor.getCursorBounds(), juce::Rectangle<int> (47, top, 7, height));
    const auto second = paintAt (120);
    EXPECT_EQ (cursor.getCursorBounds(), juce::Rectangle<int> (117, top, 7, height));

    const auto line = toolkit_test::pixelAt (first, 50, top + height - 1);
    EXPECT_NE (line, black);
    for (int y = top + 3; y < top + height; ++y)
        EXPECT_EQ (toolkit_test::pixelAt (first, 50, y), line) << y;
    for (int y = 0; y < lanes.getHeight(); ++y)
        for (int dx = -5; dx <= 5; ++dx)
        {
            EXPECT_EQ (toolkit_test::pixelAt (first, 50 + dx, y), toolkit_test::pixelAt (second, 120 + dx, y)) << dx << ", " << y;
            if (std::abs (dx) > 3 || y < top || y >= top + height)
            {
                EXPECT_EQ (toolkit_test::pixelAt (second, 120 + dx, y), black) << dx << ", " << y;
            }
        }
    for (int y = 0; y < lanes.getHeight(); ++y)
        EXPECT_EQ (toolkit_test::pixelAt (second, 50, y), black) << y; // the old place is clear
}
} // namespace
