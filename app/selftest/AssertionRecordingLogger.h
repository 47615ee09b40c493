// The logger a self-test run puts in place: it remembers the framework's assertion failures
// among the messages and passes every message on to the logger that was current before it.
// Any thread, as the framework's logging is.
#pragma once

#include <juce_core/juce_core.h>

class AssertionRecordingLogger : public juce::Logger
{
public:
    AssertionRecordingLogger (juce::UnitTestRunner* runner, juce::Logger* previous);

    void logMessage (const juce::String& message) override;
    juce::StringArray getRecordedMessages() const;

private:
    juce::UnitTestRunner* runner;
    juce::Logger* previousLogger;
    juce::StringArray recorded;
    const juce::String prefix { "JUCE Assertion failure" };
    juce::CriticalSection lock;
};
