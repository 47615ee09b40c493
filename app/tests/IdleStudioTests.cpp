// The real program, idle as a user leaves it with an empty project and stopped: every thread of
// ours sleeps until there is work. A thread's voluntary switches count its sleeps, and each sleep
// ends in one wake-up. How often the framework's own ticks wake the message and timer threads
// depends on the display and the machine's load: bench/app measures it (bench_app_idle).
#include "tools/testing/StudioProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

TEST (IdleStudio, NoThreadOfOursWakesOnItsOwn)
{
    constexpr int idleMs = 5000;
    juce::String failure;
    const auto studio = ql::testing::startIdleStudio (juce::File (QL_STUDIO_EXECUTABLE),
                                                      juce::File::getCurrentWorkingDirectory().getChildFile ("idle-studio"), failure);
    ASSERT_NE (studio, nullptr) << failure;

    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto before = ql::testing::readThreadSwitches (studio->getPid());
    juce::Thread::sleep (idleMs);
    const auto between = ql::testing::switchesBetween (before, ql::testing::readThreadSwitches (studio->getPid()));
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    ASSERT_FALSE (between.empty());

    // Only the framework's threads sleep with a timeout: besides the message and timer threads,
    // its thread pools and time-slice threads look in every 500 ms, idle or not. A look takes a
    // few locks, each of which a loaded machine may find busy once; four sleeps a look is more
    // than any load makes of it, and less than a thread polling ten times a second.
    const auto mostForTheFrameworksLooks = (long) std::ceil (seconds * 2.0) * 4;

    juce::String table;
    table << "window " << seconds << " s\n";
    for (const auto& [tid, thread] : between)
        table << tid << " " << thread.name << ": " << thread.voluntary << " wake-ups, " << thread.involuntary << " preemptions, "
              << (thread.sleepsUntilWoken ? "sleeps until woken" : "sleeps with a timeout") << "\n";
    std::cout << table;
    SCOPED_TRACE (table);
    for (const auto& [tid, thread] : between)
    {
        if (tid == studio->getPid() || thread.name == "JUCE Timer")
            continue;
        if (thread.sleepsUntilWoken)
        {
            EXPECT_EQ (thread.voluntary, 0) << tid << " " << thread.name << " was woken with nothing to do";
        }
        else
        {
            EXPECT_LE (thread.voluntary, mostForTheFrameworksLooks) << tid << " " << thread.name;
        }
    }
}
