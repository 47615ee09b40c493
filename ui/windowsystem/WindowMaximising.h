// Whether a window manager has a window maximised, and asking one to maximise it (the EWMH
// state _NET_WM_STATE with both of its maximised flags). The framework knows only its own full
// screen: a window the user maximised with the manager's button looks to it like any window of
// that size, and would come back at that size but not maximised. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace windowsystem
{
// False without a window system, or for a window not on the desktop.
bool isMaximised (juce::Component& window);
// Asks the manager to maximise the window, at once when it is shown, as it maps it when it is not
// shown yet; nothing without a window system.
void maximise (juce::Component& window);
} // namespace windowsystem
