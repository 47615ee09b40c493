// What every slider of the studio shares: a value with its range and step, the text shown for
// it (or an override such as "(multiple)"), the change report and the mouse gestures along a
// horizontal track. Message thread only.
#pragma once

#include "ui/toolkit/UnaliasingContext.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class SliderBase : public juce::Component
{
public:
    SliderBase (std::function<juce::String (double)> valueToText, double minimum, double maximum, double interval,
                double initialValue);
    // Formats the value through a NumberFormat pattern ("%.1f") and appends the unit after a space.
    SliderBase (const juce::String& unit, const juce::String& format, double minimum, double maximum, double interval,
                double initialValue);
    ~SliderBase() override;

    void setValue (double newValue, bool notify);
    double getValue() const noexcept { return value; }
    void setTextOverride (const juce::String& text);
    // Refuses (returns false, changes nothing) a range whose ends coincide: positions along the
    // track would divide by zero.
    bool setRange (double newMinimum, double newMaximum, double newInterval, bool notify);
    double getMinimum() const noexcept { return minimum; }
    double getMaximum() const noexcept { return maximum; }
    bool isDraggingValue() const noexcept { return isDragging; }

    juce::String getText() const;
    int getXForValue (double v) const;
    int getPositionForValue (bool padded, double v) const;
    double getValueForPosition (int x, bool padded) const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    virtual int getLeftInset() const = 0;
    virtual int getRightInset() const = 0;
    // Ends typed entry, taking the typed value when commit is true.
    virtual void finishTextEdit (bool commit);
    virtual juce::Rectangle<float> getThumbBounds() const = 0;

    // (value, textWasEmpty, isFinal)
    std::function<void (double, bool, bool)> onValueChange = [] (double, bool, bool) {};

protected:
    double roundAndClamp (double v) const;
    // The value nearest zero within the range: value bars grow from it.
    double getOrigin() const noexcept;
    void storeTypedValue (double v, bool textWasEmpty);
    // A bar from x0 to x1 at y on whole physical pixels, thickness x display scale rows high.
    static juce::Rectangle<float> snappedBar (const UnaliasingContext& ctx, float x0, float x1, float y, int thickness);

    std::function<juce::String (double)> valueToText;
    juce::String textOverride;
    double value;
    double interval;
    double minimum, maximum;
    bool isDragging = false;
    double dragStartValue = 0.0;
    int dragOffset = 0;

private:
    double valueForPointer (int pointerX, bool fineControl) const;
};
