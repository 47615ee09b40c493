/*
 * Checks that the tests run on JUCE's message thread and that the helpers which pump its messages
 * from inside a test deliver what was posted. A test body occupies that thread, so a message
 * posted with callAsync can only arrive while one of the helpers runs the loop.
 */
#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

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
    // Joined first, so the message is already posted when the waiting starts.
    poster.join();

    EXPECT_TRUE(ql::testing::runMessageLoopUntil([&] { return deliveredOnMessageThread.load(); }));
}

TEST(JuceTestMain, WaitingGivesUpAfterTheTimeout)
{
    // The condition never holds, so only the limit of 20 can end the wait.
    EXPECT_FALSE(ql::testing::runMessageLoopUntil([] { return false; }, 20));
}

TEST(JuceTestMain, DispatchingPostedMessagesDeliversAllPostedBefore)
{
    std::vector<int> delivered;
    for (int i = 0; i < 50; ++i)
        juce::MessageManager::callAsync([&delivered, i] { delivered.push_back(i); });
    ASSERT_TRUE(ql::testing::dispatchPostedMessages());
    ASSERT_EQ(delivered.size(), 50u);
    EXPECT_EQ(delivered.back(), 49);
}

TEST(JuceTestMain, DispatchingPostedMessagesDeliversWhatTheirHandlingPosts)
{
    std::vector<int> delivered;
    // A std::function, because the lambda calls itself by name. The callbacks hold it by
    // reference, so they must run before the test returns.
    std::function<void(int)> post = [&](int depth) {
        juce::MessageManager::callAsync([&, depth] {
            delivered.push_back(depth);
            if (depth < 20)
                post(depth + 1);
        });
    };
    post(0);
    ASSERT_TRUE(ql::testing::dispatchPostedMessages());
    // Depths 0 to 20 are each posted once, which makes 21.
    EXPECT_EQ(delivered.size(), 21u);
}
