// The real program, idle as a user leaves it with an empty project and stopped: every thread
// sleeps until there is work, and the message and timer threads wake no more than the framework's
// own ticks need. A thread's voluntary switches count its sleeps, and each sleep ends in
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

    // The framework's window ticks for its whole life: its peer starts the tick when made
    // (LinuxComponentPeer::updateVBlankTimer) and hands repaints over only on it, and nothing
    // stops it short of closing the window. And while any text field exists, the desktop polls
    // the mouse ten times a second (each field listens to the whole desktop's mouse). Each tick
    // wakes the message thread at most once (timers due together share it) and the timer thread a
    // few times; a lock met busy or a late signal adds a few on a loaded machine. A timer of ours
    // comes on top wherever it falls between the ticks: one at 24 Hz adds some eighty wake-ups
    // over the window.
    constexpr double desktopMousePollHz = 10.0;
    const auto frameworkTicks = (displayTickHz() + desktopMousePollHz) * seconds;
    const auto mostOnMessageThread = (long) frameworkTicks + 25;
    const auto mostOnTimerThread = (long) (frameworkTicks * 6.0);
    // The framework's thread pools and time-slice threads look in every 500 ms even when idle,
    // the workers of one pool at the same moments, so on a loaded machine a look may also meet
    // the pool's lock busy.
    const auto mostElsewhere = (long) std::ceil (seconds * 2.0 * 2.0) + 4;

    juce::String table;
    table << "window " << seconds << " s, display tick " << displayTickHz() << " Hz\n";
    for (const auto& [tid, thread] : between)
        table << tid << " " << thread.name << ": " << thread.voluntary << " wake-ups, " << thread.involuntary << " preemptions, "
              << thread.reads << " reads\n";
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
