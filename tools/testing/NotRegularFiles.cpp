/*
 * Makes the two kinds of path and runs a watcher thread that frees readers stuck on a FIFO.
 */
#include "tools/testing/NotRegularFiles.h"

#include "tools/testing/WaitBounds.h"

#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ql::testing
{
bool makeFifo (const juce::File& path)
{
    return ::mkfifo (path.getFullPathName().toRawUTF8(), 0600) == 0;
}

bool makeEndlessFile (const juce::File& path)
{
    return ::symlink ("/dev/zero", path.getFullPathName().toRawUTF8()) == 0;
}

FifoRelease::FifoRelease (std::initializer_list<juce::File> toWatch) : fifos (toWatch)
{
    watcher = std::thread ([this] {
        std::unique_lock<std::mutex> held (lock);
        if (wake.wait_for (held, std::chrono::milliseconds (eventTimeoutMs), [this] { return ended; }))
            return;
        // Set with the lock held; wait_for gives the lock up during each 10 ms pause, so
        // released() can read the flag while the loop goes on.
        hadToRelease = true;
        // A reader waiting in open() counts as the FIFO's reader, so a non-blocking writer may open it.
        while (! wake.wait_for (held, std::chrono::milliseconds (10), [this] { return ended; }))
            for (const auto& fifo : fifos)
                if (const auto fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                    ::close (fd);
    });
}

FifoRelease::~FifoRelease()
{
    {
        // Changed under the lock, so the watcher cannot miss it between testing ended and going to
        // sleep.
        const std::lock_guard<std::mutex> held (lock);
        ended = true;
    }
    wake.notify_all();
    // The thread uses the members, so it must finish before they are destroyed.
    watcher.join();
}

bool FifoRelease::released() const
{
    const std::lock_guard<std::mutex> held (lock);
    return hadToRelease;
}
} // namespace ql::testing
