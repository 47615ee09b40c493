// The real program, idle as a user leaves it with an empty project and stopped: every thread
// sleeps until there is work, and the message and timer threads wake no more than the framework's
// own window tick needs. A thread's voluntary switches count its sleeps, and each sleep ends in
// one wake-up.
#include "tools/testing/StudioProcess.h"
#include "tools/testing/WaitBounds.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>

namespace
{
// The rate the framework's window ticks at on the timer and message threads to hand repaints over:
// the display's refresh rate, or 100 Hz where the display names none (as the framework does).
double displayTickHz()
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto hz = display != nullptr ? juce::roundToInt (display->verticalFrequencyHz.value_or (0.0)) : 0;
    return hz != 0 ? hz : 100.0;
}
} // namespace

TEST (IdleStudio, ThreadsWakeOnlyForTheFrameworksOwnTicks)
{
    constexpr int idleMs = 5000;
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

    // On a loaded machine the window stretches; the bounds follow its measured length.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto before = ql::testing::readThreadSwitches (studio.getPid());
    juce::Thread::sleep (idleMs);
    const auto between = ql::testing::switchesBetween (before, ql::testing::readThreadSwitches (studio.getPid()));
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    ASSERT_FALSE (between.empty());

    // The framework's window ticks for its whole life (its peer starts the tick when made, and
    // nothing stops it short of closing the window); each tick wakes the message thread once and
    // the timer thread a few times. Anything periodic of ours adds its own wake-ups on top: a
    // 20 Hz timer is a hundred more over the window, well past the allowance for one-off events.
    const auto frameworkTicks = displayTickHz() * seconds;
    const auto mostOnMessageThread = (long) (frameworkTicks * 1.1) + 10;
    const auto mostOnTimerThread = (long) (frameworkTicks * 5.0);
    // The framework's thread pools and time-slice threads look in every 500 ms even when idle; a
    // few one-off wake-ups (a lock met busy, a late signal) come on top on a loaded machine.
    const auto mostElsewhere = (long) std::ceil (seconds * 2.0) + 4;

    juce::String table;
    table << "window " << seconds << " s, display tick " << displayTickHz() << " Hz\n";
    for (const auto& [tid, thread] : between)
        table << tid << " " << thread.name << ": " << thread.voluntary << " wake-ups, " << thread.involuntary << " preemptions\n";
    std::cout << table;
    SCOPED_TRACE (table);
    for (const auto& [tid, thread] : between)
    {
        const auto most = tid == studio.getPid()          ? mostOnMessageThread
                          : thread.name == "JUCE Timer" ? mostOnTimerThread
                                                          : mostElsewhere;
        EXPECT_LE (thread.voluntary, most) << tid << " " << thread.name;
    }
}
