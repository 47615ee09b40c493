// Window tests' step: lets what a mouse gesture, a key or a command posted arrive before the test
// looks at the document.
#pragma once

#include "tools/testing/MessageLoop.h"
#include "ui/panels/StackingLayoutContainer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace window_test
{
// Whether no shown side-panel section below `c` is still growing or shrinking to its place.
inline bool sectionsAtRest (juce::Component& c)
{
    if (! c.isShowing())
        return true;
    if (auto* section = dynamic_cast<StackingLayoutContainer::Section*> (&c); section != nullptr && section->isAnimating())
        return false;
    for (auto* child : c.getChildren())
        if (! sectionsAtRest (*child))
            return false;
    return true;
}

inline bool sectionsAtRestOnDesktop()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (! sectionsAtRest (*desktop.getComponent (i)))
            return false;
    return true;
}

// What a step posted (menu commands, drops, async updates, layouts) and what their handling posts
// in turn. A side panel's sections move to their new heights on a timer: the step waits until
// they are there, so a click lands on the row the test aimed at however late the timer runs.
// Repaints are not awaited: a test sees the views through snapshots, which paint at once. Nor are
// other timers: a test that needs one drives it.
inline void settle()
{
    EXPECT_TRUE (ql::testing::dispatchPostedMessages()) << "the messages a step posted did not all arrive";
    if (sectionsAtRestOnDesktop())
        return;
    EXPECT_TRUE (ql::testing::runMessageLoopUntil (sectionsAtRestOnDesktop)) << "a side panel's sections did not come to rest";
    EXPECT_TRUE (ql::testing::dispatchPostedMessages()) << "the messages the sections' last moves posted did not all arrive";
}
} // namespace window_test
