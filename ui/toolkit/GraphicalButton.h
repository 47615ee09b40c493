// The studio's general-purpose button: it draws nothing of its own but calls one of three stored
// paint functions chosen by its state, and calls a stored function whenever the pointer enters.
// Message thread only.
#pragma once

#include "ui/toolkit/UnaliasingContext.h"

#include <functional>

class GraphicalButton : public juce::Button
{
public:
    using PaintFunction = std::function<void (juce::Graphics&, UnaliasingContext*)>;

    enum ContentTemplate
    {
        plainTemplate = 0,
        closeTemplate = 1,
        menuTemplate = 2,
        linkTemplate = 3
    };

    explicit GraphicalButton (bool isToggleButton);
    explicit GraphicalButton (ContentTemplate contentTemplate);
    ~GraphicalButton() override;

    // One look for every state: sets the three paint functions.
    void setPaint (const PaintFunction& paint);
    // Enables or disables the button, showing it at half opacity while disabled.
    void setEnabledAndFaded (bool enabled);

    void mouseEnter (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;

    // Never empty: owners replace them only with callable functions.
    PaintFunction normalPaint;
    PaintFunction overPaint;
    PaintFunction downPaint;
    std::function<void()> onMouseEnter = [] {};
    const bool isToggleButton;
};
