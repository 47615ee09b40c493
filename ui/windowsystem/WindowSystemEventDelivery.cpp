#include "ui/windowsystem/WindowSystemEventDelivery.h"

#include "ui/windowsystem/XlibQueueWatch.h"

// The framework declares the window system that owns its X connection only beside the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
// The framework's own hook for running a watched descriptor's work on its loop.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <sys/eventfd.h>
#include <unistd.h>

WindowSystemEventDelivery::WindowSystemEventDelivery()
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    if (windowSystem == nullptr || ! windowSystem->isX11Available() || windowSystem->getDisplay() == nullptr)
        return;
    queuedEventsFd = eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    quitWakeFd = eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (queuedEventsFd < 0 || quitWakeFd < 0)
    {
        for (auto fd : { queuedEventsFd, quitWakeFd })
            if (fd >= 0)
                close (fd);
        queuedEventsFd = quitWakeFd = -1;
        return;
    }
    display = windowSystem->getDisplay();
    juce::LinuxEventLoop::registerFdCallback (queuedEventsFd, [this] (int fd) {
        eventfd_t count = 0;
        eventfd_read (fd, &count);
        deliverQueuedEvents();
    });
    // Never read: once written, the descriptor is due at every turn.
    juce::LinuxEventLoop::registerFdCallback (quitWakeFd, [] (int) {});
    windowsystem::watchEventQueue (display, queuedEventsFd);
    // What was queued before the watch began.
    deliverQueuedEvents();
}

WindowSystemEventDelivery::~WindowSystemEventDelivery()
{
    if (queuedEventsFd < 0)
        return;
    if (display != nullptr)
        windowsystem::unwatchEventQueue (display);
    for (auto fd : { queuedEventsFd, quitWakeFd })
    {
        juce::LinuxEventLoop::unregisterFdCallback (fd);
        close (fd);
    }
}

void WindowSystemEventDelivery::wakeDispatchLoop()
{
    if (quitWakeFd >= 0)
        eventfd_write (quitWakeFd, 1);
}

void WindowSystemEventDelivery::deliverQueuedEvents()
{
    // The framework's reader of the connection takes every queued event, then what waits unread.
    if (windowsystem::countQueuedEvents (display) > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (XConnectionNumber (display));
}
