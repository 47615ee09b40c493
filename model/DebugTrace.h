// A small trace facility: an object of a traced class owns a DebugTrace and writes labelled,
// timestamped lines through it. Process-wide settings choose the level threshold, the classes
// traced exclusively or suppressed, and the output. Any thread may write.
#pragma once

#include <juce_core/juce_core.h>

class DebugTrace
{
public:
    enum Output
    {
        standardOutput = 0,
        standardError = 1,
        currentLogger = 2
    };

    DebugTrace (const juce::String& className, int level, bool announce);
    ~DebugTrace();

    void trace (const juce::String& message) const { write (level, message); }
    void write (int lineLevel, const juce::String& message) const;

    const juce::String& getLabel() const noexcept { return label; }

    static void traceOnly (const juce::StringArray& classNames);
    static void exclude (const juce::StringArray& classNames);
    static void setLevel (int threshold);
    static void setOutput (int output);

private:
    juce::String className;
    juce::String label;
    int instanceNumber;
    int level;
    bool announce;

    JUCE_DECLARE_NON_COPYABLE (DebugTrace)
};
