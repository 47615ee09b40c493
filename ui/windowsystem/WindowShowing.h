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

// Asks the window manager to frame a window that it has not framed yet around the window's own
// area where it is now (the static gravity of X), not to put the frame's corner there: the
// framework places a window whose frame it does not know yet by that corner, and the window
// would be set down lower and to the right by the frame's size once the manager framed it. Once
// the frame is known, the framework counts it itself and this does nothing. Nothing without a
// window system.
void keepOwnAreaWhenFramed (juce::Component& window);

// Shows a window that is on the desktop and not shown yet where its bounds say, kept there once
// the manager frames it (keepOwnAreaWhenFramed), and maximised by the manager as it maps it when
// `maximised`: the window appears where it is to stay, and nothing moves it after.
void showWhereItIs (juce::Component& window, bool maximised);
} // namespace windowsystem
