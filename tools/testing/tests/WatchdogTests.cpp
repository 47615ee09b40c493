#include "tools/testing/Watchdog.h"

#include <gtest/gtest.h>

#include <future>

TEST (Watchdog, EndsOnlyAWaitThatOutlastsItsBound)
{
    // A call that returns leaves the rescue unrun, however long its bound.
    bool rescueRan = false;
    EXPECT_FALSE (ql::testing::neededRescue ([] {}, [&] { rescueRan = true; }));
    EXPECT_FALSE (rescueRan);

    // A call waiting for what only the rescue gives, with no time to spare: the rescue ends it.
    std::promise<void> given;
    EXPECT_TRUE (ql::testing::neededRescue ([&] { given.get_future().wait(); }, [&] { given.set_value(); }, 0));
}
