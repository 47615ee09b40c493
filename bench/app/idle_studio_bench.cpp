// The real program idle as a user leaves it (an empty project, stopped), over 5 s: how often its
// message thread and the framework's timer thread wake, beside the framework's own ticks that
// wake them (the window's tick at the display's rate, 100 Hz where it names none, and the
// desktop's mouse poll at 10 Hz while any text field exists), and how often the other threads
// wake. Figures per second: "messageThread", "timerThread", "others" and the reference
// "frameworkTicks"; the message thread's figure beside the reference is the one to judge (a timer
// of ours at 24 Hz adds 24). The table of every thread is printed. Needs a display (xvfb-run)
// and the studio of the same build.
#include "tools/testing/StudioProcess.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
constexpr int idleMs = 5000;
constexpr double desktopMousePollHz = 10.0;

double displayTickHz()
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto hz = display != nullptr ? juce::roundToInt (display->verticalFrequencyHz.value_or (0.0)) : 0;
    return hz != 0 ? hz : 100.0;
}

void BM_IdleStudioWakeUps (benchmark::State& state)
{
    juce::String failure;
    // Below the build folder, so that the placed program finds the language data upward.
    const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("idle-studio");
    auto studio = ql::testing::startIdleStudio (juce::File (QL_STUDIO_EXECUTABLE), folder, failure);
    if (studio == nullptr)
    {
        state.SkipWithError (failure.toRawUTF8());
        return;
    }
    double seconds = 0.0;
    long messageThread = 0, timerThread = 0, others = 0;
    for (auto _ : state)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto before = ql::testing::readThreadSwitches (studio->getPid());
        juce::Thread::sleep (idleMs);
        const auto between = ql::testing::switchesBetween (before, ql::testing::readThreadSwitches (studio->getPid()));
        seconds += (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        for (const auto& [tid, thread] : between)
        {
            (tid == studio->getPid() ? messageThread : thread.name == "JUCE Timer" ? timerThread : others) += thread.voluntary;
            std::cout << tid << " " << thread.name << ": " << thread.voluntary << " wake-ups, " << thread.involuntary << " preemptions\n";
        }
    }
    state.counters["messageThread"] = (double) messageThread / seconds;
    state.counters["timerThread"] = (double) timerThread / seconds;
    state.counters["others"] = (double) others / seconds;
    state.counters["frameworkTicks"] = displayTickHz() + desktopMousePollHz;
    studio.reset();
    folder.deleteRecursively();
}
BENCHMARK (BM_IdleStudioWakeUps)->Iterations (1)->Unit (benchmark::kSecond);
} // namespace
