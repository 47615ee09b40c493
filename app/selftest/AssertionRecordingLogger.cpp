#include "app/selftest/AssertionRecordingLogger.h"

AssertionRecordingLogger::AssertionRecordingLogger (juce::UnitTestRunner* r, juce::Logger* previous) : runner (r), previousLogger (previous)
{
}

void AssertionRecordingLogger::logMessage (const juce::String& message)
{
    {
        const juce::ScopedLock sl (lock);
        if (message.length() > prefix.length() && message.contains (prefix))
            recorded.add (message);
    }
    // Handed on through the framework, so a previous logger of none still reaches the console.
    juce::Logger::setCurrentLogger (previousLogger);
    juce::Logger::writeToLog (message);
    juce::Logger::setCurrentLogger (this);
}

juce::StringArray AssertionRecordingLogger::getRecordedMessages() const
{
    const juce::ScopedLock sl (lock);
    return recorded;
}
