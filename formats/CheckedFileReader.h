// The one reader of whole files from outside the studio (projects, scores, settings, presets,
// dictionaries, session markers, scripts): the path must name a regular file, checked on the
// opened descriptor without waiting on it (a FIFO, a device or a folder is refused, never read),
// and no more than the caller's bound is read, counted while reading (a file that grows as it is
// read is refused too). Any thread.
#pragma once

#include <juce_core/juce_core.h>

namespace CheckedFileReader
{
struct Result
{
    juce::MemoryBlock data;
    // Empty when read, else the message for the user: "<path>" could not be read: <why>.
    juce::String problem;
    bool missing = false;      // no file of that name (the problem says so too)
    bool regular = false;      // a regular file was opened (though it may have been too long)
    bool notAFile = false;     // something else is there: a FIFO, a device, a folder

    bool ok() const noexcept { return problem.isEmpty(); }
};

Result read (const juce::File& file, juce::int64 maximumBytes);

// Empty when the path names a regular file that can be opened, else the problem as `read` gives
// it; for readers that need the file as a stream.
juce::String checkRegularFile (const juce::File& file);
} // namespace CheckedFileReader
