// The playhead over a view's lanes: a one-pixel line with a small head, centred on the
// playhead's pixel. It takes no clicks; the owner places it. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PlayheadCursor : public juce::Component
{
public:
    PlayheadCursor() { setInterceptsMouseClicks (false, false); }

    // Centred on x: the cursor takes (x - halfWidth, y, 2 * halfWidth + 1, height) of the parent.
    void setPosition (int x, int y, int halfWidth, int height);
    // Where the cursor is drawn, in the parent's coordinates.
    juce::Rectangle<int> getCursorBounds() const noexcept { return cursor; }
    void paint (juce::Graphics& g) override;

private:
    juce::Rectangle<int> cursor;
    int halfWidth = 0;
};
