// The framework declares the window system that owns its X connection only beside the X headers,
// which must come before any other inclusion of the framework's module.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/windowsystem/NativeWindow.h"
#include "ui/windowsystem/WindowMaximising.h"

namespace windowsystem
{
using detail::nativeWindowOf;

bool isMaximised (juce::Component& window)
{
    const auto c = nativeWindowOf (window);
    if (c.display == nullptr)
        return false;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto state = XInternAtom (c.display, "_NET_WM_STATE", False);
    const auto vertical = XInternAtom (c.display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    const auto horizontal = XInternAtom (c.display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    bool tall = false, wide = false;
    if (XGetWindowProperty (c.display, c.window, state, 0, 64, False, XA_ATOM, &type, &format, &count, &remaining, &data) == Success
        && data != nullptr)
    {
        if (type == XA_ATOM && format == 32)
            for (unsigned long i = 0; i < count; ++i)
            {
                const auto atom = reinterpret_cast<const Atom*> (data)[i];
                tall = tall || atom == vertical;
                wide = wide || atom == horizontal;
            }
        XFree (data);
    }
    return tall && wide;
}

void maximise (juce::Component& window)
{
    const auto c = nativeWindowOf (window);
    if (c.display == nullptr)
        return;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    const ::Atom flags[] = { XInternAtom (c.display, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                             XInternAtom (c.display, "_NET_WM_STATE_MAXIMIZED_HORZ", False) };
    // A window not shown yet says so itself, and the manager reads it as it maps the window.
    if (! window.isVisible())
    {
        XChangeProperty (c.display, c.window, XInternAtom (c.display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (flags), 2);
        return;
    }
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = c.window;
    event.xclient.message_type = XInternAtom (c.display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1; // add
    event.xclient.data.l[1] = (long) flags[0];
    event.xclient.data.l[2] = (long) flags[1];
    event.xclient.data.l[3] = 1; // asked for by the application
    XSendEvent (c.display, DefaultRootWindow (c.display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush (c.display);
}
} // namespace windowsystem
