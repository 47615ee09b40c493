/*
 * Builds the splash screen with a callback that records each step's number and time, then pumps
 * the message loop until five steps have run and the component has deleted itself. Size, picture
 * and typeface are checked first, while only step 0 has run, because the later steps wait for the
 * loop.
 */
#include "app/CustomSplashScreen.h"
#include "tools/testing/MessageLoop.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"

#include <gtest/gtest.h>

TEST (SplashScreen, RunsTheStepsApartAndThenClosesItself)
{
    toolkit_test::tolerateXErrors();
    std::vector<std::pair<int, juce::uint32>> steps;
    // The splash is not deleted here: the safe pointer turns null once it deletes itself, which
    // the last wait looks for.
    juce::Component::SafePointer<CustomSplashScreen> splash (new CustomSplashScreen ([&] (int step) {
        steps.emplace_back (step, juce::Time::getMillisecondCounter());
    }));
    ASSERT_EQ (steps.size(), 1u) << "the first step runs at once";
    EXPECT_TRUE (splash->isCurrentlyModal());
    EXPECT_EQ (splash->getBounds().getWidth(), 400);
    EXPECT_EQ (splash->getBounds().getHeight(), 240);
    EXPECT_TRUE (splash->hasPicture());
    EXPECT_TRUE (splash->hasVersionTypeface());
    toolkit_test::saveScreenshot (toolkit_test::paint (*splash), "splash-screen");

    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return steps.size() == 5; }));
    for (size_t i = 0; i < steps.size(); ++i)
    {
        EXPECT_EQ (steps[i].first, (int) i);
        // Apart, not back to back: the framework's timers may fire a few milliseconds early.
        if (i > 0)
        {
            // Unsigned subtraction keeps the gap right even if the millisecond counter wraps
            // between two steps.
            EXPECT_GE (steps[i].second - steps[i - 1].second, (juce::uint32) CustomSplashScreen::stepIntervalMs / 2);
        }
    }
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return splash == nullptr; }));
    // It stays up for a while after the last step ran.
    EXPECT_GE (juce::Time::getMillisecondCounter() - steps.back().second, 450u);
    EXPECT_EQ (steps.size(), 5u);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}
