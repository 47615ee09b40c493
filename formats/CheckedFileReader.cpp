/*
 * Opens a path once, checks what was opened through its descriptor, then either copies the bytes
 * into memory or hands the descriptor on to a stream. Both ways go through checkOpened, which sets
 * the flags of the result and returns the problem text; an empty text is what lets the caller go
 * on. The Descriptor closes on leaving the scope unless release has passed it on. The hook pointer
 * is the one state shared between calls, and is atomic because reads may run on several threads.
 */
#include "formats/CheckedFileReader.h"

#include "formats/DescriptorInputStream.h"
#include "model/StudioBounds.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct Descriptor
{
    explicit Descriptor (const juce::File& file)
        // Non-blocking, so that opening a FIFO does not wait for a writer.
        : fd (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY))
    {
    }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;

    // Leaves -1 behind, so the destructor closes nothing and the new owner is the one that closes
    // the descriptor.
    int release() noexcept { return std::exchange (fd, -1); }

    int fd;
};

std::atomic<const std::function<void (const juce::File&)>*> openedHook { nullptr };

juce::String couldNotRead (const juce::File& file, const juce::String& why)
{
    return "\"" + file.getFullPathName() + "\" could not be read: " + why + ".";
}

juce::String tooLong (const juce::File& file, juce::int64 maximumBytes)
{
    return couldNotRead (file, StudioBounds::exceeded ("it", StudioBounds::bytes (maximumBytes) + " for a file of its kind"));
}

// Empty when the descriptor is open on a regular file; else the problem, with the result's flags set.
juce::String checkOpened (const juce::File& file, const Descriptor& descriptor, struct stat& status, CheckedFileReader::Result& result)
{
    // Uses errno as the failed open left it, so no call that may change it can be put between
    // making the Descriptor and this test.
    if (descriptor.fd < 0)
    {
        result.missing = errno == ENOENT;
        return couldNotRead (file, result.missing ? juce::String ("it does not exist") : juce::String (std::strerror (errno)));
    }
    if (::fstat (descriptor.fd, &status) != 0)
        return couldNotRead (file, std::strerror (errno));
    result.notAFile = ! S_ISREG (status.st_mode);
    if (result.notAFile)
        return couldNotRead (file, S_ISDIR (status.st_mode) ? "it is a folder" : "it is no regular file");
    result.regular = true;
    // Loaded once, so that the pointer tested is the pointer called.
    if (const auto* hook = openedHook.load())
        (*hook) (file);
    return {};
}
} // namespace

namespace CheckedFileReader
{
Result read (const juce::File& file, juce::int64 maximumBytes)
{
    Result result;
    const Descriptor descriptor (file);
    struct stat status {};
    result.problem = checkOpened (file, descriptor, status, result);
    if (! result.ok())
        return result;
    if ((juce::int64) status.st_size > maximumBytes)
    {
        result.problem = tooLong (file, maximumBytes);
        return result;
    }

    // The size is only a hint: the bytes are counted as they come.
    result.data.ensureSize ((size_t) status.st_size);
    size_t filled = 0;
    char chunk[65536];
    for (;;)
    {
        const auto got = ::read (descriptor.fd, chunk, sizeof (chunk));
        // A signal that arrives before any byte does interrupts the call; that is no failure of
        // the file, so it is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            result.problem = couldNotRead (file, std::strerror (errno));
            return result;
        }
        if (got == 0)
            break;
        // Tested before the chunk is stored: with a bound of 100 and 90 bytes filled, 10 more pass
        // and 11 are refused.
        if ((juce::int64) (filled + (size_t) got) > maximumBytes)
        {
            result.problem = tooLong (file, maximumBytes);
            return result;
        }
        // The block must grow first, as copyFrom drops what lies beyond its end. Doubling keeps
        // reallocations few when the file outgrows its stated size.
        if (filled + (size_t) got > result.data.getSize())
            result.data.ensureSize (std::max (filled + (size_t) got, 2 * result.data.getSize()));
        result.data.copyFrom (chunk, (int) filled, (size_t) got);
        filled += (size_t) got;
    }
    // Cuts off what the size hint or the doubling left beyond the bytes read.
    result.data.setSize (filled);
    return result;
}

Opened open (const juce::File& file)
{
    Opened opened;
    Descriptor descriptor (file);
    struct stat status {};
    opened.check.problem = checkOpened (file, descriptor, status, opened.check);
    if (opened.check.ok())
        opened.stream = std::make_unique<DescriptorInputStream> (descriptor.release());
    return opened;
}

ScopedOpenedHook::ScopedOpenedHook (std::function<void (const juce::File&)> hook) : call (std::move (hook))
{
    // Points into this object, so it must outlive any read that may still call the hook.
    openedHook = &call;
}

ScopedOpenedHook::~ScopedOpenedHook()
{
    openedHook = nullptr;
}
} // namespace CheckedFileReader
