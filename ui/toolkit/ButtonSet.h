// A row of equally wide graphical buttons drawn as one segmented bar that act as one control:
// each toggles freely (mode 0), exactly one is on (mode 1), or the listener decides (mode 2).
// Message thread only.
#pragma once

#include "ui/toolkit/GraphicalButton.h"

class ApplicationModel;

class ButtonSet : public juce::Component
{
public:
    struct Listener
    {
        virtual void buttonSetStateChanged (ButtonSet*, int /*buttonIndex*/, bool /*isOn*/) {}

    protected:
        ~Listener() = default;
    };

    enum SelectionMode
    {
        freeSelection = 0,
        exclusiveSelection = 1,
        listenerManaged = 2
    };

    ButtonSet (int selectionMode, int buttonWidth);
    ~ButtonSet() override;

    // The icon draws in the graphics context's current colour, set by the button's state.
    int addButton (std::function<void (juce::Graphics&)> iconPaint);
    void updateButton (int index);
    void setButtonState (int index, bool isOn, bool notify);
    bool getButtonState (int index) const { return buttons[index]->getToggleState(); }
    void setButtonEnabled (int index, bool enabled);
    // Posts the translated message to the status bar each time the pointer enters the button
    // (and after each click). The model must outlive the set.
    void setButtonMessage (int index, const juce::String& message, ApplicationModel* model);
    void setButtonMouseEnterCallback (int index, std::function<void()> callback);
    GraphicalButton* getButton (int index) const { return buttons[index]; }
    int getNumButtons() const noexcept { return buttons.size(); }

    void enablementChanged() override;
    void resized() override;

    Listener* listener = nullptr;

private:
    void paintButton (int index, juce::Graphics&, UnaliasingContext&);
    void clicked (int index);

    int selectionMode;
    int buttonWidth;
    juce::OwnedArray<GraphicalButton> buttons;
    juce::Array<std::function<void (juce::Graphics&)>> iconPaints;
};
