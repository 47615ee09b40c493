// The three pitch-mode buttons of the note properties: "Sing" and "Rap" joined under an "Auto"
// bracket, and a separate "Manual" toggle. Message thread only.
#pragma once

#include "ui/toolkit/GraphicalButton.h"

class PitchModeButtonSet : public juce::Component
{
public:
    struct Listener
    {
        virtual void pitchModeSelected (PitchModeButtonSet*, int /*buttonIndex*/) {}
        virtual void manualModeCancelled (PitchModeButtonSet*) {}

    protected:
        ~Listener() = default;
    };

    PitchModeButtonSet();
    ~PitchModeButtonSet() override;

    void addButton (const juce::String& label);
    void updateButton (int index);
    void setButtonStates (bool sing, bool rap, bool manual);
    void setButtonEnabled (int index, bool enabled);
    juce::Rectangle<int> getButtonBounds (int index) const;
    GraphicalButton* getButton (int index) const { return buttons[index]; }

    void enablementChanged() override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    Listener* listener = nullptr;

private:
    void paintButton (int index, juce::Graphics&, UnaliasingContext&);
    void clicked (int index);
    double getUnitWidth() const;

    juce::OwnedArray<GraphicalButton> buttons;
    juce::Array<std::function<void (juce::Graphics&)>> labelPaints;
};
