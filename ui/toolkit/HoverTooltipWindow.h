// Shows the tooltip of the component the mouse rests on (any juce::TooltipClient in the tree of
// the component it belongs to) near the mouse, in the theme's tooltip look. It hears the mouse
// events of that whole tree; its one-shot timer runs only while the mouse rests on a component
// that has a tip, so an idle window never wakes for it. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class HoverTooltipWindow : public juce::Component, private juce::Timer
{
public:
    // How long the mouse rests on a component before its tip shows.
    static constexpr int restingMs = 500;

    explicit HoverTooltipWindow (juce::Component& owner);
    ~HoverTooltipWindow() override;

    // The tip on show; empty while hidden.
    const juce::String& getShownText() const noexcept { return shown; }

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    void timerCallback() override;
    void hover (const juce::MouseEvent&);
    void show (const juce::String& tip);
    void hide();

    juce::Component& owner;
    juce::Component::SafePointer<juce::Component> hovered;
    juce::Point<int> mouseOnScreen;
    juce::String shown;
};
