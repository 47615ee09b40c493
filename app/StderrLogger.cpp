/*
 * Writes log messages to standard error through one shared logger, built on first use.
 */
#include "app/StderrLogger.h"

#include <cstdio>

void StderrLogger::logMessage (const juce::String& message)
{
    std::fputs (message.toRawUTF8(), stderr);
    std::fputc ('\n', stderr);
    std::fflush (stderr);
}

StderrLogger& StderrLogger::getInstance()
{
    static StderrLogger logger;
    return logger;
}
