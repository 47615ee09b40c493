// The playhead over a view's lanes: a one-pixel line with a small head, centred on the
// playhead's pixel. It takes no clicks; the owner places it. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PlayheadCursor : public juce::Component
{
public:
    PlayheadCursor() { setInterceptsMouseClicks (false, false); }

    // Centred on x: bounds (x - halfWidth, y, 2 * halfWidth + 1, height).
    void setPosition (int x, int y, int halfWidth, int height);
    void paint (juce::Graphics& g) override;

private:
    int halfWidth = 0;
};
