// The labels of the time ruler's marks: a tempo label ("120") and a time-signature label ("3/4").
// Left-button presses and drags pass through to the ruler (so a click on a label moves the
// playhead); a right-button release opens the mark's menu and a double click its dialog.
// Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

struct MeasureMark;
struct TempoMark;
class TimeAxisEditor;

// Hands left-button presses and drags to the parent component, in its coordinates.
class ComponentBypassLeftMouseDownAndDrag : public juce::Component
{
public:
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

    // What the label shows, and how wide that is in its font.
    virtual juce::String getText() const = 0;
    int getTextWidth() const;
};

class TempoMarkComponent : public ComponentBypassLeftMouseDownAndDrag
{
public:
    TempoMarkComponent (TempoMark& mark, TimeAxisEditor& ruler) : mark (&mark), ruler (ruler) {}

    TempoMark& getMark() const noexcept { return *mark; }
    // The time axis keeps its marks in a vector: every change of the list moves them.
    void setMark (TempoMark& newMark) noexcept { mark = &newMark; }

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    juce::String getText() const override;

private:
    TempoMark* mark;
    TimeAxisEditor& ruler;
};

class MeasureMarkComponent : public ComponentBypassLeftMouseDownAndDrag
{
public:
    MeasureMarkComponent (MeasureMark& mark, TimeAxisEditor& ruler) : mark (&mark), ruler (ruler) {}

    MeasureMark& getMark() const noexcept { return *mark; }
    // The time axis keeps its marks in a vector: every change of the list moves them.
    void setMark (MeasureMark& newMark) noexcept { mark = &newMark; }

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    juce::String getText() const override;

private:
    MeasureMark* mark;
    TimeAxisEditor& ruler;
};
