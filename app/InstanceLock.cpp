#include "app/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

InstanceLock::InstanceLock (const juce::File& socketFile)
    : file (socketFile == juce::File() ? juce::File() : juce::File (socketFile.getFullPathName() + ".lock"))
{
}

InstanceLock::~InstanceLock() { exit(); }

bool InstanceLock::enter (int timeoutMs)
{
    if (held)
        return true;
    if (file == juce::File())
        return held = true;
    if (descriptor < 0)
        descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // A folder that cannot hold the lock cannot hold the channel's socket either.
    if (descriptor < 0)
        return held = true;
    // A lock of the open file, not of the process: a second open of it, in this process or a
    // forked one, is refused while the first holds it.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    while (::flock (descriptor, LOCK_EX | LOCK_NB) != 0)
    {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        juce::Thread::sleep (10);
    }
    return held = true;
}

void InstanceLock::exit()
{
    if (descriptor >= 0)
        ::close (descriptor);
    descriptor = -1;
    held = false;
}
