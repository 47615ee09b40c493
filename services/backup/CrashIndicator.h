// The empty "crash-indicator" file in the recovery folder that a fatal signal leaves behind, so
// that the next start offers to recover. The path is prepared beforehand as a plain character
// string; the signal handler only opens and closes it, which is safe inside a signal handler (no
// allocation, no lock, no object construction).
#pragma once

#include <juce_core/juce_core.h>

namespace CrashIndicator
{
// Remembers the indicator's path (and creates its folder); false, and nothing is prepared, when
// the path does not fit the handler's fixed buffer.
bool prepare (const juce::File& indicatorFile);
// What the signal handler does: creates the empty file when a path was prepared.
void writeFromSignalHandler (void*);
} // namespace CrashIndicator
