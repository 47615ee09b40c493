#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <thread>

TEST(JuceTestMain, TestsRunOnTheMessageThread)
{
    ASSERT_NE(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    EXPECT_TRUE(juce::MessageManager::getInstance()->isThisTheMessageThread());
}

TEST(JuceTestMain, MessagesPostedFromAnotherThreadAreDelivered)
{
    std::atomic<bool> deliveredOnMessageThread { false };
    std::thread poster([&] {
        juce::MessageManager::callAsync([&] {
            deliveredOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        });
    });
    poster.join();

    EXPECT_TRUE(ql::testing::runMessageLoopUntil([&] { return deliveredOnMessageThread.load(); }));
}

TEST(JuceTestMain, WaitingGivesUpAfterTheTimeout)
{
    EXPECT_FALSE(ql::testing::runMessageLoopUntil([] { return false; }, 20));
}
