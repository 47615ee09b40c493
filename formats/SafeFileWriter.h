// Replaces a file only by a complete new one: the content goes to a temporary file beside the
// target, is flushed to the disk, and only then is renamed over the target. A failed write
// leaves the target as it was.
//
// A write the process does not live to finish (a crash, a kill, a power cut) leaves its
// temporary behind, half written and with the target's extension; every scan of a folder the
// studio writes passes such leftovers by, or it would take one for a file of its own.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace SafeFileWriter
{
// `write` fills the stream and returns false to abandon the file.
bool write (const juce::File& target, const std::function<bool (juce::OutputStream&)>& write);

// Whether the file is named as the temporary of a write beside it (this one's, and that of the
// framework's own replacing writes, which name theirs alike).
bool isLeftoverTemporary (const juce::File& file);
// The name of the file a leftover temporary was to replace; empty for any other file.
juce::String targetNameOf (const juce::File& file);
// The leftover temporaries of writes of the target that never finished.
juce::Array<juce::File> leftoverTemporariesOf (const juce::File& target);
} // namespace SafeFileWriter
