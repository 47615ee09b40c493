/*
 * Reads with pread at a position the object keeps itself, so the descriptor's own offset is
 * neither used nor moved, and setting the position needs no system call.
 */
#include "formats/DescriptorInputStream.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

DescriptorInputStream::~DescriptorInputStream()
{
    ::close (fd);
}

juce::int64 DescriptorInputStream::getTotalLength()
{
    struct stat status {};
    return ::fstat (fd, &status) == 0 ? (juce::int64) status.st_size : -1;
}

bool DescriptorInputStream::isExhausted()
{
    return position >= getTotalLength();
}

int DescriptorInputStream::read (void* destination, int maximumBytes)
{
    if (maximumBytes <= 0)
        return 0;
    for (;;)
    {
        const auto got = ::pread (fd, destination, (size_t) maximumBytes, (off_t) position);
        if (got < 0 && errno == EINTR)
            continue;
        // The end of the file and a read error look the same to the caller: 0 bytes, with the
        // position unchanged.
        if (got <= 0)
            return 0;
        position += got;
        return (int) got;
    }
}

bool DescriptorInputStream::setPosition (juce::int64 newPosition)
{
    if (newPosition < 0)
        return false;
    position = newPosition;
    return true;
}
