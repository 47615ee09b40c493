#include "appmodel/DesktopOpener.h"

#include "appmodel/ChildReaper.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr int pollMs = 100;

// Starts the opener with the target as its one argument (nothing in it is read by a shell), its
// input and output on /dev/null; 0 when it could not start.
pid_t startOpener (const juce::File& opener, const juce::String& target)
{
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init (&actions) != 0)
        return 0;
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto path = opener.getFullPathName().toStdString();
    const auto argument = target.toStdString();
    char* const arguments[] = { const_cast<char*> (path.c_str()), const_cast<char*> (argument.c_str()), nullptr };
    pid_t child = 0;
    const auto started = posix_spawn (&child, path.c_str(), &actions, nullptr, arguments, environ) == 0;
    posix_spawn_file_actions_destroy (&actions);
    return started ? child : 0;
}

// The exit code once the child has ended (and is reaped), -1 while it runs.
int exitCodeIfEnded (pid_t child)
{
    int status = 0;
    const auto ended = ::waitpid (child, &status, WNOHANG);
    if (ended == 0)
        return -1;
    if (ended < 0)
        return 0; // reaped elsewhere: its outcome is unknown
    if (WIFEXITED (status))
        return WEXITSTATUS (status);
    return 128 + WTERMSIG (status);
}
} // namespace

DesktopOpener::DesktopOpener (int watchDuration) : watchMs (watchDuration) {}

DesktopOpener::~DesktopOpener()
{
    stopTimer();
    for (const auto& launch : watched)
        ChildReaper::reapWhenEnded (launch.process);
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
    Launch launch { 0, target, std::move (onFailure), juce::Time::getMillisecondCounter(), {} };
    if (const auto opener = findOpener(); opener == juce::File())
        launch.failure = describeMissingOpener (target);
    else if (launch.process = startOpener (opener, target); launch.process == 0)
        launch.failure = describeFailedOpener (target, -1);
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
            if (const auto code = exitCodeIfEnded (it->process); code < 0)
            {
                if (now - it->startedAt < (juce::uint32) watchMs)
                {
                    ++it;
                    continue;
                }
                ChildReaper::reapWhenEnded (it->process);
            }
            else if (code != 0)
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
