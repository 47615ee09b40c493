// The one reader of whole files from outside the studio (projects, scores, settings, presets,
// dictionaries, session markers, scripts): the path must name a regular file, checked on the
// opened descriptor without waiting on it (a FIFO, a device or a folder is refused, never read),
// and no more than the caller's bound is read, counted while reading (a file that grows as it is
// read is refused too). Any thread.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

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

// For readers that need the file as a stream: it reads through the descriptor the check opened,
// so nothing put in the path's place afterwards is read. Null when the path names no regular file
// that can be opened, with the problem and flags as `read` gives them.
struct Opened
{
    std::unique_ptr<juce::InputStream> stream;
    Result check; // holds no data
};
Opened open (const juce::File& file);

// While one lives, it is called with the path each time a descriptor has been opened and found to
// be a regular file, before a byte is read: tests put something else in the path's place there.
class ScopedOpenedHook
{
public:
    explicit ScopedOpenedHook (std::function<void (const juce::File&)> hook);
    ~ScopedOpenedHook();

private:
    std::function<void (const juce::File&)> call;

    JUCE_DECLARE_NON_COPYABLE (ScopedOpenedHook)
};
} // namespace CheckedFileReader
