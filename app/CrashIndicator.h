// Leaves an empty "crash-indicator" file in the recovery folder when the program dies of a fatal
// signal, so that the next start offers to recover. The path is prepared beforehand as a plain
// character string; the handler only opens and closes it, which is safe inside a signal handler
// (no allocation, no lock, no object construction).
#pragma once

#include <juce_core/juce_core.h>

namespace CrashIndicator
{
// Creates the folder and remembers the indicator's path; false (and nothing is prepared) when
// the path does not fit the handler's fixed buffer.
bool prepare (const juce::File& indicatorFile);
// Prepares the indicator in the recovery folder and hooks the fatal signals through the framework.
void install();
// What the signal handler does: creates the empty file when a path was prepared.
void writeFromSignalHandler (void*);
} // namespace CrashIndicator
