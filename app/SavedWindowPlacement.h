// The window state the settings keep ("[fs] x y width height", followed under a window manager
// by "frame" and the frame's four edges), read back and restored into a window so that the
// window's own area, inside the frame, comes back where and as large as it was. The framework's
// restoring guesses the frame from the saved text while the window is not framed yet: it takes
// the frame's place for the window's, and when the manager's frame becomes known halfway, takes
// the frame off the size as well, so that the window crept start after start. Here a window a
// manager is still to frame is placed once it is framed. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

class SavedWindowPlacement
{
public:
    struct State
    {
        bool fullScreen = false;
        juce::Rectangle<int> bounds; // the window's own area, on the screen
        bool maximised = false;      // by the window manager, which the text does not tell
    };
    // None for a text that gives no size: as if no state was saved.
    static std::optional<State> parse (const juce::String& text);

    // Restores the state into the window: at once when it is framed, or no manager frames
    // windows; otherwise as soon as it is framed (placeOnceFramed). Nothing for a text without a
    // size.
    void restore (juce::ResizableWindow& window, const juce::String& text, bool maximised = false);
    // From the window's moved and resized: a manager that frames a window moves it.
    void placeOnceFramed (juce::ResizableWindow& window);
    // The state to keep: the restored text while it waits for the frame, else the window's own.
    juce::String getStateToSave (juce::ResizableWindow& window);
    // Whether the window manager has the window maximised (or is to, once it frames it).
    bool isMaximisedToSave (juce::ResizableWindow& window);

private:
    static void place (juce::ResizableWindow& window, const State& state);

    std::optional<State> waiting;
    juce::String waitingText;
};
