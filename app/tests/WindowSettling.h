// Window tests' step: lets what a mouse gesture, a key or a command posted arrive before the test
// looks at the document.
#pragma once

#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>

namespace window_test
{
// What a step posted (menu commands, drops, async updates, layouts) and what their handling posts
// in turn. Repaints are not awaited: a test sees the views through snapshots, which paint at
// once. Nor are timers: a test that needs one drives it.
inline void settle()
{
    EXPECT_TRUE (ql::testing::dispatchPostedMessages()) << "the messages a step posted did not all arrive";
}
} // namespace window_test
