#include "appmodel/ChildReaper.h"

#include <cerrno>
#include <fstream>
#include <set>
#include <thread>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Children handed over and not yet reaped: adopting them again would wait twice.
std::set<pid_t>& handedOver()
{
    static std::set<pid_t> children;
    return children;
}

void reap (pid_t child, int options)
{
    while (::waitpid (child, nullptr, options) < 0 && errno == EINTR)
        continue;
}
} // namespace

void ChildReaper::reapWhenEnded (pid_t child)
{
    if (child <= 0 || ! handedOver().insert (child).second)
        return;
    // A process descriptor becomes readable when the child ends: the message loop waits on it
    // with everything else it waits on.
    const auto descriptor = (int) ::syscall (SYS_pidfd_open, child, 0);
    if (descriptor < 0)
    {
        // A kernel without process descriptors: a thread that sleeps until the child ends.
        handedOver().erase (child);
        std::thread ([child] { reap (child, 0); }).detach();
        return;
    }
    juce::LinuxEventLoop::registerFdCallback (descriptor, [child] (int fd) {
        juce::LinuxEventLoop::unregisterFdCallback (fd);
        ::close (fd);
        reap (child, WNOHANG); // it has ended: nothing to wait for
        handedOver().erase (child);
    });
}

void ChildReaper::adoptChildren()
{
    for (const auto child : findChildren())
        reapWhenEnded (child);
}

std::vector<pid_t> ChildReaper::findChildren()
{
    std::vector<pid_t> children;
    // Each thread lists the children it started. The kernel's files give no size: they are read
    // as streams.
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        std::ifstream list (task.getChildFile ("children").getFullPathName().toStdString());
        for (pid_t pid = 0; list >> pid;)
            if (pid > 0)
                children.push_back (pid);
    }
    return children;
}
