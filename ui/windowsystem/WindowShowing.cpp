// The framework declares the window system that owns its X connection only beside the X headers,
// which must come before any other inclusion of the framework's module.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/windowsystem/NativeWindow.h"
#include "ui/windowsystem/WindowMaximising.h"
#include "ui/windowsystem/WindowShowing.h"

namespace
{
using windowsystem::detail::NativeWindow;

// The window's own native window: none for a component inside another window.
NativeWindow ownNativeWindowOf (juce::Component& window)
{
    const auto c = windowsystem::detail::nativeWindowOf (window);
    return c.peer != nullptr && &c.peer->getComponent() == &window ? c : NativeWindow {};
}
} // namespace

namespace windowsystem
{
void showInPlace (juce::Component& window)
{
    window.setVisible (true);
    if (const auto c = ownNativeWindowOf (window); c.peer != nullptr)
        c.peer->performAnyPendingRepaintsNow();
}

void keepOwnAreaWhenFramed (juce::Component& window)
{
    const auto c = ownNativeWindowOf (window);
    if (c.display == nullptr || c.peer->getFrameSizeIfPresent())
        return;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry (c.display, c.window, &root, &x, &y, &width, &height, &border, &depth) == 0)
        return;
    // The size limits the framework set stay.
    XSizeHints hints {};
    long supplied = 0;
    if (XGetWMNormalHints (c.display, c.window, &hints, &supplied) == 0)
        hints.flags = 0;
    hints.flags |= USPosition | USSize | PWinGravity;
    hints.x = x;
    hints.y = y;
    hints.width = (int) width;
    hints.height = (int) height;
    hints.win_gravity = StaticGravity;
    XSetWMNormalHints (c.display, c.window, &hints);
}

void showWhereItIs (juce::Component& window, bool maximised)
{
    const auto c = ownNativeWindowOf (window);
    // The first picture before the window is mapped: as it paints it, the framework sends the
    // window's place again, with size hints of its own, which a manager that had framed the window
    // meanwhile would take for the frame's corner. (A component not yet visible asks for no
    // painting: its window is asked directly.)
    if (c.peer != nullptr)
    {
        c.peer->repaint (window.getLocalBounds());
        c.peer->performAnyPendingRepaintsNow();
    }
    keepOwnAreaWhenFramed (window);
    if (maximised)
        maximise (window);
    window.setVisible (true);
}
} // namespace windowsystem
