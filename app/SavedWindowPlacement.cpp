#include "app/SavedWindowPlacement.h"

#include "ui/windowsystem/WindowManagerPresence.h"
#include "ui/windowsystem/WindowMaximising.h"

namespace
{
bool isFramed (juce::Component& window)
{
    auto* peer = window.getPeer();
    return peer != nullptr && static_cast<bool> (peer->getFrameSizeIfPresent());
}
} // namespace

std::optional<SavedWindowPlacement::State> SavedWindowPlacement::parse (const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens (text, true);
    tokens.removeEmptyStrings();
    const auto first = tokens[0].startsWithIgnoreCase ("fs") ? 1 : 0;
    const auto framed = tokens[first + 4] == "frame";
    if (tokens.size() != first + (framed ? 9 : 4))
        return std::nullopt;
    const auto number = [&] (int i) { return tokens[first + i].unquoted().getIntValue(); };
    const juce::Rectangle<int> bounds (number (0), number (1), number (2), number (3));
    if (bounds.getWidth() <= 0 || bounds.getHeight() <= 0)
        return std::nullopt;
    return State { first == 1, bounds };
}

void SavedWindowPlacement::restore (juce::ResizableWindow& window, const juce::String& text, bool maximised)
{
    auto state = parse (text);
    if (! state.has_value())
        return;
    state->maximised = maximised;
    waiting.reset();
    if (! window.isOnDesktop() || isFramed (window) || ! windowsystem::hasFramingWindowManager())
    {
        place (window, *state);
        return;
    }
    waiting = state;
    waitingText = text;
}

void SavedWindowPlacement::placeOnceFramed (juce::ResizableWindow& window)
{
    if (! waiting.has_value() || ! isFramed (window))
        return;
    const auto state = *std::exchange (waiting, std::nullopt);
    place (window, state);
}

juce::String SavedWindowPlacement::getStateToSave (juce::ResizableWindow& window)
{
    return waiting.has_value() ? waitingText : window.getWindowStateAsString();
}

bool SavedWindowPlacement::isMaximisedToSave (juce::ResizableWindow& window)
{
    return waiting.has_value() ? waiting->maximised : windowsystem::isMaximised (window);
}

void SavedWindowPlacement::place (juce::ResizableWindow& window, const State& state)
{
    // A place on a display that is gone (a screen unplugged) is brought onto the nearest one, so
    // that the window can be reached.
    auto bounds = state.bounds;
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    auto onScreen = displays.getRectangleList (true);
    onScreen.clipTo (bounds);
    if (onScreen.getBounds().getWidth() * onScreen.getBounds().getHeight() < 32 * 32)
        if (const auto* display = displays.getDisplayForRect (bounds))
            bounds = bounds.withSize (juce::jmin (bounds.getWidth(), display->userArea.getWidth()),
                                      juce::jmin (bounds.getHeight(), display->userArea.getHeight()))
                         .constrainedWithin (display->userArea);
    if (window.isFullScreen())
        window.setFullScreen (false);
    // The framework takes a known frame into account: the window's own area goes there.
    window.setBoundsConstrained (bounds);
    if (state.fullScreen)
        window.setFullScreen (true);
    // At its size the window is maximised again, so that the manager's button unmaximises it.
    else if (state.maximised)
        windowsystem::maximise (window);
}
