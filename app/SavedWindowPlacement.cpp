#include "app/SavedWindowPlacement.h"

#include "ui/windowsystem/WindowManagerPresence.h"
#include "ui/windowsystem/WindowMaximising.h"
#include "ui/windowsystem/WindowShowing.h"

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

void SavedWindowPlacement::show (juce::ResizableWindow& window, const juce::String& text, bool maximised, juce::Point<int> defaultSize)
{
    shown = parse (text);
    if (shown.has_value())
    {
        shown->maximised = maximised;
        window.setBounds (fitted (window, shown->bounds));
    }
    else
        window.centreWithSize (defaultSize.x, defaultSize.y);
    // Shown maximised, the window is to come back here once it is unmaximised.
    unmaximisedAreas = { window.getBounds(), {} };
    windowsystem::showWhereItIs (window, shown.has_value() && maximised);
}

void SavedWindowPlacement::restore (juce::ResizableWindow& window, const juce::String& text, bool maximised)
{
    auto state = parse (text);
    if (! state.has_value())
        return;
    state->maximised = maximised;
    waiting.reset();
    if (state == shown && ! state->fullScreen)
        return;
    if (! window.isOnDesktop() || isFramed (window) || ! windowsystem::hasFramingWindowManager())
    {
        place (window, *state);
        return;
    }
    waiting = state;
}

void SavedWindowPlacement::movedOrResized (juce::ResizableWindow& window)
{
    // Moved while the frame is unknown, by the framework's own reckoning of a frame's corner.
    windowsystem::keepOwnAreaWhenFramed (window);
    if (! window.isFullScreen() && ! windowsystem::isMaximised (window) && window.getBounds() != unmaximisedAreas[0])
        unmaximisedAreas = { window.getBounds(), unmaximisedAreas[0] };
    if (! waiting.has_value() || ! isFramed (window))
        return;
    const auto state = *std::exchange (waiting, std::nullopt);
    place (window, state);
}

juce::String SavedWindowPlacement::getStateToSave (juce::ResizableWindow& window) const
{
    const auto text = window.getWindowStateAsString();
    if (window.isFullScreen() || ! windowsystem::isMaximised (window))
        return text;
    const auto area = unmaximisedArea (window);
    return area.has_value() ? area->toString() + text.fromFirstOccurrenceOf (" frame ", true, false) : text;
}

std::optional<juce::Rectangle<int>> SavedWindowPlacement::unmaximisedArea (juce::ResizableWindow& window) const
{
    for (const auto& area : unmaximisedAreas)
        if (! area.isEmpty() && area != window.getBounds())
            return area;
    return std::nullopt;
}

bool SavedWindowPlacement::isMaximisedToSave (juce::ResizableWindow& window)
{
    return windowsystem::isMaximised (window);
}

juce::Rectangle<int> SavedWindowPlacement::fitted (juce::ResizableWindow& window, juce::Rectangle<int> bounds)
{
    // Within the window's size limits, but not pushed about: the framework's constrainer would
    // move a window whose frame reaches past the screen's edge, such as one as wide as the
    // screen, and it would not come back where it was left.
    if (auto* limits = window.getConstrainer())
        bounds.setSize (juce::jlimit (limits->getMinimumWidth(), limits->getMaximumWidth(), bounds.getWidth()),
                        juce::jlimit (limits->getMinimumHeight(), limits->getMaximumHeight(), bounds.getHeight()));
    // A place on a display that is gone (a screen unplugged) is brought onto the nearest one, so
    // that the window can be reached.
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    auto onScreen = displays.getRectangleList (true);
    onScreen.clipTo (bounds);
    if (onScreen.getBounds().getWidth() * onScreen.getBounds().getHeight() < 32 * 32)
        if (const auto* display = displays.getDisplayForRect (bounds))
            return bounds.withSize (juce::jmin (bounds.getWidth(), display->userArea.getWidth()),
                                    juce::jmin (bounds.getHeight(), display->userArea.getHeight()))
                .constrainedWithin (display->userArea);
    return bounds;
}

void SavedWindowPlacement::place (juce::ResizableWindow& window, const State& state)
{
    if (window.isFullScreen())
        window.setFullScreen (false);
    // The framework takes a known frame into account: the window's own area goes there.
    window.setBounds (fitted (window, state.bounds));
    if (state.fullScreen)
        window.setFullScreen (true);
    // At its size the window is maximised again, so that the manager's button unmaximises it.
    else if (state.maximised)
        windowsystem::maximise (window);
}
