#include "appmodel/DesktopOpener.h"

#include <unistd.h>

namespace
{
constexpr int pollMs = 100;
} // namespace

DesktopOpener::~DesktopOpener()
{
    stopTimer();
}

juce::File DesktopOpener::findOpener()
{
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
    {
        if (! juce::File::isAbsolutePath (folder))
            continue; // a relative entry would find whatever lies in the working directory
        const auto candidate = juce::File (folder).getChildFile (openerName);
        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }
    return {};
}

juce::String DesktopOpener::describeMissingOpener (const juce::String& target)
{
    return juce::translate ("No program to open folders and web addresses was found (xdg-open, from the package xdg-utils). "
                            "Please open this yourself:")
           + "\n" + target;
}

juce::String DesktopOpener::describeFailedOpener (const juce::String& target, int exitCode)
{
    return juce::translate ("The desktop could not open this (xdg-open ended with code _). Please open it yourself:")
               .replace ("_", juce::String (exitCode))
           + "\n" + target;
}

void DesktopOpener::open (const juce::String& target, Failure onFailure)
{
    // Even a failure known at once is told from the timer, as a later one is: the caller's state
    // is settled by then, and nothing is told once the opener (and its owner) is gone.
    Launch launch { nullptr, target, std::move (onFailure), juce::Time::getMillisecondCounter(), {} };
    if (const auto opener = findOpener(); opener == juce::File())
        launch.failure = describeMissingOpener (target);
    else
    {
        launch.process = std::make_unique<juce::ChildProcess>();
        // One argument: nothing in the target is read by a shell.
        if (! launch.process->start (juce::StringArray { opener.getFullPathName(), target }, 0))
            launch.failure = describeFailedOpener (target, -1);
    }
    watched.push_back (std::move (launch));
    if (! isTimerRunning())
        startTimer (pollMs);
}

void DesktopOpener::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounter();
    std::vector<Launch> failed;
    for (auto it = watched.begin(); it != watched.end();)
    {
        if (it->failure.isEmpty())
        {
            if (it->process->isRunning())
            {
                if (now - it->startedAt < (juce::uint32) watchMs)
                {
                    ++it;
                    continue;
                }
            }
            else if (const auto code = (int) it->process->getExitCode(); code != 0)
                it->failure = describeFailedOpener (it->target, code);
        }
        if (it->failure.isNotEmpty())
            failed.push_back (std::move (*it));
        it = watched.erase (it);
    }
    if (watched.empty())
        stopTimer();
    // After the list is settled: a callback may open the next target.
    for (auto& launch : failed)
        if (launch.onFailure)
            launch.onFailure (launch.failure);
}
