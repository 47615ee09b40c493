/*
 * Checks that constructing the application installs the stderr logger and filters debug traces,
 * using a logger that keeps its lines in memory.
 */
#include "app/QLStudioApplication.h"
#include "app/StderrLogger.h"
#include "model/DebugTrace.h"

#include <gtest/gtest.h>

namespace
{
struct CapturingLogger : juce::Logger
{
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};
} // namespace

TEST (QLStudioApplication, SilencesTheTraceAtStartUp)
{
    CapturingLogger logger;
    DebugTrace::setOutput (DebugTrace::currentLogger);
    {
        const QLStudioApplication application;
        EXPECT_EQ (juce::Logger::getCurrentLogger(), &StderrLogger::getInstance());
        // Swapped in only now, because constructing the application sets the current logger.
        juce::Logger::setCurrentLogger (&logger);
        DebugTrace selection ("TrackInnerSelectionState", 0, true);
        DebugTrace detailed ("Other", 1, true);
        EXPECT_TRUE (logger.lines.isEmpty());
        DebugTrace plain ("Other", 0, false);
        plain.trace ("shown");
        EXPECT_EQ (logger.lines.size(), 1);
    }
    DebugTrace::setOutput (DebugTrace::standardOutput);
    DebugTrace::exclude ({});
    DebugTrace::setLevel (2);
    // JUCE does not own the current logger, so the global pointer must be cleared before the local
    // one goes away.
    juce::Logger::setCurrentLogger (nullptr);
}
