// Mouse gestures delivered through a desktop window's peer, as the windowing system delivers
// them: hit testing, click counting and drag tracking are the framework's own.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace arrangement_test
{
class PeerMouse
{
public:
    // The component must be on the desktop.
    explicit PeerMouse (juce::Component& window) : peer (*window.getPeer()) {}

    // Keyboard modifiers held during the following events (shift, command, alt).
    int heldKeys = 0;

    void move (juce::Point<int> at) { send (at, {}); }
    void press (juce::Point<int> at, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        held = button;
        send (at, held);
    }
    void dragTo (juce::Point<int> at) { send (at, held); }
    void release (juce::Point<int> at)
    {
        held = {};
        send (at, {});
    }
    void click (juce::Point<int> at, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        move (at);
        press (at, button);
        release (at);
    }
    // A left-button drag in two steps (a first pixel, then the rest), as a hand makes it.
    void drag (juce::Point<int> from, juce::Point<int> to)
    {
        waitOutDoubleClick();
        move (from);
        press (from);
        dragTo (from + juce::Point<int> (1, 0));
        dragTo (to);
        release (to);
    }
    // Pauses long enough that the next press starts a new click count.
    void waitOutDoubleClick() { time += 2000; }

private:
    void send (juce::Point<int> at, juce::ModifierKeys mods)
    {
        time += 20;
        // The framework reads the keyboard modifiers from here, as the windowing system sets them.
        juce::ModifierKeys::currentModifiers = mods.withFlags (heldKeys);
        peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(),
                               mods.withFlags (heldKeys), juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, time);
    }

    juce::ComponentPeer& peer;
    juce::ModifierKeys held;
    juce::int64 time = juce::Time::currentTimeMillis();
};
} // namespace arrangement_test
