// Names the window a box or dialog belongs to, to the window manager (the X property
// WM_TRANSIENT_FOR): a manager keeps an owned window above its owner, whatever the user raises,
// and puts it on the owner's desktop. Without an owner a manager may stack a modal box anywhere,
// even under the window it blocks, which then looks frozen. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace windowsystem
{
// The window a box about to be shown belongs to: the topmost modal window beneath it (the one it
// blocks), else `preferred`'s window, else the active window, else the frontmost visible one;
// never the box itself, a pop-up (a menu or a tooltip) nor a window that gives way to boxes.
// Null when there is none.
juce::Component* findOwnerFor (const juce::Component& box, juce::Component* preferred = nullptr);

// Marks a window that gives way to boxes: it owns none, and is hidden when one is shown. For
// one that goes by itself soon and stays on top until then, such as the splash screen, which
// would take its boxes' owner away with it, or cover them.
void giveWayToBoxes (juce::Component& window);

// Makes `owner`'s window the owner of `box`'s, best before the box is shown; nothing without a
// window system or when either has no window of its own.
void setOwner (juce::Component& box, juce::Component& owner);

// Both: the box gets the owner findOwnerFor names, when there is one; the windows that give way
// to boxes are hidden. Once it has left its modal state, the box owns no later box.
void ownByWindowBeneath (juce::Component& box, juce::Component* preferred = nullptr);
} // namespace windowsystem
