/*
 * Filters trace lines by level and class name, labels and timestamps them, and writes them to a
 * standard stream or the JUCE logger. All instances share one settings object. A write copies what
 * it needs under the settings lock, formats without a lock, then takes the output lock, so the two
 * locks are never held together.
 */
#include "model/DebugTrace.h"

#include <atomic>
#include <cstdio>

namespace
{
struct TraceSettings
{
    juce::SpinLock settingsLock; // guards the lists, the threshold, the output and the start time
    // Keeps lines from different threads from mixing.
    juce::SpinLock outputLock;
    int threshold = 2;
    // -1 means not started; the first DebugTrace constructed sets it, and elapsed milliseconds
    // count from there.
    double startTime = -1.0;
    int output = DebugTrace::standardOutput;
    juce::StringArray only;
    juce::StringArray suppressed;
    std::atomic<int> instanceCounter { 0 };
};

TraceSettings& getSettings()
{
    // Built on first use, so traced objects with static lifetime can rely on it too.
    static TraceSettings settings;
    return settings;
}

constexpr int continuationIndent = 28;
} // namespace

DebugTrace::DebugTrace (const juce::String& name, int traceLevel, bool announceLifetime)
    : className (name), level (traceLevel), announce (announceLifetime)
{
    auto& settings = getSettings();
    {
        const juce::SpinLock::ScopedLockType sl (settings.settingsLock);
        if (settings.startTime == -1.0)
            settings.startTime = juce::Time::getMillisecondCounterHiRes();
    }
    instanceNumber = ++settings.instanceCounter;
    // Must be set before the constructor line is written. The first instance gets "[0001]" after
    // its padded name.
    label = className.paddedRight (' ', 20) + "[" + juce::String (instanceNumber).paddedLeft ('0', 4) + "]";

    if (announce)
        write (level, "Constructor");
}

DebugTrace::~DebugTrace()
{
    if (announce)
        write (level, "Destructor");
}

void DebugTrace::write (int lineLevel, const juce::String& message) const
{
    auto& settings = getSettings();
    double startTime;
    int output;
    {
        const juce::SpinLock::ScopedLockType sl (settings.settingsLock);
        // Lower levels matter more: with the threshold at 2, level 2 is written and level 3 is
        // dropped.
        if (settings.threshold < lineLevel)
            return;
        if (! settings.only.isEmpty() && ! settings.only.contains (className))
            return;
        if (! settings.suppressed.isEmpty() && settings.suppressed.contains (className))
            return;
        startTime = settings.startTime;
        output = settings.output;
    }

    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - startTime;
    const auto line = juce::String (elapsed) + "\t" + label + ": "
                      + message.replace ("\n", "\n" + juce::String::repeatedString (" ", continuationIndent));

    const juce::SpinLock::ScopedLockType sl (settings.outputLock);
    if (output == currentLogger)
    {
        juce::Logger::writeToLog (line);
        return;
    }

    auto* stream = output == standardError ? stderr : stdout;
    // The temporary string lives until the end of this statement, which keeps the raw pointer
    // valid for the call.
    std::fputs ((line + "\n").toRawUTF8(), stream);
    std::fflush (stream);
}

// Drops earlier exclusions, whereas exclude leaves this list in place, so calling exclude
// afterwards applies both. An empty list lifts the restriction.
void DebugTrace::traceOnly (const juce::StringArray& classNames)
{
    auto& settings = getSettings();
    const juce::SpinLock::ScopedLockType sl (settings.settingsLock);
    settings.only = classNames;
    settings.suppressed.clear();
}

void DebugTrace::exclude (const juce::StringArray& classNames)
{
    auto& settings = getSettings();
    const juce::SpinLock::ScopedLockType sl (settings.settingsLock);
    settings.suppressed = classNames;
}

void DebugTrace::setLevel (int threshold)
{
    auto& settings = getSettings();
    const juce::SpinLock::ScopedLockType sl (settings.settingsLock);
    settings.threshold = threshold;
}

void DebugTrace::setOutput (int output)
{
    auto& settings = getSettings();
    const juce::SpinLock::ScopedLockType sl (settings.settingsLock);
    settings.output = output;
}
