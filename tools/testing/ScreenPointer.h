// The pointer and the screen as the window system has them, through a connection of the test's
// own: a click moves the real pointer and presses its button, and the server sends the events
// to whichever window lies there, as it does a user's hand; a grab reads the pixels the screen
// shows. For tests on an X server of their own (tools/testing/with-own-display).
#pragma once

#include <juce_graphics/juce_graphics.h>

struct _XDisplay;

namespace ql::testing
{
class ScreenPointer
{
public:
    ScreenPointer();
    ~ScreenPointer();
    ScreenPointer (const ScreenPointer&) = delete;
    ScreenPointer& operator= (const ScreenPointer&) = delete;

    // Whether the server could be reached and fakes input.
    bool isAvailable() const noexcept { return display != nullptr; }

    // Each returns once the server has sent the events to the windows (they may still wait in
    // the receiving program's connection).
    void moveTo (juce::Point<int> onScreen);
    void click (juce::Point<int> onScreen);
    // A left-button drag in two steps (a first pixel, then the rest), as a hand makes it.
    void drag (juce::Point<int> from, juce::Point<int> to);

    // What the screen shows in the area, opaque; an empty image when the area is off the screen.
    juce::Image grab (juce::Rectangle<int> onScreen);

private:
    _XDisplay* display = nullptr;
};

// The share of pixels (0 to 1) of two images of one size whose channels differ by more than the
// tolerance; 1 when the sizes differ.
double differingShare (const juce::Image& a, const juce::Image& b, int tolerance = 8);
} // namespace ql::testing
