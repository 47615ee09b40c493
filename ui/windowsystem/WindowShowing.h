// Showing one of the studio's own windows where it was placed. The framework paints a new
// window's first picture lazily and then sends the server the position it last read back from it.
// While a window manager frames the new window, that reading can be the frame's temporary corner
// (0, 0); the window would then be sent there for good, and a box meant to open centred on its
// window opens in the screen's corner. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace windowsystem
{
// Makes a window that is on the desktop visible (if it is not yet) and paints its first picture
// at once, so that the position it was placed at reaches the server before any reading can.
void showInPlace (juce::Component& window);
} // namespace windowsystem
