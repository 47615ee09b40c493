/*
 * Reads one property of the root window in a single request to the X server and answers from its
 * type, format and length, not from the window it names.
 */
#include "ui/windowsystem/WindowManagerPresence.h"

// The framework declares the window system that owns its X connection only beside the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xatom.h>

namespace windowsystem
{
bool hasFramingWindowManager()
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem != nullptr && windowSystem->isX11Available() ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return false;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // True looks the atom up without creating it: None means no client has ever named this
    // property, so it cannot be set.
    const auto check = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const auto read = XGetWindowProperty (display, DefaultRootWindow (display), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                          &remaining, &data);
    // Success alone is not enough: for a property that is not set the call also succeeds, with
    // type None and count 0.
    const auto named = read == Success && type == XA_WINDOW && format == 32 && count == 1;
    if (data != nullptr)
        XFree (data);
    return named;
}
} // namespace windowsystem
