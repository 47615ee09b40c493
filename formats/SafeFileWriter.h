// Replaces a file only by a complete new one: the content goes to a temporary file beside the
// target, is flushed to the disk, and only then is renamed over the target. A failed write
// leaves the target as it was.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace SafeFileWriter
{
// `write` fills the stream and returns false to abandon the file.
bool write (const juce::File& target, const std::function<bool (juce::OutputStream&)>& write);
} // namespace SafeFileWriter
