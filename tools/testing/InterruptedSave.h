// What a save the studio did not live to finish (a crash, a kill, a power cut) leaves beside its
// target: the file writer's own temporary, named by the writer, holding only the first half of
// the text being written. The tests of every scan of a folder the studio writes put one there.
#pragma once

#include <juce_core/juce_core.h>

namespace ql::testing
{
// The leftover temporary, newer than anything beside it; none when it could not be made.
juce::File leaveInterruptedSave (const juce::File& target, const juce::String& text);
} // namespace ql::testing
