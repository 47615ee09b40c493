// The window state the settings keep ("[fs] x y width height", followed under a window manager
// by "frame" and the frame's four edges), read back and restored into a window so that the
// window's own area, inside the frame, comes back where and as large as it was. The window is
// placed before it is shown and shown where it is to stay: a window mapped elsewhere and moved
// once the manager framed it is seen jumping, and the boxes of the start-up, centred on it, jump
// with it. Until the manager has framed it, the window asks to be framed around its own area
// (windowsystem::keepOwnAreaWhenFramed): the framework, not knowing the frame yet, would have the
// frame's corner put where the window's own belongs. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>

class SavedWindowPlacement
{
public:
    struct State
    {
        bool fullScreen = false;
        juce::Rectangle<int> bounds; // the window's own area, on the screen
        bool maximised = false;      // by the window manager, which the text does not tell

        bool operator== (const State&) const = default;
    };
    // None for a text that gives no size: as if no state was saved.
    static std::optional<State> parse (const juce::String& text);

    // Places the window, not shown yet, at the saved area (brought onto a display when its own is
    // gone), or centred on the main display at `defaultSize` without a state, and shows it there,
    // maximised by the manager as it maps it when `maximised`. Full screen follows with restore.
    void show (juce::ResizableWindow& window, const juce::String& text, bool maximised, juce::Point<int> defaultSize);
    // Restores the state into the window: nothing when it is the one the window was shown with
    // (but for full screen); at once when the window is framed, or no manager frames windows;
    // otherwise as soon as it is framed (placeOnceFramed). Nothing for a text without a size.
    void restore (juce::ResizableWindow& window, const juce::String& text, bool maximised = false);
    // From the window's moved and resized: a manager that frames a window moves it, and
    // maximising it takes it from the area it is to come back to.
    void movedOrResized (juce::ResizableWindow& window);
    // The state to keep: the window's own area where it is now, framed or not; for a maximised
    // window the area it had before, where the manager puts it back when it is unmaximised.
    juce::String getStateToSave (juce::ResizableWindow& window) const;
    // Whether the window manager has the window maximised (or is asked to, as it maps it).
    static bool isMaximisedToSave (juce::ResizableWindow& window);

private:
    // The latest area the window had unmaximised that is not the one it has now.
    std::optional<juce::Rectangle<int>> unmaximisedArea (juce::ResizableWindow& window) const;
    // The saved area within the window's size limits, brought onto a display when its own is gone.
    static juce::Rectangle<int> fitted (juce::ResizableWindow& window, juce::Rectangle<int> bounds);
    static void place (juce::ResizableWindow& window, const State& state);

    std::optional<State> shown;
    std::optional<State> waiting;
    // The last two areas the window had while it was not maximised, the latest first: the
    // manager may have maximised it already when the window hears of its new area.
    std::array<juce::Rectangle<int>, 2> unmaximisedAreas;
};
