/*
 * Passes the path from ordinary code to the signal handler through static storage, with a flag
 * raised only once the copy is whole.
 */
#include "services/backup/CrashIndicator.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace
{
char crashIndicatorPath[4096] = {};
std::atomic<bool> crashIndicatorPrepared { false };
} // namespace

bool CrashIndicator::prepare (const juce::File& indicatorFile)
{
    // Cleared first, so that a rejected path leaves the handler doing nothing.
    crashIndicatorPrepared = false;
    const auto path = indicatorFile.getFullPathName().toStdString();
    // 4095 bytes at most, as the terminating null needs one.
    if (path.empty() || path.size() >= sizeof (crashIndicatorPath))
        return false;
    indicatorFile.getParentDirectory().createDirectory();
    std::memcpy (crashIndicatorPath, path.c_str(), path.size() + 1);
    crashIndicatorPrepared = true;
    return true;
}

void CrashIndicator::writeFromSignalHandler (void*)
{
    if (! crashIndicatorPrepared.load (std::memory_order_acquire))
        return;
    const auto fd = ::open (crashIndicatorPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close (fd);
}
