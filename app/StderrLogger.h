// The program's log: every line to standard error, flushed at once so that nothing is lost when
// the process ends abruptly. There is no log file.
#pragma once

#include <juce_core/juce_core.h>

class StderrLogger : public juce::Logger
{
public:
    void logMessage (const juce::String& message) override;

    // The one instance of the process; it lives until the process ends.
    static StderrLogger& getInstance();
};
