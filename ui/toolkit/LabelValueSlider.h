// A slider with its label at the top left, its value at the top right, optional texts at both
// ends of a thin track, a bar from the origin to the value, an optional reference bar and a
// round thumb; a double-click opens a field for typing the value. Message thread only.
#pragma once

#include "ui/toolkit/SliderBase.h"

#include <optional>

class LabelValueSlider : public SliderBase, private juce::TextEditor::Listener
{
public:
    LabelValueSlider (const juce::String& label, const juce::String& unit, const juce::String& format,
                      const juce::String& leftText, const juce::String& rightText, double minimum, double maximum,
                      double interval, double initialValue);
    LabelValueSlider (const juce::String& label, std::function<juce::String (double)> valueToText,
                      const juce::String& leftText, const juce::String& rightText, double minimum, double maximum,
                      double interval, double initialValue);
    ~LabelValueSlider() override;

    void setLabel (const juce::String& newLabel);
    const juce::String& getLabel() const noexcept { return label; }
    void setIcon (std::unique_ptr<juce::Drawable> newIcon);
    void setReferenceValue (double v);
    void setShowReferenceValue (bool show);
    void setTranslateTexts (bool translate);
    bool hasIcon() const noexcept { return icon != nullptr; }
    // The reference mark's value, or nullopt while no mark is shown.
    std::optional<double> getShownReferenceValue() const
    {
        return showReferenceValue ? std::optional<double> (referenceValue) : std::nullopt;
    }
    bool isEditingText() const { return valueEditor.isVisible(); }
    juce::TextEditor& getValueEditor() noexcept { return valueEditor; }

    void mouseDoubleClick (const juce::MouseEvent&) override;
    void enablementChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    int getLeftInset() const override;
    int getRightInset() const override;
    void finishTextEdit (bool commit) override;
    juce::Rectangle<float> getThumbBounds() const override;

private:
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

    void setUpValueEditor();
    juce::String shown (const juce::String& text) const;
    int sideInset (const juce::String& text) const;
    int getOriginX() const;

    juce::TextEditor valueEditor;
    juce::String label, leftText, rightText;
    juce::Colour haloColour { 0xFF393939 };
    std::unique_ptr<juce::Drawable> icon;
    bool translateTexts = true;
    double referenceValue;
    bool showReferenceValue = false;
    int inset = 6;
    int barThickness = 2;
};
