// The real program, idle as a user leaves it with an empty project and stopped: every thread
// sleeps until there is work. A thread's voluntary switches count its sleeps, and each sleep
// ends in one wake-up.
#include "tools/testing/StudioProcess.h"
#include "tools/testing/WaitBounds.h"

#include <gtest/gtest.h>

TEST (IdleStudio, EveryThreadWakesAtMostTenTimesInFiveSeconds)
{
    // The framework's thread pools and time-slice threads look in every 500 ms even when idle;
    // the window, a few milliseconds longer than five seconds to read the threads, can catch an
    // eleventh look of such a thread.
    constexpr int idleMs = 5000, mostWakeUps = 10 + 1;
    const auto root = juce::File::getCurrentWorkingDirectory().getChildFile ("idle-studio");
    root.deleteRecursively();
    const auto program = ql::testing::placeProgram (juce::File (QL_STUDIO_EXECUTABLE), root.getChildFile ("studio"));
    ql::testing::rememberConsentAnswer (program);
    ASSERT_TRUE (program.existsAsFile());
    // Without an output device the studio says so at start: the user answers, and leaves it be.
    const auto script = root.getChildFile ("script.txt");
    script.replaceWithText ("await-launch\nanswer OK\n");
    const auto report = script.withFileExtension ("txt.report");
    auto environment = ql::testing::privateEnvironment (root);
    environment.set ("QL_STUDIO_TEST_SCRIPT", script.getFullPathName());
    const auto log = root.getChildFile ("studio.log");
    ql::testing::StudioProcess studio (program, {}, environment, log);
    ASSERT_TRUE (ql::testing::awaitFileLine (report, "done: answer OK", ql::testing::heavyWorkTimeoutMs))
        << report.loadFileAsString() << log.loadFileAsString().getLastCharacters (3000);
    juce::Thread::sleep (1000); // what the answer started settles

    const auto before = ql::testing::readThreadSwitches (studio.getPid());
    juce::Thread::sleep (idleMs);
    const auto between = ql::testing::switchesBetween (before, ql::testing::readThreadSwitches (studio.getPid()));
    ASSERT_FALSE (between.empty());

    juce::String table;
    for (const auto& [tid, thread] : between)
        table << tid << " " << thread.name << ": " << thread.voluntary << " wake-ups, " << thread.involuntary << " preemptions\n";
    SCOPED_TRACE (table);
    for (const auto& [tid, thread] : between)
    {
        // The framework's window ticks at the display's refresh rate on its timer thread and
        // the message thread, to hand repaints over; nothing of ours can stop it.
        if (tid == studio.getPid() || thread.name == "JUCE Timer")
            continue;
        EXPECT_LE (thread.voluntary, mostWakeUps) << tid << " " << thread.name;
    }
}
