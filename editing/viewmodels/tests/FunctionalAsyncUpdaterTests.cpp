/*
 * Checks that several triggers before the message loop runs give one call, and that an update with
 * no function set does not throw.
 */
#include "editing/viewmodels/FunctionalAsyncUpdater.h"
#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>

TEST (FunctionalAsyncUpdater, TriggersCoalesceAndEmptyFunctionsAreHarmless)
{
    int calls = 0;
    FunctionalAsyncUpdater updater;
    updater.function = [&] { ++calls; };
    for (int i = 0; i < 3; ++i)
        updater.triggerAsyncUpdate();
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return calls > 0; }));
    // Drains what is still queued, so a second call would show in the count.
    ASSERT_TRUE (ql::testing::dispatchPostedMessages());
    EXPECT_EQ (calls, 1);

    FunctionalAsyncUpdater idle;
    idle.triggerAsyncUpdate();
    updater.function = nullptr;
    updater.triggerAsyncUpdate();
    EXPECT_NO_THROW (idle.handleUpdateNowIfNeeded());
    EXPECT_NO_THROW (updater.handleUpdateNowIfNeeded());
}
