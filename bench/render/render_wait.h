// Runs the message loop until a render is done, sleeping in the loop's own wait between
// messages. The tests' runMessageLoopUntil wakes every millisecond; in a benchmark of process CPU
// time those wake-ups were counted as the render's, and they grew with the wall time a loaded
// machine took. Here the loop wakes for the render's own messages and a check every few
// milliseconds, as the studio's loop does for the render's messages.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace juce
{
// The framework's own dispatch of one message, waiting for it; its platform layers declare it
// this way where they need it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace render_bench
{
inline bool runMessageLoopUntilDone (const std::function<bool()>& done, int timeoutMs, int recheckMs = 10)
{
    struct Recheck final : juce::Timer
    {
        void timerCallback() override {}
    } recheck;
    recheck.startTimer (recheckMs);
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
        juce::dispatchNextMessageOnSystemQueue (false);
    }
    return true;
}
} // namespace render_bench
