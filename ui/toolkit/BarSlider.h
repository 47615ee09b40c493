// A compact slider: a track with a bar and a pill-shaped thumb that shows the value text;
// a double-click returns it to its default value. Message thread only.
#pragma once

#include "ui/toolkit/SliderBase.h"

class BarSlider : public SliderBase
{
public:
    BarSlider (const juce::String& unit, const juce::String& format, double minimum, double maximum, double interval,
               double initialValue);
    ~BarSlider() override;

    void mouseDoubleClick (const juce::MouseEvent&) override;
    void enablementChanged() override {}
    void paint (juce::Graphics&) override;

    int getLeftInset() const override { return inset; }
    int getRightInset() const override { return inset; }
    juce::Rectangle<float> getThumbBounds() const override;

private:
    juce::Colour haloColour { 0xFF393939 };
    int inset = 15;
    int barThickness = 2;
    double defaultValue;
};
